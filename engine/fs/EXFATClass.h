#pragma once
// The engine of exFAT partitions: follows cluster chains through the exFAT FAT, reads
// directory entry sets into element trees (from the root down, or found by their shape in
// the cluster heap), saves an element's content and checks that the FAT can be followed. It
// reads through the drive's sector reader only; it never writes to the drive. Its geometry
// comes from the partition set-up, which reads the boot sector.

#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ByteView.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <map>
#include <memory>
#include <set>
#include <vector>

class KeyTree;
class RawSectorFeed;

class EXFATClass : public AbstractFileSystemClass {
public:
    // Geometry: absolute sector of cluster 2 (the cluster heap), absolute sector of the FAT,
    // cluster count, root-directory cluster, FAT length in sectors, sectors per cluster
    // (1 << shift; anything but a power of two from 1 to 65536 leaves the engine without
    // geometry) and the boot sector's percent in use.
    EXFATClass(quint64 heapStart, quint64 fatStart, quint64 clusterCount, quint32 rootCluster,
               quint32 fatLength, quint32 sectorsPerCluster, quint8 percentInUse);
    ~EXFATClass() override;

    // FS_EXFAT for an exFAT boot sector we can read (512-byte sectors, clusters up to
    // 32 MiB), else 0. `sector` holds at least 512 bytes.
    static quint8 m_checkBootSector_u8(const unsigned char* sector);

    // Replaces the sector count the progress total is computed from (the partition's, once known).
    void m_setPartSize_v(quint64 sectors) override;

    quint32 m_scanDetectedPartitionSimple_u32() override;
    quint32 m_scanDetectedPartitionAdvanced_u32() override;
    quint32 m_scanFoundPartitionSimple_u32() override;
    quint32 m_scanFoundPartitionAdvanced_u32() override;
    quint32 m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem) override;
    quint8 m_checkHealth_u8() override;

    // Extends `clusters` (which holds a chain's first cluster) with the rest of its FAT
    // chain: 0, or all ones with an error code (the list keeps what was found so far).
    quint32 m_readClusters_u32(QList<quint32>& clusters);
    // Lists the entry sets of folder `dir` as its children and reads every listed subfolder
    // the same way (without recursion on the call stack): 0 or all ones.
    quint32 m_readElemRecursive_u32(STRUCTURE_ELEMENT* dir);

    // The geometry as given (and the heap size as last set).
    quint64 m_getHeapStart_u64() const { return m_heapStart_u64; }
    quint64 m_getPartSize_u64() const { return m_partSize_u64; }
    quint32 m_getSectorsPerCluster_u32() const { return m_sectorsPerCluster_u32; }
    // True when clusters can be located and the FAT followed: a valid cluster size, a FAT
    // of at least one sector that covers every cluster, a heap behind the FAT.
    bool m_hasGeometry_b() const { return m_validGeometry_b; }

    // The clusters an advanced scan has dealt with (parsed as directory content, or searched
    // by the sweep), one bit per cluster so that a lookup costs the same on any heap; and
    // the cluster marked last, the one a directory parse starts from. A second bit marks the
    // clusters whose FAT chain onwards has been walked, so that chains that merge are
    // walked once. Clusters beyond the set's range are never handled.
    class HandledClusters {
    public:
        // Room for clusters 0 .. lastCluster; false (and an empty set) when it cannot be made.
        bool reset(quint64 lastCluster);
        void clear();
        bool covers(quint64 cluster) const { return m_handled && cluster <= m_lastCluster_u64; }
        bool contains(quint64 cluster) const { return test(m_handled.get(), cluster); }
        void add(quint32 cluster);
        quint32 last() const { return m_last_u32; }
        bool walked(quint64 cluster) const { return test(m_walked.get(), cluster); }
        void setWalked(quint32 cluster);

    private:
        bool test(const quint64* bits, quint64 cluster) const
        {
            return bits && cluster <= m_lastCluster_u64 && (bits[cluster / 64] >> (cluster % 64) & 1) != 0;
        }
        std::unique_ptr<quint64[]> m_handled;
        std::unique_ptr<quint64[]> m_walked;
        quint64 m_lastCluster_u64 = 0;
        quint32 m_last_u32 = 0;
    };

    // Parses the directory content that starts at byte `offset` of `buffer` (one cluster, the
    // cluster marked last in `handled`) and the rest of that directory's clusters, into the
    // folder known under that cluster or a placeholder on the orphan chain: 0 or all ones.
    quint32 m_readSequence_u32(const unsigned char* buffer, quint32 offset, HandledClusters& handled);
    // Merges a folder listed from an entry set with the orphan chain (placeholders that hold
    // its content give it their children) and the key tree. 0, or all ones for a null element.
    quint32 m_addElem_u32(STRUCTURE_ELEMENT* elem, quint8 found);
    // "Unknown" with the orphan chain as its children, as the root's last child: 0 or all ones.
    quint32 m_addNotListedStructs_u32();
    // The RAW search's "RAW Files" folder as the root's last child: 0 or all ones.
    quint32 m_addRaw_u32();

    // Element attribute bit above the 16 on-disk bits: the content lies in consecutive
    // clusters and its FAT entries are not used (the stream's NoFatChain flag).
    static constexpr quint32 ATTR_NO_FAT_CHAIN = 0x10000;

