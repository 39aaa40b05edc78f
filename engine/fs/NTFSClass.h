#pragma once
// The engine of NTFS partitions: walks the MFT (or, in a found partition, first finds it from
// an $MFT record) or, in the advanced scan, every sector for MFT records wherever they lie,
// builds the element tree of existing and deleted files, and saves a file's unnamed $DATA.
// It reads through the drive's sector reader only and never writes to the drive.
// It does not read NTFS indexes: folders are rebuilt from the parent references of $FILE_NAME.

#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ByteView.h"

#include <QList>
#include <QSet>

#include <memory>

class KeyTree;

class NTFSClass : public AbstractFileSystemClass {
public:
    // Geometry as the partition set-up takes it from the boot sector: partition start sector,
    // sector count (total sectors + 1), the raw sectors-per-cluster byte (offset 13; a value
    // above 0x80 is mkntfs's 2^-v code for clusters over 64 KiB, 255 means "not known yet"),
    // the first clusters of $MFT and $MFTMirr, MFT record size and index-buffer size in bytes.
    // A partition without a boot sector passes 255 and all ones; m_initFoundPart_u32 fills in.
    NTFSClass(quint64 partStart, quint64 partSize, quint8 sectorsPerCluster, quint64 mftCluster,
              quint64 mftMirrCluster, quint32 recordSize, quint32 indexSize);
    ~NTFSClass() override;

    // 8 (FS_NTFS) for an NTFS boot sector with 512-byte sectors, else 0 (512-byte sector).
    static quint8 m_checkBootSector_u8(const unsigned char* sector);
    // Name of the first $FILE_NAME of a record as it lies (no fix-up); empty when there is
    // none. Nothing past `size` bytes is read.
    static QString m_getRecordName_QS(const unsigned char* record, quint32 size = 512);

    // Boot-sector decoding for the set-up. Sectors per cluster from the byte at offset 13
    // (0 when the byte is no valid code); a record or index-buffer size in bytes from its
    // size code at offset 64 or 68 (a signed byte: v > 0 clusters, v < 0 means 2^-v bytes;
    // 0 when the result is not a power of two from 512 to 65536 bytes).
    static quint32 m_clusterSectors_u32(quint8 code);
    static quint32 m_sizeFromCode_u32(quint32 code, quint32 clusterBytes);

    void m_setPartStart_v(quint64 sector) { m_partStart_u64 = sector; }
    void m_setPartSize_v(quint64 sectors) override { m_partSize_u64 = sectors; }

    // Sets a found partition up from its MFT: `m_partStart_u64` holds the sector of a record
    // named "$MFT" (of $MFT or of $MFTMirr). Fills start, size, cluster size, health and name
    // of `part`. 0, or all ones on failure.
    quint32 m_initFoundPart_u32(DRIVE_INFO* part);

