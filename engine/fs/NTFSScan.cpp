// The simple scan of NTFSClass: the MFT walked record by record, and the steps both scans
// take to start and to hang elements into the tree.
#include "engine/fs/NTFSClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/KeyTree.h"
#include "engine/fs/NTFSInternals.h"

#include <algorithm>
#include <vector>

using namespace ntfsrec;
using namespace ntfsinternal;

// ---------------------------------------------------------------------------------------
// Steps both scans take

bool NTFSClass::beginScan(const char* scan)
{
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART %1 \r\n", scan);
    if (!m_ioAccess_p || m_ioAccess_p->m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART %1 ERROR - CAN'T OPEN DRIVE \r\n", scan);
        return false;
    }
    m_rootElem_pSE = newScanRoot("(NC)", scan, 5);
    if (!m_rootElem_pSE)
        return false;
    m_notListed_pSE = nullptr;
    m_scan_p.reset(new ScanState);
    m_dirTree_p = new KeyTree;
    m_dirTree_p->insert(m_rootElem_pSE, 5);
    return true;
}

void NTFSClass::freeUnplacedFiles()
{
    ScanState& scan = *m_scan_p;
    const QSet<STRUCTURE_ELEMENT*> pending = scan.pending;
    scan.pending.clear();
    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    for (STRUCTURE_ELEMENT* e : pending) {
        const auto base = scan.listedBases.constFind(e->id_u64);
        if (!e->parent_pSE && e->name_QS.isEmpty() && base != scan.listedBases.constEnd()) {
            // Its base record is there and its names were lost with the records that held
            // them: the file is kept under "Unknown", named after its record.
            e->isDeleted_u8 = base->inUse ? 0 : 1;
            e->attributes_u32 = base->info.haveAttributes ? base->info.attributes : 0;
            if (base->info.haveTimes)
                takeTimes(e, base->info);
            e->name_QS = QStringLiteral("File%1").arg(e->id_u64);
            if (m_isListed_b(e->attributes_u32, e->isDeleted_u8, filter)) {
                placeUnderUnknown(e);
                if (m_displayInfo_pDI)
                    ++m_displayInfo_pDI->fileCount_u32;
                continue;
            }
        }
        STRUCTURE_ELEMENT* doomed = e;
        m_freeElem_u32(&doomed);
    }
    scan.listedBases.clear();
}

NTFSClass::RecordFacts NTFSClass::recordHead(ByteView view, quint64 place) const
{
    RecordFacts facts;
    facts.key = recordKey(view, place);
    facts.isBase = view.le48(HEAD_BASE_RECORD) == 0;
    const quint16 flags = view.le16(HEAD_FLAGS);
    facts.isDirectory = flags & RECORD_IS_DIRECTORY;
    facts.inUse = flags & RECORD_IN_USE;
    // An extension record speaks for its base record's file or folder.
    facts.base = facts.isBase ? nullptr : m_scan_p->listedBase(facts.key);
    if (facts.base) {
        facts.isDirectory = facts.base->isDir;
        facts.inUse = facts.base->inUse;
    }
    return facts;
}

// ---------------------------------------------------------------------------------------
// Simple scan

quint32 NTFSClass::m_scanDetectedPartitionSimple_u32()
{
    if (!beginScan("SIMPLE"))
        return FAIL;

    // Nothing of the file system could be read: the caller must learn it from the result, not
    // from an empty tree that looks like an empty partition.
    bool unreadable = true;
    if (sectorSizeRefused("\r\n (NC) SCAN DETECTED PART SIMPLE ERROR - UNSUPPORTED SECTOR SIZE %1 \r\n")) {
        setError(ERR_INVALID_FOUND_ARGS);
    } else if (!geometryUsable()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART SIMPLE ERROR - INVALID SCAN ARGUMENTS \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
    } else {
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE, READ MFT PARTS \r\n");
        if (!loadMftRuns()) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART SIMPLE ERROR - CAN'T READ MFT \r\n");
        } else {
            unreadable = false;
            if (m_displayInfo_pDI)
                m_displayInfo_pDI->total_u64 = m_displayInfo_pDI->totalLeft_u64.load();
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE, START READ \r\n");
            m_readElemDeletedSimple_u32();
        }
    }

    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE, ADD TMP \r\n");
    m_addtempParentStructs_u32();
    delete m_dirTree_p;
    m_dirTree_p = nullptr;
    m_scan_p.reset();
    m_ioAccess_p->m_closeDrive_u32();
    if (unreadable) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART SIMPLE ERROR - FILE SYSTEM UNREADABLE \r\n");
        setError(ERR_FILE_SYSTEM_UNREADABLE);
        return ERR_FILE_SYSTEM_UNREADABLE;
    }
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE OK \r\n");
    return 0;
}

