#include "engine/drive/HardwareInterface.h"

#include "engine/drive/DriveDetection.h"
#include "engine/drive/DriveMatch.h"
#include "engine/drive/EngineLogging.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/drive/PartitionTypeNames.h"
#include "engine/drive/ScanFileIO.h"
#include "platform/BlockDevice.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

HardwareInterface::HardwareInterface(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<DRIVE_INFO*>("DRIVE_INFO*");
    qRegisterMetaType<STRUCTURE_ELEMENT*>("STRUCTURE_ELEMENT*");
}

HardwareInterface::~HardwareInterface()
{
    m_stopAndWait_v();
    m_clearDrives_v();
    m_releaseRetiredDrives_v();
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
// The stop flag is cleared here, in the caller's thread, rather than when run() begins: a
// cancel pressed right after the start must not be wiped out.
quint32 HardwareInterface::startOperation(quint8 operation, const std::function<void()>& storeArguments)
{
    if (m_operation_u8 != OPERATION_NONE) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) START OPERATION %1 ERROR - OPERATION %2 STILL RUNNING \r\n", operation,
                     m_operation_u8.load());
        return quint32(-1);
    }
    if (isRunning())
        wait();
    storeArguments();
    m_operation_u8 = operation;
    m_statusInfo.stopped_u8 = 0;
    m_statusInfo.goneAt_u64 = ~quint64(0);
    // Likewise the progress: the poll begins as soon as the starter returns, and the full bar
    // of an earlier operation would tell it this one had already ended.
    m_displayInfo_DI.progress_u8 = 0;
    m_displayInfo_DI.totalLeft_u64 = 0;
    m_displayInfo_DI.total_u64 = 0;
    {
        QMutexLocker lock(&m_startTimeMutex);
        m_startTime.start();
    }
    start();
    return 0;
}

QElapsedTimer HardwareInterface::m_getStartTime() const
{
    QMutexLocker lock(&m_startTimeMutex);
    return m_startTime;
}

quint32 HardwareInterface::m_startDriveScan_u32(quint8 drive, quint64 startSector, quint64 endSector)
{
    if (drive >= m_drives_QL.size())
        return rejectDriveIndex("\r\n (HI) DRIVE SCAN ERROR - INVALID DRIVE INDEX %1 \r\n", drive);
    return startOperation(OPERATION_SCAN_DRIVE, [&] {
        m_drive_u8 = drive;
        m_partition_u8 = PART_INDEX_DRIVE;
        m_rangeStart_u64 = startSector;
        m_rangeEnd_u64 = endSector;
    });
}

quint32 HardwareInterface::m_startPartitionScan_u32(quint8 drive, quint8 partition, quint8 found)
{
    if (drive >= m_drives_QL.size())
        return rejectDriveIndex("\r\n (HI) PARTITION SCAN ERROR - INVALID DRIVE INDEX %1 PART %2 \r\n", drive, partition);
    return startOperation(OPERATION_SCAN_PARTITION, [&] {
        m_drive_u8 = drive;
        m_partition_u8 = partition;
        m_found_u8 = found;
    });
}

quint32 HardwareInterface::m_startRecovery_u32(quint8 drive, quint8 partition, const QString& destination)
{
    if (drive >= m_drives_QL.size())
        return rejectDriveIndex("\r\n (HI) RECOVERY ERROR - INVALID DRIVE INDEX %1 PART %2 \r\n", drive, partition);
    return startOperation(OPERATION_RECOVER_FILES, [&] {
        m_drive_u8 = drive;
        m_partition_u8 = partition;
        m_path_QS = destination;
    });
}

quint32 HardwareInterface::m_startGetDrives_u32()
{
    return startOperation(OPERATION_GET_DRIVES, [] {});
}

quint32 HardwareInterface::m_startSaveStruct_u32(quint8 drive, quint8 partition, const QString& path)
{
    return startOperation(OPERATION_SAVE_STRUCT, [&] {
        m_drive_u8 = drive;
        m_partition_u8 = partition;
        m_path_QS = path;
    });
}

quint32 HardwareInterface::m_startLoadStruct_u32(const QString& path)
{
    return startOperation(OPERATION_LOAD_STRUCT, [&] { m_path_QS = path; });
}

