#include "engine/fs/FATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/ElementNames.h"
#include "engine/fs/KeyTree.h"
#include "engine/fs/SectorSweep.h"

#include <QHash>
#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

constexpr quint32 ALL_ONES32 = ~quint32(0);
constexpr quint64 ALL_ONES64 = ~quint64(0);
constexpr quint32 SECTOR = 512;
constexpr quint32 WINDOW_BYTES = 64 * 1024;
// FAT windows kept per operation before the cache starts over (a FAT this large is rare).
constexpr quint64 CACHE_LIMIT_BYTES = 64ull * 1024 * 1024;
constexpr int ENTRY_SIZE = 32;
constexpr int LFN_MAX_CHARS = 255;

// The checksum a long-name entry carries of the 11 name bytes of its short entry.
quint8 shortNameChecksum(const unsigned char* name, quint8 first)
{
    quint8 sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = quint8(((sum & 1) << 7) + (sum >> 1) + (i == 0 ? first : name[i]));
    return sum;
}

// A byte that can start a short name ("deleted" marks overwrite it, so we can only ask
// whether some valid first byte gives the long name's checksum).
bool validShortFirstByte(quint8 c)
{
    if (c == 0x05)
        return true;
    if (c <= 0x20 || c == 0x7F || c == 0xE5 || (c >= 'a' && c <= 'z'))
        return false;
    static const char forbidden[] = "\"*+,./:;<=>?[\\]|";
    for (const char* f = forbidden; *f; ++f)
        if (c == quint8(*f))
            return false;
    return true;
}

} // namespace

// FAT sectors read during one operation, in aligned 64 KiB windows, plus the visited marks
// of the chain being walked (a bitmap over the data clusters, cleared after each chain).
struct FATClass::FatCache {
    QHash<quint64, QByteArray> windows;
    quint64 heldBytes = 0;
    quint64 lastIndex = ALL_ONES64;
    const QByteArray* last = nullptr;
    std::vector<quint64> visited;
};

// The state of one directory-tree read: the clusters of the folders on the path being read
// (a folder met again there would loop), and the clusters already entered, kept apart for
// live and deleted folders so that a stale deleted entry never takes a live folder's place
// while cross-linked folders are still entered only once.
struct FATClass::DirWalk {
    QHash<quint64, int> path;
    QSet<quint64> enteredLive;
    QSet<quint64> enteredDeleted;
    QList<STRUCTURE_ELEMENT*> subdirs;
};

FATClass::FatScope::FatScope(FATClass* engine) : m_engine(engine), m_owner(!engine->m_fatCache_p)
{
    if (m_owner)
        m_engine->m_fatCache_p.reset(new FatCache);
}

FATClass::FatScope::~FatScope()
{
    if (m_owner)
        m_engine->m_fatCache_p.reset();
}

FATClass::FATClass(quint64 dataStart, quint64 partSize, quint8 fatType, quint8 sectorsPerCluster, quint64 fatStart,
                   quint32 sectorsPerFat, quint32 rootCluster, quint16 rootDirSectors)
    : m_dataStart_u64(dataStart),
      m_partSize_u64(partSize),
      m_fatType_u8(fatType),
      m_sectorsPerCluster_u8(sectorsPerCluster),
      m_sectorsPerFat_u32(sectorsPerFat),
      m_fatStart_u64(fatStart),
      m_rootCluster_u32(rootCluster),
      m_rootDirSectors_u16(rootDirSectors),
      m_givenDataStart_u64(dataStart),
      m_givenSectorsPerCluster_u8(sectorsPerCluster)
{
}

FATClass::~FATClass()
{
    delete m_elemTree_p;
}

void FATClass::m_setPartSize_v(quint64 sectors)
{
    m_partSize_u64 = sectors;
}

// ---------------------------------------------------------------------------------------
// Sector tests

quint8 FATClass::m_checkBootSector_u8(const unsigned char* sector)
{
    if (!sector)
        return 0;
    const ByteView s(sector, SECTOR);
    if (s.u8(0) != 0xEB || s.u8(2) != 0x90 || s.le16(510) != 0xAA55)
        return 0;
    const quint8 jump = s.u8(1);
    if (jump == 0x3C || jump == 0) {
        if (s.equals(54, "FAT12", 5))
            return 1;
        if (s.equals(54, "FAT", 3) && s.u8(57) == ' ')
            return 1;
        if (s.equals(54, "FAT16", 5))
            return 2;
    }
    if ((jump == 0x58 || jump == 0) && s.equals(82, "FAT32", 5))
        return 4;
    return 0;
}

