/*
 * Turns one partition's boot sector into a file-system engine, then passes scans, saves and root
 * access on to it. m_initFileSystem_u32 reads the sector, drops the former engine and runs the
 * set-up of the ENGINES row that serves the partition type; the set-up attaches an engine whether
 * or not the geometry is usable. Scans and saves then ask typeEngine, which yields the engine
 * while the type still leads to the row it was made for. m_driveInfo is shared state: set-up reads
 * start, size and type from it and writes names, health and corrections back. Reader, status and
 * display records must be set before set-up, since the engine receives them when attached.
 */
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

#include <algorithm>
#include <cstring>
#include <vector>

LogicalDriveClass::LogicalDriveClass() = default;

LogicalDriveClass::~LogicalDriveClass() = default;

// Null is ignored, so a logger once set stays. An engine gets its logger in attachEngine; a change
// made here later does not reach an engine already attached.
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

// The engine that each partition type calls for. Type 0x07 is NTFS's, but the set-up gives
// it to exFAT when the boot sector names exFAT (and retypes the partition 0x107).
const std::array<LogicalDriveClass::ENGINE_ROW, 3> LogicalDriveClass::ENGINES{{
    {"FAT", {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E}, &LogicalDriveClass::setUpFat,
     &LogicalDriveClass::setFatEngineWithoutGeometry},
    {"NTFS", {0x07}, &LogicalDriveClass::setUpNtfs, &LogicalDriveClass::setNtfsEngineWithoutGeometry},
    {"EXFAT", {PART_TYPE_EXFAT}, &LogicalDriveClass::setUpExfat, &LogicalDriveClass::setExfatEngineWithoutGeometry},
}};

// Searches the rows in order, so 0x0C gives the FAT row and 0x83 gives null. The returned pointer
// refers to the static table, which lets callers compare rows by address.
const LogicalDriveClass::ENGINE_ROW* LogicalDriveClass::engineRowOf(quint16 partType)
{
    for (const ENGINE_ROW& row : ENGINES) {
        // Rows list fewer types than they have room for; 0, the empty entry's type, fills the rest.
        if (partType != 0 && std::find(row.partTypes.begin(), row.partTypes.end(), partType) != row.partTypes.end())
            return &row;
    }
    return nullptr;
}

// Compares the row of the present type with the row stored at attachment. If a FAT engine is held
// and the type has since become 0x07, *row is the NTFS row but the result is null, so no caller
// drives a FAT engine as NTFS. Callers tell the two kinds of null apart by *row when they choose
// an error code.
AbstractFileSystemClass* LogicalDriveClass::typeEngine(const ENGINE_ROW** row) const
{
    *row = engineRowOf(m_driveInfo.partType_u16);
    return *row && *row == m_engineRow_p ? m_engine_p : nullptr;
}

const char* LogicalDriveClass::rowLogName(const ENGINE_ROW* row) { return row ? row->logName : "PART TYPE"; }

// Clears engine and row together, because typeEngine relies on both describing the same engine.
// The caller owns the result, which is null when no engine was made.
AbstractFileSystemClass* LogicalDriveClass::m_detachEngine_p()
{
    AbstractFileSystemClass* engine = m_engine_p;
    m_engine_p = nullptr;
    m_engineRow_p = nullptr;
    return engine;
}

STRUCTURE_ELEMENT* LogicalDriveClass::m_detachRawRoot_pSE()
{
    STRUCTURE_ELEMENT* root = m_rawRoot_pSE;
    m_rawRoot_pSE = nullptr;
    return root;
}

// The root is taken out of the engine before the tree is freed, so the engine holds no pointer to
// freed elements when it is deleted. The order matters: once the engine is gone, its root can no
// longer be asked for. Either argument may be null; dropEngine passes no RAW tree.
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

