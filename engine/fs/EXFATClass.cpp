#include "engine/fs/EXFATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/ElementNames.h"
#include "engine/fs/KeyTree.h"
#include "engine/fs/RawFilesClass.h"
#include "engine/fs/SectorSweep.h"

#include <QIODevice>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>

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

bool EXFATClass::takeNameEntry(const ByteView& entry, QString& name, quint32& nameLeft)
{
    const quint32 take = qMin<quint32>(nameLeft, 15);
    for (quint32 k = 0; k < take; ++k)
        name.append(QChar(entry.le16(2 + 2 * k)));
    nameLeft -= take;
    return nameLeft == 0;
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
                if (takeNameEntry(entry, name, nameLeft))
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
    if (!openForScan("(EC)", "SIMPLE"))
        return FAIL;
    m_fatWindowSector_u64 = ~quint64(0);
    STRUCTURE_ELEMENT* root = newScanRoot("(EC)", "SIMPLE", m_rootCluster_u32);
    if (!root)
        return FAIL;
    if (m_displayInfo_pDI) {
        const quint64 total = progressTotal();
        m_displayInfo_pDI->total_u64 = total;
        m_displayInfo_pDI->totalLeft_u64 = total;
    }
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

// ---- Advanced scan --------------------------------------------------------------------

bool EXFATClass::HandledClusters::reset(quint64 lastCluster)
{
    clear();
    const quint64 words = lastCluster / 64 + 1;
    if (words > quint64(SIZE_MAX) / sizeof(quint64))
        return false;
    m_handled.reset(new (std::nothrow) quint64[size_t(words)]());
    m_walked.reset(new (std::nothrow) quint64[size_t(words)]());
    if (!m_handled || !m_walked) {
        clear();
        return false;
    }
    m_lastCluster_u64 = lastCluster;
    return true;
}

void EXFATClass::HandledClusters::clear()
{
    m_handled.reset();
    m_walked.reset();
    m_lastCluster_u64 = 0;
    m_last_u32 = 0;
}

void EXFATClass::HandledClusters::add(quint32 cluster)
{
    m_last_u32 = cluster;
    if (covers(cluster))
        m_handled[cluster / 64] |= quint64(1) << (cluster % 64);
}

void EXFATClass::HandledClusters::setWalked(quint32 cluster)
{
    if (covers(cluster))
        m_walked[cluster / 64] |= quint64(1) << (cluster % 64);
}

namespace {

constexpr quint32 SWEEP_BLOCK_SECTORS = 2048; // the heap is read 1 MiB at a time

bool entrySetAt(const ByteView& sector, int j)
{
    const quint8 a = sector.u8(size_t(32 * j));
    const quint8 b = sector.u8(size_t(32 * (j + 1)));
    const quint8 c = sector.u8(size_t(32 * (j + 2)));
    return (a == 0x85 && b == 0xC0 && c == 0xC1) || (a == 0x05 && b == 0x40 && c == 0x41);
}

// Byte offset in a 512-byte sector where directory entries start by their shape: a file entry
// set, the root's label, bitmap and up-case entries before one, or leftover name entries of
// a set begun in an earlier sector before one. -1 when none fits.
int startPatternOffset(const unsigned char* data)
{
    const ByteView sector(data, 512);
    auto t = [&sector](int j) { return sector.u8(size_t(32 * j)); };
    if (entrySetAt(sector, 0))
        return 0;
    if ((t(0) == 0x03 || t(0) == 0x83) && t(1) == 0x81 && t(2) == 0x82 && entrySetAt(sector, 3))
        return 96;
    for (const bool live : {true, false}) {
        const quint8 name = live ? 0xC1 : 0x41;
        const quint8 stream = live ? 0xC0 : 0x40;
        const quint8 file = live ? 0x85 : 0x05;
        int u = 0;
        if (t(0) == name)
            u = 1;
        else if (t(0) == stream && t(1) == name)
            u = 2;
        else
            continue;
        while (u < 16 && t(u) == name)
            ++u;
        if (u < 14 && t(u) == file && t(u + 1) == stream && t(u + 2) == name)
            return 32 * u;
        return -1;
    }
    return -1;
}

} // namespace

quint64 EXFATClass::consecutiveEnd(const STRUCTURE_ELEMENT* dir) const
{
    const quint32 bytes = clusterBytes();
    if (bytes == 0 || !isHeapCluster(dir->id_u64))
        return 0;
    const quint64 size = dir->size_u64 == ~quint64(0) ? 0 : dir->size_u64;
    const quint64 count = qBound<quint64>(1, size / bytes + (size % bytes ? 1 : 0), qMax<quint64>(1, MAX_DIR_BYTES / bytes));
    return qMin(dir->id_u64 + count, m_lastCluster_u64 + 1);
}

bool EXFATClass::isContiguousDir(const STRUCTURE_ELEMENT* elem)
{
    // A deleted folder's clusters may belong to other content by now; only a live one owns
    // the clusters behind its first.
    return elem && elem->isDir_u8 && !elem->isRoot_u8 && !elem->isDeleted_u8 && (elem->attributes_u32 & ATTR_NO_FAT_CHAIN);
}

STRUCTURE_ELEMENT* EXFATClass::continuedFolder(quint32 cluster) const
{
    if (!m_elemTree_p || m_elemTree_p->root()->count_u8 == 0)
        return nullptr;
    const KeyTreeNode* node = m_elemTree_p->find(cluster);
    STRUCTURE_ELEMENT* dir = node ? node->elem_pSE : nullptr;
    if (!isContiguousDir(dir) || dir->id_u64 >= cluster || cluster >= consecutiveEnd(dir))
        return nullptr;
    return dir;
}

void EXFATClass::pushOrphan(STRUCTURE_ELEMENT* orphan)
{
    orphan->parent_pSE = nullptr;
    pushSibling(m_notListed_pSE, orphan);
    m_orphanIndex.emplace(orphan->id_u64, orphan);
}

void EXFATClass::takeOrphan(STRUCTURE_ELEMENT* orphan)
{
    if (orphan->prev_pSE)
        orphan->prev_pSE->next_pSE = orphan->next_pSE;
    else if (m_notListed_pSE == orphan)
        m_notListed_pSE = orphan->next_pSE;
    if (orphan->next_pSE)
        orphan->next_pSE->prev_pSE = orphan->prev_pSE;
    orphan->prev_pSE = orphan->next_pSE = nullptr;
    auto range = m_orphanIndex.equal_range(orphan->id_u64);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == orphan) {
            m_orphanIndex.erase(it);
            break;
        }
    }
}

