/*
 * Decodes one 512-byte boot sector and finds its backup. The type test needs the jump bytes and
 * the signature, and its strict form also needs 512-byte sectors. The size methods read the raw
 * fields on demand, and geometry() turns them into the engine's constructor arguments through
 * NTFSClass's size decoders. readBackup() applies the same tests to a partition's last sector.
 */
#include "engine/fs/NTFSBootSector.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/fs/NTFSClass.h"

#include <cstring>

// Code 255 decodes to a cluster size of 0, so NTFSClass::geometryUsable() refuses this geometry
// until real values replace it.
NTFS_GEOMETRY NTFS_GEOMETRY::none(quint64 start)
{
    NTFS_GEOMETRY g;
    g.partStart = start;
    g.partSize = ~quint64(0);
    g.sectorsPerCluster = 255;
    g.mftCluster = g.mftMirrCluster = ~quint64(0);
    g.recordSize = g.indexBufferSize = ~quint32(0);
    return g;
}

quint8 NTFSBootSector::type(BootCheck check) const
{
    if (!bootsector::hasJumpAndSignature(m_s) || m_s.u8(bootsector::JUMP_DISPLACEMENT) != JUMP_NTFS)
        return 0;
    // Our sectors are 512 bytes; a volume counted in larger sectors would be misread.
    if (check == BootCheck::Strict && sectorSize() != SECTOR_BYTES)
        return 0;
    return FS_NTFS;
}

VOLUME_BOOT NTFSBootSector::volume(BootCheck check) const
{
    return VOLUME_BOOT::of(type(check), 0x07, totalSectors(), sectorSize());
}

quint64 NTFSBootSector::partitionSectors() const
{
    const quint64 total = totalSectors();
    // All ones is passed through because adding 1 would wrap it to 0.
    return total == ~quint64(0) ? total : total + 1;
}

GeometryCheck NTFSBootSector::geometry(quint64 partStart, NTFS_GEOMETRY* g) const
{
    if (sectorSize() != SECTOR_BYTES)
        return GeometryCheck::SectorSize;
    const quint8 code = m_s.u8(SECTORS_PER_CLUSTER);
    const quint64 total = totalSectors();
    // The cluster byte may be mkntfs's 2^-v code for clusters over 64 KiB; the engine decodes it.
    const quint32 clusterBytes = NTFSClass::m_clusterSectors_u32(code) * SECTOR_BYTES;
    if (clusterBytes == 0 || total == 0 || total == ~quint64(0))
        return GeometryCheck::Invalid;
    g->partStart = partStart;
    g->partSize = total + 1;
    // Stored raw: the engine's constructor decodes the byte itself.
    g->sectorsPerCluster = code;
    g->mftCluster = m_s.le64(MFT_CLUSTER);
    g->mftMirrCluster = m_s.le64(MFT_MIRR_CLUSTER);
    g->recordSize = NTFSClass::m_sizeFromCode_u32(m_s.le32(RECORD_SIZE_CODE), clusterBytes);
    g->indexBufferSize = NTFSClass::m_sizeFromCode_u32(m_s.le32(INDEX_SIZE_CODE), clusterBytes);
    // The fields of `g` are already written when a bad size code gives Invalid, so use them only
    // after Ok.
    return g->recordSize != 0 && g->indexBufferSize != 0 ? GeometryCheck::Ok : GeometryCheck::Invalid;
}

bool NTFSBootSector::readBackup(IOAccessClass* io, quint64 start, quint64 sectors, unsigned char* out)
{
    // Bounds the sum so that the last sector's address cannot wrap.
    if (!io || sectors < 2 || sectors == ~quint64(0) || start > ~quint64(0) - sectors)
        return false;
    unsigned char copy[SECTOR_BYTES];
    if (!io->m_readExact_b(start + sectors - 1, sizeof copy, copy))
        return false;
    const NTFSBootSector bs(copy);
    // In a partition of 1000 sectors the copy must count 999; another count belongs to a volume
    // that ends elsewhere.
    if (bs.type(BootCheck::Loose) == 0 || bs.totalSectors() != sectors - 1)
        return false;
    memcpy(out, copy, sizeof copy);
    return true;
}
