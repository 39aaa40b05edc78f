/*
 * Decodes the fields of one exFAT boot sector through a bounds-aware view. The type check decides
 * whether the sector is exFAT, and the volume summary and backup lookup build on it. The geometry
 * step checks only the two shifts and the length, and turns volume-relative offsets into absolute
 * sectors.
 */
#include "engine/fs/EXFATBootSector.h"

#include "engine/drive/IOAccessClass.h"

#include <cstring>

EXFAT_GEOMETRY EXFAT_GEOMETRY::none(quint64 start)
{
    EXFAT_GEOMETRY g;
    g.heapStart = g.fatStart = start;
    // Above 0xFFFFFFF5, so the EXFATClass constructor marks its geometry invalid; 255 sectors per
    // cluster, no power of two, does too.
    g.clusterCount = ~quint64(0);
    g.rootCluster = ~quint32(0);
    g.fatLength = 0xFFFF;
    g.sectorsPerCluster = 255;
    g.percentInUse = 255;
    return g;
}

quint8 EXFATBootSector::type(BootCheck check) const
{
    if (!bootsector::hasJumpAndSignature(m_s) || m_s.u8(bootsector::JUMP_DISPLACEMENT) != JUMP_EXFAT
        || !namesExfat())
        return 0;
    if (check == BootCheck::Strict
        && (m_s.u8(SECTOR_SHIFT) != OUR_SECTOR_SHIFT || m_s.u8(CLUSTER_SHIFT) > MAX_CLUSTER_SHIFT))
        return 0;
    return FS_EXFAT;
}

VOLUME_BOOT EXFATBootSector::volume(BootCheck check) const
{
    return VOLUME_BOOT::of(type(check), PART_TYPE_EXFAT, volumeLength(), sectorSize());
}

quint32 EXFATBootSector::sectorSize() const
{
    const quint8 shift = m_s.u8(SECTOR_SHIFT);
    // Shifting 32 bits by 32 or more is undefined; 9 gives 512, 12 gives 4096.
    return shift < 32 ? quint32(1) << shift : 0;
}

GeometryCheck EXFATBootSector::geometry(quint64 partStart, EXFAT_GEOMETRY* g) const
{
    if (m_s.u8(SECTOR_SHIFT) != OUR_SECTOR_SHIFT)
        return GeometryCheck::SectorSize;
    const quint8 shift = m_s.u8(CLUSTER_SHIFT);
    if (shift > MAX_CLUSTER_SHIFT)
        return GeometryCheck::Invalid;
    g->heapStart = partStart + m_s.le32(HEAP_OFFSET);
    g->fatStart = partStart + fatOffset();
    g->clusterCount = m_s.le32(CLUSTER_COUNT);
    g->rootCluster = m_s.le32(ROOT_CLUSTER);
    g->fatLength = m_s.le32(FAT_LENGTH);
    g->sectorsPerCluster = quint32(1) << shift;
    g->percentInUse = m_s.u8(PERCENT_IN_USE);
    g->volumeLength = volumeLength();
    // A zero length fails only here, with g already filled; the earlier returns leave it
    // untouched.
    return g->volumeLength != 0 ? GeometryCheck::Ok : GeometryCheck::Invalid;
}

bool EXFATBootSector::readBackup(IOAccessClass* io, quint64 start, unsigned char* out)
{
    unsigned char copy[SECTOR_BYTES];
    // The bound keeps start + 12 from wrapping.
    if (!io || start > ~quint64(0) - BACKUP_SECTOR || !io->m_readExact_b(start + BACKUP_SECTOR, sizeof copy, copy)
        || EXFATBootSector(copy).type(BootCheck::Strict) != FS_EXFAT)
        return false;
    // Copied only after the check, so failure leaves out unchanged.
    memcpy(out, copy, sizeof copy);
    return true;
}
