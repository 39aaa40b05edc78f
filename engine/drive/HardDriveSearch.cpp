// The whole-drive search for lost partitions: the part of HardDriveClass that reads a sector
// range, makes a found partition of every FAT, NTFS and exFAT volume it meets there and, where
// no volume starts, feeds the sector to the RAW header search.
#include "engine/drive/HardDriveClass.h"

#include "engine/drive/EngineLogging.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/EXFATBootSector.h"
#include "engine/fs/FATBootSector.h"
#include "engine/fs/FATClass.h"
#include "engine/fs/NTFSBootSector.h"
#include "engine/fs/NTFSClass.h"

#include <QDebug>
#include <QHash>

#include <cstring>
#include <vector>

namespace {

constexpr quint64 ALL_ONES = ~quint64(0);
constexpr quint32 BLOCK_SECTORS = 128; // one 64 KiB read serves 128 sector tests
constexpr quint64 EXFAT_BACKUP = EXFATBootSector::BACKUP_SECTOR;

quint64 addClamped(quint64 a, quint64 b) { return b > ALL_ONES - a ? ALL_ONES : a + b; }

} // namespace

class HardDriveClass::DriveSearch {
public:
    DriveSearch(HardDriveClass& drive, quint64 first, quint64 end)
        : d(drive), m_status(drive.m_statusInfo_pSI), m_display(drive.m_displayInfo_pDI), m_first(first), m_end(end),
          m_x(first), m_fatSkip(first), m_ntfsSkip(first)
    {
        if (m_status) {
            m_fsMask = m_status->fsMask_u16;
            m_advanced = m_status->driveScanType_u8 != 0;
            m_skipSectors = m_status->skipSectors_u16;
        }
    }

    quint32 run();

private:
    HardDriveClass& d;
    STATUS_INFO* m_status;
    DISPLAY_INFO* m_display;
    const quint64 m_first;
    const quint64 m_end;
    quint64 m_x;
    quint64 m_fatSkip;  // S: no directory test up to here; m_end: the last FAT partition's size is open
    quint64 m_ntfsSkip; // W: m_end when the last NTFS partition's size is open
    quint16 m_fsMask = 0;
    bool m_advanced = false;
    quint16 m_skipSectors = 1;
    bool m_error = false;
    // Sectors tested, and sectors passed untested because they could not be read: a search
    // that tested none read nothing of the drive.
    quint64 m_tested = 0;
    quint64 m_unreadable = 0;
    bool m_sourceEnded = false;
    bool m_listFull = false;
    quint8 m_rawOpen = 0;
    int m_maxFound = 0;
    // The last partition of each kind, and partitions by start and by the sector where their
    // boot-sector copy lies: lookups instead of walks over the list.
    int m_lastFat = -1;
    int m_lastNtfs = -1;
    QMultiHash<quint64, int> m_byStart;
    QHash<quint64, int> m_ntfsCopyAt;
    // The log that per-sector lines go to: null while logging is off, looked up once a block.
    LoggerClass* m_lineLog = nullptr;

    // Tests `sectors` sectors from the current one, which lie at `buffer`.
    void testBlock(const unsigned char* buffer, quint32 sectors);
    // Whether testing what is read already is to end: on a stop, but not when the drive
    // stopped answering; what it gave before it went is still tested.
    bool stoppedInMemory() const { return stopRequested(m_status) && !driveGone(m_status); }
    // Moves past the unreadable sector `bad` by the sectors to skip after a read error.
    void skipUnreadable(quint64 bad);
    bool fatStep(const unsigned char* sector);
    bool ntfsStep(const unsigned char* sector, quint32 bytesLeft);
    bool exfatStep(const unsigned char* sector);
    // Makes the NTFS partition of `rec`, found by a boot sector or by an $MFT record, and
    // announces it, unless a partition of the same start is listed: its index, or -1.
    int addNtfs(DRIVE_INFO rec, bool fromMft);
    // True when the FAT of an exFAT volume starting at `start` begins with its media entry.
    bool exfatFatAt(quint64 start, const unsigned char* bootSector);
    // Where the primary of the FAT32 boot sector at the current sector lies when this one is
    // its backup, else all ones.
    quint64 fat32PrimaryOf(const unsigned char* bootSector);
    // True when the FAT32 boot sector at the current sector is the backup of a primary that
    // is gone: none stands where its copy position puts the primary, and the FAT lies where
    // the primary's place, not this sector, puts it.
    bool fat32BackupOfLostPrimary(const unsigned char* bootSector);
    // True when a partition of this type announced already starts at `start`.
    bool listedAt(quint64 start, quint16 type) const;
    // True when the partition just made at `index` starts where one of its type listed does.
    bool repeatsListed(int index) const;
    // One sector read beside the search's blocks: false beyond the drive or on a read error.
    bool readAside(quint64 sector, unsigned char* out);
    void endSteps();

