#pragma once
// The records that the engine and the user interface share: DRIVE_INFO describes a drive,
// an image, a partition, a region or a RAW pseudo-partition; STATUS_INFO holds the options
// of the next operation, the stop flag and the last error; DISPLAY_INFO holds the progress
// counters the user interface polls. They have no behaviour beyond field access.

#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>
#include <cstdint>

// Operation codes of the worker.
enum : quint8 {
    OPERATION_NONE = 0,
    OPERATION_SCAN_DRIVE = 1,
    OPERATION_SCAN_PARTITION = 2,
    OPERATION_RECOVER_FILES = 3,
    OPERATION_GET_DRIVES = 4,
    OPERATION_SAVE_STRUCT = 5,
    OPERATION_LOAD_STRUCT = 6,
};

// Drive types.
enum : quint8 {
    DRIVE_TYPE_PHYSICAL = 0,
    DRIVE_TYPE_PARTITION = 1,
    DRIVE_TYPE_IMAGE = 2,
    DRIVE_TYPE_RAW = 3,
};

constexpr quint8 PART_INDEX_DRIVE = 255;
constexpr quint16 PART_TYPE_EXFAT = 0x107;
constexpr quint16 PART_TYPE_NONE = 0xFFFF;

// Every sector number and count of the engine is in sectors of this size, whatever the
// drive's or the volume's own sector size.
constexpr quint32 SECTOR_BYTES = 512;

constexpr quint8 DRIVE_FLAG_PRIMARY = 1;
constexpr quint8 DRIVE_FLAG_ACTIVE = 2;

// File systems of STATUS_INFO::fsMask_u16.
enum : quint16 {
    FS_FAT12 = 1,
    FS_FAT16 = 2,
    FS_FAT32 = 4,
    FS_NTFS = 8,
    FS_EXFAT = 16,
};

// Element filter bits of STATUS_INFO::elemFilter_u16.
enum : quint16 {
    FILTER_READONLY = 1,
    FILTER_HIDDEN = 2,
    FILTER_SYSTEM = 4,
    FILTER_DELETED = 8,
    FILTER_RAW_PARTITION = 0x40,
    FILTER_RAW_DRIVE = 0x80,
};

// Results of loading a scan-structure file; a load that fails gives ERR_SCAN_FILE_CANT_OPEN
// or ERR_NOT_SCAN_FILE.
enum : quint16 {
    LOAD_STRUCT_DRIVE = 1,
    LOAD_STRUCT_PARTITION = 3,
};

// Results of saving one (all ones on failure).
enum : quint32 {
    SAVE_STRUCT_DRIVE = 0,
    SAVE_STRUCT_PARTITION = 2,
};

// Codes stored in STATUS_INFO::errorCode_u32 (the last failure wins) and the failures that
// operations return. By range: 1 to 9, a scan or an engine; 102 to 120, saving a file or a
// scan file; 401 to 432, arguments, drives and their partition tables, previews and loads;
// 0xFFFF, a file that is no scan file.
enum : quint32 {
    // Scans and engines.
    ERR_NO_ENGINE_FOR_TYPE = 1,
    ERR_NO_ENGINE_OBJECT = 2,
    ERR_EMPTY_CLUSTER_LIST = 3,
    ERR_INVALID_ADDRESS = 4,
    ERR_ALLOC_ELEM = 5,
    ERR_STOPPED = 6,
    ERR_INVALID_RECORD = 8,
    ERR_INVALID_FOUND_ARGS = 9,
    // Saving files and scan files.
    ERR_CANT_CREATE_FILE = 102,
    ERR_READ_ON_SAVE = 103,
    ERR_WRITE = 105,
    // The bytes a file save wrote differ from the element's size at the end.
    ERR_SIZE_MISMATCH = 106,
    ERR_ROOT_NO_ENGINE_TYPE = 110,
    ERR_ROOT_NO_ENGINE = 111,
    ERR_SAVE_NO_ENGINE = 112,
    // A file save found the volume's cluster size 0 (NTFS: its geometry unusable, or no
    // reader): nothing was read or written.
    ERR_UNUSABLE_GEOMETRY = 120,
    // Arguments, drives and their partition tables, previews and loads.
    ERR_MISSING_ARGUMENT = 401,
    ERR_NO_DRIVE = 404,
    ERR_DRIVE_INIT = 405,
    ERR_PREVIEW_CREATE = 406,
    ERR_PREVIEW_EMPTY = 408,
    ERR_OPEN = 409,
    ERR_SEEK = 410,
    ERR_READ = 411,
    ERR_NO_READER = 413,
    ERR_NO_MBR = 414,
    ERR_EMPTY_TABLE = 415,
    ERR_NO_EBR_SIGNATURE = 416,
    ERR_BAD_DRIVE_INDEX = 417,
    ERR_BAD_PART_INDEX = 418,
    ERR_NO_LETTERS = 419,
    ERR_NO_LETTER = 420,
    ERR_LABEL_NO_LETTER = 421,
    ERR_VOLUME_INFO = 422,
    // A scan file to load cannot be opened, or is no regular file. A load's result, not stored.
    ERR_SCAN_FILE_CANT_OPEN = 423,
    ERR_INVALID_SIZE = 424,
    ERR_IDENTITY_OPEN = 425,
    ERR_RAW_NO_GROUP = 426,
    ERR_TYPE_NAME = 427,
    // A save or preview destination lies on the drive being read: writing there could
    // overwrite what is still to be recovered.
    ERR_DESTINATION_ON_SOURCE = 428,
    // A partition scan could read nothing of its file system (no usable boot sector, no
    // readable MFT): the tree is empty because nothing was read, not because nothing is there.
    ERR_FILE_SYSTEM_UNREADABLE = 429,
    // A whole-drive search could read no sector of its range: nothing was searched, which is
    // not the same as nothing found.
    ERR_DRIVE_UNREADABLE = 430,
    // A deleted file's clusters were taken by a file written since: its content is gone, and
    // what lies there now is another file's.
    ERR_CLUSTERS_REUSED = 431,
    // The drive stopped answering (it was disconnected, or shrank to nothing): the operation
    // ended there; STATUS_INFO::goneAt_u64 holds the sector.
    ERR_DRIVE_GONE = 432,
    // A file to load is no scan file: a wrong magic, a header cut short, or nothing to load.
    // A load's result, not stored.
    ERR_NOT_SCAN_FILE = 0xFFFF,
};

