#include "engine/drive/IOAccessClass.h"

#include "engine/drive/LoggerClass.h"
#include "platform/BlockDevice.h"

#include <cstring>
#include <limits>

IOAccessClass::IOAccessClass() = default;
IOAccessClass::~IOAccessClass() = default;

void IOAccessClass::m_setPath_v(const QString& path) { m_path_QS = path; }

void IOAccessClass::m_setStatusInfo_v(STATUS_INFO* status) { m_statusInfo_pSI = status; }

void IOAccessClass::m_setLogger_v(LoggerClass* logger)
{
    if (logger)
        m_logger_p = logger;
}

void IOAccessClass::m_writeLog_v(const QString& text)
{
    if (m_logger_p)
        m_logger_p->m_writeLog_v(text);
}

void IOAccessClass::m_setSector_v(quint64 sector) { m_sector_u64 = sector; }

quint32 IOAccessClass::m_openDrive_u32()
{
    if (m_device)
        m_closeDrive_u32();
    m_unreadable.clear();
    writeLogLine(m_logger_p, "\r\n (IOAC) OPEN DRIVE %1 \r\n", m_path_QS);
    int error = 0;
    m_device = platform::openReadOnly(m_path_QS, &error);
    if (!m_device) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE GENERAL ERROR - CAN'T OPEN DRIVE \r\n");
        storeError(m_statusInfo_pSI, ERR_OPEN);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
    return 0;
}

bool IOAccessClass::readable(quint64 sector, quint32 size, const void* buffer, const quint32* read)
{
    if (!buffer) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE ERROR - INVALID OUTPUT BUFFER \r\n");
        return false;
    }
    if (!read) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE ERROR - INVALID SIZE POINTER \r\n");
        return false;
    }
    const quint64 offset = sector * 512;
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE, SIZE %1 OFFSET HI %2 LOW %3 \r\n", size,
                 qint32(quint32(offset >> 32)), qint32(quint32(offset)));
    // A closed reader and a sector whose byte offset is past what a file offset can hold fail
    // as a seek.
    if (!m_device || sector > quint64(std::numeric_limits<qint64>::max()) / 512 - (quint64(size) + 511) / 512) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE ERROR - INVALID SIZE POINTER \r\n");
        storeError(m_statusInfo_pSI, ERR_SEEK);
        return false;
    }
    if (m_statusInfo_pSI && m_statusInfo_pSI->readRetries_u8 == 255) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE GENERAL ERROR \r\n");
        storeError(m_statusInfo_pSI, ERR_READ);
        return false;
    }
    return true;
}

quint32 IOAccessClass::m_readDrive_u32(quint32 size, void* buffer, quint32* read)
{
    if (!readable(m_sector_u64, size, buffer, read))
        return quint32(-1);
    *read = 0;
    // A sector known to be unreadable fails the read without touching the disk again.
    const auto known = m_unreadable.lower_bound(m_sector_u64);
    const bool meetsKnown = known != m_unreadable.end() && *known - m_sector_u64 < (quint64(size) + 511) / 512;
    QVector<quint64> unreadable;
    const quint32 got =
        meetsKnown ? 0 : readSectors(m_sector_u64, size, static_cast<unsigned char*>(buffer), true, &unreadable);
    if (meetsKnown || !unreadable.isEmpty()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE GENERAL ERROR \r\n");
        storeError(m_statusInfo_pSI, ERR_READ);
        return quint32(-1);
    }
    *read = got;
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
    return 0;
}

quint32 IOAccessClass::m_readSalvage_u32(quint64 sector, quint32 size, void* buffer, quint32* read,
                                         QVector<quint64>* unreadable)
{
    if (!readable(sector, size, buffer, read))
        return quint32(-1);
    QVector<quint64> failed;
    *read = readSectors(sector, size, static_cast<unsigned char*>(buffer), false, &failed);
    if (!failed.isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE, %1 SECTORS UNREADABLE, FILLED WITH ZEROS \r\n", failed.size());
        storeError(m_statusInfo_pSI, ERR_READ);
        if (unreadable)
            *unreadable += failed;
    } else {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
    }
    return 0;
}

