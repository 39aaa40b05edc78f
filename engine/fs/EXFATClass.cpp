#include "engine/fs/EXFATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/ElementNames.h"
#include "engine/fs/KeyTree.h"

#include <QIODevice>

#include <climits>
#include <cstring>
#include <map>

namespace {

constexpr quint32 FAIL = 0xFFFFFFFFu;
constexpr quint32 ENTRY_BYTES = 32;
// No directory may grow beyond 256 MiB; a longer chain or DataLength is damage.
constexpr quint64 MAX_DIR_BYTES = quint64(256) * 1024 * 1024;
constexpr quint64 FAT_WINDOW_SECTORS = 128;
// Stream-extension flag: the clusters are consecutive and the FAT is not kept for them.
constexpr quint8 STREAM_NO_FAT_CHAIN = 0x02;

// The clusters a chain walk has passed, kept as runs so that a contiguous chain costs one
// map entry. A chain that comes back to a cluster it passed would otherwise loop forever.
class VisitedRuns {
public:
    bool contains(quint32 c) const
    {
        auto it = m_runs.upper_bound(c);
        if (it == m_runs.begin())
            return false;
        --it;
        return c <= it->second;
    }
    // `c` must not be contained yet.
    void add(quint32 c)
    {
        if (m_last != m_runs.end() && quint64(m_last->second) + 1 == c) {
            m_last->second = c;
            return;
        }
        m_last = m_runs.emplace(c, c).first;
    }

private:
    std::map<quint32, quint32> m_runs;
    std::map<quint32, quint32>::iterator m_last = m_runs.end();
};

quint64 roundUpToSector(quint64 bytes) { return (bytes + 511) / 512 * 512; }

} // namespace

EXFATClass::EXFATClass(quint64 heapStart, quint64 fatStart, quint64 clusterCount, quint32 rootCluster,
                       quint32 fatLength, quint32 sectorsPerCluster, quint8 percentInUse)
    : m_heapStart_u64(heapStart),
      m_partSize_u64(0),
      m_rootCluster_u32(rootCluster),
      m_fatStart_u64(fatStart),
      m_fatLength_u32(fatLength),
      m_sectorsPerCluster_u32(sectorsPerCluster),
      m_percentInUse_u8(percentInUse)
{
    // The "no boot sector" set-up passes all ones; the product must not wrap.
    m_partSize_u64 = (sectorsPerCluster != 0 && clusterCount > (~quint64(0)) / sectorsPerCluster)
                         ? ~quint64(0)
                         : clusterCount * sectorsPerCluster;

    // A cluster of at most 32 MiB (shift 16 with 512-byte sectors), a FAT of at least one
    // sector, a cluster count exFAT can address, and sector numbers that do not wrap.
    const bool powerOfTwo = sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
    m_validGeometry_b = powerOfTwo && sectorsPerCluster <= 65536 && fatLength != 0 && clusterCount >= 1
                        && clusterCount <= 0xFFFFFFF5u && m_partSize_u64 <= (~quint64(0)) - heapStart
                        && quint64(fatLength) <= (~quint64(0)) - fatStart;
    m_lastCluster_u64 = m_validGeometry_b ? clusterCount + 1 : 0;
}

EXFATClass::~EXFATClass()
{
    if (m_elemTree_p) {
        m_elemTree_p->clear();
        delete m_elemTree_p;
    }
}

quint8 EXFATClass::m_checkBootSector_u8(const unsigned char* sector)
{
    if (!sector)
        return 0;
    const ByteView s(sector, 512);
    if (s.u8(0) != 0xEB || s.u8(1) != 0x76 || s.u8(2) != 0x90 || !s.equals(3, "EXFAT   ", 8)
        || s.le16(510) != 0xAA55)
        return 0;
    // Sector arithmetic everywhere is in 512-byte sectors; a volume with larger sectors would
    // be read at the wrong places, and a cluster above 32 MiB is not exFAT.
    if (s.u8(108) != 9 || s.u8(109) > 16)
        return 0;
    return FS_EXFAT;
}