    DRIVE_INFO record(quint16 type, quint64 sectors) const;
    bool roomForPartition();
    void announce(int index);
    void dropLast();
    void sizeOpenPartition(int index, quint64 endSector, bool renameNtfs);
    LogicalDriveClass* part(int index) const { return d.m_partitions_QL.at(index); }
    int lastIndex() const { return d.m_partitions_QL.size() - 1; }
};

quint32 HardDriveClass::m_driveScan_u32(quint64 firstSector, quint64 endSector)
{
    qCDebug(lcEngine) << "HardDriveClass::m_driveScan_u32";
    writeLogLine(m_logger_p, "\r\n (HDC) SCAN DRIVE RANGE %1 - %2 SIZE %3 \r\n", firstSector, endSector,
                 m_driveInfo.sectorCount_u64);
    const quint64 first = firstSector == ALL_ONES ? 0 : firstSector;
    const quint64 end = endSector == ALL_ONES ? m_driveInfo.sectorCount_u64 : endSector;
    DriveSearch search(*this, first, end);
    return search.run();
}

quint32 HardDriveClass::DriveSearch::run()
{
    d.m_clearPartitionList_v();
    const bool rawWanted = m_status && (m_status->elemFilter_u16 & FILTER_RAW_DRIVE);
    d.m_rawActive_u8 = (rawWanted && d.m_rawFiles.m_initRaw_u32() == 0) ? 1 : 0;
    // Index 255 names the drive itself; the RAW pseudo-partition keeps a place at the end.
    m_maxFound = MBRClass::MAX_PARTITIONS - (d.m_rawActive_u8 ? 1 : 0);
    if (m_display)
        m_display->unreadableSectors_u64 = 0;
    writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE STOP %1 SCAN TYPE %2 RAW %3 \r\n",
                 m_status ? m_status->stopped_u8.load() : 0, m_advanced ? 1 : 0, d.m_rawActive_u8);

    if (d.m_ioAccess.m_openDrive_u32() != 0) {
        writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - CAN'T OPEN DRIVE \r\n");
        m_error = true;
    } else {
        std::vector<unsigned char> buffer(BLOCK_SECTORS * SECTOR_BYTES);
        QVector<quint64> unreadable;
        while (m_x < m_end && !stopRequested(m_status)) {
            const quint64 left = m_end - m_x;
            const quint32 want = left < BLOCK_SECTORS ? quint32(left) * SECTOR_BYTES : BLOCK_SECTORS * SECTOR_BYTES;
            m_lineLog = (d.m_logger_p && d.m_logger_p->m_isOn_b()) ? d.m_logger_p : nullptr;
            quint32 got = 0;
            unreadable.clear();
            // Every sector of the block that can be read is tested; the unreadable ones are
            // skipped, and each is asked for once.
            const bool read = d.m_ioAccess.m_readSalvage_u32(m_x, want, buffer.data(), &got, &unreadable) == 0;
            // A drive that went away, or a stop, fails a read without a bad sector: the search
            // ends there, once the sectors the drive gave before it went are tested.
            const bool ended = !read && d.m_ioAccess.m_stopRequested_b();
            if (!read && !ended) {
                writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - CAN'T READ SECTOR %1 \r\n", m_x);
                m_error = true;
                skipUnreadable(m_x);
                continue;
            }
            writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE CURRENT SECTOR %1 \r\n", m_x);
            const quint64 blockStart = m_x;
            const quint64 blockEnd = m_x + got / SECTOR_BYTES;
            if (got < SECTOR_BYTES && !ended)
                writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - INVALID BUFFER SIZE %1 \r\n", got);
            for (const quint64 bad : qAsConst(unreadable)) {
                if (bad < m_x)
                    continue; // skipped already
                if (bad >= blockEnd || stoppedInMemory())
                    break;
                testBlock(buffer.data() + (m_x - blockStart) * SECTOR_BYTES, quint32(bad - m_x));
                if (stoppedInMemory())
                    break;
                writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - CAN'T READ SECTOR %1 \r\n", bad);
                m_error = true;
                skipUnreadable(bad);
            }
            if (m_x < blockEnd && !stoppedInMemory())
                testBlock(buffer.data() + (m_x - blockStart) * SECTOR_BYTES, quint32(blockEnd - m_x));
            if (ended)
                break;
            // A short read is the readable end of the drive: the range beyond it does not exist,
            // and reading on would meet nothing but the same end again.
            if (got < want && !stopRequested(m_status)) {
                writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, END OF DRIVE AT SECTOR %1 \r\n", m_x);
                m_sourceEnded = true;
                if (m_display)
                    m_display->totalLeft_u64 = 0;
                break;
            }
        }
        if (driveGone(m_status))
            writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 \r\n",
                         m_status->goneAt_u64.load());
    }
    endSteps();
    if (driveGone(m_status))
        return ERR_DRIVE_GONE;
    if (!m_error)
        return 0;
    return m_tested == 0 ? quint32(ERR_DRIVE_UNREADABLE) : quint32(-1);
}

