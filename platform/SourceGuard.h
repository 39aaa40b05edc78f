#pragma once
// Answers one question before anything is written: could writing there change the bytes of
// the source being recovered or copied? It follows block devices down to their disks
// (partitions, loop devices and their backing files, device-mapper and RAID members).

#include <QString>

namespace platform {

// True when writing files into `folder` (through its file system) could change `source`, a
// block device or image file: the folder's file system lies on the source disk, on a loop
// device backed by the source image, or (FUSE drivers such as ntfs-3g) is mounted from the
// source image itself, from a file on the source disk, or from a loop device over either.
// A folder that does not exist yet counts with its nearest existing parent.
bool folderIsOnSource(const QString& folder, const QString& source);

// True when writing to `destination` could change `source`. A block-device destination is
// written raw: it must not share a disk with the source or with the file holding a source
// image. A file destination must not be the source image itself, nor lie on the source disk.
bool destinationTouchesSource(const QString& destination, const QString& source);

} // namespace platform
