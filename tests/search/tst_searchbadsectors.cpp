// The whole-drive search and detection on a failing disk (badsectorfs): every readable sector
// of the drive is tested, volumes whose boot sector is unreadable are found by their backups
// and placed where they start, table entries stay listed, an unreadable table is told, the
// sectors the search could not read are counted, and each bad sector is asked of the disk at
// most twice, as an image file and as a block device, however the disk fails. A disk that goes
// away ends the search at once, with the partitions found before; Cancel acts within one
// failing request.
#include "engine/drive/HardDriveClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "tests/common/FailingSource.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/drive/DiskLayout.h"
#include "tests/search/SearchSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace searchtest;

namespace {

QStringList listing(SearchDrive& d, int index)
{
    LogicalDriveClass* p = d.drive.m_getPartition_pLDC(quint8(index));
    return p && p->m_scanFoundPartition_u32() == 0 ? treeLines(p->m_getRootElem_pSE()) : QStringList();
}

// A blank image of `sectors` sectors in `dir`.
QString blankImage(const QTemporaryDir& dir, quint64 sectors)
{
    const QString path = dir.filePath(QStringLiteral("blank.img"));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(qint64(sectors * 512)) ? path : QString();
}

} // namespace

class SearchBadSectorsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The wiped disk of the search tests with an exFAT volume holding files in its last slot,
    // its partitions by mmls and what a search of it, all sectors readable, lists in each.
    QString m_disk;
    QList<Range> m_expected;
    QList<QStringList> m_listings;

    // Searches the disk with `bad` unreadable: the partitions found are the same, their scans
    // list the same, and each bad sector was asked for at most twice.
    void searchFindsEveryVolume(const QVector<quint64>& bad)
    {
        QFETCH(FailingKind, kind);
        FailingSource failing(m_disk, bad, kind);
        REQUIRE_READY(failing);
        SearchDrive d(failing.path());
        QVERIFY(d.init());
        QCOMPARE(d.search(), quint32(-1)); // read errors are told
        QCOMPARE(d.ranges(), m_expected);
        QCOMPARE(d.info(2)->partType_u16, quint16(0x0B));
        QCOMPARE(d.info(3)->partType_u16, PART_TYPE_EXFAT);
        QCOMPARE(int(d.info(3)->health_u8), 2);
        QCOMPARE(d.display.totalLeft_u64.load(), quint64(0));
        QCOMPARE(failing.disk().hits().size(), bad.size());
        QVERIFY(failing.disk().mostHits() <= kind.mostRequests());
        for (int i = 0; i < m_listings.size(); ++i)
            QCOMPARE(listing(d, i), m_listings.at(i));
    }

    static void failingKinds()
    {
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all())
            QTest::newRow(kind.name().constData()) << kind;
    }

