#include "engine/drive/HardwareInterface.h"

#include "engine/drive/DriveDetection.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/drive/PartitionTypeNames.h"

#include <QDebug>

HardwareInterface::HardwareInterface(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<DRIVE_INFO*>("DRIVE_INFO*");
    qRegisterMetaType<STRUCTURE_ELEMENT*>("STRUCTURE_ELEMENT*");
}

HardwareInterface::~HardwareInterface()
{
    m_stopAndWait_v();
    m_clearDrives_v();
}

void HardwareInterface::m_stopAndWait_v()
{
    if (isRunning()) {
        m_statusInfo.stopped_u8 = 1;
        wait();
    }
}

// A starter may not overwrite the arguments of a running operation. The thread may still be
// finishing its last lines after the final signal (operation code already 0): wait for it.
bool HardwareInterface::beginOperation(quint8 operation)
{
    if (m_operation_u8 != OPERATION_NONE) {
        writeLogLine(&m_logger, "\r\n (HI) START OPERATION %1 ERROR - OPERATION %2 STILL RUNNING \r\n", operation,
                     m_operation_u8.load());
        return false;
    }
    if (isRunning())
        wait();
    return true;
}

// The stop flag is cleared here, in the caller's thread, rather than when run() begins: a
// cancel pressed right after the start must not be wiped out.
void HardwareInterface::markStarted()
{
    m_statusInfo.stopped_u8 = 0;
    {
        QMutexLocker lock(&m_startTimeMutex);
        m_startTime.start();
    }
    start();
}

QTime HardwareInterface::m_getStartTime() const
{
    QMutexLocker lock(&m_startTimeMutex);
    return m_startTime;
}

quint32 HardwareInterface::m_startDriveScan_u32(quint8 drive, quint64 startSector, quint64 endSector)
{
    if (drive >= m_drives_QL.size()) {
        writeLogLine(&m_logger, "\r\n (HI) DRIVE SCAN ERROR - INVALID DRIVE INDEX %1 \r\n", drive);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return quint32(-1);
    }
    if (!beginOperation(OPERATION_SCAN_DRIVE))
        return quint32(-1);
    m_drive_u8 = drive;
    m_partition_u8 = PART_INDEX_DRIVE;
    m_rangeStart_u64 = startSector;
    m_rangeEnd_u64 = endSector;
    m_operation_u8 = OPERATION_SCAN_DRIVE;
    markStarted();
    return 0;
}

quint32 HardwareInterface::m_startPartitionScan_u32(quint8 drive, quint8 partition, quint8 found)
{
    if (drive >= m_drives_QL.size()) {
        writeLogLine(&m_logger, "\r\n (HI) PARTITION SCAN ERROR - INVALID DRIVE INDEX %1 PART %2 \r\n", drive, partition);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return quint32(-1);
    }
    if (!beginOperation(OPERATION_SCAN_PARTITION))
        return quint32(-1);
    m_drive_u8 = drive;
    m_partition_u8 = partition;
    m_found_u8 = found;
    m_operation_u8 = OPERATION_SCAN_PARTITION;
    markStarted();
    return 0;
}

quint32 HardwareInterface::m_startRecovery_u32(quint8 drive, quint8 partition, const QString& destination)
{
    if (drive >= m_drives_QL.size()) {
        writeLogLine(&m_logger, "\r\n (HI) RECOVERY ERROR - INVALID DRIVE INDEX %1 PART %2 \r\n", drive, partition);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return quint32(-1);
    }
    if (!beginOperation(OPERATION_RECOVER_FILES))
        return quint32(-1);
    m_drive_u8 = drive;
    m_partition_u8 = partition;
    m_path_QS = destination;
    m_operation_u8 = OPERATION_RECOVER_FILES;
    markStarted();
    return 0;
}

quint32 HardwareInterface::m_startGetDrives_u32()
{
    if (!beginOperation(OPERATION_GET_DRIVES))
        return quint32(-1);
    m_operation_u8 = OPERATION_GET_DRIVES;
    markStarted();
    return 0;
}

quint32 HardwareInterface::m_startSaveStruct_u32(quint8 drive, quint8 partition, const QString& path)
{
    if (!beginOperation(OPERATION_SAVE_STRUCT))
        return quint32(-1);
    m_drive_u8 = drive;
    m_partition_u8 = partition;
    m_path_QS = path;
    m_operation_u8 = OPERATION_SAVE_STRUCT;
    markStarted();
    return 0;
}

