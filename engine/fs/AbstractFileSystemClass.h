#pragma once
// The interface behind which the FAT, exFAT and NTFS engines sit: two scans of a partition
// from the table, two of a found partition, saving one element's content and a health
// check. It also carries the element helpers and the size and date texts every view uses,
// and the steps of a scan that all engines take alike.
// It owns the element tree of the last scan but does not free it on destruction.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/SalvageRead.h"
#include "engine/fs/StructureElement.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

class QIODevice;
class IOAccessClass;
class LoggerClass;
class RawFilesClass;

class AbstractFileSystemClass : public QObject {
    Q_OBJECT
public:
    AbstractFileSystemClass();
    ~AbstractFileSystemClass() override;

    virtual quint32 m_scanDetectedPartitionSimple_u32() = 0;
    virtual quint32 m_scanDetectedPartitionAdvanced_u32() = 0;
    virtual quint32 m_scanFoundPartitionSimple_u32() = 0;
    virtual quint32 m_scanFoundPartitionAdvanced_u32() = 0;
    virtual quint32 m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem) = 0;
    virtual quint8 m_checkHealth_u8() = 0;
    // Replaces the partition's sector count (a found partition whose size became known).
    virtual void m_setPartSize_v(quint64 sectors) = 0;

    // The sectors the last m_saveFile_u32 read for the content, and how many of them could
    // not be read and went into the file as zeros.
    const SalvageCount& m_getSaveReads() const { return m_saveReads; }

    void m_setLogger_v(LoggerClass* logger);
    void m_setIOAccess_v(IOAccessClass* io) { m_ioAccess_p = io; }
    void m_setDisplayInfo_v(DISPLAY_INFO* display) { m_displayInfo_pDI = display; }
    void m_setStatusInfo_v(STATUS_INFO* status) { m_statusInfo_pSI = status; }
    void m_setRawFiles_v(RawFilesClass* raw) { m_rawFiles_p = raw; }
    STRUCTURE_ELEMENT* m_getRootElem_pSE() const { return m_rootElem_pSE; }
    void m_setRootElem_v(STRUCTURE_ELEMENT* root) { m_rootElem_pSE = root; }

    // Element helpers shared by every engine and the drive layer.
    static quint32 m_allocElem_u32(STRUCTURE_ELEMENT** out);
    static quint32 m_freeElem_u32(STRUCTURE_ELEMENT** elem);
    static quint32 m_freeElemTree_u32(STRUCTURE_ELEMENT** head);
    static void m_reverseBytes_v(void* data, qint8 count);
    static QString m_fromWChar_QS(const wchar_t* text);

    static QString m_sizeText_QS(quint64 bytes);
    static QString m_dateText_QS(quint64 time);

    // The element filter: whether an entry with these attribute bits and deleted flag is
    // listed under STATUS_INFO::elemFilter_u16.
    static bool m_isListed_b(quint32 attributes, bool deleted, quint16 filter);

public slots:
    void m_writeLog_v(QString text);

protected:
    STRUCTURE_ELEMENT* m_rootElem_pSE = nullptr;
    IOAccessClass* m_ioAccess_p = nullptr;
    DISPLAY_INFO* m_displayInfo_pDI = nullptr;
    STATUS_INFO* m_statusInfo_pSI = nullptr;
    RawFilesClass* m_rawFiles_p = nullptr;
    quint8 m_rawEnabled_u8 = 0;
    LoggerClass* m_logger_p = nullptr;

    SalvageCount m_saveReads;

    bool stopped() const { return stopRequested(m_statusInfo_pSI); }
    // Whether the work on sectors already in memory is to end: on a stop, but not when the
    // drive stopped answering. Then nothing more is read, but what it gave before it went is
    // still gone through.
    bool stoppedInMemory() const { return stopped() && !driveGone(m_statusInfo_pSI); }
    // A read of file content for m_saveFile_u32 (see salvageRead), counted in m_saveReads. A
    // source that ends before the bytes needed stores the reader's read error, as a short
    // read of the reader does.
    bool readForSave(quint64 sector, quint64 needed, void* buffer, quint8* badSectors = nullptr);
    void setError(quint32 code) { storeError(m_statusInfo_pSI, code); }

    // Folder sectors the running scan could not read, each counted once a scan in
    // DISPLAY_INFO::unreadableDirSectors_u32; a scan empties it when it starts.
    QSet<quint64> m_unreadableFolderSectors;
    // Reads `bytes` of folder entries at `sector` keeping every sector that can be read: the
    // others come back zeroed and listed in *bad, and each is noted as below. False when the
    // read could not be tried or the source ends inside it.
    bool readFolderSectors(const char* prefix, quint64 sector, quint32 bytes, char* buffer, QVector<quint64>* bad);
    // Logs and counts `sector` as an unreadable folder sector, once a scan.
    void noteUnreadableFolderSector(const char* prefix, quint64 sector);
    // The scan's closing error line with the count, when any folder sector could not be read.
    void logUnreadableFolderSectors(const char* prefix, const char* scan);

    // Steps the engines' scans share, writing the engine's own log lines: `prefix` is its log
    // prefix ("(FC)", "(EC)", "(NC)"), `scan` names the scan in them ("SIMPLE" or "ADVANCED").

    // Opens the sector reader for a scan: false, with the CAN'T OPEN DRIVE line (and error 401
    // when there is no reader), when it cannot be opened.
    bool openForScan(const char* prefix, const char* scan);
    // Frees the tree of the last scan and makes the root of the next one, a folder with id
    // `rootId`; the caller stores it. Null, with the reader closed again and error 5, when no
    // element can be made.
    STRUCTURE_ELEMENT* newScanRoot(const char* prefix, const char* scan, quint64 rootId);

    // The RAW header search of an advanced scan. The start runs it when the drive's search
    // object is set and the element filter asks for it, and m_rawEnabled_u8 tells whether it
    // runs; the finish hands "RAW Files" over through `addRaw` (the engine's m_addRaw_u32)
    // when it ran, and frees the search's list either way.
    void startRawSearch(const char* prefix);
    void finishRawSearch(const char* prefix, const std::function<quint32()>& addRaw);

    // A folder "Unknown" for elements whose parent never turned up, under the folder with id
    // `parentId` but not linked to it: null when no element can be made.
    static STRUCTURE_ELEMENT* newUnknownFolder(quint64 parentId);
    // "Unknown" with the orphan chain `orphans` as its children, linked in as the root's last
    // child; the chain is empty afterwards. Nothing is made for an empty chain or without a
    // root. 0, or all ones with error 5 when no folder can be made (the orphans then stay).
    quint32 addNotListedFolder(const char* prefix, STRUCTURE_ELEMENT*& orphans);
    // "RAW Files" of the drive's RAW search as the root's last child. The search lets go of
    // it, so that it cannot reach into this tree again; a folder already in a tree stays where
    // it is. 0.
    quint32 handOverRawFolder(const char* prefix);
};
