#pragma once
// What the sources of EXFATClass share: entry and directory sizes and the all-ones result.
// Included by the exFAT engine's own sources only.

#include <QtGlobal>

namespace exfatinternal {

constexpr quint32 FAIL = 0xFFFFFFFFu;
constexpr quint32 ENTRY_BYTES = 32;
constexpr quint32 ENTRIES_PER_SECTOR = 512 / ENTRY_BYTES;
// No directory may grow beyond 256 MiB; a longer chain or DataLength is damage.
constexpr quint64 MAX_DIR_BYTES = quint64(256) * 1024 * 1024;

} // namespace exfatinternal
