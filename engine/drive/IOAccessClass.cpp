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
    writeLogLine(m_logger_p, "\r\n (IOAC) OPEN DRIVE %1 \r\n", m_path_QS);
    int error = 0;
    m_device = platform::openReadOnly(m_path_QS, &error);
    if (!m_device) {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE GENERAL ERROR - CAN'T OPEN DRIVE \r\n");
        storeError(m_statusInfo_pSI, ERR_OPEN);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
    return 0;
}

quint32 IOAccessClass::m_readDrive_u32(quint32 size, void* buffer, quint32* read)
{
    if (!buffer) {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE ERROR - INVALID OUTPUT BUFFER \r\n");
        return quint32(-1);
    }
    if (!read) {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE ERROR - INVALID SIZE POINTER \r\n");
        return quint32(-1);
    }
    const quint8 retries = m_statusInfo_pSI ? m_statusInfo_pSI->readRetries_u8 : 1;
    const quint64 offset = m_sector_u64 * 512;
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE, SIZE %1 OFFSET HI %2 LOW %3 \r\n", size,
                 qint32(quint32(offset >> 32)), qint32(quint32(offset)));
    // A closed reader and a sector whose byte offset is past what a file offset can hold fail
    // as a seek.
    if (!m_device || m_sector_u64 > quint64(std::numeric_limits<qint64>::max()) / 512) {
        writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE ERROR - INVALID SIZE POINTER \r\n");
        storeError(m_statusInfo_pSI, ERR_SEEK);
        return quint32(-1);
    }
    *read = 0;
    if (retries != 255) {
        for (int attempt = 0; attempt <= int(retries); ++attempt) {
            int error = 0;
            const qint64 got = m_device->readAt(offset, buffer, size, &error);
            if (got >= 0) {
                *read = quint32(got);
                // Bytes that did not arrive are zeroed, so a short read never shows stale data.
                if (quint32(got) < size)
                    std::memset(static_cast<char*>(buffer) + got, 0, size - quint32(got));
                writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE OK \r\n");
                return 0;
            }
        }
    }
    writeLogLine(m_logger_p, "\r\n (IOAC) READ DRIVE GENERAL ERROR \r\n");
    storeError(m_statusInfo_pSI, ERR_READ);
    return quint32(-1);
}

quint32 IOAccessClass::m_closeDrive_u32()
{
    m_device.reset();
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
