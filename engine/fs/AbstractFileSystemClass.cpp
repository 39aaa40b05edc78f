#include "engine/fs/AbstractFileSystemClass.h"

#include "engine/drive/LoggerClass.h"
#include "engine/fs/RecordPool.h"
#include "engine/fs/TimeCodes.h"

#include <QCoreApplication>

#include <new>
#include <vector>

AbstractFileSystemClass::AbstractFileSystemClass() : QObject(nullptr) {}

AbstractFileSystemClass::~AbstractFileSystemClass() = default;

void AbstractFileSystemClass::m_setLogger_v(LoggerClass* logger)
{
    if (logger)
        m_logger_p = logger;
}

void AbstractFileSystemClass::m_writeLog_v(QString text)
{
    if (m_logger_p)
        m_logger_p->m_writeLog_v(text);
}

quint32 AbstractFileSystemClass::m_allocElem_u32(STRUCTURE_ELEMENT** out)
{
    if (!out)
        return quint32(-1);
    // A scan of a large volume makes millions of elements: they come from a pool.
    void* storage = RecordPool<sizeof(STRUCTURE_ELEMENT)>::instance().allocate();
    *out = storage ? new (storage) STRUCTURE_ELEMENT : nullptr;
    return *out ? 0 : quint32(-1);
}

quint32 AbstractFileSystemClass::m_freeElem_u32(STRUCTURE_ELEMENT** elem)
{
    if (elem && *elem) {
        (*elem)->~STRUCTURE_ELEMENT();
        RecordPool<sizeof(STRUCTURE_ELEMENT)>::instance().release(*elem);
        *elem = nullptr;
    }
    return 0;
}

quint32 AbstractFileSystemClass::m_freeElemTree_u32(STRUCTURE_ELEMENT** head)
{
    if (!head)
        return 0;
    // An explicit stack: a hostile disk can nest folders deeper than the call stack allows.
    std::vector<STRUCTURE_ELEMENT*> chains;
    if (*head)
        chains.push_back(*head);
    while (!chains.empty()) {
        STRUCTURE_ELEMENT* e = chains.back();
        chains.pop_back();
        while (e) {
            STRUCTURE_ELEMENT* next = e->next_pSE;
            if (e->firstChild_pSE)
                chains.push_back(e->firstChild_pSE);
            m_freeElem_u32(&e);
            e = next;
        }
    }
    *head = nullptr;
    return 0;
}

void AbstractFileSystemClass::m_reverseBytes_v(void* data, qint8 count)
{
    if (!data || count <= 0)
        return;
    auto* b = static_cast<unsigned char*>(data);
    for (int i = 0, j = count - 1; i < j; ++i, --j)
        std::swap(b[i], b[j]);
}

QString AbstractFileSystemClass::m_fromWChar_QS(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

QString AbstractFileSystemClass::m_sizeText_QS(quint64 n)
{
    if (n < 1024)
        return QString::number(n) + QCoreApplication::translate("QObject", " bytes");
    if (n < (quint64(1) << 20))
        return QString::number(double(n) / 1024, 'f', 2) + QLatin1String(" KB");
    if (n < (quint64(1) << 30))
        return QString::number(double(n >> 10) / 1024, 'f', 2) + QLatin1String(" MB");
    if (n < (quint64(1) << 40))
        return QString::number(double(n >> 20) / 1024, 'f', 2) + QLatin1String(" GB");
    return QString::number(double(n >> 30) / 1024, 'f', 2) + QLatin1String(" TB");
}

QString AbstractFileSystemClass::m_dateText_QS(quint64 t)
{
    // A missing time or an impossible DOS date shows no date rather than a made-up one.
    if (t == timecodes::MISSING_TIME)
        return QString();
    if (timecodes::isDosDate(t)) {
        const QDate d = timecodes::dosDate(t);
        if (!d.isValid())
            return QString();
        return QStringLiteral("%1/%2/%3")
            .arg(d.month(), 2, 10, QLatin1Char('0'))
            .arg(d.day(), 2, 10, QLatin1Char('0'))
            .arg(d.year());
    }
    const QDateTime when = timecodes::fileTime(t);
    if (!when.isValid())
        return QString();
    static const QString monthFirst = QStringLiteral("MM/dd/yyyy");
    const bool keepOrder = QCoreApplication::translate("QObject", "MM/dd/yyyy") == monthFirst;
    return when.date().toString(keepOrder ? monthFirst : QStringLiteral("dd/MM/yyyy"));
}

bool AbstractFileSystemClass::m_isListed_b(quint32 attributes, bool deleted, quint16 filter)
{
    if (deleted && !(filter & FILTER_DELETED))
        return false;
    const quint32 special = attributes & (FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM);
    return special == 0 || (special & filter) != 0;
}
