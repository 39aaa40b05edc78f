#pragma once
// What an exFAT boot sector says: whether it is one, the volume's size, the geometry the
// exFAT engine is made from, and the copy in the backup boot region. It reads the 512 bytes
// it is given (to find the copy, the sector where it lies); it makes no engine.

#include "engine/fs/BootSector.h"

class IOAccessClass;

// The exFAT engine's constructor arguments, in absolute sectors.
struct EXFAT_GEOMETRY {
    quint64 heapStart = 0;
    quint64 fatStart = 0;
    quint64 clusterCount = 0;
    quint32 rootCluster = 0;
    quint32 fatLength = 0;
    quint32 sectorsPerCluster = 0;
    quint8 percentInUse = 0;
    quint64 volumeLength = 0; // in 512-byte sectors

    // The geometry of an engine made without a usable boot sector: it lists nothing.
    static EXFAT_GEOMETRY none(quint64 start);
};

class EXFATBootSector {
public:
    // exFAT keeps a copy of its boot region right behind it: the boot sector again at 12.
    static constexpr quint64 BACKUP_SECTOR = 12;

    // `sector` holds 512 bytes, or is null (then it is no boot sector).
    explicit EXFATBootSector(const unsigned char* sector) : m_s(sector, SECTOR_BYTES) {}

    // FS_EXFAT or 0. Loose: jump, name and signature; strict: 512-byte sectors and clusters
    // of at most 32 MiB too.
    quint8 type(BootCheck check) const;
    // True when the name field alone says exFAT: what tells exFAT from NTFS in a partition of
    // the type they share, however damaged the rest of the sector is.
    bool namesExfat() const { return m_s.equals(NAME, "EXFAT   ", 8); }
    VOLUME_BOOT volume(BootCheck check) const;
    GeometryCheck geometry(quint64 partStart, EXFAT_GEOMETRY* g) const;

    // The sector size the shift byte declares, 0 when it is beyond 32 bits.
    quint32 sectorSize() const;
    quint64 volumeLength() const { return m_s.le64(VOLUME_LENGTH); }
    // Where the FAT lies, in sectors from the volume's start.
    quint32 fatOffset() const { return m_s.le32(FAT_OFFSET); }

    // Copies the strict exFAT boot sector at BACKUP_SECTOR behind `start` into `out`
    // (512 bytes); false when there is none.
    static bool readBackup(IOAccessClass* io, quint64 start, unsigned char* out);

private:
    enum : size_t {
        NAME = 3,
        VOLUME_LENGTH = 72,
        FAT_OFFSET = 80,
        FAT_LENGTH = 84,
        HEAP_OFFSET = 88,
        CLUSTER_COUNT = 92,
        ROOT_CLUSTER = 96,
        SECTOR_SHIFT = 108,
        CLUSTER_SHIFT = 109,
        PERCENT_IN_USE = 112,
    };
    enum : quint8 { JUMP_EXFAT = 0x76 };
    // Sector arithmetic everywhere is in 512-byte sectors; a cluster above 32 MiB (shifts
    // adding up to more than 25) is not exFAT.
    enum : quint8 { OUR_SECTOR_SHIFT = 9, MAX_CLUSTER_SHIFT = 16 };

    ByteView m_s;
};
