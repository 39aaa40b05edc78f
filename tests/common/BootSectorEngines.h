#pragma once
// Engines made from a boot sector as the partition set-up makes them, for tests that drive an
// engine directly on an image. They decode the fields the set-up decodes and check nothing.

#include "engine/fs/EXFATClass.h"
#include "engine/fs/FATClass.h"
#include "engine/fs/NTFSClass.h"

#include <QByteArray>

#include <memory>

// The FAT engine's constructor arguments as the set-up computes them from a boot sector.
struct FatGeometry {
    quint64 dataStart = 0;
    quint64 partSize = 0;
    quint8 fatType = 0;
    quint8 sectorsPerCluster = 0;
    quint64 fatStart = 0;
    quint32 sectorsPerFat = 0;
    quint32 rootCluster = 0;
    quint16 rootDirSectors = 0;

    std::unique_ptr<FATClass> make() const;
    // What the set-up makes of a partition whose boot sector is gone.
    static FatGeometry none(quint64 start, quint64 sectors);
};

// From the boot sector in the first 512 bytes of `bytes`; all zeros when there are fewer.
FatGeometry fatGeometryOf(const QByteArray& bytes);

// For a boot sector at sector `start`: heap and FAT offsets added to the start, sectors per
// cluster from the shift.
std::unique_ptr<EXFATClass> exfatEngineFromBootSector(QByteArray boot, quint64 start = 0);

// For a boot sector at sector `start`: the sector count, the raw cluster byte and the record
// and index-buffer sizes decoded by the engine's own boot-sector helpers.
std::unique_ptr<NTFSClass> ntfsEngineFromBootSector(const QByteArray& boot, quint64 start = 0);