bool EXFATClass::dissolveOrphan(STRUCTURE_ELEMENT* orphan, STRUCTURE_ELEMENT* target)
{
    // Folders that point back into their own content (a chain that returns to its first
    // cluster, a folder listed inside the placeholder that holds its content) would make the
    // tree a loop: the placeholder then stays as it is.
    for (const STRUCTURE_ELEMENT* p = target; p; p = p->parent_pSE) {
        if (p == orphan)
            return false;
    }
    takeOrphan(orphan);
    STRUCTURE_ELEMENT* child = orphan->firstChild_pSE;
    if (child) {
        STRUCTURE_ELEMENT* last = target->firstChild_pSE;
        while (last && last->next_pSE)
            last = last->next_pSE;
        if (last)
            last->next_pSE = child;
        else
            target->firstChild_pSE = child;
        child->prev_pSE = last;
        for (STRUCTURE_ELEMENT* c = child; c; c = c->next_pSE) {
            c->parent_pSE = target;
            c->parentId_u64 = target->id_u64;
        }
    }
    orphan->firstChild_pSE = nullptr;
    m_freeElem_u32(&orphan);
    return true;
}

void EXFATClass::dissolveOrphansOf(quint64 cluster, STRUCTURE_ELEMENT* target)
{
    auto range = m_orphanIndex.equal_range(cluster);
    std::vector<STRUCTURE_ELEMENT*> orphans;
    for (auto it = range.first; it != range.second; ++it)
        orphans.push_back(it->second);
    for (STRUCTURE_ELEMENT* orphan : orphans)
        dissolveOrphan(orphan, target);
}