void HardwareInterface::run()
{
    qCDebug(lcEngine) << "HardwareInterface::run";
    const quint8 operation = m_operation_u8.load();
    quint32 result = quint32(-1);
    switch (operation) {
    case OPERATION_SCAN_DRIVE:
        result = runScanDrive();
        break;
    case OPERATION_SCAN_PARTITION:
        result = runScanPartition();
        break;
    case OPERATION_RECOVER_FILES:
        result = runRecoverFiles();
        break;
    case OPERATION_GET_DRIVES:
        result = runGetDrives();
        break;
    case OPERATION_SAVE_STRUCT:
        result = runSaveStruct();
        break;
    case OPERATION_LOAD_STRUCT:
        result = runLoadStruct();
        break;
    default:
        qCDebug(lcEngine) << "HardwareInterface::run Unknown arg" << operation;
        m_operation_u8 = OPERATION_NONE;
    }
    // The log is buffered: what the operation wrote reaches the file when it ends.
    m_logger.m_flush_v();
    emit operationEnded(operation, result);
    // Posted behind the final signal: the window has dropped the records of the drives a load
    // replaced by then.
    if (operation == OPERATION_LOAD_STRUCT)
        QMetaObject::invokeMethod(this, [this] { m_releaseRetiredDrives_v(); }, Qt::QueuedConnection);
}

quint32 HardwareInterface::runScanPartition()
{
    const quint8 d = m_drive_u8, p = m_partition_u8;
    m_displayInfo_DI.setActivityTitle(QStringLiteral("Scan partition..."));
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 START SCAN DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    HardDriveClass* drive = m_drives_QL.value(d);
    LogicalDriveClass* part = drive ? drive->m_getPartition_pLDC(p) : nullptr;
    if (part)
        drive->m_setRaw_u32(p);
    m_displayInfo_DI.progress_u8 = 0;
    m_displayInfo_DI.setCurrentElement(QString());
    m_displayInfo_DI.dirCount_u32 = 0;
    m_displayInfo_DI.fileCount_u32 = 0;
    m_displayInfo_DI.unreadableRecords_u32 = 0;
    m_displayInfo_DI.unreadableDirSectors_u32 = 0;
    m_displayInfo_DI.unreadableFatSectors_u32 = 0;
    if (!part) {
        writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 STOP SCAN DRIVE %2 PART %3 - PART NULL!!! \r\n", logTimeText(), d, p);
        // Whoever waits on this scan (the progress poll, the tab) must still learn that it ended.
        m_displayInfo_DI.progress_u8 = 100;
        m_statusInfo.stopped_u8 = 1;
        m_lastResult_u32 = quint32(-1);
        m_operation_u8 = OPERATION_NONE;
        emit m_buildTree(nullptr);
        return quint32(-1);
    }
    writeLogLine(&m_logger, "\r\n (HI) SCAN DRIVE %1 PART %2 SCAN TYPE %3 \r\n", d, p, m_statusInfo.partScanType_u8);
    const quint64 total = m_statusInfo.partScanType_u8 ? part->m_getSectorCount_u64() : 1000;
    m_displayInfo_DI.totalLeft_u64 = total;
    m_displayInfo_DI.total_u64 = total;
    quint32 result;
    if (part->m_getDriveType_u8() == DRIVE_TYPE_RAW)
        result = part->m_initRawElements_u32(nullptr);
    else if (m_found_u8)
        result = part->m_scanFoundPartition_u32();
    else
        result = part->m_scanDetectedPartition_u32();
    // The tree is partial after a stop; a RAW pseudo-partition's tree is the search's.
    part->m_setScanStopped_v(part->m_getDriveType_u8() == DRIVE_TYPE_RAW
                                 ? drive->m_getSearchStoppedAt_u64() != ~quint64(0)
                                 : stopRequested(&m_statusInfo));
    m_displayInfo_DI.progress_u8 = 100;
    m_statusInfo.stopped_u8 = 1;
    m_displayInfo_DI.selectedFolders_u32 = 0;
    m_displayInfo_DI.selectedFiles_u32 = 0;
    m_displayInfo_DI.total_u64 = 0;
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 STOP SCAN DRIVE %2 PART %3 RETVAL %4 \r\n", logTimeText(), d, p, result);
    m_lastResult_u32 = result;
    m_operation_u8 = OPERATION_NONE;
    STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
    if (!root)
        writeLogLine(&m_logger, LogKind::Error, "\r\n SCAN DRIVE %1 PART %2 ERROR - INVALID ROOT \r\n", d, p);
    // A missing root is reported as a null tree, so the tab leaves its waiting page.
    emit m_buildTree(root);
    return result;
}