protected:
    quint64 m_heapStart_u64;
    quint64 m_partSize_u64;
    quint32 m_rootCluster_u32;
    quint64 m_fatStart_u64;
    quint32 m_fatLength_u32;
    quint32 m_sectorsPerCluster_u32;
    quint8 m_percentInUse_u8;
    STRUCTURE_ELEMENT* m_notListed_pSE = nullptr;
    KeyTree* m_elemTree_p = nullptr;

    // Bytes of the element's content that hold data; past them it reads as zeros.
    static quint64 validDataLength(const STRUCTURE_ELEMENT* elem);
    // True when the cluster at `data` holds directory entries only, up to its end or to an
    // unused entry (which must not be its first): a cluster behind the known ones of a
    // deleted folder is read as that folder's content only when it passes.
    static bool looksLikeDirectoryEntries(const unsigned char* data, quint32 bytes);
    // True when the allocation bitmap can be read and marks heap cluster `cluster` free.
    bool isFreeCluster(quint32 cluster);

    // Cluster size in bytes (0 without geometry).
    quint32 clusterBytes() const { return m_validGeometry_b ? m_sectorsPerCluster_u32 * 512 : 0; }
    // True for a cluster number of the heap (2 .. cluster count + 1).
    bool isHeapCluster(quint64 cluster) const { return cluster >= 2 && cluster <= m_lastCluster_u64; }
    // First absolute sector of heap cluster `cluster` (>= 2).
    quint64 clusterSector(quint32 cluster) const { return m_heapStart_u64 + quint64(cluster - 2) * m_sectorsPerCluster_u32; }
    // The clusters of a content of `dataLength` bytes starting at `firstCluster`: consecutive
    // clusters for a stream without FAT chain, else the FAT chain. Directories are capped at
    // the largest size a directory may have. False when not even the first cluster is usable.
    bool contentClusters(quint32 firstCluster, quint64 dataLength, bool noFatChain, bool isDir,
                         QList<quint32>& clusters);
    // Reads the FAT entry of `cluster` through the 64 KiB window; false on a read failure.
    bool fatEntry(quint32 cluster, quint32* value);

