#pragma once
// What the sources of NTFSClass share and no other class needs: limits, small record and
// run helpers, and the state of one scan and of one file's $DATA. Included by the NTFS
// engine's own sources only.

#include "engine/drive/LoggerClass.h"
#include "engine/fs/NTFSClass.h"
#include "engine/fs/NTFSRecord.h"
#include "engine/fs/NTFSRunList.h"
#include "engine/fs/StructureElement.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace ntfsinternal {

using namespace ntfsrec;

constexpr quint64 ALL_ONES = ~quint64(0);
constexpr quint32 FAIL = ~quint32(0);
constexpr quint32 MIN_RECORD = 512;
constexpr quint32 MAX_RECORD = 65536;
constexpr quint32 FOUND_READ = 65536;
// $MFTMirr holds at least the first four records of $MFT.
constexpr quint64 MIRROR_RECORDS = 4;
// Largest single read of the MFT walk and of file saving.
constexpr quint64 READ_PIECE = 1024 * 1024;
// An attribute list is at most 256 KiB on any NTFS; more is damage.
constexpr quint64 MAX_LIST_BYTES = 256 * 1024;
// Compression units are 16 clusters of at most 4 KiB; leave room, refuse the absurd.
constexpr quint64 MAX_UNIT_BYTES = 4 * 1024 * 1024;
// A file has no more records than its attribute list can name (256 KiB of 24-byte entries).
constexpr int MAX_RECORD_EXTENTS = 16384;

inline bool isPowerOfTwo(quint64 v) { return v && !(v & (v - 1)); }

// A record whose head carries no number (NTFS 3.0) may be record 0 all the same.
inline bool isRecordZero(ByteView record) { return recordNumber(record, 0) == 0; }

inline bool validRecordSize(quint64 size) { return isPowerOfTwo(size) && size >= MIN_RECORD && size <= MAX_RECORD; }

// The sectors-per-cluster byte for a cluster of `sectors` sectors (mkntfs's 2^-v above 128).
inline quint8 clusterCode(quint32 sectors)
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
inline bool mergeFragments(std::vector<Fragment> fragments, QList<EXTENT>* out)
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

// The first VCN that no fragment covers below the last fragment: where an extent whose record is
// lost would stand (all ones when the fragments follow on without a gap).
inline quint64 firstMissingVcn(std::vector<Fragment> fragments)
{
    std::stable_sort(fragments.begin(), fragments.end(),
                     [](const Fragment& a, const Fragment& b) { return a.lowVcn < b.lowVcn; });
    quint64 vcn = 0;
    for (const Fragment& f : fragments) {
        if (f.lowVcn > vcn)
            return vcn;
        for (const EXTENT& run : f.runs)
            vcn = run.length_u64 > ALL_ONES - vcn ? ALL_ONES : vcn + run.length_u64;
    }
    return ALL_ONES;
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


// Element times from a record's $STANDARD_INFORMATION, which NTFS keeps current (the times in
// $FILE_NAME are only refreshed on create and rename).
inline void takeTimes(STRUCTURE_ELEMENT* elem, const StandardInfo& info)
{
    elem->creationTime_u64 = info.creationTime;
    elem->writeTime_u64 = info.writeTime;
    elem->accessTime_u64 = info.accessTime;
}

// Element fields from a $FILE_NAME of a record in use or not: the deleted flag, the times,
// the parent, the attribute bits and the name.
inline void takeFileName(STRUCTURE_ELEMENT* elem, const FileName& fn, bool inUse)
{
    elem->isDeleted_u8 = inUse ? 0 : 1;
    elem->creationTime_u64 = fn.creationTime;
    elem->accessTime_u64 = fn.accessTime;
    elem->writeTime_u64 = fn.writeTime;
    elem->parentId_u64 = fn.parent;
    elem->attributes_u32 = fn.flags;
    elem->name_QS = fn.name;
}

} // namespace ntfsinternal

