#pragma once
// The engine's front door: a thread object that owns the drive list, the status and progress
// records and the log. The user interface starts engine work only through its starters; run()
// performs the one stored operation in the worker thread and reports through queued signals.
// Getters and setters for the records run in the caller's thread without a lock.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/StructureElement.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <deque>
#include <functional>
#include <mutex>


class HardDriveClass;

class HardwareInterface : public QThread {
    Q_OBJECT
public:
    explicit HardwareInterface(QObject* parent = nullptr);
    ~HardwareInterface() override;

    // Starters: each stores its operation and arguments and starts the thread. They return 0
    // when the operation started, all ones when it did not: a bad drive index, or another
    // operation still running. A started operation always ends with operationEnded.
    quint32 m_startDriveScan_u32(quint8 drive, quint64 startSector, quint64 endSector);
    quint32 m_startPartitionScan_u32(quint8 drive, quint8 partition, quint8 found);
    quint32 m_startRecovery_u32(quint8 drive, quint8 partition, const QString& destination);
    quint32 m_startGetDrives_u32();
    quint32 m_startSaveStruct_u32(quint8 drive, quint8 partition, const QString& path);
    quint32 m_startLoadStruct_u32(const QString& path);

    // Drives and partitions.
    quint8 m_getDriveCount_u8();
    quint64 m_getSectorCount_u64(quint8 drive);
    quint8 m_getPartitionCount_u8(quint8 drive);
    DRIVE_INFO* m_getDriveInfo_pDRV(quint8 drive, quint8 partition);
    // Partition `index` of the running or last search or scan load as the window was last
    // handed it (m_addPartition, m_updatePartition): a copy the worker made, not its record;
    // null past the list. Valid until the next search or scan load; the window's thread only.
    const DRIVE_INFO* m_getFoundPartition_pDRV(quint8 index) const;
    QString m_getPartitionTypeName_QS(quint16 type);
    void m_addImageFile_v(const QString& path);
    HardDriveClass* m_getDrive_pHDC(quint8 drive);

    // Run in the user interface thread while no operation runs. A preview writes element
    // `elem` of the partition to a private file; m_preview follows from the event loop.
    quint32 m_savePreviewFile_u32(quint8 drive, quint8 partition, STRUCTURE_ELEMENT elem);
    // Adds a user region to the drive: the drive's result, or all ones.
    quint32 m_addNewRegion_u32(DRIVE_INFO* region, quint8 drive);

