// The advanced scan of NTFSClass: every sector of the partition tested for MFT records, and
// the found-partition scan entries.
#include "engine/fs/NTFSClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/KeyTree.h"
#include "engine/fs/NTFSInternals.h"
#include "engine/fs/SectorSweep.h"

#include <algorithm>
#include <vector>

using namespace ntfsrec;
using namespace ntfsinternal;

// ---------------------------------------------------------------------------------------
// Advanced and found-partition scans

quint32 NTFSClass::m_scanDetectedPartitionAdvanced_u32()
{
    if (!beginScan("ADVANCED"))
        return FAIL;
    m_recordTree_p = new KeyTree;

    // A size not known yet (all ones) leaves nothing to read; a range past 2^64 is cut there.
    quint64 end = m_partStart_u64;
    if (m_partSize_u64 != ALL_ONES && m_partStart_u64 != ALL_ONES)
        end = m_partSize_u64 > ALL_ONES - m_partStart_u64 ? ALL_ONES : m_partStart_u64 + m_partSize_u64;

    startRawSearch("(NC)");
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED CURRENT SECTOR %1 PART END %2 \r\n", m_partStart_u64, end);

    // Records are looked for only with a record size to read them by; the RAW search runs
    // all the same.
    bool records = validRecordSize(m_recordSize_u32);
    if (records && sectorSizeRefused("\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - UNSUPPORTED SECTOR SIZE %1 \r\n")) {
        setError(ERR_INVALID_FOUND_ARGS);
        records = false;
    }
    std::vector<unsigned char> record(records ? m_recordSize_u32 : 0);

    bool readFailed = false;
    bool stop = false;
    quint64 searchedTo = m_partStart_u64;
    const quint32 skip = m_statusInfo_pSI ? std::max<quint32>(m_statusInfo_pSI->skipSectors_u16, 1) : 1;
    SectorSweep sweep(m_ioAccess_p, m_partStart_u64, end, skip);
    RawSectorFeed feed(m_rawEnabled_u8 ? m_rawFiles_p : nullptr, m_displayInfo_pDI,
                       {"\r\n (NC) SCAN DETECTED PART ADVANCED, ADD RAW FILE \r\n",
                        "\r\n (NC) SCAN DETECTED PART ADVANCED, RAW FILE ADDED \r\n", nullptr});
    for (;;) {
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sweep.position();
        if (stopped()) {
            stop = true;
            searchedTo = sweep.position();
            break;
        }
        const SectorSweep::Step step = sweep.next();
        if (step == SectorSweep::Step::Done) {
            searchedTo = sweep.end();
            break;
        }
        if (step == SectorSweep::Step::Ended) {
            stop = true;
            searchedTo = sweep.start();
            break;
        }
        if (step == SectorSweep::Step::Bad) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 \r\n", sweep.start());
            if (m_displayInfo_pDI)
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, sweep.count());
            readFailed = true;
            if (records)
                noteUnreadableMftSectors(sweep.start(), sweep.count());
            searchedTo = sweep.position();
            continue;
        }
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED CURRENT SECTOR %1 \r\n", sweep.start());
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sweep.start();
        feed.setLogger(m_logger_p && m_logger_p->m_isOn_b() ? m_logger_p : nullptr);
        quint64 i = 0;
        for (; i < sweep.count(); ++i) {
            if (stoppedInMemory()) {
                stop = true;
                break;
            }
            const unsigned char* sector = sweep.data() + i * SectorSweep::SECTOR_SIZE;
            const quint64 number = sweep.start() + i;
            const bool taken = records &&
                               advancedSector(sector, (sweep.count() - i) * SectorSweep::SECTOR_SIZE, number, record.data(), &readFailed);
            if (!taken)
                feed.feed(sector, number);
        }
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, i);
        searchedTo = sweep.start() + i;
        if (stop)
            break;
    }
    if (stop) {
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED STOPPED \r\n");
        setError(ERR_STOPPED);
    }
    // A RAW file still open runs up to where the search ended.
    feed.finish(searchedTo);

    if (!m_scan_p->unreadableRecords.isEmpty())
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART ADVANCED, UNREADABLE RECORDS %1 \r\n",
                     m_scan_p->unreadableRecords.size());

    // File elements that never got a name, or that the filter leaves out, are no part of the tree.
    freeUnplacedFiles();
    m_scan_p->copies.clear();
    m_scan_p->files.clear();

    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, ADD TMP STRUCTS \r\n");
    m_addtempParentStructs_u32();
    finishRawSearch("(NC)", [this] { return m_addRaw_u32(); });

    delete m_recordTree_p;
    m_recordTree_p = nullptr;
    delete m_dirTree_p;
    m_dirTree_p = nullptr;
    m_scan_p.reset();
    m_ioAccess_p->m_closeDrive_u32();
    const quint32 result = readFailed ? FAIL : 0;
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED OK %1 \r\n", result);
    return result;
}

