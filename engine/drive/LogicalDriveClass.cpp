#include "engine/drive/LogicalDriveClass.h"

#include "engine/drive/EngineLogging.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/VolumeBootSector.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/EXFATClass.h"
#include "engine/fs/FATClass.h"
#include "engine/fs/NTFSClass.h"
#include "platform/MountedVolumes.h"

#include <QDebug>

#include <cstring>
#include <vector>

namespace {

bool isPowerOfTwo(quint64 v) { return v != 0 && (v & (v - 1)) == 0; }

// FAT geometry from a boot sector that passed FATClass::m_checkBootSector_u8. The FAT kind
// comes from the volume itself: the FAT32 layout (16-bit FAT size 0), else FAT12 or FAT16 by
// the cluster count, never from the partition-type byte.
struct FatGeometry {
    quint8 fatType = 0;
    quint8 sectorsPerCluster = 0;
    quint64 fatStart = 0;
    quint32 sectorsPerFat = 0;
    quint64 dataStart = 0;
    quint32 rootCluster = 0;
    quint16 rootDirSectors = 0;
};

enum class FatCheck { Ok, SectorSize, Geometry };

FatCheck readFatGeometry(const ByteView& bs, quint64 partStart, FatGeometry* g)
{
    if (bs.le16(11) != 512)
        return FatCheck::SectorSize;
    const quint8 spc = bs.u8(13);
    const quint16 reserved = bs.le16(14);
    const quint8 fats = bs.u8(16);
    const quint16 rootEntries = bs.le16(17);
    const quint64 totalSectors = bs.le16(19) != 0 ? bs.le16(19) : bs.le32(32);
    const quint16 fatSize16 = bs.le16(22);
    const quint32 fatSize = fatSize16 != 0 ? fatSize16 : bs.le32(36);
    if (!isPowerOfTwo(spc) || reserved == 0 || fats == 0 || fatSize == 0 || totalSectors == 0)
        return FatCheck::Geometry;
    // The root region is rounded up to whole sectors, as every FAT driver does.
    const quint32 rootDirSectors = (quint32(rootEntries) * 32 + 511) / 512;
    const quint64 meta = quint64(reserved) + quint64(fats) * fatSize + rootDirSectors;
    if (totalSectors <= meta)
        return FatCheck::Geometry;
    const quint64 clusters = (totalSectors - meta) / spc;
    if (fatSize16 == 0) {
        g->fatType = FS_FAT32;
        g->rootCluster = bs.le32(44);
        if (g->rootCluster < 2)
            return FatCheck::Geometry;
    } else {
        if (rootEntries == 0)
            return FatCheck::Geometry;
        g->fatType = clusters < 4085 ? FS_FAT12 : FS_FAT16;
        g->rootCluster = 0;
    }
    g->sectorsPerCluster = spc;
    g->fatStart = partStart + reserved;
    g->sectorsPerFat = fatSize;
    g->rootDirSectors = quint16(rootDirSectors);
    g->dataStart = partStart + meta;
    return FatCheck::Ok;
}

bool readNtfsGeometry(const ByteView& bs, quint64 partStart, NTFS_GEOMETRY* g)
{
    const quint8 code = bs.u8(13);
    const quint64 total = bs.le64(40);
    // The cluster byte may be mkntfs's 2^-v code for clusters over 64 KiB; the engine decodes it.
    const quint32 clusterBytes = NTFSClass::m_clusterSectors_u32(code) * 512;
    if (bs.le16(11) != 512 || clusterBytes == 0 || total == 0 || total == ~quint64(0))
        return false;
    g->partStart = partStart;
    g->partSize = total + 1;
    g->sectorsPerCluster = code;
    g->mftCluster = bs.le64(48);
    g->mftMirrCluster = bs.le64(56);
    g->recordSize = NTFSClass::m_sizeFromCode_u32(bs.le32(64), clusterBytes);
    g->indexBufferSize = NTFSClass::m_sizeFromCode_u32(bs.le32(68), clusterBytes);
    return g->recordSize != 0 && g->indexBufferSize != 0;
}

enum class ExfatCheck { Ok, SectorSize, Geometry };

ExfatCheck readExfatGeometry(const ByteView& bs, quint64 partStart, EXFAT_GEOMETRY* g)
{
    if (bs.u8(108) != 9)
        return ExfatCheck::SectorSize;
    const quint8 shift = bs.u8(109);
    // exFAT clusters are at most 32 MiB: bytes-per-sector and cluster shifts add up to 25.
    if (shift > 16)
        return ExfatCheck::Geometry;
    g->heapStart = partStart + bs.le32(88);
    g->fatStart = partStart + bs.le32(80);
    g->clusterCount = bs.le32(92);
    g->rootCluster = bs.le32(96);
    g->fatLength = bs.le32(84);
    g->sectorsPerCluster = quint32(1) << shift;
    g->percentInUse = bs.u8(112);
    g->volumeLength = bs.le64(72);
    return g->volumeLength != 0 ? ExfatCheck::Ok : ExfatCheck::Geometry;
}

// The geometry of an engine made without a usable boot sector.
NTFS_GEOMETRY noNtfsGeometry(quint64 start)
{
    NTFS_GEOMETRY g;
    g.partStart = start;
    g.partSize = ~quint64(0);
    g.sectorsPerCluster = 255;
    g.mftCluster = g.mftMirrCluster = ~quint64(0);
    g.recordSize = g.indexBufferSize = ~quint32(0);
    return g;
}

EXFAT_GEOMETRY noExfatGeometry(quint64 start)
{
    EXFAT_GEOMETRY g;
    g.heapStart = g.fatStart = start;
    g.clusterCount = ~quint64(0);
    g.rootCluster = ~quint32(0);
    g.fatLength = 0xFFFF;
    g.sectorsPerCluster = 255;
    g.percentInUse = 255;
    return g;
}

} // namespace