    quint32 m_scanDetectedPartitionSimple_u32() override;
    quint32 m_scanDetectedPartitionAdvanced_u32() override;
    quint32 m_scanFoundPartitionSimple_u32() override;
    quint32 m_scanFoundPartitionAdvanced_u32() override;
    quint32 m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem) override;
    quint8 m_checkHealth_u8() override;

    // Update-sequence fix-up of one record of m_recordSize_u32 bytes, in place. A record
    // whose update-sequence array does not fit is left as it is.
    void m_fixBuffer_v(unsigned char* record);
    // Absolute sector at which MFT record `record` starts, through the $MFT runs; all ones.
    quint64 m_recordToSector_u64(quint64 record);
    // Appends one EXTENT {first cluster, cluster count} per data run of `runList` (the bytes
    // from the run list's start to its attribute's end); a sparse run gets SPARSE_CLUSTER as
    // its first cluster. 0, or all ones on a bad run (the runs before it stay).
    quint32 m_readDataParts_u32(ByteView runList, QList<EXTENT>* target, quint8 addToTotal);
    // Adds the record numbers of an $ATTRIBUTE_LIST (the whole attribute; a non-resident list
    // is read from its runs) to `records`: appended when `position` is all ones, else inserted
    // from that index on. Numbers already listed are skipped. `dataRecords`, when given, gets
    // the records the list names as holding the unnamed $DATA. 0 or all ones.
    quint32 m_readList_u32(ByteView attribute, QList<quint64>* records, quint32 position,
                           QSet<quint64>* dataRecords = nullptr);
    // Appends the $DATA runs of record `record`, taken at its place in the contiguous start of
    // the MFT, and of its extension records, to `target`. 0 or all ones.
    quint32 m_readMftPos_u32(quint64 record, QList<EXTENT>* target);

    // The simple scan's MFT walk, the placing of one element, and the "Unknown" folder.
    quint32 m_readElemDeletedSimple_u32();
    quint32 m_addElem_u32(STRUCTURE_ELEMENT* elem);
    quint32 m_addtempParentStructs_u32();
    // Hangs the RAW search's "RAW Files" folder under the root as its last child. 0.
    quint32 m_addRaw_u32();

    // First cluster of a sparse run (no clusters on disk; reads as zeros).
    static constexpr quint64 SPARSE_CLUSTER = ~quint64(0);

    quint64 m_getPartStart_u64() const { return m_partStart_u64; }
    quint64 m_getPartSize_u64() const { return m_partSize_u64; }
    // Sectors per cluster as a number (also above 128); 0 while not known.
    quint32 m_getClusterSectors_u32() const { return m_clusterSectorCount_u32; }
    quint64 m_getMftCluster_u64() const { return m_mftCluster_u64; }
    quint64 m_getMftMirrCluster_u64() const { return m_mftMirrCluster_u64; }
    quint32 m_getRecordSize_u32() const { return m_recordSize_u32; }
    quint64 m_getRecordCount_u64() const { return m_recordCount_u64; }
    const QList<EXTENT>& m_getMftRuns_QL() const { return m_mftRuns_QL; }

protected:
    quint8 m_sectorsPerCluster_u8;
    quint64 m_partStart_u64;
    quint64 m_partSize_u64;
    quint64 m_mftCluster_u64;
    quint64 m_mftMirrCluster_u64;
    quint32 m_recordSize_u32;
    quint32 m_indexSize_u32;
    quint64 m_recordCount_u64;
    STRUCTURE_ELEMENT* m_notListed_pSE = nullptr;
    KeyTree* m_dirTree_p = nullptr;
    KeyTree* m_recordTree_p = nullptr;
    QList<EXTENT> m_mftRuns_QL;