// Overwrites m_engine_p without freeing what it held, so the former engine must have been dropped
// or detached first; both init methods call dropEngine before they get here. The engine must not
// be null. The setters of this class do not pass later changes of reader, display or status on to
// it.
void LogicalDriveClass::attachEngine(AbstractFileSystemClass* engine, const ENGINE_ROW& row)
{
    m_engine_p = engine;
    m_engineRow_p = &row;
    engine->m_setDisplayInfo_v(m_displayInfo_pDI);
    engine->m_setIOAccess_v(m_ioAccess_p);
    engine->m_setStatusInfo_v(m_statusInfo_pSI);
    engine->m_setLogger_v(m_logger_p);
}

// Setting up a partition again replaces its engine; nothing can show the old one's tree yet.
void LogicalDriveClass::dropEngine() { freeRetired(m_detachEngine_p(), nullptr); }

// A found partition with index 3 becomes "Partition 3 NTFS"; a listed one becomes "(NTFS)", a form
// that leaves room for the volume label m_readPartLabel_u32 puts in front.
QString LogicalDriveClass::partitionName(const char* kind, quint8 found) const
{
    if (found)
        return QStringLiteral("Partition %1 %2").arg(m_driveInfo.partIndex_u8).arg(QLatin1String(kind));
    return QStringLiteral("(%1)").arg(QLatin1String(kind));
}

// Uses the held engine directly, without typeEngine's row test, so the size reaches it even if the
// partition type has changed since.
void LogicalDriveClass::m_setSectorCount_v(quint64 sectors)
{
    m_driveInfo.sectorCount_u64 = sectors;
    if (m_engine_p)
        m_engine_p->m_setPartSize_v(sectors);
}

// A RAW pseudo-partition has no engine, so its root comes from m_rawRoot_pSE before any engine is
// looked up. On that path null is returned without an error being stored; null for want of an
// engine stores one of two codes, for an unserved type or an absent engine.
STRUCTURE_ELEMENT* LogicalDriveClass::m_getRootElem_pSE()
{
    qCDebug(lcEngine) << "LogicalDriveClass::m_getRootElem_pSE";
    if (m_driveInfo.driveType_u8 == DRIVE_TYPE_RAW) {
        writeLogLine(m_logger_p, "\r\n (LDC) GET ROOT RAW OK \r\n");
        return m_rawRoot_pSE;
    }
    writeLogLine(m_logger_p, "\r\n (LDC) GET ROOT \r\n");
    const ENGINE_ROW* row;
    AbstractFileSystemClass* engine = typeEngine(&row);
    if (!engine) {
        storeError(m_statusInfo_pSI, !row ? ERR_ROOT_NO_ENGINE_TYPE : ERR_ROOT_NO_ENGINE);
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) GET ROOT ERROR - INVALID ROOT \r\n");
        return nullptr;
    }
    writeLogLine(m_logger_p, "\r\n (LDC) GET ROOT %1 OK \r\n", rowLogName(row));
    return engine->m_getRootElem_pSE();
}

// Nothing is freed here: a RAW root already held is simply overwritten, so it has to be taken with
// m_detachRawRoot_pSE beforehand if its tree is still to be released.
void LogicalDriveClass::m_setRootElem_v(STRUCTURE_ELEMENT* root)
{
    if (m_driveInfo.driveType_u8 == DRIVE_TYPE_RAW) {
        m_rawRoot_pSE = root;
        return;
    }
    const ENGINE_ROW* row;
    AbstractFileSystemClass* engine = typeEngine(&row);
    if (!engine) {
        storeError(m_statusInfo_pSI, !row ? ERR_ROOT_NO_ENGINE_TYPE : ERR_ROOT_NO_ENGINE);
        return;
    }
    engine->m_setRootElem_v(root);
}