void EXFATClass::m_setPartSize_v(quint64 sectors) { m_partSize_u64 = sectors; }

quint64 EXFATClass::progressTotal() const
{
    // mkfs writes 0 and 0xFF means "not known": then the whole heap is the total, so that the
    // bytes listed never run past it.
    const quint64 p = m_percentInUse_u8;
    const quint64 sectors = (p == 0 || p > 100) ? m_partSize_u64 : m_partSize_u64 / 100 * p + (m_partSize_u64 % 100) * p / 100;
    return sectors > (~quint64(0)) / 512 ? ~quint64(0) : sectors * 512;
}

bool EXFATClass::fatEntry(quint32 cluster, quint32* value)
{
    const quint64 fatEntries = quint64(m_fatLength_u32) * 128;
    if (!m_ioAccess_p || !value || cluster >= fatEntries)
        return false;
    const quint64 byte = quint64(cluster) * 4;
    const quint64 sector = m_fatStart_u64 + byte / 512;
    const quint64 windowSectors = quint64(m_fatWindow_QBA.size()) / 512;
    if (m_fatWindowSector_u64 == ~quint64(0) || sector < m_fatWindowSector_u64
        || sector - m_fatWindowSector_u64 >= windowSectors) {
        const quint64 sectors = qMin(FAT_WINDOW_SECTORS, m_fatStart_u64 + m_fatLength_u32 - sector);
        m_fatWindow_QBA.resize(int(sectors * 512));
        m_fatWindowSector_u64 = ~quint64(0);
        quint32 got = 0;
        m_ioAccess_p->m_setSector_v(sector);
        if (m_ioAccess_p->m_readDrive_u32(quint32(sectors * 512), m_fatWindow_QBA.data(), &got) != 0 || got < 512) {
            m_fatWindow_QBA.clear();
            return false;
        }
        // A window cut short by the end of the source keeps only the sectors that arrived.
        m_fatWindow_QBA.resize(int(got / 512 * 512));
        m_fatWindowSector_u64 = sector;
    }
    const ByteView window(m_fatWindow_QBA.constData(), size_t(m_fatWindow_QBA.size()));
    const size_t offset = size_t((sector - m_fatWindowSector_u64) * 512 + byte % 512);
    if (!window.has(offset, 4))
        return false;
    *value = window.le32(offset);
    return true;
}

