// User regions: the part of HardDriveClass that turns a sector range the user names into a
// partition, typed by the boot sector at its start.
#include "engine/drive/HardDriveClass.h"

#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/VolumeBootSector.h"

quint32 HardDriveClass::m_addRegion_u32(DRIVE_INFO* region)
{
    writeLogLine(m_logger_p, "\r\n (HDC) ADD REGION DRIVE %1 \r\n", m_driveInfo.driveIndex_u8);
    if (!region)
        return quint32(-1);
    if (m_ioAccess.m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) ADD REGION ERROR - CAN'T OPEN DRIVE \r\n");
        return quint32(-1);
    }
    // The whole first sector must be there: a region past the end of the drive has none.
    unsigned char sector[SECTOR_BYTES];
    if (!m_ioAccess.m_readExact_b(region->startSector_u64, sizeof sector, sector)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) ADD REGION ERROR - CAN'T READ DRIVE \r\n");
        m_ioAccess.m_closeDrive_u32();
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) ADD REGION CHECK TYPE \r\n");
    // Strict: a region is made to be scanned, so only a volume the engines can read is typed.
    const VOLUME_BOOT volume = recogniseVolume(sector, BootCheck::Strict);
    const quint16 type = volume.fsType != 0 ? volume.partType : 0;
    if (type != 0)
        region->partType_u16 = type;
    if (m_partitions_QL.size() >= MBRClass::MAX_PARTITIONS) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) ADD REGION ERROR - TOO MANY PARTITIONS \r\n");
        m_ioAccess.m_closeDrive_u32();
        return quint32(-1);
    }
    region->partIndex_u8 = quint8(m_partitions_QL.size());
    region->name_QS = QStringLiteral("Region %1").arg(region->partIndex_u8);

    quint32 result = 0;
    if (type != 0) {
        writeLogLine(m_logger_p, "\r\n (HDC) ADD REGION, INITIALIZE PARTITION TYPE %1 \r\n", region->partType_u16);
        DRIVE_INFO copy = *region;
        result = m_initPartition_u32(&copy, 1);
    } else {
        writeLogLine(m_logger_p, "\r\n (HDC) ADD REGION, INITIALIZE PARTITION, TYPE UNKNOWN \r\n");
        auto* part = new LogicalDriveClass;
        part->m_setIOAccess_v(&m_ioAccess);
        part->m_setDisplayInfo_v(m_displayInfo_pDI);
        part->m_setStatusInfo_v(m_statusInfo_pSI);
        part->m_setLogger_v(m_logger_p);
        DRIVE_INFO copy = *region;
        copy.path_QS = m_driveInfo.path_QS;
        part->m_setDriveInfo_v(copy);
        m_partitions_QL.append(part);
    }
    m_ioAccess.m_closeDrive_u32();
    if (result == 0)
        writeLogLine(m_logger_p, "\r\n (HDC) ADD REGION OK \r\n");
    return result;
}