// Works in a fixed order: check the reader, read the sector, drop the old engine, run the row's
// set-up. Needs start sector and type in m_driveInfo. A return of 0 does not promise a usable
// engine, since a bad geometry and an unserved type also end in 0.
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
    // Dropped after the read has succeeded, so a failed read leaves the former engine and its tree
    // in place. It must still precede the set-up, which would otherwise overwrite the pointer to
    // the old engine.
    dropEngine();

    if (const ENGINE_ROW* row = engineRowOf(m_driveInfo.partType_u16)) {
        // Stays false except when initNtfs sets a found volume up from its MFT; that result, good
        // or bad, is then returned as it is and the closing log line is skipped.
        bool final = false;
        const quint32 result = (this->*row->setUp)(bootSector, found, &final);
        if (final)
            return result;
    } else {
        // An unserved type is not treated as a failure: the partition stays in the list under this
        // name without an engine, and later scans or saves report the missing type themselves.
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID PART TYPE \r\n");
        m_driveInfo.name_QS = QStringLiteral("(Unknown)");
    }
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION OK \r\n");
    return 0;
}

// The unnamed last parameter is there because the rows share one signature; a FAT set-up does not
// end the caller's work early.
quint32 LogicalDriveClass::setUpFat(unsigned char* bootSector, quint8 found, bool*)
{
    // A FAT32 volume whose boot sector is unreadable, wiped or damaged is set up from its
    // backup, listed or found alike (the search finds such a volume by that backup): the
    // primary alone gives an engine that lists nothing.
    FAT_GEOMETRY g;
    // Here the geometry serves as a probe and g is thrown away. initFat works it out again from
    // whichever sector the buffer holds by then, primary or backup.
    const FATBootSector primary(bootSector);
    if (primary.fatType() == 0 || primary.geometry(m_driveInfo.startSector_u64, &g) != GeometryCheck::Ok)
        takeFat32Backup(bootSector);
    initFat(bootSector, found);
    return 0;
}

// exFAT is tested first because both file systems use type 0x07; only a sector that does not name
// exFAT goes on to the NTFS checks. A listed partition is not given the backup copy, so a wiped
// one ends as an engine without geometry.
quint32 LogicalDriveClass::setUpNtfs(unsigned char* bootSector, quint8 found, bool* final)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, CHECK NTFS/EXFAT \r\n");
    if (EXFATBootSector(bootSector).namesExfat()) {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT \r\n");
        initExfat(bootSector, found, true);
        return 0;
    }
    // A found volume whose boot sector is gone (the search met its copy at the end, or a scan
    // file names it) is set up from that copy before its MFT is looked for.
    if (found && NTFSBootSector(bootSector).type(BootCheck::Loose) == 0)
        takeNtfsBackup(bootSector);
    return initNtfs(bootSector, found, final);
}

// The result of readBackup is not needed: initExfat checks the geometry of the buffer in either
// case and falls back to an engine without geometry.
quint32 LogicalDriveClass::setUpExfat(unsigned char* bootSector, quint8 found, bool*)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT \r\n");
    // A found volume whose main boot sector is gone still has the copy at sector 12 of its
    // boot region; the search places such a volume where that copy says it starts.
    if (found && EXFATBootSector(bootSector).type(BootCheck::Strict) != FS_EXFAT)
        EXFATBootSector::readBackup(m_ioAccess_p, m_driveInfo.startSector_u64, bootSector);
    initExfat(bootSector, found, false);
    return 0;
}

// Reads into a buffer of its own, so a rejected copy leaves the caller's sector untouched. A
// position of 0 means no backup was found; sector 0 of the drive cannot be one, as a backup lies
// behind its volume's start.
void LogicalDriveClass::takeFat32Backup(unsigned char* bootSector)
{
    // Only a backup that gives a geometry replaces the primary, so that a volume of other
    // sectors keeps its own boot sector and is reported by its sector size.
    unsigned char backup[SECTOR_BYTES];
    FAT_GEOMETRY g;
    const quint64 at = FATBootSector::readBackup(m_ioAccess_p, m_driveInfo.startSector_u64, backup);
    if (at == 0 || FATBootSector(backup).geometry(m_driveInfo.startSector_u64, &g) != GeometryCheck::Ok)
        return;
    std::memcpy(bootSector, backup, SECTOR_BYTES);
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, FAT BACKUP BOOT SECTOR %1 \r\n", at);
}

