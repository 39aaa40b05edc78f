// The advanced scans on a failing disk (badsectorfs), as an image file and as a block device,
// in each way a disk fails: a bad area in the middle of a volume costs each of its sectors at
// most two requests, and the scan lists what it lists on the intact volume.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "tests/common/FailingSource.h"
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
    void advancedScanAsksForEachBadSectorAtMostTwice_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all()) {
            const QByteArray name = kind.name();
            QTest::addRow("FAT16, %s", name.constData()) << "fatadv" << "fatadv16.img" << kind;
            QTest::addRow("FAT32, %s", name.constData()) << "fatadv" << "fatadv32.img" << kind;
            QTest::addRow("exFAT, %s", name.constData()) << "exfatadv" << "base.img" << kind;
            QTest::addRow("NTFS, %s", name.constData()) << "ntfsadv" << "adv.img" << kind;
        }
    }

    void advancedScanAsksForEachBadSectorAtMostTwice()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(path, family, image);
        quint64 sectors = 0;
        const QStringList intact = advancedScan(path, &sectors);
        QVERIFY(!intact.isEmpty());
        // 300 bad sectors from an odd place past the middle, where the sweep reads file data.
        QVector<quint64> bad;
        for (quint64 s = sectors / 2 + 37; s < sectors / 2 + 337; ++s)
            bad << s;
        FailingSource failing(path, bad, kind);
        REQUIRE_READY(failing);
        const QStringList scanned = advancedScan(failing.path());
        QCOMPARE(failing.disk().hits().size(), bad.size());
        QVERIFY2(failing.disk().mostHits() <= kind.mostRequests(), qPrintable(QString::number(failing.disk().mostHits())));
        QCOMPARE(scanned, intact);
    }
};

QTEST_GUILESS_MAIN(ScanBadSectorsTest)
#include "tst_scanbadsectors.moc"