quint32 HardwareInterface::runRecoverFiles()
{
    const quint8 d = m_drive_u8, p = m_partition_u8;
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 START RECOVERY DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    m_displayInfo_DI.progress_u8 = 0;
    m_displayInfo_DI.subProgress_u8 = 0;
    m_displayInfo_DI.failedFiles_u32 = 0;
    m_displayInfo_DI.damagedFiles_u32 = 0;
    m_displayInfo_DI.savedFiles_u32 = 0;
    {
        QMutexLocker lock(&m_saveResultsMutex);
        m_saveResults_QL.clear();
    }
    m_displayInfo_DI.setCurrentElement(QString());
    m_displayInfo_DI.total_u64 = quint64(m_displayInfo_DI.selectedFiles_u32) + m_displayInfo_DI.selectedFolders_u32;
    HardDriveClass* drive = m_drives_QL.value(d);
    m_lastResult_u32 = drive ? drive->m_saveElements_u32(p, m_path_QS) : quint32(-1);
    if (drive) {
        QMutexLocker lock(&m_saveResultsMutex);
        m_saveResults_QL = drive->m_getSaveResults_QL();
    }
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 STOP RECOVERY DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    m_operation_u8 = OPERATION_NONE;
    m_displayInfo_DI.progress_u8 = 100;
    m_statusInfo.stopped_u8 = 1;
    return m_lastResult_u32;
}

QList<SAVE_FILE_RESULT> HardwareInterface::m_getSaveResults_QL() const
{
    QMutexLocker lock(&m_saveResultsMutex);
    return m_saveResults_QL;
}

