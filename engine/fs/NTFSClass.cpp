#include "engine/fs/NTFSClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/KeyTree.h"
#include "engine/fs/LZNT1Decoder.h"
#include "engine/fs/NTFSRecord.h"
#include "engine/fs/NTFSRunList.h"
#include "engine/fs/SectorSweep.h"

#include <QHash>
#include <QIODevice>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <vector>

using namespace ntfsrec;

namespace {

constexpr quint64 ALL_ONES = ~quint64(0);
constexpr quint32 FAIL = ~quint32(0);
constexpr quint32 MIN_RECORD = 512;
constexpr quint32 MAX_RECORD = 65536;
constexpr quint32 FOUND_READ = 65536;
// Largest single read of the MFT walk and of file saving.
constexpr quint64 READ_PIECE = 1024 * 1024;
// An attribute list is at most 256 KiB on any NTFS; more is damage.
constexpr quint64 MAX_LIST_BYTES = 256 * 1024;
// Compression units are 16 clusters of at most 4 KiB; leave room, refuse the absurd.
constexpr quint64 MAX_UNIT_BYTES = 4 * 1024 * 1024;
// A file has no more records than its attribute list can name (256 KiB of 24-byte entries).
constexpr int MAX_RECORD_EXTENTS = 16384;

bool isPowerOfTwo(quint64 v) { return v && !(v & (v - 1)); }

// Records of NTFS 3.1 carry their own number at offset 44; older ones end their header (and
// start the update-sequence array) before it.
bool isRecordZero(ByteView record) { return record.le16(4) < 48 || record.le32(44) == 0; }

bool validRecordSize(quint64 size) { return isPowerOfTwo(size) && size >= MIN_RECORD && size <= MAX_RECORD; }

// The sectors-per-cluster byte for a cluster of `sectors` sectors (mkntfs's 2^-v above 128).
quint8 clusterCode(quint32 sectors)
{
    if (sectors <= 128)
        return quint8(sectors);
    int shift = 0;
    while ((quint32(1) << shift) < sectors)
        ++shift;
    return quint8(256 - shift);
}

// A run of clusters of one attribute in VCN order: lowVcn is where the fragment starts.
struct Fragment {
    quint64 lowVcn = 0;
    QList<EXTENT> runs;
};

// Joins the fragments of one attribute (from its base and extension records) in VCN order.
// A gap between fragments reads as zeros; an overlap means the records contradict each other.
bool mergeFragments(std::vector<Fragment> fragments, QList<EXTENT>* out)
{
    std::stable_sort(fragments.begin(), fragments.end(),
                     [](const Fragment& a, const Fragment& b) { return a.lowVcn < b.lowVcn; });
    quint64 vcn = 0;
    for (const Fragment& f : fragments) {
        if (f.lowVcn < vcn)
            return false;
        if (f.lowVcn > vcn) {
            EXTENT gap;
            gap.start_u64 = NTFSRunList::SPARSE;
            gap.length_u64 = f.lowVcn - vcn;
            out->append(gap);
            vcn = f.lowVcn;
        }
        for (const EXTENT& run : f.runs) {
            if (run.length_u64 > ALL_ONES - vcn)
                return false;
            out->append(run);
            vcn += run.length_u64;
        }
    }
    return true;
}

// Walks the clusters of a run list in VCN order without expanding it.
class ClusterCursor {
public:
    explicit ClusterCursor(const QList<EXTENT>& runs) : m_runs(runs) {}
    // The next cluster (NTFSRunList::SPARSE for a hole); false after the last run.
    bool next(quint64* lcn)
    {
        if (!skipSpentRuns())
            return false;
        const EXTENT& r = m_runs.at(m_run);
        *lcn = r.start_u64 == NTFSRunList::SPARSE ? NTFSRunList::SPARSE : r.start_u64 + m_inRun;
        ++m_inRun;
        return true;
    }

    // Up to `most` clusters from where next() would go on, contiguous on the disk: the first
    // (NTFSRunList::SPARSE for a hole) and their count. False after the last run.
    bool nextStretch(quint64 most, quint64* lcn, quint64* count)
    {
        if (!skipSpentRuns())
            return false;
        const EXTENT& r = m_runs.at(m_run);
        quint64 n = std::min(most, r.length_u64 - m_inRun);
        if (r.start_u64 == NTFSRunList::SPARSE) {
            *lcn = NTFSRunList::SPARSE;
        } else {
            // Cluster numbers that wrap are taken as next() takes them: the one that equals
            // SPARSE is a hole, and a stretch never runs across it.
            *lcn = r.start_u64 + m_inRun;
            n = *lcn == NTFSRunList::SPARSE ? 1 : std::min(n, NTFSRunList::SPARSE - *lcn);
        }
        m_inRun += n;
        *count = n;
        return true;
    }

private:
    // Steps past runs already walked; false when none is left.
    bool skipSpentRuns()
    {
        while (m_run < m_runs.size() && m_inRun >= m_runs.at(m_run).length_u64) {
            ++m_run;
            m_inRun = 0;
        }
        return m_run < m_runs.size();
    }

    const QList<EXTENT>& m_runs;
    int m_run = 0;
    quint64 m_inRun = 0;
};

// $STANDARD_INFORMATION bits of base records by record number, for a name that comes in an
// extension record. The walk meets base records in ascending order, so they are appended to a
// sorted array (8 bytes each, no hashing); one out of order goes to a small hash beside it.
class BaseAttributes {
public:
    void insert(quint32 record, quint32 bits)
    {
        if (m_sorted.empty() || record >= m_sorted.back().first) {
            if (!m_other.isEmpty())
                m_other.remove(record); // the array now holds the later bits
            if (!m_sorted.empty() && m_sorted.back().first == record)
                m_sorted.back().second = bits;
            else
                m_sorted.emplace_back(record, bits);
            return;
        }
        m_other.insert(record, bits);
    }
    bool find(quint64 record, quint32* bits) const
    {
        if (record > 0xFFFFFFFFu)
            return false; // base records carry a 32-bit number
        const quint32 key = quint32(record);
        if (!m_other.isEmpty()) {
            const auto it = m_other.constFind(key);
            if (it != m_other.constEnd()) {
                *bits = *it;
                return true;
            }
        }
        const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), key,
                                         [](const std::pair<quint32, quint32>& e, quint32 k) { return e.first < k; });
        if (it == m_sorted.end() || it->first != key)
            return false;
        *bits = it->second;
        return true;
    }

private:
    std::vector<std::pair<quint32, quint32>> m_sorted;
    QHash<quint32, quint32> m_other;
};

} // namespace

// What one scan keeps beside the key trees: which folders hang together (so that no move
// makes a folder its own ancestor), the file elements of the walk not placed yet, and the
// "Unknown" folder once an element has to go there before the end of the scan.
struct NTFSClass::ScanState {
    QHash<STRUCTURE_ELEMENT*, STRUCTURE_ELEMENT*> join;
    QSet<STRUCTURE_ELEMENT*> pending;
    STRUCTURE_ELEMENT* unknown = nullptr;
    // Files the filter left out: their extension records must not bring them back.
    QSet<quint64> rejected;
    BaseAttributes baseAttributes;