    // STATUS_INFO and worker state.
    quint8 m_getStopped_u8() const { return m_statusInfo.stopped_u8; }
    void m_setStopped_v(quint8 value) { m_statusInfo.stopped_u8 = value; }
    void m_setLogEnabled_v(quint8 value) { m_statusInfo.logEnabled_u8 = value; }
    quint8 m_getDriveScanType_u8() const { return m_statusInfo.driveScanType_u8; }
    void m_setPartScanType_v(quint8 value) { m_statusInfo.partScanType_u8 = value; }
    void m_setDriveScanType_v(quint8 value) { m_statusInfo.driveScanType_u8 = value; }
    void m_setUseFatCopy_v(quint8 value) { m_statusInfo.useFatCopy_u8 = value; }
    void m_setUseMftMirror_v(quint8 value) { m_statusInfo.useMftMirror_u8 = value; }
    void m_setFsMask_v(quint16 value) { m_statusInfo.fsMask_u16 = value; }
    void m_setElemFilter_v(quint16 value) { m_statusInfo.elemFilter_u16 = value; }
    void m_setLogPath_v(const QString& path);
    // Started when the running operation began; the user interface estimates the time left from it.
    QElapsedTimer m_getStartTime() const;
    quint8 m_getOperation_u8() const { return m_operation_u8; }
    quint32 m_getErrorCode_u32() const { return m_statusInfo.errorCode_u32; }
    // The first sector the drive did not give because it stopped answering (it may have
    // been disconnected) in the running or last operation or preview; all ones when it answered.
    quint64 m_getDriveGoneAt_u64() const { return m_statusInfo.goneAt_u64; }
    // What the last partition scan or file save returned, read once the operation has ended:
    // ERR_FILE_SYSTEM_UNREADABLE for a scan that could read nothing of its file system,
    // ERR_DESTINATION_ON_SOURCE for a save refused because its folder lies on the source.
    quint32 m_getLastResult_u32() const { return m_lastResult_u32; }
    void m_writeLog_v(const QString& text, LogKind kind = LogKind::Step) { m_logger.m_writeLine_v(text, kind); }
    // The path of the drive the last loaded scan names, when that drive was not found (the
    // scan was loaded onto the placeholder drive); empty otherwise. Read once the load ended.
    QString m_getAbsentDrivePath_QS() const { return m_absentDrivePath_QS; }
    // Folders of the last loaded scan file that named themselves as their parent: the file was
    // damaged, and they were hung under their tree's root. Read once the load ended.
    quint32 m_getLoadRehungFolders_u32() const { return m_loadRehungFolders_u32; }
    // The record the last scan load announced as loaded (the drive's, or its one partition's),
    // and whether the file was read whole onto a readable drive; null and false when nothing
    // of it could be read. Read once the load ended.
    DRIVE_INFO* m_getLoadedRecord_pDRV() const { return m_loadedRecord_pDRV; }
    bool m_getLoadOk_b() const { return m_loadOk_b; }
    // 1 when the last loaded scan file was cut short or damaged, so that only a part of it was
    // read; also when its drive is absent. Read once the load ended.
    quint8 m_getLoadIncomplete_u8() const { return m_loadIncomplete_u8; }
    // Where the drive's last whole-drive search was stopped (the sector it had reached), all
    // ones when it ran to its end or the drive is not in the list. A loaded search: what its
    // file says.
    quint64 m_getSearchStoppedAt_u64(quint8 drive) const;
    // 1 when the partition's tree is partial because its scan was stopped (a RAW
    // pseudo-partition's when the search that filled it was); a loaded tree: what its file says,
    // and 1 also when the file was cut short or damaged inside it.
    quint8 m_getScanStopped_u8(quint8 drive, quint8 partition) const;
    // Drives the last detection found but could not open for lack of rights; read once it ended.
    QStringList m_getRefusedDrives_QL() const { return m_refusedDrives_QL; }

    // DISPLAY_INFO.
    quint8 m_getProgress_u8() const { return m_displayInfo_DI.progress_u8; }
    quint8 m_getSubProgress_u8() const { return m_displayInfo_DI.subProgress_u8; }
    quint32 m_getDirCount_u32() const { return m_displayInfo_DI.dirCount_u32; }
    quint32 m_getFileCount_u32() const { return m_displayInfo_DI.fileCount_u32; }
    quint32 m_getSelectedFolders_u32() const { return m_displayInfo_DI.selectedFolders_u32; }
    quint32 m_getSelectedFiles_u32() const { return m_displayInfo_DI.selectedFiles_u32; }
    quint32 m_getFailedFiles_u32() const { return m_displayInfo_DI.failedFiles_u32; }
    quint32 m_getDamagedFiles_u32() const { return m_displayInfo_DI.damagedFiles_u32; }
    quint32 m_getSavedFiles_u32() const { return m_displayInfo_DI.savedFiles_u32; }
    // Every file of the last file save that was not written clean (saved with zeros for
    // unreadable sectors, or not saved, and why), in the order the save met them; complete
    // once the save has ended.
    QList<SAVE_FILE_RESULT> m_getSaveResults_QL() const;
    // MFT records the last partition scan skipped because they could not be read.
    quint32 m_getUnreadableRecords_u32() const { return m_displayInfo_DI.unreadableRecords_u32; }
    // Folder sectors the last FAT or exFAT partition scan could not read.
    quint32 m_getUnreadableDirSectors_u32() const { return m_displayInfo_DI.unreadableDirSectors_u32; }
    // Partitions the last whole-drive search found by a boot sector, by an NTFS $MFT record
    // and by a FAT directory cluster.
    quint32 m_getPartsByBootSector_u32() const { return m_displayInfo_DI.partsByBootSector_u32; }
    quint32 m_getPartsByMftRecord_u32() const { return m_displayInfo_DI.partsByMftRecord_u32; }
    quint32 m_getPartsByDirCluster_u32() const { return m_displayInfo_DI.partsByDirCluster_u32; }
    // Sectors the last whole-drive search could not read.
    quint64 m_getUnreadableSectors_u64() const { return m_displayInfo_DI.unreadableSectors_u64; }
    // FAT sectors the last FAT partition scan could not read.
    quint32 m_getUnreadableFatSectors_u32() const { return m_displayInfo_DI.unreadableFatSectors_u32; }
    quint64 m_getTotal_u64() const { return m_displayInfo_DI.total_u64; }
    quint64 m_getSelectedSize_u64() const { return m_displayInfo_DI.selectedSize_u64; }
    quint64 m_getCurrentSize_u64() const { return m_displayInfo_DI.currentSize_u64; }
    quint64 m_getTotalLeft_u64() const { return m_displayInfo_DI.totalLeft_u64; }
    quint64 m_getSelectedSizeLeft_u64() const { return m_displayInfo_DI.selectedSizeLeft_u64; }
    quint64 m_getCurrentSizeLeft_u64() const { return m_displayInfo_DI.currentSizeLeft_u64; }
    quint64 m_getCurrentPosition_u64() const { return m_displayInfo_DI.currentPosition_u64; }
    QString m_getCurrentElement_QS() const { return m_displayInfo_DI.currentElement(); }