quint8 FATClass::m_checkDirCluster_u8(const unsigned char* sector)
{
    if (!sector)
        return 0;
    const ByteView s(sector, SECTOR);
    if (!s.equals(0, ".       ", 8) || !s.equals(32, "..      ", 8))
        return 0;
    return (s.u8(11) & 0x10) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Geometry

bool FATClass::m_hasFatGeometry_b() const
{
    if (m_sectorsPerFat_u32 == ALL_ONES32 || m_sectorsPerFat_u32 == 0 || m_sectorsPerCluster_u8 == 0)
        return false;
    if (m_fatType_u8 != FS_FAT12 && m_fatType_u8 != FS_FAT16 && m_fatType_u8 != FS_FAT32)
        return false;
    if (m_fatStart_u64 == ALL_ONES64 || m_dataStart_u64 < m_fatStart_u64)
        return false;
    // The FAT (and on FAT12/16 the root region) must lie between the FAT start and the data.
    quint64 metadata = quint64(m_sectorsPerFat_u32);
    if (m_fatType_u8 != FS_FAT32)
        metadata += m_rootDirSectors_u16;
    if (m_dataStart_u64 - m_fatStart_u64 < metadata)
        return false;
    // A partition too small to hold its own FAT is no FAT geometry either.
    if (m_partSize_u64 != 0 && m_partSize_u64 != ALL_ONES64 && m_dataStart_u64 - m_fatStart_u64 >= m_partSize_u64)
        return false;
    return true;
}

quint64 FATClass::fatEntryCount() const
{
    if (m_sectorsPerFat_u32 == ALL_ONES32)
        return 0;
    const quint64 spf = m_sectorsPerFat_u32;
    switch (m_fatType_u8) {
    case FS_FAT12:
        return std::min<quint64>(spf * 1024 / 3, 0x1000);
    case FS_FAT16:
        return std::min<quint64>(spf * 256, 0x10000);
    case FS_FAT32:
        return std::min<quint64>(spf * 128, 0x10000000);
    default:
        return 0;
    }
}

quint32 FATClass::m_getLastCluster_u32() const
{
    if (m_sectorsPerCluster_u8 == 0)
        return 0;
    const quint64 spc = m_sectorsPerCluster_u8;
    quint64 last = ALL_ONES32;
    quint64 end = ALL_ONES64; // first sector past the partition, when known
    if (m_sectorsPerFat_u32 != ALL_ONES32) {
        if (!m_hasFatGeometry_b())
            return 0;
        const quint64 entries = fatEntryCount();
        if (entries < 3)
            return 0;
        last = entries - 1;
        // The partition starts at least one boot sector before its FAT.
        if (m_partSize_u64 != 0 && m_partSize_u64 != ALL_ONES64 && m_fatStart_u64 >= 1 && m_partSize_u64 <= ALL_ONES64 - m_fatStart_u64)
            end = m_fatStart_u64 - 1 + m_partSize_u64;
    } else if (m_partSize_u64 != 0 && m_partSize_u64 != ALL_ONES64 && m_partSize_u64 <= ALL_ONES64 - m_givenDataStart_u64) {
        // Without a FAT the partition starts where the data area was given to start (an
        // advanced scan's estimate moves the data start further in).
        end = m_givenDataStart_u64 + m_partSize_u64;
    }
    if (m_ioAccess_p && m_ioAccess_p->m_isOpen_b()) {
        const quint64 sourceEnd = m_ioAccess_p->m_getSourceSize_u64() / SECTOR;
        if (sourceEnd != 0)
            end = std::min(end, sourceEnd);
    }
    if (end != ALL_ONES64) {
        if (end <= m_dataStart_u64)
            return 0;
        const quint64 clusters = (end - m_dataStart_u64) / spc;
        if (clusters == 0)
            return 0;
        last = std::min(last, clusters + 1);
    }
    return quint32(std::min<quint64>(last, ALL_ONES32 - 1));
}

bool FATClass::isEndMark(quint32 value) const
{
    switch (m_fatType_u8) {
    case FS_FAT12:
        return value >= 0xFF8;
    case FS_FAT16:
        return value >= 0xFFF8;
    default:
        return (value & 0x0FFFFFFF) >= 0x0FFFFFF8;
    }
}

bool FATClass::isBadMark(quint32 value) const
{
    switch (m_fatType_u8) {
    case FS_FAT12:
        return value == 0xFF7;
    case FS_FAT16:
        return value == 0xFFF7;
    default:
        return (value & 0x0FFFFFFF) == 0x0FFFFFF7;
    }
}

// ---------------------------------------------------------------------------------------
// FAT access

bool FATClass::readerMissing()
{
    if (m_ioAccess_p)
        return false;
    writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS ERROR - INVALID DRIVE ACCESS \r\n");
    setError(ERR_MISSING_ARGUMENT);
    return true;
}

bool FATClass::fatBytes(quint64 offset, int width, quint32* value)
{
    const quint64 fatBytesTotal = quint64(m_sectorsPerFat_u32) * SECTOR;
    if (!m_ioAccess_p || offset > fatBytesTotal || quint64(width) > fatBytesTotal - offset)
        return false;
    FatScope scope(this);
    FatCache& cache = *m_fatCache_p;
    quint32 v = 0;
    for (int i = 0; i < width; ++i) {
        const quint64 at = offset + quint64(i);
        const quint64 index = at / WINDOW_BYTES;
        if (index != cache.lastIndex || !cache.last) {
            auto it = cache.windows.constFind(index);
            if (it == cache.windows.constEnd()) {
                const quint64 startByte = index * WINDOW_BYTES;
                const quint32 bytes = quint32(std::min<quint64>(WINDOW_BYTES, fatBytesTotal - startByte));
                QByteArray window(int(bytes), '\0');
                if (!m_ioAccess_p->m_readExact_b(m_fatStart_u64 + startByte / SECTOR, bytes, window.data()))
                    return false;
                if (cache.heldBytes + bytes > CACHE_LIMIT_BYTES) {
                    cache.windows.clear();
                    cache.heldBytes = 0;
                }
                cache.heldBytes += bytes;
                it = cache.windows.insert(index, window);
            }
            cache.last = &it.value();
            cache.lastIndex = index;
        }
        const quint64 inWindow = at - cache.lastIndex * WINDOW_BYTES;
        if (inWindow >= quint64(cache.last->size()))
            return false;
        v |= quint32(quint8(cache.last->at(int(inWindow)))) << (8 * i);
    }
    *value = v;
    return true;
}

bool FATClass::fatEntry(quint32 cluster, quint32* value)
{
    quint32 raw = 0;
    switch (m_fatType_u8) {
    case FS_FAT12:
        if (!fatBytes(quint64(cluster) * 3 / 2, 2, &raw))
            return false;
        *value = (cluster & 1) ? (raw >> 4) : (raw & 0x0FFF);
        return true;
    case FS_FAT16:
        if (!fatBytes(quint64(cluster) * 2, 2, &raw))
            return false;
        *value = raw;
        return true;
    case FS_FAT32:
        if (!fatBytes(quint64(cluster) * 4, 4, &raw))
            return false;
        *value = raw & 0x0FFFFFFF;
        return true;
    default:
        return false;
    }
}

quint32 FATClass::m_readClusters_u32(QList<quint32>& clusters)
{
    if (clusters.isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS ERROR - INVALID CLUSTERS LIST \r\n");
        setError(ERR_EMPTY_CLUSTER_LIST);
        return ALL_ONES32;
    }
    writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS \r\n");
    switch (m_fatType_u8) {
    case FS_FAT12:
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS, FAT12 \r\n");
        break;
    case FS_FAT16:
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS, FAT16 \r\n");
        break;
    case FS_FAT32:
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS, FAT32 \r\n");
        break;
    default:
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS ERROR - INVALID FAT TYPE \r\n");
        setError(ERR_NO_ENGINE_FOR_TYPE);
        return ALL_ONES32;
    }
    quint32 cur = clusters.first();
    if (readerMissing())
        return ALL_ONES32;
    // Clusters 0, 1 and those past the data area hold no chain; neither does a FAT that
    // does not fit its partition. An end or bad mark as first cluster is no cluster either:
    // a caller that took it as one would read far outside the volume.
    const quint32 last = m_getLastCluster_u32();
    if (!m_hasFatGeometry_b() || !isDataCluster(cur) || isEndMark(cur) || isBadMark(cur)) {
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS ERROR - INVALID CLUSTER ADDRESS \r\n");
        setError(ERR_INVALID_ADDRESS);
        return ALL_ONES32;
    }
    FatScope scope(this);
    // A chain that comes back to one of its own clusters loops; the visited marks end it
    // at once instead of after as many steps as the FAT has entries. Short chains (most
    // files) keep their marks in a small set; a long one moves to a bitmap over the data
    // clusters, made once per operation and cleared word by word after each chain.
    constexpr int SMALL_CHAIN = 4096;
    std::vector<quint64>& bitmap = m_fatCache_p->visited;
    QSet<quint32> small;
    bool useBitmap = false;
    auto setBit = [&bitmap](quint32 c) { bitmap[c / 64] |= quint64(1) << (c % 64); };
    auto mark = [&](quint32 c) {
        if (useBitmap) {
            setBit(c);
            return;
        }
        small.insert(c);
        if (small.size() > SMALL_CHAIN) {
            const size_t words = (size_t(last) + 64) / 64;
            if (bitmap.size() < words)
                bitmap.assign(words, 0);
            for (const quint32 m : qAsConst(small))
                setBit(m);
            small.clear();
            useBitmap = true;
        }
    };
    auto seen = [&](quint32 c) { return useBitmap ? ((bitmap[c / 64] >> (c % 64)) & 1) != 0 : small.contains(c); };
    const int firstAdded = clusters.size();
    const quint32 start = cur;
    auto finish = [&](quint32 result) {
        if (useBitmap) {
            bitmap[start / 64] = 0;
            for (int i = firstAdded; i < clusters.size(); ++i)
                bitmap[clusters.at(i) / 64] = 0;
        }
        return result;
    };
    mark(cur);
    bool startedReading = false;
    for (;;) {
        quint32 next = 0;
        if (!fatEntry(cur, &next)) {
            writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS ERROR - CAN'T READ DRIVE \r\n");
            return finish(ALL_ONES32);
        }
        if (!startedReading) {
            writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS, START READING \r\n");
            startedReading = true;
        }
        if (next == 0 || isEndMark(next) || isBadMark(next)) {
            writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS OK \r\n");
            return finish(0);
        }
        if (next < 2 || next > last || seen(next) || quint64(clusters.size()) >= quint64(last)) {
            writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS ERROR - INVALID CLUSTER ADDRESS \r\n");
            setError(ERR_INVALID_ADDRESS);
            return finish(ALL_ONES32);
        }
        clusters.append(next);
        mark(next);
        cur = next;
    }
}

// ---------------------------------------------------------------------------------------
// Directories

quint32 FATClass::m_readElemRecursive_u32(STRUCTURE_ELEMENT* dir)
{
    if (!dir) {
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE - INVALID PARENT \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return ALL_ONES32;
    }
    if (readerMissing())
        return ALL_ONES32;
    FatScope scope(this);
    // Folders are read depth first from an explicit stack: a hostile disk can nest folders
    // deeper than the call stack allows. A leave item marks the end of a folder's subtree.
    struct Item {
        STRUCTURE_ELEMENT* elem;
        bool leave;
    };
    DirWalk walk;
    std::vector<Item> stack;
    stack.push_back({dir, false});
    for (STRUCTURE_ELEMENT* up = dir->parent_pSE; up; up = up->parent_pSE)
        walk.path[up->id_u64] += 1;
    quint32 result = 0;
    bool first = true;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.leave) {
            auto it = walk.path.find(item.elem->id_u64);
            if (it != walk.path.end() && --it.value() <= 0)
                walk.path.erase(it);
            continue;
        }
        walk.path[item.elem->id_u64] += 1;
        stack.push_back({item.elem, true});
        walk.subdirs.clear();
        const quint32 r = readDirectory(item.elem, walk);
        if (first)
            result = r;
        first = false;
        if (stopped())
            return ALL_ONES32;
        for (int i = walk.subdirs.size() - 1; i >= 0; --i)
            stack.push_back({walk.subdirs.at(i), false});
    }
    return result;
}

