#pragma once
// The sector reader of one drive: opens a device or image file read-only and reads N bytes
// at a 512-byte sector. It never writes and never moves its sector by itself: a caller sets
// the sector before every read.
//
// On a failing disk it reads through a SalvagingReader, opened with the source: every sector
// that can be read is kept, and each unreadable one is asked of the disk as few times as can
// be within an operation (an operation opens the reader at its start and closes it at its end).

#include "engine/drive/EngineRecords.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace platform {
class BlockDevice;
}
class LoggerClass;
class SalvagingReader;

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

    // Opens the path; the memory of unreadable sectors starts empty.
    quint32 m_openDrive_u32();
    // Reads `size` bytes at the current sector. Returns 0 on success with the bytes that
    // arrived in *read (fewer at the end of the source; the rest of the buffer is zeroed),
    // or all ones when any sector of the range cannot be read, the drive stopped answering,
    // or a stop came between the single-sector reads of a bad area. When the drive stopped
    // answering inside the range, *read holds the bytes it gave before it went, which are in
    // the buffer; after any other failure it is 0.
    quint32 m_readDrive_u32(quint32 size, void* buffer, quint32* read);
    // Reads `size` bytes at `sector` keeping every sector that can be read: each unreadable
    // one is zero-filled and its number appended to *unreadable (when given), in order.
    // Returns 0 with the bytes the source holds in the range in *read (fewer at its end, the
    // rest zeroed), error 411 stored when a sector was unreadable; all ones when nothing
    // could be tried (closed reader, missing argument), when the drive stopped answering, and
    // when a stop ended the read early. When the drive stopped answering inside the range,
    // *read holds the bytes it gave before it went (with the unreadable sectors among them
    // listed); after a stop it is 0.
    quint32 m_readSalvage_u32(quint64 sector, quint32 size, void* buffer, quint32* read,
                              QVector<quint64>* unreadable = nullptr);
    quint32 m_closeDrive_u32();

    // True when `sector` failed to read since the reader was opened.
    bool m_isUnreadable_b(quint64 sector) const;
    // True once the drive stopped answering since the reader was opened (disconnected, or
    // shrunk): every later read fails at once without asking it, and the status record holds
    // the sector in goneAt_u64 with its stop flag set, so that the operation ends.
    bool m_isGone_b() const;
    // True while the operation is to end: a Cancel, or a drive that stopped answering (which
    // sets the stop flag too). A read that failed then proves no bad sector: it may not have
    // been tried.
    bool m_stopRequested_b() const;

    bool m_isOpen_b() const { return m_device != nullptr; }
    // Size of the open source in bytes, 0 when closed.
    quint64 m_getSourceSize_u64() const;

    // Reads exactly `size` bytes at `sector`; a short read counts as a failure. The form
    // most callers want: nothing beyond the end of the source is ever parsed as data.
    bool m_readExact_b(quint64 sector, quint32 size, void* buffer);

private:
    // Checks the arguments and the reader before a read; false (with the log line and the
    // error stored) when the read cannot be tried.
    bool readable(quint64 sector, quint32 size, const void* buffer, const quint32* read);
    // The status record's stop flag as the salvage reader's stop test; none without a record.
    std::function<bool()> stopTest() const;

    std::unique_ptr<platform::BlockDevice> m_device;
    // Over m_device while it is open.
    std::unique_ptr<SalvagingReader> m_reader;
    STATUS_INFO* m_statusInfo_pSI = nullptr;
    LoggerClass* m_logger_p = nullptr;
    QString m_path_QS;
    quint64 m_sector_u64 = 0;
};
