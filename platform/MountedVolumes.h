#pragma once
// Mounted volumes and where they lie: the Linux stand-in for drive letters. A volume is
// placed on its disk by its first sector, never by a partition number, so a partition table
// the engine reads and the kernel's own numbering cannot disagree.

#include <QList>
#include <QString>

namespace platform {

// Where a drive path puts its sector 0: `key` names the underlying disk or file ("blk:8:0",
// or "file:<dev>:<inode>" for an image, also when a loop device stands in front of it), and
// `baseSector` is the 512-byte sector of that disk or file that is sector 0 of the path.
struct DiskLocation {
    QString key;
    quint64 baseSector = 0;
};

// False when `path` is neither a block device nor a regular file.
bool locateDisk(const QString& path, DiskLocation* out);

struct MountedVolume {
    QString mountPoint;
    QString device;      // device node of the mounted volume
    bool located = false; // false when its disk could not be worked out
    DiskLocation disk;   // the disk it lies on
    quint64 startSector = 0; // first 512-byte sector on that disk (or file)
};

// The block-device volumes of /proc/self/mountinfo, one entry per device (its first mount
// of the whole file system). False when the mount table cannot be read.
bool mountedVolumes(QList<MountedVolume>* out);

// The label of the volume mounted at `mountPoint`, through libblkid (empty when it has none).
// False when nothing block-based is mounted there or the device cannot be probed.
bool volumeLabel(const QString& mountPoint, QString* label);

} // namespace platform