// The description of a drive or partition. The 44-byte fixed part is a file format (scan
// files); it is written and read field by field through driveInfoFixedToBytes and
// driveInfoFixedFromBytes, never copied as memory.
struct DRIVE_INFO {
    quint8 driveType_u8 = 255;
    quint8 driveIndex_u8 = 255;
    quint8 systemIndex_u8 = 255;
    quint8 partIndex_u8 = 255;
    quint16 partType_u16 = PART_TYPE_NONE;
    quint64 startSector_u64 = ~quint64(0);
    quint64 sectorCount_u64 = ~quint64(0);
    quint64 reserved1_u64 = ~quint64(0);
    quint32 clusterSize_u32 = ~quint32(0);
    quint8 health_u8 = 255;
    quint64 reserved2_u64 = ~quint64(0);
    quint8 flags_u8 = 255;

    QString name_QS;
    QString serial_QS;
    QString path_QS;
    QString label_QS;
    QString letter_QS;

    // A drive's partition-table sector (0, or an extended boot record of the chain) that could
    // not be read: partitions listed behind it are missing. All ones when the table was read.
    // Not part of scan files.
    quint64 unreadableTableSector_u64 = ~quint64(0);
};

constexpr int DRIVE_INFO_FIXED_SIZE = 44;

void driveInfoFixedToBytes(const DRIVE_INFO& info, unsigned char out[DRIVE_INFO_FIXED_SIZE]);
void driveInfoFixedFromBytes(DRIVE_INFO& info, const unsigned char in[DRIVE_INFO_FIXED_SIZE]);

// Options and status of the worker. The worker and the user interface share it: the fields
// that change while an operation runs are atomic; the options are written before a start.
struct STATUS_INFO {
    std::atomic<quint8> stopped_u8{0};
    std::atomic<quint8> logEnabled_u8{0};
    std::atomic<quint32> errorCode_u32{0};
    // The first sector the drive did not give because it stopped answering in the running
    // (or last) operation; all ones while it answers. Set together with stopped_u8, so that
    // every loop that ends on a stop ends on a disconnection too.
    std::atomic<quint64> goneAt_u64{~quint64(0)};
    quint8 partScanType_u8 = 0;
    quint8 driveScanType_u8 = 0;
    quint8 useFatCopy_u8 = 0;
    quint8 useMftMirror_u8 = 0;
    quint16 fsMask_u16 = 0;
    quint16 elemFilter_u16 = 0;
    quint16 skipSectors_u16 = 1;
    quint8 readRetries_u8 = 1;
};

