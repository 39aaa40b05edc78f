// hvscan --search: the partitions it lists for the wiped disk against mmls of the intact one,
// a found partition listed and saved, RAW files carved from an image and saved, each volume
// listed once whatever the options, "Use MFT Mirror" reaching the scan, and a drive that goes
// away during the search.
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/HvscanRun.h"
#include "tests/drive/DiskLayout.h"
#include "tests/search/SearchSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace searchtest;

namespace {

// hvscan runs in the folder that holds the default signature list, as the program would.
HvscanRun hvscan(const QStringList& args)
{
    return runHvscan(QStringLiteral(HVSCAN_PATH), args, 300000, QCoreApplication::applicationDirPath());
}

QList<QStringList> fields(const QStringList& lines, const QString& tag)
{
    QList<QStringList> out;
    for (const QString& l : lines)
        if (l.startsWith(tag + QLatin1Char('\t')))
            out << l.split(QLatin1Char('\t'));
    return out;
}

} // namespace

class SearchHvscanTest : public QObject {
    Q_OBJECT

private slots:
    void searchListsTheLostPartitions()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        REQUIRE_FIXTURE(mmls, "search", "lost.mmls");
        // The table is gone: reading it finds nothing.
        const HvscanRun table = hvscan({wiped});
        QVERIFY2(table.finished && table.exitCode == 0, qPrintable(table.errors));
        QVERIFY(fields(table.lines, QStringLiteral("P")).isEmpty());

        const HvscanRun r = hvscan({wiped, QStringLiteral("--search")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        const QList<QStringList> parts = fields(r.lines, QStringLiteral("P"));
        QList<Range> found;
        for (const QStringList& p : parts) {
            found << Range{p[3].toULongLong(), p[4].toULongLong()};
            QVERIFY2(p[5].startsWith(QStringLiteral("Partition %1 ").arg(p[1])), qPrintable(p.join(QLatin1Char(' '))));
        }
        QCOMPARE(found, mmlsPartitions(mmls));
        QCOMPARE(parts[3][2], QStringLiteral("0x07 EXFAT"));
    }

    // A table sector that cannot be read: listing the drive lists what could be read, says what
    // is missing and fails; the search lists all four and counts the sector it could not read.
    void unreadableTableFailsTheListingNotTheSearch_data()
    {
        QTest::addColumn<int>("chainIndex"); // -1: the MBR, else the EBR at that place in the chain
        QTest::addColumn<int>("listed");
        QTest::newRow("MBR") << -1 << 0;
        QTest::newRow("EBR a link points to") << 1 << 3;
    }
    void unreadableTableFailsTheListingNotTheSearch()
    {
        QFETCH(int, chainIndex);
        QFETCH(int, listed);
        REQUIRE_FIXTURE(lost, "search", "lost.img");
        const QList<quint64> chain = extendedChain(lost);
        QCOMPARE(chain.size(), 2);
        const quint64 bad = chainIndex < 0 ? 0 : chain.at(chainIndex);
        BadSectorDisk failing(lost, {bad});
        REQUIRE_READY(failing);
        const HvscanRun table = hvscan({failing.path()});
        QVERIFY(table.finished);
        QCOMPARE(table.exitCode, 1);
        QCOMPARE(fields(table.lines, QStringLiteral("P")).size(), listed);
        QVERIFY2(table.errors.contains(QStringLiteral("the partition table could not be read at sector %1").arg(bad)),
                 qPrintable(table.errors));

        const HvscanRun r = hvscan({failing.path(), QStringLiteral("--search")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QList<int> starts;
        for (const QStringList& p : fields(r.lines, QStringLiteral("P")))
            starts << p[3].toInt();
        QCOMPARE(starts, (QList<int>{2048, 18432, 36864, 110592}));
        QVERIFY2(r.errors.contains(QStringLiteral("sectors that could not be read: 1;")), qPrintable(r.errors));
    }

    void searchOfAnUnreadableDriveFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("small.img"));
        QVERIFY(writeFile(path, QByteArray(16 * 512, '\0')));
        QVector<quint64> every;
        for (quint64 s = 0; s < 16; ++s)
            every << s;
        BadSectorDisk failing(path, every);
        REQUIRE_READY(failing);
        const HvscanRun r = hvscan({failing.path(), QStringLiteral("--search")});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.errors.contains(QStringLiteral("no sector of it could be read")), qPrintable(r.errors));
    }