void NTFSClass::lookAtMftRuns()
{
    ScanState& scan = *m_scan_p;
    if (scan.mftRunsLooked)
        return;
    scan.mftRunsLooked = true;
    // Loading the runs is no step of the sweep: its progress and codes stay as they are.
    const quint64 left = m_displayInfo_pDI ? m_displayInfo_pDI->totalLeft_u64.load() : 0;
    const quint32 code = m_statusInfo_pSI ? m_statusInfo_pSI->errorCode_u32.load() : 0;
    loadMftRunsIfEmpty();
    if (m_displayInfo_pDI)
        m_displayInfo_pDI->totalLeft_u64 = left;
    if (m_statusInfo_pSI)
        m_statusInfo_pSI->errorCode_u32 = code;
}

quint64 NTFSClass::mftPlaceOf(quint64 sector)
{
    lookAtMftRuns();
    quint64 number = 0;
    quint64 start = 0;
    return mftRecordAt(sector, &number, &start) && start == sector ? number : ALL_ONES;
}

void NTFSClass::noteUnreadableMftSectors(quint64 first, quint64 count)
{
    lookAtMftRuns();
    if (m_mftRuns_QL.isEmpty())
        return;
    quint64 number = 0;
    quint64 start = 0;
    for (quint64 s = first; s - first < count; ++s) {
        if (mftRecordAt(s, &number, &start))
            noteUnreadableRecord(start, number);
    }
}

void NTFSClass::noteUnreadableRecord(quint64 sector, quint64 number)
{
    // The system files and numbers past the record count never become elements.
    if (number <= 15 || number > m_recordCount_u64 || m_scan_p->unreadableRecords.contains(sector))
        return;
    m_scan_p->unreadableRecords.insert(sector);
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ RECORD %1 \r\n", number);
    if (m_displayInfo_pDI)
        ++m_displayInfo_pDI->unreadableRecords_u32;
}

bool NTFSClass::mftRecordAt(quint64 sector, quint64* number, quint64* recordStart) const
{
    const quint64 cb = clusterBytes();
    if (cb == 0 || !validRecordSize(m_recordSize_u32))
        return false;
    quint64 vcn = 0;
    for (const EXTENT& run : m_mftRuns_QL) {
        const quint64 at = vcn;
        if (run.length_u64 > ALL_ONES - vcn)
            return false;
        vcn += run.length_u64;
        if (run.start_u64 == NTFSRunList::SPARSE || !clusterInRange(run.start_u64))
            continue;
        const quint64 runSector = clusterSector(run.start_u64);
        if (sector < runSector || (sector - runSector) / m_clusterSectorCount_u32 >= run.length_u64)
            continue;
        const quint64 cluster = at + (sector - runSector) / m_clusterSectorCount_u32;
        if (cluster > (ALL_ONES - cb) / cb)
            return false;
        const quint64 byte = cluster * cb + (sector - runSector) % m_clusterSectorCount_u32 * 512;
        *number = byte / m_recordSize_u32;
        *recordStart = sector - (byte % m_recordSize_u32) / 512;
        return true;
    }
    return false;
}

bool NTFSClass::advancedSector(const unsigned char* sector, quint64 available, quint64 number, unsigned char* record,
                               bool* readFailed)
{
    const ByteView head(sector, SectorSweep::SECTOR_SIZE);
    if (!isRecordStart(head, m_recordSize_u32))
        return false;
    // A head without its number (NTFS 3.0) is numbered by its place in $MFT; a base record
    // that lies in no run of $MFT then has no key.
    const quint64 place = headHasNumber(head) ? ALL_ONES : mftPlaceOf(number);
    // The system files, and numbers no record of this partition can have, are passed over.
    const quint64 key = recordKey(head, place);
    if (key <= 15 || key > m_recordCount_u64 || key == ALL_ONES)
        return true;
    if (available >= m_recordSize_u32) {
        std::copy(sector, sector + m_recordSize_u32, record);
    } else {
        // The record runs past what the last read brought: read it on its own.
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = number;
        if (!m_ioAccess_p->m_readExact_b(number, m_recordSize_u32, record)) {
            // A read the drive's going away or a stop cut short proves nothing about the record.
            if (m_ioAccess_p->m_stopRequested_b())
                return true;
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ DRIVE \r\n");
            *readFailed = true;
            noteUnreadableRecord(number, recordNumber(head, place));
            return true;
        }
    }
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, CORRECT BUFFER \r\n");
    if (fixRecord(record, m_recordSize_u32))
        parseAdvancedRecord(record, number, place);
    return true;
}

