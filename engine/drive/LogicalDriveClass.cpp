#include "engine/drive/LogicalDriveClass.h"

#include "engine/drive/EngineLogging.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/EXFATBootSector.h"
#include "engine/fs/EXFATClass.h"
#include "engine/fs/FATBootSector.h"
#include "engine/fs/FATClass.h"
#include "engine/fs/NTFSBootSector.h"
#include "engine/fs/NTFSClass.h"
#include "platform/MountedVolumes.h"

#include <QDebug>

#include <vector>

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
    unsigned char bootSector[SECTOR_BYTES];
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
        if (found && FATBootSector(bootSector).fatType() == 0)
            takeFat32Backup(bootSector);
        initFat(bootSector, found);
        break;
    case EngineKind::Ntfs:
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, CHECK NTFS/EXFAT \r\n");
        if (EXFATBootSector(bootSector).namesExfat()) {
            writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT \r\n");
            initExfat(bootSector, found, true);
        } else {
            // A found volume whose boot sector is gone (the search met its copy at the end, or
            // a scan file names it) is set up from that copy before its MFT is looked for.
            if (found && NTFSBootSector(bootSector).type(BootCheck::Loose) == 0)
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
        if (found && EXFATBootSector(bootSector).type(BootCheck::Strict) != FS_EXFAT)
            EXFATBootSector::readBackup(m_ioAccess_p, m_driveInfo.startSector_u64, bootSector);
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
    if (const quint64 at = FATBootSector::readBackup(m_ioAccess_p, m_driveInfo.startSector_u64, bootSector))
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, FAT BACKUP BOOT SECTOR %1 \r\n", at);
}

void LogicalDriveClass::takeNtfsBackup(unsigned char* bootSector)
{
    if (NTFSBootSector::readBackup(m_ioAccess_p, m_driveInfo.startSector_u64, m_driveInfo.sectorCount_u64, bootSector))
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, NTFS BACKUP BOOT SECTOR \r\n");
}

void LogicalDriveClass::initFat(const unsigned char* bootSector, quint8 found)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION FAT \r\n");
    const FATBootSector bs(bootSector);
    FAT_GEOMETRY g;
    GeometryCheck check = GeometryCheck::Invalid;
    if (bs.fatType() != 0) {
        check = bs.geometry(m_driveInfo.startSector_u64, &g);
        if (check == GeometryCheck::SectorSize)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - SECTOR SIZE %1 NOT SUPPORTED \r\n", bs.sectorSize());
        else if (check == GeometryCheck::Invalid)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - INVALID FAT GEOMETRY \r\n");
    }
    if (check == GeometryCheck::Ok) {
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
        const quint8 declared = bs.fatType();
        const quint16 type = m_driveInfo.partType_u16;
        const bool fat12 = declared ? declared == FS_FAT12 : type == 0x01;
        const bool fat16 = declared ? declared == FS_FAT16 : (type == 0x04 || type == 0x06 || type == 0x0E);
        m_driveInfo.name_QS = partitionName(fat12 ? "FAT12" : (fat16 ? "FAT16" : "FAT32"), found);
        setFatEngineWithoutGeometry();
    }
    m_driveInfo.clusterSize_u32 = quint32(bs.sectorsPerCluster()) * SECTOR_BYTES;
}

quint32 LogicalDriveClass::initNtfs(const unsigned char* bootSector, quint8 found, bool* setUpFromMft)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS \r\n");
    const NTFSBootSector bs(bootSector);
    NTFS_GEOMETRY g;
    // A table entry is not taken on trust either: zeros or a foreign boot sector give no
    // geometry, and an NTFS engine made from them would divide by zero. The loose test lets
    // a volume of other sectors be told apart from one that is no NTFS.
    const GeometryCheck check =
        bs.type(BootCheck::Loose) != 0 ? bs.geometry(m_driveInfo.startSector_u64, &g) : GeometryCheck::Invalid;
    if (check == GeometryCheck::SectorSize)
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - SECTOR SIZE %1 NOT SUPPORTED \r\n", bs.sectorSize());
    if (check != GeometryCheck::Ok) {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID NTFS \r\n");
        setNtfsEngine(NTFS_GEOMETRY::none(m_driveInfo.startSector_u64));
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
    const EXFATBootSector bs(bootSector);
    EXFAT_GEOMETRY g;
    const GeometryCheck check = bs.geometry(m_driveInfo.startSector_u64, &g);
    if (fromNtfsType) {
        m_driveInfo.partType_u16 = PART_TYPE_EXFAT;
        m_driveInfo.name_QS = QStringLiteral("(exFAT)");
    } else {
        m_driveInfo.name_QS = partitionName("exFAT", found);
    }
    if (check != GeometryCheck::Ok) {
        if (check == GeometryCheck::SectorSize)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT PARTITION ERROR - SECTOR SIZE %1 NOT SUPPORTED \r\n",
                         bs.sectorSize());
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID EXFAT \r\n");
        setExfatEngine(EXFAT_GEOMETRY::none(m_driveInfo.startSector_u64));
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
        setNtfsEngine(NTFS_GEOMETRY::none(start));
        break;
    case EngineKind::Exfat:
        setExfatEngine(EXFAT_GEOMETRY::none(start));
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
// sector gives or, without a usable one, from an all-ones geometry (NTFS_GEOMETRY::none,
// EXFAT_GEOMETRY::none, and setFatEngineWithoutGeometry for FAT) under which the engine lists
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
