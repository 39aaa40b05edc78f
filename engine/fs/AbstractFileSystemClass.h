#pragma once
// The interface behind which the FAT, exFAT and NTFS engines sit: two scans of a partition
// from the table, two of a found partition, saving one element's content and a health
// check. It also carries the element helpers and the size and date texts every view uses.
// It owns the element tree of the last scan but does not free it on destruction.

#include "engine/drive/EngineRecords.h"
#include "engine/fs/StructureElement.h"

#include <QObject>
#include <QString>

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

    bool stopped() const { return stopRequested(m_statusInfo_pSI); }
    void setError(quint32 code) { storeError(m_statusInfo_pSI, code); }
};
