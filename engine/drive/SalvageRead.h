#pragma once
// Reads of a file's content while it is saved from a failing source, through the reader's
// salvage read: a sector that cannot be read costs its own 512 bytes, written as zeros and
// counted, not the whole file. Bytes past the end of the source are never made up: a read
// that needs them fails.

#include <QtGlobal>

class IOAccessClass;

// The sectors read for one file's content, and how many of them could not be read.
struct SalvageCount {
    quint64 sectorsRead = 0;
    quint64 unreadableSectors = 0;

    // Some sectors were read and none of them could be: nothing of the content came back.
    bool nothingReadable() const { return sectorsRead > 0 && unreadableSectors == sectorsRead; }
};

// Reads the first `needed` bytes of the sectors from `sector` on into `buffer`, which has room
// for `needed` rounded up to whole sectors (the rest of that room is zeroed). Sectors that
// cannot be read are zero-filled and added to `count`; when `badSectors` is given, its entry
// i is set to 1 for each such sector i of this read and to 0 for the others. False when the
// reader is closed or the source ends before the bytes needed.
bool salvageRead(IOAccessClass& io, quint64 sector, quint64 needed, void* buffer, SalvageCount* count,
                 quint8* badSectors = nullptr);
