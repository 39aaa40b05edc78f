/*
 * Turns NTFS geometry and on-disk structures into sector addresses: it decodes size codes, undoes
 * the update sequence of records, and reads run lists and attribute lists. loadMftRuns() has to
 * come first; it reads record 0 at the first cluster of $MFT, follows attribute lists to extension
 * records and leaves the merged extents in m_mftRuns_QL, with $MFTMirr as a fallback.
 * m_recordToSector_u64() and readMftRecord() then map record numbers through that shared list and
 * fail while it is empty. Failures come back as false, FAIL or ALL_ONES, often with a log line and
 * an error code beside them.
 */
#include "engine/fs/NTFSClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/NTFSBootSector.h"
#include "engine/fs/NTFSInternals.h"

#include <QIODevice>

#include <algorithm>
#include <vector>

using namespace ntfsrec;
using namespace ntfsinternal;

// ---------------------------------------------------------------------------------------
// Records and runs

NTFSClass::NTFSClass(quint64 partStart, quint64 partSize, quint8 sectorsPerCluster, quint64 mftCluster,
                     quint64 mftMirrCluster, quint32 recordSize, quint32 indexSize)
    : m_sectorsPerCluster_u8(sectorsPerCluster),
      m_partStart_u64(partStart),
      m_partSize_u64(partSize),
      m_mftCluster_u64(mftCluster),
      m_mftMirrCluster_u64(mftMirrCluster),
      m_recordSize_u32(recordSize),
      m_indexSize_u32(indexSize),
      m_recordCount_u64(0)
{
    // The decoded count is what the address arithmetic uses; it is 0 for an unknown or invalid
    // code, and geometryUsable() and clusterInRange() test for that.
    m_clusterSectorCount_u32 = m_clusterSectors_u32(sectorsPerCluster);
    // Records below one sector give no count (and no division by zero).
    if (recordSize >= 512)
        m_recordCount_u64 = partSize / (recordSize / 512);
}

NTFSClass::~NTFSClass()
{
    m_mftRuns_QL.clear();
}

quint8 NTFSClass::m_checkBootSector_u8(const unsigned char* sector)
{
    return NTFSBootSector(sector).type(BootCheck::Strict);
}

// Works on the bytes without a fix-up, as the buffer is const and may hold just the first sector
// of a record. An attribute longer than 1024 bytes or a $FILE_NAME without valid content ends the
// search with an empty name.
QString NTFSClass::m_getRecordName_QS(const unsigned char* record, quint32 size)
{
    if (!record)
        return QString();
    const ByteView r(record, size);
    if (!isRecordStart(r, qMin(size, 1024u)))
        return QString();
    AttributeWalker walker(r, r.le16(HEAD_FIRST_ATTRIBUTE));
    Attribute a;
    while (walker.next(&a)) {
        if (a.length > 1024)
            return QString();
        if (a.type != ATTR_FILE_NAME)
            continue;
        if (!a.contentValid)
            return QString();
        const FileName fn = readFileName(a.content);
        return fn.valid ? fn.name : QString();
    }
    return QString();
}

// Codes 1 to 128 are the count itself and must be a power of two, so 8 gives 8 and 6 gives 0. For
// the high codes, 0xF8 gives 1 << 8 = 256 sectors and 0xF4 gives 1 << 12 = 4096.
quint32 NTFSClass::m_clusterSectors_u32(quint8 code)
{
    if (code >= 1 && code <= 128)
        return isPowerOfTwo(code) ? code : 0;
    // mkntfs writes 2^-v for clusters of 128 KiB to 2 MiB; 255 stands for "not known".
    if (code >= 0xF4 && code <= 0xF8)
        return quint32(1) << (256 - code);
    return 0;
}

quint32 NTFSClass::m_sizeFromCode_u32(quint32 code, quint32 clusterBytes)
{
    // The low byte is read as signed: 0xF6 is -10 and gives 2^10 = 1024 bytes, while 1 with
    // 4096-byte clusters gives 4096. Zero leaves the size at 0, which is refused below.
    const qint8 v = qint8(code & 0xFF);
    quint64 size = 0;
    if (v > 0)
        size = quint64(v) * clusterBytes;
    else if (v < 0 && v >= -31)
        size = quint64(1) << (-v);
    return validRecordSize(size) ? quint32(size) : 0;
}