    // The drive goes away half way between the FAT32 and the exFAT volume: hvscan lists the
    // three volumes found before it, then the place, says why on its error output and fails;
    // a found partition asked for is not scanned.
    void searchOfADriveThatGoesAwayListsWhatItFound()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        const quint64 place = (36864 + 110592) / 2;
        for (const QStringList& more : {QStringList(), QStringList{QStringLiteral("--part"), QStringLiteral("0")}}) {
            BadSectorDisk disk(wiped, {});
            REQUIRE_READY(disk);
            QVERIFY(disk.vanishAt(place, ENXIO));
            const HvscanRun r = hvscan(QStringList{disk.path(), QStringLiteral("--search")} + more);
            QVERIFY(r.finished);
            QCOMPARE(r.exitCode, 1);
            QList<int> starts;
            for (const QStringList& p : fields(r.lines, QStringLiteral("P")))
                starts << p[3].toInt();
            QCOMPARE(starts, (QList<int>{2048, 18432, 36864}));
            QVERIFY(fields(r.lines, QStringLiteral("E")).isEmpty());
            const QStringList last = r.lines.last().split(QLatin1Char('\t'));
            QCOMPARE(last.value(0), QStringLiteral("G"));
            const quint64 goneAt = last.value(1).toULongLong();
            QVERIFY2(goneAt <= place && place - goneAt < 128, qPrintable(r.lines.last()));
            QVERIFY2(r.errors.contains(
                         QStringLiteral("The drive stopped answering (it may have been disconnected) at sector %1.").arg(goneAt)),
                     qPrintable(r.errors));
            QVERIFY2(!r.errors.contains(QStringLiteral("could not be read")), qPrintable(r.errors));
            QVERIFY(disk.requestsAfterVanish() <= 2);
        }
    }

    void foundPartitionIsListedAndSaved()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        const QString src = wiped.left(wiped.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/lost.src");
        QTemporaryDir target;
        const HvscanRun r = hvscan({wiped, QStringLiteral("--search"), QStringLiteral("--part"), QStringLiteral("0"),
                              QStringLiteral("--save"), target.path()});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QStringList paths;
        for (const QStringList& e : fields(r.lines, QStringLiteral("E")))
            paths << e[4].toLower();
        QVERIFY2(paths.contains(QStringLiteral("readme.txt")), qPrintable(paths.join(QLatin1Char(','))));
        QVERIFY(paths.contains(QStringLiteral("docs/notes.txt")));
        QDir saved(target.path());
        const QString readme = saved.entryList({QStringLiteral("readme.txt")}, QDir::Files, QDir::IgnoreCase).value(0);
        QCOMPARE(readFile(saved.filePath(readme)), readFile(src + QStringLiteral("/readme.txt")));
    }

    // "Use FAT copy" and the advanced search list the FAT32 partition at 36864 once: its
    // backup boot sector at +6 adds nothing.
    void eachVolumeIsListedOnceWhateverTheOptions()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        const QList<QStringList> options{{}, {QStringLiteral("--fat-copy")},
                                         {QStringLiteral("--advanced"), QStringLiteral("--fat-copy"),
                                          QStringLiteral("--mft-mirror")}};
        for (const QStringList& o : options) {
            const HvscanRun r = hvscan(QStringList{wiped, QStringLiteral("--search")} + o);
            QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
            QList<int> starts;
            for (const QStringList& p : fields(r.lines, QStringLiteral("P")))
                starts << p[3].toInt();
            QCOMPARE(starts, (QList<int>{2048, 18432, 36864, 110592}));
        }
    }

    // "Use MFT Mirror": the partition whose boot sector and first MFT records are gone is found
    // by the boot sector copy at its end; its scan reads $MFTMirr only when asked to.
    void mftMirrorLetsTheScanReadTheCopy()
    {
        REQUIRE_FIXTURE(disk, "damaged", "ntfs-noboot-disk.img");
        const HvscanRun refused = hvscan({disk, QStringLiteral("--search"), QStringLiteral("--part"), QStringLiteral("0")});
        QVERIFY(refused.finished);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.errors.contains(QStringLiteral("result %1").arg(ERR_FILE_SYSTEM_UNREADABLE)), qPrintable(refused.errors));
        const HvscanRun r = hvscan({disk, QStringLiteral("--search"), QStringLiteral("--mft-mirror"), QStringLiteral("--part"),
                                    QStringLiteral("0")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QStringList paths;
        for (const QStringList& e : fields(r.lines, QStringLiteral("E")))
            paths << e[4];
        QVERIFY2(paths.contains(QStringLiteral("docs/readme.txt")), qPrintable(paths.join(QLatin1Char(','))));
    }

    void rawFilesAreCarvedAndSaved()
    {
        REQUIRE_FIXTURE(carve, "raw", "carve.img");
        REQUIRE_FIXTURE(manifest, "raw", "carve.txt");
        const QString src = carve.left(carve.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/src/");
        const HvscanRun list = hvscan({carve, QStringLiteral("--search"), QStringLiteral("--raw")});
        QVERIFY2(list.finished && list.exitCode == 0, qPrintable(list.errors));
        const QList<QStringList> parts = fields(list.lines, QStringLiteral("P"));
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0][5], QStringLiteral("Partition 0 RAW"));

        QTemporaryDir target;
        const HvscanRun r = hvscan({carve, QStringLiteral("--search"), QStringLiteral("--raw"), QStringLiteral("--part"),
                              QStringLiteral("0"), QStringLiteral("--save"), target.path()});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        // Every planted file comes back at the head of a carved file of whole sectors.
        QList<QByteArray> carved;
        QDirIterator it(target.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            carved << readFile(it.next());
        int planted = 0;
        for (const QByteArray& line : readFile(manifest).split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() < 5)
                continue;
            const QByteArray bytes = readFile(src + QString::fromLatin1(f[4]));
            const quint64 length = (f[1].toULongLong() - f[0].toULongLong()) * 512;
            bool match = false;
            for (const QByteArray& c : qAsConst(carved))
                match |= quint64(c.size()) == length && c.startsWith(bytes);
            QVERIFY2(match, f[4].constData());
            ++planted;
        }
        QCOMPARE(carved.size(), planted);
    }
};

QTEST_MAIN(SearchHvscanTest)
#include "tst_searchhvscan.moc"