LogicalDriveClass::LogicalDriveClass() = default;

LogicalDriveClass::~LogicalDriveClass() = default;

void LogicalDriveClass::m_setLogger_v(LoggerClass* logger)
{
    if (logger)
        m_logger_p = logger;
}

void LogicalDriveClass::m_writeLog_v(QString text)
{
    if (m_logger_p)
        m_logger_p->m_writeLog_v(text);
}

LogicalDriveClass::EngineKind LogicalDriveClass::engineKindOf(quint16 partType)
{
    switch (partType) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
        return EngineKind::Fat;
    case 0x07:
        return EngineKind::Ntfs;
    case PART_TYPE_EXFAT:
        return EngineKind::Exfat;
    default:
        return EngineKind::None;
    }
}

AbstractFileSystemClass* LogicalDriveClass::typeEngine(EngineKind* kind) const
{
    *kind = engineKindOf(m_driveInfo.partType_u16);
    switch (*kind) {
    case EngineKind::Fat:
        return m_fatEngine_p;
    case EngineKind::Ntfs:
        return m_ntfsEngine_p;
    case EngineKind::Exfat:
        return m_exfatEngine_p;
    case EngineKind::None:
        break;
    }
    return nullptr;
}

const char* LogicalDriveClass::kindLogName(EngineKind kind)
{
    switch (kind) {
    case EngineKind::Fat:
        return "FAT";
    case EngineKind::Ntfs:
        return "NTFS";
    case EngineKind::Exfat:
        return "EXFAT";
    case EngineKind::None:
        break;
    }
    return "PART TYPE";
}

AbstractFileSystemClass* LogicalDriveClass::m_getEngine_p() const
{
    if (m_fatEngine_p)
        return m_fatEngine_p;
    if (m_ntfsEngine_p)
        return m_ntfsEngine_p;
    return m_exfatEngine_p;
}

AbstractFileSystemClass* LogicalDriveClass::m_detachEngine_p()
{
    AbstractFileSystemClass* engine = m_getEngine_p();
    m_fatEngine_p = nullptr;
    m_ntfsEngine_p = nullptr;
    m_exfatEngine_p = nullptr;
    return engine;
}

STRUCTURE_ELEMENT* LogicalDriveClass::m_detachRawRoot_pSE()
{
    STRUCTURE_ELEMENT* root = m_rawRoot_pSE;
    m_rawRoot_pSE = nullptr;
    return root;
}

void LogicalDriveClass::freeRetired(AbstractFileSystemClass* engine, STRUCTURE_ELEMENT* rawRoot)
{
    if (engine) {
        STRUCTURE_ELEMENT* root = engine->m_getRootElem_pSE();
        engine->m_setRootElem_v(nullptr);
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
        delete engine;
    }
    AbstractFileSystemClass::m_freeElemTree_u32(&rawRoot);
}

