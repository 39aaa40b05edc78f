// hvscan --save-scan and --load-scan on the partitioned disk and on an image named beyond
// Latin-1: a partition's scan and the partition list come back as hvscan listed them, also by
// name only when the image is gone, and whole when the drive stops answering.
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

HvscanRun hvscan(const QStringList& args) { return runHvscan(QStringLiteral(HVSCAN_PATH), args); }

QStringList starting(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

// The E lines of a listing, sorted.
QStringList sortedElements(const QStringList& lines)
{
    QStringList out = starting(lines, QStringLiteral("E\t"));
    out.sort();
    return out;
}

// A P line without its name column (a loaded partition is named as a found one).
QString withoutName(const QString& line)
{
    QStringList f = line.split(QLatin1Char('\t'));
    f.removeAt(5);
    return f.join(QLatin1Char('\t'));
}

} // namespace

class ScanFileHvscanTest : public QObject {
    Q_OBJECT

private slots:
    void partitionScanIsListedAgainFromItsFile_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("copyAs"); // the image's name for the run; empty: the fixture itself
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("listed"); // a line of the loaded scan
        QTest::newRow("FAT32 logical partition") << "disk" << "disk.img" << QString() << "3"
                                                 << "P\t0\t0x0B FAT32\t30720\t71680\tPartition 0 FAT32\t2";
        // An image under a Japanese and Greek name, holding names in several scripts.
        QTest::newRow("names beyond Latin-1") << "exfatnames" << "names.img"
                                              << QStringLiteral("\u5199\u771F \u2013 \u03A9\u03BC\u03AD\u03B3\u03B1.img") << "0"
                                              << QStringLiteral("E\tF\t0\t3000\t\u5199\u771F/\u30C7\u30FC\u30BF144.docx");
    }
    void partitionScanIsListedAgainFromItsFile()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(QString, copyAs);
        QFETCH(QString, part);
        QFETCH(QString, listed);
        REQUIRE_FIXTURE(path, family, image);
        QTemporaryDir work;
        if (!copyAs.isEmpty()) {
            QVERIFY(QFile::copy(path, work.filePath(copyAs)));
            path = work.filePath(copyAs);
        }
        const QString file = work.filePath(QStringLiteral("part.qvx"));
        const HvscanRun saved = hvscan({path, QStringLiteral("--part"), part, QStringLiteral("--all"),
                                  QStringLiteral("--save-scan"), file});
        QVERIFY2(saved.finished && saved.exitCode == 0, qPrintable(saved.errors));
        const HvscanRun loaded = hvscan({QStringLiteral("--load-scan"), file});
        QVERIFY2(loaded.finished && loaded.exitCode == 0, qPrintable(loaded.errors));
        QVERIFY2(loaded.lines.contains(listed), qPrintable(loaded.lines.join(QLatin1Char('\n'))));
        const QStringList before = sortedElements(saved.lines);
        QVERIFY(before.size() > 5);
        QCOMPARE(sortedElements(loaded.lines), before);
    }

    void partitionListIsListedAgainFromItsFile()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir work;
        const QString copy = work.filePath(QStringLiteral("disk.img"));
        QVERIFY(QFile::copy(disk, copy));
        const QString file = work.filePath(QStringLiteral("drive.qvx"));
        const HvscanRun saved = hvscan({copy, QStringLiteral("--save-scan"), file});
        QVERIFY2(saved.finished && saved.exitCode == 0, qPrintable(saved.errors));
        QCOMPARE(saved.lines.size(), 5);
        const HvscanRun loaded = hvscan({QStringLiteral("--load-scan"), file});
        QVERIFY2(loaded.finished && loaded.exitCode == 0, qPrintable(loaded.errors));
        QCOMPARE(loaded.lines.size(), saved.lines.size());
        for (int i = 0; i < saved.lines.size(); ++i)
            QCOMPARE(withoutName(loaded.lines[i]), withoutName(saved.lines[i]));
        QCOMPARE(loaded.lines[0].split(QLatin1Char('\t'))[5], QStringLiteral("Partition 0 FAT12"));

        // The image is gone: the partitions are listed by their stored names, and the load
        // is reported as incomplete.
        QVERIFY(QFile::remove(copy));
        const HvscanRun gone = hvscan({QStringLiteral("--load-scan"), file});
        QVERIFY(gone.finished);
        QCOMPARE(gone.exitCode, 1);
        QVERIFY2(gone.errors.contains(QLatin1String("loaded incorrectly")), qPrintable(gone.errors));
        QCOMPARE(gone.lines.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(gone.lines[i].split(QLatin1Char('\t'))[5], saved.lines[i].split(QLatin1Char('\t'))[5]);
    }

    // The drive stops answering before its scan file is loaded: the tree comes back whole from
    // the file, as for an absent drive, and the G line says where the drive went.
    void driveThatStopsAnsweringIsToldWhenItsScanLoads()
    {
        REQUIRE_FIXTURE(image, "disk", "disk.img");
        BadSectorDisk disk(image, {});
        REQUIRE_READY(disk);
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("part.qvx"));
        const HvscanRun saved = hvscan({disk.path(), QStringLiteral("--part"), QStringLiteral("3"), QStringLiteral("--all"),
                                        QStringLiteral("--save-scan"), file});
        QVERIFY2(saved.finished && saved.exitCode == 0, qPrintable(saved.errors));
        QVERIFY(disk.vanish(ENXIO));
        const HvscanRun loaded = hvscan({QStringLiteral("--load-scan"), file});
        QVERIFY(loaded.finished);
        QCOMPARE(loaded.exitCode, 1);
        const QStringList before = sortedElements(saved.lines);
        QVERIFY(before.size() > 5);
        QCOMPARE(sortedElements(loaded.lines), before);
        QVERIFY(loaded.lines.last().startsWith(QStringLiteral("G\t")));
        QVERIFY2(loaded.errors.contains(QStringLiteral("The drive stopped answering (it may have been disconnected) at sector %1.")
                                            .arg(loaded.lines.last().section(QLatin1Char('\t'), 1))),
                 qPrintable(loaded.errors));
    }

    void unreadableScanFilesEndWithAnError()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir work;
        const HvscanRun missing = hvscan({QStringLiteral("--load-scan"), work.filePath(QStringLiteral("none.qvx"))});
        QVERIFY(missing.finished);
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.lines.isEmpty());
        const HvscanRun notScan = hvscan({QStringLiteral("--load-scan"), disk});
        QCOMPARE(notScan.exitCode, 1);
        QVERIFY2(notScan.errors.contains(QLatin1String("not a scan file")), qPrintable(notScan.errors));
        const HvscanRun both = hvscan({disk, QStringLiteral("--load-scan"), disk});
        QCOMPARE(both.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(ScanFileHvscanTest)
#include "tst_scanfilehvscan.moc"
