#pragma once
// What a FAT12/16/32 boot sector says: whether it is one and of which FAT, the volume's
// type and size, the geometry the FAT engine is made from, and where the FAT32 backup copy
// lies. It reads the 512 bytes it is given (to find a backup, the sectors behind a volume's
// start); it makes no engine.

#include "engine/fs/BootSector.h"

class IOAccessClass;

// The FAT engine's geometry, in absolute sectors. The FAT kind comes from the volume's own
// layout: the FAT32 one (16-bit FAT size 0), else FAT12 or FAT16 by the cluster count.
struct FAT_GEOMETRY {
    quint8 fatType = 0;
    quint8 sectorsPerCluster = 0;
    quint64 fatStart = 0;
    quint32 sectorsPerFat = 0;
    quint64 dataStart = 0;
    quint32 rootCluster = 0;
    quint16 rootDirSectors = 0;
};

class FATBootSector {
public:
    // `sector` holds 512 bytes, or is null (then it is no boot sector).
    explicit FATBootSector(const unsigned char* sector) : m_s(sector, SECTOR_BYTES) {}

    // FS_FAT12, FS_FAT16 or FS_FAT32 by the name the sector carries, 0 when it is no FAT boot
    // sector. FAT recognition looks at no sector size, so a strict and a loose check agree.
    quint8 fatType() const;
    VOLUME_BOOT volume() const;
    GeometryCheck geometry(quint64 partStart, FAT_GEOMETRY* g) const;

    quint16 sectorSize() const { return m_s.le16(BYTES_PER_SECTOR); }
    quint8 sectorsPerCluster() const { return m_s.u8(SECTORS_PER_CLUSTER); }
    quint16 reservedSectors() const { return m_s.le16(RESERVED_SECTORS); }
    quint8 media() const { return m_s.u8(MEDIA); }
    // The copy position a FAT32 boot sector names: its backup lies that many sectors behind it.
    quint16 backupSector() const { return m_s.le16(BACKUP_BOOT_SECTOR); }

    // The partition type a volume of this FAT is given: 0x0B, 0x04 or 0x01.
    static quint16 partitionType(quint8 fatType);
    // Copies the FAT32 backup boot sector of the volume at `start` into `out` (512 bytes) when
    // one lies at the copy position it names; that position, or 0 when there is none.
    static quint64 readBackup(IOAccessClass* io, quint64 start, unsigned char* out);

private:
    enum : size_t {
        BYTES_PER_SECTOR = 11,
        SECTORS_PER_CLUSTER = 13,
        RESERVED_SECTORS = 14,
        FAT_COUNT = 16,
        ROOT_ENTRIES = 17,
        TOTAL_SECTORS_16 = 19,
        MEDIA = 21,
        FAT_SIZE_16 = 22,
        TOTAL_SECTORS_32 = 32,
        FAT_SIZE_32 = 36,
        ROOT_CLUSTER = 44,
        BACKUP_BOOT_SECTOR = 50,
        FAT16_NAME = 54, // "FAT12", "FAT16" or "FAT " in the FAT12/16 layout
        FAT32_NAME = 82,
    };
    // Jump displacements of the two layouts; some formatters write 0.
    enum : quint8 { JUMP_FAT16 = 0x3C, JUMP_FAT32 = 0x58 };

    quint64 totalSectors() const;

    ByteView m_s;
};