void LogicalDriveClass::attachEngine(AbstractFileSystemClass* engine)
{
    engine->m_setDisplayInfo_v(m_displayInfo_pDI);
    engine->m_setIOAccess_v(m_ioAccess_p);
    engine->m_setStatusInfo_v(m_statusInfo_pSI);
    engine->m_setLogger_v(m_logger_p);
}

// Setting up a partition again replaces its engine; nothing can show the old one's tree yet.
void LogicalDriveClass::dropEngine() { freeRetired(m_detachEngine_p(), nullptr); }

QString LogicalDriveClass::partitionName(const char* kind, quint8 found) const
{
    if (found)
        return QStringLiteral("Partition %1 %2").arg(m_driveInfo.partIndex_u8).arg(QLatin1String(kind));
    return QStringLiteral("(%1)").arg(QLatin1String(kind));
}

void LogicalDriveClass::m_setSectorCount_v(quint64 sectors)
{
    m_driveInfo.sectorCount_u64 = sectors;
    if (m_fatEngine_p)
        m_fatEngine_p->m_setPartSize_v(sectors);
    if (m_ntfsEngine_p)
        setNtfsSize(sectors);
    if (m_exfatEngine_p)
        setExfatSize(sectors);
}

STRUCTURE_ELEMENT* LogicalDriveClass::m_getRootElem_pSE()
{
    qCDebug(lcEngine) << "LogicalDriveClass::m_getRootElem_pSE";
    if (m_driveInfo.driveType_u8 == DRIVE_TYPE_RAW) {
        writeLogLine(m_logger_p, "\r\n (LDC) GET ROOT RAW OK \r\n");
        return m_rawRoot_pSE;
    }
    writeLogLine(m_logger_p, "\r\n (LDC) GET ROOT \r\n");
    EngineKind kind;
    AbstractFileSystemClass* engine = typeEngine(&kind);
    if (!engine) {
        storeError(m_statusInfo_pSI, kind == EngineKind::None ? ERR_ROOT_NO_ENGINE_TYPE : ERR_ROOT_NO_ENGINE);
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) GET ROOT ERROR - INVALID ROOT \r\n");
        return nullptr;
    }
    writeLogLine(m_logger_p, "\r\n (LDC) GET ROOT %1 OK \r\n", kindLogName(kind));
    return engine->m_getRootElem_pSE();
}

void LogicalDriveClass::m_setRootElem_v(STRUCTURE_ELEMENT* root)
{
    if (m_driveInfo.driveType_u8 == DRIVE_TYPE_RAW) {
        m_rawRoot_pSE = root;
        return;
    }
    EngineKind kind;
    AbstractFileSystemClass* engine = typeEngine(&kind);
    if (!engine) {
        storeError(m_statusInfo_pSI, kind == EngineKind::None ? ERR_ROOT_NO_ENGINE_TYPE : ERR_ROOT_NO_ENGINE);
        return;
    }
    engine->m_setRootElem_v(root);
}

quint32 LogicalDriveClass::m_initFileSystem_u32(quint8 found)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, FOUND %1 \r\n", found);
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - INVALID DRIVE ACCESS \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    // Only the boot sector is examined, and all of it must be there. An unreadable one is
    // taken as zeros: the volume is set up as one whose boot sector was wiped (from its backup
    // where it was found by that), not dropped.
    unsigned char bootSector[512];
    quint32 got = 0;
    QVector<quint64> unreadable;
    if (m_ioAccess_p->m_readSalvage_u32(m_driveInfo.startSector_u64, sizeof bootSector, bootSector, &got, &unreadable)
            != 0
        || got != sizeof bootSector) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - CAN'T READ DRIVE \r\n");
        return quint32(-1);
    }
    if (!unreadable.isEmpty())
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, BOOT SECTOR UNREADABLE \r\n");
    dropEngine();

    switch (engineKindOf(m_driveInfo.partType_u16)) {
    case EngineKind::Fat:
        // A found FAT32 volume whose boot sector is gone is set up from its backup, which
        // the search met at the copy position it names.
        if (found && FATClass::m_checkBootSector_u8(bootSector) == 0)
            takeFat32Backup(bootSector);
        initFat(bootSector, found);
        break;
    case EngineKind::Ntfs:
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, CHECK NTFS/EXFAT \r\n");
        if (ByteView(bootSector, sizeof bootSector).equals(3, "EXFAT   ", 8)) {
            writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT \r\n");
            initExfat(bootSector, found, true);
        } else {
            // A found volume whose boot sector is gone (the search met its copy at the end, or
            // a scan file names it) is set up from that copy before its MFT is looked for.
            if (found && ntfsBootSectorType(bootSector) == 0)
                takeNtfsBackup(bootSector);
            bool setUpFromMft = false;
            const quint32 result = initNtfs(bootSector, found, &setUpFromMft);
            if (setUpFromMft)
                return result;
        }
        break;
    case EngineKind::Exfat:
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT \r\n");
        // A found volume whose main boot sector is gone still has the copy at sector 12 of its
        // boot region; the search places such a volume where that copy says it starts.
        if (found && EXFATClass::m_checkBootSector_u8(bootSector) != FS_EXFAT) {
            unsigned char backup[512];
            if (m_driveInfo.startSector_u64 <= ~quint64(0) - 12
                && m_ioAccess_p->m_readExact_b(m_driveInfo.startSector_u64 + 12, sizeof backup, backup)
                && EXFATClass::m_checkBootSector_u8(backup) == FS_EXFAT)
                memcpy(bootSector, backup, sizeof bootSector);
        }
        initExfat(bootSector, found, false);
        break;
    case EngineKind::None:
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID PART TYPE \r\n");
        m_driveInfo.name_QS = QStringLiteral("(Unknown)");
        break;
    }
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION OK \r\n");
    return 0;
}

