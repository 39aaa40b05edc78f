// Partition tables and the partitions made from them: MBR and extended chains on images made
// by sfdisk and mkfs.fat, volumes without a table, and damaged copies that must end with a
// partial result instead of a crash or a hang.
#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HandPatch.h"
#include "tests/common/ImageDrive.h"
#include "tests/common/TestFiles.h"
#include "tests/drive/DiskLayout.h"

#include <QTemporaryDir>
#include <QtTest>

// Hand patches made in memory over a fixture's copy: bytes put at a byte offset, at one place
// or (with also) at several.
struct Patch {
    QVector<QPair<qint64, QByteArray>> places;
    Patch() = default;
    Patch(qint64 at, const QByteArray& bytes) { places.append({at, bytes}); }
    Patch also(qint64 at, const QByteArray& bytes) const
    {
        Patch p = *this;
        p.places.append({at, bytes});
        return p;
    }
};
Q_DECLARE_METATYPE(Patch)

namespace {

// A drive on `path` with its records and a log file that a test can search.
struct TestDrive {
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    HardDriveClass drive;
    QString logPath;

    TestDrive(const QString& path, const QString& log)
    {
        logPath = log;
        status.logEnabled_u8 = 1;
        logger.m_setLogFile_u32(logPath, &status);
        setUpImageDrive(drive, path, status, display, logger);
    }

    // The logger writes through a buffered file: moving it to another file closes this one.
    QString log()
    {
        logger.m_setLogFile_u32(logPath + QStringLiteral(".rest"), &status);
        QFile f(logPath);
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }

    // "type start size flags health name" for every partition.
    QStringList rows()
    {
        QStringList out;
        for (quint8 i = 0; i < drive.m_getPartitionCount_u8(); ++i) {
            const DRIVE_INFO* p = drive.m_getPartition_pLDC(i)->m_getDriveInfo_pDRV();
            out << QStringLiteral("0x%1 %2 %3 %4 %5 %6")
                       .arg(p->partType_u16, 2, 16, QLatin1Char('0'))
                       .arg(p->startSector_u64)
                       .arg(p->sectorCount_u64)
                       .arg(int(p->flags_u8))
                       .arg(int(p->health_u8))
                       .arg(p->name_QS);
        }
        return out;
    }
};

QByteArray entry(quint8 boot, quint8 type, quint32 start, quint32 size)
{
    QByteArray e(16, 0);
    e[0] = char(boot);
    e[4] = char(type);
    for (int i = 0; i < 4; ++i) {
        e[8 + i] = char(start >> (8 * i));
        e[12 + i] = char(size >> (8 * i));
    }
    return e;
}

// Writes a table sector (entries at 446, signature 0xAA55) at `sector` of `image`.
void putTable(QByteArray& image, int sector, const QList<QByteArray>& entries)
{
    for (int i = 0; i < entries.size(); ++i)
        image.replace(sector * 512 + 446 + 16 * i, 16, entries.at(i));
    image[sector * 512 + 510] = char(0x55);
    image[sector * 512 + 511] = char(0xAA);
}

} // namespace

class PartitionTableTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_logs = 0;

    QString nextLog() { return m_dir.filePath(QStringLiteral("log%1.txt").arg(++m_logs)); }

    // Detects the partitions of a buffer served as a device under a made-up path.
    QStringList detectInMemory(const QByteArray& image, QString* log)
    {
        const QString path = QStringLiteral("/virtual/partitiontable%1.img").arg(m_logs);
        platform::registerVirtualDevice(path, [image]() { return std::make_unique<platform::MemoryDevice>(image); });
        TestDrive d(path, nextLog());
        [&] {
            QCOMPARE(d.drive.m_initDrive_u32(), 0u);
            QCOMPARE(d.drive.m_detectPartitions_u32(), 0u);
        }();
        for (quint8 i = 0; i < d.drive.m_getPartitionCount_u8(); ++i)
            [&] { QCOMPARE(int(d.drive.m_getPartition_pLDC(i)->m_getDriveInfo_pDRV()->partIndex_u8), int(i)); }();
        platform::unregisterVirtualDevice(path);
        *log = d.log();
        return d.rows();
    }