quint32 HardwareInterface::runGetDrives()
{
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 START DRIVE DETECTION \r\n", logTimeText());
    m_clearDrives_v();
    DriveDetection detection(m_drives_QL, &m_statusInfo, &m_displayInfo_DI, &m_logger);
    // Image files are listed even when no physical drive was found.
    detection.m_initDrives_u32(m_imageFiles_QL);
    m_refusedDrives_QL = detection.m_refusedDrives_QL();
    for (int i = 0; i < m_drives_QL.size(); ++i)
        detection.m_readDriveIdentity_u32(quint8(i));
    writeLogLine(&m_logger, "\r\n (HI) DETECTED %1 DRIVES \r\n", m_drives_QL.size());
    for (HardDriveClass* drive : qAsConst(m_drives_QL)) {
        qCDebug(lcEngine) << "HardwareInterface::run OPERATION_GET_DRIVES" << m_drives_QL.size();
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
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 STOP DRIVE DETECTION \r\n", logTimeText());
    m_operation_u8 = OPERATION_NONE;
    emit m_detectingDrivesFinished();
    return 0;
}

quint32 HardwareInterface::runScanDrive()
{
    const quint8 d = m_drive_u8;
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 START SCAN DRIVE %2 \r\n", logTimeText(), d);
    HardDriveClass* drive = m_drives_QL.value(d);
    // The search changes a partition's record after announcing it (a size found later, a new
    // name) while the window shows it: the window is handed copies made here, in the worker,
    // when a partition is announced or changed.
    QMetaObject::Connection added, changed;
    if (drive) {
        handOverFound(FoundHandOver::NewList, 0, DRIVE_INFO());
        added = connect(
            drive, &HardDriveClass::addPartition, this,
            [this](DRIVE_INFO* info) { handOverFound(FoundHandOver::Added, 0, *info); },
            Qt::DirectConnection);
        changed = connect(
            drive, &HardDriveClass::updatePartition, this,
            [this, drive](quint8 index) {
                if (LogicalDriveClass* part = drive->m_getPartition_pLDC(index))
                    handOverFound(FoundHandOver::Changed, index, *part->m_getDriveInfo_pDRV());
            },
            Qt::DirectConnection);
    }
    // All ones stand for the first sector and the drive's end; the counters need the numbers.
    const quint64 first = m_rangeStart_u64 == ~quint64(0) ? 0 : m_rangeStart_u64;
    const quint64 end = (m_rangeEnd_u64 == ~quint64(0) && drive) ? drive->m_getSectorCount_u64() : m_rangeEnd_u64;
    const quint64 total = end > first ? end - first : 0;
    m_displayInfo_DI.progress_u8 = 0;
    m_displayInfo_DI.totalLeft_u64 = total;
    m_displayInfo_DI.total_u64 = total;
    m_displayInfo_DI.currentPosition_u64 = first;
    m_displayInfo_DI.dirCount_u32 = 0;
    m_displayInfo_DI.fileCount_u32 = 0;
    m_displayInfo_DI.selectedFolders_u32 = 0;
    m_displayInfo_DI.selectedFiles_u32 = 0;
    m_displayInfo_DI.partsByBootSector_u32 = 0;
    m_displayInfo_DI.partsByMftRecord_u32 = 0;
    m_displayInfo_DI.partsByDirCluster_u32 = 0;
    m_displayInfo_DI.setActivityTitle(QStringLiteral("Scan drive..."));
    // Kept for the tab: a search that could not read the drive must not look like one that found nothing.
    m_lastResult_u32 = drive ? drive->m_driveScan_u32(m_rangeStart_u64, m_rangeEnd_u64) : quint32(-1);
    // A stop after the last sector stopped nothing.
    if (drive)
        drive->m_setSearchStoppedAt_v(stopRequested(&m_statusInfo) && m_displayInfo_DI.totalLeft_u64 > 0
                                          ? quint64(m_displayInfo_DI.currentPosition_u64)
                                          : ~quint64(0));
    m_displayInfo_DI.progress_u8 = 100;
    m_statusInfo.stopped_u8 = 1;
    // Copies already on their way are still delivered after the disconnection.
    disconnect(added);
    disconnect(changed);
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 STOP SCAN DRIVE %2 \r\n", logTimeText(), d);
    m_operation_u8 = OPERATION_NONE;
    emit m_driveScanFinished();
    m_displayInfo_DI.dirCount_u32 = 0;
    m_displayInfo_DI.fileCount_u32 = 0;
    m_displayInfo_DI.selectedFolders_u32 = 0;
    m_displayInfo_DI.selectedFiles_u32 = 0;
    return m_lastResult_u32;
}

quint32 HardwareInterface::runSaveStruct()
{
    const quint8 d = m_drive_u8, p = m_partition_u8;
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 START SAVING STRUCT DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    quint32 result = quint32(-1);
    if (HardDriveClass* drive = m_drives_QL.value(d)) {
        result = drive->m_saveScanResult_u32(p, m_path_QS);
    } else {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) SAVING STRUCT ERROR - INVALID DRIVE INDEX %1 \r\n", d);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
    }
    m_operation_u8 = OPERATION_NONE;
    m_statusInfo.stopped_u8 = 1;
    emit m_savingStructFinished(result);
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 STOP SAVING STRUCT DRIVE %2 PART %3 \r\n", logTimeText(), d, p);
    return result;
}

namespace {

// True when the file holds something past its header: a partition count (and, unless it is 0,
// a partition record behind it), or a scan type and a partition record.
bool hasContent(QIODevice* file, qint64 position, bool wholeDrive)
{
    scanfile::Reader reader(file, position);
    quint8 first = 0;
    if (!reader.u8(&first))
        return false;
    DRIVE_INFO record;
    return (wholeDrive && first == 0) || scanfile::readDriveRecord(reader, &record);
}

} // namespace