    // The advanced scan meets a record more than once (old copies in free space, copies of an
    // MFT that moved): per file, which copy of each of its records was taken, so that a
    // record adds its size once and the fields, size and record sector come from one copy.
    struct RecordCopy {
        quint32 generation = 0;
        int extent = NO_EXTENT; // BASE_EXTENT, or the place among the extension extents
        bool inUse = false;
        bool hasData = false;
        quint64 dataSize = 0;
    };
    struct FileRecords {
        STRUCTURE_ELEMENT* elem = nullptr;
        quint32 generation = 0;
        quint64 dataSum = 0;
        quint32 dataCopies = 0;
        quint64 nameRecord = ~quint64(0);
        quint32 si = 0;
        bool haveSi = false;
        bool baseExtent = false;
        int extensionExtents = 0;
    };
    static constexpr int NO_EXTENT = -2;
    static constexpr int BASE_EXTENT = -1;
    QHash<QPair<quint64, quint64>, RecordCopy> copies; // by (file key, record number)
    QHash<quint64, FileRecords> files;

    STRUCTURE_ELEMENT* top(STRUCTURE_ELEMENT* e)
    {
        STRUCTURE_ELEMENT* x = e;
        for (;;) {
            STRUCTURE_ELEMENT* p = join.value(x, x);
            if (p == x)
                return x;
            STRUCTURE_ELEMENT* up = join.value(p, p);
            join.insert(x, up);
            x = up;
        }
    }
    void unite(STRUCTURE_ELEMENT* a, STRUCTURE_ELEMENT* b)
    {
        STRUCTURE_ELEMENT* ta = top(a);
        STRUCTURE_ELEMENT* tb = top(b);
        if (ta != tb)
            join.insert(ta, tb);
    }
};

// The unnamed $DATA of one file as gathered from all its records.
struct NTFSClass::DataParts {
    bool resident = false;
    QByteArray content;
    std::vector<Fragment> fragments;
    bool haveFirst = false;
    quint64 initializedSize = 0;
    quint16 flags = 0;
    quint8 compressionUnit = 0;
};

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
    if (!sector)
        return 0;
    const ByteView s(sector, 512);
    if (s.u8(0) != 0xEB || s.u8(2) != 0x90 || s.le16(510) != 0xAA55 || s.u8(1) != 0x52)
        return 0;
    // Our sectors are 512 bytes; a volume counted in larger sectors would be misread.
    if (s.le16(11) != 512)
        return 0;
    return FS_NTFS;
}

QString NTFSClass::m_getRecordName_QS(const unsigned char* record, quint32 size)
{
    if (!record)
        return QString();
    const ByteView r(record, size);
    if (!r.equals(0, "FILE", 4) || r.le16(20) > 1024)
        return QString();
    AttributeWalker walker(r, r.le16(20));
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
    if (m_mftCluster_u64 == ALL_ONES || m_mftCluster_u64 > (ALL_ONES - m_partStart_u64) / m_clusterSectorCount_u32)
        return false;
    return true;
}

bool NTFSClass::sectorSizeRefused(const char* logLine)
{
    unsigned char boot[512];
    if (!m_ioAccess_p || !m_ioAccess_p->m_readExact_b(m_partStart_u64, 512, boot))
        return false;
    const ByteView s(boot, sizeof boot);
    const bool ntfs = s.u8(0) == 0xEB && s.u8(1) == 0x52 && s.u8(2) == 0x90 && s.le16(510) == 0xAA55;
    if (!ntfs || s.le16(11) == 512)
        return false;
    writeLogLine(m_logger_p, logLine, s.le16(11));
    return true;
}

bool NTFSClass::readStretch(quint64 sector, quint64 bytes, unsigned char* into)
{
    const quint32 before = m_statusInfo_pSI ? m_statusInfo_pSI->errorCode_u32.load() : 0;
    if (m_ioAccess_p->m_readExact_b(sector, quint32(bytes), into))
        return true;
    if (m_statusInfo_pSI)
        m_statusInfo_pSI->errorCode_u32 = before;
    return false;
}

bool NTFSClass::fixRecord(unsigned char* record, quint32 size)
{
    if (applyFixup(record, size))
        return true;
    writeLogLine(m_logger_p, "\r\n (NC) FIX BUFFER ERROR - INVALID UPDATE SEQUENCE \r\n");
    return false;
}