// Progress counters. Numbers are atomic because the user interface and the progress thread
// poll them while the worker writes; the two strings are reached only through a lock.
struct DISPLAY_INFO {
    std::atomic<quint8> progress_u8{0};
    std::atomic<quint8> subProgress_u8{0};
    std::atomic<quint32> dirCount_u32{0};
    std::atomic<quint32> fileCount_u32{0};
    std::atomic<quint32> selectedFolders_u32{0};
    std::atomic<quint32> selectedFiles_u32{0};
    // Files of the last save that could not be read or written whole.
    std::atomic<quint32> failedFiles_u32{0};
    // Files of the last save written whole but with unreadable sectors filled with zeros.
    std::atomic<quint32> damagedFiles_u32{0};
    // Files of the last save written whole, damaged ones included.
    std::atomic<quint32> savedFiles_u32{0};
    // MFT records the last partition scan could not read (it went on without them).
    std::atomic<quint32> unreadableRecords_u32{0};
    // Folder sectors the last FAT or exFAT scan could not read (it listed the rest).
    std::atomic<quint32> unreadableDirSectors_u32{0};
    // Partitions the last whole-drive search found by a FAT, NTFS or exFAT boot sector, by
    // an NTFS $MFT record and by a FAT directory cluster.
    std::atomic<quint32> partsByBootSector_u32{0};
    std::atomic<quint32> partsByMftRecord_u32{0};
    std::atomic<quint32> partsByDirCluster_u32{0};
    // Sectors the last whole-drive search could not read (it searched the rest of the range).
    std::atomic<quint64> unreadableSectors_u64{0};
    // FAT sectors the last FAT scan could not read (an entry lost in one copy came from the other).
    std::atomic<quint32> unreadableFatSectors_u32{0};
    std::atomic<quint64> total_u64{0};
    std::atomic<quint64> selectedSize_u64{0};
    std::atomic<quint64> currentSize_u64{0};
    std::atomic<quint64> totalLeft_u64{0};
    std::atomic<quint64> selectedSizeLeft_u64{0};
    std::atomic<quint64> currentSizeLeft_u64{0};
    std::atomic<quint64> currentPosition_u64{0};

    void setCurrentElement(const QString& name)
    {
        QMutexLocker lock(&m_textMutex);
        m_currentElement_QS = name;
    }
    QString currentElement() const
    {
        QMutexLocker lock(&m_textMutex);
        return m_currentElement_QS;
    }
    void setActivityTitle(const QString& title)
    {
        QMutexLocker lock(&m_textMutex);
        m_activityTitle_QS = title;
    }

    // Lowers a "left" counter without wrapping below zero.
    static void decreaseLeft(std::atomic<quint64>& left, quint64 amount)
    {
        quint64 old = left.load();
        while (!left.compare_exchange_weak(old, old > amount ? old - amount : 0)) {
        }
    }

private:
    mutable QMutex m_textMutex;
    QString m_currentElement_QS;
    QString m_activityTitle_QS;
};

// One ticked file that a save could not write clean: written with some sectors as zeros
// because they could not be read, or not written, and why. A save keeps one for each such
// file, in the order it met them (files it wrote clean have none).
struct SAVE_FILE_RESULT {
    enum : quint8 {
        SAVED_WITH_ZEROS = 0, // written whole; unreadableSectors_u64 of its sectors are zeros
        UNREADABLE = 1,       // not saved: its content, or where it lies, could not be read
        NOT_WRITTEN = 2,      // not saved: the destination refused the file, its folder or a write
        DESTINATION_FULL = 3, // not saved: no room was left on the destination
        STOPPED = 4,          // not saved: the save was stopped while the file was written
        CLUSTERS_REUSED = 5,  // not saved: a deleted file whose clusters another file holds now
        DRIVE_GONE = 6,       // not saved: the drive stopped answering while the file was read
    };
    quint8 outcome_u8 = SAVED_WITH_ZEROS;
    QString path_QS;    // path in the scanned tree below the partition's root, "/" between names
    QString savedAs_QS; // full path of the file written; empty when none was kept
    quint64 unreadableSectors_u64 = 0;
    quint32 code_u32 = 0; // the failure's code (6, 102, 103, 105, 106, 120, 431 ...); 0 when saved
    QString reason_QS;    // the system's words for a file or folder it refused; empty when none
    int error_i = 0;      // the OS error (errno) behind reason_QS where it is known; 0 when not

    bool saved() const { return outcome_u8 == SAVED_WITH_ZEROS; }
    // What became of the file in the log's words.
    const char* outcomeText() const
    {
        switch (outcome_u8) {
        case SAVED_WITH_ZEROS:
            return "SAVED WITH UNREADABLE SECTORS";
        case UNREADABLE:
            return "UNREADABLE";
        case NOT_WRITTEN:
            return "COULD NOT BE WRITTEN";
        case DESTINATION_FULL:
            return "DESTINATION FULL";
        case CLUSTERS_REUSED:
            return "ITS CLUSTERS NOW BELONG TO ANOTHER FILE";
        case DRIVE_GONE:
            return "THE DRIVE STOPPED ANSWERING";
        default:
            return "STOPPED";
        }
    }
};

inline void storeError(STATUS_INFO* status, quint32 code)
{
    if (status)
        status->errorCode_u32 = code;
}

inline bool stopRequested(const STATUS_INFO* status)
{
    return status && status->stopped_u8.load(std::memory_order_relaxed) != 0;
}

// True when the drive stopped answering in the running (or last) operation.
inline bool driveGone(const STATUS_INFO* status)
{
    return status && status->goneAt_u64.load(std::memory_order_relaxed) != ~quint64(0);
}

Q_DECLARE_METATYPE(DRIVE_INFO*)