void HardDriveClass::DriveSearch::testBlock(const unsigned char* buffer, quint32 sectors)
{
    // The progress counters are shared with the display thread: updated once a block, for the
    // sectors actually tested (a stop can end the block early).
    const quint64 blockStart = m_x;
    for (quint32 i = 0; i < sectors; ++i) {
        if (stoppedInMemory())
            break;
        const unsigned char* sector = buffer + size_t(i) * SECTOR_BYTES;
        bool foundHere = false;
        if (m_fsMask & (FS_FAT12 | FS_FAT16 | FS_FAT32))
            foundHere |= fatStep(sector);
        if (m_fsMask & FS_NTFS)
            foundHere |= ntfsStep(sector, (sectors - i) * SECTOR_BYTES);
        if (m_fsMask & FS_EXFAT)
            foundHere |= exfatStep(sector);
        if (!foundHere && d.m_rawActive_u8) {
            writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE, CHECK RAW \r\n");
            d.m_checkRaw_u32(&m_rawOpen, sector, m_x);
            writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE, CHECK RAW OK \r\n");
        }
        ++m_x;
    }
    m_tested += m_x - blockStart;
    if (m_display && m_x != blockStart) {
        DISPLAY_INFO::decreaseLeft(m_display->totalLeft_u64, m_x - blockStart);
        m_display->currentPosition_u64 = m_x;
    }
}

void HardDriveClass::DriveSearch::skipUnreadable(quint64 bad)
{
    // A skip of 0 would read the same sectors for ever.
    const quint64 next = bad + qMin<quint64>(qMax<quint16>(m_skipSectors, 1), m_end - bad);
    // The sectors skipped behind a bad one are not read either.
    m_unreadable += next - m_x;
    if (m_display) {
        m_display->unreadableSectors_u64 = m_unreadable;
        m_display->currentPosition_u64 = next;
        DISPLAY_INFO::decreaseLeft(m_display->totalLeft_u64, next - m_x);
    }
    m_x = next;
}

