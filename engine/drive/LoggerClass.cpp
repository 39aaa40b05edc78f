#include "engine/drive/LoggerClass.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

quint32 LoggerClass::m_setLogFile_u32(const QString& path, STATUS_INFO* status)
{
    QMutexLocker lock(&m_mutex);
    m_statusInfo_pSI = status;
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    if (m_file.open(QIODevice::WriteOnly))
        return 1;
    // A program folder that users cannot write is normal; keep the log per user instead.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return 0;
    m_file.setFileName(QDir(dir).filePath(QFileInfo(path).fileName()));
    return m_file.open(QIODevice::WriteOnly) ? 1 : 0;
}

bool LoggerClass::m_isActive_b() const
{
    QMutexLocker lock(&m_mutex);
    if (m_statusInfo_pSI && m_statusInfo_pSI->logEnabled_u8.load(std::memory_order_relaxed) == 0)
        return false;
    return m_file.isOpen();
}

void LoggerClass::m_writeLog_v(QString text)
{
    QMutexLocker lock(&m_mutex);
    if (m_statusInfo_pSI && m_statusInfo_pSI->logEnabled_u8.load(std::memory_order_relaxed) == 0)
        return;
    if (!m_file.isOpen())
        return;
    m_file.write(text.toLatin1());
}

QString logTimeText()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}