quint32 FATClass::readDirectory(STRUCTURE_ELEMENT* dir, DirWalk& walk)
{
    writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE %1 \r\n", dir->name_QS);
    const bool fixedRoot = dir->isRoot_u8 && m_fatType_u8 != FS_FAT32;
    quint32 result = 0;

    // Where the entries are: the fixed root region, or the clusters of the folder's chain.
    QList<quint32> clusters;
    quint64 bufferSectors = 0;
    if (m_sectorsPerFat_u32 == ALL_ONES32) {
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE OK \r\n");
        return 0;
    }
    if (fixedRoot) {
        // The region must lie between the FAT and the data area.
        const bool regionFits = m_fatStart_u64 != ALL_ONES64 && m_dataStart_u64 >= m_fatStart_u64
            && m_dataStart_u64 - m_fatStart_u64 >= quint64(m_sectorsPerFat_u32) + m_rootDirSectors_u16;
        if (!regionFits || m_rootDirSectors_u16 == 0 || m_rootDirSectors_u16 == 0xFFFF) {
            writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T READ DRIVE \r\n");
            return ALL_ONES32;
        }
        bufferSectors = m_rootDirSectors_u16;
        clusters.append(0);
    } else {
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE, READ CLUSTERS \r\n");
        clusters.append(quint32(dir->id_u64));
        if (dir->id_u64 > ALL_ONES32 || m_readClusters_u32(clusters) != 0) {
            writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T READ CLUSTERS \r\n");
            // A chain that loops or leaves the FAT still gives the clusters found before the
            // fault; a first cluster that is no data cluster gives nothing.
            result = ALL_ONES32;
            if (dir->id_u64 > ALL_ONES32 || !isDataCluster(dir->id_u64))
                return result;
        }
        bufferSectors = m_sectorsPerCluster_u8;
    }

    const quint64 entrySlots = quint64(clusters.size()) * bufferSectors * (SECTOR / ENTRY_SIZE);
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->total_u64 += entrySlots;
        m_displayInfo_pDI->totalLeft_u64 += entrySlots;
    }
    quint64 processed = 0;
    auto settle = [&]() {
        if (m_displayInfo_pDI && entrySlots > processed)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, entrySlots - processed);
    };
    writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE, READ CLUSTERS CONTENT LIST SIZE %1 \r\n", clusters.size());

    const quint32 bufferBytes = quint32(bufferSectors * SECTOR);
    QByteArray buffer(int(bufferBytes), '\0');

    LongNameState longName;

    for (const quint32 cluster : qAsConst(clusters)) {
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE STOPPED \r\n");
            setError(ERR_STOPPED);
            settle();
            return ALL_ONES32;
        }
        const quint64 sector = fixedRoot ? m_dataStart_u64 - m_rootDirSectors_u16 : clusterSector(cluster);
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sector;
        if (!m_ioAccess_p->m_readExact_b(sector, bufferBytes, buffer.data())) {
            writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T READ DRIVE \r\n");
            settle();
            return ALL_ONES32;
        }
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE, ANALIZE CLUSTER %1 CLUSTER SIZE %2 \r\n", cluster, bufferBytes);
        const ByteView view(buffer.constData(), bufferBytes);
        for (quint32 off = 0; off + ENTRY_SIZE <= bufferBytes; off += ENTRY_SIZE) {
            STRUCTURE_ELEMENT* elem = nullptr;
            const EntryKind kind = parseEntry(view.sub(off, ENTRY_SIZE), dir, longName, &elem);
            if (kind == EntryKind::End)
                break;
            if (kind == EntryKind::AllocFailed) {
                writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T ALLOCATE ELEM \r\n");
                setError(ERR_ALLOC_ELEM);
            }
            const bool endFolder = kind == EntryKind::Garbage;
            if (kind == EntryKind::Element) {
                const quint64 id = elem->id_u64;
                if (elem->isDir_u8 && (id < 2 || id == m_rootCluster_u32 || id == dir->id_u64 || walk.path.contains(id))) {
                    // A folder that points back up the path would be read without end.
                    m_freeElem_u32(&elem);
                } else {
                    if (m_displayInfo_pDI)
                        m_displayInfo_pDI->setCurrentElement(elem->name_QS);
                    linkChildFirst(dir, elem);
                    if (elem->isDir_u8) {
                        if (m_displayInfo_pDI)
                            m_displayInfo_pDI->dirCount_u32 += 1;
                        QSet<quint64>& entered = elem->isDeleted_u8 ? walk.enteredDeleted : walk.enteredLive;
                        if (isDataCluster(id) && !entered.contains(id)) {
                            entered.insert(id);
                            walk.subdirs.append(elem);
                        }
                    } else if (m_displayInfo_pDI) {
                        m_displayInfo_pDI->fileCount_u32 += 1;
                    }
                }
            }
            if (endFolder) {
                settle();
                return ALL_ONES32;
            }
            ++processed;
            if (m_displayInfo_pDI)
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, 1);
            if (stopped()) {
                writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE STOPPED \r\n");
                setError(ERR_STOPPED);
                settle();
                return ALL_ONES32;
            }
        }
    }
    writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE OK \r\n");
    settle();
    return result;
}