// What one scan keeps beside the key trees: which folders hang together (so that no move
// makes a folder its own ancestor), the file elements of the walk not placed yet, and the
// "Unknown" folder once an element has to go there before the end of the scan.
struct NTFSClass::ScanState {
    QHash<STRUCTURE_ELEMENT*, STRUCTURE_ELEMENT*> join;
    QSet<STRUCTURE_ELEMENT*> pending;
    STRUCTURE_ELEMENT* unknown = nullptr;
    // Files the filter left out: their extension records must not bring them back.
    QSet<quint64> rejected;
    ntfsinternal::BaseAttributes baseAttributes;
    // Base records whose attributes continue in other records. An extension record has no
    // directory flag and no in-use flag of its own that counts: the base record's tell whether
    // a name found there is a folder's, and whether it is deleted. And when none of a file's
    // names is ever found (the records that held them are gone), it is listed all the same.
    struct ListedBase {
        bool inUse = false;
        bool isDir = false;
        ntfsrec::StandardInfo info;
    };
    QHash<quint64, ListedBase> listedBases;
    void noteListedBase(quint64 key, bool inUse, bool isDir, const ntfsrec::StandardInfo& info)
    {
        // A copy in use wins over an old copy of the record.
        const auto it = listedBases.constFind(key);
        if (it == listedBases.constEnd() || (inUse && !it->inUse))
            listedBases.insert(key, ListedBase{inUse, isDir, info});
    }
    const ListedBase* listedBase(quint64 key) const
    {
        const auto it = listedBases.constFind(key);
        return it == listedBases.constEnd() ? nullptr : &*it;
    }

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
        bool noContent = false; // its base record holds no unnamed $DATA and names none elsewhere
    };
    static constexpr int NO_EXTENT = -2;
    static constexpr int BASE_EXTENT = -1;
    QHash<QPair<quint64, quint64>, RecordCopy> copies; // by (file key, record number)
    QHash<quint64, FileRecords> files;
    // The advanced scan's records that could not be read, by their first sector, so that each
    // is counted once; and whether the $MFT runs that place them were looked for.
    QSet<quint64> unreadableRecords;
    bool mftRunsLooked = false;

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
    std::vector<ntfsinternal::Fragment> fragments;
    bool haveFirst = false;
    quint64 initializedSize = 0;
    quint16 flags = 0;
    quint8 compressionUnit = 0;
};

struct NTFSClass::RecordFacts {
    quint64 key = 0;
    bool isBase = false;
    bool isDirectory = false;
    bool inUse = false;
    const ScanState::ListedBase* base = nullptr; // the base record met, for an extension record
    // The last usable $STANDARD_INFORMATION, whether an attribute list stands in the record,
    // whether the walk ended at an attribute header that does not fit, and whether the record
    // (not ended so) says that its file has no content (ntfsrec::ContentWitness).
    ntfsrec::StandardInfo info;
    bool hasList = false;
    bool bad = false;
    bool noContent = false;
};

template <typename OnName, typename OnContent>
bool NTFSClass::walkAttributes(ByteView view, const char* step, RecordFacts& facts, OnName onName, OnContent onContent)
{
    using namespace ntfsrec;
    ContentWitness content;
    AttributeWalker walker(view, view.le16(HEAD_FIRST_ATTRIBUTE));
    Attribute a;
    while (walker.next(&a)) {
        content.see(a);
        facts.hasList |= a.type == ATTR_ATTRIBUTE_LIST;
        if (a.type == ATTR_STANDARD_INFORMATION) {
            writeLogLine(m_logger_p, "\r\n (NC) %1, STANDARD INFO \r\n", step);
            if (a.contentValid)
                facts.info = readStandardInfo(a.content);
        } else if (a.type == ATTR_FILE_NAME) {
            writeLogLine(m_logger_p, "\r\n (NC) %1, NAME \r\n", step);
            if (!a.contentValid)
                continue;
            // The DOS-only short name repeats a long one; an empty name names nothing.
            const FileName fn = readFileName(a.content);
            if (fn.valid && fn.nameSpace != 2 && !fn.name.isEmpty() && !onName(fn))
                return false;
        } else if (!facts.isDirectory && (a.type == ATTR_ATTRIBUTE_LIST || (a.type == ATTR_DATA && a.nameLength == 0))) {
            if (!onContent(a))
                return false;
        }
    }
    facts.bad = walker.bad();
    if (facts.bad)
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) %1 ERROR - INVALID ATTRIBUTE \r\n", step);
    facts.noContent = !facts.bad && content.noContent(view);
    return true;
}
