// hvscan on the disk fixtures: the partitions it lists, the files of every FAT partition
// against what was put in and against Sleuth Kit's fls, the files of NTFS volumes against
// fls, saved bytes against the originals, and damaged images that must end with an error or
// a partial result.
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"
#include "tests/drive/DiskLayout.h"

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

HvscanRun hvscan(const QStringList& args) { return runHvscan(QStringLiteral(HVSCAN_PATH), args); }

QStringList withPrefix(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            out << l.mid(prefix.size());
    return out;
}

const quint64 kStarts[] = {2048, 10240, 20480, 30720};

} // namespace

class HvscanTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void listsThePartitionsOfTheDisk()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const HvscanRun r = hvscan({disk});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QCOMPARE(r.lines, (QStringList{
                              QStringLiteral("P\t0\t0x01 FAT12\t2048\t8192\t(FAT12)\t2"),
                              QStringLiteral("P\t1\t0x0C FAT32\t10240\t8192\t(FAT16)\t2"),
                              QStringLiteral("P\t2\t0x06 FAT16\t20480\t8192\t(FAT16)\t2"),
                              QStringLiteral("P\t3\t0x0B FAT32\t30720\t71680\t(FAT32)\t2"),
                              QStringLiteral("P\t4\t0x83 Linux native\t104448\t8192\t(Unknown)\t255"),
                          }));
        REQUIRE_FIXTURE(dump, "disk", "disk.sfdisk");
        const QList<TableEntry> table = sfdiskEntries(dump);
        QCOMPARE(table.size(), r.lines.size());
        for (int i = 0; i < table.size(); ++i) {
            const QStringList f = r.lines[i].split(QLatin1Char('\t'));
            QCOMPARE(f[3].toULongLong(), table[i].start);
            QCOMPARE(f[4].toULongLong(), table[i].size);
        }
    }

    void listsTheFilesOfEveryFatPartition_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("FAT12 primary") << 0;
        QTest::newRow("FAT16 in a 0x0C entry") << 1;
        QTest::newRow("FAT16 logical") << 2;
        QTest::newRow("FAT32 logical") << 3;
    }

    void listsTheFilesOfEveryFatPartition()
    {
        QFETCH(int, part);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        REQUIRE_FIXTURE(src, "disk", QStringLiteral("disk.p%1.src").arg(part));

        HvscanRun r = hvscan({disk, QStringLiteral("--part"), QString::number(part)});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QStringList listed = withPrefix(r.lines, QStringLiteral("E\t"));
        listed.sort();
        QCOMPARE(listed, sourceLines(src));

        // The deleted file shows only with the deleted filter, marked deleted.
        r = hvscan({disk, QStringLiteral("--part"), QString::number(part), QStringLiteral("--deleted")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        const QStringList deleted = withPrefix(r.lines, QStringLiteral("E\tF\t1\t"));
        QCOMPARE(deleted.size(), 1);
        QVERIFY2(deleted.first().startsWith(QLatin1String("2222\t")), qPrintable(deleted.first()));

        // Sleuth Kit sees the same allocated files and folders.
        QProcess fls;
        fls.start(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-o"),
                                          QString::number(kStarts[part]), disk});
        if (!fls.waitForFinished(60000) || fls.exitCode() != 0)
            QSKIP("FIXTURE-MISSING: fls is not available");
        QStringList fromFls;
        for (const QString& line : QString::fromUtf8(fls.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const int tab = line.indexOf(QLatin1Char('\t'));
            if (tab < 0 || line.contains(QLatin1String(" * ")) || !(line.startsWith(QLatin1String("r/r")) || line.startsWith(QLatin1String("d/d"))))
                continue;
            if (line.contains(QLatin1String("(Volume Label Entry)")))
                continue;
            fromFls << line.mid(tab + 1).toLower();
        }
        QStringList fromHvscan;
        for (const QString& l : withPrefix(hvscan({disk, QStringLiteral("--part"), QString::number(part)}).lines,
                                           QStringLiteral("E\t")))
            fromHvscan << l.section(QLatin1Char('\t'), 3).toLower();
        fromFls.sort();
        fromHvscan.sort();
        QCOMPARE(fromHvscan, fromFls);
    }

    void listsNtfsVolumesAsFlsDoes_data()
    {
        QTest::addColumn<QString>("image");
        QTest::newRow("4 KiB clusters") << "c4k.img";
        QTest::newRow("512-byte clusters") << "c512.img";
        QTest::newRow("64 KiB clusters") << "c64k.img";
    }

    void listsNtfsVolumesAsFlsDoes()
    {
        QFETCH(QString, image);
        REQUIRE_FIXTURE(path, "ntfs", image);
        REQUIRE_FIXTURE(flsPath, "ntfs", image + ".fls");
        // The fls -r -p -l oracle ("r/r 64-128-2:<TAB>path<TAB>4 times<TAB>size", deleted with
        // " * ") as E lines, with the record number of each path; metadata files and named
        // streams left out.
        QHash<QString, QString> expected;
        QHash<QString, QString> recordOf;
        QFile fls(flsPath);
        QVERIFY(fls.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(fls.readAll()).split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() < 7 || f[1].startsWith(QLatin1Char('$')) || f[1].contains(QLatin1Char(':')))
                continue;
            const QStringList head =
                QString(f[0]).remove(QLatin1Char('*')).remove(QLatin1Char(':')).simplified().split(QLatin1Char(' '));
            const bool dir = head.first().endsWith(QLatin1Char('d'));
            expected.insert(f[1], QStringLiteral("%1\t%2\t%3\t%4")
                                      .arg(QLatin1Char(dir ? 'D' : 'F'))
                                      .arg(f[0].contains(QLatin1String(" * ")) ? 1 : 0)
                                      .arg(dir ? QStringLiteral("-1") : f[6], f[1]));
            recordOf.insert(f[1], head.last().section(QLatin1Char('-'), 0, 0));
        }
        QVERIFY(!expected.isEmpty());

        const HvscanRun r = hvscan({path, QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--all")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        // Every file and folder once, as fls has it under one of its names (a file with hard
        // links shows under one of them).
        QSet<QString> records;
        for (const QString& line : withPrefix(r.lines, QStringLiteral("E\t"))) {
            const QString p = line.section(QLatin1Char('\t'), 3);
            if (p.startsWith(QLatin1Char('$')))
                continue;
            QCOMPARE(line, expected.value(p));
            QVERIFY2(!records.contains(recordOf.value(p)), qPrintable(p));
            records.insert(recordOf.value(p));
        }
        const QList<QString> all = recordOf.values();
        QCOMPARE(records, QSet<QString>(all.begin(), all.end()));
    }

    void savesFilesByteForByte_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("subtree");
        QTest::addColumn<int>("files");
        QTest::newRow("FAT16 in a 0x0C entry") << 1 << QString() << 5;
        QTest::newRow("FAT32 logical") << 3 << QString() << 5;
        QTest::newRow("one folder of FAT12") << 0 << QStringLiteral("Photos") << 2;
    }

    void savesFilesByteForByte()
    {
        QFETCH(int, part);
        QFETCH(QString, subtree);
        QFETCH(int, files);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        REQUIRE_FIXTURE(src, "disk", QStringLiteral("disk.p%1.src").arg(part));

        const QString target = m_dir.filePath(QStringLiteral("save%1%2").arg(part).arg(subtree));
        QStringList args{disk, QStringLiteral("--part"), QString::number(part), QStringLiteral("--save"), target};
        if (!subtree.isEmpty())
            args << QStringLiteral("--path") << subtree;
        const HvscanRun r = hvscan(args);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")), QStringList{QStringLiteral("0\t%1\t0").arg(files)});

        const QDir source(subtree.isEmpty() ? src : QDir(src).filePath(subtree));
        int compared = 0;
        QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString original = it.next();
            // The save keeps the folders above a chosen subtree, as the program's Save does.
            QFile a(original), b(QDir(target).filePath(QDir(src).relativeFilePath(original)));
            QVERIFY2(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly), qPrintable(b.fileName()));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(original));
            ++compared;
        }
        QCOMPARE(compared, files);
    }

    void damagedImagesEndCleanly_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("partitions");
        QTest::newRow("chain that loops back") << "ebrloop.img" << 5;
        QTest::newRow("EBR without signature") << "ebrnosig.img" << 3;
        QTest::newRow("zeros in an NTFS entry") << "ntfszero.img" << 2;
        QTest::newRow("4096-byte sectors in a partition") << "sector4096.img" << 1;
        QTest::newRow("4096-byte sectors without table") << "volume4096.img" << 1;
        QTest::newRow("boot code that looks like an entry") << "vbrentries.img" << 1;
    }

    void damagedImagesEndCleanly()
    {
        QFETCH(QString, image);
        QFETCH(int, partitions);
        REQUIRE_FIXTURE(path, "disk", image);
        const HvscanRun list = hvscan({path});
        QVERIFY2(list.finished && list.exitCode == 0, qPrintable(list.errors));
        QCOMPARE(withPrefix(list.lines, QStringLiteral("P\t")).size(), partitions);
        // Every partition either scans or is refused with a message; none crashes or hangs.
        for (int i = 0; i < partitions; ++i) {
            const HvscanRun scan = hvscan({path, QStringLiteral("--part"), QString::number(i), QStringLiteral("--all")});
            QVERIFY2(scan.finished, qPrintable(image));
            QVERIFY2(scan.exitCode == 0 || (scan.exitCode == 1 && scan.errors.contains(QLatin1String("hvscan: "))),
                     qPrintable(scan.errors));
            QVERIFY2(!scan.errors.contains(QLatin1String("Sanitizer")) && !scan.errors.contains(QLatin1String("runtime error")),
                     qPrintable(scan.errors));
        }
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no drive") << QStringList();
        QTest::newRow("missing file") << QStringList{QStringLiteral("/nonexistent/disk.img")};
        QTest::newRow("partition beyond the list") << QStringList{QStringLiteral("@disk"), QStringLiteral("--part"), QStringLiteral("9")};
        QTest::newRow("partition without engine") << QStringList{QStringLiteral("@disk"), QStringLiteral("--part"), QStringLiteral("4")};
        QTest::newRow("save without partition") << QStringList{QStringLiteral("@disk"), QStringLiteral("--save"), QStringLiteral("/tmp/x")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("@disk"), QStringLiteral("--frobnicate")};
    }

    void refusesBadArguments()
    {
        QFETCH(QStringList, args);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        args.replaceInStrings(QStringLiteral("@disk"), disk);
        const HvscanRun r = hvscan(args);
        QVERIFY(r.finished);
        QVERIFY(r.exitCode != 0);
        QVERIFY(r.errors.contains(QLatin1String("hvscan: ")));
    }
};

QTEST_GUILESS_MAIN(HvscanTest)
#include "tst_hvscan.moc"