void FATClass::LongNameState::clear()
{
    name.clear();
    checksum = -1;
    expected = -1;
}

FATClass::EntryKind FATClass::parseEntry(const ByteView& e, const STRUCTURE_ELEMENT* dir, LongNameState& longName,
                                         STRUCTURE_ELEMENT** out)
{
    *out = nullptr;
    if (e.size() < size_t(ENTRY_SIZE) || e.u8(0) == 0)
        return EntryKind::End;
    const quint8 firstByte = e.u8(0);
    const quint8 attr = e.u8(11);
    if (attr == 0x0F) {
        // Long-name entries come last part first; each carries up to 13 UTF-16 units.
        QString part;
        static const int runs[3][2] = {{1, 5}, {14, 6}, {28, 2}};
        for (const auto& run : runs) {
            int taken = 0;
            for (; taken < run[1]; ++taken) {
                const quint16 ch = e.le16(size_t(run[0] + 2 * taken));
                if (ch == 0)
                    break;
                part.append(QChar(ch));
            }
            if (taken < run[1])
                break;
        }
        const int checksum = e.u8(13);
        if (firstByte == 0xE5) {
            // A deleted run has lost its sequence numbers; the checksum still ties it together.
            if (longName.checksum != checksum || longName.expected != -1 || longName.name.isEmpty()) {
                longName.clear();
                longName.checksum = checksum;
            }
            longName.name.prepend(part);
        } else {
            const int seq = firstByte & 0x1F;
            if (firstByte & 0x40) {
                longName.clear();
                if (seq >= 1) {
                    longName.name = part;
                    longName.checksum = checksum;
                    longName.expected = seq - 1;
                }
            } else if (longName.checksum == checksum && longName.expected >= 1 && seq == longName.expected) {
                longName.name.prepend(part);
                longName.expected = seq - 1;
            } else {
                longName.clear();
            }
        }
        if (longName.name.size() > LFN_MAX_CHARS)
            longName.clear();
        return EntryKind::LongName;
    }

    QByteArray baseBytes(reinterpret_cast<const char*>(e.data()), 8);
    // 0x05 stands for a first name byte 0xE5, which itself marks a deleted entry.
    if (firstByte == 0x05)
        baseBytes[0] = char(0xE5);
    const QString base = QString::fromLatin1(baseBytes).trimmed();
    const bool deleted = firstByte == 0xE5;
    if (attr & 0x08)
        return EntryKind::Skipped; // volume label: the collected long name stays
    if ((attr & 0x10) && (base == QLatin1String(".") || base == QLatin1String("..")))
        return EntryKind::Skipped;
    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    if (!m_isListed_b(attr, deleted, filter)) {
        longName.clear();
        return EntryKind::Skipped;
    }
    STRUCTURE_ELEMENT* elem = nullptr;
    if (m_allocElem_u32(&elem) != 0) {
        longName.clear();
        return EntryKind::AllocFailed;
    }
    elem->isDir_u8 = (attr & 0x10) ? 1 : 0;
    elem->isDeleted_u8 = deleted ? 1 : 0;
    elem->size_u64 = e.le32(28);
    elem->creationTime_u64 = e.le16(16);
    elem->accessTime_u64 = e.le16(18);
    elem->writeTime_u64 = e.le16(24);
    elem->attributes_u32 = attr;
    elem->parentId_u64 = dir ? dir->id_u64 : ALL_ONES64;
    elem->id_u64 = quint64(e.le16(20)) * 65536 + e.le16(26);
    const quint64 id = elem->id_u64;
    const quint64 maxCluster = m_sectorsPerFat_u32 == ALL_ONES32 ? ALL_ONES64 : fatEntryCount();
    if (attr >= 0x80 || id >= 0x80000000ull || id > maxCluster) {
        // Not a directory entry at all: what follows in this folder is noise.
        m_freeElem_u32(&elem);
        longName.clear();
        return EntryKind::Garbage;
    }

    // The long name belongs to this entry only when it is complete and its checksum is
    // that of this short name.
    bool useLong = !longName.name.isEmpty() && (deleted || longName.expected == 0);
    if (useLong) {
        const unsigned char* raw = e.data();
        if (deleted) {
            // The first byte is gone: some byte that may start a short name must give the
            // checksum.
            bool match = false;
            for (int b = 0; b < 256 && !match; ++b)
                match = validShortFirstByte(quint8(b)) && shortNameChecksum(raw, quint8(b)) == longName.checksum;
            useLong = match;
        } else {
            useLong = shortNameChecksum(raw, raw[0]) == longName.checksum
                || (raw[0] == 0x05 && shortNameChecksum(raw, 0xE5) == longName.checksum);
        }
    }
    QString name;
    if (useLong && !elementnames::isUnusable(longName.name.trimmed())) {
        name = longName.name;
    } else {
        name = base.toLower();
        const QString ext = QString::fromLatin1(reinterpret_cast<const char*>(e.data()) + 8, 3).trimmed();
        if (!ext.isEmpty())
            name += QLatin1Char('.') + ext.toLower();
        if (deleted && !name.isEmpty())
            name[0] = QLatin1Char('_');
    }
    elem->name_QS = elementnames::clean(name.trimmed(), elem->isDir_u8, id);
    longName.clear();
    *out = elem;
    return EntryKind::Element;
}

