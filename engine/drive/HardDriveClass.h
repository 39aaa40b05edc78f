#pragma once
// One physical drive, image file or the drive of a loaded scan: its record, its sector reader
// (shared with its partitions and their engines), its partition-table reader, its RAW search
// and its list of partitions. It reads the partition table and sets partitions up; it never
// writes to the source.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/MBRClass.h"
#include "engine/drive/SalvageRead.h"
#include "engine/fs/RawFilesClass.h"
#include "engine/fs/StructureElement.h"

#include <QList>
#include <QObject>
#include <QString>

class AbstractFileSystemClass;
class QIODevice;
namespace platform {
class OutputFolder;
class WriteBackCheck;
}
namespace savenames {
class UniqueNamer;
}
class LoggerClass;
class LogicalDriveClass;

class HardDriveClass : public QObject {
    Q_OBJECT
public:
    HardDriveClass();
    ~HardDriveClass() override;
    HardDriveClass(const HardDriveClass&) = delete;
    HardDriveClass& operator=(const HardDriveClass&) = delete;

    void m_setDisplayInfo_v(DISPLAY_INFO* display) { m_displayInfo_pDI = display; }
    void m_setStatusInfo_v(STATUS_INFO* status);
    void m_setLogger_v(LoggerClass* logger);

    DRIVE_INFO* m_getDriveInfo_pDRV() { return &m_driveInfo; }
    quint8 m_getDriveType_u8() const { return m_driveInfo.driveType_u8; }
    quint8 m_getSystemIndex_u8() const { return m_driveInfo.systemIndex_u8; }
    quint64 m_getSectorCount_u64() const { return m_driveInfo.sectorCount_u64; }
    QString m_getModel_QS() const { return m_driveInfo.name_QS; }
    QString m_getSerial_QS() const { return m_driveInfo.serial_QS; }
    QString m_getPath_QS() const { return m_driveInfo.path_QS; }
    quint8 m_getPartitionCount_u8() const { return quint8(m_partitions_QL.size()); }
    void m_setDriveType_v(quint8 type) { m_driveInfo.driveType_u8 = type; }
    void m_setDriveIndex_v(quint8 index) { m_driveInfo.driveIndex_u8 = index; }
    void m_setSystemIndex_v(quint8 index) { m_driveInfo.systemIndex_u8 = index; }
    void m_setModel_v(const QString& model) { m_driveInfo.name_QS = model; }
    void m_setSerial_v(const QString& serial) { m_driveInfo.serial_QS = serial; }
    void m_setPath_v(const QString& path) { m_driveInfo.path_QS = path; }

    // The drive's sector reader and RAW search, for the operations that read through them.
    IOAccessClass* m_getIOAccess_p() { return &m_ioAccess; }
    RawFilesClass* m_getRawFiles_p() { return &m_rawFiles; }

    // Partition p, or null (code 418) when the drive has no such partition.
    LogicalDriveClass* m_getPartition_pLDC(quint8 p);
    // Hands the RAW search to partition p before a scan: the partition's result, or all ones.
    quint32 m_setRaw_u32(quint8 p);
    // Deletes every partition; their engines and trees are kept until the drive goes.
    void m_clearPartitionList_v();

    // Points the sector reader at the drive and opens it: 0, or all ones when it cannot open.
    quint32 m_initDriveAccess_u32();
    // Measures the drive: 0, or all ones (code 405) when it has no size.
    quint32 m_initDrive_u32();
    // Replaces the partitions with those of the partition table (or the volume in sector 0):
    // 0, or all ones when the drive cannot be opened. A table sector the drive could not read
    // is kept in the drive record's unreadableTableSector_u64.
    quint32 m_detectPartitions_u32();
    // Makes a partition from `info` (whose path and index are set here) and appends it: 0, or
    // all ones when its file system cannot be set up or the drive is full.
    quint32 m_initPartition_u32(DRIVE_INFO* info, quint8 found);

