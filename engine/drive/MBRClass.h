#pragma once
// Reads a drive's PC partition table: the four entries of the master boot record and the
// chain of extended boot records behind an extended entry, into DRIVE_INFO records. It only
// reads; it does not create partition objects (HardDriveClass does) and never writes.

#include "engine/drive/EngineRecords.h"

#include <QList>
#include <QString>

class IOAccessClass;
class LoggerClass;

class MBRClass {
public:
    MBRClass() = default;

    void m_setIOAccess_v(IOAccessClass* io) { m_ioAccess_p = io; }
    void m_setStatusInfo_v(STATUS_INFO* status) { m_statusInfo_pSI = status; }
    void m_setLogger_v(LoggerClass* logger);
    void m_setDriveIndex_v(quint8 index) { m_driveIndex_u8 = index; }
    void m_writeLog_v(const QString& text);

    // Appends the records of the MBR and of its extended chain: 0, or all ones when the table
    // is missing or the chain cannot be followed to its end (the records read are kept).
    quint32 m_readPartitions_u32(QList<DRIVE_INFO>* records);
    // Appends the records of the EBR at `sector` and of the EBRs it links to; the result of
    // the last link followed, 0 when there is none, all ones on failure.
    quint32 m_readExtendedPartitions_u32(QList<DRIVE_INFO>* records, quint64 sector);
    // The first sector of the table that the last m_readPartitions_u32 could not read because
    // the drive failed there (0: the MBR itself, else an extended boot record), all ones when
    // none. A missing signature or a link past the drive's end is damage, not a failed read.
    quint64 m_getUnreadableSector_u64() const { return m_unreadableSector_u64; }

    // A drive holds at most this many partitions (indices 0 to 254; 255 names the drive).
    static constexpr int MAX_PARTITIONS = 255;
    // Extended boot records followed in one chain; a longer chain is damaged or hostile.
    static constexpr int MAX_EXTENDED_RECORDS = 1024;

private:
    IOAccessClass* m_ioAccess_p = nullptr;
    STATUS_INFO* m_statusInfo_pSI = nullptr;
    LoggerClass* m_logger_p = nullptr;
    quint8 m_driveIndex_u8 = 255;
    quint64 m_extendedStart_u64 = 0;
    quint64 m_unreadableSector_u64 = ~quint64(0);

    // Reads the table sector at `sector`; a failure where the drive could not read it is noted.
    bool readTableSector(quint64 sector, unsigned char* out);
    DRIVE_INFO entryRecord(const unsigned char* entry, quint64 base, bool primary, int index) const;
};