private:
    bool m_validGeometry_b = false;
    quint64 m_lastCluster_u64 = 0;
    // The FAT window of the last chain walk: first sector and its bytes.
    quint64 m_fatWindowSector_u64 = ~quint64(0);
    QByteArray m_fatWindow_QBA;

    // The allocation bitmap, found through the root's bitmap entry the first time a deleted
    // file is saved: its clusters, its length, and the one cluster of it read last.
    enum class BitmapState { Unknown, Found, Missing };
    BitmapState m_bitmapState = BitmapState::Unknown;
    QList<quint32> m_bitmapClusters_QL;
    quint64 m_bitmapBytes_u64 = 0;
    int m_bitmapWindowIndex = -1;
    QByteArray m_bitmapWindow_QBA;
    // Finds the bitmap once; false when the volume has none that can be read.
    bool findBitmap();
    // Forgets the bitmap found before, so that a new scan reads the volume as it is now.
    void forgetBitmap();
    // True (in *inUse) when the bitmap could be read for heap cluster `cluster`.
    bool clusterInUse(quint32 cluster, bool* inUse);

    // Orphans (placeholder folders) by cluster, beside the orphan chain, so that a folder
    // finds the placeholders of its clusters without walking the chain.
    std::multimap<quint64, STRUCTURE_ELEMENT*> m_orphanIndex;
    // One cluster of a directory being parsed, beside the sweep's own buffer.
    QByteArray m_sequenceBuffer_QBA;
    // Heap sectors the sweep could not read: they are counted as folder sectors once their
    // cluster turns out to be a directory's.
    std::set<quint64> m_heapBadSectors;
    // Counts the unreadable sectors the sweep met in `cluster`, a directory's.
    void noteFolderCluster(quint32 cluster);

    // A live folder stored without FAT chain: its content lies in the clusters behind its first.
    static bool isContiguousDir(const STRUCTURE_ELEMENT* elem);
    // The cluster after the last one of such a folder's content.
    quint64 consecutiveEnd(const STRUCTURE_ELEMENT* dir) const;
    // The listed folder without FAT chain whose content `cluster` continues, or null.
    STRUCTURE_ELEMENT* continuedFolder(quint32 cluster) const;
    void pushOrphan(STRUCTURE_ELEMENT* orphan);
    void takeOrphan(STRUCTURE_ELEMENT* orphan);
    // Moves the children of `orphan` behind the last child of `target` and frees the orphan;
    // refused (false) when `target` lies inside the orphan's own subtree.
    bool dissolveOrphan(STRUCTURE_ELEMENT* orphan, STRUCTURE_ELEMENT* target);
    void dissolveOrphansOf(quint64 cluster, STRUCTURE_ELEMENT* target);
    void endAdvancedState();
    // True when nothing of the root folder can be read: no geometry, a root outside the heap,
    // or not one readable sector in the start of its cluster. An advanced scan whose tree
    // stayed empty then tells that nothing of the file system could be read, not that the
    // volume is empty. Sectors found unreadable before are not asked for again.
    bool rootUnreadable();
    // Reads `count` sectors at `first` into `buffer` and marks in `good` those that arrived.
    // A failed read is tried again per cluster, then per sector; sectors below *skipUntil are
    // not read, and a failed sector moves *skipUntil to it + `skip`. Failed sectors go to
    // `failed`. Returns how many of the sectors exist: fewer when the source ends inside, and
    // when the drive stopped answering (or a stop came) there, which fails no sector.
    // The heap is swept by this rather than by SectorSweep because the sweep works in whole
    // clusters.
    quint32 readWithFallback(quint64 first, quint32 count, char* buffer, quint8* good, quint32 skip,
                             quint64* skipUntil, std::vector<quint64>* failed);
    // The advanced scan's walk over the heap from `cur` to `end`, offering the sectors no
    // directory claims to `raw`; returns the sector after the last one searched.
    quint64 sweepHeap(quint64 cur, quint64 end, HandledClusters& handled, RawSectorFeed& raw);
    // What the simple scan knows across folders: the clusters read as some folder's content,
    // and the first clusters of all folders met (the root's included).
    struct FolderWalk {
        QSet<quint32> parsed;
        QSet<quint32> folderStarts;
    };
    quint32 readDirectory(STRUCTURE_ELEMENT* dir, FolderWalk& walk, QList<STRUCTURE_ELEMENT*>& subdirs,
                          QByteArray& buffer);
    quint64 progressTotal() const;
};
