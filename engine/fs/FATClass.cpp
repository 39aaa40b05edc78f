#include "engine/fs/FATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/FATBootSector.h"
#include "engine/fs/FATInternals.h"
#include "engine/fs/KeyTree.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <bitset>
#include <vector>

using namespace fatinternal;

namespace {

// FAT windows kept per operation before the cache starts over (a FAT this large is rare).
constexpr quint64 CACHE_LIMIT_BYTES = 64ull * 1024 * 1024;

} // namespace

// One aligned 64 KiB window of one FAT copy. Its sectors that could not be read, or that the
// source no longer holds, are marked missing: their entries are not known from this copy.
struct FATClass::FatWindow {
    QByteArray bytes;
    std::bitset<WINDOW_BYTES / SECTOR> missing;
};

// FAT sectors read during one operation, in aligned 64 KiB windows, plus the visited marks
// of the chain being walked (a bitmap over the data clusters, cleared after each chain).
struct FATClass::FatCache {
    QHash<quint64, FatWindow> windows;
    quint64 heldBytes = 0;
    quint64 lastIndex = ALL_ONES64;
    const FatWindow* last = nullptr;
    std::vector<quint64> visited;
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
    return FATBootSector(sector).fatType();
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

quint32 FATClass::m_getLastCluster_u32() const { return lastCluster(true); }

quint32 FATClass::lastVolumeCluster() const
{
    // Without a FAT nothing but the source tells where the volume ends.
    return lastCluster(m_sectorsPerFat_u32 == ALL_ONES32);
}

quint32 FATClass::lastCluster(bool withinSource) const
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
    if (end != ALL_ONES64) {
        if (end <= m_dataStart_u64)
            return 0;
        const quint64 clusters = (end - m_dataStart_u64) / spc;
        if (clusters == 0)
            return 0;
        last = std::min(last, clusters + 1);
    }
    // A source cut short inside a cluster still holds that cluster's first bytes, which may be
    // all a file needs of it: such a cluster counts, and a read past the cut fails by itself.
    if (withinSource && m_ioAccess_p && m_ioAccess_p->m_isOpen_b()) {
        const quint64 sourceEnd = (m_ioAccess_p->m_getSourceSize_u64() + SECTOR - 1) / SECTOR;
        if (sourceEnd != 0) {
            if (sourceEnd <= m_dataStart_u64)
                return 0;
            last = std::min(last, (sourceEnd - m_dataStart_u64 + spc - 1) / spc + 1);
        }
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
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - INVALID DRIVE ACCESS \r\n");
    setError(ERR_MISSING_ARGUMENT);
    return true;
}

bool FATClass::fatBytes(quint64 offset, int width, quint32* value, int fat)
{
    const quint64 fatBytesTotal = quint64(m_sectorsPerFat_u32) * SECTOR;
    if (!m_ioAccess_p || offset > fatBytesTotal || quint64(width) > fatBytesTotal - offset)
        return false;
    FatScope scope(this);
    quint32 v = 0;
    for (int i = 0; i < width; ++i) {
        const quint64 at = offset + quint64(i);
        quint8 byte = 0;
        // A sector that one copy lost is the same sector of the other: the file system writes
        // both alike. Only what every copy lost is unknown.
        bool known = copyByte(fat, at, &byte);
        if (!known) {
            const int copies = hasSecondFat() ? 2 : 1;
            for (int other = 0; other < copies && !known; ++other)
                known = other != fat && copyByte(other, at, &byte);
        }
        if (!known)
            return false;
        v |= quint32(byte) << (8 * i);
    }
    *value = v;
    return true;
}

bool FATClass::copyByte(int fat, quint64 at, quint8* byte)
{
    const FatWindow* window = fatWindow(fat, at / WINDOW_BYTES);
    const quint64 inWindow = at % WINDOW_BYTES;
    if (!window || inWindow >= quint64(window->bytes.size()) || window->missing.test(size_t(inWindow / SECTOR)))
        return false;
    *byte = quint8(window->bytes.at(int(inWindow)));
    return true;
}

const FATClass::FatWindow* FATClass::fatWindow(int fat, quint64 window)
{
    FatCache& cache = *m_fatCache_p;
    // Windows of every FAT copy in one cache: the copy's number above the window index.
    const quint64 index = (quint64(fat) << 48) | window;
    if (index == cache.lastIndex && cache.last)
        return cache.last;
    auto it = cache.windows.constFind(index);
    if (it == cache.windows.constEnd()) {
        const quint64 startByte = window * WINDOW_BYTES;
        const quint32 bytes = quint32(std::min<quint64>(WINDOW_BYTES, quint64(m_sectorsPerFat_u32) * SECTOR - startByte));
        const quint64 sector = m_fatStart_u64 + quint64(fat) * m_sectorsPerFat_u32 + startByte / SECTOR;
        FatWindow read;
        read.bytes = QByteArray(int(bytes), '\0');
        // Read past what fails: one bad sector costs the entries it holds, not the window's.
        quint32 got = 0;
        QVector<quint64> unreadable;
        if (m_ioAccess_p->m_readSalvage_u32(sector, bytes, read.bytes.data(), &got, &unreadable) != 0)
            return nullptr;
        for (const quint64 s : qAsConst(unreadable)) {
            read.missing.set(size_t(s - sector));
            noteUnreadableFatSector(s);
        }
        // An image cut inside the FAT.
        for (quint64 at = got - got % SECTOR; at < bytes; at += SECTOR) {
            read.missing.set(size_t(at / SECTOR));
            noteUnreadableFatSector(sector + at / SECTOR);
        }
        if (cache.heldBytes + bytes > CACHE_LIMIT_BYTES) {
            cache.windows.clear();
            cache.heldBytes = 0;
        }
        cache.heldBytes += bytes;
        it = cache.windows.insert(index, read);
    }
    cache.last = &it.value();
    cache.lastIndex = index;
    return cache.last;
}

void FATClass::forgetUnreadableFatSectors()
{
    // The partition's set-up read the FAT already (the health check): a scan counts afresh.
    m_unreadableFatSectors.clear();
    if (m_displayInfo_pDI)
        m_displayInfo_pDI->unreadableFatSectors_u32 = 0;
}

void FATClass::noteUnreadableFatSector(quint64 sector)
{
    if (m_unreadableFatSectors.contains(sector))
        return;
    m_unreadableFatSectors.insert(sector);
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ FAT ERROR - CAN'T READ SECTOR %1 \r\n", sector);
    if (m_displayInfo_pDI)
        m_displayInfo_pDI->unreadableFatSectors_u32 = quint32(m_unreadableFatSectors.size());
}

bool FATClass::fatEntry(quint32 cluster, quint32* value, int fat)
{
    quint32 raw = 0;
    switch (m_fatType_u8) {
    case FS_FAT12:
        if (!fatBytes(quint64(cluster) * 3 / 2, 2, &raw, fat))
            return false;
        *value = (cluster & 1) ? (raw >> 4) : (raw & 0x0FFF);
        return true;
    case FS_FAT16:
        if (!fatBytes(quint64(cluster) * 2, 2, &raw, fat))
            return false;
        *value = raw;
        return true;
    case FS_FAT32:
        if (!fatBytes(quint64(cluster) * 4, 4, &raw, fat))
            return false;
        *value = raw & 0x0FFFFFFF;
        return true;
    default:
        return false;
    }
}

bool FATClass::hasSecondFat() const
{
    if (!m_hasFatGeometry_b())
        return false;
    quint64 fats = m_dataStart_u64 - m_fatStart_u64;
    if (m_fatType_u8 != FS_FAT32)
        fats -= m_rootDirSectors_u16;
    return fats / m_sectorsPerFat_u32 >= 2;
}

bool FATClass::fatWiped()
{
    if (!m_hasFatGeometry_b())
        return false;
    // Entry 0 of a FAT holds the media byte with all bits above it set; a copy that lost it
    // was cleared whole, not damaged here and there.
    const int copies = hasSecondFat() ? 2 : 1;
    for (int fat = 0; fat < copies; ++fat) {
        quint32 media = 0;
        if (!fatEntry(0, &media, fat) || media != 0)
            return false;
    }
    return true;
}

bool FATClass::chainStartValid(quint32 first)
{
    // Clusters 0, 1 and those past the data area hold no chain; neither does a FAT that
    // does not fit its partition. An end or bad mark as first cluster is no cluster either:
    // a caller that took it as one would read far outside the volume.
    if (m_hasFatGeometry_b() && isDataCluster(first) && !isEndMark(first) && !isBadMark(first))
        return true;
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - INVALID CLUSTER ADDRESS \r\n");
    setError(ERR_INVALID_ADDRESS);
    return false;
}

quint32 FATClass::m_readClusters_u32(QList<quint32>& clusters)
{
    if (clusters.isEmpty()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - INVALID CLUSTERS LIST \r\n");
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
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - INVALID FAT TYPE \r\n");
        setError(ERR_NO_ENGINE_FOR_TYPE);
        return ALL_ONES32;
    }
    if (readerMissing() || !chainStartValid(clusters.first()))
        return ALL_ONES32;
    switch (walkChain(clusters, 0, ALL_ONES64)) {
    case ChainEnd::ReadError:
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - CAN'T READ DRIVE \r\n");
        return ALL_ONES32;
    case ChainEnd::Invalid:
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - INVALID CLUSTER ADDRESS \r\n");
        setError(ERR_INVALID_ADDRESS);
        return ALL_ONES32;
    default:
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS OK \r\n");
        return 0;
    }
}

FATClass::ChainEnd FATClass::walkChain(QList<quint32>& clusters, int fat, quint64 limit)
{
    FatScope scope(this);
    // Clusters an image cut short no longer holds are still the file's: their bytes are
    // missing, the chain is not broken.
    const quint32 last = lastVolumeCluster();
    quint32 cur = clusters.first();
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
    auto finish = [&](ChainEnd end) {
        if (useBitmap) {
            bitmap[start / 64] = 0;
            for (int i = firstAdded; i < clusters.size(); ++i)
                bitmap[clusters.at(i) / 64] = 0;
        }
        return end;
    };
    mark(cur);
    bool startedReading = false;
    for (;;) {
        if (quint64(clusters.size()) >= limit) {
            // Damage behind the clusters asked for is worth a line, not a failure.
            quint32 after = 0;
            if (m_logger_p && m_logger_p->m_isActive_b() && fatEntry(cur, &after, fat) && !isEndMark(after))
                writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS, CHAIN GOES ON PAST %1 CLUSTERS, ENTRY %2 \r\n", limit, after);
            return finish(ChainEnd::Limit);
        }
        quint32 next = 0;
        if (!fatEntry(cur, &next, fat))
            return finish(ChainEnd::ReadError);
        if (!startedReading) {
            writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS, START READING \r\n");
            startedReading = true;
        }
        if (next == 0)
            return finish(ChainEnd::Free);
        if (isEndMark(next))
            return finish(ChainEnd::EndMark);
        if (isBadMark(next))
            return finish(ChainEnd::BadMark);
        if (next < 2 || next > last || seen(next) || quint64(clusters.size()) >= quint64(last))
            return finish(ChainEnd::Invalid);
        clusters.append(next);
        mark(next);
        cur = next;
    }
}

bool FATClass::liveChain(QList<quint32>& clusters, quint64 limit, bool* unknownRest)
{
    if (unknownRest)
        *unknownRest = false;
    writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS \r\n");
    if (readerMissing() || !chainStartValid(clusters.first()))
        return false;
    // Sound: the clusters the content needs, or for a folder a chain up to its end mark.
    auto sound = [limit](ChainEnd end) { return end == ChainEnd::Limit || (limit == ALL_ONES64 && end == ChainEnd::EndMark); };
    const QList<quint32> start{clusters.first()};
    const ChainEnd first = walkChain(clusters, 0, limit);
    if (sound(first)) {
        writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS OK \r\n");
        return true;
    }
    // A live chain that stops short in the first FAT is damage there; the second FAT is the
    // copy the file system keeps of it. The clusters that follow are never guessed: they
    // may belong to any other file.
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - FIRST FAT BREAKS OFF AFTER %1 CLUSTERS \r\n", clusters.size());
    if (hasSecondFat()) {
        QList<quint32> copy = start;
        if (sound(walkChain(copy, 1, limit))) {
            writeLogLine(m_logger_p, "\r\n (FC) READ CLUSTERS, SECOND FAT OK, CLUSTERS %1 \r\n", copy.size());
            clusters = copy;
            return true;
        }
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ CLUSTERS ERROR - SECOND FAT BREAKS OFF TOO \r\n");
    }
    // A chain that ends short on an end or bad-cluster mark is the file system's own word:
    // the caller writes what it holds and reports the size it misses.
    if (first == ChainEnd::EndMark || first == ChainEnd::BadMark)
        return true;
    // An entry that every copy lost: the chain is known up to it, the rest is not.
    if (first == ChainEnd::ReadError && unknownRest)
        *unknownRest = true;
    setError(ERR_INVALID_ADDRESS);
    return false;
}

bool FATClass::folderChain(const STRUCTURE_ELEMENT* dir, QList<quint32>& clusters)
{
    if (dir->isDeleted_u8)
        return m_readClusters_u32(clusters) == 0;
    return liveChain(clusters, ALL_ONES64);
}

bool FATClass::clusterFree(quint32 cluster)
{
    // A first FAT that lost its media entry was wiped: every cluster would look free in it.
    int fat = 0;
    quint32 media = 0;
    if (hasSecondFat() && (!fatEntry(0, &media, 0) || media == 0))
        fat = 1;
    quint32 value = 0;
    if (fatEntry(cluster, &value, fat))
        return value == 0;
    return fat == 0 && hasSecondFat() && fatEntry(cluster, &value, 1) && value == 0;
}

namespace {

// True when `v` holds directory entries only, up to its end or up to an unused entry (which
// must not be the first). Stricter than what a folder's own clusters are held to: a cluster
// read here may as well be the content of a deleted file, and short names on disk are upper
// case and printable.
bool holdsDirectoryEntries(const ByteView& v, quint64 maxCluster)
{
    for (size_t at = 0; at + ENTRY_SIZE <= v.size(); at += ENTRY_SIZE) {
        const quint8 first = v.u8(at);
        if (first == 0)
            return at > 0;
        const quint8 attr = v.u8(at + 11);
        if (attr == 0x0F)
            continue;
        if ((attr & 0xC0) != 0 || (first < 0x20 && first != 0x05))
            return false;
        for (size_t i = 1; i < 11; ++i) {
            const quint8 c = v.u8(at + i);
            if (c < 0x20 || (c >= 'a' && c <= 'z'))
                return false;
        }
        if (quint64(v.le16(at + 20)) * 65536 + v.le16(at + 26) > maxCluster)
            return false;
    }
    return v.size() >= size_t(ENTRY_SIZE);
}

} // namespace

bool FATClass::folderGoesOn(quint32 next, QByteArray& buffer)
{
    if (!m_hasFatGeometry_b() || !isDataCluster(next) || !clusterFree(next))
        return false;
    const quint32 bytes = quint32(m_sectorsPerCluster_u8) * SECTOR;
    if (buffer.size() != int(bytes))
        buffer.resize(int(bytes));
    if (!m_ioAccess_p->m_readExact_b(clusterSector(next), bytes, buffer.data()))
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(buffer.constData());
    // Another folder begins here: the deleted one ended before it.
    if (m_checkDirCluster_u8(data))
        return false;
    return holdsDirectoryEntries(ByteView(data, bytes), fatEntryCount());
}
