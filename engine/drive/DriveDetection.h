#pragma once
// Builds the worker's drive list: probes the physical drives and the user's image files,
// measures them, reads each drive's model and serial, and maps mounted volumes (the stand-in
// for drive letters) onto the partitions read from the tables. It works on the list the
// worker owns; it keeps nothing of its own between calls.

#include "engine/drive/EngineRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class HardDriveClass;
class LoggerClass;

class DriveDetection {
public:
    DriveDetection(QList<HardDriveClass*>& drives, STATUS_INFO* status, DISPLAY_INFO* display, LoggerClass* logger);

    // Physical drives that may be probed, and misses in a row that end the probe.
    static constexpr int MAX_PHYSICAL_DRIVES = 16;
    static constexpr int MAX_MISSES = 5;

    // Appends every readable physical drive, then every readable image file of `imageFiles`.
    // 0 when the list holds a drive; all ones when it stays empty. No physical drive stores
    // code 404 even when image files were listed.
    quint32 m_initDrives_u32(const QStringList& imageFiles);
    // The physical drives the last m_initDrives_u32 could not open for lack of rights.
    QStringList m_refusedDrives_QL() const { return m_refused_QL; }
    // Fills model and serial of drive `index`: 0, or all ones (code 425) when it cannot be opened.
    quint32 m_readDriveIdentity_u32(quint8 index);
    // Gives each mounted volume's partition its mount point and label: 0, or all ones (codes
    // 419, 420) when the mount table cannot be read or holds no block-device volume.
    quint32 m_readPartitionLetters_u32();

    // Decodes an ATA identify text: two characters a 16-bit word, high byte first, trimmed.
    static QString m_swapAtaString_QS(const unsigned char* bytes, quint8 count);

private:
    QList<HardDriveClass*>& m_drives_QL;
    STATUS_INFO* m_statusInfo_pSI;
    DISPLAY_INFO* m_displayInfo_pDI;
    LoggerClass* m_logger_p;
    QStringList m_refused_QL;

    HardDriveClass* newDrive(const QString& path, quint8 systemIndex, quint8 type);
};
