#include "engine/fs/EXFATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/EXFATBootSector.h"
#include "engine/fs/EXFATInternals.h"
#include "engine/fs/KeyTree.h"

#include <climits>
#include <map>

using namespace exfatinternal;

namespace {

constexpr quint64 FAT_WINDOW_SECTORS = 128;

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

} // namespace

// ---------------------------------------------------------------------------------------
// Geometry, chains and entry sets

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
    return EXFATBootSector(sector).type(BootCheck::Strict);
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
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ CLUSTERS ERROR - CLUSTER LIST EMPTY \r\n");
        setError(ERR_EMPTY_CLUSTER_LIST);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS \r\n");
    const quint64 fatEntries = quint64(m_fatLength_u32) * 128;
    quint32 cur = clusters.first();
    // Entries 0 and 1 of the FAT are its header, not links: a chain lives inside the heap.
    if (!m_validGeometry_b || !isHeapCluster(cur) || cur >= fatEntries) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ CLUSTERS ERROR - INVALID ADDRESS \r\n");
        setError(ERR_INVALID_ADDRESS);
        return FAIL;
    }
    const quint64 limit = qMin(fatEntries, quint64(INT_MAX / 2));
    VisitedRuns visited;
    visited.add(cur);
    for (;;) {
        quint32 next = 0;
        if (!fatEntry(cur, &next)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ CLUSTERS ERROR - CAN'T READ DRIVE \r\n");
            return FAIL;
        }
        if (next == 0 || next == 0xFFFFFFFFu) {
            writeLogLine(m_logger_p, "\r\n (EC) READ CLUSTERS OK \r\n");
            return 0;
        }
        if (!isHeapCluster(next) || next >= fatEntries || quint64(clusters.size()) >= limit || visited.contains(next)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ CLUSTERS ERROR - INVALID ADDRESS \r\n");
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

quint64 EXFATClass::validDataLength(const STRUCTURE_ELEMENT* elem)
{
    if (!elem->extents_QL.isEmpty() && elem->extents_QL.first().start_u64 == 0)
        return qMin(elem->extents_QL.first().length_u64, elem->size_u64);
    return elem->size_u64;
}

bool EXFATClass::looksLikeDirectoryEntries(const unsigned char* data, quint32 bytes)
{
    const ByteView view(data, bytes);
    for (quint32 at = 0; at + ENTRY_BYTES <= bytes; at += ENTRY_BYTES) {
        switch (view.u8(at)) {
        case 0x00:
            return at > 0;
        // What a folder other than the root holds, in use or deleted: file, stream and name
        // entries, vendor extensions and the TexFAT primaries.
        case 0x85: case 0x05: case 0xC0: case 0x40: case 0xC1: case 0x41:
        case 0xE0: case 0x60: case 0xE1: case 0x61:
        case 0xA0: case 0x20: case 0xA1: case 0x21: case 0xA2: case 0x22:
            break;
        default:
            return false;
        }
    }
    return bytes >= ENTRY_BYTES;
}
