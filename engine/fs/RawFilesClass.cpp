#include "engine/fs/RawFilesClass.h"

#include "engine/drive/LoggerClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ElementNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

const char LIST_FILE_NAME[] = "headers.cfg";
const char LIST_MAGIC[] = "RAW_HEADERS_FILE";
constexpr int LIST_MAGIC_SIZE = 16;
constexpr quint64 ALL_ONES = ~quint64(0);

int hexDigit(ushort c)
{
    // Lower case only: the list stores lower-case digits and compares them as text.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes a signature once; false when no sector can ever match it.
bool decodeSignature(const QString& text, QByteArray* out)
{
    if (text.size() % 2 != 0 || text.size() / 2 > RawFilesClass::SECTOR_SIZE)
        return false;
    QByteArray bytes(text.size() / 2, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        const int hi = hexDigit(text.at(2 * i).unicode());
        const int lo = hexDigit(text.at(2 * i + 1).unicode());
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = char(hi * 16 + lo);
    }
    *out = bytes;
    return true;
}

// One NUL-terminated string at *pos. A string that the end of the data cuts off is not a
// string: false, and *pos moves to the end.
bool readString(const QByteArray& data, int* pos, QByteArray* out)
{
    if (*pos >= data.size())
        return false;
    const char* start = data.constData() + *pos;
    const void* nul = std::memchr(start, 0, size_t(data.size() - *pos));
    if (!nul) {
        *pos = data.size();
        return false;
    }
    const int length = int(static_cast<const char*>(nul) - start);
    *out = QByteArray(start, length);
    *pos += length + 1;
    return true;
}

QString listPath()
{
    // The current folder first; the program's own folder when the list is not there.
    if (QFileInfo::exists(QLatin1String(LIST_FILE_NAME)) || !QCoreApplication::instance())
        return QLatin1String(LIST_FILE_NAME);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(LIST_FILE_NAME));
    return QFileInfo::exists(beside) ? beside : QLatin1String(LIST_FILE_NAME);
}

} // namespace

RawFilesClass::RawFilesClass() = default;

RawFilesClass::~RawFilesClass()
{
    // The elements belong to the tree "RAW Files" was given to; only the list is ours.
    freeList();
}

void RawFilesClass::m_setLogger_v(LoggerClass* logger)
{
    if (logger)
        m_logger_p = logger;
}

void RawFilesClass::m_writeLog_v(const QString& text)
{
    if (m_logger_p)
        m_logger_p->m_writeLog_v(text);
}

void RawFilesClass::m_setRootElem_v(STRUCTURE_ELEMENT* root)
{
    m_rootElem_pSE = root;
    m_openRawElem_pSE = nullptr;
}

quint32 RawFilesClass::m_initRaw_u32()
{
    // Nothing of an earlier search survives: its open file and root may already be freed
    // with the tree they were given to, and its list would shift the group indexes.
    m_openRawElem_pSE = nullptr;
    m_rootElem_pSE = nullptr;
    freeList();

    writeLogLine(m_logger_p, "\r\n (RFC) INIT RAW \r\n");
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) INIT RAW ERROR - CAN'T OPEN HEADER LIST \r\n");
        storeError(m_statusInfo_pSI, ERR_OPEN);
        return quint32(-1);
    }
    const QByteArray data = file.readAll();
    file.close();

    if (data.size() < LIST_MAGIC_SIZE || std::memcmp(data.constData(), LIST_MAGIC, LIST_MAGIC_SIZE) != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) INIT RAW ERROR - INVALID HEADER LIST \r\n");
        storeError(m_statusInfo_pSI, ERR_INVALID_RECORD);
        return quint32(-1);
    }

    STRUCTURE_ELEMENT* root = nullptr;
    if (AbstractFileSystemClass::m_allocElem_u32(&root) != 0 || !root) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) INIT RAW ERROR - CAN'T ALLOCATE ROOT ELEM \r\n");
        storeError(m_statusInfo_pSI, ERR_ALLOC_ELEM);
        return quint32(-1);
    }
    root->isDir_u8 = 1;
    root->id_u64 = ALL_ONES;
    root->parentId_u64 = 0;
    root->name_QS = QStringLiteral("RAW Files");
    m_rootElem_pSE = root;

    writeLogLine(m_logger_p, "\r\n (RFC) INIT RAW, READ HEADER LIST \r\n");
    loadList(data);
    buildIndex();
    writeLogLine(m_logger_p, "\r\n (RFC) INIT RAW OK \r\n");
    return 0;
}

void RawFilesClass::freeList()
{
    for (RAW_HEADER_GROUP* group : m_groups_QL) {
        qDeleteAll(group->headers_QL);
        delete group;
    }
    m_groups_QL.clear();
    m_matchOrder.clear();
    for (auto& bucket : m_byFirstByte)
        bucket.clear();
}