quint32 NTFSClass::m_readElemDeletedSimple_u32()
{
    if (!m_scan_p)
        m_scan_p.reset(new ScanState);
    m_recordTree_p = new KeyTree;
    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, MFT PARTS %1 \r\n", m_mftRuns_QL.size());

    const quint64 cb = clusterBytes();
    const quint32 recordSize = m_recordSize_u32;
    quint32 result = 0;
    if (cb == 0 || !validRecordSize(recordSize) || !m_ioAccess_p) {
        result = FAIL;
    } else {
        // Records are parsed from a window of whole clusters holding whole records: one
        // cluster, or as many clusters as one record needs when clusters are smaller.
        const quint64 window = std::max<quint64>(cb, recordSize);
        const quint64 clustersPerWindow = window / cb;
        std::vector<unsigned char> buffer(clustersPerWindow > 1 ? window : 0);
        // Clusters come in reads of up to 1 MiB of a run and are parsed one by one, as if
        // each were read on its own.
        const quint64 chunkClusters = std::max<quint64>(1, READ_PIECE / cb);
        std::vector<unsigned char> chunk(chunkClusters * cb);
        const quint64 partClusters = m_partSize_u64 == ALL_ONES ? ALL_ONES : m_partSize_u64 / m_clusterSectorCount_u32;
        // The first records as $MFTMirr keeps them, for those that cannot be read in $MFT.
        std::vector<unsigned char> mirror;
        if (mirrorWanted()) {
            mirror.resize(size_t(MIRROR_RECORDS) * recordSize);
            if (!m_ioAccess_p->m_readExact_b(clusterSector(m_mftMirrCluster_u64), quint32(mirror.size()), mirror.data()))
                mirror.clear();
        }
        quint64 filled = 0;
        // Records of the window that had an unreadable sector: skipped, counted and logged.
        std::vector<char> lost(size_t(window / recordSize));
        // The first record of the window that a drive gone away or a stop left unread: it and
        // those behind it are neither parsed nor counted, and the walk ends there.
        quint64 unreadFrom = ALL_ONES;
        quint32 unreadable = 0;
        quint64 runVcn = 0; // the first cluster of the run in $MFT's own numbering
        bool stop = false;
        for (int r = 0; r < m_mftRuns_QL.size() && !stop; runVcn += m_mftRuns_QL.at(r).length_u64, ++r) {
            if (stopped()) {
                stop = true;
                break;
            }
            const EXTENT run = m_mftRuns_QL.at(r);
            writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, ANALYZE BLOCK, SIZE %1 \r\n", run.length_u64);
            if (run.start_u64 == NTFSRunList::SPARSE) {
                filled = 0; // a hole holds no records; start the next window afresh
                continue;
            }
            // Clusters beyond the partition are no part of it, whatever the run list says.
            quint64 length = run.length_u64;
            if (partClusters != ALL_ONES)
                length = run.start_u64 >= partClusters ? 0 : std::min(length, partClusters - run.start_u64);
            quint64 chunkStart = 0;
            quint64 chunkEnd = 0;
            // Clusters of the chunk read whole: all of it, those a drive that went away gave
            // before it went, or none when the stretch failed.
            quint64 chunkHeld = 0;
            for (quint64 k = 0; k < length; ++k) {
                const bool inMemory = k < chunkEnd && k - chunkStart < chunkHeld;
                if (inMemory ? stoppedInMemory() : stopped()) {
                    stop = true;
                    break;
                }
                const quint64 sector = clusterSector(run.start_u64 + k);
                if (m_displayInfo_pDI)
                    m_displayInfo_pDI->currentPosition_u64 = sector;
                if (k == chunkEnd) {
                    const quint64 n = std::min(chunkClusters, length - k);
                    chunkStart = k;
                    chunkEnd = k + n;
                    // A stretch that fails is read again cluster by cluster, so that only
                    // what cannot be read is lost.
                    chunkHeld = n > 1 ? readStretch(sector, n * cb, chunk.data()) / cb : 0;
                }
                const bool chunkRead = k - chunkStart < chunkHeld;
                unsigned char* cluster = chunk.data() + (k - chunkStart) * cb;
                const quint64 windowOffset = clustersPerWindow > 1 ? filled * cb : 0;
                if (windowOffset == 0) {
                    std::fill(lost.begin(), lost.end(), 0);
                    unreadFrom = ALL_ONES;
                }
                if (!chunkRead && !m_ioAccess_p->m_readExact_b(sector, quint32(cb), cluster)) {
                    // Gone or stopped: nothing more is read, and nothing is lost to a bad sector.
                    if (m_ioAccess_p->m_stopRequested_b()) {
                        stop = true;
                        break;
                    }
                    // A bad sector costs only the record it lies in: the cluster is read again
                    // in pieces of a record (or of a cluster, when records are larger).
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ DELETED ERROR - CAN'T READ DRIVE \r\n");
                    result = FAIL;
                    const quint64 piece = std::min<quint64>(cb, recordSize);
                    for (quint64 off = 0; off < cb; off += piece) {
                        if (!m_ioAccess_p->m_readExact_b(sector + off / 512, quint32(piece), cluster + off)) {
                            std::fill(cluster + off, cluster + off + piece, 0);
                            if (m_ioAccess_p->m_stopRequested_b()) {
                                unreadFrom = std::min(unreadFrom, (windowOffset + off) / recordSize);
                                break;
                            }
                            lost[size_t((windowOffset + off) / recordSize)] = 1;
                        }
                    }
                }
                if (m_displayInfo_pDI)
                    DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, 1);
                unsigned char* first = cluster;
                if (clustersPerWindow > 1) {
                    // Records larger than a cluster are put together from the clusters that follow.
                    std::copy(cluster, cluster + cb, buffer.data() + filled * cb);
                    if (++filled < clustersPerWindow)
                        continue;
                    first = buffer.data();
                }
                filled = 0;
                const quint64 records = window / recordSize;
                writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, ANALYZE CLUSTER, CLUSTER SIZE %1 RECORD SIZE %2 \r\n",
                             m_clusterSectorCount_u32, recordSize);
                writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, ANALYZE CLUSTER, TOTAL %1 \r\n", records);
                const quint64 firstVcn = runVcn + k + 1 - clustersPerWindow;
                const quint64 firstNumber = firstVcn > ALL_ONES / cb ? ALL_ONES : firstVcn * cb / recordSize;
                for (quint64 i = 0; i < records; ++i) {
                    if (i >= unreadFrom || stoppedInMemory()) {
                        stop = true;
                        break;
                    }
                    unsigned char* record = first + i * recordSize;
                    const quint64 number = firstNumber + i;
                    if (!mirror.empty() && number < MIRROR_RECORDS && !isRecordStart(ByteView(record, recordSize), recordSize)) {
                        writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, RECORD %1 FROM MFT MIRROR \r\n", number);
                        std::copy(mirror.begin() + qint64(number * recordSize), mirror.begin() + qint64((number + 1) * recordSize), record);
                    } else if (lost[size_t(i)]) {
                        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ DELETED ERROR - CAN'T READ RECORD %1 \r\n", number);
                        ++unreadable;
                        if (m_displayInfo_pDI)
                            ++m_displayInfo_pDI->unreadableRecords_u32;
                        continue;
                    }
                    parseSimpleRecord(record, number);
                }
                if (stop)
                    break;
            }
        }
        if (unreadable > 0)
            writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, UNREADABLE RECORDS %1 \r\n", unreadable);
        if (stop && stopped()) {
            writeLogLine(m_logger_p, "\r\n (NC) READ DELETED STOPPED \r\n");
            setError(ERR_STOPPED);
            result = FAIL;
        }
    }

    // File elements that never got a name (an extension record whose base was not found)
    // are no part of the tree.
    freeUnplacedFiles();
    delete m_recordTree_p;
    m_recordTree_p = nullptr;
    if (result == 0)
        writeLogLine(m_logger_p, "\r\n (NC) READ DELETED OK \r\n");
    return result;
}