namespace {

constexpr quint64 SECTOR = 512;
// Behind a bad sector, sectors are read one at a time until this many good ones in a row
// came back: bad sectors come in clusters, and a larger read that meets one fails without
// telling which of its sectors failed (a disk takes its full error time for it), so finding
// out would cost that sector a second failing read.
constexpr int GOOD_RUN_BEFORE_LARGER_READS = 8;

} // namespace

quint32 IOAccessClass::readSectors(quint64 first, quint32 size, unsigned char* out, bool stopAtUnreadable,
                                   QVector<quint64>* unreadable)
{
    const quint64 start = first * SECTOR;
    const quint64 rangeSectors = (quint64(size) + SECTOR - 1) / SECTOR;
    // Plain reads go through the page cache, which fails whole blocks of it; once a read
    // failed, the rest is read past it. Right behind a bad sector, reads are single sectors.
    bool direct = first > 0 && m_isUnreadable_b(first - 1);
    bool single = direct;
    // A larger read failed and the sector that made it fail is not found yet: until it is,
    // every larger read would fail again.
    bool seeking = false;
    int goodRun = 0;
    quint64 pos = 0;
    while (pos < size) {
        const quint64 sector = first + pos / SECTOR;
        const quint64 sectorBytes = std::min<quint64>(SECTOR, size - pos);
        if (m_isUnreadable_b(sector)) {
            std::memset(out + pos, 0, size_t(sectorBytes));
            unreadable->append(sector);
            if (stopAtUnreadable)
                return quint32(pos);
            pos += sectorBytes;
            single = direct = true;
            goodRun = 0;
            continue;
        }
        // Up to the next sector known to be unreadable.
        quint64 pieceEnd = size;
        const auto next = m_unreadable.upper_bound(sector);
        if (next != m_unreadable.end() && *next - first < rangeSectors)
            pieceEnd = (*next - first) * SECTOR;
        const quint64 want = single ? sectorBytes : pieceEnd - pos;
        int error = 0;
        const qint64 got = direct ? m_device->readDirect(start + pos, out + pos, want, &error)
                                  : m_device->readUntilFailure(start + pos, out + pos, want, &error);
        if (error == 0) {
            pos += quint64(got);
            if (quint64(got) < want) {
                // The end of the source.
                std::memset(out + pos, 0, size_t(size - pos));
                break;
            }
            if (single && !seeking && ++goodRun >= GOOD_RUN_BEFORE_LARGER_READS)
                single = false;
            continue;
        }
        if (single) {
            // This sector failed by itself.
            markUnreadable(sector);
            seeking = false;
            continue; // handled above as a known sector
        }
        // The sectors before the failure arrived; from where it failed on they are read one by
        // one, the one it failed at first, unless the source says that this one failed.
        pos += quint64(got) - quint64(got) % SECTOR;
        single = direct = true;
        goodRun = 0;
        seeking = !m_device->failsAtTheFailingSector();
        if (!seeking && pos < size)
            markUnreadable(first + pos / SECTOR);
    }
    // An unreadable last sector is zero-filled whole, but only the bytes the source holds count.
    const bool endsUnreadable = pos > 0 && !unreadable->isEmpty() && unreadable->last() == first + (pos - 1) / SECTOR;
    if (endsUnreadable && m_device->size() < start + pos)
        pos = std::max(m_device->size(), start) - start;
    return quint32(pos);
}

void IOAccessClass::markUnreadable(quint64 sector)
{
    m_unreadable.insert(sector);
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE ERROR - SECTOR %1 UNREADABLE \r\n", sector);
}

quint32 IOAccessClass::m_closeDrive_u32()
{
    m_device.reset();
    m_unreadable.clear();
    return 0;
}

quint64 IOAccessClass::m_getSourceSize_u64() const { return m_device ? m_device->size() : 0; }

bool IOAccessClass::m_readExact_b(quint64 sector, quint32 size, void* buffer)
{
    quint32 got = 0;
    m_setSector_v(sector);
    if (m_readDrive_u32(size, buffer, &got) != 0)
        return false;
    if (got != size) {
        storeError(m_statusInfo_pSI, ERR_READ);
        return false;
    }
    return true;
}
