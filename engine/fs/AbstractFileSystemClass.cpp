/*
 * Holds the element helpers, texts and scan steps that the file system engines share. openForScan
 * comes first, then newScanRoot, which frees the old tree; folder reads go through
 * readFolderSectors, and orphans and RAW results end up as extra folders under the root. Elements
 * live in a shared pool, so they are made and freed through m_allocElem_u32 and m_freeElem_u32,
 * not with new and delete. Unreadable folder sectors gather in one set, which feeds both the
 * counter and the closing log line.
 */
#include "engine/fs/AbstractFileSystemClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/RawFilesClass.h"
#include "engine/fs/RecordPool.h"
#include "engine/fs/TimeCodes.h"

#include <QCoreApplication>

#include <new>
#include <vector>

AbstractFileSystemClass::AbstractFileSystemClass() : QObject(nullptr) {}

AbstractFileSystemClass::~AbstractFileSystemClass() = default;

// A null logger is ignored, so the one set before stays in use.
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

// Returns 0 on success, else all ones; when the pool has no storage, *out is null.
quint32 AbstractFileSystemClass::m_allocElem_u32(STRUCTURE_ELEMENT** out)
{
    if (!out)
        return quint32(-1);
    // A scan of a large volume makes millions of elements: they come from a pool.
    void* storage = RecordPool<sizeof(STRUCTURE_ELEMENT)>::instance().allocate();
    *out = storage ? new (storage) STRUCTURE_ELEMENT : nullptr;
    return *out ? 0 : quint32(-1);
}

