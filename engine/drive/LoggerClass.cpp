#include "engine/drive/LoggerClass.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

quint32 LoggerClass::m_setLogFile_u32(const QString& path, STATUS_INFO* status)
{
    QMutexLocker lock(&m_mutex);
    m_statusInfo_pSI.store(status, std::memory_order_release);
    m_open_b.store(false, std::memory_order_release);
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly)) {
        // A program folder that users cannot write is normal; keep the log per user instead.
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (dir.isEmpty() || !QDir().mkpath(dir))
            return 0;
        m_file.setFileName(QDir(dir).filePath(QFileInfo(path).fileName()));
        if (!m_file.open(QIODevice::WriteOnly))
            return 0;
    }
    m_open_b.store(true, std::memory_order_release);
    return 1;
}

void LoggerClass::m_writeLog_v(QString text)
{
    QMutexLocker lock(&m_mutex);
    const STATUS_INFO* status = m_statusInfo_pSI.load(std::memory_order_relaxed);
    if (status && status->logEnabled_u8.load(std::memory_order_relaxed) == 0)
        return;
    if (!m_file.isOpen())
        return;
    m_file.write(text.toLatin1());
}

QString logTimeText()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}