quint32 HardwareInterface::m_startLoadStruct_u32(const QString& path)
{
    if (!beginOperation(OPERATION_LOAD_STRUCT))
        return quint32(-1);
    m_path_QS = path;
    m_operation_u8 = OPERATION_LOAD_STRUCT;
    markStarted();
    return 0;
}

void HardwareInterface::run()
{
    qDebug() << "HardwareInterface::run";
    switch (m_operation_u8.load()) {
    case OPERATION_SCAN_DRIVE:
        runScanDrive();
        break;
    case OPERATION_SCAN_PARTITION:
        runScanPartition();
        break;
    case OPERATION_RECOVER_FILES:
        runRecoverFiles();
        break;
    case OPERATION_GET_DRIVES:
        runGetDrives();
        break;
    case OPERATION_SAVE_STRUCT:
        runSaveStruct();
        break;
    case OPERATION_LOAD_STRUCT:
        runLoadStruct();
        break;
    default:
        qDebug() << "HardwareInterface::run Unknown arg" << m_operation_u8.load();
        m_operation_u8 = OPERATION_NONE;
    }
}

void HardwareInterface::runScanPartition()
{
    const quint8 d = m_drive_u8, p = m_partition_u8;
    m_displayInfo_DI.setActivityTitle(QStringLiteral("Scan partition..."));
    writeLogLine(&m_logger, "\r\n %1 START SCAN DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    HardDriveClass* drive = m_drives_QL.value(d);
    LogicalDriveClass* part = drive ? drive->m_getPartition_pLDC(p) : nullptr;
    if (part)
        drive->m_setRaw_u32(p);
    m_displayInfo_DI.progress_u8 = 0;
    m_displayInfo_DI.setCurrentElement(QString());
    m_displayInfo_DI.dirCount_u32 = 0;
    m_displayInfo_DI.fileCount_u32 = 0;
    if (!part) {
        writeLogLine(&m_logger, "\r\n %1 STOP SCAN DRIVE %2 PART %3 - PART NULL!!! \r\n", logTimeText(), d, p);
        // Whoever waits on this scan (the progress poll, the tab) must still learn that it ended.
        m_displayInfo_DI.progress_u8 = 100;
        m_statusInfo.stopped_u8 = 1;
        m_operation_u8 = OPERATION_NONE;
        emit m_buildTree(nullptr);
        return;
    }
    writeLogLine(&m_logger, "\r\n (HI) SCAN DRIVE %1 PART %2 SCAN TYPE %3 \r\n", d, p, m_statusInfo.partScanType_u8);
    const quint64 total = m_statusInfo.partScanType_u8 ? part->m_getSectorCount_u64() : 1000;
    m_displayInfo_DI.total_u64 = total;
    m_displayInfo_DI.totalLeft_u64 = total;
    quint32 result;
    if (part->m_getDriveType_u8() == DRIVE_TYPE_RAW)
        result = part->m_initRawElements_u32(nullptr);
    else if (m_found_u8)
        result = part->m_scanFoundPartition_u32();
    else
        result = part->m_scanDetectedPartition_u32();
    m_displayInfo_DI.progress_u8 = 100;
    m_statusInfo.stopped_u8 = 1;
    m_displayInfo_DI.selectedFolders_u32 = 0;
    m_displayInfo_DI.selectedFiles_u32 = 0;
    m_displayInfo_DI.total_u64 = 0;
    writeLogLine(&m_logger, "\r\n %1 STOP SCAN DRIVE %2 PART %3 RETVAL %4 \r\n", logTimeText(), d, p, result);
    m_operation_u8 = OPERATION_NONE;
    STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
    if (!root)
        writeLogLine(&m_logger, "\r\n SCAN DRIVE %1 PART %2 ERROR - INVALID ROOT \r\n", d, p);
    // A missing root is reported as a null tree, so the tab leaves its waiting page.
    emit m_buildTree(root);
}

void HardwareInterface::runRecoverFiles()
{
    const quint8 d = m_drive_u8, p = m_partition_u8;
    writeLogLine(&m_logger, "\r\n %1 START RECOVERY DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    m_displayInfo_DI.progress_u8 = 0;
    m_displayInfo_DI.subProgress_u8 = 0;
    m_displayInfo_DI.failedFiles_u32 = 0;
    m_displayInfo_DI.setCurrentElement(QString());
    m_displayInfo_DI.total_u64 = quint64(m_displayInfo_DI.selectedFiles_u32) + m_displayInfo_DI.selectedFolders_u32;
    if (HardDriveClass* drive = m_drives_QL.value(d))
        drive->m_saveElements_u32(p, m_path_QS);
    writeLogLine(&m_logger, "\r\n %1 STOP RECOVERY DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    m_operation_u8 = OPERATION_NONE;
    m_displayInfo_DI.progress_u8 = 100;
    m_statusInfo.stopped_u8 = 1;
}

void HardwareInterface::runGetDrives()
{
    writeLogLine(&m_logger, "\r\n %1 START DRIVE DETECTION \r\n", logTimeText());
    m_clearDrives_v();
    DriveDetection detection(m_drives_QL, &m_statusInfo, &m_displayInfo_DI, &m_logger);
    // Image files are listed even when no physical drive was found.
    detection.m_initDrives_u32(m_imageFiles_QL);
    for (int i = 0; i < m_drives_QL.size(); ++i)
        detection.m_readDriveIdentity_u32(quint8(i));
    writeLogLine(&m_logger, "\r\n (HI) DETECTED %1 DRIVES \r\n", m_drives_QL.size());
    for (HardDriveClass* drive : qAsConst(m_drives_QL)) {
        qDebug() << "HardwareInterface::run OPERATION_GET_DRIVES" << m_drives_QL.size();
        drive->m_detectPartitions_u32();
        writeLogLine(&m_logger, "\r\n (HI) DETECTED %1 PARTITIONS ON DRIVE %2 \r\n", drive->m_getPartitionCount_u8(),
                     drive->m_getDriveInfo_pDRV()->driveIndex_u8);
    }
    detection.m_readPartitionLetters_u32();
    for (HardDriveClass* drive : qAsConst(m_drives_QL)) {
        emit m_addDrive(drive->m_getDriveInfo_pDRV());
        for (quint8 i = 0; i < drive->m_getPartitionCount_u8(); ++i)
            if (LogicalDriveClass* part = drive->m_getPartition_pLDC(i))
                emit m_addDrive(part->m_getDriveInfo_pDRV());
    }
    writeLogLine(&m_logger, "\r\n %1 STOP DRIVE DETECTION \r\n", logTimeText());
    m_operation_u8 = OPERATION_NONE;
    emit m_detectingDrivesFinished();
}

// The whole-drive search and the scan-structure file are connected with their own parts; until
// then these operations end at once, with their final signals, so nothing waits for them.
void HardwareInterface::runScanDrive()
{
    writeLogLine(&m_logger, "\r\n %1 START SCAN DRIVE %2 \r\n", logTimeText(), m_drive_u8);
    m_displayInfo_DI.progress_u8 = 100;
    m_statusInfo.stopped_u8 = 1;
    writeLogLine(&m_logger, "\r\n %1 STOP SCAN DRIVE %2 \r\n", logTimeText(), m_drive_u8);
    m_operation_u8 = OPERATION_NONE;
    emit m_driveScanFinished();
}

void HardwareInterface::runSaveStruct()
{
    writeLogLine(&m_logger, "\r\n %1 START SAVING STRUCT DRIVE %2 PART %3 \r\n", logTimeText(), m_drive_u8, m_partition_u8);
    m_operation_u8 = OPERATION_NONE;
    m_statusInfo.stopped_u8 = 1;
    emit m_savingStructFinished(quint32(-1));
    writeLogLine(&m_logger, "\r\n %1 STOP SAVING STRUCT DRIVE %2 PART %3 \r\n", logTimeText(), m_drive_u8, m_partition_u8);
}

void HardwareInterface::runLoadStruct()
{
    writeLogLine(&m_logger, "\r\n %1 START LOADING STRUCT \r\n", logTimeText());
    m_operation_u8 = OPERATION_NONE;
    m_statusInfo.stopped_u8 = 1;
    emit m_loadingStructFinished(0xFFFF, nullptr, false);
}

void HardwareInterface::m_addPart(DRIVE_INFO* info) { emit m_addPartition(info); }

void HardwareInterface::m_updatePart(quint8 index) { emit m_updatePartition(index); }

void HardwareInterface::m_clearDrives_v()
{
    qDeleteAll(m_drives_QL);
    m_drives_QL.clear();
}

void HardwareInterface::m_addImageFile_v(const QString& path) { m_imageFiles_QL.append(path); }

void HardwareInterface::m_setLogPath_v(const QString& path)
{
    if (path.isEmpty())
        return;
    m_logPath_QS = path;
    m_logger.m_setLogFile_u32(path, &m_statusInfo);
}

quint8 HardwareInterface::m_getDriveCount_u8() { return quint8(m_drives_QL.size()); }

HardDriveClass* HardwareInterface::m_getDrive_pHDC(quint8 drive) { return m_drives_QL.value(drive); }

quint64 HardwareInterface::m_getSectorCount_u64(quint8 drive)
{
    if (drive >= m_drives_QL.size()) {
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return ~quint64(0);
    }
    return m_drives_QL[drive]->m_getSectorCount_u64();
}

quint8 HardwareInterface::m_getPartitionCount_u8(quint8 drive)
{
    if (drive >= m_drives_QL.size()) {
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return 255;
    }
    return m_drives_QL[drive]->m_getPartitionCount_u8();
}

DRIVE_INFO* HardwareInterface::m_getDriveInfo_pDRV(quint8 drive, quint8 partition)
{
    if (drive >= m_drives_QL.size()) {
        writeLogLine(&m_logger, "\r\n (HI) GET DRIVE ERROR - INVALID DRIVE INDEX %1 \r\n", drive);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return nullptr;
    }
    HardDriveClass* d = m_drives_QL[drive];
    if (partition == PART_INDEX_DRIVE)
        return d->m_getDriveInfo_pDRV();
    if (partition < d->m_getPartitionCount_u8())
        return d->m_getPartition_pLDC(partition)->m_getDriveInfo_pDRV();
    writeLogLine(&m_logger, "\r\n (HI) GET DRIVE ERROR - INVALID PART INDEX %1 ON DRIVE %2 \r\n", partition, drive);
    storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
    return nullptr;
}

QString HardwareInterface::m_getPartitionTypeName_QS(quint16 type)
{
    bool known = true;
    const QString name = partitionTypeName(type, &known);
    if (!known)
        storeError(&m_statusInfo, ERR_TYPE_NAME);
    return name;
}

void HardwareInterface::m_changeSelectedFolders_v(quint32 n, quint8 add)
{
    if (add)
        m_displayInfo_DI.selectedFolders_u32 += n;
    else
        m_displayInfo_DI.selectedFolders_u32 -= n;
}

void HardwareInterface::m_changeSelectedFiles_v(quint32 n, quint8 add)
{
    if (add)
        m_displayInfo_DI.selectedFiles_u32 += n;
    else
        m_displayInfo_DI.selectedFiles_u32 -= n;
}

void HardwareInterface::m_changeSelectedSize_v(quint64 n, quint8 add)
{
    if (add)
        m_displayInfo_DI.selectedSize_u64 += n;
    else
        m_displayInfo_DI.selectedSize_u64 -= n;
}

void HardwareInterface::m_changeSelectedSizeLeft_v(quint64 n, quint8 add)
{
    if (add)
        m_displayInfo_DI.selectedSizeLeft_u64 += n;
    else
        m_displayInfo_DI.selectedSizeLeft_u64 -= n;
}

quint32 HardwareInterface::m_countElements_u32(STRUCTURE_ELEMENT* elem, quint64& counter)
{
    if (!elem)
        return quint32(-1);
    // An explicit stack: trees from hostile disks can be deeper than the call stack.
    QList<STRUCTURE_ELEMENT*> pending{elem->firstChild_pSE};
    while (!pending.isEmpty()) {
        for (STRUCTURE_ELEMENT* c = pending.takeLast(); c; c = c->next_pSE) {
            ++counter;
            if (c->isDir_u8 && c->firstChild_pSE)
                pending.append(c->firstChild_pSE);
        }
    }
    return 0;
}