quint32 EXFATClass::readWithFallback(quint64 first, quint32 count, char* buffer, quint8* good, quint32 skip,
                                     quint64* skipUntil, std::vector<quint64>* failed)
{
    std::memset(good, 0, count);
    if (count == 0 || !m_ioAccess_p)
        return 0;
    enum class Got { All, Failed, Short };
    quint32 arrived = 0;
    // One read of `n` sectors at `from`: all of them, a failure, or fewer because the source
    // ends (then `arrived` whole sectors came).
    auto attempt = [&](quint32 from, quint32 n) {
        if (first + from < *skipUntil)
            return Got::Failed;
        quint32 got = 0;
        m_ioAccess_p->m_setSector_v(first + from);
        if (m_ioAccess_p->m_readDrive_u32(n * 512, buffer + quint64(from) * 512, &got) != 0)
            return Got::Failed;
        arrived = qMin(got, n * 512) / 512;
        std::memset(good + from, 1, arrived);
        return arrived == n ? Got::All : Got::Short;
    };
    auto zeroFrom = [&](quint32 from, quint32 n) { std::memset(buffer + quint64(from) * 512, 0, size_t(n) * 512); };

    Got whole = attempt(0, count);
    if (whole == Got::All)
        return count;
    if (whole == Got::Short) {
        zeroFrom(arrived, count - arrived);
        return arrived;
    }
    // The large read failed: clusters, then single sectors, so that a bad sector costs only
    // itself (and the skip the user chose).
    const quint32 piece = qMax<quint32>(1, m_sectorsPerCluster_u32);
    for (quint32 p = 0; p < count; p += piece) {
        const quint32 n = qMin(piece, count - p);
        if (n < count) {
            const Got g = attempt(p, n);
            if (g == Got::All)
                continue;
            if (g == Got::Short) {
                zeroFrom(p + arrived, count - p - arrived);
                return p + arrived;
            }
        }
        for (quint32 q = p; q < p + n; ++q) {
            const Got g = attempt(q, 1);
            if (g == Got::All)
                continue;
            zeroFrom(q, 1);
            if (g == Got::Short) {
                zeroFrom(q, count - q);
                return q;
            }
            if (first + q >= *skipUntil) {
                if (failed)
                    failed->push_back(first + q);
                const quint64 sector = first + q;
                *skipUntil = sector > ~quint64(0) - skip ? ~quint64(0) : sector + skip;
            }
        }
    }
    return count;
}

