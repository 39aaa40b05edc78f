#pragma once
// What an NTFS boot sector says: whether it is one, the volume's size, the geometry the
// NTFS engine is made from, and the copy NTFS keeps in the partition's last sector. It reads
// the 512 bytes it is given (to find the copy, that last sector); it makes no engine.

#include "engine/fs/BootSector.h"

class IOAccessClass;

// The NTFS engine's constructor arguments.
struct NTFS_GEOMETRY {
    quint64 partStart = 0;
    quint64 partSize = 0; // total sectors + 1
    quint8 sectorsPerCluster = 0;
    quint64 mftCluster = 0;
    quint64 mftMirrCluster = 0;
    quint32 recordSize = 0;
    quint32 indexBufferSize = 0;

    // The geometry of an engine made without a usable boot sector: it lists nothing until a
    // found partition is set up from its MFT.
    static NTFS_GEOMETRY none(quint64 start);
};

class NTFSBootSector {
public:
    // `sector` holds 512 bytes, or is null (then it is no boot sector).
    explicit NTFSBootSector(const unsigned char* sector) : m_s(sector, SECTOR_BYTES) {}

    // FS_NTFS or 0. Loose: jump and signature; strict: 512-byte sectors too.
    quint8 type(BootCheck check) const;
    VOLUME_BOOT volume(BootCheck check) const;
    GeometryCheck geometry(quint64 partStart, NTFS_GEOMETRY* g) const;

    quint16 sectorSize() const { return m_s.le16(BYTES_PER_SECTOR); }
    // The volume's sectors as the boot sector counts them.
    quint64 totalSectors() const { return m_s.le64(TOTAL_SECTORS); }
    // The partition's: the volume leaves out the last sector, which holds the copy.
    quint64 partitionSectors() const;

    // Copies the boot sector NTFS keeps in the last of `sectors` sectors from `start` into
    // `out` (512 bytes), when it names that sector as the volume's end. False when it does not.
    static bool readBackup(IOAccessClass* io, quint64 start, quint64 sectors, unsigned char* out);

private:
    enum : size_t {
        BYTES_PER_SECTOR = 11,
        SECTORS_PER_CLUSTER = 13,
        TOTAL_SECTORS = 40,
        MFT_CLUSTER = 48,
        MFT_MIRR_CLUSTER = 56,
        RECORD_SIZE_CODE = 64,
        INDEX_SIZE_CODE = 68,
    };
    enum : quint8 { JUMP_NTFS = 0x52 };

    ByteView m_s;
};
