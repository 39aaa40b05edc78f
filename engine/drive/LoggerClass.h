#pragma once
// The program's one log, "app.log": plain 8-bit text appended line by line. It is a trace
// for support; nothing reads it back. Lines are dropped (and never formatted, when written
// through writeLogLine) while STATUS_INFO::logEnabled_u8 is 0. The file never grows beyond a
// limit (a search writes several lines per sector): the line that would pass it is replaced
// by one saying that later lines are dropped, until the log is opened again. Lines are
// buffered; the worker flushes them when an operation ends, and closing flushes the rest.

#include "engine/drive/EngineRecords.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <string>
#include <type_traits>

class LoggerClass : public QObject {
    Q_OBJECT
public:
    // The most a log file holds, the closing line about dropped lines included.
    static constexpr quint64 DEFAULT_LIMIT_BYTES = 64ull * 1024 * 1024;

    LoggerClass() = default;
    ~LoggerClass() override;

    // Opens `path` write-only (emptying it), after flushing and closing the file open before;
    // the limit starts anew. When that folder cannot be written, the log goes to the per-user
    // data folder instead. Returns true when a log file is open.
    quint32 m_setLogFile_u32(const QString& path, STATUS_INFO* status);

    // True when a line written now would reach the file. Lock-free: every log line of the
    // per-sector loops asks this first, and with logging off nothing else happens there.
    bool m_isActive_b() const
    {
        if (!m_open_b.load(std::memory_order_acquire) || m_full_b.load(std::memory_order_relaxed))
            return false;
        const STATUS_INFO* status = m_statusInfo_pSI.load(std::memory_order_acquire);
        return !status || status->logEnabled_u8.load(std::memory_order_relaxed) != 0;
    }

    QString m_fileName_QS() const { return m_file.fileName(); }

    // Writes the buffered lines to the file.
    void m_flush_v();
    // A line without placeholders, given as 8-bit text: written without conversions.
    void m_writeLatin1_v(const char* text);
    // For tests: a smaller limit than DEFAULT_LIMIT_BYTES for the file open now and later ones.
    void m_setLimit_v(quint64 bytes);

public slots:
    void m_writeLog_v(QString text);

private:
    // Appends one line under the lock: dropped while logging is off or the limit is reached.
    void append(const char* bytes, qsizetype length);
    void flushLocked();

    QFile m_file;
    std::string m_buffer;
    quint64 m_taken_u64 = 0; // bytes of the open file, buffered ones included
    quint64 m_limit_u64 = DEFAULT_LIMIT_BYTES;
    std::atomic<STATUS_INFO*> m_statusInfo_pSI{nullptr};
    std::atomic<bool> m_open_b{false}; // m_file is open; changed only under m_mutex
    std::atomic<bool> m_full_b{false}; // the limit was reached; changed only under m_mutex
    mutable QMutex m_mutex; // the worker and the user interface thread both write
};

namespace logdetail {

inline QString argText(const QString& s) { return s; }
inline QString argText(const char* s) { return QString::fromLatin1(s); }
template <typename T>
QString argText(const T& v)
{
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return QString::number(int(v));
    else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>)
        return QString::number(qlonglong(v));
    else if constexpr (std::is_integral_v<U>)
        return QString::number(qulonglong(v));
    else if constexpr (std::is_enum_v<U>)
        return QString::number(qlonglong(v));
    else
        return QString::number(v.load()); // std::atomic fields
}

} // namespace logdetail

// Formats a log line with "%1", "%2" ... placeholders in one pass (a file name holding "%2"
// stays as it is) and writes it; nothing is formatted while the log would drop the line.
template <typename... Args>
void writeLogLine(LoggerClass* logger, const char* format, const Args&... args)
{
    if (!logger || !format || !logger->m_isActive_b())
        return;
    if constexpr (sizeof...(Args) == 0) {
        logger->m_writeLatin1_v(format);
    } else {
        const QString text = QString::fromLatin1(format).arg(logdetail::argText(args)...);
        logger->m_writeLog_v(text);
    }
}

// The current local date and time as the START and STOP lines of the worker show it.
QString logTimeText();