private slots:
    void initTestCase()
    {
        QString why;
        const QString wiped = fixtures::file(QStringLiteral("search"), QStringLiteral("wiped.img"), &why);
        const QString mmls = fixtures::file(QStringLiteral("search"), QStringLiteral("lost.mmls"), &why);
        const QString volume = fixtures::file(QStringLiteral("exfatadv"), QStringLiteral("base.img"), &why);
        if (wiped.isEmpty() || mmls.isEmpty() || volume.isEmpty())
            return; // the tests that need the disk skip
        m_expected = mmlsPartitions(mmls);
        QCOMPARE(m_expected.size(), 4);
        QByteArray bytes = readFile(wiped);
        const QByteArray exfat = readFile(volume);
        QCOMPARE(quint64(exfat.size()), m_expected.at(3).length * 512);
        bytes.replace(int(m_expected.at(3).start * 512), exfat.size(), exfat);
        m_disk = m_dir.filePath(QStringLiteral("wiped-exfat.img"));
        QVERIFY(writeFile(m_disk, bytes));

        SearchDrive reference(m_disk);
        QVERIFY(reference.init());
        QCOMPARE(reference.search(), 0u);
        QCOMPARE(reference.ranges(), m_expected);
        for (int i = 0; i < m_expected.size(); ++i)
            m_listings << listing(reference, i);
        QVERIFY(m_listings.at(3).contains(QStringLiteral("F\t0\t3000\tdocs/a.txt")));
    }

    void volumeBeforeAnUnreadableSectorIsFound_data() { failingKinds(); }
    void volumeBeforeAnUnreadableSectorIsFound()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        // 52 sectors into the FAT16 volume, in the block that holds its boot sector.
        searchFindsEveryVolume({m_expected.value(0).start + 52});
    }

    void volumeWithAnUnreadableBootSectorIsFoundByItsBackup_data() { failingKinds(); }
    void volumeWithAnUnreadableBootSectorIsFoundByItsBackup()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        // The boot sectors of the FAT32 and exFAT volumes: placed where they start, set up from
        // their backups, scanned as the intact ones.
        searchFindsEveryVolume({m_expected.value(2).start, m_expected.value(3).start});
    }

    void rawFileBeforeAnUnreadableSectorIsCarved()
    {
        REQUIRE_FIXTURE(path, "raw", "carve.img");
        // carve.txt: a PNG from sector 300 to 308; the bad sector is 67 sectors after its header.
        BadSectorDisk failing(path, {367});
        REQUIRE_READY(failing);
        SearchDrive d(failing.path());
        d.status.elemFilter_u16 = FILTER_RAW_DRIVE;
        QVERIFY(d.init());
        QCOMPARE(d.search(), quint32(-1));
        STRUCTURE_ELEMENT* root = d.drive.m_getPartition_pLDC(quint8(d.count() - 1))->m_getRootElem_pSE();
        QVERIFY(root);
        const STRUCTURE_ELEMENT* png = nullptr;
        for (STRUCTURE_ELEMENT* group = root->firstChild_pSE; group; group = group->next_pSE)
            for (STRUCTURE_ELEMENT* c = group->firstChild_pSE; c; c = c->next_pSE)
                if (!c->extents_QL.isEmpty() && c->extents_QL.first().start_u64 == 300)
                    png = c;
        QVERIFY(png);
        QVERIFY(png->name_QS.endsWith(QStringLiteral(".png")));
        QCOMPARE(png->size_u64, quint64(8 * 512));
        QCOMPARE(failing.hits().keys(), QList<quint64>{367});
        QVERIFY(failing.mostHits() <= 2);
    }

    // lost.img: FAT16 and NTFS primaries, FAT32 and exFAT logical partitions. A table sector
    // that cannot be read costs the partitions behind it, which the drive record tells; the
    // search still finds all four and counts the one sector it could not read.
    void unreadableTableSectorIsToldAndTheSearchFindsAllFour_data()
    {
        QTest::addColumn<FailingKind>("kind");
        QTest::addColumn<int>("chainIndex"); // -1: the MBR, else the EBR at that place in the chain
        QTest::addColumn<int>("listed");
        for (const FailingKind& kind : FailingKind::all()) {
            QTest::addRow("MBR, %s", kind.name().constData()) << kind << -1 << 0;
            QTest::addRow("first EBR, %s", kind.name().constData()) << kind << 0 << 2;
            QTest::addRow("EBR a link points to, %s", kind.name().constData()) << kind << 1 << 3;
        }
    }
    void unreadableTableSectorIsToldAndTheSearchFindsAllFour()
    {
        QFETCH(FailingKind, kind);
        QFETCH(int, chainIndex);
        QFETCH(int, listed);
        REQUIRE_FIXTURE(lost, "search", "lost.img");
        REQUIRE_FIXTURE(mmls, "search", "lost.mmls");
        const QList<quint64> chain = extendedChain(lost);
        QCOMPARE(chain.size(), 2);
        const QList<Range> all = mmlsPartitions(mmls);
        QCOMPARE(all.size(), 4);
        const quint64 bad = chainIndex < 0 ? 0 : chain.at(chainIndex);
        FailingSource failing(lost, {bad}, kind);
        REQUIRE_READY(failing);
        SearchDrive d(failing.path());
        QVERIFY(d.init());
        QCOMPARE(d.drive.m_detectPartitions_u32(), 0u);
        QCOMPARE(d.drive.m_getDriveInfo_pDRV()->unreadableTableSector_u64, bad);
        QCOMPARE(d.ranges(), all.mid(0, listed));
        QVERIFY(failing.disk().mostHits() <= kind.mostRequests());

        QVERIFY(failing.disk().resetCounts());
        QCOMPARE(d.search(), quint32(-1));
        QCOMPARE(d.ranges(), all);
        QCOMPARE(d.display.unreadableSectors_u64.load(), quint64(1));
        QVERIFY(failing.disk().mostHits() <= kind.mostRequests());
    }

    // A drive that is blank but for its bad sectors: the search says it could not read the drive
    // only when it could read none of it, and counts what it could not read.
    void searchCountsTheSectorsItCouldNotRead_data()
    {
        QTest::addColumn<FailingKind>("kind");
        QTest::addColumn<quint64>("sectors");
        QTest::addColumn<QVector<quint64>>("bad");
        QTest::addColumn<quint32>("result");
        QVector<quint64> every;
        for (quint64 s = 0; s < 64; ++s)
            every << s;
        for (const FailingKind& kind : FailingKind::all()) {
            QTest::addRow("one bad sector, %s", kind.name().constData())
                << kind << quint64(8192) << QVector<quint64>{1000} << quint32(-1);
            QTest::addRow("every sector bad, %s", kind.name().constData())
                << kind << quint64(64) << every << quint32(ERR_DRIVE_UNREADABLE);
        }
    }
    void searchCountsTheSectorsItCouldNotRead()
    {
        QFETCH(FailingKind, kind);
        QFETCH(quint64, sectors);
        QFETCH(QVector<quint64>, bad);
        QFETCH(quint32, result);
        QTemporaryDir dir;
        const QString blank = blankImage(dir, sectors);
        QVERIFY(!blank.isEmpty());
        FailingSource failing(blank, bad, kind);
        REQUIRE_READY(failing);
        SearchDrive d(failing.path());
        QVERIFY(d.init());
        QCOMPARE(d.search(), result);
        QCOMPARE(d.count(), 0);
        QCOMPARE(d.display.unreadableSectors_u64.load(), quint64(bad.size()));
        QVERIFY(failing.disk().mostHits() <= kind.mostRequests());
    }

    // The disk goes away half way between the starts of the FAT32 and the exFAT volume: the
    // search ends there at once, as a stopped one does (its place is where it stopped), with
    // the three volumes that start before it, each as the whole search finds it. No sector is
    // counted as unreadable, and the disk is asked for next to nothing after it went.
    void driveThatGoesAwayEndsTheSearch_data()
    {
        QTest::addColumn<VanishingSource::Way>("way");
        for (const VanishingSource::Way way : VanishingSource::all())
            QTest::newRow(VanishingSource::name(way)) << way;
    }
    void driveThatGoesAwayEndsTheSearch()
    {
        QFETCH(VanishingSource::Way, way);
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        const quint64 place = (m_expected.at(2).start + m_expected.at(3).start) / 2;
        VanishingSource source(m_disk, place, way);
        REQUIRE_READY(source);
        SearchDrive d(source.path());
        QVERIFY(d.init());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(d.search(), quint32(ERR_DRIVE_GONE));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // A block of the search is one request; the loop device gives the sectors before the place.
        const quint64 goneAt = d.status.goneAt_u64;
        QVERIFY2(goneAt <= place && place - goneAt < 128, qPrintable(QString::number(goneAt)));
        if (way == VanishingSource::Way::LoopCut)
            QCOMPARE(goneAt, place);
        QCOMPARE(d.display.currentPosition_u64.load(), goneAt);
        QVERIFY(d.display.totalLeft_u64 > 0);
        QCOMPARE(d.display.unreadableSectors_u64.load(), quint64(0));
        QVERIFY(source.hasVanished());
        QVERIFY2(source.requestsAfterVanish() <= 2, qPrintable(QString::number(source.requestsAfterVanish())));
        QCOMPARE(d.ranges(), m_expected.mid(0, 3));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(d.added.value(i), d.info(i));
            QCOMPARE(int(d.info(i)->health_u8), 2);
        }
    }

    // Cancel while the search narrows a failed block down to its bad sectors, each of which
    // takes the disk 200 ms to refuse: the search ends within about one request, where that
    // block starts, and counts none of the sectors it did not test as unreadable.
    void cancelActsWithinOneFailingRequest()
    {
        QTemporaryDir dir;
        const QString blank = blankImage(dir, 8192);
        QVERIFY(!blank.isEmpty());
        // 64 bad sectors in the block of 128 that starts at 1024.
        QVector<quint64> bad;
        for (quint64 s = 1030; s < 1094; ++s)
            bad << s;
        BadSectorDisk failing(blank, bad, {}, BadSectorDisk::Backing::Copy, 200);
        REQUIRE_READY(failing);
        SearchDrive d(failing.path());
        QVERIFY(d.init());
        std::atomic<quint32> result{0};
        std::atomic<bool> done{false};
        std::thread search([&] {
            result = d.search();
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (d.display.currentPosition_u64 < 1024 && !done && clock.elapsed() < 20000)
            QThread::msleep(5);
        // Into the single-sector reads (the read cut at the first bad sector, the read of that
        // sector, and a few more), half way through one of them.
        QThread::msleep(1100);
        const bool early = done;
        d.status.stopped_u8 = 1;
        clock.restart();
        search.join();
        const qint64 afterCancel = clock.elapsed();
        QVERIFY(!early);
        QVERIFY2(afterCancel < 3000, qPrintable(QString::number(afterCancel)));
        QCOMPARE(result.load(), 0u);
        QCOMPARE(d.display.currentPosition_u64.load(), quint64(1024));
        QCOMPARE(d.display.unreadableSectors_u64.load(), quint64(0));
        QVERIFY(failing.failedReads(1030) >= 1);
        QCOMPARE(d.status.goneAt_u64.load(), ~quint64(0));
    }

    void tableEntryWithUnreadableFirstSectorStaysListed()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        REQUIRE_FIXTURE(dump, "disk", "disk.sfdisk");
        const QList<TableEntry> entries = sfdiskEntries(dump);
        QCOMPARE(entries.size(), 5);
        // The second primary and the first logical partition lose their boot sectors.
        BadSectorDisk failing(disk, {entries.at(1).start, entries.at(2).start});
        REQUIRE_READY(failing);
        SearchDrive d(failing.path());
        QVERIFY(d.init());
        QCOMPARE(d.drive.m_detectPartitions_u32(), 0u);
        QCOMPARE(d.count(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(int(d.info(i)->partIndex_u8), i);
            QCOMPARE(d.info(i)->startSector_u64, entries.at(i).start);
            QCOMPARE(d.info(i)->sectorCount_u64, entries.at(i).size);
            QCOMPARE(int(d.info(i)->partType_u16), entries.at(i).type);
        }
        // Health unknown, as for a zeroed boot sector; the others are checked.
        QCOMPARE(int(d.info(1)->health_u8), 255);
        QCOMPARE(int(d.info(2)->health_u8), 255);
        QVERIFY(d.info(0)->health_u8 != 255);
        QVERIFY(failing.mostHits() <= 2);
    }
};

QTEST_GUILESS_MAIN(SearchBadSectorsTest)
#include "tst_searchbadsectors.moc"