bool NTFSClass::geometryUsable() const
{
    if (m_clusterSectorCount_u32 == 0 || !validRecordSize(m_recordSize_u32) || m_partStart_u64 == ALL_ONES)
        return false;
    // The limit is found by division because start + cluster * sectors could wrap before it was
    // compared.
    if (m_mftCluster_u64 == ALL_ONES || m_mftCluster_u64 > (ALL_ONES - m_partStart_u64) / m_clusterSectorCount_u32)
        return false;
    return true;
}

// True only when the sector was read, looks like NTFS and names another sector size. An unreadable
// sector gives false, so false does not mean that the volume was recognised.
bool NTFSClass::sectorSizeRefused(const char* logLine)
{
    unsigned char boot[512];
    if (!m_ioAccess_p || !m_ioAccess_p->m_readExact_b(m_partStart_u64, 512, boot))
        return false;
    const NTFSBootSector bs(boot);
    // The loose test is needed here: the strict one gives 0 for exactly the volumes this method
    // has to report.
    if (bs.type(BootCheck::Loose) == 0 || bs.sectorSize() == SECTOR_BYTES)
        return false;
    writeLogLine(m_logger_p, logLine, bs.sectorSize());
    return true;
}

// The caller must have a reader set and keep `bytes` within 32 bits, since the count is narrowed
// for the read.
quint64 NTFSClass::readStretch(quint64 sector, quint64 bytes, unsigned char* into)
{
    const quint32 before = m_statusInfo_pSI ? m_statusInfo_pSI->errorCode_u32.load() : 0;
    quint32 got = 0;
    m_ioAccess_p->m_setSector_v(sector);
    if (m_ioAccess_p->m_readDrive_u32(quint32(bytes), into, &got) == 0 && got == bytes)
        return bytes;
    // A drive that is gone is handled before the error code is put back, so the code is restored
    // only while the drive still answers and a retry makes sense.
    if (m_ioAccess_p->m_isGone_b())
        return got;
    if (m_statusInfo_pSI)
        m_statusInfo_pSI->errorCode_u32 = before;
    return 0;
}

// Changes the record in place and logs a failure but sets no error code; readMftPosAt() sets its
// own.
bool NTFSClass::fixRecord(unsigned char* record, quint32 size)
{
    if (applyFixup(record, size))
        return true;
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) FIX BUFFER ERROR - INVALID UPDATE SEQUENCE \r\n");
    return false;
}

void NTFSClass::m_fixBuffer_v(unsigned char* record)
{
    if (!record) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) FIX BUFFER ERROR - INVALID BUFFER \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return;
    }
    if (validRecordSize(m_recordSize_u32))
        fixRecord(record, m_recordSize_u32);
}

// Treats $MFT as one byte stream and walks its runs to the cluster that holds the record. With
// 1024-byte records, 4096-byte clusters and runs {100, 2} and {500, 8}, record 10 starts at byte
// 10240, which is cluster 2, offset 2048. The first run covers clusters 0 and 1, so the result is
// the first sector of cluster 500 plus 4.
quint64 NTFSClass::m_recordToSector_u64(quint64 record)
{
    const quint64 cb = clusterBytes();
    if (m_mftRuns_QL.isEmpty() || cb == 0 || !validRecordSize(m_recordSize_u32) || record > ALL_ONES / m_recordSize_u32) {
        setError(ERR_INVALID_ADDRESS);
        return ALL_ONES;
    }
    const quint64 byte = record * m_recordSize_u32;
    const quint64 cluster = byte / cb;
    const quint64 inCluster = byte % cb;
    quint64 before = 0;
    for (const EXTENT& run : m_mftRuns_QL) {
        if (cluster < before + run.length_u64 && cluster >= before) {
            // The right run is found but gives no usable address, so no later run can help; the
            // break leads to the error below.
            if (run.start_u64 == NTFSRunList::SPARSE || !clusterInRange(run.start_u64 + (cluster - before)))
                break;
            return clusterSector(run.start_u64 + (cluster - before)) + inCluster / 512;
        }
        before += run.length_u64;
    }
    setError(ERR_INVALID_ADDRESS);
    return ALL_ONES;
}

