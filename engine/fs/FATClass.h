#pragma once
// The engine of FAT12, FAT16 and FAT32 partitions: reads cluster chains from the FAT, lists
// directories into element trees, saves an element's content and checks that the FAT can be
// followed. It reads through the drive's sector reader only; it never writes to the drive.
// Its geometry comes from the partition set-up, which reads the boot sector.

#include "engine/fs/AbstractFileSystemClass.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

#include <memory>

class ByteView;
class KeyTree;

class FATClass : public AbstractFileSystemClass {
public:
    // Geometry: first data sector (cluster 2), partition sector
    // count, FAT type (1, 2 or 4), sectors per cluster, first FAT sector, sectors per FAT (all
    // ones = no FAT geometry), root cluster (0 on FAT12/16), root-directory sectors.
    FATClass(quint64 dataStart, quint64 partSize, quint8 fatType, quint8 sectorsPerCluster,
             quint64 fatStart, quint32 sectorsPerFat, quint32 rootCluster, quint16 rootDirSectors);
    ~FATClass() override;

    // 1 FAT12, 2 FAT16, 4 FAT32, 0 not a FAT boot sector (512-byte sector).
    static quint8 m_checkBootSector_u8(const unsigned char* sector);
    // 1 when the 512-byte sector starts with the "." and ".." entries of a directory cluster.
    static quint8 m_checkDirCluster_u8(const unsigned char* sector);

    // Replaces the partition sector count (a found partition whose size became known).
    void m_setPartSize_v(quint64 sectors) override;

    quint32 m_scanDetectedPartitionSimple_u32() override;
    quint32 m_scanDetectedPartitionAdvanced_u32() override;
    quint32 m_scanFoundPartitionSimple_u32() override;
    quint32 m_scanFoundPartitionAdvanced_u32() override;
    quint32 m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem) override;
    quint8 m_checkHealth_u8() override;

    // Extends `clusters` (which holds a chain's first cluster) with the rest of the chain:
    // 0, or all ones with an error code (the list keeps what was found up to the failure).
    quint32 m_readClusters_u32(QList<quint32>& clusters);
    // Lists the entries of folder `dir` as its children and reads every listed subfolder the
    // same way (without recursion on the call stack): 0 or all ones.
    quint32 m_readElemRecursive_u32(STRUCTURE_ELEMENT* dir);

    // Advanced scan: parses the entries of folder `parent`, whose first buffer starts at
    // `sector` and whose further clusters follow its chain, without entering subfolders.
    // Returns the sectors the entries of the first buffer cover (at least 1), all ones for
    // a null parent.
    quint32 m_readSequence_u32(quint64 sector, STRUCTURE_ELEMENT* parent);
    // Merges a folder with the folders known by first cluster and the lost ones: found 1
    // for a folder made from a directory cluster of the sweep (*elem may become the folder
    // known under that cluster), 0 for a folder entry just listed. 0, or all ones.
    quint32 m_addElem_u32(STRUCTURE_ELEMENT** elem, quint8 found);
    // Hangs the lost folders into "Unknown", the root's last child: 0, or all ones.
    quint32 m_addNotListedStructs_u32();
    // Hangs the RAW search's "RAW Files" in as the root's last child: 0.
    quint32 m_addRaw_u32();

    // The partition size as last set.
    quint64 m_getPartSize_u64() const { return m_partSize_u64; }
    // True when the FAT can be followed: a known FAT type, a FAT of at least one sector that
    // lies before the data area, and a nonzero cluster size.
    bool m_hasFatGeometry_b() const;
    // The highest cluster number that may be read as data (0 when none can).
    quint32 m_getLastCluster_u32() const;