STRUCTURE_ELEMENT* NTFSClass::fileElementFor(quint64 key, bool* skip, bool* made)
{
    *skip = m_scan_p->rejected.contains(key);
    if (*skip)
        return nullptr;
    STRUCTURE_ELEMENT* e = nullptr;
    if (m_recordTree_p->root()->count_u8 > 0) {
        writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, SEARCH ELEM \r\n");
        e = m_recordTree_p->findExact(key);
    }
    if (!e) {
        if (m_allocElem_u32(&e) != 0)
            return nullptr;
        writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, INSERT ELEM TO STRUCTS \r\n");
        e->id_u64 = key;
        m_recordTree_p->insert(e, key);
        *made = true;
    }
    e->isDir_u8 = 0;
    return e;
}

void NTFSClass::parseSimpleRecord(unsigned char* record, quint64 number)
{
    const quint32 size = m_recordSize_u32;
    const ByteView view(record, size);
    if (!isRecordStart(view, size))
        return;
    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, CORRECT BUFFER \r\n");
    if (!fixRecord(record, size))
        return;
    RecordFacts facts = recordHead(view, number);
    const quint64 key = facts.key;

    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, READ ATTRIBUTES \r\n");
    STRUCTURE_ELEMENT* elem = nullptr;
    // A file element made here and not placed by the end of the record waits in the pending
    // set for the record that names it (most are placed here and never enter the set).
    STRUCTURE_ELEMENT* created = nullptr;
    auto leaveCreated = [&]() {
        if (created)
            m_scan_p->pending.insert(created);
    };
    // The file element of the record's key into *file (null when the filter left the file
    // out); false when none can be made.
    auto fileElement = [&](STRUCTURE_ELEMENT** file) {
        bool skip = false;
        bool made = false;
        *file = fileElementFor(key, &skip, &made);
        if (skip)
            return true;
        if (!*file) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ DELETED ERROR - CAN'T ALLOCATE ELEM \r\n");
            return false;
        }
        if (made)
            created = *file;
        return true;
    };
    // The element whose name this record gave: its times come from this record's
    // $STANDARD_INFORMATION where it has one, wherever that stands among the attributes.
    STRUCTURE_ELEMENT* named = nullptr;
    auto onName = [&](const FileName& fn) {
        if (facts.isDirectory) {
            // Later names of the same folder record refill the one element.
            if (!elem && m_allocElem_u32(&elem) != 0) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ DELETED ERROR - CAN'T ALLOCATE ELEM \r\n");
                return false;
            }
            elem->isDir_u8 = 1;
            elem->id_u64 = key;
        } else {
            STRUCTURE_ELEMENT* file = nullptr;
            if (!fileElement(&file)) {
                leaveCreated();
                return false;
            }
            // A file already placed keeps the name it is listed under: a link name from
            // another folder would not match its place in the tree.
            if (!file || file->parent_pSE)
                return true;
            elem = file;
        }
        takeFileName(elem, fn, facts.inUse);
        named = elem;
        return true;
    };
    auto onContent = [&](const Attribute& a) {
        if (a.type != ATTR_DATA)
            return true;
        writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, READ DATA \r\n");
        quint64 dataSize = 0;
        if (!dataSizeOf(a, &dataSize))
            return true;
        STRUCTURE_ELEMENT* file = nullptr;
        if (!fileElement(&file)) {
            if (elem && elem->isDir_u8)
                m_freeElem_u32(&elem);
            leaveCreated();
            return false;
        }
        if (!file)
            return true;
        elem = file;
        elem->size_u64 = elem->size_u64 == ALL_ONES ? dataSize : elem->size_u64 + dataSize;
        return true;
    };
    if (!walkAttributes(view, "READ DELETED", facts, onName, onContent))
        return;
    if (facts.noContent) {
        // Its names may stand in other records; the size belongs to the file all the same.
        STRUCTURE_ELEMENT* file = nullptr;
        if (!fileElement(&file)) {
            leaveCreated();
            return;
        }
        if (file) {
            if (file->size_u64 == ALL_ONES)
                file->size_u64 = 0;
            if (!elem)
                elem = file;
        }
    }
    const StandardInfo& info = facts.info;
    const ScanState::ListedBase* base = facts.base;
    if (named && info.haveTimes)
        takeTimes(named, info);
    else if (named && base && base->info.haveTimes)
        takeTimes(named, base->info);
    if (facts.hasList && facts.isBase) {
        m_scan_p->noteListedBase(key, facts.inUse, facts.isDirectory, info);
        if (facts.isDirectory)
            baseIsFolder(key);
    }
    bool haveSi = info.haveAttributes;
    quint32 si = info.attributes;
    if (haveSi && facts.isBase)
        m_scan_p->baseAttributes.insert(quint32(key), si);
    else if (!haveSi)
        haveSi = m_scan_p->baseAttributes.find(key, &si);
    if (elem && !finishElement(elem, haveSi, si) && elem == created)
        leaveCreated();
}