// The sector count is needed to find the partition's last sector, so m_driveInfo must hold the
// size by now. The call decides just the log line; initNtfs judges whatever the buffer then holds.
void LogicalDriveClass::takeNtfsBackup(unsigned char* bootSector)
{
    if (NTFSBootSector::readBackup(m_ioAccess_p, m_driveInfo.startSector_u64, m_driveInfo.sectorCount_u64, bootSector))
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, NTFS BACKUP BOOT SECTOR \r\n");
}

// Makes the FAT engine for both outcomes. With a good geometry the engine is attached and its
// health checked; otherwise an engine that lists nothing is attached and health_u8 is left as it
// was. In both cases the partition gets a name and a cluster size.
void LogicalDriveClass::initFat(const unsigned char* bootSector, quint8 found)
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION FAT \r\n");
    const FATBootSector bs(bootSector);
    FAT_GEOMETRY g;
    // The starting value covers a sector that declares no FAT at all: it takes the branch without
    // geometry and logs no error about a geometry it does not claim to have.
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
        // Attaching comes before the health check because it sets m_engine_p and hands over the
        // reader the check works with.
        attachEngine(new FATClass(g.dataStart, m_driveInfo.sectorCount_u64, g.fatType, g.sectorsPerCluster, g.fatStart,
                                  g.sectorsPerFat, g.rootCluster, g.rootDirSectors),
                     ENGINES[FAT_ROW]);
        m_driveInfo.health_u8 = m_engine_p->m_checkHealth_u8();
    } else {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID FAT \r\n");
        // Named by the FAT the boot sector declares; where it declares none (wiped), by the
        // partition type.
        const quint8 declared = bs.fatType();
        // The sector's own statement wins over the type: a declared FAT16 on a partition of type
        // 0x0B is named FAT16. With nothing declared, 0x01 gives FAT12, 0x06 gives FAT16, and 0x0B
        // matches neither test and so falls to FAT32.
        const quint16 type = m_driveInfo.partType_u16;
        const bool fat12 = declared ? declared == FS_FAT12 : type == 0x01;
        const bool fat16 = declared ? declared == FS_FAT16 : (type == 0x04 || type == 0x06 || type == 0x0E);
        m_driveInfo.name_QS = partitionName(fat12 ? "FAT12" : (fat16 ? "FAT16" : "FAT32"), found);
        setFatEngineWithoutGeometry();
    }
    // Taken from the boot sector even when the geometry was refused, so a wiped sector gives 0.
    // With 512-byte sectors, 8 sectors per cluster give 4096 bytes.
    m_driveInfo.clusterSize_u32 = quint32(bs.sectorsPerCluster()) * SECTOR_BYTES;
}

