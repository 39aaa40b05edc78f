#pragma once
// What the system knows about a drive beside its sectors: its size as a disk geometry, the
// vendor, model and serial the kernel reports, and the raw ATA IDENTIFY block where the device
// answers it. Image files have none of the identity; they only have a size.

#include <QByteArray>
#include <QString>

namespace platform {

// The geometry a disk reports: the size in bytes, with cylinders derived from it for 255
// heads and 63 sectors a track of 512 bytes.
struct DiskGeometry {
    quint64 diskSize = 0;
    quint64 cylinders = 0;
    quint32 tracksPerCylinder = 255;
    quint32 sectorsPerTrack = 63;
    quint32 bytesPerSector = 512;
};

// Fills *out for the device or image at `path`. False when it cannot be opened read-only or
// holds no bytes (a card reader without a card).
bool readGeometry(const QString& path, DiskGeometry* out);

// Vendor, model and serial of a block device as sysfs (or the udev database) gives them,
// each trimmed; empty where the kernel has none. False when `path` is not a block device.
struct StorageDescriptor {
    QString vendor;
    QString product;
    QString serial;
};
bool readStorageDescriptor(const QString& path, StorageDescriptor* out);

// The 512-byte ATA IDENTIFY DEVICE block in the byte order the device sent it (texts as
// big-endian words). False when the device does not answer it (image files, most USB and
// NVMe devices).
bool readAtaIdentify(const QString& path, QByteArray* block);

} // namespace platform