void NTFSClass::dropFromRecordIndex(STRUCTURE_ELEMENT* elem)
{
    if (m_scan_p)
        m_scan_p->pending.remove(elem);
    if (!m_recordTree_p || elem->isDir_u8)
        return;
    if (m_scan_p)
        m_scan_p->rejected.insert(elem->id_u64);
    forgetFileElement(elem);
}

void NTFSClass::forgetFileElement(STRUCTURE_ELEMENT* elem)
{
    if (m_scan_p)
        m_scan_p->pending.remove(elem);
    if (!m_recordTree_p)
        return;
    // The key tree cannot delete; its entry stops pointing at the element instead.
    KeyTreeNode* entry = m_recordTree_p->find(elem->id_u64);
    if (entry && entry->elem_pSE == elem)
        entry->elem_pSE = nullptr;
}

void NTFSClass::baseIsFolder(quint64 key)
{
    ScanState& scan = *m_scan_p;
    const ScanState::ListedBase* base = scan.listedBase(key);
    if (!base || !m_recordTree_p || m_recordTree_p->root()->count_u8 == 0)
        return;
    STRUCTURE_ELEMENT* e = m_recordTree_p->findExact(key);
    if (!e)
        return;
    // Elements not placed yet wait in the pending set; a placed one was counted as a file.
    const bool placed = !scan.pending.contains(e);
    forgetFileElement(e);
    const auto file = scan.files.find(key);
    if (file != scan.files.end() && file->elem == e)
        file->elem = nullptr;
    if (placed) {
        if (m_notListed_pSE == e)
            m_notListed_pSE = e->next_pSE;
        unlinkElement(e);
        scan.join.remove(e);
        if (m_displayInfo_pDI && m_displayInfo_pDI->fileCount_u32 > 0)
            --m_displayInfo_pDI->fileCount_u32;
    }
    if (e->name_QS.isEmpty()) {
        m_freeElem_u32(&e);
        return;
    }
    writeLogLine(m_logger_p, "\r\n (NC) BASE RECORD %1 IS A FOLDER \r\n", key);
    e->isDir_u8 = 1;
    e->size_u64 = ALL_ONES;
    e->extents_QL.clear();
    e->isDeleted_u8 = base->inUse ? 0 : 1;
    if (base->info.haveTimes)
        takeTimes(e, base->info);
    if (base->info.haveAttributes)
        e->attributes_u32 = base->info.attributes;
    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    if (!m_isListed_b(e->attributes_u32, e->isDeleted_u8, filter)) {
        m_freeElem_u32(&e);
        return;
    }
    if (m_displayInfo_pDI)
        m_displayInfo_pDI->setCurrentElement(e->name_QS);
    m_addElem_u32(e);
}

