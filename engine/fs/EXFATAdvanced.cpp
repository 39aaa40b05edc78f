// The advanced scan of EXFATClass: the cluster heap swept for directory content found by its
// shape, folders merged by cluster, lost ones gathered under "Unknown", the rest offered to
// the RAW search.
#include "engine/fs/EXFATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/SalvageRead.h"
#include "engine/fs/EXFATEntrySetParser.h"
#include "engine/fs/EXFATInternals.h"
#include "engine/fs/KeyTree.h"
#include "engine/fs/RawFilesClass.h"
#include "engine/fs/SectorSweep.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace exfatinternal;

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
    using namespace exfatentry;
    const quint8 a = sector.u8(size_t(32 * j));
    const quint8 b = sector.u8(size_t(32 * (j + 1)));
    const quint8 c = sector.u8(size_t(32 * (j + 2)));
    return (a == FILE_ENTRY && b == STREAM_ENTRY && c == NAME_ENTRY)
           || (a == deleted(FILE_ENTRY) && b == deleted(STREAM_ENTRY) && c == deleted(NAME_ENTRY));
}

// Byte offset in a 512-byte sector where directory entries start by their shape: a file entry
// set, the root's label, bitmap and up-case entries before one, or leftover name entries of
// a set begun in an earlier sector before one. -1 when none fits.
int startPatternOffset(const unsigned char* data)
{
    using namespace exfatentry;
    const ByteView sector(data, 512);
    auto t = [&sector](int j) { return sector.u8(size_t(32 * j)); };
    if (entrySetAt(sector, 0))
        return 0;
    if ((t(0) == deleted(LABEL_ENTRY) || t(0) == LABEL_ENTRY) && t(1) == BITMAP_ENTRY && t(2) == UPCASE_ENTRY
        && entrySetAt(sector, 3))
        return 96;
    for (const bool live : {true, false}) {
        const quint8 name = live ? NAME_ENTRY : deleted(NAME_ENTRY);
        const quint8 stream = live ? STREAM_ENTRY : deleted(STREAM_ENTRY);
        const quint8 file = live ? FILE_ENTRY : deleted(FILE_ENTRY);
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
        if (m_ioAccess_p->m_readDrive_u32(n * 512, buffer + quint64(from) * 512, &got) != 0) {
            if (!m_ioAccess_p->m_stopRequested_b())
                return Got::Failed;
            // The drive went away, or a stop came: no bad sector, and nothing more is read,
            // as at the end of the source. What the drive gave before it went is kept.
            arrived = qMin(got, n * 512) / 512;
            std::memset(good + from, 1, arrived);
            return Got::Short;
        }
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
        for (const quint64 sector : failed) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 \r\n", sector);
            m_heapBadSectors.insert(sector);
        }
        // Past the end of the source there is nothing left to search.
        if (exist < sectors)
            end = cur + exist;
        // A cluster cut short by the end keeps no bytes of the previous block.
        std::memset(block.data() + quint64(exist) * 512, 0, size_t(block.size()) - size_t(exist) * 512);
        const quint64 blockEnd = cur + exist;

        quint64 s0 = cur;
        for (; s0 < blockEnd; s0 += spc, ++cn) {
            if (stoppedInMemory())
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
                if (stoppedInMemory()) {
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
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ SEQUENCE ERROR - EMPTY BUFFER \r\n");
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE OFFSET %1 \r\n", offset);
    const quint32 bytes = clusterBytes();
    if (bytes == 0 || offset >= bytes || !isHeapCluster(cl) || !m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ SEQUENCE ERROR - EMPTY CLUSTER LIST \r\n");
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
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ SEQUENCE ERROR - CAN'T ALLOCATE ERROR \r\n");
            setError(ERR_ALLOC_ELEM);
            return FAIL;
        }
        parent->isDir_u8 = 1;
        parent->id_u64 = cl;
        parent->name_QS = QStringLiteral("Dir%1").arg(cl);
        pushOrphan(parent);
    }

    noteFolderCluster(cl);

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
    // The first cluster is in memory: a drive gone away leaves it to be read all the same.
    if (stoppedInMemory()) {
        writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE STOPPED \r\n");
        setError(ERR_STOPPED);
        return FAIL;
    }

    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    const quint32 spc = m_sectorsPerCluster_u32;
    auto list = [&](STRUCTURE_ELEMENT* e) {
        const bool loops = e->isDir_u8 && (e->id_u64 == cl || e->id_u64 == parent->id_u64);
        if (loops || !m_isListed_b(e->attributes_u32, e->isDeleted_u8, filter)) {
            m_freeElem_u32(&e);
            return;
        }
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
    EXFATEntrySetParser sets(EXFATEntrySetParser::EndRule::ListWithStream, "READ SEQUENCE", parent->id_u64, list,
                             m_logger_p, m_statusInfo_pSI);
    auto stop = [&]() {
        writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE STOPPED \r\n");
        setError(ERR_STOPPED);
        return FAIL;
    };

    // A deleted folder keeps neither its chain nor its length: its content goes on in the
    // clusters behind, while they are free, not yet dealt with, begin no folder known and
    // hold directory entries. A placeholder's content is not continued: the folders that
    // begin behind it may not be known yet.
    const bool goesOn = parent->isDeleted_u8 && parent->isDir_u8 && !parent->isRoot_u8 && !contiguous;
    bool ended = false; // an unused entry ends the folder
    auto behindDeletedFolder = [&](quint64 next) {
        return goesOn && !ended && quint64(chain.size()) < cap && isHeapCluster(next) && handled.covers(next)
               && !handled.contains(next) && !(m_elemTree_p && m_elemTree_p->findExact(next))
               && m_orphanIndex.count(next) == 0 && isFreeCluster(quint32(next));
    };

    std::vector<quint8> good(spc);
    std::vector<quint64> failed;
    for (int i = 0;; ++i) {
        // Every cluster after the first is read from the drive.
        if (i > 0 && stopped())
            return stop();
        const bool behind = i >= chain.size();
        if (behind) {
            const quint64 next = quint64(chain.last()) + 1;
            if (!behindDeletedFolder(next))
                break;
            chain.append(quint32(next));
        }
        const quint32 x = chain.at(i);
        const unsigned char* data = buffer;
        quint32 firstEntry = offset / ENTRY_BYTES;
        if (behind) {
            if (m_sequenceBuffer_QBA.size() != int(bytes))
                m_sequenceBuffer_QBA.resize(int(bytes));
            const auto* next = reinterpret_cast<const unsigned char*>(m_sequenceBuffer_QBA.constData());
            if (!m_ioAccess_p->m_readExact_b(clusterSector(x), bytes, m_sequenceBuffer_QBA.data())
                || !looksLikeDirectoryEntries(next, bytes))
                break;
            writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, DELETED FOLDER GOES ON IN CLUSTER %1 \r\n", x);
            handled.add(x);
            data = next;
            firstEntry = 0;
        } else if (i > 0) {
            if (handled.contains(x)) {
                // Parsed before: a placeholder made for it hands its content to this folder. A set
                // running into it cannot take its names from the cluster after it.
                writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE, SEARCH NOT LISTED ELEM \r\n");
                noteFolderCluster(x);
                dissolveOrphansOf(x, parent);
                sets.drop();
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
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ SEQUENCE ERROR - CAN'T READ DRIVE \r\n");
                for (const quint64 sector : failed)
                    noteUnreadableFolderSector("(EC)", sector);
                // Unreadable sectors read as zeros and end the sets running into them. A
                // cluster with nothing readable is passed over: the clusters behind it still
                // belong to this folder, but no set runs across it.
                if (std::find(good.begin(), good.end(), quint8(1)) == good.end()) {
                    sets.drop();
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
            ended = ended || entry.u8(0) == exfatentry::END_OF_DIRECTORY;
            sets.take(entry);
            if (stoppedInMemory())
                return stop();
        }
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ SEQUENCE OK \r\n");
    return 0;
}

void EXFATClass::noteFolderCluster(quint32 cluster)
{
    if (m_heapBadSectors.empty() || !isHeapCluster(cluster))
        return;
    const quint64 first = clusterSector(cluster);
    for (auto it = m_heapBadSectors.lower_bound(first); it != m_heapBadSectors.end() && *it - first < m_sectorsPerCluster_u32; ++it)
        noteUnreadableFolderSector("(EC)", *it);
}

quint32 EXFATClass::m_addElem_u32(STRUCTURE_ELEMENT* elem, quint8 found)
{
    if (!elem) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) ADD ELEM ERROR - INVALID ELEM \r\n");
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
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) ADD RAW ERROR - INVALID PARENT \r\n");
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
    m_heapBadSectors.clear();
}

quint32 EXFATClass::m_scanDetectedPartitionAdvanced_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED \r\n");
    if (!openForScan("(EC)", "ADVANCED"))
        return FAIL;
    m_fatWindowSector_u64 = ~quint64(0);
    forgetBitmap();
    STRUCTURE_ELEMENT* root = newScanRoot("(EC)", "ADVANCED", m_rootCluster_u32);
    if (!root)
        return FAIL;

    endAdvancedState();
    m_unreadableFolderSectors.clear();
    m_elemTree_p = new KeyTree;
    m_elemTree_p->insert(root, m_rootCluster_u32);

    // The heap, and no further: sectors behind the last cluster are no cluster of this
    // volume (a partition size set from outside may reach past it), and none past the source.
    quint64 cur = m_heapStart_u64;
    quint64 end = cur;
    HandledClusters handled;
    if (!m_validGeometry_b) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SCAN DETECTED PART ADVANCED ERROR - INVALID GEOMETRY \r\n");
        setError(ERR_INVALID_ADDRESS);
    } else {
        const quint64 heapSectors = (m_lastCluster_u64 - 1) * m_sectorsPerCluster_u32;
        end = cur + qMin(m_partSize_u64, heapSectors);
        const quint64 sourceSectors = m_ioAccess_p->m_getSourceSize_u64() / 512;
        if (sourceSectors != 0 && end > sourceSectors)
            end = qMax(cur, sourceSectors);
        const quint64 clusters = (end - cur) / m_sectorsPerCluster_u32 + ((end - cur) % m_sectorsPerCluster_u32 ? 1 : 0);
        if (!handled.reset(qMin(m_lastCluster_u64, clusters + 1))) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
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

    // A folder whose first cluster could not be read at all was never parsed: its folder
    // element (the root's included) tells that the cluster was a directory's.
    for (const quint64 sector : m_heapBadSectors) {
        const quint64 cluster = (sector - m_heapStart_u64) / m_sectorsPerCluster_u32 + 2;
        const STRUCTURE_ELEMENT* dir = m_elemTree_p->findExact(cluster);
        if (dir && dir->isDir_u8)
            noteUnreadableFolderSector("(EC)", sector);
    }
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED, ADD NOT LISTED \r\n");
    // Orphans that cannot be shown under "Unknown" are not kept outside every tree.
    if (m_addNotListedStructs_u32() != 0)
        m_freeElemTree_u32(&m_notListed_pSE);
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED, NOT LISTED ADDED \r\n");
    finishRawSearch("(EC)", [this] { return m_addRaw_u32(); });
    logUnreadableFolderSectors("(EC)", "ADVANCED");
    // Not a folder, not a lost one, not a RAW file, and no root to tell an empty volume by.
    const bool unreadable = !stopped() && !root->firstChild_pSE && rootUnreadable();
    handled.clear();
    endAdvancedState();
    m_ioAccess_p->m_closeDrive_u32();
    if (unreadable) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SCAN DETECTED PART ADVANCED ERROR - FILE SYSTEM UNREADABLE \r\n");
        setError(ERR_FILE_SYSTEM_UNREADABLE);
        return ERR_FILE_SYSTEM_UNREADABLE;
    }
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART ADVANCED OK \r\n");
    return 0;
}

bool EXFATClass::rootUnreadable()
{
    if (!m_validGeometry_b || !isHeapCluster(m_rootCluster_u32) || !m_ioAccess_p)
        return true;
    QByteArray buffer(int(qMin<quint32>(clusterBytes(), 64 * 1024)), '\0');
    SalvageCount count;
    return !salvageRead(*m_ioAccess_p, clusterSector(m_rootCluster_u32), quint64(buffer.size()), buffer.data(), &count)
           || count.nothingReadable();
}

quint32 EXFATClass::m_scanFoundPartitionAdvanced_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN FOUND PART ADVANCED \r\n");
    return m_scanDetectedPartitionAdvanced_u32();
}