quint64 EXFATClass::sweepHeap(quint64 cur, quint64 end, HandledClusters& handled, RawSectorFeed& raw)
{
    const quint32 spc = m_sectorsPerCluster_u32;
    const quint32 bytes = clusterBytes();
    const quint32 perBlock = qMax<quint32>(1, SWEEP_BLOCK_SECTORS / spc);
    QByteArray block;
    block.resize(int(perBlock * bytes));
    std::vector<quint8> good(size_t(perBlock) * spc);
    std::vector<quint64> failed;
    const quint32 skip = qMax<quint32>(1, m_statusInfo_pSI ? m_statusInfo_pSI->skipSectors_u16 : 1);
    quint64 skipUntil = 0;
    quint64 cn = 2;
    auto lowerLeft = [this](quint64 sectors) {
        if (m_displayInfo_pDI && sectors)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, sectors);
    };

    while (cur < end) {
        if (stopped())
            return cur;
        if (handled.contains(cn)) {
            cur += spc;
            ++cn;
            continue;
        }
        const quint32 sectors = quint32(qMin<quint64>(quint64(perBlock) * spc, end - cur));
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = cur;
        failed.clear();
        const quint32 exist = readWithFallback(cur, sectors, block.data(), good.data(), skip, &skipUntil, &failed);
        for (const quint64 sector : failed)
            writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 \r\n", sector);
        // Past the end of the source there is nothing left to search.
        if (exist < sectors)
            end = cur + exist;
        // A cluster cut short by the end keeps no bytes of the previous block.
        std::memset(block.data() + quint64(exist) * 512, 0, size_t(block.size()) - size_t(exist) * 512);
        const quint64 blockEnd = cur + exist;

        quint64 s0 = cur;
        for (; s0 < blockEnd; s0 += spc, ++cn) {
            if (stopped())
                return s0;
            if (handled.contains(cn))
                continue;
            const quint32 k0 = quint32(s0 - cur);
            const quint32 n = quint32(qMin<quint64>(spc, blockEnd - s0));
            const auto* data = reinterpret_cast<const unsigned char*>(block.constData()) + quint64(k0) * 512;
            const quint8* ok = good.data() + k0;
            writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED CURRENT SECTOR %1 \r\n", s0);
            if (m_displayInfo_pDI)
                m_displayInfo_pDI->currentPosition_u64 = s0;
            bool parsed = false;
            quint64 done = 0;
            for (quint32 k = 0; k < n; ++k) {
                // An unreadable sector is neither structure nor content; an open RAW file
                // simply goes on across it.
                if (!ok[k]) {
                    ++done;
                    continue;
                }
                const unsigned char* sector = data + quint64(k) * 512;
                const int offset = startPatternOffset(sector);
                if (offset >= 0) {
                    lowerLeft(done + (n - k));
                    done = 0;
                    handled.add(quint32(cn));
                    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED, READ SEQUENCE \r\n");
                    m_readSequence_u32(data, k * 512 + quint32(offset), handled);
                    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED, SEQUENCE RED \r\n");
                    parsed = true;
                    break;
                }
                raw.feed(sector, s0 + k);
                ++done;
                if (stopped()) {
                    lowerLeft(done);
                    return s0 + k + 1;
                }
            }
            lowerLeft(done);
            if (!parsed)
                handled.add(quint32(cn));
        }
        cur = s0;
    }
    return end;
}