void LogicalDriveClass::takeFat32Backup(unsigned char* bootSector)
{
    // mkfs and Windows put the copy at sector 6; any place in the reserved sectors is allowed.
    constexpr quint64 BACKUP_REACH = 32;
    std::vector<unsigned char> area(BACKUP_REACH * 512);
    quint32 got = 0;
    // The primary itself may be unreadable: the sectors behind it still count.
    if (m_driveInfo.startSector_u64 > ~quint64(0) - BACKUP_REACH
        || m_ioAccess_p->m_readSalvage_u32(m_driveInfo.startSector_u64, quint32(area.size()), area.data(), &got) != 0
        || got != area.size())
        return;
    for (quint64 at = 1; at < BACKUP_REACH; ++at) {
        const unsigned char* copy = area.data() + at * 512;
        if (FATClass::m_checkBootSector_u8(copy) == FS_FAT32 && ByteView(copy, 512).le16(50) == at) {
            writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, FAT BACKUP BOOT SECTOR %1 \r\n", at);
            memcpy(bootSector, copy, 512);
            return;
        }
    }
}

void LogicalDriveClass::takeNtfsBackup(unsigned char* bootSector)
{
    const quint64 start = m_driveInfo.startSector_u64;
    const quint64 sectors = m_driveInfo.sectorCount_u64;
    if (sectors < 2 || sectors == ~quint64(0) || start > ~quint64(0) - sectors)
        return;
    unsigned char copy[512];
    if (!m_ioAccess_p->m_readExact_b(start + sectors - 1, sizeof copy, copy) || ntfsBootSectorType(copy) == 0
        || ByteView(copy, sizeof copy).le64(40) != sectors - 1)
        return;
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, NTFS BACKUP BOOT SECTOR \r\n");
    memcpy(bootSector, copy, sizeof copy);
}

void LogicalDriveClass::initFat(const unsigned char* bootSector, quint8 found)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION FAT \r\n");
    const ByteView bs(bootSector, 512);
    FatGeometry g;
    FatCheck check = FatCheck::Geometry;
    if (FATClass::m_checkBootSector_u8(bootSector) != 0) {
        check = readFatGeometry(bs, m_driveInfo.startSector_u64, &g);
        if (check == FatCheck::SectorSize)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - SECTOR SIZE %1 NOT SUPPORTED \r\n", bs.le16(11));
        else if (check == FatCheck::Geometry)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - INVALID FAT GEOMETRY \r\n");
    }
    if (check == FatCheck::Ok) {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, VALID FAT \r\n");
        const char* kind = g.fatType == FS_FAT32 ? "FAT32" : (g.fatType == FS_FAT16 ? "FAT16" : "FAT12");
        m_driveInfo.name_QS = partitionName(kind, found);
        m_fatEngine_p = new FATClass(g.dataStart, m_driveInfo.sectorCount_u64, g.fatType, g.sectorsPerCluster, g.fatStart,
                                     g.sectorsPerFat, g.rootCluster, g.rootDirSectors);
        attachEngine(m_fatEngine_p);
        m_driveInfo.health_u8 = m_fatEngine_p->m_checkHealth_u8();
    } else {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID FAT \r\n");
        // Named by the FAT the boot sector declares; where it declares none (wiped), by the
        // partition type.
        const quint8 declared = FATClass::m_checkBootSector_u8(bootSector);
        const quint16 type = m_driveInfo.partType_u16;
        const bool fat12 = declared ? declared == FS_FAT12 : type == 0x01;
        const bool fat16 = declared ? declared == FS_FAT16 : (type == 0x04 || type == 0x06 || type == 0x0E);
        m_driveInfo.name_QS = partitionName(fat12 ? "FAT12" : (fat16 ? "FAT16" : "FAT32"), found);
        setFatEngineWithoutGeometry();
    }
    m_driveInfo.clusterSize_u32 = quint32(bs.u8(13)) * 512;
}

