/*
 * Turns the records of a scan-structure file into bytes and back. Reader pulls data from the
 * device in chunks through fill(); its typed reads build on bytes(), while string() searches the
 * same buffer for the NUL. readDriveRecord and readElement take the fields in the order
 * driveRecordBytes and elementBytes write them, so both sides have to change together. A failed
 * read can leave the position inside a record, with no way to find the next one.
 */
#include "engine/drive/ScanFileIO.h"

#include "engine/fs/ByteView.h"

#include <QIODevice>

#include <cstring>

namespace scanfile {

namespace {

constexpr qint64 CHUNK_SIZE = 65536;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut short.
bool isUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the byte after the lead byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // The narrowed second byte does the strict part: E0 80 80 would be an overlong NUL and
            // ED A0 80 the surrogate U+D800.
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // F0 80 80 80 would be overlong, and F4 90 80 80 would be U+110000, just past the last
            // code point.
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Tested before the following bytes are touched: a lone E2 82 gives 0 + 2 >= 2 and is
        // refused.
        if (i + more >= n)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (int k = 2; k <= more; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        i += more + 1;
    }
    return true;
}

} // namespace

Reader::Reader(QIODevice* device, qint64 position) : m_device(device), m_position(position), m_end(0)
{
    // A failed seek or a negative position drops the device, so later reads that need bytes fail.
    // The size is taken once, so bytes added to the file afterwards are not seen.
    if (m_device && position >= 0 && m_device->seek(position))
        m_end = m_device->size();
    else
        m_device = nullptr;
}

bool Reader::fill(qint64 size)
{
    const qint64 available = m_buffer.size() - m_at;
    if (available >= size)
        return true;
    // bytesLeft() includes what is already buffered, so it compares with the whole size. An
    // oversized request ends here, before the buffer grows for it.
    if (!m_device || size > bytesLeft())
        return false;
    // Dropping consumed bytes keeps the buffer from growing with the file. It also invalidates
    // pointers into the buffer, which is why string() takes its start anew in each round.
    m_buffer.remove(0, m_at);
    m_at = 0;
    // Reads ahead by at least a chunk: with 1 byte unread and 4 needed, want is 65536, not 3.
    const qint64 want = qMax(size - available, CHUNK_SIZE);
    const int start = m_buffer.size();
    m_buffer.resize(start + int(want));
    const qint64 got = m_device->read(m_buffer.data() + start, want);
    // Trims the tail the device did not fill; an error result of -1 counts as 0 bytes.
    m_buffer.resize(start + int(qMax<qint64>(got, 0)));
    return m_buffer.size() >= size;
}

bool Reader::bytes(void* out, qint64 size)
{
    if (size < 0 || !fill(size))
        return false;
    std::memcpy(out, m_buffer.constData() + m_at, size_t(size));
    // m_at and m_position have to move together, or bytesLeft() no longer matches the buffer.
    m_at += int(size);
    m_position += size;
    return true;
}

bool Reader::u8(quint8* value)
{
    unsigned char b;
    if (!bytes(&b, 1))
        return false;
    *value = b;
    return true;
}

bool Reader::be32(qint32* value)
{
    unsigned char b[4];
    if (!bytes(b, sizeof b))
        return false;
    *value = qint32(ByteView(b, sizeof b).be32(0));
    return true;
}

bool Reader::be64(qint64* value)
{
    unsigned char b[8];
    if (!bytes(b, sizeof b))
        return false;
    *value = qint64(ByteView(b, sizeof b).be64(0));
    return true;
}

bool Reader::string(QString* text)
{
    if (!fill(1))
        return false;
    QByteArray collected;
    for (;;) {
        const char* begin = m_buffer.constData() + m_at;
        const int available = m_buffer.size() - m_at;
        const void* nul = std::memchr(begin, 0, size_t(available));
        const int length = nul ? int(static_cast<const char*>(nul) - begin) : available;
        // Tested before appending, so memory stays bounded. Exactly 65536 bytes still pass, the
        // most textBytes writes before the NUL.
        if (collected.size() + length > MAX_STRING_SIZE)
            return false;
        collected.append(begin, length);
        // The NUL is consumed but not kept: "abc" and its NUL give length 3 and used 4.
        const int used = nul ? length + 1 : length;
        m_at += used;
        m_position += used;
        if (nul || !fill(1))
            break; // a string also ends with the file
    }
    // Files written before names were stored as UTF-8 hold Latin-1; a string is UTF-8 only
    // when all of it is.
    *text = isUtf8(collected) ? QString::fromUtf8(collected) : QString::fromLatin1(collected);
    return true;
}