    void m_setProgress_v(quint8 percent) { m_displayInfo_DI.progress_u8 = percent > 100 ? 100 : percent; }
    void m_setSubProgress_v(quint8 percent) { m_displayInfo_DI.subProgress_u8 = percent > 100 ? 100 : percent; }
    void m_setSelectedFolders_v(quint32 n) { m_displayInfo_DI.selectedFolders_u32 = n; }
    void m_setSelectedFiles_v(quint32 n) { m_displayInfo_DI.selectedFiles_u32 = n; }
    void m_setSelectedSize_v(quint64 n) { m_displayInfo_DI.selectedSize_u64 = n; }
    void m_setSelectedSizeLeft_v(quint64 n) { m_displayInfo_DI.selectedSizeLeft_u64 = n; }
    void m_changeSelectedFolders_v(quint32 n, quint8 add);
    void m_changeSelectedFiles_v(quint32 n, quint8 add);
    void m_changeSelectedSize_v(quint64 n, quint8 add);
    void m_changeSelectedSizeLeft_v(quint64 n, quint8 add);

    // Adds the number of descendants of `elem` to `counter`; all ones for a null element.
    quint32 m_countElements_u32(STRUCTURE_ELEMENT* elem, quint64& counter);

    STATUS_INFO* m_getStatusInfo_pSI() { return &m_statusInfo; }
    LoggerClass* m_getLogger_p() { return &m_logger; }

