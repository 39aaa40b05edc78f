#pragma once
// Checked little- and big-endian access to on-disk bytes. Every engine reads boot sectors,
// directory entries and records through a ByteView: a field that does not lie inside the
// view reads as 0, and callers test has() before they trust an offset or length from disk.

#include <QtGlobal>

#include <cstddef>
#include <cstring>

class ByteView {
public:
    ByteView() = default;
    ByteView(const void* data, size_t size) : m_data(static_cast<const unsigned char*>(data)), m_size(data ? size : 0) {}

    const unsigned char* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // True when [offset, offset + length) lies inside the view, without overflow.
    bool has(size_t offset, size_t length) const { return offset <= m_size && length <= m_size - offset; }

    // The bytes [offset, offset + length), or an empty view when they do not fit.
    ByteView sub(size_t offset, size_t length) const
    {
        return has(offset, length) ? ByteView(m_data + offset, length) : ByteView();
    }
    ByteView from(size_t offset) const { return offset <= m_size ? ByteView(m_data + offset, m_size - offset) : ByteView(); }

    quint8 u8(size_t offset) const { return has(offset, 1) ? m_data[offset] : 0; }
    quint16 le16(size_t offset) const { return quint16(le(offset, 2)); }
    quint32 le32(size_t offset) const { return quint32(le(offset, 4)); }
    quint64 le48(size_t offset) const { return le(offset, 6); }
    quint64 le64(size_t offset) const { return le(offset, 8); }
    quint32 be32(size_t offset) const { return quint32(be(offset, 4)); }
    quint64 be64(size_t offset) const { return be(offset, 8); }

    // Little-endian unsigned integer of 1 to 8 bytes.
    quint64 le(size_t offset, size_t width) const
    {
        if (width > 8 || !has(offset, width))
            return 0;
        quint64 v = 0;
        for (size_t i = width; i-- > 0;)
            v = (v << 8) | m_data[offset + i];
        return v;
    }
    quint64 be(size_t offset, size_t width) const
    {
        if (width > 8 || !has(offset, width))
            return 0;
        quint64 v = 0;
        for (size_t i = 0; i < width; ++i)
            v = (v << 8) | m_data[offset + i];
        return v;
    }

    bool equals(size_t offset, const char* text, size_t length) const
    {
        return has(offset, length) && std::memcmp(m_data + offset, text, length) == 0;
    }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// The writing twin of ByteView for the fixed parts of records; out-of-range writes are dropped.
class ByteWriter {
public:
    ByteWriter(void* data, size_t size) : m_data(static_cast<unsigned char*>(data)), m_size(size) {}

    void u8(size_t offset, quint8 v) { put(offset, v, 1, false); }
    void le16(size_t offset, quint16 v) { put(offset, v, 2, false); }
    void le32(size_t offset, quint32 v) { put(offset, v, 4, false); }
    void le64(size_t offset, quint64 v) { put(offset, v, 8, false); }
    void be32(size_t offset, quint32 v) { put(offset, v, 4, true); }
    void be64(size_t offset, quint64 v) { put(offset, v, 8, true); }

private:
    void put(size_t offset, quint64 v, size_t width, bool bigEndian)
    {
        if (offset > m_size || width > m_size - offset)
            return;
        for (size_t i = 0; i < width; ++i) {
            const size_t at = bigEndian ? offset + width - 1 - i : offset + i;
            m_data[at] = quint8(v >> (8 * i));
        }
    }

    unsigned char* m_data;
    size_t m_size;
};

// The two directions of a fixed little-endian record, for a record that lists its fields once
// as `fields(record, codec)` with codec(offset, field): the width of each field is its type's.
class LeFieldWriter {
public:
    LeFieldWriter(void* data, size_t size) : m_out(data, size) {}
    template <typename T>
    void operator()(size_t offset, const T& value)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "not a record field");
        if constexpr (sizeof(T) == 1)
            m_out.u8(offset, quint8(value));
        else if constexpr (sizeof(T) == 2)
            m_out.le16(offset, quint16(value));
        else if constexpr (sizeof(T) == 4)
            m_out.le32(offset, quint32(value));
        else
            m_out.le64(offset, quint64(value));
    }

private:
    ByteWriter m_out;
};

class LeFieldReader {
public:
    LeFieldReader(const void* data, size_t size) : m_in(data, size) {}
    template <typename T>
    void operator()(size_t offset, T& value) const
    {
        static_assert(sizeof(T) <= 8, "not a record field");
        value = T(m_in.le(offset, sizeof(T)));
    }

private:
    ByteView m_in;
};