    // Saving recovered files: writes the ticked elements of partition p below `destination`.
    // 0 when every ticked file was saved; ERR_DRIVE_GONE when the drive stopped answering (the
    // files after the one it left in were not tried); otherwise the code of the last failure.
    quint32 m_saveElements_u32(quint8 partition, const QString& destination);
    quint32 m_saveFilesRecursive_u32(quint8 partition, STRUCTURE_ELEMENT* dir, platform::OutputFolder& folder);
    quint32 m_saveSingleFile_u32(quint8 partition, STRUCTURE_ELEMENT* elem, platform::OutputFolder& folder,
                                 savenames::UniqueNamer& namer);
    quint32 m_saveRawFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem);
    quint8 m_getElemState_u8(STRUCTURE_ELEMENT* elem);
    quint32 m_setElemState_u32(STRUCTURE_ELEMENT* elem, quint8 state);
    // Files of the last save that could not be written whole.
    quint32 m_getFailedFiles_u32() const { return m_failedFiles_u32; }
    // Files of the last save written whole with unreadable sectors filled with zeros.
    quint32 m_getDamagedFiles_u32() const { return m_damagedFiles_u32; }
    // Files of the last save written whole and kept by the destination, damaged ones included.
    quint32 m_getSavedFiles_u32() const { return m_savedFiles_u32; }
    // Every file of the last save that was not written clean, with what became of it.
    const QList<SAVE_FILE_RESULT>& m_getSaveResults_QL() const { return m_saveResults_QL; }

    // Whole-drive search over sectors [first, end) (all ones: 0 and the drive's end). Replaces
    // the partitions with those it finds, announced by addPartition and updatePartition:
    // 0; ERR_DRIVE_UNREADABLE when no sector could be read (or the drive did not open); all
    // ones when some could not. DISPLAY_INFO::unreadableSectors_u64 counts those. A drive that
    // stops answering ends it as a stop does, keeping what was found: ERR_DRIVE_GONE, with
    // DISPLAY_INFO::currentPosition_u64 at the first sector not tested.
    quint32 m_driveScan_u32(quint64 firstSector, quint64 endSector);
    // The RAW step of the search for one sector; `openFile` tells (and is told) whether a RAW
    // file is open. 0, or all ones for missing arguments.
    quint32 m_checkRaw_u32(quint8* openFile, const unsigned char* sector, quint64 sectorNumber);
    class DriveSearch; // the state of one search (HardDriveSearch.cpp)
    // Adds a user region by the boot sector at its start; `region` gets type, index and name.
    // 0 when added, else all ones.
    quint32 m_addRegion_u32(DRIVE_INFO* region);
    // Copies element `elem` of partition p into a private preview file and announces it with
    // viewFile (kind 255 and no path on failure): 0 or the copy's result, all ones on failure,
    // ERR_DRIVE_GONE (and no file) when the drive stopped answering while it was read.
    quint32 m_savePreviewFile_u32(quint8 partition, STRUCTURE_ELEMENT elem);
    // The per-user folder that holds preview files (empty when there is none).
    static QString m_previewFolder_QS();
    // Preview kinds of viewFile, and the kind a name asks for (image, text or binary).
    enum : quint8 { PREVIEW_IMAGE = 0, PREVIEW_TEXT = 1, PREVIEW_BINARY = 2, PREVIEW_ERROR = 255 };
    static quint8 m_previewKind_u8(const QString& name);

    // Scan-structure files. Saving writes the drive's partitions (partition 255) or one
    // partition with its tree: 0 (whole drive), 2 (one partition), all ones on any failure.
    quint32 m_saveScanResult_u32(quint8 partition, const QString& path);
    // Writes the chain from `first` with everything below it: 0, all ones on a failed write.
    quint32 m_saveProgressElemsRecursive_u32(STRUCTURE_ELEMENT* first, QIODevice* out);
    // Loads whole-drive content from `position` (the partition count) into this drive: 0 when
    // the drive could be read and the content was whole, else all ones.
    quint32 m_loadProgress_u32(QIODevice* file, qint64 position);
    // Loads one partition and its tree from `position` (the partition record) as partition 0:
    // 0 when it was set up on the readable drive and the content was whole, else all ones.
    quint32 m_loadElemsFromStruct_u32(QIODevice* file, qint64 position);
    // Folders of the file of the last load into this drive that named themselves as their
    // parent, hung under their tree's root.
    quint32 m_getLoadRehungFolders_u32() const { return m_loadRehungFolders_u32; }
    // True when the content of the last load's file was all there and sound (a loader's all
    // ones may also mean only that the drive could not be read).
    bool m_getLoadWhole_b() const { return m_loadWhole_b; }
    // Where the last whole-drive search of this drive was stopped (the sector it had reached),
    // or all ones when it ran to its end; a loaded search keeps what its file says.
    quint64 m_getSearchStoppedAt_u64() const { return m_searchStoppedAt_u64; }
    void m_setSearchStoppedAt_v(quint64 sector) { m_searchStoppedAt_u64 = sector; }

