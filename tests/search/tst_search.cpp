// The whole-drive search: lost partitions of a wiped sfdisk disk against mmls of the intact
// one, boot-sector and MFT copies that add no partition, directory clusters, candidates whose
// set-up fails, RAW files carved on the way, the end of the drive, read errors, stops, a full
// partition list, and the worker operation around it.
#include "engine/drive/HardwareInterface.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ByteView.h"
#include "platform/BlockDevice.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HandPatch.h"
#include "tests/common/TestFiles.h"
#include "tests/search/SearchSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using namespace searchtest;

namespace {

// Children of a folder by name.
QMap<QString, STRUCTURE_ELEMENT*> childrenByName(STRUCTURE_ELEMENT* parent)
{
    // A null parent gives an empty map, so lookups can be chained: value() of an absent name is
    // null, and the next call turns that into an empty map again. Keys come out sorted, whatever
    // the order of the siblings, and of two children with one name the later replaces the earlier.
    QMap<QString, STRUCTURE_ELEMENT*> out;
    for (STRUCTURE_ELEMENT* c = parent ? parent->firstChild_pSE : nullptr; c; c = c->next_pSE)
        out.insert(c->name_QS, c);
    return out;
}

} // namespace

// Runs the drive search over real and hand-built disk images and checks the partition list it
// leaves behind. A test sets up a SearchDrive on an image path or on a VirtualDrive made from
// bytes in memory, changes the status options where needed, calls init() and then search(), and
// reads the list, the announcements in added and updated, and the display counters. The probe of a
// virtual drive records read positions and can inject a bad sector or a callback. The last test
// goes through HardwareInterface and its worker instead, with signals in place of the recorded
// lists.
class SearchTest : public QObject {
    Q_OBJECT

private slots:
    void lostPartitionsAreFoundWhereTheTableHadThem_data()
    {
        QTest::addColumn<QString>("image");
        // Both rows are held against the table of the intact image, so the result may not depend
        // on whether the disk still has its own table.
        QTest::newRow("table wiped") << QStringLiteral("wiped.img");
        QTest::newRow("table intact") << QStringLiteral("lost.img");
    }
    void lostPartitionsAreFoundWhereTheTableHadThem()
    {
        QFETCH(QString, image);
        REQUIRE_FIXTURE(path, "search", image);
        REQUIRE_FIXTURE(mmls, "search", "lost.mmls");
        const QList<Range> expected = mmlsPartitions(mmls);
        QCOMPARE(expected.size(), 4);

        SearchDrive d(path);
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        // One entry per volume: the FAT32, exFAT and NTFS boot-sector copies add none.
        QCOMPARE(d.ranges(), expected);
        // The types stand in disk order, the order of the expected ranges, and the list index i is
        // also expected in partIndex_u8 and in the name.
        const QList<quint16> types{0x04, 0x07, 0x0B, PART_TYPE_EXFAT};
        const QStringList names{"Partition 0 FAT16", "Partition 1 NTFS", "Partition 2 FAT32", "Partition 3 exFAT"};
        for (int i = 0; i < d.count(); ++i) {
            const DRIVE_INFO* p = d.info(i);
            QCOMPARE(p->partType_u16, types[i]);
            QCOMPARE(p->name_QS, names[i]);
            QCOMPARE(int(p->partIndex_u8), i);
            QCOMPARE(int(p->driveType_u8), int(DRIVE_TYPE_PARTITION));
            QCOMPARE(int(p->flags_u8), int(DRIVE_FLAG_PRIMARY));
            QCOMPARE(int(p->health_u8), 2);
            QCOMPARE(p->path_QS, path);
            // Each is announced once, with the record it lives in.
            QCOMPARE(d.added.value(i), p);
        }
        QCOMPARE(d.added.size(), 4);
        QVERIFY(d.updated.isEmpty());
        QCOMPARE(d.display.partsByBootSector_u32.load(), 4u);
        // A search that ran to its end leaves nothing to do and stands at the sector count, one
        // past the last sector.
        QCOMPARE(d.display.totalLeft_u64.load(), quint64(0));
        QCOMPARE(d.display.currentPosition_u64.load(), d.drive.m_getSectorCount_u64());
        QCOMPARE(int(d.display.progress_u8), 100);
        QVERIFY(!d.drive.m_getIOAccess_p()->m_isOpen_b());
        // A found partition scans like any other.
        LogicalDriveClass* fat16 = d.drive.m_getPartition_pLDC(0);
        QCOMPARE(fat16->m_scanFoundPartition_u32(), 0u);
        STRUCTURE_ELEMENT* root = fat16->m_getRootElem_pSE();
        QVERIFY(root);
        // The inner lookup yields null if docs is absent, and the outer call then gives no keys,
        // so the comparison fails without a null access.
        QCOMPARE(childrenByName(childrenByName(root).value(QStringLiteral("docs"))).keys(), QStringList{"notes.txt"});
    }