bool HardDriveClass::DriveSearch::fatStep(const unsigned char* sector)
{
    writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE, CHECK FAT \r\n");
    const VOLUME_BOOT volume = FATBootSector(sector).volume();
    const quint16 t = volume.fsType;
    if (t != 0 && (t & m_fsMask)) {
        if (m_fatSkip == m_end)
            sizeOpenPartition(m_lastFat, m_x, false);
        if (!roomForPartition())
            return false;
        const quint16 type = volume.partType;
        DRIVE_INFO rec = record(type, volume.volumeSectors);
        // A backup boot sector describes the volume that starts at its primary; set up at its
        // own sector it would read every structure off by its copy position. With the primary
        // listed already it adds nothing, whatever "Use FAT copy" says.
        const quint64 primary = type == 0x0B ? fat32PrimaryOf(sector) : ALL_ONES;
        if (primary != ALL_ONES) {
            if (listedAt(primary, type)) {
                writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, FAT PARTITION DUPLICATE \r\n");
                return false;
            }
            writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, FAT32 BACKUP BOOT SECTOR \r\n");
            rec.startSector_u64 = primary;
        }
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, INIT FAT PARTITION \r\n");
        if (d.m_initPartition_u32(&rec, 1) != 0) {
            writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - INIT FAT PARTITION FAILED \r\n");
            return false;
        }
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, INIT FAT PARTITION OK \r\n");
        const int index = lastIndex();
        const DRIVE_INFO* info = part(index)->m_getDriveInfo_pDRV();
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, FAT UNIQUE \r\n");
        announce(index);
        if (m_display)
            ++m_display->partsByBootSector_u32;
        m_fatSkip = addClamped(info->startSector_u64, info->sectorCount_u64);
        m_lastFat = index;
        return true;
    }
    if (t == 0 && m_advanced && m_x > m_fatSkip) {
        writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE, CHECK FAT DIR \r\n");
        if (!FATClass::m_checkDirCluster_u8(sector) || !roomForPartition())
            return false;
        DRIVE_INFO rec = record(0x0B, ALL_ONES);
        rec.health_u8 = 0;
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, INIT FAT DIR PARTITION \r\n");
        if (d.m_initPartition_u32(&rec, 1) != 0) {
            writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - INIT FAT DIR PARTITION FAILED \r\n");
            return false;
        }
        const int index = lastIndex();
        announce(index);
        if (m_display)
            ++m_display->partsByDirCluster_u32;
        m_fatSkip = m_end;
        m_lastFat = index;
        return true;
    }
    return false;
}

bool HardDriveClass::DriveSearch::ntfsStep(const unsigned char* sector, quint32 bytesLeft)
{
    writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE, CHECK NTFS BOOT SECTOR\r\n");
    const NTFSBootSector bs(sector);
    if (bs.type(BootCheck::Strict) == FS_NTFS) {
        if (m_ntfsSkip == m_end)
            sizeOpenPartition(m_lastNtfs, m_x, false);
        const quint64 total = bs.totalSectors();
        // The copy NTFS keeps in the last sector of a partition found already: it describes
        // that same partition and would only list it twice.
        const auto copyOf = m_ntfsCopyAt.constFind(m_x);
        if (copyOf != m_ntfsCopyAt.constEnd() && part(*copyOf)->m_getSectorCount_u64() == bs.partitionSectors()) {
            writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, NTFS BOOT SECTOR COPY \r\n");
            return false;
        }
        if (!roomForPartition())
            return false;
        // A copy at a volume's end is set up where the volume starts, which its $MFT record
        // may have placed in the list already.
        const int index = addNtfs(record(0x07, bs.partitionSectors()), false);
        if (index < 0)
            return false;
        if (m_display)
            ++m_display->partsByBootSector_u32;
        m_ntfsSkip = addClamped(m_x, total);
        m_lastNtfs = index;
        m_ntfsCopyAt.insert(addClamped(part(index)->m_getDriveInfo_pDRV()->startSector_u64, total), index);
        return true;
    }
    if (!m_advanced)
        return false;
    writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE, CHECK NTFS MFT \r\n");
    if (NTFSClass::m_getRecordName_QS(sector, bytesLeft) != QLatin1String("$MFT"))
        return false;
    if (m_ntfsSkip == m_end)
        sizeOpenPartition(m_lastNtfs, m_x, true);
    if (!roomForPartition())
        return false;
    // $MFT and its copy in $MFTMirr both lead back to the start of their volume: a volume
    // found there already, by its boot sector or by the other record, is not listed again.
    const int index = addNtfs(record(0x07, ALL_ONES), true);
    if (index < 0)
        return false;
    if (m_display)
        ++m_display->partsByMftRecord_u32;
    m_ntfsSkip = m_end;
    m_lastNtfs = index;
    return true;
}

