/*
 * Measures a drive or image, turns its partition table into a list of set-up partitions, and owns
 * that list until it is replaced or destroyed. Detection collects plain DRIVE_INFO records first,
 * from the table or else from a volume in sector 0, and m_initPartition_u32 then builds one
 * LogicalDriveClass from each. The table reader and the partitions share the single m_ioAccess,
 * which measuring and detection open and close around their work. Path, display, status and logger
 * are handed on during those calls, so they must be set on this object beforehand.
 */
#include "engine/drive/HardDriveClass.h"

#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/VolumeBootSector.h"
#include "platform/DriveIdentity.h"

HardDriveClass::HardDriveClass()
{
    m_driveInfo.startSector_u64 = 0;
}

HardDriveClass::~HardDriveClass()
{
    // Must come before the loops: it moves the engines and trees of the remaining partitions into
    // the retired lists, which are then freed here.
    m_clearPartitionList_v();
    for (AbstractFileSystemClass* engine : qAsConst(m_retiredEngines_QL))
        LogicalDriveClass::freeRetired(engine, nullptr);
    for (STRUCTURE_ELEMENT* root : qAsConst(m_retiredRawRoots_QL))
        LogicalDriveClass::freeRetired(nullptr, root);
}

void HardDriveClass::m_setStatusInfo_v(STATUS_INFO* status)
{
    // Only the RAW search is told at once. The sector reader takes the pointer at the next open
    // through this class, and a partition when it is created, so existing partitions are not
    // updated here.
    m_statusInfo_pSI = status;
    m_rawFiles.m_setStatusInfo_v(status);
}

void HardDriveClass::m_setLogger_v(LoggerClass* logger)
{
    // A null logger is ignored and the earlier one stays in use, here and in the RAW search.
    if (!logger)
        return;
    m_logger_p = logger;
    m_rawFiles.m_setLogger_v(logger);
}

void HardDriveClass::m_writeLog_v(QString text)
{
    if (m_logger_p)
        m_logger_p->m_writeLog_v(text);
}

LogicalDriveClass* HardDriveClass::m_getPartition_pLDC(quint8 p)
{
    // The list holds at most 255 entries, so index 255 fails here even on a full drive.
    if (p < m_partitions_QL.size())
        return m_partitions_QL.at(p);
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) GET PARTITION ERROR - INVALID PARTITION INDEX DRIVE %1 PART %2 \r\n",
                 m_driveInfo.driveIndex_u8, p);
    storeError(m_statusInfo_pSI, ERR_BAD_PART_INDEX);
    return nullptr;
}

quint32 HardDriveClass::m_setRaw_u32(quint8 p)
{
    if (p >= m_partitions_QL.size()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SET RAW ERROR - INVALID PARTITION INDEX DRIVE %1 PART %2 \r\n",
                     m_driveInfo.driveIndex_u8, p);
        storeError(m_statusInfo_pSI, ERR_BAD_PART_INDEX);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) SET RAW TO DRIVE %1 PART %2 \r\n", m_driveInfo.driveIndex_u8, p);
    // The RAW search is passed by pointer: all partitions share the drive's one instance, and the
    // partition's result goes back to the caller unchanged.
    const quint32 result = m_partitions_QL.at(p)->m_setRaw_u32(&m_rawFiles);
    writeLogLine(m_logger_p, "\r\n (HDC) SET RAW TO DRIVE OK \r\n");
    return result;
}

void HardDriveClass::m_clearPartitionList_v()
{
    writeLogLine(m_logger_p, "\r\n (HDC) CLEAR PARTITION LIST \r\n");
    for (LogicalDriveClass* part : qAsConst(m_partitions_QL)) {
        // Engine and tree are detached before the delete, which passes their ownership to the
        // retired lists. Elements already handed out therefore stay valid, at the price of memory
        // that grows with each clear until the drive object is destroyed.
        if (AbstractFileSystemClass* engine = part->m_detachEngine_p())
            m_retiredEngines_QL.append(engine);
        if (STRUCTURE_ELEMENT* root = part->m_detachRawRoot_pSE())
            m_retiredRawRoots_QL.append(root);
        delete part;
    }
    m_partitions_QL.clear();
    writeLogLine(m_logger_p, "\r\n (HDC) CLEAR PARTITION LIST OK \r\n");
}

// On success the reader is left open, and the caller has to close it, as m_initDrive_u32 does on
// each of its ways out.
quint32 HardDriveClass::m_initDriveAccess_u32()
{
    writeLogLine(m_logger_p, "\r\n (HDC) INIT DRIVE ACCESS \r\n");
    m_ioAccess.m_setPath_v(m_driveInfo.path_QS);
    m_ioAccess.m_setStatusInfo_v(m_statusInfo_pSI);
    m_ioAccess.m_setLogger_v(m_logger_p);
    if (m_ioAccess.m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) INIT DRIVE ACCESS ERROR - CAN'T OPEN DRIVE \r\n");
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) INIT DRIVE ACCESS OK \r\n");
    return 0;
}