// ---------------------------------------------------------------------------------------
// Scans

quint32 FATClass::m_scanDetectedPartitionSimple_u32()
{
    if (!openForScan("(FC)", "SIMPLE"))
        return ALL_ONES32;
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART SIMPLE \r\n");
    STRUCTURE_ELEMENT* root = newScanRoot("(FC)", "SIMPLE", m_rootCluster_u32);
    if (!root)
        return ALL_ONES32;
    m_rootElem_pSE = root;
    {
        FatScope scope(this);
        m_readElemRecursive_u32(root);
    }
    m_ioAccess_p->m_closeDrive_u32();
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART SIMPLE OK \r\n");
    return 0;
}

quint32 FATClass::m_scanFoundPartitionSimple_u32()
{
    writeLogLine(m_logger_p, "\r\n (FC) SCAN FOUND PART SIMPLE \r\n");
    return m_scanDetectedPartitionSimple_u32();
}

// ---------------------------------------------------------------------------------------
// Advanced scan

// Cluster size and data start of a partition without a boot sector, guessed from the
// directory clusters the sweep meets. Two of them, at sectors s1 < s2 with "." clusters
// c1 < c2, give the cluster size (s2 - s1) / (c2 - c1) and with it the data start; the guess
// that most neighbouring pairs agree on wins, so a stale or foreign directory copy cannot
// move it. Until a pair agrees, one directory gives sector / cluster as a rough size.
struct FATClass::GeometryGuess {
    bool haveLast = false;
    quint64 lastSector = 0;
    quint64 lastCluster = 0;
    QHash<QPair<quint64, quint32>, int> votes;
    int bestVotes = 0;
};

bool FATClass::fixedRootRegionFits() const
{
    return m_fatType_u8 != FS_FAT32 && m_sectorsPerFat_u32 != ALL_ONES32 && m_fatStart_u64 != ALL_ONES64
        && m_rootDirSectors_u16 != 0 && m_rootDirSectors_u16 != 0xFFFF && m_dataStart_u64 >= m_fatStart_u64
        && m_dataStart_u64 - m_fatStart_u64 >= quint64(m_sectorsPerFat_u32) + m_rootDirSectors_u16;
}

// The sector after the partition. Without a boot sector the partition starts where the data
// area was given to start; with one, the boot sector lies the reserved sectors it names
// before the FAT. The data start plus the partition size would reach into whatever follows.
quint64 FATClass::partitionEnd()
{
    quint64 start = m_givenDataStart_u64;
    if (m_sectorsPerFat_u32 != ALL_ONES32) {
        start = m_dataStart_u64;
        if (m_fatStart_u64 != ALL_ONES64 && m_fatStart_u64 >= 1) {
            // No boot sector found: the partition starts at least one sector before its FAT.
            start = m_fatStart_u64 - 1;
            constexpr quint64 WINDOW = WINDOW_BYTES / SECTOR;
            const quint64 farthest = std::min<quint64>(m_fatStart_u64, 0xFFFF);
            std::vector<unsigned char> window(WINDOW_BYTES);
            bool found = false;
            for (quint64 near = 1; near <= farthest && !found; near += WINDOW) {
                const quint64 far = std::min(farthest, near + WINDOW - 1);
                const quint64 first = m_fatStart_u64 - far;
                const quint64 count = far - near + 1;
                if (!m_ioAccess_p || !m_ioAccess_p->m_readExact_b(first, quint32(count * SECTOR), window.data()))
                    continue;
                for (quint64 reserved = near; reserved <= far && !found; ++reserved) {
                    const unsigned char* sector = window.data() + (m_fatStart_u64 - reserved - first) * SECTOR;
                    if (m_checkBootSector_u8(sector) != 0 && ByteView(sector, SECTOR).le16(14) == reserved) {
                        start = m_fatStart_u64 - reserved;
                        found = true;
                    }
                }
            }
        }
    }
    return m_partSize_u64 > ALL_ONES64 - start ? ALL_ONES64 : start + m_partSize_u64;
}