bool readDriveRecord(Reader& reader, DRIVE_INFO* info)
{
    unsigned char fixed[DRIVE_INFO_FIXED_SIZE];
    if (!reader.bytes(fixed, sizeof fixed))
        return false;
    driveInfoFixedFromBytes(*info, fixed);
    // The chain stops at the first failure and leaves info partly filled.
    return reader.string(&info->name_QS) && reader.string(&info->serial_QS) && reader.string(&info->path_QS)
           && reader.string(&info->label_QS) && reader.string(&info->letter_QS);
}

bool readElement(Reader& reader, STRUCTURE_ELEMENT* elem)
{
    unsigned char fixed[STRUCTURE_ELEMENT_FIXED_SIZE];
    if (!reader.bytes(fixed, sizeof fixed))
        return false;
    elementFixedFromBytes(*elem, fixed);
    if (elem->checkState_u8 > 2)
        return false;
    qint32 count = 0;
    if (!reader.string(&elem->name_QS) || !reader.be32(&count))
        return false;
    // Bounds the loop before it starts: with 40 bytes left, at most 40 / 16 = 2 extents are
    // accepted.
    if (count < 0 || count > reader.bytesLeft() / EXTENT_SIZE)
        return false;
    for (qint32 i = 0; i < count; ++i) {
        qint64 start = 0, length = 0;
        if (!reader.be64(&start) || !reader.be64(&length))
            return false;
        // Appends to whatever elem already holds, so the caller should pass a fresh element.
        elem->extents_QL.append(EXTENT{quint64(start), quint64(length)});
    }
    return true;
}

QByteArray textBytes(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\0', '?');
    // Cut at a character's first byte, so that what is kept stays UTF-8.
    if (out.size() > MAX_STRING_SIZE) {
        int cut = MAX_STRING_SIZE;
        // Bytes of the form 10xxxxxx continue a character. If a three-byte one starts at 65535,
        // the loop steps back once from 65536 and 65535 bytes are kept.
        while (cut > 0 && (quint8(out.at(cut)) & 0xC0) == 0x80)
            --cut;
        out.truncate(cut);
    }
    out.append('\0');
    return out;
}

QByteArray driveRecordBytes(const DRIVE_INFO& info)
{
    unsigned char fixed[DRIVE_INFO_FIXED_SIZE];
    driveInfoFixedToBytes(info, fixed);
    QByteArray out(reinterpret_cast<const char*>(fixed), sizeof fixed);
    out += textBytes(info.name_QS);
    out += textBytes(info.serial_QS);
    out += textBytes(info.path_QS);
    out += textBytes(info.label_QS);
    out += textBytes(info.letter_QS);
    return out;
}

QByteArray be32Bytes(qint32 value)
{
    unsigned char b[4];
    ByteWriter(b, sizeof b).be32(0, quint32(value));
    return QByteArray(reinterpret_cast<const char*>(b), sizeof b);
}

QByteArray be64Bytes(qint64 value)
{
    unsigned char b[8];
    ByteWriter(b, sizeof b).be64(0, quint64(value));
    return QByteArray(reinterpret_cast<const char*>(b), sizeof b);
}

QByteArray elementBytes(const STRUCTURE_ELEMENT& elem, quint64 parentId)
{
    unsigned char fixed[STRUCTURE_ELEMENT_FIXED_SIZE];
    elementFixedToBytes(elem, fixed);
    // Replaces the last 8 of the 57 bytes (49 to 56), so it has to follow elementFixedToBytes.
    ByteWriter(fixed, sizeof fixed).le64(49, parentId);
    QByteArray out(reinterpret_cast<const char*>(fixed), sizeof fixed);
    out += textBytes(elem.name_QS);
    out += be32Bytes(qint32(elem.extents_QL.size()));
    for (const EXTENT& x : elem.extents_QL) {
        out += be64Bytes(qint64(x.start_u64));
        out += be64Bytes(qint64(x.length_u64));
    }
    return out;
}

bool writeAll(QIODevice* out, const QByteArray& data)
{
    // A short write and an error result of -1 both differ from the size and give false.
    return out && out->write(data) == data.size();
}

// Has to run before driveRecordBytes, or the mark does not reach the file.
void markStopped(DRIVE_INFO* header, quint64 position)
{
    header->reserved1_u64 = position;
    header->reserved2_u64 = STOPPED_MARK;
}

bool isStopped(const DRIVE_INFO& header, quint64* position)
{
    // Without the mark, *position is left untouched.
    if (header.reserved2_u64 != STOPPED_MARK)
        return false;
    if (position)
        *position = header.reserved1_u64;
    return true;
}

} // namespace scanfile