quint32 LogicalDriveClass::initNtfs(const unsigned char* bootSector, quint8 found, bool* setUpFromMft)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS \r\n");
    const ByteView bs(bootSector, 512);
    NTFS_GEOMETRY g;
    // A table entry is not taken on trust either: zeros or a foreign boot sector give no
    // geometry, and an NTFS engine made from them would divide by zero.
    const bool valid = ntfsBootSectorType(bootSector) != 0 && readNtfsGeometry(bs, m_driveInfo.startSector_u64, &g);
    if (!valid && bs.le16(11) != 512 && ntfsBootSectorType(bootSector) != 0)
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - SECTOR SIZE %1 NOT SUPPORTED \r\n", bs.le16(11));
    if (!valid) {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID NTFS \r\n");
        setNtfsEngine(noNtfsGeometry(m_driveInfo.startSector_u64));
        if (found) {
            *setUpFromMft = true;
            const quint32 result = initFoundNtfsFromMft();
            writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS OK %1 \r\n", result);
            return result;
        }
        m_driveInfo.name_QS = QStringLiteral("(NTFS)");
        return 0;
    }
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, VALID NTFS \r\n");
    setNtfsEngine(g);
    if (!found) {
        m_driveInfo.name_QS = QStringLiteral("(NTFS)");
        return 0;
    }
    m_driveInfo.name_QS = partitionName("NTFS", found);
    if (!m_ntfsEngine_p)
        return 0;
    const quint64 total = g.partSize - 1;
    auto checkHealth = [&]() {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS, CHECK HEALTH \r\n");
        const quint8 h = m_ntfsEngine_p->m_checkHealth_u8();
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS, HEALTH CHECKED \r\n");
        return h;
    };
    quint8 health = checkHealth();
    // A boot sector found at a volume's end may be the copy: try the start it implies.
    if (health == 0 && m_driveInfo.startSector_u64 > total) {
        setNtfsStart(m_driveInfo.startSector_u64 - total);
        health = checkHealth();
        if (health != 0)
            m_driveInfo.startSector_u64 -= total;
        else
            setNtfsStart(m_driveInfo.startSector_u64);
    }
    m_driveInfo.health_u8 = health;
    return 0;
}

void LogicalDriveClass::initExfat(const unsigned char* bootSector, quint8 found, bool fromNtfsType)
{
    const ByteView bs(bootSector, 512);
    EXFAT_GEOMETRY g;
    const ExfatCheck check = readExfatGeometry(bs, m_driveInfo.startSector_u64, &g);
    if (fromNtfsType) {
        m_driveInfo.partType_u16 = PART_TYPE_EXFAT;
        m_driveInfo.name_QS = QStringLiteral("(exFAT)");
    } else {
        m_driveInfo.name_QS = partitionName("exFAT", found);
    }
    if (check != ExfatCheck::Ok) {
        if (check == ExfatCheck::SectorSize)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - SECTOR SIZE %1 NOT SUPPORTED \r\n",
                         bs.u8(108) < 32 ? (quint32(1) << bs.u8(108)) : 0);
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID EXFAT \r\n");
        setExfatEngine(noExfatGeometry(m_driveInfo.startSector_u64));
        return;
    }
    setExfatEngine(g);
    if (fromNtfsType)
        return;
    m_driveInfo.sectorCount_u64 = g.volumeLength;
    if (m_exfatEngine_p) {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT, CHECK HEALTH \r\n");
        m_driveInfo.health_u8 = m_exfatEngine_p->m_checkHealth_u8();
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT, HEALTH CHECKED \r\n");
    }
}

