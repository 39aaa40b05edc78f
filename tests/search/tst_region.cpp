// User regions on the intact search disk: a region typed by the boot sector at its start, one
// without a boot sector, one past the end of the drive, and the checks of the interface.
#include "engine/drive/HardwareInterface.h"
#include "tests/common/Fixtures.h"
#include "tests/search/SearchSupport.h"

#include <QSignalSpy>
#include <QtTest>

// Adds user regions to a detected disk image and checks what the engine makes of them. Both tests
// first let the worker list the four table partitions, then build a record as a caller would and
// hand it to m_addNewRegion_u32. That call fills in the caller's record and adds a record of its
// own to the drive's list, so the checks read both. A region that is taken gets index 4; one that
// is refused leaves the count at 4.
class RegionTest : public QObject {
    Q_OBJECT

    // Detects the disk through the worker: its four table partitions.
    static bool detect(HardwareInterface& hw, const QString& image)
    {
        // The image path reaches the detection through the environment, so it has to be set before
        // the start call.
        qputenv("HALVORINE_DRIVES", image.toLocal8Bit());
        QSignalSpy done(&hw, &HardwareInterface::m_detectingDrivesFinished);
        if (hw.m_startGetDrives_u32() != 0)
            return false;
        // For a signal recorded before wait() begins, wait() returns false, and the count covers
        // that case. The worker must also have ended before a caller reads the drive list.
        return (done.wait(60000) || done.count() == 1) && hw.wait(60000);
    }

    // The record the main window builds for a region.
    static DRIVE_INFO regionRecord(HardwareInterface& hw, quint64 start, quint64 sectors)
    {
        DRIVE_INFO r;
        r.driveType_u8 = DRIVE_TYPE_PARTITION;
        r.driveIndex_u8 = 0;
        r.startSector_u64 = start;
        r.sectorCount_u64 = sectors;
        r.partType_u16 = 0;
        r.flags_u8 = DRIVE_FLAG_PRIMARY;
        // The path is copied from the record of drive 0, so a successful detect() has to come
        // first.
        r.path_QS = hw.m_getDriveInfo_pDRV(0, PART_INDEX_DRIVE)->path_QS;
        return r;
    }

private slots:
    void regionIsTypedByItsFirstSector_data()
    {
        QTest::addColumn<qint64>("start"); // negative: counted back from past the end
        QTest::addColumn<quint64>("sectors");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<quint16>("type");
        QTest::addColumn<QString>("partitionName");
        QTest::newRow("FAT32 boot sector") << qint64(36864) << quint64(71680) << 0u << quint16(0x0B)
                                           << QStringLiteral("Partition 4 FAT32");
        QTest::newRow("exFAT boot sector") << qint64(110592) << quint64(16384) << 0u << PART_TYPE_EXFAT
                                           << QStringLiteral("Partition 4 exFAT");
        // Sector 100 is taken as a region although no type is found: the result is 0 and the
        // listed entry stays plain Region 4.
        QTest::newRow("no boot sector") << qint64(100) << quint64(50) << 0u << quint16(0)
                                        << QStringLiteral("Region 4");
        QTest::newRow("past the end of the drive") << qint64(-10) << quint64(5) << quint32(-1) << quint16(0)
                                                   << QString();
    }
    void regionIsTypedByItsFirstSector()
    {
        QFETCH(qint64, start);
        QFETCH(quint64, sectors);
        QFETCH(quint32, result);
        QFETCH(quint16, type);
        QFETCH(QString, partitionName);
        REQUIRE_FIXTURE(image, "search", "lost.img");
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(4));
        // A start of -10 becomes the sector count plus 10, a first sector outside the drive
        // whatever the size of the image.
        const quint64 first = start >= 0 ? quint64(start) : hw.m_getSectorCount_u64(0) + quint64(-start);
        DRIVE_INFO region = regionRecord(hw, first, sectors);

        QCOMPARE(hw.m_addNewRegion_u32(&region, 0), result);
        // The reader the region opened is closed again, whatever the outcome.
        QVERIFY(!hw.m_getDrive_pHDC(0)->m_getIOAccess_p()->m_isOpen_b());
        if (result != 0) {
            QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(4));
            return;
        }
        QCOMPARE(region.partType_u16, type);
        QCOMPARE(int(region.partIndex_u8), 4);
        QCOMPARE(region.name_QS, QStringLiteral("Region 4"));
        QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(5));
        LogicalDriveClass* part = hw.m_getDrive_pHDC(0)->m_getPartition_pLDC(4);
        const DRIVE_INFO* added = part->m_getDriveInfo_pDRV();
        // The list keeps a record of its own: the caller's is named Region 4, while the listed one
        // can carry the file system, as in Partition 4 FAT32.
        QVERIFY(added != &region);
        QCOMPARE(added->name_QS, partitionName);
        QCOMPARE(added->startSector_u64, first);
        QCOMPARE(added->path_QS, region.path_QS);
        if (type == 0) {
            // Listed, but there is nothing to scan it with.
            QCOMPARE(part->m_scanFoundPartition_u32(), quint32(-1));
            QCOMPARE(hw.m_getErrorCode_u32(), quint32(ERR_NO_ENGINE_FOR_TYPE));
        } else {
            QCOMPARE(int(added->health_u8), 2);
            hw.m_getDrive_pHDC(0)->m_setRaw_u32(4);
            QCOMPARE(part->m_scanFoundPartition_u32(), 0u);
            QVERIFY(part->m_getRootElem_pSE());
        }
    }

    void badArgumentsAddNothing()
    {
        REQUIRE_FIXTURE(image, "search", "lost.img");
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        DRIVE_INFO region = regionRecord(hw, 36864, 100);
        QCOMPARE(hw.m_addNewRegion_u32(&region, 1), quint32(-1));
        QCOMPARE(hw.m_addNewRegion_u32(nullptr, 0), quint32(-1));
        QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(4));
        // A refused call leaves the caller's record unnamed as well, where an accepted one writes
        // Region 4 into it.
        QCOMPARE(region.name_QS, QString());
    }
};

QTEST_MAIN(RegionTest)
#include "tst_region.moc"