quint32 FATClass::m_scanDetectedPartitionAdvanced_u32()
{
    if (!openForScan("(FC)", "ADVANCED"))
        return ALL_ONES32;
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED \r\n");
    STRUCTURE_ELEMENT* root = newScanRoot("(FC)", "ADVANCED", m_rootCluster_u32);
    if (!root)
        return ALL_ONES32;
    FatScope scope(this);

    delete m_elemTree_p;
    m_elemTree_p = new KeyTree;
    m_elemTree_p->insert(root, m_rootCluster_u32);
    m_notListed_pSE = nullptr;
    m_orphansById.clear();

    const bool fatGeometry = m_sectorsPerFat_u32 != ALL_ONES32;
    if (!fatGeometry) {
        // Each scan guesses the geometry afresh.
        m_dataStart_u64 = m_givenDataStart_u64;
        m_sectorsPerCluster_u8 = m_givenSectorsPerCluster_u8;
    }
    const quint32 skip = m_statusInfo_pSI ? m_statusInfo_pSI->skipSectors_u16 : 1;
    SectorSweep sweep(m_ioAccess_p, m_dataStart_u64, partitionEnd(), skip);
    m_sweepEnd_u64 = sweep.end();

    startRawSearch("(FC)");
    RawSectorFeed raw(m_rawEnabled_u8 ? m_rawFiles_p : nullptr, m_displayInfo_pDI,
                      {"\r\n (FC) SCAN DETECTED PART ADVANCED, ADD RAW FILE \r\n",
                       "\r\n (FC) SCAN DETECTED PART ADVANCED, RAW FILE ADDED \r\n",
                       "\r\n (FC) SCAN DETECTED PART ADVANCED, CHECK RAW END \r\n"});

    if (m_fatType_u8 == FS_FAT32 ? (m_hasFatGeometry_b() && isDataCluster(m_rootCluster_u32)) : fixedRootRegionFits()) {
        writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED, LIST ROOT \r\n");
        const quint64 rootSector =
            m_fatType_u8 == FS_FAT32 ? clusterSector(m_rootCluster_u32) : m_dataStart_u64 - m_rootDirSectors_u16;
        m_readSequence_u32(rootSector, root);
    }
    m_rootElem_pSE = root;
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED CURRENT SECTOR %1 PART END %2 \r\n", sweep.position(),
                 sweep.end());

    GeometryGuess guess;
    quint64 cur = sweep.position();
    bool stop = stopped();
    while (!stop) {
        const SectorSweep::Step step = sweep.next();
        if (step == SectorSweep::Step::Done) {
            cur = sweep.end();
            break;
        }
        if (step == SectorSweep::Step::Bad) {
            writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 \r\n", sweep.start());
            if (m_displayInfo_pDI)
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, sweep.count());
            cur = sweep.position();
            stop = stopped();
            continue;
        }
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sweep.start();
        writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED CURRENT SECTOR %1 \r\n", sweep.start());
        // Per-sector lines go to the log only while it is on, looked up once a buffer.
        LoggerClass* lineLog = (m_logger_p && m_logger_p->m_isActive_b()) ? m_logger_p : nullptr;
        raw.setLogger(lineLog);
        quint64 done = 0;
        for (quint64 i = 0; i < sweep.count(); ++i) {
            const quint64 s = sweep.start() + i;
            const unsigned char* sector = sweep.data() + i * SECTOR;
            cur = s + 1;
            bool jumped = false;
            if (!m_checkDirCluster_u8(sector)) {
                raw.feed(sector, s);
                done += 1;
            } else {
                const quint32 covered = directoryStart(s, sector, guess);
                if (covered > 1 && covered != ALL_ONES32) {
                    // The rest of the directory's entries is no header and no further start.
                    cur = std::min(s + covered, sweep.end());
                    done += covered;
                    sweep.resumeAt(cur);
                    jumped = true;
                } else {
                    done += 1;
                }
            }
            stop = stopped();
            if (stop || jumped)
                break;
        }
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, done);
    }
    if (stop)
        setError(ERR_STOPPED);
    if (raw.enabled())
        raw.finish(cur);

    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED, ADD NOT LISTED \r\n");
    m_addNotListedStructs_u32();
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED, NOT LISTED ADDED \r\n");
    finishRawSearch("(FC)", [this] { return m_addRaw_u32(); });
    m_ioAccess_p->m_closeDrive_u32();
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED OK \r\n");
    endAdvancedScan();
    return 0;
}

void FATClass::endAdvancedScan()
{
    delete m_elemTree_p;
    m_elemTree_p = nullptr;
    // Lost folders that never reached "Unknown" would be lost to the tree; free them.
    m_freeElemTree_u32(&m_notListed_pSE);
    m_orphansById.clear();
    m_sweepEnd_u64 = 0;
}

quint32 FATClass::m_scanFoundPartitionAdvanced_u32()
{
    writeLogLine(m_logger_p, "\r\n (FC) SCAN FOUND PART ADVANCED \r\n");
    return m_scanDetectedPartitionAdvanced_u32();
}

// A sector that starts with "." and "..": the first cluster of a directory. Its content goes
// to the folder known under its cluster, or to a lost folder "Dir" + cluster. Returns the
// sectors its entries cover.
quint32 FATClass::directoryStart(quint64 s, const unsigned char* data, GeometryGuess& guess)
{
    STRUCTURE_ELEMENT* elem = nullptr;
    if (m_allocElem_u32(&elem) != 0) {
        writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
        setError(ERR_ALLOC_ELEM);
        return 1;
    }
    const ByteView dot(data, SECTOR);
    const quint64 id = quint64(dot.le16(20)) * 65536 + dot.le16(26);
    elem->isDir_u8 = 1;
    elem->id_u64 = id;
    if (m_sectorsPerFat_u32 == ALL_ONES32 && id >= 2) {
        bool voted = false;
        if (guess.haveLast && id > guess.lastCluster && s > guess.lastSector) {
            const quint64 sectors = s - guess.lastSector;
            const quint64 clusters = id - guess.lastCluster;
            const quint64 spc = sectors / clusters;
            if (sectors % clusters == 0 && spc >= 1 && spc <= 128 && (spc & (spc - 1)) == 0 && spc * (id - 2) <= s
                && s - spc * (id - 2) >= m_givenDataStart_u64) {
                const QPair<quint64, quint32> key(s - spc * (id - 2), quint32(spc));
                const int votes = ++guess.votes[key];
                if (votes > guess.bestVotes) {
                    guess.bestVotes = votes;
                    m_dataStart_u64 = key.first;
                    m_sectorsPerCluster_u8 = quint8(key.second);
                }
                voted = true;
            }
        }
        if (!voted && guess.bestVotes == 0 && s / id >= 1 && s / id <= 255) {
            m_sectorsPerCluster_u8 = quint8(s / id);
            m_dataStart_u64 = s - quint64(m_sectorsPerCluster_u8) * (id - 2);
        }
        guess.haveLast = true;
        guess.lastSector = s;
        guess.lastCluster = id;
    }
    elem->name_QS = QStringLiteral("Dir%1").arg(id);
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED, ADD TO STRUCTS \r\n");
    m_addElem_u32(&elem, 1);
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED, READ SEQUENCE \r\n");
    return m_readSequence_u32(s, elem);
}

