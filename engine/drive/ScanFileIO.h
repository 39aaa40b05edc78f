#pragma once
// The records of a scan-structure file: drive and partition records (the 44-byte fixed part and
// five strings) and elements (the 57-byte fixed part, the name and big-endian extents). Strings
// are written as UTF-8 and a NUL; files from before that hold them as Latin-1 and still read.
// The reader trusts nothing it reads: every read is checked against the end of the file, and a
// record cut short or out of range is reported, never guessed at. It knows no tree and no drive.

#include "engine/drive/EngineRecords.h"
#include "engine/fs/StructureElement.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace scanfile {

constexpr char MAGIC[] = "VIPJD1.0";
constexpr int MAGIC_SIZE = 8;

// The fewest bytes a record can take: a fixed part with empty strings (and no extents).
constexpr qint64 MIN_DRIVE_RECORD_SIZE = DRIVE_INFO_FIXED_SIZE + 5;
constexpr qint64 MIN_ELEMENT_SIZE = STRUCTURE_ELEMENT_FIXED_SIZE + 1 + 4;
constexpr qint64 EXTENT_SIZE = 16;

// Longest string the file may hold. Names and paths are far shorter; a file without NULs
// must not make the reader gather gigabytes into one string.
constexpr int MAX_STRING_SIZE = 65536;

// Sequential reads from a device, starting at a byte position, in chunks of its own.
class Reader {
public:
    Reader(QIODevice* device, qint64 position);

    bool u8(quint8* value);
    bool be32(qint32* value);
    bool be64(qint64* value);
    bool bytes(void* out, qint64 size);
    // The bytes up to a NUL (consumed) or the end of the file, read as UTF-8 when they are
    // valid UTF-8 and as Latin-1 otherwise; false when the string is longer than
    // MAX_STRING_SIZE bytes or nothing at all is left.
    bool string(QString* text);

    qint64 position() const { return m_position; }
    qint64 bytesLeft() const { return m_end > m_position ? m_end - m_position : 0; }

private:
    // At least `size` unread bytes in the buffer; false at the end of the file.
    bool fill(qint64 size);

    QIODevice* m_device;
    qint64 m_position;
    qint64 m_end;
    QByteArray m_buffer;
    int m_at = 0;
};

// A drive or partition record; false when it is cut short.
bool readDriveRecord(Reader& reader, DRIVE_INFO* info);
// One element; false when it is cut short or invalid (a check state above 2, an extent count
// below 0 or beyond the bytes left). The links are left as they are.
bool readElement(Reader& reader, STRUCTURE_ELEMENT* elem);

// A string as stored: its UTF-8 bytes ("?" for a NUL, which would end it early), cut to
// MAX_STRING_SIZE bytes at a character's start, and a NUL.
QByteArray textBytes(const QString& text);
QByteArray driveRecordBytes(const DRIVE_INFO& info);
// An element as stored, with `parentId` in place of its own parentId_u64.
QByteArray elementBytes(const STRUCTURE_ELEMENT& elem, quint64 parentId);
QByteArray be32Bytes(qint32 value);
QByteArray be64Bytes(qint64 value);

// True when all of `data` was written.
bool writeAll(QIODevice* out, const QByteArray& data);

// A scan or search that was stopped before its end is marked in the file's header, in two
// fields of the drive record that the format reserves: reserved2_u64 holds STOPPED_MARK and
// reserved1_u64 the sector the stopped search had reached (all ones after a partition scan).
// Files of finished scans, and all files of earlier versions, hold other values there and read
// as finished; a reader that knows nothing of the mark reads the file as before.
constexpr quint64 STOPPED_MARK = 0x444550504F545321ULL; // "!STOPPED" as little-endian bytes
void markStopped(DRIVE_INFO* header, quint64 position);
// True when `header` carries the mark; *position gets where a stopped search had reached.
bool isStopped(const DRIVE_INFO& header, quint64* position = nullptr);

} // namespace scanfile
