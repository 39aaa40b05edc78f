#pragma once
// Checked reading of one NTFS MFT record: the update-sequence fix-up and a walk over its
// attribute headers in which every offset and length is tested against the record before
// it is used. It knows the on-disk layout only; it reads no drive and builds no elements.

#include "engine/fs/ByteView.h"

#include <QString>

namespace ntfsrec {

enum : quint32 {
    ATTR_STANDARD_INFORMATION = 0x10,
    ATTR_ATTRIBUTE_LIST = 0x20,
    ATTR_FILE_NAME = 0x30,
    ATTR_DATA = 0x80,
    ATTR_END = 0xFFFFFFFF,
};

enum : quint16 {
    ATTR_FLAG_COMPRESSED = 0x0001,
    ATTR_FLAG_ENCRYPTED = 0x4000,
    ATTR_FLAG_SPARSE = 0x8000,
};

enum : quint16 {
    RECORD_IN_USE = 0x0001,
    RECORD_IS_DIRECTORY = 0x0002,
};

// The head of an MFT record. NTFS 3.1 heads go on to the record's own number and start the
// update-sequence array behind it, at 0x30; NTFS 3.0 heads end, and start the array, at 0x2A.
enum : size_t {
    HEAD_USA_OFFSET = 4,
    HEAD_USA_COUNT = 6,
    HEAD_FIRST_ATTRIBUTE = 20,
    HEAD_FLAGS = 22,
    HEAD_ALLOCATED_SIZE = 28,
    HEAD_BASE_RECORD = 32, // 48 bits; 0 in a base record
    HEAD_NUMBER = 44,      // NTFS 3.1 heads only
    HEAD_END_3_0 = 42,
    HEAD_END_3_1 = 48,
};

// The one test of an MFT record head, of NTFS 3.0 or 3.1: "FILE", an update-sequence array
// between the head's fields and the first attribute, and a first attribute that leaves room
// for an attribute header before the end of a record of `recordSize` bytes. It reads the
// head only, so the first sector of a record will do.
bool isRecordStart(ByteView record, quint32 recordSize);

// Whether the head carries the record's own number (NTFS 3.1).
bool headHasNumber(ByteView record);

// Applies the update-sequence fix-up in place. False (and nothing changed) when the array
// lies outside the record or has more entries than the record has 512-byte strides.
bool applyFixup(unsigned char* record, quint32 size);

// The record's own number: the one its head carries, else `place`, the number its place in
// $MFT gives (all ones when that is not known).
quint64 recordNumber(ByteView record, quint64 place = ~quint64(0));

// The key of a record: its base record number, or its own number (recordNumber) in a base
// record.
quint64 recordKey(ByteView record, quint64 place = ~quint64(0));

struct Attribute {
    quint32 offset = 0; // in the record
    quint32 type = 0;
    quint32 length = 0;
    bool nonResident = false;
    quint8 nameLength = 0;
    quint16 flags = 0;
    ByteView whole;   // the attribute's own bytes
    ByteView content; // resident content (empty when it does not fit the attribute)
    bool contentValid = false;
    // Non-resident fields; the run list runs from its offset to the attribute's end.
    ByteView runList;
    bool runListValid = false;
    quint64 lowVcn = 0;
    quint64 highVcn = 0;
    quint64 allocatedSize = 0;
    quint64 realSize = 0;
    quint64 initializedSize = 0;
    quint8 compressionUnit = 0;
};

// Walks the attributes of a record. next() stops at the end marker, and at the first header
// that does not fit the record (bad() then tells), so a damaged record ends its own walk.
class AttributeWalker {
public:
    AttributeWalker(ByteView record, quint32 firstOffset);
    bool next(Attribute* out);
    bool bad() const { return m_bad; }

private:
    ByteView m_record;
    size_t m_offset;
    bool m_done = false;
    bool m_bad = false;
};

// The size an unnamed $DATA attribute gives its file: a resident one's content length, a
// non-resident one's real size, which only the first extent of a split attribute carries (0
// for the others). False when resident content does not fit its attribute.
bool dataSizeOf(const Attribute& a, quint64* size);

// The $FILE_NAME content fields the engines use; valid() is false when the name does not fit.
struct FileName {
    bool valid = false;
    quint64 parent = 0;
    quint64 creationTime = 0;
    quint64 writeTime = 0;
    quint64 accessTime = 0;
    quint32 flags = 0;
    quint8 nameSpace = 0;
    QString name;
};
FileName readFileName(ByteView content);

// The $STANDARD_INFORMATION content fields the engines use. Its times are those the file
// system keeps current; the copies in $FILE_NAME change only on create and rename.
struct StandardInfo {
    bool haveTimes = false;
    bool haveAttributes = false;
    quint64 creationTime = 0;
    quint64 writeTime = 0;
    quint64 accessTime = 0;
    quint32 attributes = 0;
};
StandardInfo readStandardInfo(ByteView content);

// One entry of an $ATTRIBUTE_LIST: its length (0 ends the list) and the record it names.
struct ListEntry {
    quint16 length = 0;
    quint32 type = 0;
    quint8 nameLength = 0;
    quint64 record = 0;
    quint64 lowVcn = 0;
};
// Entry at `offset` of the list bytes; false when the entry does not fit or its length is 0.
bool readListEntry(ByteView list, size_t offset, ListEntry* out);

// What one MFT record tells of its file's content, the unnamed $DATA. A base record that
// holds no such attribute, and no attribute list that could name one in another record, says
// that the file has no content at all (the metadata files that hold only indexes or named
// streams, such as $Secure and $Extend/$Quota): its size is 0, not unknown.
class ContentWitness {
public:
    // Every attribute of the record, in the walk's order.
    void see(const Attribute& a);
    bool noContent(ByteView record) const;

private:
    bool m_name = false;
    bool m_data = false;
    bool m_list = false;
    bool m_listNamesData = false;
};

} // namespace ntfsrec
