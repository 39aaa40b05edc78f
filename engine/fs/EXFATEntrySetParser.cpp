#include "engine/fs/EXFATEntrySetParser.h"

#include "engine/drive/EngineRecords.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ElementNames.h"
#include "engine/fs/EXFATClass.h"

#include <utility>

using namespace exfatentry;

namespace {

// Stream-extension flag: the clusters are consecutive and the FAT is not kept for them.
constexpr quint8 STREAM_NO_FAT_CHAIN = 0x02;

// Attributes, directory and deleted flags and the three dates of a file entry.
void fillFromFileEntry(STRUCTURE_ELEMENT* elem, const ByteView& entry)
{
    elem->isDeleted_u8 = (entry.u8(0) & IN_USE) ? 0 : 1;
    elem->attributes_u32 = entry.le16(4);
    elem->isDir_u8 = (elem->attributes_u32 & 0x10) ? 1 : 0;
    // The upper halves of the timestamps are the DOS dates.
    elem->creationTime_u64 = entry.le32(8) >> 16;
    elem->writeTime_u64 = entry.le32(12) >> 16;
    elem->accessTime_u64 = entry.le32(16) >> 16;
}

// First cluster, sizes and NoFatChain of a stream entry; returns the name length in characters.
quint8 fillFromStreamEntry(STRUCTURE_ELEMENT* elem, const ByteView& entry, quint64 parentId)
{
    const quint64 validLength = entry.le64(8);
    const quint64 dataLength = entry.le64(24);
    elem->id_u64 = entry.le32(20);
    elem->parentId_u64 = parentId;
    elem->size_u64 = dataLength;
    if (entry.u8(1) & STREAM_NO_FAT_CHAIN)
        elem->attributes_u32 |= EXFATClass::ATTR_NO_FAT_CHAIN;
    else
        elem->attributes_u32 &= ~EXFATClass::ATTR_NO_FAT_CHAIN;
    // A preallocated file: what lies past the valid length was never written and reads as
    // zeros. Kept as the byte range {0, valid length} of the content.
    elem->extents_QL.clear();
    if (validLength < dataLength) {
        EXTENT valid;
        valid.start_u64 = 0;
        valid.length_u64 = validLength;
        elem->extents_QL.append(valid);
    }
    return entry.u8(3);
}

// Appends the characters of a name entry that the name length still leaves room for: true
// once the name is complete.
bool takeNameEntry(const ByteView& entry, QString& name, quint32& nameLeft)
{
    const quint32 take = qMin<quint32>(nameLeft, 15);
    for (quint32 k = 0; k < take; ++k)
        name.append(QChar(entry.le16(2 + 2 * k)));
    nameLeft -= take;
    return nameLeft == 0;
}

} // namespace

EXFATEntrySetParser::EXFATEntrySetParser(EndRule rule, const char* step, quint64 parentId, Sink finished,
                                         LoggerClass* logger, STATUS_INFO* status)
    : m_rule(rule),
      m_step(step),
      m_parentId_u64(parentId),
      m_finished(std::move(finished)),
      m_logger_p(logger),
      m_statusInfo_pSI(status)
{
}

EXFATEntrySetParser::~EXFATEntrySetParser() { drop(); }

void EXFATEntrySetParser::drop() { AbstractFileSystemClass::m_freeElem_u32(&m_current_pSE); }

void EXFATEntrySetParser::passOver()
{
    drop();
    ++m_index_u64;
}

void EXFATEntrySetParser::take(const ByteView& entry)
{
    const quint64 index = m_index_u64++;
    const quint8 type = entry.u8(0);
    const bool byCount = m_rule == EndRule::DropIncomplete;
    // The set's secondary count is over and its name is still short: it is incomplete.
    if (byCount && m_current_pSE && index > m_setEnd_u64)
        drop();

    if (isFile(type)) {
        writeLogLine(m_logger_p, "\r\n (EC) %1, READ META1 \r\n", m_step);
        drop();
        m_name_QS.clear();
        const quint8 secondaries = entry.u8(1);
        if (byCount && index + secondaries >= m_folderEntries_u64) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) %1 ERROR - ENTRY SET PAST FOLDER END \r\n", m_step);
            return;
        }
        if (AbstractFileSystemClass::m_allocElem_u32(&m_current_pSE) != 0) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) %1 ERROR - CAN'T ALLOCATE ELEM \r\n", m_step);
            storeError(m_statusInfo_pSI, ERR_ALLOC_ELEM);
            m_current_pSE = nullptr;
            return;
        }
        fillFromFileEntry(m_current_pSE, entry);
        m_setEnd_u64 = index + secondaries;
        m_streamRead_b = false;
        m_nameLeft_u32 = 0;
        return;
    }
    if (isStream(type)) {
        writeLogLine(m_logger_p, "\r\n (EC) %1, READ META2 \r\n", m_step);
        if (m_current_pSE && !(byCount && m_streamRead_b)) {
            m_nameLeft_u32 = fillFromStreamEntry(m_current_pSE, entry, m_parentId_u64);
            m_streamRead_b = true;
        }
        return;
    }
    if (isName(type)) {
        writeLogLine(m_logger_p, "\r\n (EC) %1, READ NAME \r\n", m_step);
        if (!m_current_pSE)
            return;
        // Name entries before the stream entry: the set is broken.
        if (!m_streamRead_b) {
            drop();
            return;
        }
        if (takeNameEntry(entry, m_name_QS, m_nameLeft_u32))
            finish(true);
        return;
    }
    if (byCount && isVolumeEntry(type))
        return;
    // Any other entry, an unused one included, ends the set.
    if (!byCount && m_current_pSE && m_streamRead_b)
        finish(false);
    else
        drop();
}

void EXFATEntrySetParser::finish(bool whole)
{
    STRUCTURE_ELEMENT* elem = m_current_pSE;
    m_current_pSE = nullptr;
    QString name = m_name_QS;
    if (!whole && name.isEmpty())
        name = (elem->isDir_u8 ? QStringLiteral("DIR") : QStringLiteral("FILE")) + QString::number(elem->id_u64);
    const int nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.truncate(nul);
    // "." and ".." would lead a saved folder out of its place; an empty name names nothing.
    elem->name_QS = elementnames::clean(name, elem->isDir_u8, elem->id_u64);
    m_finished(elem);
}