bool NTFSClass::readMftRecord(quint64 record, unsigned char* buffer)
{
    // A record larger than a cluster may continue in another run: read it piece by piece.
    const quint64 cb = clusterBytes();
    // Clusters and record size must be nonzero before the call, as both are used as divisors here
    // without a test.
    quint32 done = 0;
    while (done < m_recordSize_u32) {
        // Ensures that record * size + done fits in 64 bits for this piece.
        if (record > (ALL_ONES - done) / m_recordSize_u32) {
            setError(ERR_INVALID_ADDRESS);
            return false;
        }
        const quint64 byte = record * m_recordSize_u32 + done;
        const quint64 cluster = byte / cb;
        quint64 before = 0;
        quint64 sector = ALL_ONES;
        quint64 runBytesLeft = 0;
        for (const EXTENT& run : m_mftRuns_QL) {
            // Subtracting first keeps the test correct even when a damaged run length would make
            // before + length wrap.
            if (cluster >= before && cluster - before < run.length_u64) {
                const quint64 lcn = run.start_u64 + (cluster - before);
                if (run.start_u64 != NTFSRunList::SPARSE && clusterInRange(lcn)) {
                    sector = clusterSector(lcn) + (byte % cb) / 512;
                    const quint64 clustersLeft = run.length_u64 - (cluster - before);
                    // Bytes from this position to the end of the run: with 4096-byte clusters, two
                    // clusters left and an offset of 1024, that is 8192 - 1024 = 7168. A huge run
                    // length saturates instead of wrapping.
                    runBytesLeft = clustersLeft > ALL_ONES / cb ? ALL_ONES : clustersLeft * cb - byte % cb;
                }
                break;
            }
            before += run.length_u64;
        }
        // Still all ones when no run covers the cluster, when the run is sparse, or when its
        // address is out of range.
        if (sector == ALL_ONES) {
            setError(ERR_INVALID_ADDRESS);
            return false;
        }
        // A 4096-byte record with 1024-byte clusters and two clusters left in the run is read as
        // 2048 bytes now; the next round looks up the run again for the rest. At least one byte is
        // left in a matching run, so the loop always advances.
        const quint32 piece = quint32(std::min<quint64>(m_recordSize_u32 - done, runBytesLeft));
        if (!m_ioAccess_p->m_readExact_b(sector, piece, buffer + done))
            return false;
        done += piece;
    }
    return true;
}

quint32 NTFSClass::m_readDataParts_u32(ByteView runList, QList<EXTENT>* target, quint8 addToTotal)
{
    if (!runList.data()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ DATA PARTS ERROR - INVALID BUFFER \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!target) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ DATA PARTS ERROR - INVALID CLUSTER LIST \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ DATA PARTS \r\n");
    // `target` may already hold runs from earlier calls; remembering its size keeps those from
    // being counted twice in the progress total.
    const int first = target->size();
    const NTFSRunList::Result result = NTFSRunList::decode(runList, target);
    if (addToTotal && m_displayInfo_pDI) {
        // A damaged run length must not wrap the progress total.
        quint64 left = m_displayInfo_pDI->totalLeft_u64;
        for (int i = first; i < target->size(); ++i)
            left = target->at(i).length_u64 > ALL_ONES - left ? ALL_ONES : left + target->at(i).length_u64;
        m_displayInfo_pDI->totalLeft_u64 = left;
    }
    // Tested after the total is updated, so runs decoded before the bad one stay in `target` and
    // are counted.
    if (result != NTFSRunList::Ok) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ DATA PARTS ERROR - INVALID CLUSTER LIST \r\n");
        setError(ERR_INVALID_ADDRESS);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ DATA PARTS OK \r\n");
    return 0;
}