bool RawFilesClass::loadList(const QByteArray& data)
{
    int pos = LIST_MAGIC_SIZE;
    bool cutOff = false;
    // Types of a group that was refused must not slip into the group before it.
    bool groupRefused = false;
    while (pos < data.size()) {
        QByteArray first;
        if (!readString(data, &pos, &first)) {
            cutOff = true;
            break;
        }
        // A stray NUL where a keyword or a type name should start names nothing.
        if (first.isEmpty())
            continue;

        if (first.startsWith("GROUP")) {
            QByteArray name;
            if (!readString(data, &pos, &name)) {
                cutOff = true;
                break;
            }
            if (m_groups_QL.size() >= MAX_GROUPS) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) INIT RAW ERROR - TOO MANY GROUPS, SKIPPED %1 \r\n",
                             QString::fromLatin1(name));
                groupRefused = true;
                continue;
            }
            groupRefused = false;
            auto* group = new RAW_HEADER_GROUP;
            group->name_QS = QString::fromLatin1(name);
            const quint64 groupIndex = quint64(m_groups_QL.size());
            m_groups_QL.append(group);

            STRUCTURE_ELEMENT* folder = nullptr;
            if (AbstractFileSystemClass::m_allocElem_u32(&folder) != 0 || !folder) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) INIT RAW ERROR - CAN'T ALLOCATE ELEM \r\n");
                storeError(m_statusInfo_pSI, ERR_ALLOC_ELEM);
                continue;
            }
            folder->isDir_u8 = 1;
            folder->id_u64 = groupIndex;
            folder->parentId_u64 = ALL_ONES;
            // The group name becomes a folder on disk when files are saved.
            folder->name_QS = elementnames::clean(group->name_QS, true, groupIndex);
            linkChildFirst(m_rootElem_pSE, folder);
            group->folder_pSE = folder;
            continue;
        }

        QByteArray extension;
        QByteArray signature;
        if (!readString(data, &pos, &extension) || !readString(data, &pos, &signature)) {
            cutOff = true;
            break;
        }
        if (m_groups_QL.isEmpty() || groupRefused) {
            writeLogLine(m_logger_p, "\r\n (RFC) INIT RAW, TYPE WITHOUT GROUP IGNORED %1 \r\n", QString::fromLatin1(first));
            continue;
        }
        RAW_HEADER_GROUP* group = m_groups_QL.last();
        if (group->headers_QL.size() >= MAX_TYPES_PER_GROUP) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) INIT RAW ERROR - TOO MANY TYPES IN GROUP, SKIPPED %1 \r\n",
                         QString::fromLatin1(first));
            continue;
        }
        auto* header = new RAW_HEADER;
        header->name_QS = QString::fromLatin1(first);
        // The extension ends up in a file name on disk.
        header->extension_QS = elementnames::stripForbidden(QString::fromLatin1(extension));
        header->signature_QS = QString::fromLatin1(signature);
        header->index_u16 = quint16((m_groups_QL.size() - 1) * MAX_TYPES_PER_GROUP + group->headers_QL.size());
        header->matchable_b = decodeSignature(header->signature_QS, &header->signatureBytes_QBA);
        group->headers_QL.append(header);
    }
    // A keyword or type that the end of the list cuts off is dropped whole.
    if (cutOff)
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) INIT RAW ERROR - HEADER LIST CUT OFF \r\n");
    return !cutOff;
}

void RawFilesClass::buildIndex()
{
    m_matchOrder.clear();
    for (auto& bucket : m_byFirstByte)
        bucket.clear();
    for (const RAW_HEADER_GROUP* group : m_groups_QL) {
        for (const RAW_HEADER* header : group->headers_QL) {
            if (!header->matchable_b)
                continue;
            const quint32 order = quint32(m_matchOrder.size());
            m_matchOrder.push_back(header);
            if (header->signatureBytes_QBA.isEmpty()) {
                for (auto& bucket : m_byFirstByte)
                    bucket.push_back(order);
            } else {
                m_byFirstByte[quint8(header->signatureBytes_QBA.at(0))].push_back(order);
            }
        }
    }
}

STRUCTURE_ELEMENT* RawFilesClass::groupFolder(quint8 group) const
{
    // The folder of group g is the child of this search's "RAW Files" whose id is g.
    if (!m_rootElem_pSE || group >= m_groups_QL.size())
        return nullptr;
    STRUCTURE_ELEMENT* folder = m_groups_QL.at(group)->folder_pSE;
    if (!folder || folder->parent_pSE != m_rootElem_pSE || folder->id_u64 != group)
        return nullptr;
    return folder;
}