protected:
    quint64 m_dataStart_u64;
    quint64 m_partSize_u64;
    quint8 m_fatType_u8;
    quint8 m_sectorsPerCluster_u8;
    quint32 m_sectorsPerFat_u32;
    quint64 m_fatStart_u64;
    quint32 m_rootCluster_u32;
    quint16 m_rootDirSectors_u16;
    STRUCTURE_ELEMENT* m_notListed_pSE = nullptr;
    KeyTree* m_elemTree_p = nullptr;

    // The FAT sectors read during one operation (scan, save, health check), so that no FAT
    // window is read twice for the chains of that operation, and the visited marks of the
    // chain being walked. Every operation opens a scope for its whole length (a scan that
    // calls m_readClusters_u32 per folder too); nested scopes share the outer one's cache.
    struct FatCache;
    class FatScope {
    public:
        explicit FatScope(FATClass* engine);
        ~FatScope();
        FatScope(const FatScope&) = delete;
        FatScope& operator=(const FatScope&) = delete;

    private:
        FATClass* m_engine;
        bool m_owner;
    };

    // The number of entries the FAT holds, capped at what the type can address.
    quint64 fatEntryCount() const;
    // Entry of `cluster` from FAT copy `fat` (0 the first) through the cache, taken from the
    // other copy where this one's sector cannot be read; false when no copy's can.
    bool fatEntry(quint32 cluster, quint32* value, int fat = 0);
    // How a walk along one FAT copy ended.
    enum class ChainEnd {
        Limit,     // the list holds as many clusters as were asked for
        EndMark,
        Free,      // a free entry
        BadMark,
        Invalid,   // a link out of the data area, back into the chain, or longer than the FAT
        ReadError,
    };
    // Extends `clusters` (holding a chain's first cluster) along FAT copy `fat` until the list
    // holds `limit` clusters or the chain ends.
    ChainEnd walkChain(QList<quint32>& clusters, int fat, quint64 limit);
    // The chain of an element that exists: `limit` clusters (all ones: up to its end mark)
    // from the first FAT, or from the second where the first breaks off before that and the
    // second does not. A chain that ends early on an end or bad-cluster mark in the first FAT
    // is kept as it is. False (error 4) when neither FAT gives one; the list then holds the
    // first FAT's, and *unknownRest tells whether it ended at an entry no copy could be read at.
    bool liveChain(QList<quint32>& clusters, quint64 limit, bool* unknownRest = nullptr);
    // The chain of folder `dir` into `clusters` (holding its first cluster): a folder that
    // exists through liveChain, a deleted one along the first FAT. False when it broke off.
    bool folderChain(const STRUCTURE_ELEMENT* dir, QList<quint32>& clusters);
    // True when the volume keeps a second FAT behind the first.
    bool hasSecondFat() const;
    // True when every FAT copy lost its media entry: the FAT was wiped, no chain is left.
    bool fatWiped();
    // True (else error 4) when `first` can start a chain.
    bool chainStartValid(quint32 first);
    // First absolute sector of data cluster `cluster` (>= 2).
    quint64 clusterSector(quint32 cluster) const { return m_dataStart_u64 + quint64(cluster - 2) * m_sectorsPerCluster_u8; }
    bool isDataCluster(quint64 cluster) const { return cluster >= 2 && cluster <= m_getLastCluster_u32(); }
    // The highest cluster of the volume, also where an image cut short no longer holds it.
    quint32 lastVolumeCluster() const;
    bool isVolumeCluster(quint64 cluster) const { return cluster >= 2 && cluster <= lastVolumeCluster(); }
    bool isEndMark(quint32 value) const;
    bool isBadMark(quint32 value) const;
    // True when the FAT marks `cluster` free: the first FAT, or the second where the first
    // was wiped or cannot be read there.
    bool clusterFree(quint32 cluster);
    // A deleted folder keeps no chain: its entries go on in the clusters that follow its last
    // known one. True, with that cluster read into `buffer`, when cluster `next` is free, is
    // no folder's first cluster and holds directory entries only.
    bool folderGoesOn(quint32 next, QByteArray& buffer);

    // The long name collected from the long-name entries before a short entry: the text,
    // the checksum its entries carry and the next sequence number a live run expects
    // (-1 for a deleted run, whose sequence numbers are gone).
    struct LongNameState {
        QString name;
        int checksum = -1;
        int expected = -1;
        void clear();
    };
    enum class EntryKind {
        End,         // first byte 0: no further entry in this buffer
        LongName,    // a long-name part, collected into the state
        Skipped,     // volume label, "." or "..", or an entry the element filter drops
        AllocFailed, // no element could be made
        Garbage,     // no directory entry at all: the rest of the folder is not read
        Element,     // *elem is a new, unlinked element with its name
    };
    // Parses one 32-byte entry of folder `dir`. Folder-level rules (entries pointing back
    // up the tree, linking, counting) are the caller's.
    EntryKind parseEntry(const ByteView& entry, const STRUCTURE_ELEMENT* dir, LongNameState& longName, STRUCTURE_ELEMENT** elem);

private:
    struct DirWalk;
    struct GeometryGuess;
    struct FatWindow;
    std::unique_ptr<FatCache> m_fatCache_p;
    // The first data sector and cluster size as given: where a partition without a boot
    // sector starts, and what an advanced scan's estimate starts from again.
    const quint64 m_givenDataStart_u64;
    const quint8 m_givenSectorsPerCluster_u8;
    // The orphan chain by first cluster, so that merging does not walk the whole chain.
    QMultiHash<quint64, STRUCTURE_ELEMENT*> m_orphansById;
    // The end of the sweep of the running advanced scan (0 outside one).
    quint64 m_sweepEnd_u64 = 0;
    // FAT sectors the running scan could not read, each counted once.
    QSet<quint64> m_unreadableFatSectors;

    // Chain and directory reads need the drive's reader: true, with the line and error 401
    // that say so, when there is none.
    bool readerMissing();
    bool fatBytes(quint64 offset, int width, quint32* value, int fat);
    // Byte `at` of FAT copy `fat`; false when its sector is missing there.
    bool copyByte(int fat, quint64 at, quint8* byte);
    // Window `window` of FAT copy `fat` through the cache; null when it could not be read at all.
    const FatWindow* fatWindow(int fat, quint64 window);
    void noteUnreadableFatSector(quint64 sector);
    void forgetUnreadableFatSectors();
    quint32 lastCluster(bool withinSource) const;
    quint32 readDirectory(STRUCTURE_ELEMENT* dir, DirWalk& walk);
    bool saveCluster(QIODevice* out, quint32 cluster, quint64 size, quint64* saved, QByteArray& buffer, quint32* result);

    bool fixedRootRegionFits() const;
    // True when nothing of the root folder can be read: no geometry to find it by, a root
    // outside the volume, or not one readable sector where its entries begin. A scan whose
    // tree stayed empty then tells that nothing of the file system could be read, not that
    // the volume is empty. Sectors found unreadable before are not asked for again.
    bool rootUnreadable();
    quint64 partitionEnd();
    quint32 directoryStart(quint64 sector, const unsigned char* data, GeometryGuess& guess);
    void pushOrphan(STRUCTURE_ELEMENT* elem);
    STRUCTURE_ELEMENT* takeOrphanFor(STRUCTURE_ELEMENT* elem);
    void endAdvancedScan();
};
