/*
 * Recognises FAT, NTFS and exFAT boot sectors and reads the sector size they state; the type
 * volumeBootSectorType finds tells volumeBytesPerSector which field to use. Callers pass at least
 * 512 readable bytes.
 */
#include "engine/drive/VolumeBootSector.h"

#include "engine/drive/EngineRecords.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/FATClass.h"

namespace {

bool hasJumpAndSignature(const ByteView& s, quint8 jump)
{
    return s.u8(0) == 0xEB && s.u8(1) == jump && s.u8(2) == 0x90 && s.le16(510) == 0xAA55;
}

} // namespace

quint8 ntfsBootSectorType(const unsigned char* sector)
{
    const ByteView s(sector, 512);
    return hasJumpAndSignature(s, 0x52) ? quint8(FS_NTFS) : quint8(0);
}

quint8 exfatBootSectorType(const unsigned char* sector)
{
    const ByteView s(sector, 512);
    return hasJumpAndSignature(s, 0x76) && s.equals(3, "EXFAT   ", 8) ? quint8(FS_EXFAT) : quint8(0);
}

quint16 volumeBootSectorType(const unsigned char* sector)
{
    if (const quint8 fat = FATClass::m_checkBootSector_u8(sector))
        return fat;
    if (const quint8 ntfs = ntfsBootSectorType(sector))
        return ntfs;
    return exfatBootSectorType(sector);
}

quint32 volumeBytesPerSector(const unsigned char* sector, quint16 fsType)
{
    const ByteView s(sector, 512);
    if (fsType == FS_EXFAT) {
        const quint8 shift = s.u8(108);
        // The range test comes first, as a shift by 32 or more is undefined: 9 gives 512, 12 gives
        // 4096.
        return shift >= 9 && shift <= 12 ? (quint32(1) << shift) : 0;
    }
    const quint16 bps = s.le16(11);
    // A power of two has a single bit set: 1536 & 1535 is 1024, not 0, so 1536 is refused.
    return (bps >= 512 && bps <= 4096 && (bps & (bps - 1)) == 0) ? bps : 0;
}
