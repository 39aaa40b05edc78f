/*
 * Reads a drive's partitions from the master boot record and the chain of extended boot records
 * behind it, appending a DRIVE_INFO for each to the caller's list. m_readPartitions_u32 checks
 * sector 0, takes the primary entries and then hands the extended partition's start to
 * m_readExtendedPartitions_u32, whose result becomes its own. Both read through readTableSector,
 * which remembers the first unreadable sector. Links in the chain count from m_extendedStart_u64,
 * so that must be set before the chain is walked.
 */
#include "engine/drive/MBRClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/VolumeBootSector.h"

#include <QSet>

#include <cstring>
#include <vector>

namespace {

// Four entries of 16 bytes from 446 end at 510, just where the two signature bytes begin.
constexpr int kTableOffset = 446;
constexpr int kEntrySize = 16;

bool isExtendedType(quint8 type) { return type == 0x05 || type == 0x0F; }

} // namespace

void MBRClass::m_setLogger_v(LoggerClass* logger)
{
    if (logger)
        m_logger_p = logger;
}

void MBRClass::m_writeLog_v(const QString& text)
{
    if (m_logger_p)
        m_logger_p->m_writeLog_v(text);
}

// Start sectors are stored relative to base: 0 for a primary entry, the record's own sector for a
// logical one. A logical entry with start 63 in a record at 15000 gives 15063. The sum is made in
// 64 bits, so it cannot wrap at 32.
DRIVE_INFO MBRClass::entryRecord(const unsigned char* entry, quint64 base, bool primary, int index) const
{
    const ByteView e(entry, kEntrySize);
    DRIVE_INFO r;
    r.driveType_u8 = DRIVE_TYPE_PARTITION;
    r.driveIndex_u8 = m_driveIndex_u8;
    r.partIndex_u8 = quint8(index);
    r.partType_u16 = e.u8(4);
    r.startSector_u64 = base + e.le32(8);
    r.sectorCount_u64 = e.le32(12);
    const bool active = e.u8(0) == 0x80;
    r.flags_u8 = quint8((primary ? DRIVE_FLAG_PRIMARY : 0) | (active ? DRIVE_FLAG_ACTIVE : 0));
    return r;
}

// All ones in m_unreadableSector_u64 means none so far; later failures do not replace the first. A
// read that fails for another reason is reported by the result alone.
bool MBRClass::readTableSector(quint64 sector, unsigned char* out)
{
    if (m_ioAccess_p->m_readExact_b(sector, 512, out))
        return true;
    if (m_unreadableSector_u64 == ~quint64(0) && m_ioAccess_p->m_isUnreadable_b(sector))
        m_unreadableSector_u64 = sector;
    return false;
}

// Appends to the list without clearing it, and partition indexes go on from its size. If the
// extended chain fails, the result is all ones although the primary partitions are already in the
// list.
quint32 MBRClass::m_readPartitions_u32(QList<DRIVE_INFO>* records)
{
    if (!records) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ PARTITIONS ERROR - INVALID OUTPUT LIST \r\n");
        return quint32(-1);
    }
    // Both are reset before the reader is tested, so a failed call leaves no values from an
    // earlier drive.
    m_extendedStart_u64 = 0;
    m_unreadableSector_u64 = ~quint64(0);
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ PARTITIONS ERROR - INVALID DRIVE ACCESS \r\n");
        storeError(m_statusInfo_pSI, ERR_NO_READER);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (MBRC) READ PARTITIONS \r\n");
    unsigned char sector[512];
    if (!readTableSector(0, sector)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ PARTITIONS ERROR - CAN'T READ DRIVE \r\n");
        return quint32(-1);
    }
    const ByteView s(sector, sizeof sector);
    // A volume boot sector carries the same signature; its boot code is no table.
    if (s.le16(510) != 0xAA55 || recogniseVolume(sector, BootCheck::Loose).fsType != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ PARTITIONS ERROR - NO MBR DETECTED \r\n");
        storeError(m_statusInfo_pSI, ERR_NO_MBR);
        return quint32(-1);
    }
    for (int i = 0; i < 4; ++i) {
        const unsigned char* entry = sector + kTableOffset + i * kEntrySize;
        const quint8 boot = entry[0];
        const quint8 type = entry[4];
        // Type 0 is an empty entry. A boot byte other than 0x00 or 0x80 is no valid entry and is
        // passed over without ending the table.
        if (type == 0 || (boot != 0x00 && boot != 0x80))
            continue;
        if (isExtendedType(type))
            m_extendedStart_u64 = ByteView(entry, kEntrySize).le32(8);
        else
            records->append(entryRecord(entry, 0, true, records->size()));
    }
    // Followed after all four entries, so the primary partitions come first in the list and have
    // the lowest indexes, wherever the extended entry stood.
    if (m_extendedStart_u64 != 0) {
        writeLogLine(m_logger_p, "\r\n (MBRC) READ PARTITIONS, GET EXTENDED \r\n");
        return m_readExtendedPartitions_u32(records, m_extendedStart_u64);
    }
    if (!records->isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (MBRC) READ PARTITIONS OK FOUND %1 \r\n", records->size());
        return 0;
    }
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ PARTITIONS ERROR - NO PARTITIONS \r\n");
    storeError(m_statusInfo_pSI, ERR_EMPTY_TABLE);
    return quint32(-1);
}