private:
    // Records announced for partitions of a loaded drive that cannot be read; in no list.
    std::vector<std::unique_ptr<DRIVE_INFO>> m_nameOnlyRecords;
    quint32 m_loadRehungFolders_u32 = 0;
    bool m_loadWhole_b = false;
    quint64 m_searchStoppedAt_u64 = ~quint64(0);
    // m_initPartition_u32 for a partition record read back from a scan file.
    quint32 initLoadedPartition(DRIVE_INFO* record);

signals:
    void viewFile(QString path, quint8 kind);
    void addPartition(DRIVE_INFO* info);
    void updatePartition(quint8 index);

public slots:
    void m_writeLog_v(QString text);

private:
    MBRClass m_mbr;
    IOAccessClass m_ioAccess;
    DISPLAY_INFO* m_displayInfo_pDI = nullptr;
    STATUS_INFO* m_statusInfo_pSI = nullptr;
    DRIVE_INFO m_driveInfo;
    RawFilesClass m_rawFiles;
    quint8 m_rawActive_u8 = 0;
    LoggerClass* m_logger_p = nullptr;
    QList<LogicalDriveClass*> m_partitions_QL;

    // Engines and RAW trees of deleted partitions: a view may still show their elements.
    QList<AbstractFileSystemClass*> m_retiredEngines_QL;
    QList<STRUCTURE_ELEMENT*> m_retiredRawRoots_QL;

    bool volumeRecord(const unsigned char* sector, DRIVE_INFO* record);

    quint32 m_failedFiles_u32 = 0;
    quint32 m_damagedFiles_u32 = 0;
    quint32 m_savedFiles_u32 = 0;
    quint32 m_lastSaveError_u32 = 0;
    QList<SAVE_FILE_RESULT> m_saveResults_QL;
    // The sectors m_saveRawFile_u32 read for its last file, and those that failed.
    SalvageCount m_rawReads;

    // Records a file that was not written clean, as `outcome`, and counts it; `reason` is the
    // system's, when it refused a write, and `error` its OS error where that is known.
    void noteSaveResult(quint8 outcome, const STRUCTURE_ELEMENT* elem, const QString& savedAs, quint64 unreadable,
                        quint32 code, const QString& reason = QString(), int error = 0);
    // Counts `result` (at `replacing`, an entry of a file counted as saved with zeros, when
    // not -1) and logs a file not saved.
    void countSaveResult(const SAVE_FILE_RESULT& result, int replacing = -1);

    // The files of the running save written since the destination last said it kept what it
    // was given, in the order m_writeBack_p holds them (set while a save runs). They count as
    // saved until it says otherwise.
    struct UnconfirmedFile {
        STRUCTURE_ELEMENT* elem; // null when it failed in another way after all
        int damagedResult;       // its entry in m_saveResults_QL as saved with zeros, or -1
        QString loggedPath;
    };
    platform::WriteBackCheck* m_writeBack_p = nullptr;
    std::vector<UnconfirmedFile> m_unconfirmed;
    // Asks the destination about the files written since it was last asked; each one it did
    // not keep becomes a file not saved, ticked again.
    void confirmWritten();
    void lostAfterWriting(const UnconfirmedFile& file, int error);
};