// Has three outcomes. Without a geometry, a found volume is set up from its MFT and a listed one
// just gets an empty engine and a name. With a geometry, a listed volume is named and left
// unchecked, while a found one is also tested for health and, if need be, for another start
// sector.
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
    // An unsupported sector size comes through here as well, after its own error line: g is usable
    // for Ok alone.
    if (check != GeometryCheck::Ok) {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, INVALID NTFS \r\n");
        NTFSClass* ntfs = setNtfsEngine(NTFS_GEOMETRY::none(m_driveInfo.startSector_u64));
        if (found) {
            *setUpFromMft = true;
            // The engine gets the partition record itself, by pointer. This branch sets no name or
            // health of its own before it returns.
            const quint32 result = ntfs->m_initFoundPart_u32(&m_driveInfo);
            writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS OK %1 \r\n", result);
            return result;
        }
        m_driveInfo.name_QS = QStringLiteral("(NTFS)");
        return 0;
    }
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION, VALID NTFS \r\n");
    NTFSClass* ntfs = setNtfsEngine(g);
    // A listed partition's start comes from the partition table, so no other start is tried for it
    // and its health is not checked here.
    if (!found) {
        m_driveInfo.name_QS = QStringLiteral("(NTFS)");
        return 0;
    }
    m_driveInfo.name_QS = partitionName("NTFS", found);
    // The distance from the volume's first sector to its last. With partSize 1001 it is 1000: a
    // boot sector found at 5000 that is really the closing copy puts the start at 4000, and
    // sectors 4000 to 5000 are 1001 in number.
    const quint64 total = g.partSize - 1;
    // Checks the engine at whatever start it has at that moment, so calling it again after
    // m_setPartStart_v tests the new place.
    auto checkHealth = [&]() {
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS, CHECK HEALTH \r\n");
        const quint8 h = ntfs->m_checkHealth_u8();
        writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION NTFS, HEALTH CHECKED \r\n");
        return h;
    };
    quint8 health = checkHealth();
    // A boot sector found at a volume's end may be the copy: try the start it implies.
    if (health == 0 && m_driveInfo.startSector_u64 > total) {
        // The engine is moved first and the record follows only if the check there succeeds;
        // otherwise the engine is put back, so both name the same start. The strict comparison
        // above keeps the subtraction from wrapping and the start tried at 1 or more.
        ntfs->m_setPartStart_v(m_driveInfo.startSector_u64 - total);
        health = checkHealth();
        if (health != 0)
            m_driveInfo.startSector_u64 -= total;
        else
            ntfs->m_setPartStart_v(m_driveInfo.startSector_u64);
    }
    // Stays 0 when neither start passed; the engine is kept and the set-up still counts as done.
    m_driveInfo.health_u8 = health;
    return 0;
}

// Attaches an exFAT engine in every case. For a partition that came in as type 0x07 it stops
// there, leaving the record's sector count and health alone; for one already typed exFAT it also
// takes the volume length and checks health.
void LogicalDriveClass::initExfat(const unsigned char* bootSector, quint8 found, bool fromNtfsType)
{
    const EXFATBootSector bs(bootSector);
    EXFAT_GEOMETRY g;
    const GeometryCheck check = bs.geometry(m_driveInfo.startSector_u64, &g);
    if (fromNtfsType) {
        // The engine is stored with the EXFAT row. If the type stayed 0x07, typeEngine would
        // compare that with the NTFS row and report no engine for this partition.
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
        // Even without geometry an engine is attached, so the type still leads to one and a scan
        // is not refused for want of an engine.
        setExfatEngine(EXFAT_GEOMETRY::none(m_driveInfo.startSector_u64));
        return;
    }
    setExfatEngine(g);
    if (fromNtfsType)
        return;
    // The boot sector's own length replaces the one in the record, which for a found volume may be
    // less exact. It is set after the geometry has passed, so a bad sector cannot change the size.
    m_driveInfo.sectorCount_u64 = g.volumeLength;
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT, CHECK HEALTH \r\n");
    m_driveInfo.health_u8 = m_engine_p->m_checkHealth_u8();
    writeLogLine(m_logger_p, "\r\n (LDC) INIT PARTITION EXFAT, HEALTH CHECKED \r\n");
}

// Reads nothing from the drive and so needs no reader. The old engine is dropped before the type
// is looked up, so a type no row serves leaves the partition without any engine.
quint32 LogicalDriveClass::m_initInvalidPartition_u32()
{
    writeLogLine(m_logger_p, "\r\n (LDC) INIT INVALID PARTITION \r\n");
    dropEngine();
    const ENGINE_ROW* row = engineRowOf(m_driveInfo.partType_u16);
    if (!row) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) INIT INVALID PARTITION ERROR - INVALID PART TYPE \r\n");
        return quint32(-1);
    }
    (this->*row->setWithoutGeometry)();
    writeLogLine(m_logger_p, "\r\n (LDC) INIT INVALID PARTITION OK \r\n");
    return 0;
}

