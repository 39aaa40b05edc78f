// The advanced scan of FATClass: every sector swept for directory clusters, folders merged
// by first cluster, lost ones gathered under "Unknown", the rest offered to the RAW search.
#include "engine/fs/FATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/FATBootSector.h"
#include "engine/fs/FATInternals.h"
#include "engine/fs/KeyTree.h"
#include "engine/fs/SectorSweep.h"

#include <QHash>

#include <algorithm>
#include <vector>

using namespace fatinternal;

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
                    const FATBootSector bs(sector);
                    if (bs.fatType() != 0 && bs.reservedSectors() == reserved) {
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
    m_unreadableFolderSectors.clear();
    forgetUnreadableFatSectors();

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
        if (step == SectorSweep::Step::Ended) {
            cur = sweep.start();
            stop = true;
            break;
        }
        if (step == SectorSweep::Step::Bad) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 \r\n", sweep.start());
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
            stop = stoppedInMemory();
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
    // Not a folder, not a lost one, not a RAW file, and no root to tell an empty volume by.
    const bool unreadable = !stop && !root->firstChild_pSE && rootUnreadable();
    m_ioAccess_p->m_closeDrive_u32();
    logUnreadableFolderSectors("(FC)", "ADVANCED");
    if (!m_unreadableFatSectors.isEmpty())
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SCAN DETECTED PART ADVANCED ERROR - UNREADABLE FAT SECTORS %1 \r\n",
                     m_unreadableFatSectors.size());
    endAdvancedScan();
    if (unreadable) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SCAN DETECTED PART ADVANCED ERROR - FILE SYSTEM UNREADABLE \r\n");
        setError(ERR_FILE_SYSTEM_UNREADABLE);
        return ERR_FILE_SYSTEM_UNREADABLE;
    }
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART ADVANCED OK \r\n");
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
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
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
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ SEQUENCE ERROR - INVALID PARENT \r\n");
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
            folderChain(parent, clusters);
    }
    writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE CLUSTER LIST SIZE %1 \r\n", clusters.size());
    quint32 result = 1;
    if (stopped()) {
        writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE STOPPED \r\n");
        setError(ERR_STOPPED);
        return result;
    }
    if (bufferSectors == 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ SEQUENCE ERROR - CAN'T READ DRIVE \r\n");
        return result;
    }
    const quint32 bufferBytes = quint32(bufferSectors * SECTOR);
    QByteArray buffer(int(bufferBytes), '\0');
    LongNameState longName;
    // A deleted folder (its first cluster free again) has no chain: its entries go on in the
    // free clusters behind its first one, up to the largest folder FAT allows.
    const bool goesOn = fatGeometry && !fixedRoot && !parent->isRoot_u8 && clusters.size() == 1
        && parent->id_u64 <= ALL_ONES32 && isDataCluster(parent->id_u64)
        && clusterSector(quint32(parent->id_u64)) == sector && clusterFree(quint32(parent->id_u64));
    const quint64 maxClusters = std::max<quint64>(1, (quint64(65536) * ENTRY_SIZE) / bufferBytes);
    bool ended = false;
    QVector<quint64> badSectors;
    for (int b = 0;; ++b) {
        const bool behind = b >= clusters.size();
        if (behind) {
            const quint32 next = clusters.last() + 1;
            if (!goesOn || ended || quint64(clusters.size()) >= maxClusters
                || (m_elemTree_p && m_elemTree_p->findExact(next)) || m_orphansById.contains(next)
                || !folderGoesOn(next, buffer))
                break;
            writeLogLine(m_logger_p, "\r\n (FC) READ SEQUENCE, DELETED FOLDER GOES ON IN CLUSTER %1 \r\n", next);
            clusters.append(next);
        }
        const quint64 at = b == 0 ? sector : clusterSector(clusters.at(b));
        badSectors.clear();
        if (!behind && !readFolderSectors("(FC)", at, bufferBytes, buffer.data(), &badSectors)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ SEQUENCE ERROR - CAN'T READ DRIVE \r\n");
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
            if (!badSectors.isEmpty() && badSectors.contains(at + off / SECTOR)) {
                longName.clear();
                continue;
            }
            STRUCTURE_ELEMENT* elem = nullptr;
            const EntryKind kind = parseEntry(view.sub(off, ENTRY_SIZE), parent, longName, &elem);
            if (kind == EntryKind::End) {
                ended = true;
                break;
            }
            bool covers = kind == EntryKind::LongName;
            if (kind == EntryKind::AllocFailed) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ SEQUENCE ERROR - CAN'T ALLOCATE ELEM \r\n");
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
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) ADD ELEM ERROR - INVALID ELEM \r\n");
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