quint32 LogicalDriveClass::m_initInvalidPartition_u32()
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT INVALID PARTITION \r\n");
    dropEngine();
    const quint64 start = m_driveInfo.startSector_u64;
    switch (engineKindOf(m_driveInfo.partType_u16)) {
    case EngineKind::Fat:
        setFatEngineWithoutGeometry();
        break;
    case EngineKind::Ntfs:
        setNtfsEngine(noNtfsGeometry(start));
        break;
    case EngineKind::Exfat:
        setExfatEngine(noExfatGeometry(start));
        break;
    case EngineKind::None:
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT INVALID PARTITION ERROR - INVALID PART TYPE \r\n");
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (LDC) INIT INVALID PARTITION OK \r\n");
    return 0;
}

quint32 LogicalDriveClass::m_setRaw_u32(RawFilesClass* raw)
{
    EngineKind kind;
    AbstractFileSystemClass* engine = typeEngine(&kind);
    if (!engine) {
        storeError(m_statusInfo_pSI, kind == EngineKind::None ? ERR_NO_ENGINE_FOR_TYPE : ERR_NO_ENGINE_OBJECT);
        return quint32(-1);
    }
    engine->m_setRawFiles_v(raw);
    return 0;
}

quint32 LogicalDriveClass::m_scanDetectedPartition_u32()
{
    qCDebug(lcEngine) << "LogicalDriveClass::m_scanDetectedPartition_u32";
    writeLogLine(m_logger_p, "\r\n (LDC) SCAN DETECTED PARTITION \r\n");
    return scanPartition(false);
}

quint32 LogicalDriveClass::m_scanFoundPartition_u32()
{
    qCDebug(lcEngine) << "LogicalDriveClass::m_scanFoundPartition_u32";
    writeLogLine(m_logger_p, "\r\n (LDC) SCAN FOUND PARTITION \r\n");
    return scanPartition(true);
}

quint32 LogicalDriveClass::scanPartition(bool found)
{
    EngineKind kind;
    AbstractFileSystemClass* engine = typeEngine(&kind);
    if (!engine) {
        writeLogLine(m_logger_p, LogKind::Error, found ? "\r\n (LDC) SCAN FOUND PARTITION ERROR - INVALID %1 \r\n"
                                       : "\r\n (LDC) SCAN DETECTED PARTITION ERROR - INVALID %1 \r\n",
                     kindLogName(kind));
        storeError(m_statusInfo_pSI, kind == EngineKind::None ? ERR_NO_ENGINE_FOR_TYPE : ERR_NO_ENGINE_OBJECT);
        return quint32(-1);
    }
    const bool advanced = m_statusInfo_pSI && m_statusInfo_pSI->partScanType_u8 != 0;
    if (found)
        return advanced ? engine->m_scanFoundPartitionAdvanced_u32() : engine->m_scanFoundPartitionSimple_u32();
    return advanced ? engine->m_scanDetectedPartitionAdvanced_u32() : engine->m_scanDetectedPartitionSimple_u32();
}

quint32 LogicalDriveClass::m_initRawElements_u32(STRUCTURE_ELEMENT* elem)
{
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->dirCount_u32 = 1;
        m_displayInfo_pDI->fileCount_u32 = 0;
    }
    // Folders are walked with an explicit stack; each walked folder logs its two lines.
    std::vector<STRUCTURE_ELEMENT*> folders{elem ? elem : m_rawRoot_pSE};
    while (!folders.empty()) {
        STRUCTURE_ELEMENT* folder = folders.back();
        folders.pop_back();
        writeLogLine(m_logger_p, "\r\n (LDC) INIT RAW ELEMENTS \r\n");
        for (STRUCTURE_ELEMENT* child = folder ? folder->firstChild_pSE : nullptr; child; child = child->next_pSE) {
            if (child->isDir_u8) {
                if (m_displayInfo_pDI)
                    ++m_displayInfo_pDI->dirCount_u32;
                folders.push_back(child);
            } else if (m_displayInfo_pDI) {
                ++m_displayInfo_pDI->fileCount_u32;
            }
        }
        writeLogLine(m_logger_p, "\r\n (LDC) INIT RAW ELEMENTS OK \r\n");
    }
    return 0;
}

