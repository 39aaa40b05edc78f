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
const char LIMIT_LINE[] = "\r\n LOG LIMIT OF %1 BYTES REACHED - LATER LINES DROPPED \r\n";

} // namespace

LoggerClass::~LoggerClass()
{
    QMutexLocker lock(&m_mutex);
    flushLocked();
}

quint32 LoggerClass::m_setLogFile_u32(const QString& path, STATUS_INFO* status)
{
    QMutexLocker lock(&m_mutex);
    flushLocked();
    m_statusInfo_pSI.store(status, std::memory_order_release);
    m_open_b.store(false, std::memory_order_release);
    m_full_b.store(false, std::memory_order_relaxed);
    m_taken_u64 = 0;
    if (m_file.isOpen())
        m_file.close();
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
    return 1;
}

void LoggerClass::m_writeLog_v(QString text)
{
    const QByteArray bytes = text.toLatin1();
    append(bytes.constData(), bytes.size());
}

void LoggerClass::m_writeLatin1_v(const char* text)
{
    if (text)
        append(text, qsizetype(strlen(text)));
}

void LoggerClass::append(const char* bytes, qsizetype length)
{
    QMutexLocker lock(&m_mutex);
    const STATUS_INFO* status = m_statusInfo_pSI.load(std::memory_order_relaxed);
    if (status && status->logEnabled_u8.load(std::memory_order_relaxed) == 0)
        return;
    if (!m_file.isOpen() || m_full_b.load(std::memory_order_relaxed))
        return;
    // Room is kept for the line about the limit, its number at its longest.
    constexpr quint64 LIMIT_LINE_ROOM = sizeof(LIMIT_LINE) + 20;
    if (m_taken_u64 + quint64(length) + LIMIT_LINE_ROOM > m_limit_u64) {
        // The last line the file gets says why it ends.
        const QByteArray last = QString::fromLatin1(LIMIT_LINE).arg(m_limit_u64).toLatin1();
        m_buffer.append(last.constData(), size_t(last.size()));
        m_taken_u64 += quint64(last.size());
        m_full_b.store(true, std::memory_order_relaxed);
        flushLocked();
        return;
    }
    m_buffer.append(bytes, size_t(length));
    m_taken_u64 += quint64(length);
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
    if (!m_buffer.empty() && m_file.isOpen())
        m_file.write(m_buffer.data(), qint64(m_buffer.size()));
    m_buffer.clear();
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