quint32 HardwareInterface::runLoadStruct()
{
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 START LOADING STRUCT \r\n", logTimeText());
    m_loadedRecord_pDRV = nullptr;
    m_loadOk_b = false;
    auto finish = [this](quint16 code, DRIVE_INFO* record, bool ok) {
        m_loadedRecord_pDRV = record;
        m_loadOk_b = ok;
        m_operation_u8 = OPERATION_NONE;
        m_statusInfo.stopped_u8 = 1;
        emit m_loadingStructFinished(code, record, ok);
        return quint32(code);
    };
    QFile file(m_path_QS);
    // A FIFO would block the worker until someone writes to it; a device is no scan file.
    if (!QFileInfo(m_path_QS).isFile() || !file.open(QIODevice::ReadOnly)) {
        const quint32 code = finish(ERR_SCAN_FILE_CANT_OPEN, nullptr, false);
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) STOP LOADING STRUCT - ERROR FILE %1 CAN'T OPEN!!! \r\n", m_path_QS);
        return code;
    }
    // The header (magic, the drive's record, the partition index) lies in the first 64 KiB; a
    // header that does not fit there, or is cut short, is no scan file.
    QByteArray head = file.read(65536);
    DRIVE_INFO stored;
    quint8 partition = 0;
    qint64 position = 0;
    bool valid = head.startsWith(scanfile::MAGIC);
    if (valid) {
        writeLogLine(&m_logger, "\r\n (HI) LOADING STRUCT, MAGIC OK \r\n");
        QBuffer headDevice(&head);
        headDevice.open(QIODevice::ReadOnly);
        scanfile::Reader headReader(&headDevice, scanfile::MAGIC_SIZE);
        valid = scanfile::readDriveRecord(headReader, &stored) && headReader.u8(&partition);
        position = headReader.position();
    }
    if (!valid) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) STOP LOADING STRUCT - ERROR FILE %1 INVALID HEADER!!! \r\n", m_path_QS);
        return finish(ERR_NOT_SCAN_FILE, nullptr, false);
    }

    // The file is read into a drive object of its own: the drive list, and the records the
    // window shows from it, stay as they are until the whole file has been read, and for good
    // when nothing of it could be.
    const bool wholeDrive = partition == PART_INDEX_DRIVE;
    HardDriveClass* drive = nullptr;
    QString absentPath;
    if (m_searchLoadedDrive_u32(&stored, &drive) != 0) {
        absentPath = stored.path_QS;
        drive = newPlaceholderDrive();
    }
    QList<DRIVE_INFO*> announced;
    const bool readable = hasContent(&file, position, wholeDrive);
    auto loadOnto = [&](HardDriveClass* target) {
        announced.clear();
        const QMetaObject::Connection collect = connect(
            target, &HardDriveClass::addPartition, target, [&announced](DRIVE_INFO* info) { announced << info; },
            Qt::DirectConnection);
        quint32 loaded = quint32(-1);
        if (readable && wholeDrive) {
            loaded = target->m_loadProgress_u32(&file, position);
            writeLogLine(&m_logger, "\r\n (HI) LOADING STRUCT PARTITIONS OK \r\n");
        } else if (readable) {
            scanfile::Reader typeReader(&file, position);
            quint8 scanType = 0;
            if (typeReader.u8(&scanType))
                m_statusInfo.partScanType_u8 = scanType;
            loaded = target->m_loadElemsFromStruct_u32(&file, position + 1);
            writeLogLine(&m_logger, "\r\n (HI) LOADING STRUCT ELEMENTS OK \r\n");
        }
        disconnect(collect);
        return loaded;
    };
    quint32 result = loadOnto(drive);
    // A drive that stopped answering while its partitions were set up is as absent as one
    // that is not there: the file is loaded onto the placeholder instead, its trees whole,
    // rather than onto partitions set up from whatever the drive gave before it went.
    if (readable && absentPath.isEmpty() && driveGone(&m_statusInfo)) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) SEARCH LOADED DRIVE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 \r\n",
                     m_statusInfo.goneAt_u64.load());
        absentPath = stored.path_QS;
        delete drive;
        drive = newPlaceholderDrive();
        result = loadOnto(drive);
    }
    file.close();
    if (!readable || (!wholeDrive && drive->m_getPartitionCount_u8() == 0)) {
        delete drive;
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) STOP LOADING STRUCT - ERROR FILE %1 HOLDS NOTHING TO LOAD!!! \r\n",
                     m_path_QS);
        return finish(ERR_NOT_SCAN_FILE, nullptr, false);
    }

    m_absentDrivePath_QS = absentPath;
    m_loadRehungFolders_u32 = drive->m_getLoadRehungFolders_u32();
    m_loadIncomplete_u8 = drive->m_getLoadWhole_b() ? 0 : 1;
    quint64 stoppedAt = ~quint64(0);
    const bool stopped = scanfile::isStopped(stored, &stoppedAt);
    if (wholeDrive)
        drive->m_setSearchStoppedAt_v(stopped ? stoppedAt : ~quint64(0));
    else
        // A tree read only in part is as partial as a stopped scan's: it carries the same mark,
        // also into the file it is saved in again.
        drive->m_getPartition_pLDC(0)->m_setScanStopped_v(stopped || m_loadIncomplete_u8 != 0);
    {
        QMutexLocker lock(&m_retiredDrivesMutex);
        m_retiredDrives_QL += m_drives_QL;
    }
    m_drives_QL = {drive};
    // The new records are announced as a detection announces them; the window lets go of the
    // old ones when they arrive. A RAW pseudo-partition is no drive-tree row; it reaches the
    // found-partition list through m_addPartition like the rest, as a copy like a search's.
    handOverFound(FoundHandOver::NewList, 0, DRIVE_INFO());
    for (const DRIVE_INFO* info : qAsConst(announced))
        handOverFound(FoundHandOver::Added, 0, *info);
    emit m_addDrive(drive->m_getDriveInfo_pDRV());
    for (quint8 i = 0; i < drive->m_getPartitionCount_u8(); ++i) {
        DRIVE_INFO* info = drive->m_getPartition_pLDC(i)->m_getDriveInfo_pDRV();
        if (info->driveType_u8 != DRIVE_TYPE_RAW)
            emit m_addDrive(info);
    }
    quint32 code;
    if (wholeDrive) {
        code = finish(LOAD_STRUCT_DRIVE, drive->m_getDriveInfo_pDRV(), result == 0);
    } else {
        LogicalDriveClass* part = drive->m_getPartition_pLDC(0);
        // The tree goes ahead of the final signal, which the tab takes as the load's end.
        m_operation_u8 = OPERATION_NONE;
        m_statusInfo.stopped_u8 = 1;
        emit m_buildTree(part->m_getRootElem_pSE());
        code = finish(LOAD_STRUCT_PARTITION, part->m_getDriveInfo_pDRV(), result == 0);
    }
    writeLogLine(&m_logger, LogKind::Operation, "\r\n %1 STOP LOADING STRUCT \r\n", logTimeText());
    return code;
}

