#include "engine/drive/LoggerClass.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cstring>

namespace {

// Lines gather up to this before they go to the file in one write.
constexpr size_t BUFFER_BYTES = 256 * 1024;
// A crash loses at most the lines of this long.
constexpr unsigned long FLUSH_INTERVAL_MS = 1000;
const char LEFT_OUT_LINE[] = "\r\n (LOG) LIMIT OF %1 BYTES REACHED, LINES LEFT OUT %2 \r\n";

} // namespace

namespace logdetail {

void format(std::string& out, const char* fmt, const std::string* args, int count)
{
    for (const char* p = fmt; *p;) {
        if (p[0] == '%' && p[1] >= '0' && p[1] <= '9') {
            int number = p[1] - '0';
            int digits = 1;
            if (p[2] >= '0' && p[2] <= '9') {
                number = number * 10 + (p[2] - '0');
                digits = 2;
            }
            if (number >= 1 && number <= count) {
                out += args[number - 1];
                p += 1 + digits;
                continue;
            }
        }
        out += *p++;
    }
}

} // namespace logdetail

LoggerClass::~LoggerClass()
{
    {
        QMutexLocker lock(&m_mutex);
        closeLocked();
        m_stopFlusher_b = true;
        m_wake.wakeAll();
    }
    if (m_flusher.joinable())
        m_flusher.join();
}

quint32 LoggerClass::m_setLogFile_u32(const QString& path, STATUS_INFO* status)
{
    QMutexLocker lock(&m_mutex);
    closeLocked();
    m_statusInfo_pSI.store(status, std::memory_order_release);
    QMutexLocker fileLock(&m_fileMutex);
    m_file.setFileName(path);
    // The lines are buffered here, so the file itself writes through.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (!m_file.open(mode)) {
        // A program folder that users cannot write is normal; keep the log per user instead.
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (dir.isEmpty() || !QDir().mkpath(dir))
            return 0;
        m_file.setFileName(QDir(dir).filePath(QFileInfo(path).fileName()));
        if (!m_file.open(mode))
            return 0;
    }
    m_open_b.store(true, std::memory_order_release);
    if (!m_flusher.joinable())
        m_flusher = std::thread([this] { flusherLoop(); });
    return 1;
}

void LoggerClass::closeLocked()
{
    if (m_open_b.load(std::memory_order_relaxed))
        reportLeftOutLocked();
    // Written with m_mutex held: no line for the next file may slip into this one.
    QMutexLocker fileLock(&m_fileMutex);
    if (m_file.isOpen() && !m_buffer.empty())
        m_file.write(m_buffer.data(), qint64(m_buffer.size()));
    m_buffer.clear();
    m_open_b.store(false, std::memory_order_release);
    m_full_b.store(false, std::memory_order_relaxed);
    m_ceiling_b.store(false, std::memory_order_relaxed);
    m_taken_u64 = 0;
    m_reported_u64 = 0;
    m_leftOut_u64.store(0, std::memory_order_relaxed);
    if (m_file.isOpen())
        m_file.close();
}

void LoggerClass::m_writeLog_v(QString text)
{
    m_writeLine_v(text, LogKind::Step);
}

void LoggerClass::m_writeLine_v(const QString& text, LogKind kind)
{
    if (!m_takes_b(kind))
        return;
    const QByteArray bytes = text.toLatin1();
    append(bytes.constData(), bytes.size(), kind);
}

void LoggerClass::m_writeLatin1_v(const char* text, LogKind kind)
{
    if (text)
        append(text, qsizetype(strlen(text)), kind);
}

void LoggerClass::m_writeBytes_v(const char* bytes, qsizetype length, LogKind kind)
{
    append(bytes, length, kind);
}

void LoggerClass::append(const char* bytes, qsizetype length, LogKind kind)
{
    QMutexLocker lock(&m_mutex);
    if (!m_isOn_b())
        return;
    const quint64 after = m_taken_u64 + quint64(length);
    if (kind == LogKind::Step) {
        if (m_full_b.load(std::memory_order_relaxed) || after > m_limit_u64) {
            m_full_b.store(true, std::memory_order_relaxed);
            countLeftOut();
            return;
        }
        putLocked(bytes, size_t(length));
        return;
    }
    // Kept lines: the closing line is one line and always fits.
    if (kind != LogKind::Closing && (m_ceiling_b.load(std::memory_order_relaxed) || after > 2 * m_limit_u64)) {
        m_ceiling_b.store(true, std::memory_order_relaxed);
        countLeftOut();
        return;
    }
    // The reader learns of the gap before the first kept line behind it, and of its full
    // size before the last.
    if (m_reported_u64 == 0 || kind == LogKind::Closing)
        reportLeftOutLocked();
    putLocked(bytes, size_t(length));
    if (kind != LogKind::Operation)
        flushLocked();
}

void LoggerClass::reportLeftOutLocked()
{
    const quint64 leftOut = m_leftOut_u64.load(std::memory_order_relaxed);
    if (leftOut <= m_reported_u64)
        return;
    m_reported_u64 = leftOut;
    const QByteArray line = QString::fromLatin1(LEFT_OUT_LINE).arg(m_limit_u64).arg(leftOut).toLatin1();
    putLocked(line.constData(), size_t(line.size()));
}

void LoggerClass::putLocked(const char* bytes, size_t length)
{
    m_buffer.append(bytes, length);
    m_taken_u64 += length;
    if (m_buffer.size() >= BUFFER_BYTES)
        flushLocked();
}

void LoggerClass::m_flush_v()
{
    QMutexLocker lock(&m_mutex);
    flushLocked();
}

void LoggerClass::flushLocked()
{
    if (m_buffer.empty())
        return;
    // The file lock is taken before m_mutex is let go, so buffers reach the file in the order
    // they were filled; meanwhile other lines gather in the emptied buffer.
    m_fileMutex.lock();
    m_writing.swap(m_buffer);
    m_mutex.unlock();
    if (m_file.isOpen())
        m_file.write(m_writing.data(), qint64(m_writing.size()));
    m_writing.clear();
    m_fileMutex.unlock();
    m_mutex.lock();
}

void LoggerClass::flusherLoop()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stopFlusher_b) {
        m_wake.wait(&m_mutex, FLUSH_INTERVAL_MS);
        flushLocked();
    }
}

void LoggerClass::m_setLimit_v(quint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_limit_u64 = bytes;
}

QString logTimeText()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}