bool NTFSClass::readListBytes(ByteView attribute, QByteArray* bytes, bool* isList)
{
    *isList = false;
    AttributeWalker walker(attribute, 0);
    Attribute a;
    // Looks at the first attribute of the view alone, so the caller passes the list attribute
    // itself and not a whole record. `isList` lets the caller tell a wrong attribute from a list
    // that could not be read.
    if (!walker.next(&a) || a.type != ATTR_ATTRIBUTE_LIST)
        return false;
    *isList = true;
    if (!a.nonResident) {
        if (!a.contentValid)
            return false;
        writeLogLine(m_logger_p, "\r\n (NC) READ LIST, ANALYZE BUFFER READED %1 LENGTH %2 \r\n",
                     a.whole.le16(20), a.length);
        *bytes = QByteArray(reinterpret_cast<const char*>(a.content.data()), int(a.content.size()));
        return true;
    }
    // A long list lives in clusters of its own; the header holds only its runs.
    const quint64 cb = clusterBytes();
    // The size limit comes before the allocation, so a damaged header cannot ask for a huge buffer
    // or overflow the int casts.
    if (!a.runListValid || a.realSize > MAX_LIST_BYTES || cb == 0 || !m_ioAccess_p)
        return false;
    QList<EXTENT> runs;
    if (NTFSRunList::decode(a.runList, &runs) != NTFSRunList::Ok)
        return false;
    // Zero filling supplies the content of sparse clusters and of the bytes past the initialized
    // size, neither of which is read from disk.
    bytes->fill(0, int(a.realSize));
    QByteArray cluster(int(cb), 0);
    quint64 at = 0;
    const quint64 initialized = std::min(a.initializedSize, a.realSize);
    ClusterCursor cursor(runs);
    quint64 lcn = 0;
    while (at < initialized && cursor.next(&lcn)) {
        const quint64 n = std::min(cb, initialized - at);
        if (lcn != NTFSRunList::SPARSE) {
            // Reads go in whole sectors: 700 remaining bytes become 1024. A cluster is a multiple
            // of 512 bytes, so the rounded size still fits the buffer, and only the `n` wanted
            // bytes are copied.
            const quint32 want = quint32((n + 511) / 512 * 512);
            if (!clusterInRange(lcn) || !m_ioAccess_p->m_readExact_b(clusterSector(lcn), want, cluster.data()))
                return false;
            std::copy(cluster.constData(), cluster.constData() + n, bytes->data() + at);
        }
        at += n;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ LIST, ANALYZE BUFFER READED %1 LENGTH %2 \r\n", a.whole.le16(32), a.realSize);
    // Runs that end before the initialized size leave the list incomplete, which counts as
    // failure.
    return at >= initialized;
}

quint32 NTFSClass::m_readList_u32(ByteView attribute, QList<quint64>* records, quint32 position,
                                  QSet<quint64>* dataRecords)
{
    if (!attribute.data()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ LIST ERROR - INVALID BUFFER \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!records) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ LIST ERROR - INVALID RECORDS LIST \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ LIST, POS %1 \r\n", position);
    QByteArray bytes;
    bool isList = false;
    if (!readListBytes(attribute, &bytes, &isList)) {
        writeLogLine(m_logger_p, LogKind::Error, isList ? "\r\n (NC) READ LIST ERROR - CAN'T READ DRIVE \r\n"
                                        : "\r\n (NC) READ LIST ERROR - INVALID ATTRIBUTE \r\n");
        if (!isList)
            setError(ERR_INVALID_RECORD);
        return FAIL;
    }
    const ByteView list(bytes.constData(), size_t(bytes.size()));
    ListEntry entry;
    for (size_t at = 0; readListEntry(list, at, &entry); at += entry.length) {
        // Done before the duplicate test, so a record that is already listed is still noted as a
        // holder of unnamed data.
        if (dataRecords && entry.type == ATTR_DATA && entry.nameLength == 0)
            dataRecords->insert(entry.record);
        // Also what lets the loop in readMftPosAt() end when attribute lists refer to each other.
        if (records->contains(entry.record))
            continue;
        if (position == FAIL) {
            records->append(entry.record);
        } else {
            // A position past the end is clamped to an append. This `at` is a list index and hides
            // the byte offset of the loop.
            const int at = position > quint32(records->size()) ? records->size() : int(position);
            records->insert(at, entry.record);
            // Moving on keeps the order of the entries: adding 7 and 8 at position 1 of {5, 6}
            // gives {5, 7, 8, 6}; without the step 8 would land before 7.
            ++position;
        }
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ LIST OK \r\n");
    return 0;
}

quint32 NTFSClass::m_readMftPos_u32(quint64 record, QList<EXTENT>* target)
{
    if (!target) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - INVALID POS LIST \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - INVALID DRIVE ACCESS \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS, RECORD %1 \r\n", record);
    // readMftPosAt() divides by the sectors per record and does not test the geometry itself, so
    // it is checked here.
    if (!geometryUsable()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - INVALID SCAN ARGUMENTS \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
        return FAIL;
    }
    return readMftPosAt(clusterSector(m_mftCluster_u64), record, target);
}

// Works through a list of record numbers that grows as attribute lists are met, collecting one
// fragment per unnamed non-resident $DATA. Records are addressed as if $MFT were contiguous from
// `mftSector`, since its runs are what is being looked for: with 1024-byte records, number 20 is
// read 40 sectors in.
quint32 NTFSClass::readMftPosAt(quint64 mftSector, quint64 record, QList<EXTENT>* target)
{
    const quint8 addToTotal = (m_statusInfo_pSI && (m_statusInfo_pSI->elemFilter_u16 & FILTER_DELETED)) ? 1 : 0;
    std::vector<unsigned char> buffer(m_recordSize_u32);
    std::vector<Fragment> fragments;
    // Each record is read once, however the attribute lists name each other.
    QList<quint64> records{record};
    quint32 result = 0;
    for (int i = 0; i < records.size() && result == 0; ++i) {
        // Copied by value, because m_readList_u32() may append to `records` while this one is in
        // use.
        const quint64 n = records.at(i);
        // Failure on the requested record decides the result and ends the loop; a bad extension
        // record is skipped and the others are still tried.
        const bool first = i == 0;
        if (n > (ALL_ONES - mftSector) / (m_recordSize_u32 / 512)) {
            if (first)
                result = FAIL;
            continue;
        }
        if (!m_ioAccess_p->m_readExact_b(mftSector + n * (m_recordSize_u32 / 512), m_recordSize_u32, buffer.data())) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - CAN'T READ DRIVE \r\n");
            if (first)
                result = FAIL;
            continue;
        }
        const ByteView view(buffer.data(), buffer.size());
        // The signature test comes first, so a buffer that is no record is not altered by the
        // fix-up.
        if (!isRecordStart(view, m_recordSize_u32) || !fixRecord(buffer.data(), m_recordSize_u32)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - INVALID RECORD \r\n");
            setError(ERR_INVALID_RECORD);
            if (first)
                result = FAIL;
            continue;
        }
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS, ANALYZE ATTRIBUTE \r\n");
        AttributeWalker walker(view, view.le16(HEAD_FIRST_ATTRIBUTE));
        Attribute a;
        while (walker.next(&a)) {
            if (a.type == ATTR_ATTRIBUTE_LIST) {
                if (m_readList_u32(a.whole, &records, FAIL) != 0) {
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - CAN'T READ ATTRIBUTE LIST \r\n");
                    if (first)
                        result = FAIL;
                    // Leaves the attribute walk only; fragments collected so far are still merged
                    // below.
                    break;
                }
            } else if (a.type == ATTR_DATA && a.nonResident && a.nameLength == 0) {
                Fragment f;
                // The first VCN is kept with the runs because records can be met in another order
                // than the data they describe.
                f.lowVcn = a.lowVcn;
                const quint32 r = a.runListValid ? m_readDataParts_u32(a.runList, &f.runs, addToTotal) : FAIL;
                // Added before the result is tested, so the runs ahead of a damaged one are kept.
                fragments.push_back(f);
                if (r != 0) {
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - CAN'T READ DATA PARTS \r\n");
                    if (first)
                        result = FAIL;
                    break;
                }
            }
        }
    }
    // The runs of $MFT in VCN order, whichever record holds which part.
    if (!mergeFragments(fragments, target)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) READ MFT POS ERROR - CAN'T READ DATA PARTS \r\n");
        setError(ERR_INVALID_ADDRESS);
        return FAIL;
    }
    if (result == 0)
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS OK \r\n");
    // `target` may hold runs even when this is FAIL, so a caller that wants all or nothing has to
    // clear it, as loadMftRuns() does.
    return result;
}