// Call it after the partition has been set up, and again after each new set-up: attachEngine does
// not hand the RAW object to a replacement engine.
quint32 LogicalDriveClass::m_setRaw_u32(RawFilesClass* raw)
{
    const ENGINE_ROW* row;
    AbstractFileSystemClass* engine = typeEngine(&row);
    if (!engine) {
        storeError(m_statusInfo_pSI, !row ? ERR_NO_ENGINE_FOR_TYPE : ERR_NO_ENGINE_OBJECT);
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

// Picks one of four engine scans from two choices, found or detected and advanced or simple. A
// missing status record means the simple scan.
quint32 LogicalDriveClass::scanPartition(bool found)
{
    const ENGINE_ROW* row;
    AbstractFileSystemClass* engine = typeEngine(&row);
    if (!engine) {
        writeLogLine(m_logger_p, LogKind::Error, found ? "\r\n (LDC) SCAN FOUND PARTITION ERROR - INVALID %1 \r\n"
                                       : "\r\n (LDC) SCAN DETECTED PARTITION ERROR - INVALID %1 \r\n",
                     rowLogName(row));
        storeError(m_statusInfo_pSI, !row ? ERR_NO_ENGINE_FOR_TYPE : ERR_NO_ENGINE_OBJECT);
        return quint32(-1);
    }
    const bool advanced = m_statusInfo_pSI && m_statusInfo_pSI->partScanType_u8 != 0;
    quint32 result;
    if (found)
        result = advanced ? engine->m_scanFoundPartitionAdvanced_u32() : engine->m_scanFoundPartitionSimple_u32();
    else
        result = advanced ? engine->m_scanDetectedPartitionAdvanced_u32() : engine->m_scanDetectedPartitionSimple_u32();
    // The tree holds what was read before the drive went, kept as a stopped scan's is; the
    // result says why it ends there.
    if (driveGone(m_statusInfo_pSI) && engine->m_getRootElem_pSE()) {
        // Reached when the engine has a root to keep. If the drive went before any tree existed,
        // the engine's own result is returned instead.
        writeLogLine(m_logger_p, LogKind::Error,
                     found ? "\r\n (LDC) SCAN FOUND PARTITION ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 \r\n"
                           : "\r\n (LDC) SCAN DETECTED PARTITION ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 \r\n",
                     m_statusInfo_pSI->goneAt_u64.load());
        storeError(m_statusInfo_pSI, ERR_DRIVE_GONE);
        return ERR_DRIVE_GONE;
    }
    return result;
}

quint32 LogicalDriveClass::m_initRawElements_u32(STRUCTURE_ELEMENT* elem)
{
    if (m_displayInfo_pDI) {
        // Starts at 1 for the root folder itself, which the loop below does not count. A root with
        // two files and one folder that holds a third file ends as 2 folders and 3 files.
        m_displayInfo_pDI->dirCount_u32 = 1;
        m_displayInfo_pDI->fileCount_u32 = 0;
    }
    // Folders are walked with an explicit stack; each walked folder logs its two lines.
    std::vector<STRUCTURE_ELEMENT*> folders{elem ? elem : m_rawRoot_pSE};
    while (!folders.empty()) {
        STRUCTURE_ELEMENT* folder = folders.back();
        folders.pop_back();
        writeLogLine(m_logger_p, "\r\n (LDC) INIT RAW ELEMENTS \r\n");
        // A null folder, met when neither elem nor a RAW root exists, gives an empty loop, so the
        // counts stay at 1 and 0. Folders are walked last pushed first, which makes no difference
        // to the totals.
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

// Checks the output and the engine; elem is passed on without being looked at. A missing engine
// has an error code of its own here, apart from the one for a root request.
quint32 LogicalDriveClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    qCDebug(lcEngine) << "LogicalDriveClass::m_saveFile_u32";
    if (!out) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    const ENGINE_ROW* row;
    AbstractFileSystemClass* engine = typeEngine(&row);
    if (!engine) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (LDC) SAVE FILE ERROR - INVALID %1 \r\n", rowLogName(row));
        storeError(m_statusInfo_pSI, !row ? ERR_ROOT_NO_ENGINE_TYPE : ERR_SAVE_NO_ENGINE);
        return quint32(-1);
    }
    return engine->m_saveFile_u32(out, elem);
}

// Ask before the partition is set up again, since the count lives in the engine and goes with it.
// No engine gives an empty count and stores no error.
SalvageCount LogicalDriveClass::m_getSaveReads_SC() const
{
    const ENGINE_ROW* row;
    const AbstractFileSystemClass* engine = typeEngine(&row);
    return engine ? engine->m_getSaveReads() : SalvageCount();
}

// The letter is stored before the label is read and stays stored if that fails, so
// m_readPartLabel_u32 can be tried again on its own.
quint32 LogicalDriveClass::setLetter_v(const QString& letter)
{
    m_driveInfo.letter_QS = letter;
    writeLogLine(m_logger_p, "\r\n (LDC) SET LETTER, READ LABEL \r\n");
    return m_readPartLabel_u32();
}

// Belongs after m_initFileSystem_u32, which assigns name_QS afresh and would wipe out the label
// put in here. A failure leaves both label and name as they were.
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
    // The label goes in front of the name from the set-up: "Data" and "(NTFS)" become
    // "Data(NTFS)".
    m_driveInfo.name_QS = m_driveInfo.label_QS + m_driveInfo.name_QS;
    qCDebug(lcEngine) << "LogicalDriveClass::m_readPartLabel_u32" << m_driveInfo.letter_QS << m_driveInfo.label_QS;
    writeLogLine(m_logger_p, "\r\n (LDC) READ LABEL OK \r\n");
    return 0;
}

// ---- Engines -------------------------------------------------------------------------
// Every partition gets its engine from the geometry its boot sector gives or, without a
// usable one, from an all-ones geometry under which the engine lists nothing (a found NTFS
// partition is then set up from its MFT).

void LogicalDriveClass::setFatEngineWithoutGeometry()
{
    // The arguments follow the order used in initFat: data start, size, FAT type, sectors per
    // cluster, FAT start, FAT length, root cluster and root directory sectors. FAT32 is passed
    // whatever name the partition was given.
    attachEngine(new FATClass(m_driveInfo.startSector_u64, m_driveInfo.sectorCount_u64, FS_FAT32, 255, ~quint64(0),
                              ~quint32(0), ~quint32(0), 0xFFFF),
                 ENGINES[FAT_ROW]);
}

void LogicalDriveClass::setNtfsEngineWithoutGeometry() { setNtfsEngine(NTFS_GEOMETRY::none(m_driveInfo.startSector_u64)); }

void LogicalDriveClass::setExfatEngineWithoutGeometry() { setExfatEngine(EXFAT_GEOMETRY::none(m_driveInfo.startSector_u64)); }

// Returns the concrete type because initNtfs needs calls for the MFT set-up and for moving the
// start. The pointer is borrowed; the partition owns the engine.
NTFSClass* LogicalDriveClass::setNtfsEngine(const NTFS_GEOMETRY& g)
{
    auto* ntfs = new NTFSClass(g.partStart, g.partSize, g.sectorsPerCluster, g.mftCluster, g.mftMirrCluster, g.recordSize,
                               g.indexBufferSize);
    attachEngine(ntfs, ENGINES[NTFS_ROW]);
    return ntfs;
}

// No volume length is passed, so the partition's size stands in m_driveInfo, where initExfat puts
// it.
void LogicalDriveClass::setExfatEngine(const EXFAT_GEOMETRY& g)
{
    attachEngine(new EXFATClass(g.heapStart, g.fatStart, g.clusterCount, g.rootCluster, g.fatLength, g.sectorsPerCluster,
                                g.percentInUse),
                 ENGINES[EXFAT_ROW]);
}
