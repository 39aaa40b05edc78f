#pragma once
// One partition of a drive: a table entry, a partition found by the drive search, a region or
// the RAW pseudo-partition of a search. It reads the partition's boot sector, makes and holds
// its file-system engine and hands scans and saves to it; the sector reader is the drive's.
// It owns its engine but does not free it on destruction: views may still show the tree.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/SalvageRead.h"
#include "engine/fs/StructureElement.h"

#include <QObject>
#include <QString>

#include <array>

class AbstractFileSystemClass;
class IOAccessClass;
class LoggerClass;
class NTFSClass;
class QIODevice;
class RawFilesClass;
struct EXFAT_GEOMETRY;
struct NTFS_GEOMETRY;

class LogicalDriveClass : public QObject {
    Q_OBJECT
public:
    LogicalDriveClass();
    ~LogicalDriveClass() override;
    LogicalDriveClass(const LogicalDriveClass&) = delete;
    LogicalDriveClass& operator=(const LogicalDriveClass&) = delete;

    void m_setIOAccess_v(IOAccessClass* io) { m_ioAccess_p = io; }
    void m_setDisplayInfo_v(DISPLAY_INFO* display) { m_displayInfo_pDI = display; }
    void m_setStatusInfo_v(STATUS_INFO* status) { m_statusInfo_pSI = status; }
    void m_setLogger_v(LoggerClass* logger);
    void m_setDriveInfo_v(const DRIVE_INFO& info) { m_driveInfo = info; }
    DRIVE_INFO* m_getDriveInfo_pDRV() { return &m_driveInfo; }
    quint8 m_getDriveType_u8() const { return m_driveInfo.driveType_u8; }
    quint64 m_getSectorCount_u64() const { return m_driveInfo.sectorCount_u64; }
    // Stores the size and passes it to the engine.
    void m_setSectorCount_v(quint64 sectors);

    STRUCTURE_ELEMENT* m_getRootElem_pSE();
    void m_setRootElem_v(STRUCTURE_ELEMENT* root);
    // True when the tree is partial: its scan was stopped before its end (a loaded tree keeps
    // what its file says).
    bool m_getScanStopped_b() const { return m_scanStopped_b; }
    void m_setScanStopped_v(bool stopped) { m_scanStopped_b = stopped; }

    // Reads the boot sector at the partition start and makes the engine of the partition type;
    // sets name, cluster size and health. 0, all ones, or the found-NTFS set-up's result.
    quint32 m_initFileSystem_u32(quint8 found);
    // Makes an engine without geometry (a loaded partition whose drive cannot be read).
    quint32 m_initInvalidPartition_u32();
    // Hands the drive's RAW search object to the engine: 0, or all ones (code 1 or 2).
    quint32 m_setRaw_u32(RawFilesClass* raw);
    // The engine's scan by STATUS_INFO::partScanType_u8: its result, or ERR_DRIVE_GONE when
    // the drive stopped answering during it (the tree then holds what was read before).
    quint32 m_scanDetectedPartition_u32();
    quint32 m_scanFoundPartition_u32();
    // Counts the folders and files of a RAW pseudo-partition's tree into DISPLAY_INFO.
    quint32 m_initRawElements_u32(STRUCTURE_ELEMENT* elem);
    // Writes the content of `elem` to `out` through the engine; the drive's reader must be open.
    quint32 m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem);
    // The sectors the last m_saveFile_u32 read, and those it filled with zeros (none without an engine).
    SalvageCount m_getSaveReads_SC() const;

    // Stores the mount point that stands for a drive letter and reads the volume's label.
    quint32 setLetter_v(const QString& letter);
    quint32 m_readPartLabel_u32();

    // The engine of the partition (whichever type), or null.
    AbstractFileSystemClass* m_getEngine_p() const { return m_engine_p; }
    // Gives up the engine and the RAW root to the caller, who frees them once no view shows
    // their elements any more (freeRetired).
    AbstractFileSystemClass* m_detachEngine_p();
    STRUCTURE_ELEMENT* m_detachRawRoot_pSE();
    // Frees an engine together with its element tree, and a RAW tree.
    static void freeRetired(AbstractFileSystemClass* engine, STRUCTURE_ELEMENT* rawRoot);