void HardwareInterface::m_releaseRetiredDrives_v()
{
    QList<HardDriveClass*> retired;
    {
        QMutexLocker lock(&m_retiredDrivesMutex);
        retired.swap(m_retiredDrives_QL);
    }
    qDeleteAll(retired);
}

HardDriveClass* HardwareInterface::newPlaceholderDrive()
{
    auto* placeholder = new HardDriveClass;
    placeholder->m_setStatusInfo_v(&m_statusInfo);
    placeholder->m_setDisplayInfo_v(&m_displayInfo_DI);
    placeholder->m_setLogger_v(&m_logger);
    placeholder->m_setPath_v(QStringLiteral("Virtual Drive"));
    placeholder->m_setDriveIndex_v(0);
    placeholder->m_setSystemIndex_v(255);
    placeholder->m_setDriveType_v(DRIVE_TYPE_PHYSICAL);
    // The placeholder stands for a drive that is not here. Its reader gets no path at all, so
    // a file that happens to be called "Virtual Drive" in the current folder is never read in
    // the absent drive's place.
    IOAccessClass* io = placeholder->m_getIOAccess_p();
    io->m_setPath_v(QString());
    io->m_setStatusInfo_v(&m_statusInfo);
    io->m_setLogger_v(&m_logger);
    return placeholder;
}

namespace {

bool isReadable(const QString& path)
{
    int error = 0;
    return !path.isEmpty() && platform::openReadOnly(path, &error) != nullptr;
}

} // namespace