int HardDriveClass::DriveSearch::addNtfs(DRIVE_INFO rec, bool fromMft)
{
    writeLogLine(d.m_logger_p, fromMft ? "\r\n (HDC) SCAN DRIVE, INIT NTFS MFT PARTITION \r\n"
                                       : "\r\n (HDC) SCAN DRIVE, INIT NTFS PARTITION \r\n");
    if (d.m_initPartition_u32(&rec, 1) != 0) {
        writeLogLine(d.m_logger_p, LogKind::Error,
                     fromMft ? "\r\n (HDC) SCAN DRIVE ERROR - INIT NTFS MFT PARTITION FAILED \r\n"
                             : "\r\n (HDC) SCAN DRIVE ERROR - INIT NTFS PARTITION FAILED \r\n");
        return -1;
    }
    if (!fromMft)
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, INIT NTFS PARTITION OK \r\n");
    const int index = lastIndex();
    if (repeatsListed(index)) {
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, NTFS PARTITION DUPLICATE \r\n");
        dropLast();
        return -1;
    }
    announce(index);
    return index;
}

bool HardDriveClass::DriveSearch::exfatStep(const unsigned char* sector)
{
    writeLogLine(m_lineLog, "\r\n (HDC) SCAN DRIVE, CHECK EXFAT BOOT SECTOR\r\n");
    if (EXFATBootSector(sector).type(BootCheck::Strict) != FS_EXFAT)
        return false;
    // The copy in the backup boot region of an exFAT partition found already.
    if (m_x >= EXFAT_BACKUP) {
        const quint64 volumeLength = EXFATBootSector(sector).volumeLength();
        for (int earlier : m_byStart.values(m_x - EXFAT_BACKUP)) {
            const DRIVE_INFO* info = part(earlier)->m_getDriveInfo_pDRV();
            if (info->partType_u16 == PART_TYPE_EXFAT && info->sectorCount_u64 == volumeLength) {
                writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, EXFAT BOOT SECTOR COPY \r\n");
                return false;
            }
        }
    }
    if (!roomForPartition())
        return false;
    DRIVE_INFO rec = record(PART_TYPE_EXFAT, ALL_ONES);
    // With the main boot sector gone, the one met here is the backup and the volume starts 12
    // sectors before it. The FAT's media entry, read where each start puts it, tells which.
    if (m_x >= EXFAT_BACKUP && !exfatFatAt(m_x, sector) && exfatFatAt(m_x - EXFAT_BACKUP, sector)) {
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE, EXFAT BACKUP BOOT SECTOR \r\n");
        rec.startSector_u64 = m_x - EXFAT_BACKUP;
    }
    writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE INIT EXFAT PARTITION \r\n");
    if (d.m_initPartition_u32(&rec, 1) != 0)
        return false;
    announce(lastIndex());
    if (m_display)
        ++m_display->partsByBootSector_u32;
    return true;
}