quint32 LogicalDriveClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    qCDebug(lcEngine) << "LogicalDriveClass::m_saveFile_u32";
    if (!out) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    EngineKind kind;
    AbstractFileSystemClass* engine = typeEngine(&kind);
    if (!engine) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) SAVE FILE ERROR - INVALID %1 \r\n", kindLogName(kind));
        storeError(m_statusInfo_pSI, kind == EngineKind::None ? ERR_ROOT_NO_ENGINE_TYPE : ERR_SAVE_NO_ENGINE);
        return quint32(-1);
    }
    return engine->m_saveFile_u32(out, elem);
}

SalvageCount LogicalDriveClass::m_getSaveReads_SC() const
{
    EngineKind kind;
    const AbstractFileSystemClass* engine = typeEngine(&kind);
    return engine ? engine->m_getSaveReads() : SalvageCount();
}

quint32 LogicalDriveClass::setLetter_v(const QString& letter)
{
    m_driveInfo.letter_QS = letter;
    writeLogLine(m_logger_p, "\r\n (LDC) SET LETTER, READ LABEL \r\n");
    return m_readPartLabel_u32();
}

quint32 LogicalDriveClass::m_readPartLabel_u32()
{
    if (m_driveInfo.letter_QS.isEmpty()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) READ LABEL ERROR - NO DRIVE LETTER \r\n");
        storeError(m_statusInfo_pSI, ERR_LABEL_NO_LETTER);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (LDC) READ LABEL FROM PART %1 \r\n", m_driveInfo.letter_QS);
    QString label;
    if (!platform::volumeLabel(m_driveInfo.letter_QS, &label)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) READ LABEL ERROR - CAN'T READ VOLUME INFORMATION \r\n");
        storeError(m_statusInfo_pSI, ERR_VOLUME_INFO);
        return quint32(-1);
    }
    m_driveInfo.label_QS = label.trimmed();
    m_driveInfo.name_QS = m_driveInfo.label_QS + m_driveInfo.name_QS;
    qCDebug(lcEngine) << "LogicalDriveClass::m_readPartLabel_u32" << m_driveInfo.letter_QS << m_driveInfo.label_QS;
    writeLogLine(m_logger_p, "\r\n (LDC) READ LABEL OK \r\n");
    return 0;
}

// ---- NTFS and exFAT engines -------------------------------------------------------------
// NTFS and exFAT partitions get an engine as FAT ones do: made from the geometry their boot
// sector gives or, without a usable one, from an all-ones geometry (noNtfsGeometry,
// noExfatGeometry, and setFatEngineWithoutGeometry for FAT) under which the engine lists
// nothing. The helpers below attach them, move an NTFS start, set the sizes, and set up a
// found NTFS partition from its MFT.

void LogicalDriveClass::setFatEngineWithoutGeometry()
{
    m_fatEngine_p = new FATClass(m_driveInfo.startSector_u64, m_driveInfo.sectorCount_u64, FS_FAT32, 255, ~quint64(0),
                                 ~quint32(0), ~quint32(0), 0xFFFF);
    attachEngine(m_fatEngine_p);
}

void LogicalDriveClass::setNtfsEngine(const NTFS_GEOMETRY& g)
{
    m_ntfsEngine_p = new NTFSClass(g.partStart, g.partSize, g.sectorsPerCluster, g.mftCluster, g.mftMirrCluster,
                                   g.recordSize, g.indexBufferSize);
    attachEngine(m_ntfsEngine_p);
}

void LogicalDriveClass::setExfatEngine(const EXFAT_GEOMETRY& g)
{
    m_exfatEngine_p = new EXFATClass(g.heapStart, g.fatStart, g.clusterCount, g.rootCluster, g.fatLength,
                                     g.sectorsPerCluster, g.percentInUse);
    attachEngine(m_exfatEngine_p);
}

quint32 LogicalDriveClass::initFoundNtfsFromMft()
{
    if (!m_ntfsEngine_p)
        return quint32(-1);
    return m_ntfsEngine_p->m_initFoundPart_u32(&m_driveInfo);
}

void LogicalDriveClass::setNtfsStart(quint64 start)
{
    m_ntfsEngine_p->m_setPartStart_v(start);
}

void LogicalDriveClass::setNtfsSize(quint64 sectors)
{
    m_ntfsEngine_p->m_setPartSize_v(sectors);
}

void LogicalDriveClass::setExfatSize(quint64 sectors)
{
    m_exfatEngine_p->m_setPartSize_v(sectors);
}