void NTFSClass::parseAdvancedRecord(const unsigned char* record, quint64 sector, quint64 place)
{
    ScanState& scan = *m_scan_p;
    // The record, never the read around it, bounds every attribute.
    const ByteView view(record, m_recordSize_u32);
    RecordFacts facts = recordHead(view, place);
    const quint64 key = facts.key;
    const quint64 number = recordNumber(view, place);

    FileName name;
    bool listOrData = false;
    bool hasData = false;
    quint64 dataSize = 0;
    auto onName = [&name](const FileName& fn) {
        name = fn;
        return true;
    };
    auto onContent = [&](const Attribute& a) {
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, DATA OR LIST \r\n");
        listOrData = true;
        quint64 size = 0;
        if (a.type != ATTR_DATA || !dataSizeOf(a, &size))
            return true;
        dataSize = size > ALL_ONES - 1 - dataSize ? ALL_ONES - 1 : dataSize + size;
        hasData = true;
        return true;
    };
    walkAttributes(view, "SCAN DETECTED PART ADVANCED", facts, onName, onContent);
    const bool isBase = facts.isBase;
    const bool isDirectory = facts.isDirectory;
    const bool inUse = facts.inUse;
    const ScanState::ListedBase* base = facts.base;
    const StandardInfo& info = facts.info;
    const bool haveSi = info.haveAttributes;
    const quint32 si = info.attributes;
    if (facts.hasList && isBase) {
        scan.noteListedBase(key, inUse, isDirectory, info);
        if (isDirectory)
            baseIsFolder(key);
    }
    // A file without content keeps its base record as the one its save reads.
    const bool noContent = facts.noContent;

    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    auto fill = [&](STRUCTURE_ELEMENT* e) {
        takeFileName(e, name, inUse);
        if (info.haveTimes)
            takeTimes(e, info);
        else if (base && base->info.haveTimes)
            takeTimes(e, base->info);
    };

    if (isDirectory) {
        if (!name.valid)
            return;
        STRUCTURE_ELEMENT* dir = nullptr;
        if (m_allocElem_u32(&dir) != 0) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
            return;
        }
        dir->isDir_u8 = 1;
        dir->id_u64 = key;
        fill(dir);
        if (haveSi)
            dir->attributes_u32 = si;
        else if (base && base->info.haveAttributes)
            dir->attributes_u32 = base->info.attributes;
        if (!m_isListed_b(dir->attributes_u32, dir->isDeleted_u8, filter)) {
            m_freeElem_u32(&dir);
            return;
        }
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->setCurrentElement(dir->name_QS);
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, ADD ELEM \r\n");
        m_addElem_u32(dir);
        return;
    }

    if (!name.valid && !listOrData && !noContent)
        return;
    STRUCTURE_ELEMENT* e = nullptr;
    if (m_recordTree_p->root()->count_u8 > 0) {
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, SEARCH PARENT \r\n");
        e = m_recordTree_p->findExact(key);
    }
    ScanState::FileRecords& file = scan.files[key];
    const QPair<quint64, quint64> copyKey(key, number);
    ScanState::RecordCopy old;
    bool known = false;
    if (e && file.elem == e) {
        const auto it = scan.copies.constFind(copyKey);
        if (it != scan.copies.constEnd() && it->generation == file.generation) {
            old = *it;
            known = true;
        }
    }
    // A copy of a record already taken adds nothing, unless the copy taken is not in use and
    // this one is: the record in use wins whichever comes first on the disk.
    if (known && (old.inUse || !inUse))
        return;
    if (!e) {
        if (m_allocElem_u32(&e) != 0) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
            return;
        }
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, INSERT ELEM \r\n");
        e->id_u64 = key;
        m_recordTree_p->insert(e, key);
        scan.pending.insert(e);
    }
    e->isDir_u8 = 0;
    if (file.elem != e) {
        // What was kept for an element of this key that is gone belongs to it alone.
        const quint32 generation = file.generation + 1;
        file = ScanState::FileRecords();
        file.elem = e;
        file.generation = generation;
    }

    ScanState::RecordCopy copy;
    copy.generation = file.generation;
    copy.inUse = inUse;
    copy.hasData = hasData;
    copy.dataSize = dataSize;
    if (known && old.extent != ScanState::NO_EXTENT) {
        // The record's sector follows the copy its fields come from.
        copy.extent = old.extent;
        const int at = old.extent == ScanState::BASE_EXTENT ? 0 : old.extent + (file.baseExtent ? 1 : 0);
        if (at < e->extents_QL.size())
            e->extents_QL[at].start_u64 = sector;
    } else if ((listOrData || noContent) && e->extents_QL.size() < MAX_RECORD_EXTENTS) {
        EXTENT x;
        x.start_u64 = sector;
        x.length_u64 = number;
        if (isBase && !file.baseExtent) {
            e->extents_QL.prepend(x);
            file.baseExtent = true;
            copy.extent = ScanState::BASE_EXTENT;
        } else {
            e->extents_QL.append(x);
            copy.extent = file.extensionExtents++;
        }
    }
    if (known && old.hasData) {
        file.dataSum -= std::min(file.dataSum, old.dataSize);
        --file.dataCopies;
    }
    if (hasData) {
        file.dataSum = dataSize > ALL_ONES - 1 - file.dataSum ? ALL_ONES - 1 : file.dataSum + dataSize;
        ++file.dataCopies;
    }
    if (isBase)
        file.noContent = noContent;
    e->size_u64 = file.dataCopies ? file.dataSum : (file.noContent ? 0 : ALL_ONES);
    if (isBase && haveSi) {
        file.si = si;
        file.haveSi = true;
    }
    const quint64 oldParent = e->parentId_u64;
    bool refilled = false;
    if (name.valid && (e->name_QS.isEmpty() || (known && file.nameRecord == number) || (e->isDeleted_u8 && inUse))) {
        fill(e);
        file.nameRecord = number;
        refilled = true;
    }
    scan.copies.insert(copyKey, copy);

    if (e->name_QS.isEmpty())
        return; // its name comes in another record
    if (file.haveSi)
        e->attributes_u32 = file.si;
    const bool listed = m_isListed_b(e->attributes_u32, e->isDeleted_u8, filter);
    if (!e->parent_pSE) {
        if (!listed)
            return; // a later copy in use may still bring it in
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->setCurrentElement(e->name_QS);
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, ADD ELEM \r\n");
        if (m_addElem_u32(e) != 0 && !e->parent_pSE)
            file.elem = nullptr; // it was freed: a later record of this key starts afresh
        return;
    }
    if (!listed) {
        // Placed from another copy, and left out by the filter as this one says it is.
        unlinkElement(e);
        scan.pending.insert(e);
        if (m_displayInfo_pDI && m_displayInfo_pDI->fileCount_u32 > 0)
            --m_displayInfo_pDI->fileCount_u32;
        return;
    }
    if (refilled && e->parentId_u64 != oldParent)
        moveFile(e);
}

void NTFSClass::moveFile(STRUCTURE_ELEMENT* elem)
{
    // A file under a new parent; files hold no folders, so no move can close a loop.
    unlinkElement(elem);
    STRUCTURE_ELEMENT* parent = nullptr;
    if (m_dirTree_p && m_dirTree_p->root()->count_u8 > 0)
        parent = m_dirTree_p->findExact(elem->parentId_u64);
    if (!parent)
        parent = placeholderFor(elem->parentId_u64);
    if (parent)
        linkChildFirst(parent, elem);
    else
        placeUnderUnknown(elem);
}

quint32 NTFSClass::m_addRaw_u32() { return handOverRawFolder("(NC)"); }

quint32 NTFSClass::m_scanFoundPartitionSimple_u32()
{
    writeLogLine(m_logger_p, "\r\n (NC) SCAN FOUND PART SIMPLE \r\n");
    return m_scanDetectedPartitionSimple_u32();
}

quint32 NTFSClass::m_scanFoundPartitionAdvanced_u32()
{
    writeLogLine(m_logger_p, "\r\n (NC) SCAN FOUND PART ADVANCED \r\n");
    return m_scanDetectedPartitionAdvanced_u32();
}