quint32 MBRClass::m_readExtendedPartitions_u32(QList<DRIVE_INFO>* records, quint64 sector)
{
    if (!records) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ EXTENDED PARTITIONS ERROR - INVALID OUTPUT LIST \r\n");
        return quint32(-1);
    }
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ PARTITIONS ERROR - INVALID DRIVE ACCESS \r\n");
        storeError(m_statusInfo_pSI, ERR_NO_READER);
        return quint32(-1);
    }

    // The chain is walked with an explicit stack: entries behind a link entry are appended
    // after the partitions of the records it leads to, as a nested walk would, but a long or
    // hostile chain cannot exhaust the call stack. The visited set ends a chain that loops.
    struct Frame {
        quint64 sector;
        unsigned char data[512];
        // The next of the four entries to look at; 4 means the record is done. It lets a record go
        // on where it left off once the records behind its link are finished.
        int next;
        quint32 result;
    };
    std::vector<Frame> stack;
    QSet<quint64> visited;
    quint32 finalResult = 0;
    bool abort = false;

    // Reads the record at `at` onto the stack; false (with its line logged) when it cannot.
    auto enter = [&](quint64 at) -> bool {
        writeLogLine(m_logger_p, "\r\n (MBRC) READ EXTENDED PARTITIONS, START %1 \r\n", at);
        Frame f;
        f.sector = at;
        f.next = 0;
        f.result = 0;
        if (!readTableSector(at, f.data)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ EXTENDED PARTITIONS ERROR - CAN'T READ DRIVE \r\n");
            return false;
        }
        if (ByteView(f.data, sizeof f.data).le16(510) != 0xAA55) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ EXTENDED PARTITIONS ERROR - NO MBR DETECTED \r\n");
            storeError(m_statusInfo_pSI, ERR_NO_EBR_SIGNATURE);
            return false;
        }
        // Marked only after a good read and signature, so the set's size counts the records really
        // entered.
        visited.insert(at);
        stack.push_back(f);
        return true;
    };

    if (!enter(sector))
        return quint32(-1);
    while (!stack.empty()) {
        Frame& f = stack.back();
        // After an abort the remaining entries are not looked at: the frames are popped one by
        // one, passing all ones down to the first record and so to the final result.
        if (abort || f.next >= 4) {
            const quint32 result = f.result;
            if (!abort)
                writeLogLine(m_logger_p, "\r\n (MBRC) READ EXTENDED PARTITIONS OK FOUND %1 \r\n", records->size());
            stack.pop_back();
            if (stack.empty())
                finalResult = abort ? quint32(-1) : result;
            else
                stack.back().result = abort ? quint32(-1) : result;
            continue;
        }
        const unsigned char* entry = f.data + kTableOffset + f.next * kEntrySize;
        // Advanced before the entry is handled, because entering a link may move f; the record
        // then resumes behind the link and does not follow it twice.
        ++f.next;
        const quint8 type = entry[4];
        if (type == 0)
            continue;
        if (isExtendedType(type)) {
            // Links count from the start of the whole extended partition, not from the present
            // record. With that start at 10000, a link of 5000 leads to 15000.
            const quint64 link = m_extendedStart_u64 + ByteView(entry, kEntrySize).le32(8);
            writeLogLine(m_logger_p, "\r\n (MBRC) READ EXTENDED PARTITIONS, READ EXTENT AT %1 \r\n", link);
            if (visited.contains(link)) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ EXTENDED PARTITIONS ERROR - CHAIN LOOPS AT %1 \r\n", link);
                f.result = quint32(-1);
                continue;
            }
            // Unlike a loop, which costs just the one link, reaching this limit ends the whole
            // walk. Partitions already appended stay in the list.
            if (visited.size() >= MAX_EXTENDED_RECORDS) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ EXTENDED PARTITIONS ERROR - CHAIN TOO LONG \r\n");
                abort = true;
                continue;
            }
            // `f` may move when the stack grows; a failed record pushes nothing.
            if (!enter(link))
                stack.back().result = quint32(-1);
            continue;
        }
        // The list also holds the primary partitions, so they count towards this limit.
        if (records->size() >= MAX_PARTITIONS) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (MBRC) READ EXTENDED PARTITIONS ERROR - TOO MANY PARTITIONS \r\n");
            abort = true;
            continue;
        }
        records->append(entryRecord(entry, f.sector, false, records->size()));
    }
    return finalResult;
}