quint32 HardDriveClass::m_initDrive_u32()
{
    writeLogLine(m_logger_p, "\r\n (HDC) INIT DRIVE %1 \r\n", m_driveInfo.driveIndex_u8);
    // A failed open is remembered rather than returned, so that each branch below can log its own
    // message and store ERR_DRIVE_INIT.
    const bool opened = m_initDriveAccess_u32() == 0;
    // Any type other than physical is measured by the size of its source; only a physical drive is
    // asked for its geometry.
    if (m_driveInfo.driveType_u8 != DRIVE_TYPE_PHYSICAL) {
        writeLogLine(m_logger_p, "\r\n (HDC) INIT IMAGE DRIVE PATH %1 \r\n", m_driveInfo.path_QS);
        const quint64 size = opened ? m_ioAccess.m_getSourceSize_u64() : 0;
        if (size > 0) {
            // The division drops an incomplete last sector: an image of 1,000,000 bytes counts
            // 1953 sectors, and its last 64 bytes lie outside the count.
            m_driveInfo.sectorCount_u64 = size / 512;
            m_ioAccess.m_closeDrive_u32();
            return 0;
        }
        if (!opened)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) INIT IMAGE DRIVE ERROR - CAN'T OPEN FILE \r\n");
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) INIT IMAGE DRIVE ERROR - EMPTY IMAGE \r\n");
        storeError(m_statusInfo_pSI, ERR_DRIVE_INIT);
        m_ioAccess.m_closeDrive_u32();
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) INIT PHYSICAL DRIVE SYSTEM INDEX %1 \r\n", m_driveInfo.systemIndex_u8);
    platform::DiskGeometry geometry;
    if (opened && platform::readGeometry(m_driveInfo.path_QS, &geometry)) {
        m_driveInfo.sectorCount_u64 = geometry.diskSize / 512;
        writeLogLine(m_logger_p, "\r\n (HDC) INIT DRIVE GET GEOMETRY OK \r\n");
        m_ioAccess.m_closeDrive_u32();
        return 0;
    }
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) INIT DRIVE ERROR - CAN'T READ GEOMETRY \r\n");
    storeError(m_statusInfo_pSI, ERR_DRIVE_INIT);
    m_ioAccess.m_closeDrive_u32();
    return quint32(-1);
}

// A volume in sector 0 of a drive without a partition table: one partition over it, sized in
// 512-byte sectors whatever the volume's own sector size.
bool HardDriveClass::volumeRecord(const unsigned char* sector, DRIVE_INFO* record)
{
    // Loose: a volume the engines cannot read is still listed, and its set-up says why.
    VOLUME_BOOT volume;
    // The first module that recognises the sector wins, so the order of the modules decides when
    // several would accept it.
    for (const BOOT_SECTOR_MODULE& module : bootSectorModules()) {
        writeLogLine(m_logger_p, "\r\n (HDC) DETECT PARTITION, CHECK %1 \r\n", module.name);
        volume = module.recognise(sector, BootCheck::Loose);
        if (volume.fsType != 0)
            break;
    }
    if (volume.fsType == 0)
        return false;
    const quint32 bytesPerSector = volume.knownSectorSize();
    const quint64 factor = bytesPerSector / SECTOR_BYTES;
    // A sector size below 512 gives factor 0 and is refused. The division tests for overflow
    // before the multiplication below could wrap. With 4096-byte sectors the factor is 8, so a
    // volume of 1000 sectors is recorded as 8000.
    if (factor == 0 || volume.volumeSectors > ~quint64(0) / factor) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) DETECT PARTITION ERROR - SECTOR SIZE %1 NOT SUPPORTED \r\n", bytesPerSector);
        return false;
    }
    // The record is filled only once every check has passed, so a false result leaves it
    // untouched. Its path is still missing and is set by m_initPartition_u32.
    record->driveType_u8 = DRIVE_TYPE_PARTITION;
    record->driveIndex_u8 = m_driveInfo.driveIndex_u8;
    record->partIndex_u8 = 0;
    record->partType_u16 = volume.partType;
    record->startSector_u64 = 0;
    record->sectorCount_u64 = volume.volumeSectors * factor;
    record->flags_u8 = DRIVE_FLAG_PRIMARY;
    return true;
}

