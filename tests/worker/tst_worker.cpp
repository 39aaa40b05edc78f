// The worker's front door: detection signals in order, the accessors the user interface
// calls, and the partition-type names.
#include "engine/drive/HardwareInterface.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "tests/common/Fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class WorkerTest : public QObject {
    Q_OBJECT

    // Detects disk.img through the worker, logging to `log`.
    static bool detectDisk(HardwareInterface& hw, const QString& disk, const QString& log)
    {
        qputenv("HALVORINE_DRIVES", disk.toLocal8Bit());
        hw.m_setLogPath_v(log);
        hw.m_setLogEnabled_v(1);
        QSignalSpy done(&hw, &HardwareInterface::m_detectingDrivesFinished);
        return hw.m_startGetDrives_u32() == 0 && (done.wait(60000) || done.count() == 1) && hw.wait(60000);
    }

private slots:
    void detectionAnnouncesDrivesThenTheirPartitions()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        REQUIRE_FIXTURE(volume, "disk", "volume.img");
        qputenv("HALVORINE_DRIVES", disk.toLocal8Bit());
        HardwareInterface hw;
        hw.m_addImageFile_v(volume); // an image the user opened
        QTemporaryDir dir;
        hw.m_setLogPath_v(dir.filePath(QStringLiteral("app.log")));
        hw.m_setLogEnabled_v(1);
        QSignalSpy added(&hw, &HardwareInterface::m_addDrive);
        QSignalSpy done(&hw, &HardwareInterface::m_detectingDrivesFinished);
        QCOMPARE(hw.m_startGetDrives_u32(), 0u);
        QVERIFY(done.wait(60000));
        QVERIFY(hw.wait(60000));
        QCOMPARE(hw.m_getOperation_u8(), quint8(OPERATION_NONE));

        // drive 0, its partitions, drive 1, its partition: each record once, in list order.
        QCOMPARE(hw.m_getDriveCount_u8(), quint8(2));
        QList<DRIVE_INFO*> expected;
        for (quint8 d = 0; d < 2; ++d) {
            expected << hw.m_getDriveInfo_pDRV(d, PART_INDEX_DRIVE);
            for (quint8 p = 0; p < hw.m_getPartitionCount_u8(d); ++p)
                expected << hw.m_getDriveInfo_pDRV(d, p);
        }
        QCOMPARE(added.count(), expected.size());
        for (int i = 0; i < added.count(); ++i)
            QCOMPARE(added.at(i).first().value<DRIVE_INFO*>(), expected.at(i));
        QVERIFY(hw.m_getPartitionCount_u8(0) >= 4);
        QCOMPARE(hw.m_getDriveInfo_pDRV(1, PART_INDEX_DRIVE)->driveType_u8, quint8(DRIVE_TYPE_IMAGE));
        QCOMPARE(hw.m_getDriveInfo_pDRV(1, PART_INDEX_DRIVE)->systemIndex_u8, quint8(254));
        QCOMPARE(hw.m_getDriveInfo_pDRV(0, PART_INDEX_DRIVE)->driveType_u8, quint8(DRIVE_TYPE_PHYSICAL));

        // Bad indices: null or all ones with 417, never a list access.
        QVERIFY(!hw.m_getDriveInfo_pDRV(0, 200));
        QCOMPARE(hw.m_getErrorCode_u32(), 417u);
        QVERIFY(!hw.m_getDriveInfo_pDRV(5, PART_INDEX_DRIVE));
        QCOMPARE(hw.m_getPartitionCount_u8(5), quint8(255));
        QCOMPARE(hw.m_getSectorCount_u64(5), ~quint64(0));

        // The log carries the operation's START and STOP lines.
        hw.m_setLogPath_v(dir.filePath(QStringLiteral("other.log"))); // closes (flushes) app.log
        QFile log(dir.filePath(QStringLiteral("app.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains(" START DRIVE DETECTION \r\n"));
        QVERIFY(text.contains("\r\n (HI) DETECTED 2 DRIVES \r\n"));
        QVERIFY(text.contains(" STOP DRIVE DETECTION \r\n"));
    }

    // A partition of a type no engine reads (Linux, 0x83) ends its scan all the same: a null
    // tree for whoever waits, the stop flag, and a log line that says why.
    void scanOfATypeWithNoEngineStillEnds()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("app.log"));
        HardwareInterface hw;
        QVERIFY(detectDisk(hw, disk, log));
        quint8 linux = 255;
        for (quint8 p = 0; p < hw.m_getPartitionCount_u8(0); ++p)
            if (hw.m_getDriveInfo_pDRV(0, p)->partType_u16 == 0x83)
                linux = p;
        QVERIFY(linux != 255);

        QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
        hw.m_setPartScanType_v(0);
        QCOMPARE(hw.m_startPartitionScan_u32(0, linux, 0), 0u);
        QVERIFY(tree.wait(60000) || tree.count() == 1);
        QVERIFY(hw.wait(60000));
        QCOMPARE(tree.count(), 1);
        QVERIFY(!tree.first().first().value<STRUCTURE_ELEMENT*>());
        QCOMPARE(hw.m_getStopped_u8(), quint8(1));
        QCOMPARE(hw.m_getOperation_u8(), quint8(OPERATION_NONE));
        QCOMPARE(hw.m_getErrorCode_u32(), quint32(ERR_ROOT_NO_ENGINE_TYPE)); // no root for the type
        hw.m_setLogPath_v(dir.filePath(QStringLiteral("other.log"))); // closes (flushes) app.log
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString line = QStringLiteral("\r\n SCAN DRIVE 0 PART %1 ERROR - INVALID ROOT \r\n").arg(linux);
        QVERIFY(file.readAll().contains(line.toLatin1()));
    }

    // The worker is told to stop and waited for before it goes: a deep scan still starting
    // when the worker is deleted ends inside its operation, with no thread left running.
    void deletingTheWorkerStopsAndWaitsForItsScan()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("app.log"));
        auto hw = std::make_unique<HardwareInterface>();
        QVERIFY(detectDisk(*hw, disk, log));
        quint8 largest = 0;
        for (quint8 p = 1; p < hw->m_getPartitionCount_u8(0); ++p)
            if (hw->m_getDriveInfo_pDRV(0, p)->sectorCount_u64 > hw->m_getDriveInfo_pDRV(0, largest)->sectorCount_u64)
                largest = p;
        QVERIFY(hw->m_getDriveInfo_pDRV(0, largest)->sectorCount_u64 >= 65536);
        hw->m_setPartScanType_v(1); // advanced: reads the whole partition
        QCOMPARE(hw->m_startPartitionScan_u32(0, largest, 0), 0u);
        hw.reset();

        // The scan ended inside its operation (its STOP line is written) before the log closed...
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains(QStringLiteral(" START SCAN DRIVE 0 PART %1 \r\n").arg(largest).toLatin1()));
        const int stop = text.indexOf(QStringLiteral(" STOP SCAN DRIVE 0 PART %1 RETVAL ").arg(largest).toLatin1());
        QVERIFY(stop > 0);
        // ... and before the drives it read were freed.
        QVERIFY(text.lastIndexOf("(HDC) CLEAR PARTITION LIST \r\n") > stop);
    }

    // Each operation ends with one operationEnded, after the signals of its own, carrying its
    // code and result; the window learns every end from it alone.
    void everyOperationEndsWithOneOperationEnded()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir dir;
        HardwareInterface hw;
        QStringList events;
        auto note = [&events](const QString& name) { return [&events, name] { events << name; }; };
        connect(&hw, &HardwareInterface::m_detectingDrivesFinished, this, note("detected"), Qt::DirectConnection);
        connect(&hw, &HardwareInterface::m_driveScanFinished, this, note("searched"), Qt::DirectConnection);
        connect(&hw, &HardwareInterface::m_buildTree, this, note("tree"), Qt::DirectConnection);
        connect(&hw, &HardwareInterface::m_savingStructFinished, this, note("saved"), Qt::DirectConnection);
        connect(&hw, &HardwareInterface::m_loadingStructFinished, this, note("loaded"), Qt::DirectConnection);
        QSignalSpy ended(&hw, &HardwareInterface::operationEnded);
        auto end = [&](quint32 started) {
            const int before = ended.count();
            return started == 0 && (ended.wait(60000) || ended.count() > before) && hw.wait(60000)
                && ended.count() == before + 1;
        };
        QVERIFY(detectDisk(hw, disk, dir.filePath(QStringLiteral("app.log"))));
        QCOMPARE(ended.count(), 1);
        // A search, a scan and a file save end with what they returned.
        QList<quint32> results{0};
        QVERIFY(end(hw.m_startDriveScan_u32(0, 0, 4096)));
        results << hw.m_getLastResult_u32();
        QVERIFY(end(hw.m_startPartitionScan_u32(0, 0, 0)));
        results << hw.m_getLastResult_u32();
        QVERIFY(end(hw.m_startRecovery_u32(0, 0, dir.filePath(QStringLiteral("out")))));
        results << hw.m_getLastResult_u32();
        QVERIFY(end(hw.m_startSaveStruct_u32(0, PART_INDEX_DRIVE, dir.filePath(QStringLiteral("scan.qvx")))));
        results << 0; // the scan file of a whole drive
        QVERIFY(end(hw.m_startLoadStruct_u32(dir.filePath(QStringLiteral("missing.qvx")))));
        results << 423;
        QCOMPARE(events, QStringList({"detected", "searched", "tree", "saved", "loaded"}));
        const QList<int> operations{OPERATION_GET_DRIVES,    OPERATION_SCAN_DRIVE,  OPERATION_SCAN_PARTITION,
                                    OPERATION_RECOVER_FILES, OPERATION_SAVE_STRUCT, OPERATION_LOAD_STRUCT};
        QCOMPARE(ended.count(), operations.size());
        for (int i = 0; i < operations.size(); ++i) {
            QCOMPARE(int(ended.at(i).at(0).value<quint8>()), operations.at(i));
            QCOMPARE(ended.at(i).at(1).value<quint32>(), results.at(i));
        }
        // A refused start ends nothing: no operation ran.
        QCOMPARE(hw.m_startDriveScan_u32(9, 0, 1), quint32(-1));
        QVERIFY(!ended.wait(300));
        QVERIFY(!hw.m_getLoadedRecord_pDRV());
        QVERIFY(!hw.m_getLoadOk_b());
    }

    void typeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("error");
        QTest::newRow("NTFS") << 7 << "0x07 NTFS" << 0u;
        QTest::newRow("exFAT") << int(PART_TYPE_EXFAT) << "0x07 EXFAT" << 0u;
        QTest::newRow("0x4B has no name") << 0x4B << "0x4B " << 0u;
        QTest::newRow("0x81 ends in a blank") << 0x81 << "0x81 MINIX " << 0u;
        QTest::newRow("last row") << 0xFF << "0xFF Xenix" << 0u;
        QTest::newRow("above 255") << 0x100 << "" << 427u;
    }
    void typeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(quint32, error);
        HardwareInterface hw;
        QCOMPARE(hw.m_getPartitionTypeName_QS(quint16(type)), name);
        QCOMPARE(hw.m_getErrorCode_u32(), error);
    }

    void countersFollowTheirSetters()
    {
        HardwareInterface hw;
        hw.m_setProgress_v(150);
        QCOMPARE(hw.m_getProgress_u8(), quint8(100));
        hw.m_setSelectedFiles_v(2);
        hw.m_changeSelectedFiles_v(3, 0); // no clamp: the user interface keeps these in step
        QCOMPARE(hw.m_getSelectedFiles_u32(), 4294967295u);
        hw.m_changeSelectedSize_v(10, 1);
        QCOMPARE(hw.m_getSelectedSize_u64(), quint64(10));
    }

    void countsEveryDescendant()
    {
        STRUCTURE_ELEMENT *dir = nullptr, *a = nullptr, *b = nullptr, *sub = nullptr, *c = nullptr;
        for (STRUCTURE_ELEMENT** e : {&dir, &a, &b, &sub, &c})
            AbstractFileSystemClass::m_allocElem_u32(e);
        dir->isDir_u8 = sub->isDir_u8 = 1;
        linkChildFirst(dir, a);
        linkChildFirst(dir, b);
        linkChildFirst(dir, sub);
        linkChildFirst(sub, c);
        HardwareInterface hw;
        quint64 n = 0;
        QCOMPARE(hw.m_countElements_u32(dir, n), 0u);
        QCOMPARE(n, quint64(4));
        QCOMPARE(hw.m_countElements_u32(nullptr, n), quint32(-1));
        QCOMPARE(n, quint64(4));
        AbstractFileSystemClass::m_freeElemTree_u32(&dir);
    }
};

QTEST_GUILESS_MAIN(WorkerTest)
#include "tst_worker.moc"
