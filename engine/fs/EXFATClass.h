#pragma once
// The engine of exFAT partitions: follows cluster chains through the exFAT FAT, reads
// directory entry sets into element trees, saves an element's content and checks that the
// FAT can be followed. It reads through the drive's sector reader only; it never writes to
// the drive. Its geometry comes from the partition set-up, which reads the boot sector.

#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ByteView.h"

#include <QByteArray>
#include <QList>
#include <QSet>

class KeyTree;

class EXFATClass : public AbstractFileSystemClass {
public:
    // Geometry: absolute sector of cluster 2 (the cluster heap), absolute sector of the FAT,
    // cluster count, root-directory cluster, FAT length in sectors, sectors per cluster
    // (1 << shift; anything but a power of two from 1 to 65536 leaves the engine without
    // geometry) and the boot sector's percent in use.
    EXFATClass(quint64 heapStart, quint64 fatStart, quint64 clusterCount, quint32 rootCluster,
               quint32 fatLength, quint32 sectorsPerCluster, quint8 percentInUse);
    ~EXFATClass() override;
    EXFATClass(const EXFATClass&) = delete;
    EXFATClass& operator=(const EXFATClass&) = delete;

    // FS_EXFAT for an exFAT boot sector we can read (512-byte sectors, clusters up to
    // 32 MiB), else 0. `sector` holds at least 512 bytes.
    static quint8 m_checkBootSector_u8(const unsigned char* sector);

    // Replaces the sector count the progress total is computed from (the partition's, once known).
    void m_setPartSize_v(quint64 sectors);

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
    quint32 m_getRootCluster_u32() const { return m_rootCluster_u32; }
    quint64 m_getFatStart_u64() const { return m_fatStart_u64; }
    quint32 m_getFatLength_u32() const { return m_fatLength_u32; }
    quint32 m_getSectorsPerCluster_u32() const { return m_sectorsPerCluster_u32; }
    quint8 m_getPercentInUse_u8() const { return m_percentInUse_u8; }
    // True when clusters can be located and the FAT followed: a valid cluster size, a FAT
    // of at least one sector that covers every cluster, a heap behind the FAT.
    bool m_hasGeometry_b() const { return m_validGeometry_b; }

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

    // Fields of a file entry (attributes, directory and deleted flags, the three dates) and
    // of a stream entry (first cluster, sizes, NoFatChain) into an element. The stream
    // returns the name length in characters.
    static void fillFromFileEntry(STRUCTURE_ELEMENT* elem, const ByteView& entry);
    static quint8 fillFromStreamEntry(STRUCTURE_ELEMENT* elem, const ByteView& entry, quint64 parentId);
    // Bytes of the element's content that hold data; past them it reads as zeros.
    static quint64 validDataLength(const STRUCTURE_ELEMENT* elem);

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

    quint32 readDirectory(STRUCTURE_ELEMENT* dir, QSet<quint32>& parsed, QList<STRUCTURE_ELEMENT*>& subdirs,
                          QByteArray& buffer);
    quint64 progressTotal() const;
};