    void exfatVolumeIsFoundByItsBackupBootSector_data()
    {
        QTest::addColumn<bool>("zeroMain");
        QTest::newRow("main boot sector intact") << false;
        QTest::newRow("main boot sector zeroed") << true;
    }
    void exfatVolumeIsFoundByItsBackupBootSector()
    {
        QFETCH(bool, zeroMain);
        REQUIRE_FIXTURE(path, "search", "wiped.img");
        REQUIRE_FIXTURE(mmls, "search", "lost.mmls");
        REQUIRE_FIXTURE(volume, "exfatadv", "base.img");
        const QList<Range> expected = mmlsPartitions(mmls);
        QCOMPARE(expected.size(), 4);
        const Range exfat = expected.last();
        // The exFAT volume with files in the last slot of the wiped disk.
        const QByteArray files = readFile(volume);
        // The replacement must be as long as the slot: replace() then keeps the disk's size, and
        // the other three partitions stay at their offsets.
        QCOMPARE(quint64(files.size()), exfat.length * 512);
        QByteArray disk = readFile(path);
        disk.replace(int(exfat.start * 512), files.size(), files);

        // A failed scan yields an empty listing, so two failures would compare equal; the check
        // for docs/a.txt in the reference rules that out.
        auto exfatListing = [](SearchDrive& d, int index) {
            LogicalDriveClass* p = d.drive.m_getPartition_pLDC(quint8(index));
            return p->m_scanFoundPartition_u32() == 0 ? treeLines(p->m_getRootElem_pSE()) : QStringList();
        };
        VirtualDrive intact(QStringLiteral("/virtual/search-exfat-intact"), disk);
        // With the mask at exFAT alone the volume is the single entry, at index 0. In the full
        // search below, the three volumes before it push it to index 3.
        SearchDrive reference(intact.path, FS_EXFAT);
        QVERIFY(reference.init());
        QCOMPARE(reference.search(), 0u);
        QCOMPARE(reference.ranges(), QList<Range>{exfat});
        const QStringList listing = exfatListing(reference, 0);
        QVERIFY(listing.contains(QStringLiteral("F\t0\t3000\tdocs/a.txt")));

        // Just the first 512 bytes are blanked. The exFAT backup boot sector, 12 sectors into the
        // volume, remains, and the expected start is still that of the volume and not the sector
        // of the backup.
        if (zeroMain)
            disk.replace(int(exfat.start * 512), 512, QByteArray(512, '\0'));
        VirtualDrive v(QStringLiteral("/virtual/search-exfat"), disk);
        SearchDrive d(v.path);
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        // The volume once, where the table had it, whichever boot sector found it.
        QCOMPARE(d.ranges(), expected);
        QCOMPARE(d.info(3)->partType_u16, PART_TYPE_EXFAT);
        QCOMPARE(int(d.info(3)->health_u8), 2);
        QCOMPARE(exfatListing(d, 3), listing);
    }