quint32 HardwareInterface::m_searchLoadedDrive_u32(DRIVE_INFO* record, HardDriveClass** drive)
{
    writeLogLine(&m_logger, "\r\n (HI) SEARCH LOADED DRIVE \r\n");
    auto newDrive = [this](const QString& path, quint8 systemIndex, quint8 type, const DRIVE_INFO& stored) {
        auto* drive = new HardDriveClass;
        drive->m_setStatusInfo_v(&m_statusInfo);
        drive->m_setDisplayInfo_v(&m_displayInfo_DI);
        drive->m_setLogger_v(&m_logger);
        drive->m_setPath_v(path);
        drive->m_setDriveIndex_v(0);
        drive->m_setSystemIndex_v(systemIndex);
        drive->m_setDriveType_v(type);
        drive->m_setSerial_v(stored.serial_QS);
        drive->m_setModel_v(stored.name_QS);
        return drive;
    };
    HardDriveClass* found = nullptr;
    if (record && record->driveType_u8 == DRIVE_TYPE_PHYSICAL) {
        // The drives present now, probed afresh (the list may hold an earlier load's drive only).
        // A drive is known by serial and model where it has them, else by its path.
        QList<HardDriveClass*> present;
        DriveDetection detection(present, &m_statusInfo, &m_displayInfo_DI, &m_logger);
        detection.m_initDrives_u32(QStringList());
        const bool byIdentity = drivematch::hasRealIdentity(*record);
        for (int i = 0; i < present.size() && !found; ++i) {
            HardDriveClass* candidate = present.at(i);
            if (byIdentity)
                detection.m_readDriveIdentity_u32(quint8(i));
            if (drivematch::isSameDrive(*record, candidate->m_getSerial_QS(), candidate->m_getModel_QS(),
                                        candidate->m_getPath_QS())) {
                found = newDrive(candidate->m_getPath_QS(), candidate->m_getSystemIndex_u8(), DRIVE_TYPE_PHYSICAL, *record);
                record->driveIndex_u8 = 0;
                record->systemIndex_u8 = candidate->m_getSystemIndex_u8();
            }
        }
        qDeleteAll(present);
    } else if (record && record->driveType_u8 == DRIVE_TYPE_IMAGE) {
        if (isReadable(record->path_QS)) {
            found = newDrive(record->path_QS, 254, DRIVE_TYPE_IMAGE, *record);
            record->driveIndex_u8 = 0;
            record->systemIndex_u8 = 254;
        }
    }
    if (!found) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) SEARCH LOADED DRIVE ERROR - DRIVE NOT FOUND \r\n");
        return quint32(-1);
    }
    if (found->m_initDrive_u32() != 0) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) SEARCH LOADED DRIVE ERROR - INIT DRIVE FAILED \r\n");
        delete found;
        return quint32(-1);
    }
    *drive = found;
    writeLogLine(&m_logger, "\r\n (HI) SEARCH LOADED DRIVE OK \r\n");
    return 0;
}

void HardwareInterface::m_addPart(DRIVE_INFO* info) { emit m_addPartition(info); }

void HardwareInterface::handOverFound(FoundHandOver::Kind kind, quint8 index, const DRIVE_INFO& record)
{
    {
        std::lock_guard<std::mutex> lock(m_handOverMutex);
        m_handOver_QL.append({kind, index, record});
    }
    // Queued behind the worker's other signals, so the window learns of each partition in
    // the order it was announced, and of all of them before the operation's end.
    QMetaObject::invokeMethod(this, "takeFoundHandOver", Qt::QueuedConnection);
}

void HardwareInterface::takeFoundHandOver()
{
    FoundHandOver next;
    {
        std::lock_guard<std::mutex> lock(m_handOverMutex);
        if (m_handOver_QL.isEmpty())
            return;
        next = m_handOver_QL.takeFirst();
    }
    switch (next.kind) {
    case FoundHandOver::NewList:
        m_found.clear();
        break;
    case FoundHandOver::Added:
        // A partition's place in the list is its index: the list takes them in that order.
        m_found.push_back(next.record);
        m_addPart(&m_found.back());
        break;
    case FoundHandOver::Changed:
        if (next.index < m_found.size()) {
            m_found[next.index] = next.record;
            m_updatePart(next.index);
        }
        break;
    }
}

const DRIVE_INFO* HardwareInterface::m_getFoundPartition_pDRV(quint8 index) const
{
    return index < m_found.size() ? &m_found[index] : nullptr;
}

