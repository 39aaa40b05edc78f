#pragma once
// Which devices stand for the physical drives 0, 1, 2, ... of the program.

#include <QString>
#include <QStringList>

namespace platform {

// The paths of physical drive 0, 1, ...: the image files listed in HALVORINE_DRIVES
// (separated by ":") when that variable is set, else the whole-disk block devices under
// /sys/block in name order (no ram or zram disks, loop devices only with a backing file,
// no device-mapper nodes).
QStringList physicalDrivePaths();

// True when `path` names a regular file (an image file standing in for a drive), not a device.
bool isImageFile(const QString& path);

} // namespace platform
