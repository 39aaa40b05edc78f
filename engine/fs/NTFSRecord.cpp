/*
 * Parses NTFS file records already in memory: checks the head, puts back the bytes the update
 * sequence array holds, walks the attributes and decodes their contents. The head check and
 * applyFixup belong before the walk, because an attribute may span the end of a 512-byte stride.
 * AttributeWalker hands out one Attribute at a time, whose content then goes to the matching
 * reader. ContentWitness gathers what it sees over a whole walk and answers afterwards.
 */
#include "engine/fs/NTFSRecord.h"

namespace ntfsrec {

namespace {
constexpr size_t RESIDENT_HEADER = 24;
constexpr size_t NONRESIDENT_HEADER = 64;
constexpr size_t MIN_HEADER = 16;
} // namespace

// The update sequence array must lie between the head and the first attribute: at 48 with 3
// entries it ends at 54, so attributes cannot start before that. The size test comes first because
// the subtraction below is unsigned and would wrap.
bool isRecordStart(ByteView record, quint32 recordSize)
{
    if (!record.equals(0, "FILE", 4) || recordSize < MIN_HEADER)
        return false;
    const quint32 first = record.le16(HEAD_FIRST_ATTRIBUTE);
    const quint32 arrayAt = record.le16(HEAD_USA_OFFSET);
    const quint32 arrayEnd = arrayAt + 2 * quint32(record.le16(HEAD_USA_COUNT));
    return arrayAt >= HEAD_END_3_0 && arrayEnd <= first && first <= recordSize - MIN_HEADER;
}

// The number sits at the end of the longer head; an array that starts earlier occupies those
// bytes.
bool headHasNumber(ByteView record) { return record.le16(HEAD_USA_OFFSET) >= HEAD_END_3_1; }

bool applyFixup(unsigned char* record, quint32 size)
{
    if (!record || size < 512)
        return false;
    const ByteView view(record, size);
    const quint32 offset = view.le16(HEAD_USA_OFFSET);
    const quint32 count = view.le16(HEAD_USA_COUNT);
    if (count <= 1)
        return true;
    // One entry for the sequence number and one for each 512-byte stride, no more.
    if (count > size / 512 + 1 || !view.has(offset, size_t(count) * 2))
        return false;
    // Entry 0 is the sequence number itself, so entry 1 goes to bytes 510 and 511, entry 2 to 1022
    // and 1023.
    for (quint32 i = 1; i < count; ++i) {
        const size_t end = size_t(512) * i - 2;
        record[end] = record[offset + 2 * i];
        record[end + 1] = record[offset + 2 * i + 1];
    }
    return true;
}

quint64 recordNumber(ByteView record, quint64 place)
{
    return headHasNumber(record) ? quint64(record.le32(HEAD_NUMBER)) : place;
}

// Extension records yield their base record's number, so all records of such a file share one key.
// The 48 bits leave out the sequence number above them.
quint64 recordKey(ByteView record, quint64 place)
{
    const quint64 base = record.le48(HEAD_BASE_RECORD);
    return base ? base : recordNumber(record, place);
}

AttributeWalker::AttributeWalker(ByteView record, quint32 firstOffset) : m_record(record), m_offset(firstOffset) {}

bool AttributeWalker::next(Attribute* out)
{
    if (m_done)
        return false;
    // Only the type is required here, as the end marker needs no length after it.
    if (!m_record.has(m_offset, 4)) {
        m_done = m_bad = true;
        return false;
    }
    const quint32 type = m_record.le32(m_offset);
    if (type == ATTR_END) {
        m_done = true;
        return false;
    }
    const quint32 length = m_record.le32(m_offset + 4);
    // The minimum also keeps the walk moving: a length of 0 would return the same attribute
    // forever.
    if (length < MIN_HEADER || !m_record.has(m_offset, length)) {
        m_done = m_bad = true;
        return false;
    }
    Attribute a;
    a.offset = quint32(m_offset);
    a.type = type;
    a.length = length;
    a.whole = m_record.sub(m_offset, length);
    a.nonResident = a.whole.u8(8) != 0;
    a.nameLength = a.whole.u8(9);
    const quint16 nameOffset = a.whole.le16(10);
    a.flags = a.whole.le16(12);
    const size_t header = a.nonResident ? NONRESIDENT_HEADER : RESIDENT_HEADER;
    if (length < header || (a.nameLength && !a.whole.has(nameOffset, size_t(a.nameLength) * 2))) {
        m_done = m_bad = true;
        return false;
    }
    if (a.nonResident) {
        a.lowVcn = a.whole.le64(16);
        a.highVcn = a.whole.le64(24);
        const quint16 runOffset = a.whole.le16(32);
        a.compressionUnit = a.whole.u8(34);
        a.allocatedSize = a.whole.le64(40);
        a.realSize = a.whole.le64(48);
        a.initializedSize = a.whole.le64(56);
        // A bad run list offset does not end the walk; the attribute is still handed out and the
        // caller must test this flag.
        a.runListValid = runOffset >= header && runOffset < length;
        if (a.runListValid)
            a.runList = a.whole.from(runOffset);
    } else {
        const quint32 contentLength = a.whole.le32(16);
        const quint16 contentOffset = a.whole.le16(20);
        a.contentValid = contentOffset >= RESIDENT_HEADER && a.whole.has(contentOffset, contentLength);
        if (a.contentValid)
            a.content = a.whole.sub(contentOffset, contentLength);
    }
    m_offset += length;
    *out = a;
    return true;
}

// Only the extent at VCN 0 reports the size. Later extents give 0, so adding up a file's extents
// counts it once.
bool dataSizeOf(const Attribute& a, quint64* size)
{
    if (!a.nonResident && !a.contentValid)
        return false;
    *size = a.nonResident ? (a.lowVcn == 0 ? a.realSize : 0) : a.content.size();
    return true;
}

FileName readFileName(ByteView content)
{
    FileName f;
    if (!content.has(0, 66))
        return f;
    const quint8 length = content.u8(64);
    // The name is counted in UTF-16 units: 8 characters need 66 + 16 = 82 bytes.
    if (!content.has(66, size_t(length) * 2))
        return f;
    f.parent = content.le48(0);
    f.creationTime = content.le64(8);
    f.writeTime = content.le64(16);
    f.accessTime = content.le64(32);
    f.flags = content.le32(56);
    f.nameSpace = content.u8(65);
    // Made at its size in one step: the element keeps this string for the life of the tree.
    f.name = QString(length, Qt::Uninitialized);
    QChar* out = f.name.data();
    for (int i = 0; i < length; ++i)
        out[i] = QChar(content.le16(66 + 2 * size_t(i)));
    f.valid = true;
    return f;
}

StandardInfo readStandardInfo(ByteView content)
{
    StandardInfo si;
    if (content.has(0, 32)) {
        si.creationTime = content.le64(0);
        si.writeTime = content.le64(8);
        si.accessTime = content.le64(24);
        si.haveTimes = true;
    }
    // Tested apart from the times: 32 bytes of content give times but no attributes, 36 give both.
    if (content.has(32, 4)) {
        si.attributes = content.le32(32);
        si.haveAttributes = true;
    }
    return si;
}

bool readListEntry(ByteView list, size_t offset, ListEntry* out)
{
    if (!list.has(offset, 24))
        return false;
    const quint16 length = list.le16(offset + 4);
    // At least 24 also guarantees that a caller stepping by length moves forward.
    if (length < 24 || !list.has(offset, length))
        return false;
    out->length = length;
    out->type = list.le32(offset);
    out->nameLength = list.u8(offset + 6);
    out->lowVcn = list.le64(offset + 8);
    out->record = list.le48(offset + 16);
    return true;
}

// Must see every attribute of the record before noContent is asked. Any doubt about a list counts
// as naming data.
void ContentWitness::see(const Attribute& a)
{
    if (a.type == ATTR_FILE_NAME) {
        m_name = true;
    } else if (a.type == ATTR_DATA && a.nameLength == 0) {
        m_data = true;
    } else if (a.type == ATTR_ATTRIBUTE_LIST) {
        m_list = true;
        // A list kept outside the record is not read here: it may name the data.
        if (a.nonResident || !a.contentValid) {
            m_listNamesData = true;
            return;
        }
        ListEntry entry;
        // With two 32-byte entries this ends at 64, the content size; if the second is broken it
        // stays at 32.
        size_t at = 0;
        for (; readListEntry(a.content, at, &entry); at += entry.length) {
            if (entry.type == ATTR_DATA && entry.nameLength == 0)
                m_listNamesData = true;
        }
        // A list that ends in a broken entry says nothing of what follows it.
        if (at < a.content.size())
            m_listNamesData = true;
    }
}

// True only for a base record of a non-directory. With a list, the name may stand in another
// record, so m_name is not asked for.
bool ContentWitness::noContent(ByteView record) const
{
    const bool base = record.le48(HEAD_BASE_RECORD) == 0;
    const bool directory = record.le16(HEAD_FLAGS) & RECORD_IS_DIRECTORY;
    // A record with neither a name nor a list to lead to one is no file (a record that was
    // made ready and never used).
    return base && !directory && !m_data && (m_list ? !m_listNamesData : m_name);
}

} // namespace ntfsrec