void HardwareInterface::m_updatePart(quint8 index) { emit m_updatePartition(index); }

quint32 HardwareInterface::m_savePreviewFile_u32(quint8 drive, quint8 partition, STRUCTURE_ELEMENT elem)
{
    qCDebug(lcEngine) << "HardwareInterface::m_savePreviewFile_u32" << drive << partition << elem.name_QS;
    if (drive >= m_drives_QL.size()) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) SAVE TMP PREVIEW FILE ERROR - INVALID DRIVE INDEX %1 PART %2 \r\n", drive,
                     partition);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return quint32(-1);
    }
    writeLogLine(&m_logger, "\r\n (HI) SAVE TMP PREVIEW FILE DRIVE %1 PART %2 FILE %3 \r\n", drive, partition,
                 elem.name_QS);
    HardDriveClass* d = m_drives_QL.at(drive);
    m_previewDrive_p = d;
    // Queued, so that m_preview always arrives from the event loop after this call returns,
    // whichever thread the drive belongs to.
    connect(d, &HardDriveClass::viewFile, this, &HardwareInterface::m_previewFile,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    return d->m_savePreviewFile_u32(partition, elem);
}

void HardwareInterface::m_previewFile(QString path, quint8 kind)
{
    qCDebug(lcEngine) << "HardwareInterface::m_previewFile path" << path;
    if (m_previewDrive_p)
        disconnect(m_previewDrive_p.data(), &HardDriveClass::viewFile, this, &HardwareInterface::m_previewFile);
    emit m_preview(path, kind);
}

quint32 HardwareInterface::m_addNewRegion_u32(DRIVE_INFO* region, quint8 drive)
{
    if (drive >= m_drives_QL.size()) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) ADD REGION ERROR - INVALID DRIVE NUMBER %1 \r\n", drive);
        return quint32(-1);
    }
    if (!region) {
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) ADD REGION ERROR - INVALID REGION \r\n");
        return quint32(-1);
    }
    writeLogLine(&m_logger, "\r\n (HI) ADD NEW REGION \r\n");
    const quint32 result = m_drives_QL.at(drive)->m_addRegion_u32(region);
    writeLogLine(&m_logger, "\r\n (HI) ADD NEW REGION OK \r\n");
    return result;
}

void HardwareInterface::m_clearDrives_v()
{
    qDeleteAll(m_drives_QL);
    m_drives_QL.clear();
}

void HardwareInterface::m_addImageFile_v(const QString& path)
{
    // The same file twice would be two drives reading the same sectors.
    if (!m_imageFiles_QL.contains(path))
        m_imageFiles_QL.append(path);
}

void HardwareInterface::m_setLogPath_v(const QString& path)
{
    if (path.isEmpty())
        return;
    m_logPath_QS = path;
    m_logger.m_setLogFile_u32(path, &m_statusInfo);
}

quint8 HardwareInterface::m_getDriveCount_u8() { return quint8(m_drives_QL.size()); }

quint64 HardwareInterface::m_getSearchStoppedAt_u64(quint8 drive) const
{
    const HardDriveClass* d = m_drives_QL.value(drive);
    return d ? d->m_getSearchStoppedAt_u64() : ~quint64(0);
}

quint8 HardwareInterface::m_getScanStopped_u8(quint8 drive, quint8 partition) const
{
    HardDriveClass* d = m_drives_QL.value(drive);
    if (!d || partition >= d->m_getPartitionCount_u8())
        return 0;
    return d->m_getPartition_pLDC(partition)->m_getScanStopped_b() ? 1 : 0;
}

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
        writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) GET DRIVE ERROR - INVALID DRIVE INDEX %1 \r\n", drive);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return nullptr;
    }
    HardDriveClass* d = m_drives_QL[drive];
    if (partition == PART_INDEX_DRIVE)
        return d->m_getDriveInfo_pDRV();
    if (partition < d->m_getPartitionCount_u8())
        return d->m_getPartition_pLDC(partition)->m_getDriveInfo_pDRV();
    writeLogLine(&m_logger, LogKind::Error, "\r\n (HI) GET DRIVE ERROR - INVALID PART INDEX %1 ON DRIVE %2 \r\n", partition, drive);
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