public slots:
    void m_writeLog_v(QString text);

private:
    // One row per engine: how the drive layer's lines name it, the partition types it serves
    // (0 fills the rest), how a partition of it is set up from its boot sector
    // (*final set when that result ends the set-up) and how it is made without one.
    struct ENGINE_ROW {
        const char* logName;
        std::array<quint16, 6> partTypes;
        quint32 (LogicalDriveClass::*setUp)(unsigned char* bootSector, quint8 found, bool* final);
        void (LogicalDriveClass::*setWithoutGeometry)();
    };
    enum : size_t { FAT_ROW, NTFS_ROW, EXFAT_ROW };
    static const std::array<ENGINE_ROW, 3> ENGINES;
    // The row of the engine that serves `partType`, or null.
    static const ENGINE_ROW* engineRowOf(quint16 partType);
    // The engine the partition type calls for, null when no engine serves the type (*row is
    // null then) or its engine was not made.
    AbstractFileSystemClass* typeEngine(const ENGINE_ROW** row) const;
    // What the drive layer's error lines call a missing engine of this row, or a type no
    // engine serves ("PART TYPE").
    static const char* rowLogName(const ENGINE_ROW* row);

    IOAccessClass* m_ioAccess_p = nullptr;
    DISPLAY_INFO* m_displayInfo_pDI = nullptr;
    STATUS_INFO* m_statusInfo_pSI = nullptr;
    DRIVE_INFO m_driveInfo;
    // The partition's engine, and the row it was made for: a type that another row serves
    // finds no engine.
    AbstractFileSystemClass* m_engine_p = nullptr;
    const ENGINE_ROW* m_engineRow_p = nullptr;
    STRUCTURE_ELEMENT* m_rawRoot_pSE = nullptr;
    LoggerClass* m_logger_p = nullptr;
    bool m_scanStopped_b = false;

    // Makes `engine` the partition's, for `row`, and hands it the drive's records.
    void attachEngine(AbstractFileSystemClass* engine, const ENGINE_ROW& row);
    void dropEngine();
    QString partitionName(const char* kind, quint8 found) const;
    quint32 scanPartition(bool found);

    // The set-up of each row from the partition's boot sector.
    quint32 setUpFat(unsigned char* bootSector, quint8 found, bool* final);
    quint32 setUpNtfs(unsigned char* bootSector, quint8 found, bool* final);
    quint32 setUpExfat(unsigned char* bootSector, quint8 found, bool* final);
    // Replaces a FAT volume's unusable boot sector by its FAT32 backup, when one that gives a
    // geometry lies at the copy position it names itself.
    void takeFat32Backup(unsigned char* bootSector);
    // Replaces a found NTFS volume's missing boot sector by the copy NTFS keeps in the
    // partition's last sector, when the copy names that sector as the volume's end.
    void takeNtfsBackup(unsigned char* bootSector);
    void initFat(const unsigned char* bootSector, quint8 found);
    // *setUpFromMft is set when a found partition without a usable boot sector was set up
    // from its MFT: the result is then that set-up's.
    quint32 initNtfs(const unsigned char* bootSector, quint8 found, bool* setUpFromMft);
    void initExfat(const unsigned char* bootSector, quint8 found, bool fromNtfsType);

    // Make the engine of the partition; a FAT engine without geometry starts where the
    // partition does.
    void setFatEngineWithoutGeometry();
    void setNtfsEngineWithoutGeometry();
    void setExfatEngineWithoutGeometry();
    NTFSClass* setNtfsEngine(const NTFS_GEOMETRY& geometry);
    void setExfatEngine(const EXFAT_GEOMETRY& geometry);
};