quint32 EXFATClass::m_readSequence_u32(const unsigned char* buffer, quint32 offset, HandledClusters& handled)
{
    const quint32 cl = handled.last();
    if (!buffer) {
        writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE ERROR - EMPTY BUFFER \r\n");
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE OFFSET %1 \r\n", offset);
    const quint32 bytes = clusterBytes();
    if (bytes == 0 || offset >= bytes || !isHeapCluster(cl) || !m_ioAccess_p) {
        writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE ERROR - EMPTY CLUSTER LIST \r\n");
        return FAIL;
    }

    writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, SEARCH PARENT ELEM \r\n");
    STRUCTURE_ELEMENT* parent = m_elemTree_p ? m_elemTree_p->findExact(cl) : nullptr;
    bool contiguous = false;
    if (parent) {
        contiguous = isContiguousDir(parent);
    } else if ((parent = continuedFolder(cl)) != nullptr) {
        // A later cluster of a folder stored without FAT chain, met before its first one.
        contiguous = true;
    } else {
        if (m_allocElem_u32(&parent) != 0) {
            writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE ERROR - CAN'T ALLOCATE ERROR \r\n");
            setError(ERR_ALLOC_ELEM);
            return FAIL;
        }
        parent->isDir_u8 = 1;
        parent->id_u64 = cl;
        parent->name_QS = QStringLiteral("Dir%1").arg(cl);
        pushOrphan(parent);
    }

    // The directory's clusters: behind the first on the disk for a folder without FAT chain,
    // else its FAT chain. A chain walk stops where an earlier walk went on from, which also
    // ends a chain that runs in a circle.
    const quint64 cap = qMax<quint64>(1, MAX_DIR_BYTES / bytes);
    QList<quint32> chain;
    chain.append(cl);
    if (contiguous) {
        const quint64 runEnd = consecutiveEnd(parent);
        for (quint64 x = quint64(cl) + 1; x < runEnd && quint64(chain.size()) < cap && handled.covers(x); ++x)
            chain.append(quint32(x));
    } else {
        handled.setWalked(cl);
        quint32 x = cl;
        while (quint64(chain.size()) < cap) {
            quint32 next = 0;
            if (!fatEntry(x, &next) || next == 0 || next == 0xFFFFFFFFu || !isHeapCluster(next) || !handled.covers(next))
                break;
            chain.append(next);
            if (handled.walked(next))
                break;
            handled.setWalked(next);
            x = next;
        }
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, ANALYZE CLUSTERS LIST COUNT %1 \r\n", chain.size());
    if (stopped()) {
        writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE STOPPED \r\n");
        setError(ERR_STOPPED);
        return FAIL;
    }

    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    const quint32 spc = m_sectorsPerCluster_u32;
    STRUCTURE_ELEMENT* current = nullptr;
    quint8 lastType = 0;
    quint32 nameLeft = 0;
    bool streamRead = false;
    auto discard = [&]() {
        m_freeElem_u32(&current);
        lastType = 0;
    };
    auto complete = [&]() {
        STRUCTURE_ELEMENT* e = current;
        current = nullptr;
        lastType = 0;
        const bool loops = e->isDir_u8 && (e->id_u64 == cl || e->id_u64 == parent->id_u64);
        if (loops || !m_isListed_b(e->attributes_u32, e->isDeleted_u8, filter)) {
            m_freeElem_u32(&e);
            return;
        }
        // Latin-1 only: other characters become "?", which the cleaning then removes.
        QByteArray latin = e->name_QS.toLatin1();
        const int nul = latin.indexOf('\0');
        if (nul >= 0)
            latin.truncate(nul);
        e->name_QS = elementnames::clean(QString::fromLatin1(latin), e->isDir_u8, e->id_u64);
        linkChildFirst(parent, e);
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->setCurrentElement(e->name_QS);
        if (e->isDir_u8) {
            if (m_displayInfo_pDI)
                ++m_displayInfo_pDI->dirCount_u32;
            writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, ADD ELEM \r\n");
            m_addElem_u32(e, 0);
        } else if (m_displayInfo_pDI) {
            ++m_displayInfo_pDI->fileCount_u32;
        }
    };
    auto stop = [&]() {
        writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE STOPPED \r\n");
        setError(ERR_STOPPED);
        discard();
        return FAIL;
    };

    std::vector<quint8> good(spc);
    std::vector<quint64> failed;
    for (int i = 0; i < chain.size(); ++i) {
        const quint32 x = chain.at(i);
        const unsigned char* data = buffer;
        quint32 firstEntry = offset / ENTRY_BYTES;
        if (i > 0) {
            if (handled.contains(x)) {
                // Parsed before: a placeholder made for it hands its content to this folder. A set
                // running into it cannot take its names from the cluster after it.
                writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, SEARCH NOT LISTED ELEM \r\n");
                dissolveOrphansOf(x, parent);
                discard();
                continue;
            }
            handled.add(x);
            if (m_sequenceBuffer_QBA.size() != int(bytes))
                m_sequenceBuffer_QBA.resize(int(bytes));
            failed.clear();
            quint64 noSkip = 0;
            const quint32 exist = readWithFallback(clusterSector(x), spc, m_sequenceBuffer_QBA.data(), good.data(), 1,
                                                   &noSkip, &failed);
            if (exist < spc || !failed.empty()) {
                writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE ERROR - CAN'T READ DRIVE \r\n");
                // Unreadable sectors read as zeros and end the sets running into them. A
                // cluster with nothing readable is passed over: the clusters behind it still
                // belong to this folder, but no set runs across it.
                if (std::find(good.begin(), good.end(), quint8(1)) == good.end()) {
                    discard();
                    continue;
                }
            }
            data = reinterpret_cast<const unsigned char*>(m_sequenceBuffer_QBA.constData());
            firstEntry = 0;
        }
        writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, ANALIZE CLUSTER %1 BUFFER SIZE %2 \r\n", x, bytes);
        const ByteView view(data, bytes);
        for (quint32 j = firstEntry; j < bytes / ENTRY_BYTES; ++j) {
            const ByteView entry = view.sub(size_t(j) * ENTRY_BYTES, ENTRY_BYTES);
            const quint8 type = entry.u8(0);
            switch (type) {
            case 0x85:
            case 0x05:
                writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, READ META1 \r\n");
                discard();
                if (m_allocElem_u32(&current) != 0) {
                    writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE ERROR - CAN'T ALLOCATE ELEM \r\n");
                    setError(ERR_ALLOC_ELEM);
                    current = nullptr;
                    break;
                }
                fillFromFileEntry(current, entry);
                lastType = type;
                nameLeft = 0;
                streamRead = false;
                break;
            case 0xC0:
            case 0x40:
                writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, READ META2 \r\n");
                lastType = type;
                if (current) {
                    nameLeft = fillFromStreamEntry(current, entry, parent->id_u64);
                    streamRead = true;
                }
                break;
            case 0xC1:
            case 0x41: {
                writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, READ NAME \r\n");
                if (!current)
                    break;
                // Name entries with no stream entry before them belong to no set we can use.
                if (!streamRead) {
                    discard();
                    break;
                }
                if (takeNameEntry(entry, current->name_QS, nameLeft))
                    complete();
                break;
            }
            default:
                // The set ends early: with its stream read it is listed with what it has.
                if (current && (lastType == 0xC0 || lastType == 0x40)) {
                    if (current->name_QS.isEmpty())
                        current->name_QS = (current->isDir_u8 ? QStringLiteral("DIR") : QStringLiteral("FILE"))
                                           + QString::number(current->id_u64);
                    complete();
                } else {
                    discard();
                }
                break;
            }
            if (stopped())
                return stop();
        }
    }
    discard();
    writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE OK \r\n");
    return 0;
}

quint32 EXFATClass::m_addElem_u32(STRUCTURE_ELEMENT* elem, quint8 found)
{
    if (!elem) {
        writeLogLine(m_logger_p, "\r\n (EC) ADD ELEM ERROR - INVALID ELEM \r\n");
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) ADD ELEM %1 FOUND %2 \r\n", elem->name_QS, found);
    // Placeholders that hold this folder's content: of its first cluster, and for a folder
    // without FAT chain of the clusters behind it.
    dissolveOrphansOf(elem->id_u64, elem);
    if (isContiguousDir(elem) && !m_orphanIndex.empty()) {
        const quint64 runEnd = consecutiveEnd(elem);
        std::vector<STRUCTURE_ELEMENT*> later;
        for (auto it = m_orphanIndex.upper_bound(elem->id_u64); it != m_orphanIndex.end() && it->first < runEnd; ++it)
            later.push_back(it->second);
        for (STRUCTURE_ELEMENT* orphan : later)
            dissolveOrphan(orphan, elem);
    }
    if (m_elemTree_p) {
        if (m_elemTree_p->root()->count_u8 != 0) {
            writeLogLine(m_logger_p, "\r\n (EC) ADD ELEM, CHECK IF LISTED \r\n");
            if (m_elemTree_p->findExact(elem->id_u64)) {
                writeLogLine(m_logger_p, "\r\n (EC) ADD ELEM OK \r\n");
                return 0;
            }
        }
        writeLogLine(m_logger_p, "\r\n (EC) ADD ELEM, NOT LISTED \r\n");
        m_elemTree_p->insert(elem, elem->id_u64);
    }
    writeLogLine(m_logger_p, "\r\n (EC) ADD ELEM OK \r\n");
    return 0;
}

quint32 EXFATClass::m_addNotListedStructs_u32()
{
    const quint32 result = addNotListedFolder("(EC)", m_notListed_pSE);
    // The index follows the chain: emptied with it.
    if (!m_notListed_pSE)
        m_orphanIndex.clear();
    return result;
}

// Not handOverRawFolder: this engine reports a missing folder or root as an error, and the
// RAW search keeps its pointer to the folder it hands over.
quint32 EXFATClass::m_addRaw_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) ADD RAW \r\n");
    STRUCTURE_ELEMENT* raw = m_rawFiles_p ? m_rawFiles_p->m_getRootElem_pSE() : nullptr;
    if (!raw || !m_rootElem_pSE) {
        writeLogLine(m_logger_p, "\r\n (EC) ADD RAW ERROR - INVALID PARENT \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    linkChildLast(m_rootElem_pSE, raw);
    writeLogLine(m_logger_p, "\r\n (EC) ADD RAW OK \r\n");
    return 0;
}

void EXFATClass::endAdvancedState()
{
    if (m_elemTree_p) {
        m_elemTree_p->clear();
        delete m_elemTree_p;
        m_elemTree_p = nullptr;
    }
    m_notListed_pSE = nullptr;
    m_orphanIndex.clear();
    m_sequenceBuffer_QBA.clear();
}

quint32 EXFATClass::m_scanDetectedPartitionAdvanced_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED \r\n");
    if (!openForScan("(EC)", "ADVANCED"))
        return FAIL;
    m_fatWindowSector_u64 = ~quint64(0);
    STRUCTURE_ELEMENT* root = newScanRoot("(EC)", "ADVANCED", m_rootCluster_u32);
    if (!root)
        return FAIL;

    endAdvancedState();
    m_elemTree_p = new KeyTree;
    m_elemTree_p->insert(root, m_rootCluster_u32);

    // The heap, and no further: sectors behind the last cluster are no cluster of this
    // volume (a partition size set from outside may reach past it), and none past the source.
    quint64 cur = m_heapStart_u64;
    quint64 end = cur;
    HandledClusters handled;
    if (!m_validGeometry_b) {
        writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED ERROR - INVALID GEOMETRY \r\n");
        setError(ERR_INVALID_ADDRESS);
    } else {
        const quint64 heapSectors = (m_lastCluster_u64 - 1) * m_sectorsPerCluster_u32;
        end = cur + qMin(m_partSize_u64, heapSectors);
        const quint64 sourceSectors = m_ioAccess_p->m_getSourceSize_u64() / 512;
        if (sourceSectors != 0 && end > sourceSectors)
            end = qMax(cur, sourceSectors);
        const quint64 clusters = (end - cur) / m_sectorsPerCluster_u32 + ((end - cur) % m_sectorsPerCluster_u32 ? 1 : 0);
        if (!handled.reset(qMin(m_lastCluster_u64, clusters + 1))) {
            writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
            setError(ERR_ALLOC_ELEM);
            end = cur;
        }
    }

    startRawSearch("(EC)");

    m_rootElem_pSE = root;
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED CURRENT SECTOR %1 PART END %2 \r\n", cur, end);
    RawSectorFeed raw(m_rawEnabled_u8 ? m_rawFiles_p : nullptr, m_displayInfo_pDI,
                      {"\r\n (EC) SCAN DETECTED PART ADVANCED, ADD RAW FILE \r\n",
                       "\r\n (EC) SCAN DETECTED PART ADVANCED, RAW FILE ADDED \r\n",
                       "\r\n (EC) SCAN DETECTED PART ADVANCED, CHECK RAW END \r\n"});
    raw.setLogger(m_logger_p);
    raw.finish(sweepHeap(cur, end, handled, raw));
    if (stopped())
        setError(ERR_STOPPED);

    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED, ADD NOT LISTED \r\n");
    // Orphans that cannot be shown under "Unknown" are not kept outside every tree.
    if (m_addNotListedStructs_u32() != 0)
        m_freeElemTree_u32(&m_notListed_pSE);
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED, NOT LISTED ADDED \r\n");
    finishRawSearch("(EC)", [this] { return m_addRaw_u32(); });
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED OK \r\n");
    handled.clear();
    endAdvancedState();
    m_ioAccess_p->m_closeDrive_u32();
    return 0;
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
    // A damaged entry can claim more than the volume holds; its zero tail would never end.
    if (count > 0 && (m_lastCluster_u64 < 2 || count > m_lastCluster_u64 - 1)) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size);
        setError(ERR_INVALID_SIZE);
        return FAIL;
    }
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