// Frees this one element and nulls the caller's pointer. Children and siblings stay, so their
// links have to be read beforehand.
quint32 AbstractFileSystemClass::m_freeElem_u32(STRUCTURE_ELEMENT** elem)
{
    if (elem && *elem) {
        (*elem)->~STRUCTURE_ELEMENT();
        // The destructor has to run before this, as it releases the strings and extents the
        // element owns.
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
        // Each stack entry heads a sibling chain. For a root A with children B and C, the stack
        // holds A, then B, and the walk from B reaches C through next_pSE.
        STRUCTURE_ELEMENT* e = chains.back();
        chains.pop_back();
        while (e) {
            // Both links are read before the element is freed; m_freeElem_u32 also sets e to null.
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
    // 01 02 03 04 becomes 04 03 02 01; with an odd count the middle byte stays.
    for (int i = 0, j = count - 1; i < j; ++i, --j)
        std::swap(b[i], b[j]);
}

QString AbstractFileSystemClass::m_fromWChar_QS(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// The unit is chosen from the exact count, before rounding, so 1048575 bytes shows as 1024.00 KB,
// not 1.00 MB.
QString AbstractFileSystemClass::m_sizeText_QS(quint64 n)
{
    if (n < 1024)
        return QString::number(n) + QCoreApplication::translate("QObject", " bytes");
    if (n < (quint64(1) << 20))
        return QString::number(double(n) / 1024, 'f', 2) + QLatin1String(" KB");
    // The lowest 10 bits are dropped first: 1572864 >> 10 is 1536, and 1536 / 1024 gives 1.50 MB.
    // GB and TB work alike with larger shifts.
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
    QDate day;
    // The value can hold a DOS date or a file time, so this test has to come before either
    // conversion.
    if (timecodes::isDosDate(t)) {
        day = timecodes::dosDate(t);
    } else {
        const QDateTime when = timecodes::fileTime(t);
        if (when.isValid())
            day = when.date();
    }
    if (!day.isValid())
        return QString();
    // The translation gives the day order of the window's language (dd/MM/yyyy in Portuguese).
    static const QString monthFirst = QStringLiteral("MM/dd/yyyy");
    // The translation is compared, not used as a format: untranslated text comes back unchanged
    // and keeps the month first, and any other result selects dd/MM/yyyy.
    const bool keepOrder = QCoreApplication::translate("QObject", "MM/dd/yyyy") == monthFirst;
    return day.toString(keepOrder ? monthFirst : QStringLiteral("dd/MM/yyyy"));
}

bool AbstractFileSystemClass::m_isListed_b(quint32 attributes, bool deleted, quint16 filter)
{
    if (deleted && !(filter & FILTER_DELETED))
        return false;
    // One matching bit is enough: a hidden system file is listed when the filter has just the
    // system bit. Entries with none of the three bits pass this test under any filter.
    const quint32 special = attributes & (FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM);
    return special == 0 || (special & filter) != 0;
}

bool AbstractFileSystemClass::openForScan(const char* prefix, const char* scan)
{
    if (m_ioAccess_p && m_ioAccess_p->m_openDrive_u32() == 0)
        return true;
    writeLogLine(m_logger_p, LogKind::Error, "\r\n %1 SCAN DETECTED PART %2 ERROR - CAN'T OPEN DRIVE \r\n", prefix, scan);
    if (!m_ioAccess_p)
        setError(ERR_MISSING_ARGUMENT);
    return false;
}

bool AbstractFileSystemClass::readFolderSectors(const char* prefix, quint64 sector, quint32 bytes, char* buffer,
                                                QVector<quint64>* bad)
{
    // A failing disk: the entries of every sector that can still be read are kept.
    quint32 got = 0;
    QVector<quint64> unreadable;
    // On false, nothing is added to *bad and no sector is noted, even if some were unreadable.
    if (!m_ioAccess_p || m_ioAccess_p->m_readSalvage_u32(sector, bytes, buffer, &got, &unreadable) != 0 || got != bytes)
        return false;
    for (const quint64 s : qAsConst(unreadable)) {
        // The list is not cleared here, so a caller that reuses it also keeps the sectors of
        // earlier calls.
        bad->append(s);
        noteUnreadableFolderSector(prefix, s);
    }
    return true;
}

void AbstractFileSystemClass::noteUnreadableFolderSector(const char* prefix, quint64 sector)
{
    if (m_unreadableFolderSectors.contains(sector))
        return;
    m_unreadableFolderSectors.insert(sector);
    writeLogLine(m_logger_p, LogKind::Error, "\r\n %1 READ DIRECTORY ERROR - CAN'T READ SECTOR %2 \r\n", prefix, sector);
    if (m_displayInfo_pDI)
        ++m_displayInfo_pDI->unreadableDirSectors_u32;
}

void AbstractFileSystemClass::logUnreadableFolderSectors(const char* prefix, const char* scan)
{
    if (!m_unreadableFolderSectors.isEmpty())
        writeLogLine(m_logger_p, LogKind::Error, "\r\n %1 SCAN DETECTED PART %2 ERROR - UNREADABLE FOLDER SECTORS %3 \r\n",
                     prefix, scan, m_unreadableFolderSectors.size());
}

// Needs a reader opened by openForScan, as the failure path closes it through m_ioAccess_p.
STRUCTURE_ELEMENT* AbstractFileSystemClass::newScanRoot(const char* prefix, const char* scan, quint64 rootId)
{
    // Also nulls m_rootElem_pSE, so a failed allocation leaves no pointer into the freed tree.
    m_freeElemTree_u32(&m_rootElem_pSE);
    writeLogLine(m_logger_p, "\r\n %1 SCAN DETECTED PART %2, OLD ELEMENTS CLEARED \r\n", prefix, scan);
    STRUCTURE_ELEMENT* root = nullptr;
    if (m_allocElem_u32(&root) != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n %1 SCAN DETECTED PART %2 ERROR - CAN'T ALLOCATE ROOT \r\n", prefix, scan);
        m_ioAccess_p->m_closeDrive_u32();
        setError(ERR_ALLOC_ELEM);
        return nullptr;
    }
    root->isRoot_u8 = 1;
    root->isDir_u8 = 1;
    root->id_u64 = rootId;
    return root;
}

void AbstractFileSystemClass::startRawSearch(const char* prefix)
{
    // Cleared first, so that a search enabled by an earlier scan does not carry over when the
    // filter no longer asks for one.
    m_rawEnabled_u8 = 0;
    if (m_rawFiles_p && m_statusInfo_pSI && (m_statusInfo_pSI->elemFilter_u16 & FILTER_RAW_PARTITION)) {
        writeLogLine(m_logger_p, "\r\n %1 SCAN DETECTED PART ADVANCED, INIT RAW \r\n", prefix);
        // Any result but 0 leaves the flag off, and finishRawSearch then skips addRaw.
        m_rawEnabled_u8 = m_rawFiles_p->m_initRaw_u32() == 0 ? 1 : 0;
        writeLogLine(m_logger_p, "\r\n %1 SCAN DETECTED PART ADVANCED, RAW INITIALIZED \r\n", prefix);
    }
}

void AbstractFileSystemClass::finishRawSearch(const char* prefix, const std::function<quint32()>& addRaw)
{
    if (m_rawEnabled_u8) {
        writeLogLine(m_logger_p, "\r\n %1 SCAN DETECTED PART ADVANCED, ADD RAW \r\n", prefix);
        // Runs before the search's list is freed below.
        addRaw();
        writeLogLine(m_logger_p, "\r\n %1 SCAN DETECTED PART ADVANCED, RAW ADDED \r\n", prefix);
    }
    if (m_rawFiles_p)
        m_rawFiles_p->m_clearRawElems_u32();
    m_rawEnabled_u8 = 0;
}

STRUCTURE_ELEMENT* AbstractFileSystemClass::newUnknownFolder(quint64 parentId)
{
    STRUCTURE_ELEMENT* unknown = nullptr;
    if (m_allocElem_u32(&unknown) != 0)
        return nullptr;
    unknown->isDir_u8 = 1;
    unknown->name_QS = QStringLiteral("Unknown");
    unknown->parentId_u64 = parentId;
    // Without attribute bits, m_isListed_b does not hide the folder as read-only, hidden or
    // system.
    unknown->attributes_u32 = 0;
    unknown->writeTime_u64 = 0;
    return unknown;
}

quint32 AbstractFileSystemClass::addNotListedFolder(const char* prefix, STRUCTURE_ELEMENT*& orphans)
{
    writeLogLine(m_logger_p, "\r\n %1 ADD ELEMS NOT LISTED \r\n", prefix);
    if (orphans && m_rootElem_pSE) {
        writeLogLine(m_logger_p, "\r\n %1 ADD ELEMS NOT LISTED, CREATE PARENT \r\n", prefix);
        STRUCTURE_ELEMENT* unknown = newUnknownFolder(m_rootElem_pSE->id_u64);
        // Nothing has been moved yet, so on failure the caller still holds the whole chain.
        if (!unknown) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n %1 ADD ELEMS NOT LISTED ERROR - CAN'T ALLOCATE ELEM \r\n", prefix);
            setError(ERR_ALLOC_ELEM);
            return quint32(-1);
        }
        // The chain is a sibling list already: it becomes the child list as it stands.
        unknown->firstChild_pSE = orphans;
        // Sets the parent of the chain's top level; elements below it keep theirs, and
        // parentId_u64 is not changed.
        for (STRUCTURE_ELEMENT* o = orphans; o; o = o->next_pSE)
            o->parent_pSE = unknown;
        // The tree owns the chain from here; a pointer kept by the caller could lead to freeing it
        // twice.
        orphans = nullptr;
        linkChildLast(m_rootElem_pSE, unknown);
    }
    writeLogLine(m_logger_p, "\r\n %1 ADD ELEMS NOT LISTED OK \r\n", prefix);
    return 0;
}

quint32 AbstractFileSystemClass::handOverRawFolder(const char* prefix)
{
    writeLogLine(m_logger_p, "\r\n %1 ADD RAW \r\n", prefix);
    STRUCTURE_ELEMENT* rawRoot = m_rawFiles_p ? m_rawFiles_p->m_getRootElem_pSE() : nullptr;
    // A set parent_pSE means the folder already hangs in a tree; linking it again would put it in
    // two sibling lists.
    if (rawRoot && m_rootElem_pSE && !rawRoot->parent_pSE) {
        linkChildLast(m_rootElem_pSE, rawRoot);
        m_rawFiles_p->m_setRootElem_v(nullptr);
    }
    writeLogLine(m_logger_p, "\r\n %1 ADD RAW OK \r\n", prefix);
    return 0;
}

bool AbstractFileSystemClass::readForSave(quint64 sector, quint64 needed, void* buffer, quint8* badSectors)
{
    if (m_ioAccess_p && salvageRead(*m_ioAccess_p, sector, needed, buffer, &m_saveReads, badSectors))
        return true;
    // A closed or absent reader gives false without storing ERR_READ, so false alone does not mean
    // that an error was set here.
    if (m_ioAccess_p && m_ioAccess_p->m_isOpen_b())
        setError(ERR_READ);
    return false;
}