bool NTFSClass::finishElement(STRUCTURE_ELEMENT* elem, bool haveSi, quint32 si)
{
    if (elem->parent_pSE || elem->name_QS.isEmpty()) {
        if (elem->parent_pSE)
            return true;
        if (!elem->isDir_u8)
            return false;
        m_freeElem_u32(&elem);
        return true;
    }
    if (haveSi)
        elem->attributes_u32 = si;
    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    if (!m_isListed_b(elem->attributes_u32, elem->isDeleted_u8, filter)) {
        dropFromRecordIndex(elem);
        m_freeElem_u32(&elem);
        return true;
    }
    if (m_displayInfo_pDI)
        m_displayInfo_pDI->setCurrentElement(elem->name_QS);
    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, INSERT ELEM TO STRUCTS \r\n");
    m_addElem_u32(elem);
    return true;
}

void NTFSClass::placeUnderUnknown(STRUCTURE_ELEMENT* elem)
{
    ScanState& scan = *m_scan_p;
    if (!scan.unknown)
        scan.unknown = newUnknownFolder(5);
    if (!scan.unknown) {
        // No memory for "Unknown" now: wait on the placeholder chain with the others.
        pushSibling(m_notListed_pSE, elem);
        return;
    }
    linkChildFirst(scan.unknown, elem);
    scan.unite(elem, scan.unknown);
}