private slots:
    void partitionsFollowTheTable_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<Patch>("patch");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("logLine");

        const QStringList disk{QStringLiteral("0x01 2048 8192 1 2 (FAT12)"), QStringLiteral("0x0c 10240 8192 3 2 (FAT16)"),
                               QStringLiteral("0x06 20480 8192 0 2 (FAT16)"), QStringLiteral("0x0b 30720 71680 0 2 (FAT32)"),
                               QStringLiteral("0x83 104448 8192 0 255 (Unknown)")};
        const QStringList volume{QStringLiteral("0x04 0 24576 1 2 (FAT16)")};
        QTest::newRow("primaries and a logical chain") << "disk.img" << Patch() << "disk.sfdisk" << disk
                                                       << "READ PARTITIONS FROM MBR OK";
        QTest::newRow("chain that loops back") << "ebrloop.img" << Patch() << "disk.sfdisk" << disk << "CHAIN LOOPS";
        QTest::newRow("EBR without signature") << "ebrnosig.img" << Patch() << QString() << QStringList(disk.mid(0, 3))
                                               << "READ EXTENDED PARTITIONS ERROR - NO MBR DETECTED";
        QTest::newRow("volume without table") << "volume.img" << Patch() << QString() << volume
                                              << "DETECT PARTITION, CHECK FAT";
        QTest::newRow("boot code that looks like an entry") << "vbrentries.img" << Patch() << QString() << volume
                                                            << "READ PARTITIONS ERROR - NO MBR DETECTED";
        QTest::newRow("zeros in an NTFS entry")
            << "ntfszero.img" << Patch() << "ntfszero.sfdisk"
            << QStringList{QStringLiteral("0x07 2048 8192 1 255 (NTFS)"), QStringLiteral("0x06 10240 8192 1 2 (FAT16)")}
            << "INIT PARTITION, INVALID NTFS";
        // The FAT12 volume of disk.img in an entry retyped to 0x07, its boot code bytes where
        // NTFS keeps the record and index sizes made plausible ones: only the boot sector's
        // own type tells that it holds no NTFS geometry.
        QStringList ntfsEntry = disk;
        ntfsEntry[0] = QStringLiteral("0x07 2048 8192 1 255 (NTFS)");
        QTest::newRow("FAT volume in an NTFS entry")
            << "disk.img" << Patch(446 + 4, QByteArray(1, 0x07)).also(2048 * 512 + 64, QByteArray::fromHex("f600000001000000"))
            << QString() << ntfsEntry << "INIT PARTITION, INVALID NTFS";
        QTest::newRow("4096-byte sectors in a partition")
            << "sector4096.img" << Patch() << "sector4096.sfdisk"
            << QStringList{QStringLiteral("0x06 2048 16384 1 255 (FAT12)")} << "SECTOR SIZE 4096 NOT SUPPORTED";
        QTest::newRow("4096-byte sectors without table")
            << "volume4096.img" << Patch() << QString() << QStringList{QStringLiteral("0x01 0 16384 1 255 (FAT12)")}
            << "SECTOR SIZE 4096 NOT SUPPORTED";

        // FAT boot sectors whose fields make no geometry: the FAT16 volume in the 0x0C entry
        // and the FAT32 one of disk.img (in its backup at +6 too), each with one field
        // patched. The partition stays listed, without geometry.
        auto le = [](int width, quint32 v) {
            unsigned char b[4];
            put32(b, v);
            return QByteArray(reinterpret_cast<const char*>(b), width);
        };
        const struct {
            const char* tag;
            qint64 volume;
            int field, width;
            quint32 value;
        } fields[] = {{"sectors per cluster 0", 10240, 13, 1, 0}, {"sectors per cluster 3", 10240, 13, 1, 3},
                      {"reserved sectors 0", 10240, 14, 2, 0},    {"FAT count 0", 10240, 16, 1, 0},
                      {"total sectors 0", 10240, 19, 2, 0},       {"FAT32 FAT size 0", 30720, 36, 4, 0},
                      {"FAT32 root cluster 1", 30720, 44, 4, 1}};
        for (const auto& f : fields) {
            QStringList rows = disk;
            rows[f.volume == 10240 ? 1 : 3] = f.volume == 10240 ? QStringLiteral("0x0c 10240 8192 3 255 (FAT16)")
                                                                : QStringLiteral("0x0b 30720 71680 0 255 (FAT32)");
            Patch patch{f.volume * 512 + f.field, le(f.width, f.value)};
            if (f.volume == 30720)
                patch = patch.also((f.volume + 6) * 512 + f.field, le(f.width, f.value));
            QTest::newRow(f.tag) << "disk.img" << patch << "disk.sfdisk" << rows << "INIT PARTITION ERROR - INVALID FAT GEOMETRY";
        }

        // Wiped boot sectors (the FAT32 backup too): nothing in the volume names its FAT, the
        // partition type does.
        QStringList wiped = disk;
        wiped[0] = QStringLiteral("0x01 2048 8192 1 255 (FAT12)");
        wiped[2] = QStringLiteral("0x06 20480 8192 0 255 (FAT16)");
        wiped[3] = QStringLiteral("0x0b 30720 71680 0 255 (FAT32)");
        QTest::newRow("wiped FAT boot sectors")
            << "disk.img"
            << Patch(2048 * 512, QByteArray(512, 0))
                   .also(20480 * 512, QByteArray(512, 0))
                   .also(30720 * 512, QByteArray(512, 0))
                   .also(30726 * 512, QByteArray(512, 0))
            << "disk.sfdisk" << wiped << "INIT PARTITION, INVALID FAT";

        // exFAT: alone on the image, in a 0x07 entry (table size, no health check), and alone
        // with 4096-byte sectors (sized by them, left without geometry).
        QTest::newRow("exFAT without table") << "exfat.img" << Patch() << QString()
                                             << QStringList{QStringLiteral("0x107 0 8192 1 2 (exFAT)")}
                                             << "INIT PARTITION EXFAT, HEALTH CHECKED";
        QTest::newRow("exFAT in an NTFS entry") << "exfat07.img" << Patch() << QString()
                                                << QStringList{QStringLiteral("0x107 2048 10240 1 255 (exFAT)")}
                                                << "INIT PARTITION, CHECK NTFS/EXFAT";
        QTest::newRow("exFAT with 4096-byte sectors")
            << "exfat.img" << Patch{108, QByteArray(1, 12)} << QString()
            << QStringList{QStringLiteral("0x107 0 65536 1 255 (exFAT)")} << "SECTOR SIZE 4096 NOT SUPPORTED";

        // An NTFS volume alone on its image: sized by its boot sector, no health check.
        QTest::newRow("NTFS without table") << "ntfs/c4k.img" << Patch() << QString()
                                            << QStringList{QStringLiteral("0x07 0 16383 1 255 (NTFS)")}
                                            << "DETECT PARTITION, CHECK NTFS";
    }

    void partitionsFollowTheTable()
    {
        QFETCH(QString, image);
        QFETCH(Patch, patch);
        QFETCH(QString, table);
        QFETCH(QStringList, rows);
        QFETCH(QString, logLine);
        // "ntfs/c4k.img" is an image of the ntfs fixtures; the others are disk ones.
        const QString family = image.contains(QLatin1Char('/')) ? image.section(QLatin1Char('/'), 0, 0) : QStringLiteral("disk");
        REQUIRE_FIXTURE(fixture, family, image.section(QLatin1Char('/'), -1));

        // A patched copy is served from memory under a path of its own.
        QString path = fixture;
        if (!patch.places.isEmpty()) {
            QByteArray bytes = readFile(fixture);
            for (const auto& place : qAsConst(patch.places)) {
                QVERIFY(place.first + place.second.size() <= bytes.size());
                bytes.replace(int(place.first), place.second.size(), place.second);
            }
            path = QStringLiteral("/virtual/patched-") + image;
            platform::registerVirtualDevice(path, [bytes]() { return std::make_unique<platform::MemoryDevice>(bytes); });
        }
        auto unregister = qScopeGuard([&] {
            if (!patch.places.isEmpty())
                platform::unregisterVirtualDevice(path);
        });

        TestDrive d(path, nextLog());
        QCOMPARE(d.drive.m_initDrive_u32(), 0u);
        QCOMPARE(d.drive.m_detectPartitions_u32(), 0u);
        QCOMPARE(d.rows(), rows);
        QVERIFY2(d.log().contains(logLine), qPrintable(logLine));
        for (quint8 i = 0; i < d.drive.m_getPartitionCount_u8(); ++i) {
            LogicalDriveClass* part = d.drive.m_getPartition_pLDC(i);
            const DRIVE_INFO* p = part->m_getDriveInfo_pDRV();
            QCOMPARE(int(p->partIndex_u8), int(i));
            QCOMPARE(int(p->driveType_u8), int(DRIVE_TYPE_PARTITION));
            QCOMPARE(p->path_QS, path);
            // Where the set-up logged a partition without geometry, each partition of unknown
            // health lists nothing, whatever its sectors hold.
            if (p->health_u8 == 255
                && (logLine.contains(QLatin1String("INVALID NTFS")) || logLine.contains(QLatin1String("INVALID FAT GEOMETRY")))) {
                part->m_scanDetectedPartition_u32();
                const STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
                QVERIFY2(!root || !root->firstChild_pSE, qPrintable(p->name_QS));
            }
        }
        if (!table.isEmpty()) {
            REQUIRE_FIXTURE(dump, "disk", table);
            const QList<TableEntry> entries = sfdiskEntries(dump);
            QCOMPARE(entries.size(), int(d.drive.m_getPartitionCount_u8()));
            for (int i = 0; i < entries.size(); ++i) {
                const DRIVE_INFO* p = d.drive.m_getPartition_pLDC(quint8(i))->m_getDriveInfo_pDRV();
                QCOMPARE(p->startSector_u64, entries[i].start);
                QCOMPARE(p->sectorCount_u64, entries[i].size);
                QCOMPARE(int(p->partType_u16), entries[i].type);
            }
        }
    }

    void entryRulesOfTheTable()
    {
        // Boot indicator 0x80 marks the active entry, 0x12 makes an entry invalid, and of two
        // extended entries only the later one's chain is read.
        QByteArray image(16 * 512, 0);
        putTable(image, 0,
                 {entry(0x80, 0x83, 2, 1), entry(0x12, 0x83, 3, 1), entry(0, 0x05, 4, 2), entry(0, 0x0F, 6, 2)});
        putTable(image, 4, {entry(0, 0x83, 1, 1)});
        putTable(image, 6, {entry(0x80, 0x83, 2, 1)});
        QString log;
        QCOMPARE(detectInMemory(image, &log),
                 (QStringList{QStringLiteral("0x83 2 1 3 255 (Unknown)"), QStringLiteral("0x83 8 1 2 255 (Unknown)")}));
    }

    void droppedPartitionLeavesNoGapInIndices()
    {
        // The first entry lies beyond the end of the source and cannot be set up.
        QByteArray image(8 * 512, 0);
        putTable(image, 0, {entry(0, 0x83, 100000, 8), entry(0, 0x83, 2, 1)});
        QString log;
        QCOMPARE(detectInMemory(image, &log), QStringList{QStringLiteral("0x83 2 1 1 255 (Unknown)")});
        QVERIFY(log.contains(QLatin1String("CAN'T INIT FILE SYSTEM")));
    }

    void longChainStopsAt255Partitions()
    {
        // 300 EBRs in a row, each with one logical partition on its own sector.
        const int ebrs = 300;
        QByteArray image((ebrs + 2) * 512, 0);
        putTable(image, 0, {entry(0, 0x05, 1, quint32(ebrs))});
        for (int i = 0; i < ebrs; ++i) {
            QList<QByteArray> entries{entry(0, 0x83, 0, 1)};
            if (i + 1 < ebrs)
                entries << entry(0, 0x05, quint32(i + 1), 1);
            putTable(image, 1 + i, entries);
        }
        QString log;
        const QStringList rows = detectInMemory(image, &log);
        QCOMPARE(rows.size(), 255);
        QCOMPARE(rows.last(), QStringLiteral("0x83 255 1 0 255 (Unknown)"));
        QVERIFY(log.contains(QLatin1String("TOO MANY PARTITIONS")));
    }

    void lookupsRefuseBadIndices()
    {
        REQUIRE_FIXTURE(path, "disk", "ntfszero.img");
        TestDrive d(path, nextLog());
        QVERIFY(!d.drive.m_getPartition_pLDC(0));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_BAD_PART_INDEX));
        QVERIFY(d.log().contains(QLatin1String("INVALID PARTITION INDEX DRIVE 0 PART 0")));

        QCOMPARE(d.drive.m_initDrive_u32(), 0u);
        QCOMPARE(d.drive.m_detectPartitions_u32(), 0u);
        d.status.errorCode_u32 = 0;
        QCOMPARE(d.drive.m_setRaw_u32(2), quint32(-1));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_BAD_PART_INDEX));

        // The zeroed NTFS partition gets an engine without geometry: its scan yields no files.
        LogicalDriveClass* ntfs = d.drive.m_getPartition_pLDC(0);
        QVERIFY(!ntfs->m_getRootElem_pSE());
        QVERIFY(d.drive.m_getIOAccess_p()->m_openDrive_u32() == 0);
        ntfs->m_scanDetectedPartition_u32();
        QVERIFY(!ntfs->m_getRootElem_pSE() || !ntfs->m_getRootElem_pSE()->firstChild_pSE);

        // An NTFS partition whose engine object was never made: no root (111), no scan (2).
        LogicalDriveClass bare;
        DRIVE_INFO ntfsInfo;
        ntfsInfo.partType_u16 = 0x07;
        bare.m_setStatusInfo_v(&d.status);
        bare.m_setDriveInfo_v(ntfsInfo);
        QVERIFY(!bare.m_getRootElem_pSE());
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_ROOT_NO_ENGINE));
        QCOMPARE(bare.m_scanDetectedPartition_u32(), quint32(-1));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_NO_ENGINE_OBJECT));

        // A type without an engine: no root (110), no scan (1).
        LogicalDriveClass other;
        DRIVE_INFO info;
        info.partType_u16 = 0x83;
        other.m_setStatusInfo_v(&d.status);
        other.m_setDriveInfo_v(info);
        QVERIFY(!other.m_getRootElem_pSE());
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_ROOT_NO_ENGINE_TYPE));
        QCOMPARE(other.m_scanFoundPartition_u32(), quint32(-1));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_NO_ENGINE_FOR_TYPE));
        QCOMPARE(other.m_setRaw_u32(nullptr), quint32(-1));
    }

    void rawPseudoPartitionCountsItsTree()
    {
        // Three groups holding 3, 3 and 4 files under "RAW Files".
        STRUCTURE_ELEMENT* root = nullptr;
        QCOMPARE(AbstractFileSystemClass::m_allocElem_u32(&root), 0u);
        root->isDir_u8 = 1;
        for (int g = 0; g < 3; ++g) {
            STRUCTURE_ELEMENT* group = nullptr;
            AbstractFileSystemClass::m_allocElem_u32(&group);
            group->isDir_u8 = 1;
            linkChildFirst(root, group);
            for (int f = 0; f < (g == 2 ? 4 : 3); ++f) {
                STRUCTURE_ELEMENT* file = nullptr;
                AbstractFileSystemClass::m_allocElem_u32(&file);
                file->isRaw_u8 = 1;
                linkChildFirst(group, file);
            }
        }
        DISPLAY_INFO display;
        LogicalDriveClass raw;
        DRIVE_INFO info;
        info.driveType_u8 = DRIVE_TYPE_RAW;
        raw.m_setDriveInfo_v(info);
        raw.m_setDisplayInfo_v(&display);
        raw.m_setRootElem_v(root);
        QCOMPARE(raw.m_getRootElem_pSE(), root);
        QCOMPARE(raw.m_initRawElements_u32(nullptr), 0u);
        QCOMPARE(display.dirCount_u32.load(), 4u);
        QCOMPARE(display.fileCount_u32.load(), 10u);
        LogicalDriveClass::freeRetired(nullptr, raw.m_detachRawRoot_pSE());
    }
};

QTEST_GUILESS_MAIN(PartitionTableTest)
#include "tst_partitiontable.moc"