quint32 FATClass::m_readSequence_u32(quint64 sector, STRUCTURE_ELEMENT* parent)
{
    if (!parent) {
        writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE ERROR - INVALID PARENT \r\n");
        return ALL_ONES32;
    }
    if (readerMissing())
        return ALL_ONES32;
    FatScope scope(this);
    const bool fatGeometry = m_sectorsPerFat_u32 != ALL_ONES32;
    const bool fixedRoot = fatGeometry && parent->isRoot_u8 && m_fatType_u8 != FS_FAT32;
    // One cluster a buffer; the whole fixed root region; 64 KiB when the cluster size is a guess.
    quint64 bufferSectors = !fatGeometry ? WINDOW_BYTES / SECTOR : (fixedRoot ? m_rootDirSectors_u16 : m_sectorsPerCluster_u8);
    if (fixedRoot && !fixedRootRegionFits())
        bufferSectors = 0;
    if (!fatGeometry) {
        // A guessed directory never reads past the end of the sweep.
        const quint64 end = m_sweepEnd_u64 ? m_sweepEnd_u64 : m_ioAccess_p->m_getSourceSize_u64() / SECTOR;
        bufferSectors = sector < end ? std::min(bufferSectors, end - sector) : 0;
    }
    writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE SECTOR %1 \r\n", sector);
    QList<quint32> clusters;
    clusters.append(quint32(parent->id_u64));
    if (fatGeometry && !fixedRoot) {
        writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE, READ CLUSTERS \r\n");
        // A chain that breaks leaves the clusters found up to the break. A buffer that is not
        // the first cluster of the folder it names (a copy elsewhere) has no chain of its own.
        if (parent->id_u64 <= ALL_ONES32 && isDataCluster(parent->id_u64) && clusterSector(quint32(parent->id_u64)) == sector)
            m_readClusters_u32(clusters);
    }
    writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE CLUSTER LIST SIZE %1 \r\n", clusters.size());
    quint32 result = 1;
    if (stopped()) {
        writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE STOPPED \r\n");
        setError(ERR_STOPPED);
        return result;
    }
    if (bufferSectors == 0) {
        writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE ERROR - CAN'T READ DRIVE \r\n");
        return result;
    }
    const quint32 bufferBytes = quint32(bufferSectors * SECTOR);
    QByteArray buffer(int(bufferBytes), '\0');
    LongNameState longName;
    for (int b = 0; b < clusters.size(); ++b) {
        const quint64 at = b == 0 ? sector : clusterSector(clusters.at(b));
        if (!m_ioAccess_p->m_readExact_b(at, bufferBytes, buffer.data())) {
            writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE ERROR - CAN'T READ DRIVE \r\n");
            return result;
        }
        writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE, ANALIZE BUFFER SIZE %1 \r\n", bufferBytes);
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE STOPPED \r\n");
            setError(ERR_STOPPED);
            return result;
        }
        const ByteView view(buffer.constData(), bufferBytes);
        for (quint32 off = 0; off + ENTRY_SIZE <= bufferBytes; off += ENTRY_SIZE) {
            STRUCTURE_ELEMENT* elem = nullptr;
            const EntryKind kind = parseEntry(view.sub(off, ENTRY_SIZE), parent, longName, &elem);
            if (kind == EntryKind::End)
                break;
            bool covers = kind == EntryKind::LongName;
            if (kind == EntryKind::AllocFailed) {
                writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE ERROR - CAN'T ALLOCATE ELEM \r\n");
                setError(ERR_ALLOC_ELEM);
            } else if (kind == EntryKind::Garbage) {
                writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE, ELEM UNUSED %1 \r\n", result);
                return result;
            } else if (kind == EntryKind::Element) {
                if (elem->isDir_u8 && elem->id_u64 == parent->id_u64) {
                    // The directory itself under another name: listing it would nest it in itself.
                    m_freeElem_u32(&elem);
                } else {
                    if (m_displayInfo_pDI)
                        m_displayInfo_pDI->setCurrentElement(elem->name_QS);
                    linkChildFirst(parent, elem);
                    if (elem->isDir_u8) {
                        if (m_displayInfo_pDI)
                            m_displayInfo_pDI->dirCount_u32 += 1;
                        writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE, ADD ELEM TO STRUCT \r\n");
                        m_addElem_u32(&elem, 0);
                    } else if (m_displayInfo_pDI) {
                        m_displayInfo_pDI->fileCount_u32 += 1;
                    }
                    covers = true;
                }
            }
            if (covers && b == 0)
                result = std::max<quint32>(1, (off + ENTRY_SIZE) / SECTOR);
            if (stopped()) {
                writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE STOPPED \r\n");
                setError(ERR_STOPPED);
                return result;
            }
        }
    }
    writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE OK %1 \r\n", result);
    return result;
}

void FATClass::pushOrphan(STRUCTURE_ELEMENT* elem)
{
    elem->parent_pSE = nullptr;
    pushSibling(m_notListed_pSE, elem);
    m_orphansById.insert(elem->id_u64, elem);
}

// The newest lost folder with the first cluster of `elem` whose content `elem` may take
// over, taken out of the chain. One that holds `elem` itself somewhere below it is left
// alone: taking its content would hang the folder into its own subtree.
STRUCTURE_ELEMENT* FATClass::takeOrphanFor(STRUCTURE_ELEMENT* elem)
{
    for (auto it = m_orphansById.find(elem->id_u64); it != m_orphansById.end() && it.key() == elem->id_u64; ++it) {
        STRUCTURE_ELEMENT* orphan = it.value();
        bool above = false;
        for (const STRUCTURE_ELEMENT* up = elem; up && !above; up = up->parent_pSE)
            above = up == orphan;
        if (above)
            continue;
        m_orphansById.erase(it);
        if (orphan->prev_pSE)
            orphan->prev_pSE->next_pSE = orphan->next_pSE;
        else
            m_notListed_pSE = orphan->next_pSE;
        if (orphan->next_pSE)
            orphan->next_pSE->prev_pSE = orphan->prev_pSE;
        orphan->prev_pSE = nullptr;
        orphan->next_pSE = nullptr;
        return orphan;
    }
    return nullptr;
}

namespace {

// Appends the children of `from` behind those of `to`, in their order.
void moveChildren(STRUCTURE_ELEMENT* from, STRUCTURE_ELEMENT* to)
{
    STRUCTURE_ELEMENT* first = from->firstChild_pSE;
    if (!first)
        return;
    from->firstChild_pSE = nullptr;
    for (STRUCTURE_ELEMENT* c = first; c; c = c->next_pSE)
        c->parent_pSE = to;
    STRUCTURE_ELEMENT* last = to->firstChild_pSE;
    while (last && last->next_pSE)
        last = last->next_pSE;
    if (last) {
        last->next_pSE = first;
        first->prev_pSE = last;
    } else {
        to->firstChild_pSE = first;
        first->prev_pSE = nullptr;
    }
}

} // namespace

