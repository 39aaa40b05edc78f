#pragma once
// Hand patches of on-disk bytes in a test's copy of an image: little-endian stores, and an
// NTFS record edited as the engine sees it. The caller keeps every store inside the buffer.

#include <QtGlobal>

#include <functional>
#include <utility>

inline void put16(unsigned char* p, quint16 v)
{
    p[0] = quint8(v);
    p[1] = quint8(v >> 8);
}

inline void put32(unsigned char* p, quint32 v)
{
    put16(p, quint16(v));
    put16(p + 2, quint16(v >> 16));
}

// Undoes the update-sequence fix-up of the on-disk NTFS record at `rec`, lets `change` edit it
// as the engine sees it, and puts it back in its on-disk form.
inline void patchNtfsRecord(unsigned char* rec, const std::function<void(unsigned char*)>& change)
{
    const quint16 usa = quint16(rec[4] | rec[5] << 8);
    const quint16 count = quint16(rec[6] | rec[7] << 8);
    for (int i = 1; i < count; ++i)
        std::swap(rec[512 * i - 2], rec[usa + 2 * i]), std::swap(rec[512 * i - 1], rec[usa + 2 * i + 1]);
    change(rec);
    for (int i = 1; i < count; ++i)
        std::swap(rec[512 * i - 2], rec[usa + 2 * i]), std::swap(rec[512 * i - 1], rec[usa + 2 * i + 1]);
}