STRUCTURE_ELEMENT* NTFSClass::placeholderFor(quint64 parentId)
{
    STRUCTURE_ELEMENT* holder = nullptr;
    if (m_allocElem_u32(&holder) != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) ADD ELEM ERROR - CAN'T ALLOCATE ELEM \r\n");
        setError(ERR_ALLOC_ELEM);
        return nullptr;
    }
    holder->isDir_u8 = 1;
    holder->isDeleted_u8 = 1;
    holder->id_u64 = parentId;
    holder->attributes_u32 = 0;
    holder->name_QS = QStringLiteral("Dir%1").arg(parentId);
    writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM, INSERT TO TREE \r\n");
    if (m_dirTree_p)
        m_dirTree_p->insert(holder, holder->id_u64);
    pushSibling(m_notListed_pSE, holder);
    return holder;
}

quint32 NTFSClass::m_addElem_u32(STRUCTURE_ELEMENT* elem)
{
    if (!elem)
        return FAIL;
    if (!m_scan_p)
        m_scan_p.reset(new ScanState);
    ScanState& scan = *m_scan_p;
    writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM %1 \r\n", elem->name_QS);
    STRUCTURE_ELEMENT* same = nullptr;
    STRUCTURE_ELEMENT* parent = nullptr;
    if (m_dirTree_p && m_dirTree_p->root()->count_u8 > 0) {
        writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM, SEARCH TREE \r\n");
        if (elem->isDir_u8)
            same = m_dirTree_p->findExact(elem->id_u64);
        parent = m_dirTree_p->findExact(elem->parentId_u64);
        writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM, TREE SEARCHED \r\n");
    }

    bool takeover = false;
    if (elem->isDir_u8 && same) {
        if (!same->isDeleted_u8 || same->parent_pSE || same == m_rootElem_pSE) {
            // A folder placed from a deleted copy of its record takes the fields of a copy in
            // use, as long as that keeps it where it is.
            if (same != m_rootElem_pSE && same->isDeleted_u8 && same->parent_pSE && !elem->isDeleted_u8 &&
                same->parentId_u64 == elem->parentId_u64) {
                same->isDeleted_u8 = 0;
                same->creationTime_u64 = elem->creationTime_u64;
                same->accessTime_u64 = elem->accessTime_u64;
                same->writeTime_u64 = elem->writeTime_u64;
                same->attributes_u32 = elem->attributes_u32;
                same->name_QS = elem->name_QS;
            }
            // The root, or a folder already placed: the new copy adds nothing.
            dropFromRecordIndex(elem);
            m_freeElem_u32(&elem);
            writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM OK \r\n");
            return 0;
        }
        // A placeholder waiting for this folder's record becomes that folder.
        same->isDir_u8 = elem->isDir_u8;
        same->isRoot_u8 = elem->isRoot_u8;
        same->isRaw_u8 = elem->isRaw_u8;
        same->isDeleted_u8 = elem->isDeleted_u8;
        same->checkState_u8 = elem->checkState_u8;
        same->size_u64 = elem->size_u64;
        same->creationTime_u64 = elem->creationTime_u64;
        same->accessTime_u64 = elem->accessTime_u64;
        same->writeTime_u64 = elem->writeTime_u64;
        same->attributes_u32 = elem->attributes_u32;
        same->parentId_u64 = elem->parentId_u64;
        same->name_QS = elem->name_QS;
        same->extents_QL = elem->extents_QL;
        if (same->prev_pSE)
            same->prev_pSE->next_pSE = same->next_pSE;
        else if (m_notListed_pSE == same)
            m_notListed_pSE = same->next_pSE;
        if (same->next_pSE)
            same->next_pSE->prev_pSE = same->prev_pSE;
        same->prev_pSE = same->next_pSE = nullptr;
        dropFromRecordIndex(elem);
        m_freeElem_u32(&elem);
        elem = same;
        takeover = true;
    }

    if (elem->isDir_u8 && !takeover && elem->parentId_u64 == elem->id_u64) {
        // A folder that names itself as parent has no place in the tree.
        placeUnderUnknown(elem);
    } else {
        if (!parent) {
            parent = placeholderFor(elem->parentId_u64);
            if (!parent) {
                if (!takeover) {
                    dropFromRecordIndex(elem);
                    m_freeElem_u32(&elem);
                } else {
                    placeUnderUnknown(elem);
                }
                return FAIL;
            }
        }
        // A placeholder that turns into a folder below its own descendants would close a
        // loop that no walk up the tree could leave.
        if (takeover && (parent == elem || scan.top(parent) == scan.top(elem))) {
            writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM, PARENT IS DESCENDANT \r\n");
            placeUnderUnknown(elem);
        } else {
            linkChildFirst(parent, elem);
            if (elem->isDir_u8)
                scan.unite(elem, parent);
        }
    }
    scan.pending.remove(elem);
    if (elem->isDir_u8 && !takeover) {
        writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM, INSERT TO TREE \r\n");
        if (m_dirTree_p)
            m_dirTree_p->insert(elem, elem->id_u64);
    }
    if (m_displayInfo_pDI) {
        if (elem->isDir_u8)
            ++m_displayInfo_pDI->dirCount_u32;
        else
            ++m_displayInfo_pDI->fileCount_u32;
    }
    writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM OK \r\n");
    return 0;
}