quint32 FATClass::m_addElem_u32(STRUCTURE_ELEMENT** elem, quint8 found)
{
    if (!elem || !*elem) {
        writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM ERROR - INVALID ELEM \r\n");
        return ALL_ONES32;
    }
    STRUCTURE_ELEMENT* e = *elem;
    writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM %1 FOUND %2 \r\n", e->name_QS, found);
    const bool indexed = m_elemTree_p && m_elemTree_p->root()->count_u8 > 0;
    if (found == 0) {
        if (STRUCTURE_ELEMENT* orphan = takeOrphanFor(e)) {
            moveChildren(orphan, e);
            m_freeElem_u32(&orphan);
            writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM OK \r\n");
            return 0;
        }
        if (indexed) {
            writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM, CHECK IF LISTED \r\n");
            const STRUCTURE_ELEMENT* known = m_elemTree_p->findExact(e->id_u64);
            // A live folder takes its cluster over from a deleted entry that once had it.
            if (known && !(known->isDeleted_u8 && !e->isDeleted_u8)) {
                writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM OK \r\n");
                return 0;
            }
        }
        writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM, NOT LISTED \r\n");
        if (m_elemTree_p)
            m_elemTree_p->insert(e, e->id_u64);
    } else {
        if (indexed) {
            writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM, CHECK IF LISTED \r\n");
            STRUCTURE_ELEMENT* known = m_elemTree_p->findExact(e->id_u64);
            // The root has no "." entry: a directory cluster that names the root's cluster
            // is somebody else's and stays lost rather than doubling the root's content.
            if (known && known != e && !known->isRoot_u8) {
                moveChildren(e, known);
                m_freeElem_u32(&e);
                *elem = known;
                writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM OK \r\n");
                return 0;
            }
        }
        pushOrphan(e);
    }
    writeLogLine(m_logger_p, "\r\n (FC) ADD ELEM OK \r\n");
    return 0;
}

quint32 FATClass::m_addNotListedStructs_u32()
{
    const quint32 result = addNotListedFolder("(FC)", m_notListed_pSE);
    // The index follows the chain: emptied with it.
    if (!m_notListed_pSE)
        m_orphansById.clear();
    return result;
}

quint32 FATClass::m_addRaw_u32() { return handOverRawFolder("(FC)"); }

// ---------------------------------------------------------------------------------------
// Saving and health

bool FATClass::saveCluster(QIODevice* out, quint32 cluster, quint64 size, quint64* saved, QByteArray& buffer, quint32* result)
{
    const quint64 clusterBytes = quint64(m_sectorsPerCluster_u8) * SECTOR;
    const quint64 chunk = std::min(clusterBytes, size - *saved);
    const quint32 readBytes = quint32((chunk + SECTOR - 1) / SECTOR * SECTOR);
    // Clusters 0 and 1 and those past the data area are never read as file content, and
    // a short read fails: a recovered file never carries bytes from outside the file.
    if (!isDataCluster(cluster) || !m_ioAccess_p->m_readExact_b(clusterSector(cluster), readBytes, buffer.data())) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - *saved);
        *result = ERR_READ_ON_SAVE;
        return false;
    }
    if (out->write(buffer.constData(), qint64(chunk)) != qint64(chunk)) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - *saved);
        *result = ERR_WRITE;
        return false;
    }
    *saved += chunk;
    if (m_displayInfo_pDI) {
        DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, chunk);
        DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, chunk);
    }
    return true;
}

quint32 FATClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out || !elem || !m_ioAccess_p) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return ALL_ONES32;
    }
    if (elem->size_u64 == ALL_ONES64) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        setError(ERR_INVALID_SIZE);
        return ALL_ONES32;
    }
    writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE %1 \r\n", elem->name_QS);
    const quint64 size = elem->size_u64;
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->currentSize_u64 = size;
        m_displayInfo_pDI->currentSizeLeft_u64 = size;
        m_displayInfo_pDI->subProgress_u8 = 0;
    }
    quint64 saved = 0;
    if (m_sectorsPerCluster_u8 == 0)
        return 120;
    FatScope scope(this);
    const bool fatGeometry = m_sectorsPerFat_u32 != ALL_ONES32;
    // A file whose chain is not in the FAT (a deleted file, or a live one behind a FAT that
    // was wiped) lies, as far as anyone can tell, in the free clusters that follow its
    // first one.
    bool contiguous = !fatGeometry;
    bool skipAllocated = false;
    QList<quint32> clusters;
    if (size > 0) {
        const quint32 first = quint32(elem->id_u64);
        clusters.append(first);
        if (fatGeometry) {
            writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE, READ CLUSTERS \r\n");
            quint32 entry = ALL_ONES32;
            bool ok = elem->id_u64 <= ALL_ONES32 && isDataCluster(first);
            if (ok && m_hasFatGeometry_b() && fatEntry(first, &entry) && entry == 0) {
                contiguous = true;
                skipAllocated = true;
            } else if (ok) {
                ok = m_readClusters_u32(clusters) == 0;
            }
            if (!ok) {
                writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE ERROR - CAN'T READ CLUSTERS %1 \r\n", elem->name_QS);
                setError(ERR_READ_ON_SAVE);
                if (m_displayInfo_pDI)
                    DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size);
                return ERR_READ_ON_SAVE;
            }
        }
    }
    writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE, START SAVE FILE CLUSTER LIST SIZE %1 \r\n", clusters.size());
    QByteArray buffer(int(m_sectorsPerCluster_u8) * int(SECTOR), '\0');
    quint32 result = 0;
    quint64 lastRead = 0;
    for (const quint32 cluster : qAsConst(clusters)) {
        if (saved >= size)
            break;
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE STOPPED \r\n");
            setError(ERR_STOPPED);
            return ERR_STOPPED;
        }
        if (!saveCluster(out, cluster, size, &saved, buffer, &result))
            return result;
        lastRead = cluster;
    }
    if (contiguous && saved < size && lastRead != 0) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE, START SAVE FILE END SAVED %1 SIZE %2 \r\n", saved, size);
        const quint32 last = m_getLastCluster_u32();
        for (quint64 cluster = lastRead + 1; saved < size && cluster <= last; ++cluster) {
            if (stopped()) {
                writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE STOPPED \r\n");
                setError(ERR_STOPPED);
                return ERR_STOPPED;
            }
            if (skipAllocated) {
                // Clusters in use belong to other files: a file written around them went on
                // behind them.
                quint32 entry = 0;
                if (!fatEntry(quint32(cluster), &entry)) {
                    writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
                    if (m_displayInfo_pDI)
                        DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - saved);
                    return ERR_READ_ON_SAVE;
                }
                if (entry != 0)
                    continue;
            }
            if (!saveCluster(out, quint32(cluster), size, &saved, buffer, &result))
                return result;
        }
    }
    if (saved == size) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE OK \r\n");
        return 0;
    }
    writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE ERROR - INVALID DEST FILE SIZE \r\n");
    return 106;
}

quint8 FATClass::m_checkHealth_u8()
{
    writeLogLine(m_logger_p, "\r\n (FC) CHECK HEALTH \r\n");
    FatScope scope(this);
    QList<quint32> clusters;
    clusters.append(2);
    if (m_readClusters_u32(clusters) == 0) {
        writeLogLine(m_logger_p, "\r\n (FC) CHECK HEALTH OK \r\n");
        return 2;
    }
    writeLogLine(m_logger_p, "\r\n (FC) CHECK HEALTH ERROR - CAN'T READ CLUSTERS \r\n");
    return 1;
}
