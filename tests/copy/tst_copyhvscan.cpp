// Images and clones of a real sfdisk disk through hvscan: byte-identical to the source region,
// a destination on the source refused before anything is written, a full one named with the
// reason, and a source drive that goes away during the copy.
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"
#include "tests/common/ToolRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

QByteArray region(const QString& path, qint64 startSector, qint64 sectors)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(startSector * 512))
        return QByteArray();
    return f.read(sectors * 512);
}

QStringList run(const QStringList& args, int* exitCode)
{
    const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH), args);
    *exitCode = r.exitCode;
    return r.lines;
}

} // namespace

class CopyHvscanTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Partition 1 of disk.img starts at 10240 and holds 8192 sectors; the whole disk is 64 MiB.
    void copiesMatchTheirSource_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("sectors");
        QTest::addColumn<qint64>("destStart");
        QTest::newRow("image of a partition") << QStringList{"--part", "1", "--image", "p1.img"} << qint64(10240) << qint64(8192) << qint64(0);
        QTest::newRow("image of the drive") << QStringList{"--image", "all.img"} << qint64(0) << qint64(131072) << qint64(0);
        QTest::newRow("clone of the drive") << QStringList{"--clone", "clone.img"} << qint64(0) << qint64(131072) << qint64(0);
        QTest::newRow("partition onto a partition") << QStringList{"--part", "1", "--clone", "clone2.img", "--dest-part", "2"}
                                                     << qint64(10240) << qint64(8192) << qint64(20480);
    }
    void copiesMatchTheirSource()
    {
        QFETCH(QStringList, args);
        QFETCH(qint64, start);
        QFETCH(qint64, sectors);
        QFETCH(qint64, destStart);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const bool clone = args.contains(QStringLiteral("--clone"));
        const int at = args.indexOf(clone ? QStringLiteral("--clone") : QStringLiteral("--image")) + 1;
        const QString dest = m_dir.filePath(args.at(at));
        args[at] = dest;
        if (clone) // a clone target is an existing drive: here a copy of the same disk layout
            QVERIFY(QFile::copy(disk, dest));
        int code = -1;
        const QStringList lines = run(QStringList{disk} + args, &code);
        QCOMPARE(code, 0);
        const QString bytes = QString::number(sectors * 512);
        QCOMPARE(lines.filter(QStringLiteral("C\t")), QStringList{QStringLiteral("C\t0\t%1\t%1\t%1").arg(bytes)});
        QCOMPARE(region(dest, destStart, sectors), region(disk, start, sectors));
    }

    void destinationOnTheSourceIsRefused()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const QByteArray before = QCryptographicHash::hash(region(disk, 0, 131072), QCryptographicHash::Sha256);
        int code = -1;
        const QStringList lines = run({disk, QStringLiteral("--part"), QStringLiteral("1"), QStringLiteral("--clone"), disk,
                                       QStringLiteral("--dest-part"), QStringLiteral("2")},
                                      &code);
        QVERIFY(code != 0);
        QCOMPARE(lines.filter(QStringLiteral("C\t")), QStringList{QStringLiteral("C\t7\t0\t0\t0")});
        QCOMPARE(QCryptographicHash::hash(region(disk, 0, 131072), QCryptographicHash::Sha256), before);
    }

    // The source drive goes away during the copy (every request failing with ENXIO or ENOTCONN,
    // each taking 100 ms): the copy ends at once with result 9 and the G line naming the sector,
    // exit status 1; what was read before is written, and nothing after it.
    void aDriveThatGoesAwayEndsTheCopyWithTheGLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("error");
        QTest::addColumn<qint64>("start");   // of the source
        QTest::addColumn<qint64>("goneAt");  // a drive sector
        // hvscan reads the partition table and boot sectors up to sector 104448 before it
        // copies: the disk goes away behind them.
        QTest::newRow("image of the drive, ENXIO") << QStringList{"--image", "gone-all.img"} << ENXIO << qint64(0) << qint64(106496);
        QTest::newRow("image of partition 4, ENOTCONN")
            << QStringList{"--part", "4", "--image", "gone-p4.img"} << ENOTCONN << qint64(104448) << qint64(105728);
        QTest::newRow("clone of the drive, ENXIO") << QStringList{"--clone", "gone-clone.img"} << ENXIO << qint64(0) << qint64(106496);
    }
    void aDriveThatGoesAwayEndsTheCopyWithTheGLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, error);
        QFETCH(qint64, start);
        QFETCH(qint64, goneAt);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        BadSectorDisk failing(disk, {}, {}, BadSectorDisk::Backing::Copy, 100);
        REQUIRE_READY(failing);
        QVERIFY(failing.vanishAt(quint64(goneAt), error));
        const bool clone = args.contains(QStringLiteral("--clone"));
        const int at = args.size() - 1;
        const QString dest = m_dir.filePath(args.at(at));
        args[at] = dest;
        const QByteArray before = distinctSectors(131072 * 512);
        if (clone) {
            QFile target(dest);
            QVERIFY(target.open(QIODevice::WriteOnly) && target.write(before) == before.size());
        }
        QElapsedTimer clock;
        clock.start();
        const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH), QStringList{failing.path()} + args);
        const qint64 ms = clock.elapsed();
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        const QString kept = QString::number((goneAt - start) * 512);
        QCOMPARE(r.lines.filter(QStringLiteral("C\t")), QStringList{QStringLiteral("C\t9\t%1\t%1\t%1").arg(kept)});
        QCOMPARE(r.lines.value(r.lines.size() - 1), QStringLiteral("G\t%1").arg(goneAt));
        QVERIFY2(r.errors.contains(QStringLiteral("The drive stopped answering (it may have been disconnected) at sector %1.").arg(goneAt)),
                 qPrintable(r.errors));
        const QByteArray copied = region(disk, start, goneAt - start);
        if (clone) {
            QCOMPARE(region(dest, 0, goneAt), copied);
            QVERIFY(region(dest, goneAt, 131072 - goneAt) == before.mid(int(goneAt * 512)));
        } else {
            QCOMPARE(QFileInfo(dest).size(), qint64(copied.size()));
            QVERIFY(region(dest, 0, goneAt - start) == copied);
        }
        QVERIFY2(failing.requestsAfterVanish() <= 2, qPrintable(QString::number(failing.requestsAfterVanish())));
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
    }

    // An image that fills its destination ends with result 8, and says where and why.
    void aFullDestinationIsNamedWithTheReason()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const QString folder = m_dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(folder));
        SmallTmpfs small(folder, QStringLiteral("1m"));
        if (!small.mounted())
            QSKIP("FIXTURE-MISSING: cannot mount a small tmpfs here");
        const QString image = folder + QStringLiteral("/all.img");
        const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH), {disk, QStringLiteral("--image"), image});
        QVERIFY(r.finished && r.exitCode != 0);
        QCOMPARE(r.lines.filter(QStringLiteral("C\t")).value(0).section(QLatin1Char('\t'), 1, 1), QStringLiteral("8"));
        QVERIFY2(r.errors.contains(QStringLiteral("copy ended with result 8 %1 is full after ").arg(image))
                     && r.errors.contains(QStringLiteral(" of %1 bytes: %2").arg(131072 * 512).arg(QString::fromLocal8Bit(strerror(ENOSPC)))),
                 qPrintable(r.errors));
    }
};

QTEST_GUILESS_MAIN(CopyHvscanTest)
#include "tst_copyhvscan.moc"