private:
    struct ScanState;
    struct DataParts;

    quint32 m_clusterSectorCount_u32 = 0;
    std::unique_ptr<ScanState> m_scan_p;

    // The start both scans share: the reader opened, a new root (record 5) and the key tree
    // of folders holding it. False when the scan cannot start.
    bool beginScan(const char* scan);
    // Frees the file elements of the walk that were never placed in the tree.
    void freeUnplacedFiles();
    bool geometryUsable() const;
    quint64 clusterBytes() const { return quint64(m_clusterSectorCount_u32) * 512; }
    // True when the sector of `cluster` can be computed without overflow.
    bool clusterInRange(quint64 cluster) const
    {
        return m_clusterSectorCount_u32 && m_partStart_u64 != ~quint64(0) && cluster <= (~quint64(0) - m_partStart_u64) / m_clusterSectorCount_u32;
    }
    quint64 clusterSector(quint64 cluster) const { return m_partStart_u64 + quint64(m_clusterSectorCount_u32) * cluster; }
    bool sectorSizeRefused(const char* logLine);
    // One read of `bytes` at `sector`: the bytes read whole, `bytes` or, when the drive stopped
    // answering inside the stretch, those it gave before it went; 0 after any other failure.
    // A failure leaves the error code as it was: the caller then reads the rest cluster by
    // cluster and reports the cluster that fails.
    quint64 readStretch(quint64 sector, quint64 bytes, unsigned char* into);
    bool fixRecord(unsigned char* record, quint32 size);
    bool readMftRecord(quint64 record, unsigned char* buffer);
    // m_readMftPos_u32 with the MFT read at `mftSector` ($MFT, or its copy $MFTMirr).
    quint32 readMftPosAt(quint64 mftSector, quint64 record, QList<EXTENT>* target);
    // Fills m_mftRuns_QL from record 0 of $MFT or, when that cannot be read and the MFT
    // mirror may be used, from its copy in $MFTMirr. False when neither gives runs.
    bool loadMftRuns();
    // True when the user lets the engine read $MFTMirr and its place is known.
    bool mirrorWanted() const;
    bool readListBytes(ByteView attribute, QByteArray* bytes, bool* isList);
    void loadMftRunsIfEmpty();
    // What both scans read of one fixed-up MFT record (see NTFSInternals.h).
    struct RecordFacts;
    // The header of a record whose place in $MFT gives it the number `place` (all ones when
    // not known); an extension record takes its base record's word for folder and in use once
    // the scan has met that base record with an attribute list.
    RecordFacts recordHead(ByteView view, quint64 place) const;
    // Walks the attributes of a record, writing the log lines of `step` ("READ DELETED"):
    // $STANDARD_INFORMATION, the attribute list and what the walk met go into `facts`; each
    // usable $FILE_NAME goes to `onName` and, in a record that is no folder's, each attribute
    // list and unnamed $DATA to `onContent`. Either returns false to abandon the record, and
    // the walk then returns false at once.
    template <typename OnName, typename OnContent>
    bool walkAttributes(ByteView view, const char* step, RecordFacts& facts, OnName onName, OnContent onContent);
    void parseSimpleRecord(unsigned char* record, quint64 number);
    // One sector of the advanced scan, with `available` bytes of the read behind it: false when
    // it is no record (the RAW search may have it), else the record is parsed into `record`.
    bool advancedSector(const unsigned char* sector, quint64 available, quint64 number, unsigned char* record,
                        bool* readFailed);
    // The advanced scan could not read `count` sectors from `first`: the records of $MFT among
    // them that could become elements are counted as unreadable (the runs of $MFT are loaded
    // for it the first time).
    void noteUnreadableMftSectors(quint64 first, quint64 count);
    // Loads the runs of $MFT for the advanced scan, once, leaving its progress and codes alone.
    void lookAtMftRuns();
    // Counts the record that starts at `sector`, number `number`, as unreadable, once a scan.
    void noteUnreadableRecord(quint64 sector, quint64 number);
    // The number and first sector of the $MFT record that `sector` lies in, by the runs of
    // $MFT; false when it lies in none.
    bool mftRecordAt(quint64 sector, quint64* number, quint64* recordStart) const;
    // The number of the $MFT record that starts at `sector`, by the runs of $MFT (loaded the
    // first time); all ones when no record starts there.
    quint64 mftPlaceOf(quint64 sector);
    void parseAdvancedRecord(const unsigned char* record, quint64 sector, quint64 place);
    STRUCTURE_ELEMENT* placeholderFor(quint64 parentId);
    void moveFile(STRUCTURE_ELEMENT* elem);
    // The file element of `key` from the record index, or a new one there (*made set).
    STRUCTURE_ELEMENT* fileElementFor(quint64 key, bool* skip, bool* made);
    // Places a named element or frees it; false when it stays unplaced, waiting for its name.
    bool finishElement(STRUCTURE_ELEMENT* elem, bool haveSi, quint32 si);
    void dropFromRecordIndex(STRUCTURE_ELEMENT* elem);
    // Takes a file element out of the record index without barring its key.
    void forgetFileElement(STRUCTURE_ELEMENT* elem);
    // The base record of `key` is a folder's: a file element made from the name in one of its
    // extension records, met before it, becomes that folder.
    void baseIsFolder(quint64 key);
    void placeUnderUnknown(STRUCTURE_ELEMENT* elem);
    bool mftRecordZeroAt(quint64 sector);
    // A FILE record `number` records past `mftSector` that names itself `number` (if it can).
    bool mftRecordNumberedAt(quint64 mftSector, quint64 number, quint32 recordSize);
    quint32 writeData(QIODevice* out, const DataParts& data, quint64 size, quint64* written);
};