bool HardDriveClass::DriveSearch::exfatFatAt(quint64 start, const unsigned char* bootSector)
{
    static const unsigned char media[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    unsigned char first[SECTOR_BYTES];
    return readAside(addClamped(start, EXFATBootSector(bootSector).fatOffset()), first)
           && memcmp(first, media, sizeof media) == 0;
}

quint64 HardDriveClass::DriveSearch::fat32PrimaryOf(const unsigned char* bootSector)
{
    // The copy lies inside the reserved sectors of its volume, where no other volume's boot
    // sector can stand: a FAT32 primary that names this sector as its copy is its primary.
    const FATBootSector bs(bootSector);
    const quint64 copyAt = bs.backupSector();
    if (copyAt == 0 || copyAt >= bs.reservedSectors() || m_x < copyAt)
        return ALL_ONES;
    unsigned char other[SECTOR_BYTES];
    if (readAside(m_x - copyAt, other) && FATBootSector(other).fatType() == FS_FAT32
        && FATBootSector(other).backupSector() == copyAt)
        return m_x - copyAt;
    return fat32BackupOfLostPrimary(bootSector) ? m_x - copyAt : ALL_ONES;
}

bool HardDriveClass::DriveSearch::listedAt(quint64 start, quint16 type) const
{
    for (int earlier : m_byStart.values(start)) {
        if (part(earlier)->m_getDriveInfo_pDRV()->partType_u16 == type)
            return true;
    }
    return false;
}

bool HardDriveClass::DriveSearch::repeatsListed(int index) const
{
    const DRIVE_INFO* info = part(index)->m_getDriveInfo_pDRV();
    return listedAt(info->startSector_u64, info->partType_u16);
}

bool HardDriveClass::DriveSearch::fat32BackupOfLostPrimary(const unsigned char* bootSector)
{
    // Where the primary would lie by this sector's own copy position, inside the reserved
    // sectors that the FAT follows.
    const FATBootSector bs(bootSector);
    const quint64 copyAt = bs.backupSector();
    const quint64 reserved = bs.reservedSectors();
    if (copyAt == 0 || copyAt >= reserved || m_x < copyAt)
        return false;
    unsigned char other[SECTOR_BYTES];
    const quint64 primaryAt = m_x - copyAt;
    // An unreadable primary is gone as a zeroed one is.
    if (readAside(primaryAt, other) ? FATBootSector(other).fatType() != 0
                                    : !d.m_ioAccess.m_isUnreadable_b(primaryAt))
        return false; // a primary stands there (or nothing can be said)
    // Entry 0 of the FAT holds the media byte with all bits above it set. It lies the reserved
    // sectors behind the primary: a backup's own position puts it inside the FAT instead.
    auto fatAt = [&](quint64 sector) {
        unsigned char first[SECTOR_BYTES];
        return readAside(sector, first) && first[0] == bs.media() && first[1] == 0xFF && first[2] == 0xFF
               && (first[3] & 0x0F) == 0x0F;
    };
    return fatAt(m_x - copyAt + reserved) && !fatAt(addClamped(m_x, reserved));
}

bool HardDriveClass::DriveSearch::readAside(quint64 sector, unsigned char* out)
{
    // A sector beyond the drive is no evidence, and reading there would only store a read
    // error. The search sets its reader's sector before every block, so this read moves nothing.
    return sector < d.m_driveInfo.sectorCount_u64 && d.m_ioAccess.m_readExact_b(sector, SECTOR_BYTES, out);
}

void HardDriveClass::DriveSearch::endSteps()
{
    // A search cut short by the end of the drive ends its open ranges there; a stop or the
    // range's end leaves them running to the end of the range.
    const quint64 rangeEnd = m_sourceEnded ? m_x : m_end;
    if (m_advanced) {
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE UPDATE PARTITIONS \r\n");
        if ((m_fsMask & (FS_FAT12 | FS_FAT16 | FS_FAT32)) && m_fatSkip == m_end)
            sizeOpenPartition(m_lastFat, rangeEnd, false);
        if ((m_fsMask & FS_NTFS) && m_ntfsSkip == m_end)
            sizeOpenPartition(m_lastNtfs, rangeEnd, false);
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE PARTITIONS UPDATED \r\n");
    }
    if (d.m_rawActive_u8) {
        // A file still open runs up to where the search ended.
        d.m_rawFiles.m_closeOpenFile_v(m_x);
        writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE ADD RAW \r\n");
        STRUCTURE_ELEMENT* root = d.m_rawFiles.m_getRootElem_pSE();
        d.m_rawFiles.m_setRootElem_v(nullptr);
        if (d.m_partitions_QL.size() < MBRClass::MAX_PARTITIONS) {
            DRIVE_INFO rec = record(PART_TYPE_NONE, rangeEnd > m_first ? rangeEnd - m_first : 0);
            rec.driveType_u8 = DRIVE_TYPE_RAW;
            rec.startSector_u64 = m_first;
            rec.health_u8 = 2;
            rec.name_QS = QStringLiteral("Partition %1 RAW").arg(rec.partIndex_u8);
            auto* raw = new LogicalDriveClass;
            raw->m_setIOAccess_v(&d.m_ioAccess);
            raw->m_setDisplayInfo_v(d.m_displayInfo_pDI);
            raw->m_setStatusInfo_v(d.m_statusInfo_pSI);
            raw->m_setLogger_v(d.m_logger_p);
            raw->m_setDriveInfo_v(rec);
            raw->m_setRootElem_v(root);
            d.m_partitions_QL.append(raw);
            announce(lastIndex());
            writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE RAW ADDED \r\n");
        } else {
            AbstractFileSystemClass::m_freeElemTree_u32(&root);
        }
    }
    if (m_unreadable > 0)
        writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - %1 SECTORS UNREADABLE \r\n",
                     m_unreadable);
    writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE FINISHING \r\n");
    if (m_display)
        m_display->progress_u8 = 100;
    d.m_rawFiles.m_clearRawElems_u32();
    d.m_ioAccess.m_closeDrive_u32();
    writeLogLine(d.m_logger_p, "\r\n (HDC) SCAN DRIVE OK \r\n");
}

