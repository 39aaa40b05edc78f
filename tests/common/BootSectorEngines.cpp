/*
 * Decodes boot sector fields into the constructor arguments of the FAT, exFAT and NTFS engines.
 * FAT goes through a FatGeometry that a test can alter before make(); the other two build their
 * engine directly. Values are taken as found, so a damaged sector gives an engine with damaged
 * geometry.
 */
#include "tests/common/BootSectorEngines.h"

#include "engine/fs/ByteView.h"

#include <QtEndian>

std::unique_ptr<FATClass> FatGeometry::make() const
{
    return std::make_unique<FATClass>(dataStart, partSize, fatType, sectorsPerCluster, fatStart, sectorsPerFat,
                                      rootCluster, rootDirSectors);
}

FatGeometry FatGeometry::none(quint64 start, quint64 sectors)
{
    return {start, sectors, 4, 255, ~quint64(0), ~quint32(0), ~quint32(0), 0xFFFF};
}

FatGeometry fatGeometryOf(const QByteArray& bytes)
{
    FatGeometry g;
    if (bytes.size() < 512)
        return g;
    const ByteView s(bytes.constData(), 512);
    g.fatType = FATClass::m_checkBootSector_u8(s.data());
    g.sectorsPerCluster = s.u8(13);
    g.fatStart = s.le16(14);
    // A root directory entry takes 32 bytes, 16 to a sector: 512 entries give 32 sectors.
    g.rootDirSectors = quint16(s.le16(17) / 16);
    g.partSize = s.le16(19) ? s.le16(19) : s.le32(32);
    if (g.fatType == 4) {
        g.sectorsPerFat = s.le32(36);
        g.dataStart = g.fatStart + quint64(s.u8(16)) * g.sectorsPerFat;
        g.rootCluster = s.le32(44);
    } else {
        g.sectorsPerFat = s.le16(22);
        // With 1 reserved sector, 2 FATs of 250 and 32 root sectors, data starts at 1 + 32 + 500 =
        // 533. No partition start is added.
        g.dataStart = g.fatStart + g.rootDirSectors + quint64(s.u8(16)) * g.sectorsPerFat;
    }
    return g;
}

std::unique_ptr<EXFATClass> exfatEngineFromBootSector(QByteArray boot, quint64 start)
{
    boot = boot.leftJustified(512, '\0', true); // a short or empty sector reads as zeros
    const auto le32 = [&boot](int at) { return qFromLittleEndian<quint32>(boot.constData() + at); };
    const quint8 shift = quint8(boot.at(109));
    // Shift 3 gives 8 sectors per cluster. Shifting a 32-bit value by 32 or more is undefined, so
    // such a byte gives 0.
    return std::make_unique<EXFATClass>(start + le32(88), start + le32(80), le32(92), le32(96), le32(84),
                                        shift < 32 ? quint32(1) << shift : 0, quint8(boot.at(112)));
}

std::unique_ptr<NTFSClass> ntfsEngineFromBootSector(const QByteArray& boot, quint64 start)
{
    const ByteView b(boot.constData(), size_t(boot.size()));
    const quint8 code = b.u8(13);
    const quint32 clusterBytes = NTFSClass::m_clusterSectors_u32(code) * 512;
    // The NTFS sector count leaves out the last sector, which holds the backup boot sector, hence
    // the 1 added.
    return std::make_unique<NTFSClass>(start, b.le64(40) + 1, code, b.le64(48), b.le64(56),
                                       NTFSClass::m_sizeFromCode_u32(b.le32(64), clusterBytes),
                                       NTFSClass::m_sizeFromCode_u32(b.le32(68), clusterBytes));
}