    // Stops a running operation and waits for it (used before the object goes away).
    void m_stopAndWait_v();

signals:
    void m_addDrive(DRIVE_INFO* info);
    // A partition a search found or a scan load read, emitted in the window's thread: `info`
    // is the copy the worker made when it announced it (m_getFoundPartition_pDRV), never the
    // engine's record, which the search goes on changing. m_updatePartition: the partition of
    // that index changed (a size found later, a new name); its new copy is in the same place.
    void m_addPartition(DRIVE_INFO* info);
    void m_updatePartition(quint8 index);
    void m_buildTree(STRUCTURE_ELEMENT* root);
    void m_driveScanFinished();
    void m_detectingDrivesFinished();
    void m_loadingStructFinished(quint16 result, DRIVE_INFO* info, bool ok);
    void m_savingStructFinished(quint32 result);
    void m_preview(QString path, quint8 kind);
    // Every operation ends with this, once, after its own signals, when the operation code is
    // none again and the log is flushed. `result`: what the operation returned (the search,
    // scan or save result, the scan-file writer's 0, 2 or all ones); a load's LOAD_STRUCT_*
    // code, or ERR_SCAN_FILE_CANT_OPEN or ERR_NOT_SCAN_FILE when the file could not be opened
    // or read.
    void operationEnded(quint8 operation, quint32 result);

public slots:
    void m_addPart(DRIVE_INFO* info);
    void m_updatePart(quint8 index);
    void m_previewFile(QString path, quint8 kind);

private slots:
    // In the window's thread: takes the next found partition the worker handed over and tells
    // the window (m_addPartition or m_updatePartition).
    void takeFoundHandOver();

protected:
    void run() override;

private:
    DISPLAY_INFO m_displayInfo_DI;
    STATUS_INFO m_statusInfo;
    QString m_logPath_QS;
    QList<HardDriveClass*> m_drives_QL;
    QStringList m_imageFiles_QL;
    QString m_absentDrivePath_QS;
    DRIVE_INFO* m_loadedRecord_pDRV = nullptr;
    bool m_loadOk_b = false;
    quint32 m_loadRehungFolders_u32 = 0;
    quint8 m_loadIncomplete_u8 = 0;
    QStringList m_refusedDrives_QL;
    quint64 m_rangeStart_u64 = 0;
    quint64 m_rangeEnd_u64 = 0;
    std::atomic<quint8> m_operation_u8{OPERATION_NONE};
    std::atomic<quint32> m_lastResult_u32{0};
    quint8 m_drive_u8 = 0;
    quint8 m_partition_u8 = PART_INDEX_DRIVE;
    quint8 m_found_u8 = 0;
    QString m_path_QS;
    mutable QMutex m_startTimeMutex;
    QElapsedTimer m_startTime;
    LoggerClass m_logger;
    QPointer<HardDriveClass> m_previewDrive_p; // the drive whose preview is on its way
    mutable QMutex m_saveResultsMutex;
    QList<SAVE_FILE_RESULT> m_saveResults_QL;
    // Drives a scan load replaced: the window may still show their records until it has taken
    // the load's final signal, so they are freed after it, in the window's thread.
    QMutex m_retiredDrivesMutex;
    QList<HardDriveClass*> m_retiredDrives_QL;
    // Found partitions on their way to the window: the worker copies a record into the queue,
    // under the lock, when it announces or changes it (a new list when a search or load
    // begins to announce); the window's thread takes one entry for each one put in. A
    // standard mutex, whose locking ThreadSanitizer sees (QMutex locks inside Qt, unseen).
    struct FoundHandOver {
        enum Kind { NewList, Added, Changed } kind = NewList;
        quint8 index = 0; // of a changed partition
        DRIVE_INFO record;
    };
    std::mutex m_handOverMutex;
    QList<FoundHandOver> m_handOver_QL;
    // What the window was handed, by partition index; its elements stay where they are as it
    // grows, so the pointers m_addPartition carries stay valid until the next list.
    std::deque<DRIVE_INFO> m_found;
    // In the worker: queues a copy of `record` for the window's thread.
    void handOverFound(FoundHandOver::Kind kind, quint8 index, const DRIVE_INFO& record);

    // Stores the arguments of `operation` and starts the thread: 0, or -1 while another runs.
    quint32 startOperation(quint8 operation, const std::function<void()>& storeArguments);
    // A starter's answer to a drive index past the list: its log line, error 417, -1.
    template <typename... Args>
    quint32 rejectDriveIndex(const char* logLine, const Args&... args)
    {
        writeLogLine(&m_logger, LogKind::Error, logLine, args...);
        storeError(&m_statusInfo, ERR_BAD_DRIVE_INDEX);
        return quint32(-1);
    }
    void m_clearDrives_v();
    void m_releaseRetiredDrives_v();

    // Each performs its operation in the worker and returns its result for operationEnded.
    quint32 runScanDrive();
    quint32 runScanPartition();
    quint32 runRecoverFiles();
    quint32 runGetDrives();
    quint32 runSaveStruct();
    quint32 runLoadStruct();
    // Makes a new drive object for the drive a loaded scan's record names, into *drive, without
    // touching the drive list: 0, or all ones when it is not present (or cannot be measured).
    quint32 m_searchLoadedDrive_u32(DRIVE_INFO* record, HardDriveClass** drive);
    // The stand-in for the drive of a loaded scan that is not here.
    HardDriveClass* newPlaceholderDrive();
};