bool NTFSClass::loadMftRuns()
{
    m_mftRuns_QL.clear();
    // A record without unnamed non-resident $DATA can succeed and yield nothing, so an empty list
    // is treated as a failure too.
    if (m_readMftPos_u32(0, &m_mftRuns_QL) == 0 && !m_mftRuns_QL.isEmpty())
        return true;
    m_mftRuns_QL.clear();
    if (!mirrorWanted())
        return false;
    // Record 0 of $MFT is unreadable where $MFT starts; $MFTMirr keeps a copy of it.
    writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS, FROM MFT MIRROR \r\n");
    // Calls readMftPosAt() directly because m_readMftPos_u32() starts at the cluster of $MFT. The
    // list was cleared first so that partial runs from the failed attempt do not mix with these.
    if (readMftPosAt(clusterSector(m_mftMirrCluster_u64), 0, &m_mftRuns_QL) == 0 && !m_mftRuns_QL.isEmpty())
        return true;
    m_mftRuns_QL.clear();
    return false;
}

bool NTFSClass::mirrorWanted() const
{
    // The range test also fails when the cluster size is unknown, and it keeps the sector address
    // that loadMftRuns() computes from wrapping.
    return m_statusInfo_pSI && m_statusInfo_pSI->useMftMirror_u8 && m_mftMirrCluster_u64 != ALL_ONES
           && clusterInRange(m_mftMirrCluster_u64);
}