void RawFilesClass::endOpenFile(quint64 endSector)
{
    STRUCTURE_ELEMENT* open = m_openRawElem_pSE;
    m_openRawElem_pSE = nullptr;
    if (!open || open->extents_QL.isEmpty())
        return;
    const quint64 first = open->extents_QL.first().start_u64;
    // Sectors come in rising order; anything else leaves the file as it stands.
    if (endSector <= first)
        return;
    const quint64 length = (endSector - first) * SECTOR_SIZE;
    open->size_u64 = length;
    open->extents_QL.first().length_u64 = length;
}

quint32 RawFilesClass::m_addRawFile_u32(const void* sector, quint64 sectorNumber)
{
    writeLogLine(m_logger_p, "\r\n (RFC) ADD RAW FILE %1 \r\n", sectorNumber);
    const RAW_HEADER* found = nullptr;
    if (sector) {
        const auto* bytes = static_cast<const unsigned char*>(sector);
        // Only the types whose signature starts with this byte can match; their order is the
        // list order, so the first match is the one the list gives priority.
        for (quint32 order : m_byFirstByte[bytes[0]]) {
            const RAW_HEADER* header = m_matchOrder[order];
            const QByteArray& signature = header->signatureBytes_QBA;
            if (std::memcmp(bytes, signature.constData(), size_t(signature.size())) == 0) {
                found = header;
                break;
            }
            writeLogLine(m_logger_p, "\r\n (RFC) ADD RAW FILE, NO SIGNATURE \r\n");
        }
    }
    if (!found) {
        // No type matched: an answer for most sectors of a search, not a failure.
        writeLogLine(m_logger_p, "\r\n (RFC) ADD RAW FILE ERROR \r\n");
        return quint32(-1);
    }

    endOpenFile(sectorNumber);

    const quint8 groupIndex = quint8(found->index_u16 / MAX_TYPES_PER_GROUP);
    STRUCTURE_ELEMENT* folder = groupFolder(groupIndex);
    if (!folder) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) ADD RAW FILE ERROR - INVALID PARENT \r\n");
        storeError(m_statusInfo_pSI, ERR_RAW_NO_GROUP);
        return quint32(-1);
    }
    STRUCTURE_ELEMENT* elem = nullptr;
    if (AbstractFileSystemClass::m_allocElem_u32(&elem) != 0 || !elem) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (RFC) ADD RAW FILE ERROR - CAN'T ALLOCATE ELEM \r\n");
        storeError(m_statusInfo_pSI, ERR_ALLOC_ELEM);
        return quint32(-1);
    }
    // The group's newest file stands first among its children.
    const quint64 id = folder->firstChild_pSE ? folder->firstChild_pSE->id_u64 + 1 : 0;
    elem->isRaw_u8 = 1;
    elem->isDir_u8 = 0;
    elem->isDeleted_u8 = 0;
    elem->size_u64 = SECTOR_SIZE;
    elem->creationTime_u64 = 0;
    elem->accessTime_u64 = 0;
    elem->writeTime_u64 = 0;
    elem->attributes_u32 = 0;
    elem->id_u64 = id;
    elem->parentId_u64 = groupIndex;
    elem->name_QS = QStringLiteral("FILE") + QString::number(id) + QLatin1Char('.') + found->extension_QS;
    EXTENT extent;
    extent.start_u64 = sectorNumber;
    extent.length_u64 = SECTOR_SIZE;
    elem->extents_QL.append(extent);
    linkChildFirst(folder, elem);

    m_openRawElem_pSE = elem;
    writeLogLine(m_logger_p, "\r\n (RFC) ADD RAW OK \r\n");
    return 0;
}

quint8 RawFilesClass::m_checkFileEnd_u8(const void* sector, quint64 sectorNumber)
{
    writeLogLine(m_logger_p, "\r\n (RFC) CHECK FILE END \r\n");
    static const unsigned char zeros[8] = {};
    const auto* bytes = static_cast<const unsigned char*>(sector);
    const bool marker = bytes && (std::memcmp(bytes, zeros, sizeof zeros) == 0 || (bytes[0] == 0x55 && bytes[1] == 0xAA));
    if (!marker) {
        writeLogLine(m_logger_p, "\r\n (RFC) CHECK FILE END OK %1 \r\n", 0);
        return 0;
    }
    endOpenFile(sectorNumber);
    writeLogLine(m_logger_p, "\r\n (RFC) CHECK FILE END OK %1 \r\n", 1);
    return 1;
}

void RawFilesClass::m_closeOpenFile_v(quint64 endSector)
{
    writeLogLine(m_logger_p, "\r\n (RFC) CLOSE OPEN FILE AT %1 \r\n", endSector);
    endOpenFile(endSector);
}

quint32 RawFilesClass::m_clearRawElems_u32()
{
    writeLogLine(m_logger_p, "\r\n (RFC) CLEAR RAW ELEMS \r\n");
    freeList();
    // The search is over: its open file is not ours to close later.
    m_openRawElem_pSE = nullptr;
    writeLogLine(m_logger_p, "\r\n (RFC) CLEAR RAW ELEMS OK \r\n");
    return 0;
}
