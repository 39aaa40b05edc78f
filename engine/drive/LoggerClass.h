#pragma once
// The program's one log, "app.log": plain 8-bit text appended line by line. It is a trace
// for support; nothing reads it back. Lines are dropped (and never formatted, when written
// through writeLogLine) while STATUS_INFO::logEnabled_u8 is 0.
// A search writes several lines per sector, so the file has a limit: past it the step lines
// stop, while error lines, the lines that open and end an operation and the closing line are
// still written, after one line saying how many lines were left out. Those kept lines have a
// ceiling of their own (twice the limit), so a drive that fails every read cannot fill the
// disk either. Lines are gathered in a buffer that reaches the file at least once a second
// (the log's own thread writes it) and at once for an error or closing line.

#include "engine/drive/EngineRecords.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <charconv>
#include <string>
#include <thread>
#include <type_traits>

// What a line is to the log: step lines (one per sector or element, the default) stop at the
// limit; the others are kept past it.
enum class LogKind : quint8 {
    Step,
    Error,     // a failure with its reason: kept, and in the file at once
    Operation, // opens or ends an operation, with its result: kept
    Closing,   // the program's last line: always written, and in the file at once
};

class LoggerClass : public QObject {
    Q_OBJECT
public:
    // The most a log file holds of step lines.
    static constexpr quint64 DEFAULT_LIMIT_BYTES = 64ull * 1024 * 1024;

    LoggerClass() = default;
    ~LoggerClass() override;

    // Opens `path` write-only (emptying it), after flushing and closing the file open before;
    // the limit and the count of lines left out start anew. When that folder cannot be
    // written, the log goes to the per-user data folder instead. Returns true when open.
    quint32 m_setLogFile_u32(const QString& path, STATUS_INFO* status);

    // True when the log is open and switched on, whatever its limit. Lock-free.
    bool m_isOn_b() const
    {
        if (!m_open_b.load(std::memory_order_acquire))
            return false;
        const STATUS_INFO* status = m_statusInfo_pSI.load(std::memory_order_acquire);
        return !status || status->logEnabled_u8.load(std::memory_order_relaxed) != 0;
    }

    // True when a line of `kind` written now would reach the file. Lock-free: every log line
    // of the per-sector loops asks this first, and with logging off nothing else happens there.
    bool m_isActive_b(LogKind kind = LogKind::Step) const
    {
        if (!m_isOn_b())
            return false;
        switch (kind) {
        case LogKind::Step:
            return !m_full_b.load(std::memory_order_relaxed);
        case LogKind::Closing:
            return true;
        default:
            return !m_ceiling_b.load(std::memory_order_relaxed);
        }
    }

    // Like m_isActive_b, but a line that the limit stops is counted as left out.
    bool m_takes_b(LogKind kind)
    {
        if (m_isActive_b(kind))
            return true;
        if (m_isOn_b())
            countLeftOut();
        return false;
    }

    QString m_fileName_QS() const { return m_file.fileName(); }

    // Writes the buffered lines to the file.
    void m_flush_v();
    // A line without placeholders, given as 8-bit text: written without conversions.
    void m_writeLatin1_v(const char* text, LogKind kind = LogKind::Step);
    // A line already in 8-bit text.
    void m_writeBytes_v(const char* bytes, qsizetype length, LogKind kind = LogKind::Step);
    void m_writeLine_v(const QString& text, LogKind kind);
    // For tests: a smaller limit than DEFAULT_LIMIT_BYTES for the file open now and later ones.
    void m_setLimit_v(quint64 bytes);

public slots:
    void m_writeLog_v(QString text);

private:
    // The search writes past the limit millions of times a second; a plain load and store
    // keeps that cheap. Two threads dropping lines at the same moment may lose a count,
    // which the user interface thread, idle while the worker runs, hardly ever does.
    void countLeftOut()
    {
        m_leftOut_u64.store(m_leftOut_u64.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Appends one line under the lock, as its kind and the limits allow.
    void append(const char* bytes, qsizetype length, LogKind kind);
    void putLocked(const char* bytes, size_t length);
    // Writes the line about the lines left out when there are more than it said last.
    void reportLeftOutLocked();
    // Hands the buffer to the file; called with m_mutex held, returns with it held.
    void flushLocked();
    void closeLocked();
    void flusherLoop();

    QFile m_file;
    std::string m_buffer;
    std::string m_writing; // the buffer being written, under m_fileMutex
    quint64 m_taken_u64 = 0; // bytes of the open file, buffered ones included
    quint64 m_limit_u64 = DEFAULT_LIMIT_BYTES;
    quint64 m_reported_u64 = 0; // lines left out that the file already says
    bool m_stopFlusher_b = false;
    std::atomic<quint64> m_leftOut_u64{0};
    std::atomic<STATUS_INFO*> m_statusInfo_pSI{nullptr};
    std::atomic<bool> m_open_b{false}; // m_file is open; changed only under m_mutex
    std::atomic<bool> m_full_b{false}; // step lines reached the limit; changed only under m_mutex
    std::atomic<bool> m_ceiling_b{false}; // kept lines reached theirs; changed only under m_mutex
    mutable QMutex m_mutex; // the worker and the user interface thread both write
    QMutex m_fileMutex; // keeps buffers in order while one is written without m_mutex
    QWaitCondition m_wake;
    std::thread m_flusher;
};

namespace logdetail {

inline void appendArg(std::string& out, const QString& s)
{
    const QByteArray bytes = s.toLatin1();
    out.append(bytes.constData(), size_t(bytes.size()));
}
inline void appendArg(std::string& out, const char* s) { out.append(s ? s : ""); }
template <typename T>
void appendArg(std::string& out, const T& v)
{
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        out += v ? '1' : '0';
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
        using N = std::conditional_t<std::is_enum_v<U>, qlonglong,
                                     std::conditional_t<std::is_signed_v<U>, qlonglong, qulonglong>>;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, N(v)).ptr;
        out.append(digits, size_t(end - digits));
    } else if constexpr (std::is_floating_point_v<U>) {
        appendArg(out, QString::number(v));
    } else {
        appendArg(out, v.load()); // std::atomic fields
    }
}

// Replaces "%1" ... "%n" by the arguments in one pass, as QString::arg with several
// arguments does for the log's formats: a value holding "%2" stays as it is.
void format(std::string& out, const char* format, const std::string* args, int count);

template <typename... Args>
void formatLine(std::string& out, const char* fmt, const Args&... args)
{
    std::string texts[sizeof...(Args)];
    int i = 0;
    ((appendArg(texts[i++], args)), ...);
    format(out, fmt, texts, int(sizeof...(Args)));
}

} // namespace logdetail

// Formats a log line with "%1", "%2" ... placeholders and writes it as a line of `kind`;
// nothing is formatted while the log would drop the line.
template <typename... Args>
void writeLogLine(LoggerClass* logger, LogKind kind, const char* format, const Args&... args)
{
    if (!logger || !format || !logger->m_takes_b(kind))
        return;
    if constexpr (sizeof...(Args) == 0) {
        logger->m_writeLatin1_v(format, kind);
    } else {
        std::string line;
        logdetail::formatLine(line, format, args...);
        logger->m_writeBytes_v(line.data(), qsizetype(line.size()), kind);
    }
}

// A step line, the log's most common kind.
template <typename... Args>
void writeLogLine(LoggerClass* logger, const char* format, const Args&... args)
{
    writeLogLine(logger, LogKind::Step, format, args...);
}

// The current local date and time as the START and STOP lines of the worker show it.
QString logTimeText();
