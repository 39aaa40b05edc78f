#pragma once
// What the sources of FATClass share: sizes and the all-ones markers. Included by the FAT
// engine's own sources only.

#include "engine/drive/EngineRecords.h"

namespace fatinternal {

constexpr quint32 ALL_ONES32 = ~quint32(0);
constexpr quint64 ALL_ONES64 = ~quint64(0);
constexpr quint32 SECTOR = SECTOR_BYTES;
constexpr quint32 WINDOW_BYTES = 64 * 1024;
constexpr int ENTRY_SIZE = 32;

} // namespace fatinternal
