/*
 * Recognises a FAT boot sector, works out the volume's layout from its size fields and finds a
 * backup copy in the sectors behind the primary. Recognition goes by the jump byte and the name
 * text, while the layout takes its FAT type from the FAT size field and the cluster count, so the
 * two can differ. The backup search relies on recognition alone and does not check the layout.
 */
#include "engine/fs/FATBootSector.h"

#include "engine/drive/IOAccessClass.h"

#include <cstring>
#include <vector>

quint8 FATBootSector::fatType() const
{
    if (!bootsector::hasJumpAndSignature(m_s))
        return 0;
    const quint8 jump = m_s.u8(bootsector::JUMP_DISPLACEMENT);
    // A zero displacement does not tell the two layouts apart, so the name is then looked for at
    // both places.
    if (jump == JUMP_FAT16 || jump == 0) {
        if (m_s.equals(FAT16_NAME, "FAT12", 5))
            return FS_FAT12;
        if (m_s.equals(FAT16_NAME, "FAT", 3) && m_s.u8(FAT16_NAME + 3) == ' ')
            return FS_FAT12;
        if (m_s.equals(FAT16_NAME, "FAT16", 5))
            return FS_FAT16;
    }
    if ((jump == JUMP_FAT32 || jump == 0) && m_s.equals(FAT32_NAME, "FAT32", 5))
        return FS_FAT32;
    return 0;
}

VOLUME_BOOT FATBootSector::volume() const
{
    const quint8 type = fatType();
    return VOLUME_BOOT::of(type, partitionType(type), totalSectors(), sectorSize());
}

quint16 FATBootSector::partitionType(quint8 fatType)
{
    return fatType == FS_FAT32 ? 0x0B : (fatType == FS_FAT16 ? 0x04 : 0x01);
}

quint64 FATBootSector::totalSectors() const
{
    const quint16 small = m_s.le16(TOTAL_SECTORS_16);
    return small != 0 ? small : m_s.le32(TOTAL_SECTORS_32);
}

// The fields of g hold a full result only on Ok: a FAT32 root cluster below 2 is refused after the
// type and root cluster are already written.
GeometryCheck FATBootSector::geometry(quint64 partStart, FAT_GEOMETRY* g) const
{
    if (sectorSize() != SECTOR_BYTES)
        return GeometryCheck::SectorSize;
    const quint8 spc = sectorsPerCluster();
    const quint16 reserved = reservedSectors();
    const quint8 fats = m_s.u8(FAT_COUNT);
    const quint16 rootEntries = m_s.le16(ROOT_ENTRIES);
    const quint64 total = totalSectors();
    const quint16 fatSize16 = m_s.le16(FAT_SIZE_16);
    const quint32 fatSize = fatSize16 != 0 ? fatSize16 : m_s.le32(FAT_SIZE_32);
    // Zero needs its own test, as 0 passes the bit test and would later be a divisor. 8 & 7 is 0
    // and passes; 6 & 5 is 4 and fails.
    const bool spcPowerOfTwo = spc != 0 && (spc & (spc - 1)) == 0;
    if (!spcPowerOfTwo || reserved == 0 || fats == 0 || fatSize == 0 || total == 0)
        return GeometryCheck::Invalid;
    // The root region is rounded up to whole sectors, as every FAT driver does.
    const quint32 rootDirSectors = (quint32(rootEntries) * 32 + SECTOR_BYTES - 1) / SECTOR_BYTES;
    const quint64 meta = quint64(reserved) + quint64(fats) * fatSize + rootDirSectors;
    // Must come before the subtraction below, which is unsigned and would wrap.
    if (total <= meta)
        return GeometryCheck::Invalid;
    const quint64 clusters = (total - meta) / spc;
    if (fatSize16 == 0) {
        g->fatType = FS_FAT32;
        g->rootCluster = m_s.le32(ROOT_CLUSTER);
        if (g->rootCluster < 2)
            return GeometryCheck::Invalid;
    } else {
        if (rootEntries == 0)
            return GeometryCheck::Invalid;
        // With 512-byte sectors, 1 reserved sector, two FATs of 9 and 224 root entries (14
        // sectors), the metadata takes 33. Of 2880 sectors 2847 remain, and at one sector a
        // cluster that is below 4085: FAT12.
        g->fatType = clusters < 4085 ? FS_FAT12 : FS_FAT16;
        g->rootCluster = 0;
    }
    g->sectorsPerCluster = spc;
    g->fatStart = partStart + reserved;
    g->sectorsPerFat = fatSize;
    g->rootDirSectors = quint16(rootDirSectors);
    g->dataStart = partStart + meta;
    return GeometryCheck::Ok;
}

quint64 FATBootSector::readBackup(IOAccessClass* io, quint64 start, unsigned char* out)
{
    // mkfs and Windows put the copy at sector 6; any place in the reserved sectors is allowed.
    constexpr quint64 BACKUP_REACH = 32;
    std::vector<unsigned char> area(BACKUP_REACH * SECTOR_BYTES);
    quint32 got = 0;
    // The primary itself may be unreadable: the sectors behind it still count.
    if (!io || start > ~quint64(0) - BACKUP_REACH
        || io->m_readSalvage_u32(start, quint32(area.size()), area.data(), &got) != 0 || got != area.size())
        return 0;
    // Starting at 1 leaves 0 free to mean that no copy was found. A copy counts only if its own
    // backup field names the sector it was found at, relative to start; until then out stays
    // untouched.
    for (quint64 at = 1; at < BACKUP_REACH; ++at) {
        const unsigned char* copy = area.data() + at * SECTOR_BYTES;
        const FATBootSector bs(copy);
        if (bs.fatType() == FS_FAT32 && bs.backupSector() == at) {
            memcpy(out, copy, SECTOR_BYTES);
            return at;
        }
    }
    return 0;
}