quint32 NTFSClass::m_addtempParentStructs_u32()
{
    writeLogLine(m_logger_p, "\r\n (NC) ADD TMP PARENT STRUCTS \r\n");
    STRUCTURE_ELEMENT* unknown = m_scan_p ? m_scan_p->unknown : nullptr;
    if (m_notListed_pSE || unknown) {
        if (!unknown)
            unknown = newUnknownFolder(5);
        if (!unknown) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) ADD TMP PARENT STRUCTS ERROR - CAN'T ALLOCATE STRUCT \r\n");
            setError(ERR_ALLOC_ELEM);
            return FAIL;
        }
        // The placeholder chain becomes the head of Unknown's children as it stands.
        if (m_notListed_pSE) {
            STRUCTURE_ELEMENT* last = m_notListed_pSE;
            for (STRUCTURE_ELEMENT* e = m_notListed_pSE; e; e = e->next_pSE) {
                e->parent_pSE = unknown;
                last = e;
            }
            last->next_pSE = unknown->firstChild_pSE;
            if (unknown->firstChild_pSE)
                unknown->firstChild_pSE->prev_pSE = last;
            unknown->firstChild_pSE = m_notListed_pSE;
            m_notListed_pSE->prev_pSE = nullptr;
            m_notListed_pSE = nullptr;
        }
        if (m_rootElem_pSE)
            linkChildLast(m_rootElem_pSE, unknown);
        if (m_scan_p)
            m_scan_p->unknown = nullptr;
    }
    writeLogLine(m_logger_p, "\r\n (NC) ADD TMP PARENT OK \r\n");
    return 0;
}
