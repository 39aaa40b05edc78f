/*
 * Opens one source read-only and serves sector reads from it in two ways: one fails on the first
 * bad sector, the other fills bad sectors with zeros and reads on. Both pass the same argument
 * check, then go through the reader made at opening, which remembers bad sectors until the source
 * is closed. Results go back as return values, while error codes, the stop flag and the sector
 * where a drive vanished go into the shared status record. A source has to be opened before a read
 * can succeed, and logger and status record are optional.
 */
#include "engine/drive/IOAccessClass.h"

#include "engine/drive/LoggerClass.h"
#include "engine/drive/SalvagingReader.h"
#include "platform/BlockDevice.h"

#include <limits>

// Constructor and destructor are defined here because the header only forward-declares the device
// and reader types, and unique_ptr needs them complete to delete them.
IOAccessClass::IOAccessClass() = default;
IOAccessClass::~IOAccessClass() = default;

void IOAccessClass::m_setPath_v(const QString& path) { m_path_QS = path; }

void IOAccessClass::m_setStatusInfo_v(STATUS_INFO* status) { m_statusInfo_pSI = status; }

void IOAccessClass::m_setLogger_v(LoggerClass* logger)
{
    // A null logger is ignored, so one set earlier stays in use.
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
    writeLogLine(m_logger_p, "\r\n (IOAC) OPEN DRIVE %1 \r\n", m_path_QS);
    int error = 0;
    m_device = platform::openReadOnly(m_path_QS, &error);
    if (!m_device) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE GENERAL ERROR - CAN'T OPEN DRIVE \r\n");
        storeError(m_statusInfo_pSI, ERR_OPEN);
        return quint32(-1);
    }
    // The reader works on the device by reference, so it is created after the device and has to go
    // before it.
    m_reader = std::make_unique<SalvagingReader>(*m_device);
    m_reader->setOnUnreadable([this](quint64 sector, int) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE ERROR - SECTOR %1 UNREADABLE \r\n", sector);
    });
    m_reader->setOnGone([this](quint64 sector, int error) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 ERRNO %2 \r\n",
                     sector, error);
        storeError(m_statusInfo_pSI, ERR_DRIVE_GONE);
        if (m_statusInfo_pSI) {
            // The first place wins: a preview or a later reader of the same operation may meet it again.
            quint64 none = ~quint64(0);
            // All ones means that no place is recorded yet. The exchange succeeds only on that
            // value: if sector 100 is stored, a later report of sector 200 changes nothing.
            m_statusInfo_pSI->goneAt_u64.compare_exchange_strong(none, sector);
            m_statusInfo_pSI->stopped_u8 = 1;
        }
    });
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
    return 0;
}

// When this returns false, *read has not been written and keeps the value the caller gave it.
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
    // This product is only logged; the range check below compares sector numbers instead. It
    // rounds the size up to whole sectors (1000 bytes count as 2) and subtracts them from the
    // limit, so that a huge sector number cannot wrap round and pass.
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
    bool failed = m_reader->meetsUnreadable(m_sector_u64, (quint64(size) + 511) / 512);
    // Stands for a bad sector, whether known before or met now; the two cases below replace it.
    quint32 code = ERR_READ;
    quint64 heldBeforeGone = 0;
    if (!failed) {
        const SalvagingReader::Result r = m_reader->read(m_sector_u64, static_cast<char*>(buffer), size,
                                                         SalvagingReader::AtUnreadable::Stop, stopTest());
        failed = !r.unreadable.isEmpty() || r.gone || r.stopped;
        *read = quint32(r.held);
        // Tested before the stop because a vanished drive raises the stop flag too, and only this
        // case lets the caller keep bytes.
        if (r.gone) {
            code = ERR_DRIVE_GONE;
            heldBeforeGone = r.held;
        } else if (r.stopped) {
            code = ERR_STOPPED;
        }
    }
    if (failed) {
        // The bytes a drive gave before it went are real: the caller may keep them.
        *read = quint32(heldBeforeGone);
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IOAC) READ DRIVE GENERAL ERROR \r\n");
        storeError(m_statusInfo_pSI, code);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
    return 0;
}

// Bad sectors do not make this fail. If the third of 8 sectors is unreadable, it returns 0 with
// *read at 4096 and appends sector + 2 to the list, so a caller that must tell zeros from data has
// to pass one. The current sector is neither used nor changed.
quint32 IOAccessClass::m_readSalvage_u32(quint64 sector, quint32 size, void* buffer, quint32* read,
                                         QVector<quint64>* unreadable)
{
    if (!readable(sector, size, buffer, read))
        return quint32(-1);
    const SalvagingReader::Result r =
        m_reader->read(sector, static_cast<char*>(buffer), size, SalvagingReader::AtUnreadable::ReadOn, stopTest());
    *read = quint32(r.held);
    // What a stop left untried, and what a drive that went away never gave, is no data. The
    // bytes before the place where the drive went are, and so are the sectors among them
    // that failed on their own.
    if (r.gone || r.stopped) {
        if (r.stopped) {
            *read = 0;
            storeError(m_statusInfo_pSI, ERR_STOPPED);
        } else if (unreadable) {
            *unreadable += r.unreadable;
        }
        // For a vanished drive no error is stored here, as the callback set at opening stores
        // ERR_DRIVE_GONE.
        return quint32(-1);
    }
    if (!r.unreadable.isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE, %1 SECTORS UNREADABLE, FILLED WITH ZEROS \r\n", r.unreadable.size());
        storeError(m_statusInfo_pSI, ERR_READ);
        if (unreadable)
            *unreadable += r.unreadable;
    } else {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
    }
    return 0;
}

std::function<bool()> IOAccessClass::stopTest() const
{
    // On a bad area each single-sector read can take seconds: a stop is looked at between them.
    if (!m_statusInfo_pSI)
        return {};
    // The test holds the record's pointer, not this object, so the record must outlive the read.
    STATUS_INFO* status = m_statusInfo_pSI;
    return [status] { return stopRequested(status); };
}

// Closing drops the reader and this answer with it, so ask before m_closeDrive_u32.
bool IOAccessClass::m_isGone_b() const { return m_reader && m_reader->isGone(); }

bool IOAccessClass::m_stopRequested_b() const { return stopRequested(m_statusInfo_pSI); }

quint32 IOAccessClass::m_closeDrive_u32()
{
    // Reader first: it refers to the device.
    m_reader.reset();
    m_device.reset();
    return 0;
}

bool IOAccessClass::m_isUnreadable_b(quint64 sector) const { return m_reader && m_reader->isUnreadable(sector); }

quint64 IOAccessClass::m_getSourceSize_u64() const { return m_device ? m_device->size() : 0; }

bool IOAccessClass::m_readExact_b(quint64 sector, quint32 size, void* buffer)
{
    quint32 got = 0;
    m_setSector_v(sector);
    if (m_readDrive_u32(size, buffer, &got) != 0)
        return false;
    // The plain read accepts a short result at the end of the source: asked for 4096 bytes with
    // 1024 left, it returns 0 and got is 1024. Here that becomes a read error.
    if (got != size) {
        storeError(m_statusInfo_pSI, ERR_READ);
        return false;
    }
    return true;
}
