#pragma once
// The RAW file-header search of one drive: loads the signature list "headers.cfg", keeps a
// "RAW Files" folder with one folder per group of types, and is fed sectors one at a time by
// a searching caller. It reads no sector itself and owns no element once a caller has taken
// "RAW Files" into its tree.

#include "engine/drive/EngineRecords.h"
#include "engine/fs/StructureElement.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

class LoggerClass;

// One file type of the list.
struct RAW_HEADER {
    QString name_QS;
    QString extension_QS;
    QString signature_QS; // lower-case hexadecimal text, two digits a byte
    quint16 index_u16 = 0; // group index x 200 + position in the group

    // The signature decoded once at load; a signature that can never match a sector (odd
    // length, upper case, not hexadecimal, longer than a sector) is not matchable.
    QByteArray signatureBytes_QBA;
    bool matchable_b = false;
};

// One group of the list; its folder lies under "RAW Files" (null when it could not be made).
struct RAW_HEADER_GROUP {
    QString name_QS;
    QList<RAW_HEADER*> headers_QL;
    STRUCTURE_ELEMENT* folder_pSE = nullptr;
};

class RawFilesClass {
public:
    // Most types a group may hold and most groups a list may hold: the group index of a type
    // is taken back from index_u16 / 200 in one byte.
    static constexpr int MAX_TYPES_PER_GROUP = 200;
    static constexpr int MAX_GROUPS = 256;
    static constexpr int SECTOR_SIZE = int(SECTOR_BYTES);

    RawFilesClass();
    ~RawFilesClass();
    RawFilesClass(const RawFilesClass&) = delete;
    RawFilesClass& operator=(const RawFilesClass&) = delete;

    void m_setStatusInfo_v(STATUS_INFO* status) { m_statusInfo_pSI = status; }
    void m_setDisplayInfo_v(DISPLAY_INFO* display) { m_displayInfo_pDI = display; }
    // A null logger leaves the old one.
    void m_setLogger_v(LoggerClass* logger);
    void m_writeLog_v(const QString& text);

    STRUCTURE_ELEMENT* m_getRootElem_pSE() const { return m_rootElem_pSE; }
    // Also forgets the open file: it belongs to the tree of the old root.
    void m_setRootElem_v(STRUCTURE_ELEMENT* root);

    // Loads "headers.cfg" (current folder first, then the program's folder) and builds
    // "RAW Files" with its group folders. 0, or all ones with the code in STATUS_INFO.
    quint32 m_initRaw_u32();

    // Tests one 512-byte sector against the signatures, in list order. 0 when a RAW file
    // starts at this sector (an open file then ends before it), else all ones.
    quint32 m_addRawFile_u32(const void* sector, quint64 sectorNumber);

    // 1 when the sector is an end marker (8 zero bytes or 55 AA): an open file ends before it.
    quint8 m_checkFileEnd_u8(const void* sector, quint64 sectorNumber);

    // Ends the search at `endSector` (the sector after the last one searched): a file still
    // open runs up to it and no file is open afterwards. Callers make this call when their
    // sector loop ends, before they hang "RAW Files" into a tree.
    void m_closeOpenFile_v(quint64 endSector);

    // Frees the loaded list (groups and types); the elements stay. 0.
    quint32 m_clearRawElems_u32();

    const QList<RAW_HEADER_GROUP*>& m_getGroups_QL() const { return m_groups_QL; }
    STRUCTURE_ELEMENT* m_getOpenRawElem_pSE() const { return m_openRawElem_pSE; }

private:
    STATUS_INFO* m_statusInfo_pSI = nullptr;
    STRUCTURE_ELEMENT* m_rootElem_pSE = nullptr;
    STRUCTURE_ELEMENT* m_openRawElem_pSE = nullptr;
    QList<RAW_HEADER_GROUP*> m_groups_QL;
    LoggerClass* m_logger_p = nullptr;
    DISPLAY_INFO* m_displayInfo_pDI = nullptr;

    // Matchable types in list order, and for every first byte the positions in that order
    // of the types that can match a sector starting with it (empty signatures in all).
    std::vector<const RAW_HEADER*> m_matchOrder;
    std::vector<quint32> m_byFirstByte[256];

    bool loadList(const QByteArray& data);
    void freeList();
    void buildIndex();
    void endOpenFile(quint64 endSector);
    STRUCTURE_ELEMENT* groupFolder(quint8 group) const;
};