void NTFSClass::m_fixBuffer_v(unsigned char* record)
{
    if (!record) {
        writeLogLine(m_logger_p, "\r\n (NC) FIX BUFFER ERROR - INVALID BUFFER \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return;
    }
    if (validRecordSize(m_recordSize_u32))
        fixRecord(record, m_recordSize_u32);
}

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
    quint32 done = 0;
    while (done < m_recordSize_u32) {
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
            if (cluster >= before && cluster - before < run.length_u64) {
                const quint64 lcn = run.start_u64 + (cluster - before);
                if (run.start_u64 != NTFSRunList::SPARSE && clusterInRange(lcn)) {
                    sector = clusterSector(lcn) + (byte % cb) / 512;
                    const quint64 clustersLeft = run.length_u64 - (cluster - before);
                    runBytesLeft = clustersLeft > ALL_ONES / cb ? ALL_ONES : clustersLeft * cb - byte % cb;
                }
                break;
            }
            before += run.length_u64;
        }
        if (sector == ALL_ONES) {
            setError(ERR_INVALID_ADDRESS);
            return false;
        }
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
        writeLogLine(m_logger_p, "\r\n (NC) READ DATA PARTS ERROR - INVALID BUFFER \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!target) {
        writeLogLine(m_logger_p, "\r\n (NC) READ DATA PARTS ERROR - INVALID CLUSTER LIST \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ DATA PARTS \r\n");
    const int first = target->size();
    const NTFSRunList::Result result = NTFSRunList::decode(runList, target);
    if (addToTotal && m_displayInfo_pDI) {
        // A damaged run length must not wrap the progress total.
        quint64 left = m_displayInfo_pDI->totalLeft_u64;
        for (int i = first; i < target->size(); ++i)
            left = target->at(i).length_u64 > ALL_ONES - left ? ALL_ONES : left + target->at(i).length_u64;
        m_displayInfo_pDI->totalLeft_u64 = left;
    }
    if (result != NTFSRunList::Ok) {
        writeLogLine(m_logger_p, "\r\n (NC) READ DATA PARTS ERROR - INVALID CLUSTER LIST \r\n");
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
    if (!a.runListValid || a.realSize > MAX_LIST_BYTES || cb == 0 || !m_ioAccess_p)
        return false;
    QList<EXTENT> runs;
    if (NTFSRunList::decode(a.runList, &runs) != NTFSRunList::Ok)
        return false;
    bytes->fill(0, int(a.realSize));
    QByteArray cluster(int(cb), 0);
    quint64 at = 0;
    const quint64 initialized = std::min(a.initializedSize, a.realSize);
    ClusterCursor cursor(runs);
    quint64 lcn = 0;
    while (at < initialized && cursor.next(&lcn)) {
        const quint64 n = std::min(cb, initialized - at);
        if (lcn != NTFSRunList::SPARSE) {
            const quint32 want = quint32((n + 511) / 512 * 512);
            if (!clusterInRange(lcn) || !m_ioAccess_p->m_readExact_b(clusterSector(lcn), want, cluster.data()))
                return false;
            std::copy(cluster.constData(), cluster.constData() + n, bytes->data() + at);
        }
        at += n;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ LIST, ANALYZE BUFFER READED %1 LENGTH %2 \r\n", a.whole.le16(32), a.realSize);
    return at >= initialized;
}

quint32 NTFSClass::m_readList_u32(ByteView attribute, QList<quint64>* records, quint32 position)
{
    if (!attribute.data()) {
        writeLogLine(m_logger_p, "\r\n (NC) READ LIST ERROR - INVALID BUFFER \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!records) {
        writeLogLine(m_logger_p, "\r\n (NC) READ LIST ERROR - INVALID RECORDS LIST \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ LIST, POS %1 \r\n", position);
    QByteArray bytes;
    bool isList = false;
    if (!readListBytes(attribute, &bytes, &isList)) {
        writeLogLine(m_logger_p, isList ? "\r\n (NC) READ LIST ERROR - CAN'T READ DRIVE \r\n"
                                        : "\r\n (NC) READ LIST ERROR - INVALID ATTRIBUTE \r\n");
        if (!isList)
            setError(ERR_INVALID_RECORD);
        return FAIL;
    }
    const ByteView list(bytes.constData(), size_t(bytes.size()));
    ListEntry entry;
    for (size_t at = 0; readListEntry(list, at, &entry); at += entry.length) {
        if (records->contains(entry.record))
            continue;
        if (position == FAIL) {
            records->append(entry.record);
        } else {
            const int at = position > quint32(records->size()) ? records->size() : int(position);
            records->insert(at, entry.record);
            ++position;
        }
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ LIST OK \r\n");
    return 0;
}

quint32 NTFSClass::m_readMftPos_u32(quint64 record, QList<EXTENT>* target)
{
    if (!target) {
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - INVALID POS LIST \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - INVALID DRIVE ACCESS \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS, RECORD %1 \r\n", record);
    if (!geometryUsable()) {
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - INVALID SCAN ARGUMENTS \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
        return FAIL;
    }
    const quint8 addToTotal = (m_statusInfo_pSI && (m_statusInfo_pSI->elemFilter_u16 & FILTER_DELETED)) ? 1 : 0;
    const quint64 mftSector = clusterSector(m_mftCluster_u64);
    std::vector<unsigned char> buffer(m_recordSize_u32);
    std::vector<Fragment> fragments;
    // Each record is read once, however the attribute lists name each other.
    QList<quint64> records{record};
    quint32 result = 0;
    for (int i = 0; i < records.size() && result == 0; ++i) {
        const quint64 n = records.at(i);
        const bool first = i == 0;
        if (n > (ALL_ONES - mftSector) / (m_recordSize_u32 / 512)) {
            if (first)
                result = FAIL;
            continue;
        }
        if (!m_ioAccess_p->m_readExact_b(mftSector + n * (m_recordSize_u32 / 512), m_recordSize_u32, buffer.data())) {
            writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - CAN'T READ DRIVE \r\n");
            if (first)
                result = FAIL;
            continue;
        }
        const ByteView view(buffer.data(), buffer.size());
        if (!isRecordStart(view, m_recordSize_u32) || !fixRecord(buffer.data(), m_recordSize_u32)) {
            writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - INVALID RECORD \r\n");
            setError(ERR_INVALID_RECORD);
            if (first)
                result = FAIL;
            continue;
        }
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS, ANALYZE ATTRIBUTE \r\n");
        AttributeWalker walker(view, view.le16(20));
        Attribute a;
        while (walker.next(&a)) {
            if (a.type == ATTR_ATTRIBUTE_LIST) {
                if (m_readList_u32(a.whole, &records, FAIL) != 0) {
                    writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - CAN'T READ ATTRIBUTE LIST \r\n");
                    if (first)
                        result = FAIL;
                    break;
                }
            } else if (a.type == ATTR_DATA && a.nonResident && a.nameLength == 0) {
                Fragment f;
                f.lowVcn = a.lowVcn;
                const quint32 r = a.runListValid ? m_readDataParts_u32(a.runList, &f.runs, addToTotal) : FAIL;
                fragments.push_back(f);
                if (r != 0) {
                    writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - CAN'T READ DATA PARTS \r\n");
                    if (first)
                        result = FAIL;
                    break;
                }
            }
        }
    }
    // The runs of $MFT in VCN order, whichever record holds which part.
    if (!mergeFragments(fragments, target)) {
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS ERROR - CAN'T READ DATA PARTS \r\n");
        setError(ERR_INVALID_ADDRESS);
        return FAIL;
    }
    if (result == 0)
        writeLogLine(m_logger_p, "\r\n (NC) READ MFT POS OK \r\n");
    return result;
}

// ---------------------------------------------------------------------------------------
// Steps both scans take

bool NTFSClass::beginScan(const char* scan)
{
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART %1 \r\n", scan);
    if (!m_ioAccess_p || m_ioAccess_p->m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART %1 ERROR - CAN'T OPEN DRIVE \r\n", scan);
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
    for (STRUCTURE_ELEMENT* e : qAsConst(m_scan_p->pending)) {
        STRUCTURE_ELEMENT* doomed = e;
        m_freeElem_u32(&doomed);
    }
    m_scan_p->pending.clear();
}

// ---------------------------------------------------------------------------------------
// Simple scan

quint32 NTFSClass::m_scanDetectedPartitionSimple_u32()
{
    if (!beginScan("SIMPLE"))
        return FAIL;

    if (sectorSizeRefused("\r\n (NC) SCAN DETECTED PART SIMPLE ERROR - UNSUPPORTED SECTOR SIZE %1 \r\n")) {
        setError(ERR_INVALID_FOUND_ARGS);
    } else if (!geometryUsable()) {
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE ERROR - INVALID SCAN ARGUMENTS \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
    } else {
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE, READ MFT PARTS \r\n");
        m_mftRuns_QL.clear();
        m_readMftPos_u32(0, &m_mftRuns_QL);
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->total_u64 = m_displayInfo_pDI->totalLeft_u64.load();
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE, START READ \r\n");
        m_readElemDeletedSimple_u32();
    }

    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE, ADD TMP \r\n");
    m_addtempParentStructs_u32();
    delete m_dirTree_p;
    m_dirTree_p = nullptr;
    m_scan_p.reset();
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART SIMPLE OK \r\n");
    m_ioAccess_p->m_closeDrive_u32();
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
        quint64 filled = 0;
        bool stop = false;
        for (int r = 0; r < m_mftRuns_QL.size() && !stop; ++r) {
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
            bool chunkRead = false;
            for (quint64 k = 0; k < length; ++k) {
                if (stopped()) {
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
                    // A stretch that fails is read again cluster by cluster, so that the walk
                    // ends at the cluster that cannot be read.
                    chunkRead = n > 1 && readStretch(sector, n * cb, chunk.data());
                }
                unsigned char* cluster = chunk.data() + (k - chunkStart) * cb;
                if (!chunkRead && !m_ioAccess_p->m_readExact_b(sector, quint32(cb), cluster)) {
                    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED ERROR - CAN'T READ DRIVE \r\n");
                    result = FAIL;
                    stop = true;
                    break;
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
                for (quint64 i = 0; i < records; ++i) {
                    if (stopped()) {
                        stop = true;
                        break;
                    }
                    parseSimpleRecord(first + i * recordSize);
                }
                if (stop)
                    break;
            }
        }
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

void NTFSClass::parseSimpleRecord(unsigned char* record)
{
    const quint32 size = m_recordSize_u32;
    const ByteView view(record, size);
    if (!isRecordStart(view, size))
        return;
    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, CORRECT BUFFER \r\n");
    if (!fixRecord(record, size))
        return;
    const quint64 key = recordKey(view);
    const quint16 flags = view.le16(22);
    const bool isDirectory = flags & RECORD_IS_DIRECTORY;
    const bool inUse = flags & RECORD_IN_USE;

    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, READ ATTRIBUTES \r\n");
    STRUCTURE_ELEMENT* elem = nullptr;
    // A file element made here and not placed by the end of the record waits in the pending
    // set for the record that names it (most are placed here and never enter the set).
    STRUCTURE_ELEMENT* created = nullptr;
    auto leaveCreated = [&]() {
        if (created)
            m_scan_p->pending.insert(created);
    };
    bool haveSi = false;
    quint32 si = 0;
    AttributeWalker walker(view, view.le16(20));
    Attribute a;
    while (walker.next(&a)) {
        if (a.type == ATTR_STANDARD_INFORMATION) {
            writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, STANDARD INFO \r\n");
            if (a.contentValid && a.content.has(32, 4)) {
                si = a.content.le32(32);
                haveSi = true;
            }
        } else if (a.type == ATTR_FILE_NAME) {
            writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, NAME \r\n");
            if (!a.contentValid)
                continue;
            const FileName fn = readFileName(a.content);
            if (!fn.valid || fn.nameSpace == 2 || fn.name.isEmpty())
                continue;
            if (isDirectory) {
                // Later names of the same folder record refill the one element.
                if (!elem && m_allocElem_u32(&elem) != 0) {
                    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED ERROR - CAN'T ALLOCATE ELEM \r\n");
                    return;
                }
                elem->isDir_u8 = 1;
                elem->id_u64 = key;
            } else {
                bool skip = false;
                bool made = false;
                STRUCTURE_ELEMENT* file = fileElementFor(key, &skip, &made);
                if (skip)
                    continue;
                if (!file) {
                    writeLogLine(m_logger_p, "\r\n (NC) READ DELETED ERROR - CAN'T ALLOCATE ELEM \r\n");
                    leaveCreated();
                    return;
                }
                if (made)
                    created = file;
                // A file already placed keeps the name it is listed under: a link name from
                // another folder would not match its place in the tree.
                if (file->parent_pSE)
                    continue;
                elem = file;
            }
            elem->isDeleted_u8 = inUse ? 0 : 1;
            elem->creationTime_u64 = fn.creationTime;
            elem->accessTime_u64 = fn.accessTime;
            elem->writeTime_u64 = fn.writeTime;
            elem->parentId_u64 = fn.parent;
            elem->attributes_u32 = fn.flags;
            elem->name_QS = fn.name;
        } else if (a.type == ATTR_DATA && !isDirectory && a.nameLength == 0) {
            writeLogLine(m_logger_p, "\r\n (NC) READ DELETED, READ DATA \r\n");
            if (!a.nonResident && !a.contentValid)
                continue;
            bool skip = false;
            bool made = false;
            STRUCTURE_ELEMENT* file = fileElementFor(key, &skip, &made);
            if (skip)
                continue;
            if (!file) {
                writeLogLine(m_logger_p, "\r\n (NC) READ DELETED ERROR - CAN'T ALLOCATE ELEM \r\n");
                if (elem && elem->isDir_u8)
                    m_freeElem_u32(&elem);
                leaveCreated();
                return;
            }
            if (made)
                created = file;
            elem = file;
            // Only the first extent of a split attribute carries the sizes.
            quint64 dataSize = 0;
            if (!a.nonResident)
                dataSize = a.content.size();
            else if (a.lowVcn == 0)
                dataSize = a.realSize;
            elem->size_u64 = elem->size_u64 == ALL_ONES ? dataSize : elem->size_u64 + dataSize;
        }
    }
    if (walker.bad())
        writeLogLine(m_logger_p, "\r\n (NC) READ DELETED ERROR - INVALID ATTRIBUTE \r\n");
    if (haveSi && view.le48(32) == 0)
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
    // The key tree cannot delete; its entry stops pointing at the element instead.
    KeyTreeNode* entry = m_recordTree_p->find(elem->id_u64);
    if (entry && entry->elem_pSE == elem)
        entry->elem_pSE = nullptr;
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
        writeLogLine(m_logger_p, "\r\n (NC) ADD ELEM ERROR - CAN'T ALLOCATE ELEM \r\n");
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
            writeLogLine(m_logger_p, "\r\n (NC) ADD TMP PARENT STRUCTS ERROR - CAN'T ALLOCATE STRUCT \r\n");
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
        if (step == SectorSweep::Step::Bad) {
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 \r\n", sweep.start());
            if (m_displayInfo_pDI)
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, sweep.count());
            readFailed = true;
            searchedTo = sweep.position();
            continue;
        }
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED CURRENT SECTOR %1 \r\n", sweep.start());
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sweep.start();
        feed.setLogger(m_logger_p && m_logger_p->m_isActive_b() ? m_logger_p : nullptr);
        quint64 i = 0;
        for (; i < sweep.count(); ++i) {
            if (stopped()) {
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

bool NTFSClass::advancedSector(const unsigned char* sector, quint64 available, quint64 number, unsigned char* record,
                               bool* readFailed)
{
    const ByteView head(sector, SectorSweep::SECTOR_SIZE);
    if (!isRecordStart(head, m_recordSize_u32))
        return false;
    // The system files, and numbers no record of this partition can have, are passed over.
    const quint64 key = recordKey(head);
    if (key <= 15 || key > m_recordCount_u64)
        return true;
    if (available >= m_recordSize_u32) {
        std::copy(sector, sector + m_recordSize_u32, record);
    } else {
        // The record runs past what the last read brought: read it on its own.
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = number;
        if (!m_ioAccess_p->m_readExact_b(number, m_recordSize_u32, record)) {
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ DRIVE \r\n");
            *readFailed = true;
            return true;
        }
    }
    writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, CORRECT BUFFER \r\n");
    if (fixRecord(record, m_recordSize_u32))
        parseAdvancedRecord(record, number);
    return true;
}

void NTFSClass::parseAdvancedRecord(const unsigned char* record, quint64 sector)
{
    ScanState& scan = *m_scan_p;
    // The record, never the read around it, bounds every attribute.
    const ByteView view(record, m_recordSize_u32);
    const quint64 key = recordKey(view);
    const quint64 number = view.le32(44);
    const quint16 flags = view.le16(22);
    const bool isDirectory = flags & RECORD_IS_DIRECTORY;
    const bool inUse = flags & RECORD_IN_USE;
    const bool isBase = view.le48(32) == 0;

    bool haveSi = false;
    quint32 si = 0;
    FileName name;
    bool listOrData = false;
    bool hasData = false;
    quint64 dataSize = 0;
    AttributeWalker walker(view, view.le16(20));
    Attribute a;
    while (walker.next(&a)) {
        if (a.type == ATTR_STANDARD_INFORMATION) {
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, STANDARD INFO \r\n");
            if (a.contentValid && a.content.has(32, 4)) {
                si = a.content.le32(32);
                haveSi = true;
            }
        } else if (a.type == ATTR_FILE_NAME) {
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, NAME \r\n");
            if (!a.contentValid)
                continue;
            const FileName fn = readFileName(a.content);
            if (fn.valid && fn.nameSpace != 2 && !fn.name.isEmpty())
                name = fn;
        } else if (!isDirectory && (a.type == ATTR_ATTRIBUTE_LIST || (a.type == ATTR_DATA && a.nameLength == 0))) {
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED, DATA OR LIST \r\n");
            listOrData = true;
            if (a.type != ATTR_DATA || (!a.nonResident && !a.contentValid))
                continue;
            // Only the first extent of a split attribute carries the sizes.
            const quint64 size = a.nonResident ? (a.lowVcn == 0 ? a.realSize : 0) : a.content.size();
            dataSize = size > ALL_ONES - 1 - dataSize ? ALL_ONES - 1 : dataSize + size;
            hasData = true;
        }
    }
    if (walker.bad())
        writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - INVALID ATTRIBUTE \r\n");

    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    auto fill = [&](STRUCTURE_ELEMENT* e) {
        e->isDeleted_u8 = inUse ? 0 : 1;
        e->creationTime_u64 = name.creationTime;
        e->accessTime_u64 = name.accessTime;
        e->writeTime_u64 = name.writeTime;
        e->parentId_u64 = name.parent;
        e->attributes_u32 = name.flags;
        e->name_QS = name.name;
    };

    if (isDirectory) {
        if (!name.valid)
            return;
        STRUCTURE_ELEMENT* dir = nullptr;
        if (m_allocElem_u32(&dir) != 0) {
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
            return;
        }
        dir->isDir_u8 = 1;
        dir->id_u64 = key;
        fill(dir);
        if (haveSi)
            dir->attributes_u32 = si;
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

    if (!name.valid && !listOrData)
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
            writeLogLine(m_logger_p, "\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T ALLOCATE ELEM \r\n");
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
    } else if (listOrData && e->extents_QL.size() < MAX_RECORD_EXTENTS) {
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
    e->size_u64 = file.dataCopies ? file.dataSum : ALL_ONES;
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

// ---------------------------------------------------------------------------------------
// Found partitions and health

bool NTFSClass::mftRecordZeroAt(quint64 sector)
{
    unsigned char s[512];
    if (!m_ioAccess_p->m_readExact_b(sector, sizeof s, s))
        return false;
    const ByteView v(s, sizeof s);
    return v.equals(0, "FILE", 4) && isRecordZero(v) && m_getRecordName_QS(s, sizeof s) == QLatin1String("$MFT");
}

bool NTFSClass::mftRecordNumberedAt(quint64 mftSector, quint64 number, quint32 recordSize)
{
    const quint64 recordSectors = recordSize / 512;
    if (number > 0xFFFFFFFFu || number > (ALL_ONES - mftSector) / recordSectors)
        return false;
    unsigned char s[512];
    if (!m_ioAccess_p->m_readExact_b(mftSector + number * recordSectors, sizeof s, s))
        return false;
    const ByteView v(s, sizeof s);
    // A pre-3.1 record carries no number; a FILE record there is all the evidence it has.
    return v.equals(0, "FILE", 4) && (v.le16(4) < 48 || v.le32(44) == number);
}

quint32 NTFSClass::m_initFoundPart_u32(DRIVE_INFO* part)
{
    if (!part) {
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - INVALID PARTITION \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - INVALID DRIVE ACCESS \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART \r\n");
    const quint64 found = m_partStart_u64;
    std::vector<unsigned char> buffer(FOUND_READ);
    if (found == ALL_ONES || !m_ioAccess_p->m_readExact_b(found, FOUND_READ, buffer.data())) {
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - CAN'T READ DRIVE \r\n");
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART, CHECK MFT \r\n");
    part->health_u8 = 0;

    auto invalidRecord = [&]() {
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - INVALID RECORD \r\n");
        setError(ERR_INVALID_RECORD);
        return FAIL;
    };
    auto invalidArguments = [&]() {
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - INVALID SCAN ARGUMENTS \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
        return FAIL;
    };

    // The record found must really be record 0, "$MFT", and records 1 and 6 must lie in
    // what was read.
    const ByteView all(buffer.data(), buffer.size());
    if (!all.equals(0, "FILE", 4) || !isRecordZero(all) || m_getRecordName_QS(buffer.data(), 1024) != QLatin1String("$MFT"))
        return invalidRecord();
    const quint32 recordSize = all.le32(28);
    if (!validRecordSize(recordSize) || quint64(recordSize) * 7 > FOUND_READ)
        return invalidRecord();
    const QString record6Name = m_getRecordName_QS(buffer.data() + 6 * recordSize, recordSize);
    bool isReal = record6Name == QLatin1String("$Bitmap");

    // First cluster of the first non-resident unnamed $DATA of record `index`.
    struct DataStart {
        bool found = false;
        bool badRun = false;
        quint64 cluster = 0;
        quint64 firstRunClusters = 0;
        Attribute attr;
    };
    auto dataStart = [&](unsigned char* base, quint32 index) {
        DataStart d;
        unsigned char* rec = base + index * recordSize;
        const ByteView view(rec, recordSize);
        if (!fixRecord(rec, recordSize))
            return d;
        AttributeWalker walker(view, view.le16(20));
        Attribute a;
        while (walker.next(&a)) {
            if (a.type != ATTR_DATA || !a.nonResident)
                continue;
            d.found = true;
            d.attr = a;
            QList<EXTENT> runs;
            if (!a.runListValid)
                d.badRun = true;
            else
                NTFSRunList::decode(a.runList, &runs);
            if (runs.isEmpty() || runs.first().start_u64 == NTFSRunList::SPARSE)
                d.badRun = true;
            else {
                d.cluster = runs.first().start_u64;
                d.firstRunClusters = runs.first().length_u64;
            }
            break;
        }
        return d;
    };

    const ByteView record1(buffer.data() + recordSize, recordSize);
    if (!record1.equals(0, "FILE", 4) || record1.le32(28) != recordSize)
        return invalidRecord();
    const DataStart mft = dataStart(buffer.data(), 0);
    const DataStart mirr = dataStart(buffer.data(), 1);
    for (const DataStart* d : {&mft, &mirr}) {
        if (d->found && d->badRun) {
            writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - INVALID ADDRESS \r\n");
            setError(ERR_INVALID_ADDRESS);
            return FAIL;
        }
    }
    // Both are needed: record 0 places $MFT, record 1 gives the cluster size.
    if (!mft.found || !mirr.found)
        return invalidArguments();
    const quint64 vcns = mirr.attr.highVcn + 1 - mirr.attr.lowVcn;
    if (mirr.attr.highVcn < mirr.attr.lowVcn || vcns == 0 || mirr.attr.allocatedSize % vcns != 0)
        return invalidArguments();
    const quint64 bytesPerCluster = mirr.attr.allocatedSize / vcns;
    if (!isPowerOfTwo(bytesPerCluster) || bytesPerCluster < 512 || bytesPerCluster > 2 * 1024 * 1024)
        return invalidArguments();
    const quint32 sectors = quint32(bytesPerCluster / 512);
    m_clusterSectorCount_u32 = sectors;
    m_sectorsPerCluster_u8 = clusterCode(sectors);
    part->clusterSize_u32 = sectors;
    m_recordSize_u32 = recordSize;
    m_mftCluster_u64 = mft.cluster;
    m_mftMirrCluster_u64 = mirr.cluster;

    const auto mftRunGoesPast = [&](const DataStart& d, quint64 records) {
        // Record numbers are 32-bit; below that bound none of the products here can wrap.
        if (records > 0xFFFFFFFFu || qMin(d.attr.realSize, d.attr.initializedSize) / recordSize <= records)
            return false;
        const quint64 bytesNeeded = (records + 1) * recordSize;
        return d.firstRunClusters >= (bytesNeeded + bytesPerCluster - 1) / bytesPerCluster;
    };
    const bool canBeReal = mft.cluster <= found / sectors;
    const bool canBeCopy = mirr.cluster <= found / sectors;
    // With clusters of 8 KiB and more $MFTMirr holds record 6 too, so "$Bitmap" proves
    // nothing: where the other copy of record 0 lies tells the two apart.
    const quint64 mirrorRecords = mirr.attr.realSize / recordSize;
    if (isReal && mirrorRecords > 6 && canBeCopy) {
        const bool realConfirmed = canBeReal && mftRecordZeroAt(found - quint64(sectors) * mft.cluster + quint64(sectors) * mirr.cluster);
        const bool copyConfirmed = mftRecordZeroAt(found - quint64(sectors) * mirr.cluster + quint64(sectors) * mft.cluster);
        if (copyConfirmed != realConfirmed)
            isReal = realConfirmed;
        else if (mftRunGoesPast(mft, mirrorRecords))
            // Undecided, typically because the real $MFT start is gone. Only the real $MFT
            // goes on past the records the copy holds, where its first run has such records;
            // a fresh $MFT no longer than the copy stays taken for the real one.
            isReal = mftRecordNumberedAt(found, mirrorRecords, recordSize);
    }
    if (isReal && !canBeReal)
        isReal = false;
    if ((isReal && !canBeReal) || (!isReal && !canBeCopy))
        return invalidArguments();
    const quint64 start = found - quint64(sectors) * (isReal ? mft.cluster : mirr.cluster);
    m_partStart_u64 = start;
    part->startSector_u64 = start;

    if (!isReal) {
        if (!m_statusInfo_pSI || m_statusInfo_pSI->useMftMirror_u8 == 0) {
            writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART OK, DON'T USE MFT COPY \r\n");
            return FAIL;
        }
        if (!m_ioAccess_p->m_readExact_b(clusterSector(mft.cluster), FOUND_READ, buffer.data())) {
            writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - CAN'T READ DRIVE \r\n");
            return FAIL;
        }
    }

    unsigned char* record6 = buffer.data() + 6 * recordSize;
    const ByteView view6(record6, recordSize);
    if (!view6.equals(0, "FILE", 4) || !fixRecord(record6, recordSize)) {
        if (isReal)
            return invalidRecord();
        part->sectorCount_u64 = ALL_ONES;
        m_partSize_u64 = ALL_ONES;
        part->name_QS = QStringLiteral("NTFS ???.??") + QStringLiteral(" (") + QString::number(start) + QStringLiteral(")");
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART OK \r\n");
        return 0;
    }
    AttributeWalker walker(view6, view6.le16(20));
    Attribute a;
    bool haveData = false;
    quint64 bitmapBytes = 0;
    while (walker.next(&a)) {
        if (a.type != ATTR_DATA)
            continue;
        if (a.nonResident) {
            bitmapBytes = a.realSize;
            haveData = true;
        } else if (a.contentValid) {
            bitmapBytes = a.content.size();
            haveData = true;
        }
        break;
    }
    // One bit per cluster; a size that would overflow the sector count is no bitmap.
    if (!haveData || bitmapBytes > ALL_ONES / 8 / sectors) {
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART ERROR - INVALID PARTITION DATA \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
        return FAIL;
    }
    part->sectorCount_u64 = bitmapBytes * 8 * sectors;
    part->health_u8 = 1;
    m_partSize_u64 = part->sectorCount_u64;
    part->name_QS = QStringLiteral("Partition %1 NTFS").arg(part->partIndex_u8);
    writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART OK \r\n");
    return 0;
}

quint8 NTFSClass::m_checkHealth_u8()
{
    writeLogLine(m_logger_p, "\r\n (NC) CHECK HEALTH \r\n");
    if (!m_ioAccess_p || m_clusterSectorCount_u32 == 0 || m_partStart_u64 == ALL_ONES) {
        writeLogLine(m_logger_p, "\r\n (NC) CHECK HEALTH ERROR - CAN'T READ DRIVE \r\n");
        return 0;
    }
    const quint64 limit = (ALL_ONES - m_partStart_u64) / m_clusterSectorCount_u32;
    unsigned char s[512];
    const quint64 clusters[2] = {m_mftCluster_u64, m_mftMirrCluster_u64};
    for (int i = 0; i < 2; ++i) {
        if (clusters[i] > limit || !m_ioAccess_p->m_readExact_b(clusterSector(clusters[i]), sizeof s, s)) {
            writeLogLine(m_logger_p, "\r\n (NC) CHECK HEALTH ERROR - CAN'T READ DRIVE \r\n");
            return 0;
        }
        if (ByteView(s, sizeof s).equals(0, "FILE0", 5)) {
            writeLogLine(m_logger_p, "\r\n (NC) CHECK HEALTH OK \r\n");
            return i == 0 ? 2 : 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Saving

void NTFSClass::loadMftRunsIfEmpty()
{
    // A tree loaded from a scan file comes without the $MFT runs; fetch them once.
    if (m_mftRuns_QL.isEmpty() && geometryUsable())
        m_readMftPos_u32(0, &m_mftRuns_QL);
}

quint32 NTFSClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out) {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!elem || elem->size_u64 == ALL_ONES) {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        setError(ERR_INVALID_SIZE);
        return FAIL;
    }
    const quint64 size = elem->size_u64;
    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE %1 \r\n", elem->name_QS);
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->currentSize_u64 = size;
        m_displayInfo_pDI->currentSizeLeft_u64 = size;
        m_displayInfo_pDI->subProgress_u8 = 0;
    }
    quint64 written = 0;
    auto dropRemainder = [&]() {
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - std::min(size, written));
    };
    if (!m_ioAccess_p || !geometryUsable()) {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - INVALID SCAN ARGUMENTS \r\n");
        dropRemainder();
        return 120;
    }

    // After an advanced scan the records are read at the sectors the scan kept (a loaded scan
    // keeps them too); after a simple scan by number through the $MFT runs.
    const bool bySector = m_statusInfo_pSI && m_statusInfo_pSI->partScanType_u8 != 0;
    if (bySector && elem->extents_QL.isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - INVALID RECORD \r\n");
        setError(ERR_READ_ON_SAVE);
        dropRemainder();
        return ERR_READ_ON_SAVE;
    }
    if (!bySector)
        loadMftRunsIfEmpty();
    QList<quint64> records{bySector ? elem->extents_QL.first().start_u64 : elem->id_u64};
    // Record number to record sector, and the sectors already listed (advanced mode).
    QHash<quint64, quint64> recordSectors;
    QSet<quint64> listedSectors;
    if (bySector) {
        for (const EXTENT& x : qAsConst(elem->extents_QL)) {
            if (!recordSectors.contains(x.length_u64))
                recordSectors.insert(x.length_u64, x.start_u64);
        }
        listedSectors.insert(records.first());
    }
    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, START SAVE RECORDS SIZE %1 \r\n", records.size());

    std::vector<unsigned char> buffer(m_recordSize_u32);
    const ByteView view(buffer.data(), buffer.size());
    DataParts data;
    quint64 baseKey = ALL_ONES;
    for (int i = 0; i < records.size(); ++i) {
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE STOPPED \r\n");
            setError(ERR_STOPPED);
            return ERR_STOPPED;
        }
        const bool read = bySector ? m_ioAccess_p->m_readExact_b(records.at(i), m_recordSize_u32, buffer.data())
                                   : readMftRecord(records.at(i), buffer.data());
        if (!read) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
            dropRemainder();
            return FAIL;
        }
        if (!isRecordStart(view, m_recordSize_u32) || !fixRecord(buffer.data(), m_recordSize_u32)) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - INVALID RECORD \r\n");
            setError(ERR_READ_ON_SAVE);
            dropRemainder();
            return ERR_READ_ON_SAVE;
        }
        // An extension record that now belongs to another file adds nothing to this one.
        if (i == 0)
            baseKey = recordKey(view);
        else if (recordKey(view) != baseKey)
            continue;
        AttributeWalker walker(view, view.le16(20));
        Attribute a;
        while (walker.next(&a)) {
            if (stopped()) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE STOPPED \r\n");
                setError(ERR_STOPPED);
                return ERR_STOPPED;
            }
            if (a.type == ATTR_ATTRIBUTE_LIST) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, LIST \r\n");
                if (!bySector) {
                    if (m_readList_u32(a.whole, &records, quint32(i + 1)) != 0) {
                        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ LIST \r\n");
                        setError(ERR_READ_ON_SAVE);
                        dropRemainder();
                        return ERR_READ_ON_SAVE;
                    }
                    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, LIST RED \r\n");
                } else {
                    QByteArray bytes;
                    bool isList = false;
                    if (!readListBytes(a.whole, &bytes, &isList)) {
                        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ LIST \r\n");
                        setError(ERR_READ_ON_SAVE);
                        dropRemainder();
                        return ERR_READ_ON_SAVE;
                    }
                    const ByteView list(bytes.constData(), size_t(bytes.size()));
                    ListEntry entry;
                    for (size_t at = 0; readListEntry(list, at, &entry); at += entry.length) {
                        const auto x = recordSectors.constFind(entry.record);
                        if (x != recordSectors.constEnd() && !listedSectors.contains(*x)) {
                            listedSectors.insert(*x);
                            records.append(*x);
                        }
                    }
                }
            } else if (a.type == ATTR_DATA && a.nameLength == 0) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, DATA \r\n");
                data.flags |= a.flags;
                if (!a.nonResident) {
                    if (!a.contentValid)
                        continue;
                    data.resident = true;
                    data.content = QByteArray(reinterpret_cast<const char*>(a.content.data()), int(a.content.size()));
                    continue;
                }
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, READ DATA PARTS \r\n");
                Fragment f;
                f.lowVcn = a.lowVcn;
                if (!a.runListValid || m_readDataParts_u32(a.runList, &f.runs, 0) != 0) {
                    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
                    setError(ERR_READ_ON_SAVE);
                    dropRemainder();
                    return ERR_READ_ON_SAVE;
                }
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, DATA PARTS RED SIZE %1 \r\n", f.runs.size());
                if (a.lowVcn == 0) {
                    data.haveFirst = true;
                    data.initializedSize = a.initializedSize;
                    data.compressionUnit = a.compressionUnit;
                }
                data.fragments.push_back(f);
            }
        }
    }

    if (data.flags & ATTR_FLAG_ENCRYPTED) {
        // EFS content is ciphertext; writing it as the file would hand over garbage.
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - ENCRYPTED FILE \r\n");
        setError(ERR_READ_ON_SAVE);
        dropRemainder();
        return ERR_READ_ON_SAVE;
    }
    quint32 result = 0;
    if (data.resident) {
        const qint64 n = data.content.size();
        if (out->write(data.content.constData(), n) != n) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
            setError(ERR_WRITE);
            return ERR_WRITE;
        }
        written = quint64(n);
        if (m_displayInfo_pDI) {
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, written);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, written);
        }
    } else if (!data.fragments.empty()) {
        result = writeData(out, data, size, &written);
        if (result != 0) {
            if (result != ERR_STOPPED || written < size)
                dropRemainder();
            return result;
        }
    }
    if (written != size) {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - INVALID DEST FILE SIZE \r\n");
        return 106;
    }
    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE OK \r\n");
    return 0;
}

quint32 NTFSClass::writeData(QIODevice* out, const DataParts& data, quint64 size, quint64* written)
{
    QList<EXTENT> runs;
    if (!mergeFragments(data.fragments, &runs)) {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
        setError(ERR_READ_ON_SAVE);
        return ERR_READ_ON_SAVE;
    }
    const quint64 cb = clusterBytes();
    // Past the initialised size a file reads as zeros, whatever its clusters hold.
    const quint64 initialized = data.haveFirst ? std::min(data.initializedSize, size) : size;
    const bool compressed = (data.flags & ATTR_FLAG_COMPRESSED) && data.compressionUnit != 0;
    quint64 unitClusters = 1;
    if (compressed) {
        if (data.compressionUnit > 16 || (cb << data.compressionUnit) > MAX_UNIT_BYTES) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
            setError(ERR_READ_ON_SAVE);
            return ERR_READ_ON_SAVE;
        }
        unitClusters = quint64(1) << data.compressionUnit;
    }
    ClusterCursor cursor(runs);

    auto stop = [&]() {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE STOPPED \r\n");
        setError(ERR_STOPPED);
        return quint32(ERR_STOPPED);
    };
    auto readCluster = [&](quint64 lcn, unsigned char* into, quint64 bytes) {
        const quint32 want = quint32((bytes + 511) / 512 * 512);
        if (!clusterInRange(lcn) || !m_ioAccess_p->m_readExact_b(clusterSector(lcn), want, into)) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
            return false;
        }
        return true;
    };
    auto writeOut = [&](const unsigned char* bytes, quint64 n) {
        if (out->write(reinterpret_cast<const char*>(bytes), qint64(n)) != qint64(n)) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
            return false;
        }
        *written += n;
        if (m_displayInfo_pDI) {
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, n);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, n);
        }
        return true;
    };
    // Zeroes what lies at or past the initialised size in bytes [at, at + n) of `bytes`.
    auto clearUninitialized = [&](unsigned char* bytes, quint64 at, quint64 n) {
        if (at + n > initialized) {
            const quint64 from = at >= initialized ? 0 : initialized - at;
            std::fill(bytes + from, bytes + n, 0);
        }
    };

    if (!compressed) {
        // Each stretch of contiguous clusters goes in pieces of up to 1 MiB (no more than the
        // file needs), one read and one write each; holes and what lies past the initialised
        // size are zeros.
        const quint64 fileClusters = size / cb + (size % cb ? 1 : 0);
        const quint64 pieceClusters = std::max<quint64>(1, std::min(READ_PIECE / cb, fileClusters));
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[pieceClusters * cb]);
        unsigned char* const piece = buffer.get();
        while (*written < size) {
            if (stopped())
                return stop();
            quint64 lcn = 0;
            quint64 count = 0;
            if (!cursor.nextStretch(pieceClusters, &lcn, &count))
                break; // the runs end before the size: reported as a size mismatch
            const quint64 at = *written;
            const quint64 n = std::min(count * cb, size - at);
            // A cluster that starts before the initialised size is read; the rest are zeros.
            quint64 readBytes = 0;
            if (lcn != NTFSRunList::SPARSE && at < initialized) {
                const quint64 left = initialized - at;
                const quint64 clusters = std::min(count, left / cb + (left % cb ? 1 : 0));
                readBytes = std::min(n, clusters * cb);
            }
            if (readBytes > 0) {
                const quint64 last = lcn + (readBytes - 1) / cb;
                const bool whole = clusterInRange(last) &&
                                   readStretch(clusterSector(lcn), (readBytes + 511) / 512 * 512, piece);
                if (!whole) {
                    // Cluster by cluster: what comes before a cluster that cannot be read is
                    // still written.
                    for (quint64 done = 0; done < readBytes; done += cb) {
                        if (!readCluster(lcn + done / cb, piece + done, std::min(cb, readBytes - done))) {
                            clearUninitialized(piece, at, done);
                            if (done > 0 && !writeOut(piece, done))
                                return ERR_WRITE;
                            return ERR_READ_ON_SAVE; // the reader's own code stays
                        }
                    }
                }
            }
            std::fill(piece + readBytes, piece + n, 0);
            clearUninitialized(piece, at, n);
            if (!writeOut(piece, n))
                return ERR_WRITE;
        }
        return 0;
    }

    const quint64 unitBytes = unitClusters * cb;
    std::vector<unsigned char> raw(unitBytes);
    std::vector<unsigned char> plain(unitBytes);
    std::vector<quint64> lcns(unitClusters);
    while (*written < size) {
        if (stopped())
            return stop();
        // One compression unit.
        quint64 have = 0;
        quint64 allocated = 0;
        for (; have < unitClusters && cursor.next(&lcns[have]); ++have) {
            if (lcns[have] != NTFSRunList::SPARSE)
                ++allocated;
        }
        if (have == 0)
            break; // the runs end before the size: reported as a size mismatch
        const quint64 at = *written;
        const quint64 unitLength = std::min(have * cb, size - at);
        if (compressed && have == unitClusters && allocated > 0 && allocated < unitClusters) {
            // A unit stored in fewer clusters than it covers holds LZNT1 chunks.
            for (quint64 k = 0; k < allocated; ++k) {
                if (lcns[k] == NTFSRunList::SPARSE) {
                    // Compressed clusters come first in a unit; a hole before them is damage.
                    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
                    setError(ERR_READ_ON_SAVE);
                    return ERR_READ_ON_SAVE;
                }
                if (!readCluster(lcns[k], raw.data() + k * cb, cb))
                    return ERR_READ_ON_SAVE;
            }
            size_t produced = 0;
            if (!LZNT1Decoder::decompress(raw.data(), size_t(allocated * cb), plain.data(), size_t(unitBytes), &produced)) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE ERROR - INVALID COMPRESSED DATA \r\n");
                setError(ERR_READ_ON_SAVE);
                return ERR_READ_ON_SAVE;
            }
            clearUninitialized(plain.data(), at, unitLength);
            if (!writeOut(plain.data(), unitLength))
                return ERR_WRITE;
            continue;
        }
        // Plain clusters, one read each; holes and uninitialised parts are zeros.
        quint64 done = 0;
        for (quint64 k = 0; k < have && done < unitLength; ++k) {
            if (k > 0 && stopped())
                return stop();
            const quint64 n = std::min(cb, unitLength - done);
            if (lcns[k] == NTFSRunList::SPARSE || at + done >= initialized) {
                std::fill(raw.begin(), raw.begin() + qint64(n), 0);
            } else if (!readCluster(lcns[k], raw.data(), n)) {
                return ERR_READ_ON_SAVE; // the reader's own code stays
            }
            clearUninitialized(raw.data(), at + done, n);
            if (!writeOut(raw.data(), n))
                return ERR_WRITE;
            done += n;
        }
    }
    return 0;
}