quint32 HardDriveClass::m_detectPartitions_u32()
{
    writeLogLine(m_logger_p, "\r\n (HDC) DETECT PARTITIONS DRIVE %1 PATH %2 \r\n", m_driveInfo.driveIndex_u8,
                 m_driveInfo.path_QS);
    m_mbr.m_setIOAccess_v(&m_ioAccess);
    m_mbr.m_setStatusInfo_v(m_statusInfo_pSI);
    m_mbr.m_setLogger_v(m_logger_p);
    m_mbr.m_setDriveIndex_v(m_driveInfo.driveIndex_u8);
    m_ioAccess.m_setPath_v(m_driveInfo.path_QS);
    m_ioAccess.m_setStatusInfo_v(m_statusInfo_pSI);
    m_ioAccess.m_setLogger_v(m_logger_p);
    // Returning here leaves the old partition list as it was, since it is cleared only after the
    // new records have been collected.
    if (m_ioAccess.m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) DETECT PARTITION ERROR - CAN'T OPEN DRIVE \r\n");
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) DETECT PARTITION DRIVE OPENED OK \r\n");
    QList<DRIVE_INFO> records;
    const quint32 tableResult = m_mbr.m_readPartitions_u32(&records);
    // Partitions behind a table sector the drive could not read are missing from the list;
    // only the whole-drive search can still find them.
    m_driveInfo.unreadableTableSector_u64 = m_mbr.m_getUnreadableSector_u64();
    // All ones means that no table sector failed to read.
    if (m_driveInfo.unreadableTableSector_u64 != ~quint64(0))
        writeLogLine(m_logger_p, LogKind::Error,
                     "\r\n (HDC) DETECT PARTITION ERROR - PARTITION TABLE UNREADABLE AT SECTOR %1 \r\n",
                     m_driveInfo.unreadableTableSector_u64);
    // A failed table read does not end detection: records found before the failure are still used,
    // and sector 0 is tried as a volume only when there are none.
    if (tableResult == 0) {
        writeLogLine(m_logger_p, "\r\n (HDC) READ PARTITIONS FROM MBR OK \r\n");
    } else {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) DETECT PARTITION ERROR - CAN'T READ MBR \r\n");
        unsigned char sector[512];
        if (!m_ioAccess.m_readExact_b(0, sizeof sector, sector)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) DETECT PARTITION ERROR - CAN'T READ DRIVE \r\n");
        } else {
            DRIVE_INFO record;
            // A table read only in part keeps its partitions; a volume is looked for only
            // where no table entry was found.
            if (records.isEmpty() && volumeRecord(sector, &record))
                records.append(record);
        }
    }
    writeLogLine(m_logger_p, "\r\n (HDC) DETECT PARTITION, CLEAR OLD PARTITIONS \r\n");
    m_clearPartitionList_v();
    writeLogLine(m_logger_p, "\r\n (HDC) DETECT PARTITION, CLEAR OLD PARTITIONS OK, CREATING %1 NEW \r\n", records.size());
    // Results are ignored on purpose: a partition that cannot be set up is left out and the rest
    // go on. If the second of three records fails, the third becomes partition 1. The drive must
    // stay open until this loop ends, because the partitions use the same reader.
    for (DRIVE_INFO& record : records)
        m_initPartition_u32(&record, 0);
    m_ioAccess.m_closeDrive_u32();
    writeLogLine(m_logger_p, "\r\n (HDC) DETECT PARTITION OK \r\n");
    // Zero means that the drive could be opened, not that partitions were found; the list may be
    // empty.
    return 0;
}

// Works for one record at a time and changes the caller's copy. The size check keeps the new index
// within 8 bits, and index and path are written before the record is passed to the partition.
quint32 HardDriveClass::m_initPartition_u32(DRIVE_INFO* info, quint8 found)
{
    if (!info) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) INIT PARTITION ERROR - INVALID PARTITION \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    // Index 255 names the drive itself, so a drive holds at most 255 partitions.
    if (m_partitions_QL.size() >= MBRClass::MAX_PARTITIONS) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) INIT PARTITION ERROR - TOO MANY PARTITIONS \r\n");
        return quint32(-1);
    }
    info->path_QS = m_driveInfo.path_QS;
    // The index is the position the partition takes, also when an earlier one was dropped.
    info->partIndex_u8 = quint8(m_partitions_QL.size());
    auto* part = new LogicalDriveClass;
    // Reader, status, record and logger have to be in place before m_initFileSystem_u32 runs on
    // them.
    part->m_setIOAccess_v(&m_ioAccess);
    part->m_setDisplayInfo_v(m_displayInfo_pDI);
    part->m_setStatusInfo_v(m_statusInfo_pSI);
    part->m_setDriveInfo_v(*info);
    part->m_setLogger_v(m_logger_p);
    writeLogLine(m_logger_p, "\r\n (HDC) INIT FILE SYSTEM \r\n");
    if (part->m_initFileSystem_u32(found) != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) INIT PARTITION ERROR - CAN'T INIT FILE SYSTEM \r\n");
        // This partition never entered the list, so its engine and tree are freed at once instead
        // of being retired. They are detached first, as in m_clearPartitionList_v.
        LogicalDriveClass::freeRetired(part->m_detachEngine_p(), part->m_detachRawRoot_pSE());
        delete part;
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) INIT PARTITION OK \r\n");
    // Appending only after success keeps each partition's index equal to its place in the list,
    // which then owns it.
    m_partitions_QL.append(part);
    return 0;
}
