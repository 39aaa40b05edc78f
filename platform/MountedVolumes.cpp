#include "platform/MountedVolumes.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <blkid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// sysfs texts are ASCII, a loop device's backing file is a path.
QString readText(const QString& path)
{
    return QFile::decodeName(readTrimmed(path));
}

QString fileKey(const struct stat& st)
{
    return QStringLiteral("file:%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// A whole block device: a loop device with a backing file stands for that file at its offset.
bool locateBlock(unsigned maj, unsigned min, DiskLocation* out)
{
    const QString sys = QStringLiteral("/sys/dev/block/%1:%2").arg(maj).arg(min);
    const QString backing = readText(sys + QStringLiteral("/loop/backing_file"));
    if (!backing.isEmpty()) {
        struct stat st {};
        if (::stat(backing.toLocal8Bit().constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            bool ok = false;
            const quint64 offset = readText(sys + QStringLiteral("/loop/offset")).toULongLong(&ok);
            if (ok && offset % 512 == 0) {
                out->key = fileKey(st);
                out->baseSector = offset / 512;
                return true;
            }
        }
    }
    out->key = QStringLiteral("blk:%1:%2").arg(maj).arg(min);
    out->baseSector = 0;
    return true;
}

// Places the block device maj:min on its disk: a partition through its parent and its start.
bool locateVolume(unsigned maj, unsigned min, DiskLocation* disk, quint64* start)
{
    const QString sys = QStringLiteral("/sys/dev/block/%1:%2").arg(maj).arg(min);
    if (!QFileInfo::exists(sys))
        return false;
    if (QFileInfo::exists(sys + QStringLiteral("/partition"))) {
        bool ok = false;
        const quint64 partStart = readText(sys + QStringLiteral("/start")).toULongLong(&ok);
        // The parent folder of a partition in sysfs is its disk.
        dev_t parent = 0;
        if (!ok || !devFromText(readTrimmed(QFileInfo(sys).canonicalFilePath() + QStringLiteral("/../dev")), &parent)
            || !locateBlock(major(parent), minor(parent), disk))
            return false;
        *start = disk->baseSector + partStart;
        return true;
    }
    if (!locateBlock(maj, min, disk))
        return false;
    *start = disk->baseSector;
    return true;
}

QString deviceNode(unsigned maj, unsigned min)
{
    const QString uevent = readText(QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(maj).arg(min));
    for (const QString& line : uevent.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("DEVNAME=")))
            return QStringLiteral("/dev/") + line.mid(8);
    }
    return QString();
}

// The mounts of block devices; major 0 has no block device behind it (tmpfs, proc, overlay...).
bool readBlockMounts(QList<MountEntry>* out)
{
    QList<MountEntry> all;
    if (!readMountTable(&all))
        return false;
    for (const MountEntry& m : all)
        if (major(m.device) != 0)
            out->append(m);
    return true;
}

} // namespace

bool locateDisk(const QString& path, DiskLocation* out)
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return false;
    if (S_ISBLK(st.st_mode))
        return locateBlock(major(st.st_rdev), minor(st.st_rdev), out);
    if (S_ISREG(st.st_mode)) {
        out->key = fileKey(st);
        out->baseSector = 0;
        return true;
    }
    return false;
}

bool mountedVolumes(QList<MountedVolume>* out)
{
    QList<MountEntry> lines;
    if (!readBlockMounts(&lines))
        return false;
    QList<dev_t> seen;
    for (const MountEntry& m : lines) {
        // A bind mount of a folder is not the volume; a device mounted twice counts once.
        if (m.root != QLatin1String("/") || seen.contains(m.device))
            continue;
        seen.append(m.device);
        MountedVolume v;
        v.mountPoint = m.mountPoint;
        v.device = deviceNode(major(m.device), minor(m.device));
        v.located = locateVolume(major(m.device), minor(m.device), &v.disk, &v.startSector);
        out->append(v);
    }
    return true;
}

bool volumeLabel(const QString& mountPoint, QString* label)
{
    QList<MountEntry> lines;
    if (!readBlockMounts(&lines))
        return false;
    const QString wanted = QDir::cleanPath(mountPoint);
    for (const MountEntry& m : lines) {
        if (m.root != QLatin1String("/") || QDir::cleanPath(m.mountPoint) != wanted)
            continue;
        const QString node = deviceNode(major(m.device), minor(m.device));
        if (node.isEmpty())
            return false;
        // blkid opens the device read-only.
        blkid_probe probe = blkid_new_probe_from_filename(node.toLocal8Bit().constData());
        if (!probe)
            return false;
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
        const int rc = blkid_do_safeprobe(probe);
        const char* value = nullptr;
        size_t length = 0;
        label->clear();
        if (rc == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value)
            *label = QString::fromUtf8(value).trimmed();
        blkid_free_probe(probe);
        return rc >= 0;
    }
    return false;
}

} // namespace platform
