#pragma once
// What the boot-sector modules of the file systems (FATBootSector, NTFSBootSector,
// EXFATBootSector) share: how strictly a sector is recognised, what a recognised one says
// about its volume, and how a geometry read from it can fail.

#include "engine/drive/EngineRecords.h"
#include "engine/fs/ByteView.h"

enum class BootCheck {
    // A volume the engine can read: 512-byte sectors (exFAT: clusters up to 32 MiB too).
    Strict,
    // Jump, name and signature only: a volume the engine cannot read is still recognised,
    // listed and reported by its sector size.
    Loose,
};

// A recognised volume boot sector; fsType 0 when the sector is none.
struct VOLUME_BOOT {
    quint16 fsType = 0;                 // FS_FAT12 ... FS_EXFAT
    quint16 partType = PART_TYPE_NONE;  // the partition type a volume of it is given
    quint64 volumeSectors = 0;          // the volume's size in its own sectors
    quint32 sectorSize = 0;             // the sector size the boot sector declares, in bytes

    // What a module says of a sector it recognised as `type`; nothing when that is 0.
    static VOLUME_BOOT of(quint16 type, quint16 partitionType, quint64 sectors, quint32 bytesPerSector)
    {
        return type != 0 ? VOLUME_BOOT{type, partitionType, sectors, bytesPerSector} : VOLUME_BOOT();
    }

    // The declared sector size when a drive can have it (512 to 4096 bytes), else 0.
    quint32 knownSectorSize() const
    {
        return (sectorSize >= 512 && sectorSize <= 4096 && (sectorSize & (sectorSize - 1)) == 0) ? sectorSize : 0;
    }
};

// Why no geometry came out of a boot sector.
enum class GeometryCheck { Ok, SectorSize, Invalid };

// The bytes every volume boot sector of these file systems begins and ends with: a short
// jump (its displacement tells the file systems apart) and the 0xAA55 signature.
namespace bootsector {

enum : size_t { JUMP = 0, JUMP_DISPLACEMENT = 1, JUMP_NOP = 2, SIGNATURE = 510 };

// True when `s` starts with EB xx 90 and ends with the signature.
inline bool hasJumpAndSignature(const ByteView& s)
{
    return s.u8(JUMP) == 0xEB && s.u8(JUMP_NOP) == 0x90 && s.le16(SIGNATURE) == 0xAA55;
}

} // namespace bootsector
