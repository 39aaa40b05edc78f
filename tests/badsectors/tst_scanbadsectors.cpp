// The advanced scans on a failing disk (badsectorfs): a bad area in the middle of a volume
// costs each of its sectors one read, and the scan lists what it lists on the intact volume.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "tests/common/BadSectors.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/ImageDrive.h"

#include <QtTest>

namespace {

// An advanced scan of the volume at sector 0 of `path`, as the worker runs it; its listing,
// or nothing when it made no tree (a read error may fail the scan and still give one).
QStringList advancedScan(const QString& path, quint64* sectors = nullptr)
{
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    HardDriveClass drive;
    setUpImageDrive(drive, path, status, display, logger);
    status.partScanType_u8 = 1;
    status.elemFilter_u16 = FILTER_DELETED;
    if (drive.m_initDrive_u32() != 0 || drive.m_detectPartitions_u32() != 0 || drive.m_getPartitionCount_u8() != 1)
        return {};
    LogicalDriveClass* part = drive.m_getPartition_pLDC(0);
    if (sectors)
        *sectors = part->m_getSectorCount_u64();
    part->m_scanDetectedPartition_u32();
    const STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
    return root ? treeLines(root) << QStringLiteral("root") : QStringList();
}

} // namespace

class ScanBadSectorsTest : public QObject {
    Q_OBJECT

private slots:
    void advancedScanReadsEachBadSectorOnce_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::newRow("FAT16") << "fatadv" << "fatadv16.img";
        QTest::newRow("FAT32") << "fatadv" << "fatadv32.img";
        QTest::newRow("exFAT") << "exfatadv" << "base.img";
        QTest::newRow("NTFS") << "ntfsadv" << "adv.img";
    }

    void advancedScanReadsEachBadSectorOnce()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        REQUIRE_FIXTURE(path, family, image);
        quint64 sectors = 0;
        const QStringList intact = advancedScan(path, &sectors);
        QVERIFY(!intact.isEmpty());
        // 300 bad sectors from an odd place past the middle, where the sweep reads file data.
        QVector<quint64> bad;
        for (quint64 s = sectors / 2 + 37; s < sectors / 2 + 337; ++s)
            bad << s;
        BadSectorDisk failing(path, bad);
        REQUIRE_READY(failing);
        const QStringList scanned = advancedScan(failing.path());
        QCOMPARE(failing.hits().size(), bad.size());
        QCOMPARE(failing.mostHits(), 1u);
        QCOMPARE(scanned, intact);
    }
};

QTEST_GUILESS_MAIN(ScanBadSectorsTest)
#include "tst_scanbadsectors.moc"