quint32 EXFATClass::m_readClusters_u32(QList<quint32>& clusters)
{
    if (clusters.isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS ERROR - CLUSTER LIST EMPTY \r\n");
        setError(ERR_EMPTY_CLUSTER_LIST);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS \r\n");
    const quint64 fatEntries = quint64(m_fatLength_u32) * 128;
    quint32 cur = clusters.first();
    // Entries 0 and 1 of the FAT are its header, not links: a chain lives inside the heap.
    if (!m_validGeometry_b || !isHeapCluster(cur) || cur >= fatEntries) {
        writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS ERROR - INVALID ADDRESS \r\n");
        setError(ERR_INVALID_ADDRESS);
        return FAIL;
    }
    const quint64 limit = qMin(fatEntries, quint64(INT_MAX / 2));
    VisitedRuns visited;
    visited.add(cur);
    for (;;) {
        quint32 next = 0;
        if (!fatEntry(cur, &next)) {
            writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS ERROR - CAN'T READ DRIVE \r\n");
            return FAIL;
        }
        if (next == 0 || next == 0xFFFFFFFFu) {
            writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS OK \r\n");
            return 0;
        }
        if (!isHeapCluster(next) || next >= fatEntries || quint64(clusters.size()) >= limit || visited.contains(next)) {
            writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS ERROR - INVALID ADDRESS \r\n");
            setError(ERR_INVALID_ADDRESS);
            return FAIL;
        }
        clusters.append(next);
        visited.add(next);
        cur = next;
    }
}

bool EXFATClass::contentClusters(quint32 firstCluster, quint64 dataLength, bool noFatChain, bool isDir,
                                 QList<quint32>& clusters)
{
    clusters.clear();
    const quint32 bytes = clusterBytes();
    if (bytes == 0 || !isHeapCluster(firstCluster))
        return false;
    quint64 cap = m_lastCluster_u64 - firstCluster + 1;
    if (isDir)
        cap = qMin(cap, qMax<quint64>(1, MAX_DIR_BYTES / bytes));
    cap = qMin(cap, quint64(INT_MAX / 2));
    if (noFatChain) {
        const quint64 count = qBound<quint64>(1, dataLength / bytes + (dataLength % bytes ? 1 : 0), cap);
        clusters.reserve(int(count));
        for (quint64 i = 0; i < count; ++i)
            clusters.append(quint32(firstCluster + i));
        return true;
    }
    clusters.append(firstCluster);
    m_readClusters_u32(clusters); // a broken chain still gives the clusters found before the break
    if (quint64(clusters.size()) > cap)
        clusters.erase(clusters.begin() + int(cap), clusters.end());
    return true;
}

void EXFATClass::fillFromFileEntry(STRUCTURE_ELEMENT* elem, const ByteView& entry)
{
    elem->isDeleted_u8 = (entry.u8(0) & 0x80) ? 0 : 1;
    elem->attributes_u32 = entry.le16(4);
    elem->isDir_u8 = (elem->attributes_u32 & 0x10) ? 1 : 0;
    // The upper halves of the timestamps are the DOS dates.
    elem->creationTime_u64 = entry.le32(8) >> 16;
    elem->writeTime_u64 = entry.le32(12) >> 16;
    elem->accessTime_u64 = entry.le32(16) >> 16;
}

quint8 EXFATClass::fillFromStreamEntry(STRUCTURE_ELEMENT* elem, const ByteView& entry, quint64 parentId)
{
    const quint64 validLength = entry.le64(8);
    const quint64 dataLength = entry.le64(24);
    elem->id_u64 = entry.le32(20);
    elem->parentId_u64 = parentId;
    elem->size_u64 = dataLength;
    if (entry.u8(1) & STREAM_NO_FAT_CHAIN)
        elem->attributes_u32 |= ATTR_NO_FAT_CHAIN;
    else
        elem->attributes_u32 &= ~ATTR_NO_FAT_CHAIN;
    // A preallocated file: what lies past the valid length was never written and reads as
    // zeros. Kept as the byte range {0, valid length} of the content.
    elem->extents_QL.clear();
    if (validLength < dataLength) {
        EXTENT valid;
        valid.start_u64 = 0;
        valid.length_u64 = validLength;
        elem->extents_QL.append(valid);
    }
    return entry.u8(3);
}

quint64 EXFATClass::validDataLength(const STRUCTURE_ELEMENT* elem)
{
    if (!elem->extents_QL.isEmpty() && elem->extents_QL.first().start_u64 == 0)
        return qMin(elem->extents_QL.first().length_u64, elem->size_u64);
    return elem->size_u64;
}

quint32 EXFATClass::readDirectory(STRUCTURE_ELEMENT* dir, QSet<quint32>& parsed, QList<STRUCTURE_ELEMENT*>& subdirs,
                                  QByteArray& buffer)
{
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE %1 \r\n", dir->name_QS);
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, READ CLUSTERS \r\n");
    const bool noFatChain = !dir->isRoot_u8 && (dir->attributes_u32 & ATTR_NO_FAT_CHAIN);
    QList<quint32> clusters;
    if (dir->id_u64 <= 0xFFFFFFFFu)
        contentClusters(quint32(dir->id_u64), dir->isRoot_u8 ? 0 : dir->size_u64, noFatChain, true, clusters);
    if (clusters.isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE ERROR - CAN'T READ CLUSTERS \r\n");
        setError(ERR_EMPTY_CLUSTER_LIST);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, READ CLUSTERS CONTENT LIST SIZE %1 \r\n", clusters.size());

    const quint32 bytes = clusterBytes();
    const quint32 perCluster = bytes / ENTRY_BYTES;
    const quint64 folderEntries = quint64(clusters.size()) * perCluster;
    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    if (buffer.size() != int(bytes))
        buffer.resize(int(bytes));

    // The entry set being read: its element until the name is complete, the last entry
    // index that belongs to it by its secondary count, and what of the name is still due.
    STRUCTURE_ELEMENT* current = nullptr;
    QString name;
    quint32 nameLeft = 0;
    bool streamRead = false;
    quint64 setEnd = 0;
    auto discard = [&current]() { m_freeElem_u32(&current); };
    auto stop = [&]() {
        writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE STOPPED \r\n");
        setError(ERR_STOPPED);
        discard();
        return FAIL;
    };
    auto complete = [&]() {
        const int nul = name.indexOf(QChar(0));
        if (nul >= 0)
            name.truncate(nul);
        // "." and ".." would lead a saved folder out of its place; an empty name names nothing.
        current->name_QS = elementnames::clean(name, current->isDir_u8, current->id_u64);
        const bool loops = current->isDir_u8 && (current->id_u64 == m_rootCluster_u32 || current->id_u64 == dir->id_u64);
        if (loops || !m_isListed_b(current->attributes_u32, current->isDeleted_u8, filter)) {
            discard();
            return;
        }
        linkChildFirst(dir, current);
        if (m_displayInfo_pDI) {
            if (current->isDir_u8)
                ++m_displayInfo_pDI->dirCount_u32;
            else
                ++m_displayInfo_pDI->fileCount_u32;
            m_displayInfo_pDI->setCurrentElement(current->name_QS);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, current->size_u64);
        }
        if (current->isDir_u8)
            subdirs.append(current);
        current = nullptr;
    };

    quint64 index = 0;
    for (const quint32 n : qAsConst(clusters)) {
        if (stopped())
            return stop();
        // A chain that runs into content already listed (cross-linked folders) ends here, so
        // no cluster is listed twice and crossed links cannot multiply the work.
        if (parsed.contains(n)) {
            writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, CLUSTER %1 ALREADY READ \r\n", n);
            discard();
            return 0;
        }
        parsed.insert(n);
        const quint64 sector = clusterSector(n);
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sector;
        if (!m_ioAccess_p->m_readExact_b(sector, bytes, buffer.data())) {
            writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE ERROR - CAN'T READ DRIVE \r\n");
            discard();
            return FAIL;
        }
        writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, ANALIZE CLUSTER %1 CLUSTER SIZE %2 \r\n", n, bytes);
        const ByteView view(buffer.constData(), bytes);
        for (quint32 j = 0; j < perCluster; ++j, ++index) {
            const ByteView entry = view.sub(size_t(j) * ENTRY_BYTES, ENTRY_BYTES);
            const quint8 type = entry.u8(0);
            // The set's secondary count is over and its name is still short: it is incomplete.
            if (current && index > setEnd)
                discard();
            switch (type) {
            case 0x00:
                writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE OK ENTRY UNUSED \r\n");
                discard();
                return 0;
            case 0x85:
            case 0x05: {
                writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, READ META1 \r\n");
                discard();
                name.clear();
                const quint8 secondaries = entry.u8(1);
                if (index + secondaries >= folderEntries) {
                    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE ERROR - ENTRY SET PAST FOLDER END \r\n");
                    break;
                }
                if (m_allocElem_u32(&current) != 0) {
                    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE ERROR - CAN'T ALLOCATE ELEM \r\n");
                    setError(ERR_ALLOC_ELEM);
                    current = nullptr;
                    break;
                }
                fillFromFileEntry(current, entry);
                setEnd = index + secondaries;
                streamRead = false;
                nameLeft = 0;
                break;
            }
            case 0xC0:
            case 0x40:
                writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, READ META2 \r\n");
                if (current && !streamRead) {
                    nameLeft = fillFromStreamEntry(current, entry, dir->id_u64);
                    streamRead = true;
                }
                break;
            case 0xC1:
            case 0x41: {
                writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, READ NAME \r\n");
                if (!current)
                    break;
                // Name entries before the stream entry: the set is broken.
                if (!streamRead) {
                    discard();
                    break;
                }
                const quint32 take = qMin<quint32>(nameLeft, 15);
                for (quint32 k = 0; k < take; ++k)
                    name.append(QChar(entry.le16(2 + 2 * k)));
                nameLeft -= take;
                if (nameLeft == 0)
                    complete();
                break;
            }
            case 0x03:
            case 0x81:
            case 0x82:
            case 0x83:
                break;
            default:
                discard();
                break;
            }
            if (stopped())
                return stop();
        }
    }
    discard();
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE OK \r\n");
    return 0;
}

quint32 EXFATClass::m_readElemRecursive_u32(STRUCTURE_ELEMENT* dir)
{
    if (!dir) {
        writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE ERROR - INVALID PARENT \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE ERROR - INVALID DRIVE ACCESS \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    // Folders wait on explicit stacks instead of the call stack, so nesting depth costs heap
    // only. Folders reached through existing folders are read before deleted ones: when a
    // deleted folder's cluster now belongs to an existing folder, the content goes to the
    // existing one.
    QSet<quint32> parsed;
    QByteArray buffer;
    QList<STRUCTURE_ELEMENT*> existing;
    QList<STRUCTURE_ELEMENT*> deleted;
    QList<STRUCTURE_ELEMENT*> subdirs;
    auto queue = [&]() {
        for (STRUCTURE_ELEMENT* sub : qAsConst(subdirs))
            (sub->isDeleted_u8 ? deleted : existing).append(sub);
        subdirs.clear();
    };
    const quint32 result = readDirectory(dir, parsed, subdirs, buffer);
    if (stopped())
        return FAIL;
    queue();
    while (!existing.isEmpty() || !deleted.isEmpty()) {
        STRUCTURE_ELEMENT* next = !existing.isEmpty() ? existing.takeLast() : deleted.takeLast();
        readDirectory(next, parsed, subdirs, buffer);
        if (stopped())
            return FAIL;
        queue();
    }
    return result;
}

quint32 EXFATClass::m_scanDetectedPartitionSimple_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE \r\n");
    if (!m_ioAccess_p || m_ioAccess_p->m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE ERROR - CAN'T OPEN DRIVE \r\n");
        if (!m_ioAccess_p)
            setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    m_freeElemTree_u32(&m_rootElem_pSE);
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE, OLD ELEMENTS CLEARED \r\n");
    m_fatWindowSector_u64 = ~quint64(0);
    STRUCTURE_ELEMENT* root = nullptr;
    if (m_allocElem_u32(&root) != 0) {
        writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE ERROR - CAN'T ALLOCATE ROOT \r\n");
        m_ioAccess_p->m_closeDrive_u32();
        setError(ERR_ALLOC_ELEM);
        return FAIL;
    }
    if (m_displayInfo_pDI) {
        const quint64 total = progressTotal();
        m_displayInfo_pDI->total_u64 = total;
        m_displayInfo_pDI->totalLeft_u64 = total;
    }
    root->isRoot_u8 = 1;
    root->isDir_u8 = 1;
    root->id_u64 = m_rootCluster_u32;
    m_rootElem_pSE = root;
    if (!m_validGeometry_b) {
        writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE ERROR - INVALID GEOMETRY \r\n");
        setError(ERR_INVALID_ADDRESS);
    } else {
        m_readElemRecursive_u32(root);
    }
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE OK \r\n");
    m_ioAccess_p->m_closeDrive_u32();
    return 0;
}

quint32 EXFATClass::m_scanFoundPartitionSimple_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN FOUND PART SIMPLE \r\n");
    return m_scanDetectedPartitionSimple_u32();
}

quint32 EXFATClass::m_scanDetectedPartitionAdvanced_u32()
{
    // The cluster-heap search comes with the RAW search; until then the directory tree is read.
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED \r\n");
    return m_scanDetectedPartitionSimple_u32();
}

quint32 EXFATClass::m_scanFoundPartitionAdvanced_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN FOUND PART ADVANCED \r\n");
    return m_scanDetectedPartitionAdvanced_u32();
}