DRIVE_INFO HardDriveClass::DriveSearch::record(quint16 type, quint64 sectors) const
{
    DRIVE_INFO rec;
    rec.driveType_u8 = DRIVE_TYPE_PARTITION;
    rec.driveIndex_u8 = d.m_driveInfo.driveIndex_u8;
    rec.partIndex_u8 = quint8(d.m_partitions_QL.size());
    rec.partType_u16 = type;
    rec.startSector_u64 = m_x;
    rec.sectorCount_u64 = sectors;
    rec.flags_u8 = DRIVE_FLAG_PRIMARY;
    rec.path_QS = d.m_driveInfo.path_QS;
    return rec;
}

bool HardDriveClass::DriveSearch::roomForPartition()
{
    if (d.m_partitions_QL.size() < m_maxFound)
        return true;
    if (!m_listFull) {
        writeLogLine(d.m_logger_p, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - PARTITION LIST FULL AT SECTOR %1 \r\n", m_x);
        m_listFull = true;
    }
    return false;
}

void HardDriveClass::DriveSearch::announce(int index)
{
    DRIVE_INFO* info = part(index)->m_getDriveInfo_pDRV();
    m_byStart.insert(info->startSector_u64, index);
    emit d.addPartition(info);
}

// Takes the partition just made off the list again; nothing has been told about it.
void HardDriveClass::DriveSearch::dropLast()
{
    LogicalDriveClass* dropped = d.m_partitions_QL.takeLast();
    LogicalDriveClass::freeRetired(dropped->m_detachEngine_p(), dropped->m_detachRawRoot_pSE());
    delete dropped;
}

void HardDriveClass::DriveSearch::sizeOpenPartition(int index, quint64 endSector, bool renameNtfs)
{
    if (index < 0)
        return;
    LogicalDriveClass* p = part(index);
    DRIVE_INFO* info = p->m_getDriveInfo_pDRV();
    if (info->sectorCount_u64 != ALL_ONES || endSector <= info->startSector_u64)
        return;
    p->m_setSectorCount_v(endSector - info->startSector_u64);
    if (renameNtfs)
        info->name_QS = QStringLiteral("Partition %1 NTFS").arg(info->partIndex_u8);
    emit d.updatePartition(quint8(index));
}

quint32 HardDriveClass::m_checkRaw_u32(quint8* openFile, const unsigned char* sector, quint64 sectorNumber)
{
    if (!openFile || !sector)
        return quint32(-1);
    if (m_rawFiles.m_addRawFile_u32(sector, sectorNumber) == 0) {
        if (m_displayInfo_pDI)
            ++m_displayInfo_pDI->fileCount_u32;
        *openFile = 1;
    } else if (*openFile && m_rawFiles.m_checkFileEnd_u8(sector, sectorNumber) == 1) {
        *openFile = 0;
    }
    return 0;
}