    // An MFT record head of NTFS 3.0 ("FILE*", the update-sequence array at 0x2A) is as sound
    // as one of 3.1: the volume found shows healthy either way. A head whose array lies among
    // its own fields is no record, in $MFT and in $MFTMirr alike.
    void ntfsHealthTakesTheRecordHeadsOfBothVersions_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("arrayInHead");
        QTest::addColumn<int>("health");
        QTest::newRow("NTFS 3.1 heads") << "v31.img" << false << 2;
        QTest::newRow("NTFS 3.0 heads") << "v30.img" << false << 2;
        // In this row the volume is still found with the same range and name; the damage shows in
        // the health alone, which drops from 2 to 0.
        QTest::newRow("array inside the head") << "v30.img" << true << 0;
    }
    void ntfsHealthTakesTheRecordHeadsOfBothVersions()
    {
        QFETCH(QString, image);
        QFETCH(bool, arrayInHead);
        QFETCH(int, health);
        REQUIRE_FIXTURE(path, "ntfs30", image);
        QByteArray disk = readFile(path);
        const ByteView boot(reinterpret_cast<const unsigned char*>(disk.constData()), 512);
        // Byte 13 holds the sectors per cluster, and the sector size is taken as 512. A value of 8
        // gives clusters of 4096 bytes, so a table at cluster 4 would start at byte 16384.
        const quint64 cluster = quint64(boot.u8(13)) * 512;
        // Bytes 48 and 56 of an NTFS boot sector hold the first clusters of $MFT and $MFTMirr.
        // Both tables are changed, so that neither is left with a sound first head.
        for (const size_t field : {48, 56}) {
            const qint64 at = qint64(boot.le64(field) * cluster);
            // The fifth character is the low byte of the array's offset, stored at byte 4: '*' is
            // 0x2A and '0' is 0x30. This makes sure the fixture has the version the row names
            // before it is altered.
            QCOMPARE(disk.mid(at, 5), QByteArray(image == QLatin1String("v30.img") ? "FILE*" : "FILE0"));
            if (arrayInHead)
                put16(reinterpret_cast<unsigned char*>(disk.data() + at + 4), 0x20);
        }
        VirtualDrive v(QStringLiteral("/virtual/search-ntfs-heads"), disk);
        SearchDrive d(v.path);
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        // The volume fills the image, so it starts at sector 0 and is as long as the disk.
        QCOMPARE(d.ranges(), (QList<Range>{Range{0, quint64(disk.size() / 512)}}));
        QCOMPARE(d.info(0)->name_QS, QStringLiteral("Partition 0 NTFS"));
        QCOMPARE(int(d.info(0)->health_u8), health);
    }

    void ntfsVolumeIsFoundByItsBackupBootSector()
    {
        // found8k.img: a 6 MiB volume 1 MiB into the disk, its boot sector zeroed; only the
        // copy in its last sector is left, and the partition starts a volume's length before.
        REQUIRE_FIXTURE(path, "ntfs", "found8k.img");
        // Makes sure that the boot sector really is blank; with one in place the test could pass
        // without the copy at the end being used.
        QVERIFY(readFile(path).mid(2048 * 512, 512) == QByteArray(512, '\0'));
        SearchDrive d(path);
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        // The copy lies in sector 14335, the last of the volume. The volume therefore ends at
        // 14336, and 14336 less its 12288 sectors gives the start 2048.
        QCOMPARE(d.ranges(), (QList<Range>{Range{2048, 12288}}));
        QCOMPARE(d.info(0)->partType_u16, quint16(0x07));
        QCOMPARE(d.info(0)->name_QS, QStringLiteral("Partition 0 NTFS"));
        QCOMPARE(int(d.info(0)->health_u8), 2);
        LogicalDriveClass* ntfs = d.drive.m_getPartition_pLDC(0);
        QCOMPARE(ntfs->m_scanFoundPartition_u32(), 0u);
        QVERIFY(treeLines(ntfs->m_getRootElem_pSE()).contains(QStringLiteral("F\t0\t30000\tfound.bin")));
    }

    void fatBootSectorCopyIsNeverAPartitionOfItsOwn_data()
    {
        QTest::addColumn<quint8>("useFatCopy");
        QTest::addColumn<quint64>("first");
        // From 36865 the primary lies before the range: the copy at 36870 still sets the
        // volume up where the primary stands.
        QTest::newRow("copy option off") << quint8(0) << quint64(36800);
        QTest::newRow("copy option on") << quint8(1) << quint64(36800);
        QTest::newRow("primary before the range") << quint8(1) << quint64(36865);
    }
    void fatBootSectorCopyIsNeverAPartitionOfItsOwn()
    {
        QFETCH(quint8, useFatCopy);
        QFETCH(quint64, first);
        REQUIRE_FIXTURE(path, "search", "wiped.img");
        SearchDrive d(path, FS_FAT32);
        d.status.useFatCopy_u8 = useFatCopy;
        QVERIFY(d.init());
        // The range ends at 37000, far inside the volume. The length of 71680 sectors describes
        // the volume and is not cut to the range. In the first two rows both the primary at 36864
        // and the copy at 36870 lie in the range, and still a single entry is expected.
        QCOMPARE(d.search(first, 37000), 0u);
        QCOMPARE(d.ranges(), (QList<Range>{Range{36864, 71680}}));
        QCOMPARE(d.added.size(), 1);
        LogicalDriveClass* fat32 = d.drive.m_getPartition_pLDC(0);
        QCOMPARE(fat32->m_scanFoundPartition_u32(), 0u);
        QCOMPARE(childrenByName(fat32->m_getRootElem_pSE()).keys(), QStringList{"big.bin"});
    }

    void fatPartitionIsFoundByADirectoryCluster_data()
    {
        QTest::addColumn<quint64>("end");
        QTest::addColumn<quint64>("sizedTo");
        // The FAT32 boot sector at 36864 closes the open size; else the end of the range does.
        QTest::newRow("next FAT boot sector") << ~quint64(0) << quint64(36864);
        // At 30000 the range stops before the FAT32 boot sector at 36864, so that volume is not
        // reached and cannot close the open size.
        QTest::newRow("end of the range") << quint64(30000) << quint64(30000);
    }
    void fatPartitionIsFoundByADirectoryCluster()
    {
        QFETCH(quint64, end);
        QFETCH(quint64, sizedTo);
        REQUIRE_FIXTURE(path, "search", "nofatboot.img");
        REQUIRE_FIXTURE(docsFile, "search", "nofatboot.txt");
        const quint64 docs = readFile(docsFile).trimmed().toULongLong();
        // toULongLong() gives 0 for text that is no number, which this check catches along with a
        // sector at or before the first partition's start.
        QVERIFY(docs > 2048);

        // Without the third argument the search is the simple kind, which must not take a
        // directory cluster for a partition. Passing 1, as below, turns on the advanced one.
        SearchDrive simple(path, FS_FAT16 | FS_FAT32);
        QVERIFY(simple.init());
        QCOMPARE(simple.search(0, end), 0u);
        for (int i = 0; i < simple.count(); ++i)
            QVERIFY(simple.info(i)->startSector_u64 != docs);

        SearchDrive d(path, FS_FAT16 | FS_FAT32, 1);
        QVERIFY(d.init());
        QCOMPARE(d.search(0, end), 0u);
        QVERIFY(d.count() >= 1);
        const DRIVE_INFO* found = d.info(0);
        // The partition starts at the directory cluster itself, not at the start of the volume it
        // belonged to. Its health is 0, where volumes found by a sound boot sector show 2.
        QCOMPARE(found->startSector_u64, docs);
        QCOMPARE(found->partType_u16, quint16(0x0B));
        QCOMPARE(int(found->health_u8), 0);
        // The length runs from the cluster to the point where the size was closed, so with the
        // range ending at 30000 it is 30000 - docs.
        QCOMPARE(found->sectorCount_u64, sizedTo - docs);
        QCOMPARE(found->name_QS, QStringLiteral("Partition 0 FAT32"));
        QCOMPARE(d.display.partsByDirCluster_u32.load(), 1u);
        // The entry is announced while its size is still open, and a single update of index 0
        // follows once the size is closed.
        QCOMPARE(d.updated, QList<quint8>{0});
        if (end == ~quint64(0)) {
            // An open range goes on to the FAT32 volume at 36864, which becomes the second entry.
            QCOMPARE(d.count(), 2);
            QCOMPARE(d.info(1)->startSector_u64, quint64(36864));
        }
    }

    void advancedSearchListsAnNtfsVolumeOnce_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<quint8>("useMftMirror");
        QTest::addColumn<quint64>("end");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("length");
        // The boot sector, record 0 of $MFT and, when allowed, its copy in $MFTMirr each lead
        // to the volume at 18432. found8k.img lost its boot sector: $MFT places the volume
        // first, and the boot-sector copy at its end leads to the same start.
        QTest::newRow("MFT copy not used") << "search" << "wiped.img" << quint8(0) << quint64(40000) << quint64(18432) << quint64(16384);
        // The volume ends at 18432 + 16384 = 34816, so a range to 40000 also takes in its last
        // sector, 34815, where NTFS keeps the boot-sector copy: one more lead to the same start.
        QTest::newRow("MFT copy used") << "search" << "wiped.img" << quint8(1) << quint64(40000) << quint64(18432) << quint64(16384);
        QTest::newRow("boot sector lost") << "ntfs" << "found8k.img" << quint8(1) << ~quint64(0) << quint64(2048) << quint64(12288);
    }
    void advancedSearchListsAnNtfsVolumeOnce()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(quint8, useMftMirror);
        QFETCH(quint64, end);
        QFETCH(quint64, start);
        QFETCH(quint64, length);
        REQUIRE_FIXTURE(path, family, image);
        SearchDrive d(path, FS_NTFS, 1);
        d.status.useMftMirror_u8 = useMftMirror;
        QVERIFY(d.init());
        QCOMPARE(d.search(0, end), 0u);
        QCOMPARE(d.ranges(), (QList<Range>{Range{start, length}}));
        QCOMPARE(d.info(0)->partType_u16, quint16(0x07));
        QCOMPARE(d.info(0)->name_QS, QStringLiteral("Partition 0 NTFS"));
        // One announcement means that the later leads were recognised as the listed volume, not
        // added and then taken out again.
        QCOMPARE(d.added.size(), 1);
        // Set up from its boot sector or its MFT, the partition reads the volume's own files.
        d.status.elemFilter_u16 = FILTER_HIDDEN | FILTER_SYSTEM;
        LogicalDriveClass* part = d.drive.m_getPartition_pLDC(0);
        QCOMPARE(part->m_scanFoundPartition_u32(), 0u);
        // $MFT is a hidden system file, so both filter bits are set before the scan that builds
        // the tree.
        QVERIFY(childrenByName(part->m_getRootElem_pSE()).contains(QStringLiteral("$MFT")));
    }

    void candidateThatFailsItsSetUpIsDropped_data()
    {
        QTest::addColumn<bool>("fromMft");
        // The search's check looks at the jump, signature and sector size only; without a
        // cluster size there is no geometry, and no MFT record where the set-up then looks.
        QTest::newRow("NTFS boot sector without a cluster size") << false;
        QTest::newRow("$MFT record that is not record 0") << true;
    }
    void candidateThatFailsItsSetUpIsDropped()
    {
        QFETCH(bool, fromMft);
        REQUIRE_FIXTURE(path, "search", "lost.img");
        REQUIRE_FIXTURE(mmls, "search", "lost.mmls");
        const QList<Range> parts = mmlsPartitions(mmls);
        QCOMPARE(parts.size(), 4);
        const QByteArray lost = readFile(path);
        const quint64 ntfs = parts.at(1).start;
        QByteArray candidate;
        if (fromMft) {
            const ByteView boot(lost.constData() + ntfs * 512, 512);
            // Byte 48 of the boot sector gives the first cluster of $MFT; times the sectors per
            // cluster, plus the partition's start, it is the sector on the disk. The 65536 bytes
            // copied from there are 128 sectors.
            candidate = lost.mid(int((ntfs + boot.le64(48) * boot.u8(13)) * 512), 65536);
            // With number 5 in place of 0 the record keeps its signature but cannot mark the start
            // of $MFT.
            put32(reinterpret_cast<unsigned char*>(candidate.data()) + 44, 5); // its own number
        } else {
            candidate = lost.mid(int(ntfs * 512), 512);
            candidate[13] = '\0';
        }
        QByteArray disk(2048 * 512, '\xEE');
        // At sector 100 even the longer candidate of 128 sectors ends at 228, clear of the FAT16
        // boot sector at 1000.
        disk.replace(100 * 512, candidate.size(), candidate);
        // A FAT16 volume behind it, which must take the first place in the list.
        disk.replace(1000 * 512, 512, lost.mid(int(parts.at(0).start * 512), 512));
        VirtualDrive v(QStringLiteral("/virtual/search-set-up-fails"), disk);
        // The row with the MFT record needs the advanced search, so it passes 1; the boot-sector
        // row does with the simple one.
        SearchDrive d(v.path, FS_FAT16 | FS_NTFS, fromMft ? 1 : 0);
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        // The FAT16 length comes from the boot sector, although just that one sector of the volume
        // was copied.
        QCOMPARE(d.ranges(), (QList<Range>{Range{1000, parts.at(0).length}}));
        QCOMPARE(d.info(0)->name_QS, QStringLiteral("Partition 0 FAT16"));
        // The dropped candidate leaves no gap: the volume behind it takes index 0 and the name
        // Partition 0, and the candidate shows neither in the announcements nor in the counters.
        QCOMPARE(int(d.info(0)->partIndex_u8), 0);
        QCOMPARE(d.added, QList<DRIVE_INFO*>{d.info(0)});
        QVERIFY(d.updated.isEmpty());
        QCOMPARE(d.display.partsByBootSector_u32.load(), 1u);
        QCOMPARE(d.display.partsByMftRecord_u32.load(), 0u);
        QVERIFY(!d.drive.m_getIOAccess_p()->m_isOpen_b());
    }

    void searchEndsAtTheEndOfTheDrive_data()
    {
        QTest::addColumn<qint64>("firstFromEnd");
        QTest::addColumn<qint64>("endFromEnd");
        QTest::addColumn<bool>("endAllOnes");
        // With reads of 128 sectors, 5000 sectors take 40 reads, well under the limit of 100
        // checked at the end.
        QTest::newRow("range runs past the end") << qint64(-5000) << qint64(100000) << false;
        QTest::newRow("end all ones") << qint64(-300) << qint64(0) << true;
        QTest::newRow("range beyond the end") << qint64(10) << qint64(5000) << false;
        // A search starting 133 sectors before the end reads 128 sectors and then has 5 left, so
        // its last read starts 5 sectors before the end.
        QTest::newRow("last read of 5 sectors") << qint64(-133) << qint64(0) << false;
    }
    void searchEndsAtTheEndOfTheDrive()
    {
        QFETCH(qint64, firstFromEnd);
        QFETCH(qint64, endFromEnd);
        QFETCH(bool, endAllOnes);
        REQUIRE_FIXTURE(path, "search", "lost.img");
        QByteArray disk = readFile(path);
        // An exFAT volume in the last sectors, cut by the end of the drive.
        const QByteArray tail = disk.mid(110592 * 512, 64 * 512);
        disk.truncate(disk.size() - 8 * 512);
        // The length given, 64 sectors, reaches past the end and is cut there. So 40 sectors go
        // out and 40 come in, and the drive keeps its size while the volume's boot sector lands 40
        // sectors before the end.
        disk.replace(disk.size() - 40 * 512, tail.size(), tail.left(40 * 512));
        VirtualDrive v(QStringLiteral("/virtual/search-end"), disk);
        SearchDrive d(v.path);
        QVERIFY(d.init());
        const quint64 sectors = d.drive.m_getSectorCount_u64();
        // The sum is made in signed numbers, as the offset may be negative, and is cast back
        // afterwards.
        const quint64 first = quint64(qint64(sectors) + firstFromEnd);
        const quint64 end = endAllOnes ? ~quint64(0) : quint64(qint64(sectors) + endFromEnd);
        QCOMPARE(d.search(first, end), 0u);
        QCOMPARE(d.display.totalLeft_u64.load(), quint64(0));
        // A range that begins beyond the drive is no error: the search returns 0 with an empty
        // list and nothing left to do.
        if (first < sectors) {
            QCOMPARE(d.display.currentPosition_u64.load(), sectors);
            QCOMPARE(d.count(), 1);
            QCOMPARE(d.info(0)->startSector_u64, sectors - 40);
            QCOMPARE(d.info(0)->partType_u16, PART_TYPE_EXFAT);
        } else {
            QCOMPARE(d.count(), 0);
        }
        // The short read at the end ends the search: no read is repeated there.
        QVERIFY2(v.probe->reads.size() < 100, qPrintable(QString::number(v.probe->reads.size())));
        if (firstFromEnd == -133)
            QCOMPARE(v.probe->reads.last(), sectors - 5);
    }

    void readErrorsSkipSectorsWithoutWrappingTheCounter_data()
    {
        QTest::addColumn<quint16>("skip");
        QTest::newRow("skip 1") << quint16(1);
        // A skip of 0 must still move on past sector 1000, or the search would stay there forever.
        QTest::newRow("skip 0 moves on all the same") << quint16(0);
        // From the bad sector at 1000 this skip leads to 2000, far past the range's end at 1100.
        // An unsigned remainder taken from that would wrap to a huge number, so the position has
        // to stop at 1100 with 0 left.
        QTest::newRow("skip past the end") << quint16(1000);
    }
    void readErrorsSkipSectorsWithoutWrappingTheCounter()
    {
        QFETCH(quint16, skip);
        VirtualDrive v(QStringLiteral("/virtual/search-bad"), QByteArray(2000 * 512, '\xEE'));
        v.probe->badSector = 1000;
        SearchDrive d(v.path);
        d.status.skipSectors_u16 = skip;
        QVERIFY(d.init());
        // The reads made by init() are dropped, so that the first one recorded is the search's own
        // at 900.
        v.probe->reads.clear();
        // A read error makes the result -1, yet the search still runs to the end of its range, as
        // the position of 1100 shows.
        QCOMPARE(d.search(900, 1100), quint32(-1));
        QCOMPARE(v.probe->reads.value(0), quint64(900));
        // The bad sector is read by itself once; once it is known, no read covers it again.
        QCOMPARE(v.probe->reads.count(1000), 1);
        const int found = v.probe->reads.indexOf(1000);
        // The list holds the sector at which each read starts. After the single read of 1000, a
        // start at or below it would go back to the bad sector or to sectors before it.
        for (int i = found + 1; i < v.probe->reads.size(); ++i)
            QVERIFY(v.probe->reads.at(i) > 1000);
        QCOMPARE(d.display.totalLeft_u64.load(), quint64(0));
        QCOMPARE(d.display.currentPosition_u64.load(), quint64(1100));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_READ));
    }

    void rawSearchCarvesThePlantedFiles_data()
    {
        QTest::addColumn<quint64>("end");
        QTest::newRow("whole image") << ~quint64(0);
        // The end at 4050 cuts the last file, which is then expected to be carved up to that
        // sector and no further.
        QTest::newRow("range ends inside the last file") << quint64(4050);
    }
    void rawSearchCarvesThePlantedFiles()
    {
        QFETCH(quint64, end);
        REQUIRE_FIXTURE(path, "raw", "carve.img");
        REQUIRE_FIXTURE(manifest, "raw", "carve.txt");
        SearchDrive d(path);
        d.status.elemFilter_u16 = FILTER_RAW_DRIVE;
        QVERIFY(d.init());
        QCOMPARE(d.search(0, end), 0u);
        const quint64 rangeEnd = end == ~quint64(0) ? d.drive.m_getSectorCount_u64() : end;

        // Nothing but files here: the list is the RAW pseudo-partition alone.
        QCOMPARE(d.count(), 1);
        const DRIVE_INFO* raw = d.info(0);
        QCOMPARE(int(raw->driveType_u8), int(DRIVE_TYPE_RAW));
        QCOMPARE(raw->partType_u16, PART_TYPE_NONE);
        QCOMPARE(raw->startSector_u64, quint64(0));
        // The pseudo-partition starts at sector 0 and is as long as the end of the range, so its
        // sector numbers are those of the drive.
        QCOMPARE(raw->sectorCount_u64, rangeEnd);
        QCOMPARE(raw->name_QS, QStringLiteral("Partition 0 RAW"));
        QCOMPARE(int(raw->health_u8), 2);
        QCOMPARE(int(raw->flags_u8), 1);
        QCOMPARE(d.added, QList<DRIVE_INFO*>{d.info(0)});
        STRUCTURE_ELEMENT* root = d.drive.m_getPartition_pLDC(0)->m_getRootElem_pSE();
        QVERIFY(root);
        QCOMPARE(root->name_QS, QStringLiteral("RAW Files"));
        // The tree now hangs on the pseudo-partition and the drive's own RAW object has let go of
        // it, so the two do not share one root.
        QVERIFY(!d.drive.m_getRawFiles_p()->m_getRootElem_pSE());

        int files = 0;
        for (const QByteArray& line : readFile(manifest).split('\n')) {
            // A manifest line holds first sector, end sector, group folder and extension, split by
            // tabs. Shorter lines, such as an empty one after the last line break, are passed
            // over.
            const QList<QByteArray> f = line.split('\t');
            if (f.size() < 4)
                continue;
            const quint64 start = f[0].toULongLong();
            // A file running past the range is expected to end with it: an end of 4100 would
            // become 4050 when the range stops there.
            const quint64 stop = qMin(f[1].toULongLong(), rangeEnd);
            STRUCTURE_ELEMENT* group = childrenByName(root).value(QString::fromLatin1(f[2]));
            QVERIFY2(group, f[2].constData());
            STRUCTURE_ELEMENT* file = nullptr;
            // Files are matched by the first sector of their first extent, as the manifest gives
            // no file names.
            for (STRUCTURE_ELEMENT* c = group->firstChild_pSE; c && !file; c = c->next_pSE)
                if (!c->extents_QL.isEmpty() && c->extents_QL.first().start_u64 == start)
                    file = c;
            QVERIFY2(file, qPrintable(QStringLiteral("no RAW file at %1").arg(start)));
            QVERIFY(file->name_QS.endsWith(QLatin1Char('.') + QString::fromLatin1(f[3])));
            QCOMPARE(file->size_u64, (stop - start) * 512);
            // In an extent the start counts sectors but the length counts bytes: a file of 3
            // sectors has a length of 1536.
            QCOMPARE(file->extents_QL.first().length_u64, file->size_u64);
            ++files;
        }
        // Guards against an empty or unreadable manifest, with which the loop would check nothing.
        QVERIFY(files >= 8);
        QCOMPARE(d.display.fileCount_u32.load(), quint32(files));
        // The partition scan of a RAW pseudo-partition only counts its tree.
        QCOMPARE(d.drive.m_getPartition_pLDC(0)->m_initRawElements_u32(nullptr), 0u);
        // The count has to stay the same; adding the tree to the earlier total would double it.
        QCOMPARE(d.display.fileCount_u32.load(), quint32(files));
    }

    void stopKeepsWhatWasFound()
    {
        REQUIRE_FIXTURE(path, "raw", "carve.img");
        VirtualDrive v(QStringLiteral("/virtual/search-stop"), readFile(path));
        SearchDrive d(v.path);
        d.status.elemFilter_u16 = FILTER_RAW_DRIVE;
        QVERIFY(d.init());
        // The stop comes while the block at sector 256 is being read.
        v.probe->onRead = [&d](quint64 sector) {
            // Set after init(), the hook sees the reads that follow it. The search reads blocks of
            // 128 sectors at 0, 128 and 256, so the third one raises the stop.
            if (sector >= 256)
                d.status.stopped_u8 = 1;
        };
        // A stop counts as success, not as an error.
        QCOMPARE(d.search(), 0u);
        // The position stays at the start of the block in which the stop came, so that block is
        // not counted as searched.
        QCOMPARE(d.display.currentPosition_u64.load(), quint64(256));
        QCOMPARE(d.count(), 1);
        // The RAW entry still spans the whole drive, as its length follows the range asked for and
        // not the point reached.
        QCOMPARE(d.info(0)->sectorCount_u64, d.drive.m_getSectorCount_u64());
        STRUCTURE_ELEMENT* root = d.drive.m_getPartition_pLDC(0)->m_getRootElem_pSE();
        QVERIFY(root);
        // The files before the stop are there; none after it.
        QVERIFY(childrenByName(childrenByName(root).value(QStringLiteral("Archives"))).size() >= 2);
        // A group folder that was never made gives null here and so an empty map, which passes as
        // well as an empty folder.
        QVERIFY(childrenByName(childrenByName(root).value(QStringLiteral("Pictures"))).isEmpty());
        QVERIFY(!d.drive.m_getIOAccess_p()->m_isOpen_b());
    }

    void partitionListHoldsAtMost255_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("partitions only") << false;
        QTest::newRow("with RAW") << true;
    }
    void partitionListHoldsAtMost255()
    {
        QFETCH(bool, raw);
        REQUIRE_FIXTURE(path, "search", "lost.img");
        // 300 copies of a real FAT16 boot sector, 8 sectors apart.
        const QByteArray boot = readFile(path).mid(2048 * 512, 512);
        // The disk has 300 * 8 + 64 = 2464 sectors, and the filler between the copies holds no
        // boot sector.
        QByteArray disk(300 * 8 * 512 + 64 * 512, '\xEE');
        for (int i = 0; i < 300; ++i)
            disk.replace(i * 8 * 512, 512, boot);
        VirtualDrive v(QStringLiteral("/virtual/search-full"), disk);
        SearchDrive d(v.path);
        d.status.elemFilter_u16 = raw ? FILTER_RAW_DRIVE : 0;
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        QCOMPARE(d.count(), 255);
        QCOMPARE(d.added.size(), 255);
        // With 255 entries the indexes run from 0 to 254, without a gap and within one byte.
        for (int i = 0; i < 255; ++i)
            QCOMPARE(int(d.info(i)->partIndex_u8), i);
        // The RAW entry needs a place of its own among the 255, so 254 boot sectors are listed
        // with it and 255 without. The last of them then starts at 253 * 8 = 2024 or at 254 * 8 =
        // 2032.
        const int found = raw ? 254 : 255;
        QCOMPARE(d.info(found - 1)->startSector_u64, quint64(found - 1) * 8);
        if (raw) {
            QCOMPARE(int(d.info(254)->driveType_u8), int(DRIVE_TYPE_RAW));
            QCOMPARE(d.info(254)->name_QS, QStringLiteral("Partition 254 RAW"));
        }
    }

    void workerSearchAnnouncesEveryPartition()
    {
        REQUIRE_FIXTURE(path, "search", "wiped.img");
        REQUIRE_FIXTURE(mmls, "search", "lost.mmls");
        qputenv("HALVORINE_DRIVES", path.toLocal8Bit());
        HardwareInterface hw;
        QSignalSpy detected(&hw, &HardwareInterface::m_detectingDrivesFinished);
        QCOMPARE(hw.m_startGetDrives_u32(), 0u);
        // The count of 1 covers a signal that came before wait() began, for which wait() returns
        // false.
        QVERIFY(detected.wait(60000) || detected.count() == 1);
        QVERIFY(hw.wait(60000));
        QCOMPARE(hw.m_getDriveCount_u8(), quint8(1));
        // The wiped table gives no partitions, so the four listed later have to come from the
        // search.
        QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(0));

        // One drive was detected, so index 1 is out of range; the start call itself returns -1 and
        // sets the error code.
        QCOMPARE(hw.m_startDriveScan_u32(1, 0, ~quint64(0)), quint32(-1));
        QCOMPARE(hw.m_getErrorCode_u32(), quint32(ERR_BAD_DRIVE_INDEX));

        QSignalSpy added(&hw, &HardwareInterface::m_addPartition);
        QSignalSpy finished(&hw, &HardwareInterface::m_driveScanFinished);
        // The start call takes just the drive and the range, so mask, search type and filter are
        // set before it.
        hw.m_setFsMask_v(ALL_FILE_SYSTEMS);
        hw.m_setDriveScanType_v(0);
        hw.m_setElemFilter_v(0);
        // All ones as the start as well as the end means the whole drive here: all four partitions
        // are found, and the total further down is the full sector count.
        QCOMPARE(hw.m_startDriveScan_u32(0, ~quint64(0), ~quint64(0)), 0u);
        QVERIFY(finished.wait(120000) || finished.count() == 1);
        QVERIFY(hw.wait(60000));
        // Every partition arrived before the end of the search was announced.
        QCOMPARE(added.count(), 4);
        QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(4));
        QList<Range> ranges;
        for (int i = 0; i < 4; ++i) {
            // The window is handed a copy, which the search cannot change under it.
            auto* p = added.at(i).first().value<DRIVE_INFO*>();
            const DRIVE_INFO* engine = hw.m_getDriveInfo_pDRV(0, quint8(i));
            QVERIFY(p != engine);
            // The pointer in the signal is the one m_getFoundPartition_pDRV() gives for that
            // index, apart from the engine's record but with the same name.
            QCOMPARE(p, hw.m_getFoundPartition_pDRV(quint8(i)));
            QCOMPARE(p->name_QS, engine->name_QS);
            QCOMPARE(int(p->partIndex_u8), i);
            ranges << Range{p->startSector_u64, p->sectorCount_u64};
        }
        QCOMPARE(ranges, mmlsPartitions(mmls));
        QCOMPARE(hw.m_getOperation_u8(), quint8(OPERATION_NONE));
        // The stopped flag is 1 after a search that ran to its end too, so by itself it does not
        // tell a stop on request from a normal finish.
        QCOMPARE(hw.m_getStopped_u8(), quint8(1));
        QCOMPARE(hw.m_getProgress_u8(), quint8(100));
        QCOMPARE(hw.m_getTotal_u64(), hw.m_getSectorCount_u64(0));
        QCOMPARE(hw.m_getSelectedFolders_u32(), 0u);
        QCOMPARE(hw.m_getSelectedFiles_u32(), 0u);
        // With the filter at 0 nothing is carved on the way, and finding partitions does not scan
        // them, so the folder and file counts stay at 0.
        QCOMPARE(hw.m_getDirCount_u32(), 0u);
        QCOMPARE(hw.m_getFileCount_u32(), 0u);
    }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
