#pragma once
// The sector reader of one drive: opens a device or image file read-only and reads N bytes
// at a 512-byte sector. It never writes and never moves its sector by itself: a caller sets
// the sector before every read.

#include "engine/drive/EngineRecords.h"

#include <QString>

#include <memory>

namespace platform {
class BlockDevice;
}
class LoggerClass;

class IOAccessClass {
public:
    IOAccessClass();
    ~IOAccessClass();
    IOAccessClass(const IOAccessClass&) = delete;
    IOAccessClass& operator=(const IOAccessClass&) = delete;

    void m_setPath_v(const QString& path);
    QString m_getPath_QS() const { return m_path_QS; }
    void m_setStatusInfo_v(STATUS_INFO* status);
    void m_setLogger_v(LoggerClass* logger);
    void m_writeLog_v(const QString& text);
    void m_setSector_v(quint64 sector);
    quint64 m_getSector_u64() const { return m_sector_u64; }

    quint32 m_openDrive_u32();
    // Reads `size` bytes at the current sector. Returns 0 on success with the bytes that
    // arrived in *read (fewer at the end of the source; the rest of the buffer is zeroed),
    // or all ones on failure.
    quint32 m_readDrive_u32(quint32 size, void* buffer, quint32* read);
    quint32 m_closeDrive_u32();

    bool m_isOpen_b() const { return m_device != nullptr; }
    // Size of the open source in bytes, 0 when closed.
    quint64 m_getSourceSize_u64() const;

    // Reads exactly `size` bytes at `sector`; a short read counts as a failure. The form
    // most callers want: nothing beyond the end of the source is ever parsed as data.
    bool m_readExact_b(quint64 sector, quint32 size, void* buffer);

private:
    std::unique_ptr<platform::BlockDevice> m_device;
    STATUS_INFO* m_statusInfo_pSI = nullptr;
    LoggerClass* m_logger_p = nullptr;
    QString m_path_QS;
    quint64 m_sector_u64 = 0;
};