quint32 EXFATClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out || !elem) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (elem->size_u64 == ~quint64(0)) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        setError(ERR_INVALID_SIZE);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE %1 \r\n", elem->name_QS);
    const quint64 size = elem->size_u64;
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->currentSize_u64 = size;
        m_displayInfo_pDI->currentSizeLeft_u64 = size;
        m_displayInfo_pDI->subProgress_u8 = 0;
    }
    m_fatWindowSector_u64 = ~quint64(0);
    const quint32 bytes = clusterBytes();
    if (bytes == 0) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID CLUSTER SIZE \r\n");
        return 120;
    }
    const quint64 count = size / bytes + (size % bytes ? 1 : 0);
    // A content that fits one cluster needs no FAT; one without FAT chain must not use the
    // FAT entries, which may be left over from other files.
    QList<quint32> clusters;
    if (count > 0 && isHeapCluster(elem->id_u64)) {
        clusters.append(quint32(elem->id_u64));
        if (count > 1 && !(elem->attributes_u32 & ATTR_NO_FAT_CHAIN))
            m_readClusters_u32(clusters);
    }
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE, CLUSTERS RED CLUSTER LIST COUNT %1 \r\n", clusters.size());
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE, START SAVE FILE SIZE %1 CLUSTER SIZE %2 IN BUFFER %3 TOTAL %4 \r\n",
                 size, bytes, (size % bytes) ? 1 : 0, count);

    const quint64 valid = validDataLength(elem);
    QByteArray buffer;
    quint64 saved = 0;
    quint64 cluster = elem->id_u64;
    auto fail = [&](quint32 code, const char* line) {
        writeLogLine(m_logger_p, line);
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - saved);
        return code;
    };
    for (quint64 k = 0; k < count; ++k) {
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE STOPPED \r\n");
            setError(ERR_STOPPED);
            return ERR_STOPPED;
        }
        // Past the end of the chain the content goes on in the clusters that follow.
        if (k < quint64(clusters.size()))
            cluster = clusters.at(int(k));
        else if (k > 0)
            ++cluster;
        const quint64 chunk = qMin<quint64>(bytes, size - saved);
        if (buffer.isEmpty())
            buffer.resize(int(bytes));
        if (saved < valid) {
            if (!m_ioAccess_p || !isHeapCluster(cluster)
                || !m_ioAccess_p->m_readExact_b(clusterSector(quint32(cluster)), quint32(roundUpToSector(chunk)), buffer.data()))
                return fail(ERR_READ_ON_SAVE, "\r\n (EC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
            if (valid - saved < chunk)
                std::memset(buffer.data() + (valid - saved), 0, size_t(chunk - (valid - saved)));
        } else {
            std::memset(buffer.data(), 0, size_t(chunk));
        }
        if (out->write(buffer.constData(), qint64(chunk)) != qint64(chunk))
            return fail(ERR_WRITE, "\r\n (EC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
        saved += chunk;
        if (m_displayInfo_pDI) {
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, chunk);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, chunk);
        }
    }
    if (saved == size) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE OK \r\n");
        return 0;
    }
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID DEST FILE SIZE \r\n");
    return 106;
}

quint8 EXFATClass::m_checkHealth_u8()
{
    writeLogLine(m_logger_p, "\r\n (EC) CHECK HEALTH \r\n");
    m_fatWindowSector_u64 = ~quint64(0);
    QList<quint32> clusters;
    clusters.append(2);
    if (m_readClusters_u32(clusters) == 0) {
        writeLogLine(m_logger_p, "\r\n (EC) CHECK HEALTH OK \r\n");
        return 2;
    }
    writeLogLine(m_logger_p, "\r\n (EC) CHECK HEALTH ERROR - CAN'T READ CLUSTERS \r\n");
    return 1;
}
