#include "platform/SourceGuard.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};
uint qHash(const FileId& f) { return ::qHash(quint64(f.dev) ^ (quint64(f.ino) << 1)); }

// What a device or file system rests on: whole disks and the files behind loop devices.
// `throughFiles` also follows those files down to the disks that hold them.
struct Storage {
    QSet<quint64> disks;
    QSet<FileId> files;
    bool throughFiles = true;
};

QString sysDir(dev_t dev)
{
    return QStringLiteral("/sys/dev/block/%1:%2").arg(major(dev)).arg(minor(dev));
}

void collectFile(const QString& path, Storage* s, int depth);

void collectDevice(dev_t dev, Storage* s, int depth)
{
    if (depth > 16)
        return;
    const QString dir = QFileInfo(sysDir(dev)).canonicalFilePath();
    if (dir.isEmpty())
        return;
    dev_t whole = dev;
    if (QFile::exists(dir + QStringLiteral("/partition"))) {
        dev_t parent;
        if (devFromText(readTrimmed(dir + QStringLiteral("/../dev")), &parent))
            whole = parent;
    }
    if (s->disks.contains(quint64(whole)))
        return;
    s->disks.insert(quint64(whole));
    const QString wholeDir = QFileInfo(sysDir(whole)).canonicalFilePath();
    const QString backing = QFile::decodeName(readTrimmed(wholeDir + QStringLiteral("/loop/backing_file")));
    if (!backing.isEmpty())
        collectFile(backing, s, depth + 1);
    const QDir slaves(wholeDir + QStringLiteral("/slaves"));
    for (const QString& name : slaves.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        dev_t slave;
        if (devFromText(readTrimmed(slaves.filePath(name) + QStringLiteral("/dev")), &slave))
            collectDevice(slave, s, depth + 1);
    }
}

// What a file system whose st_dev is anonymous (btrfs, overlay, FUSE ...) rests on: the
// source column of its mount. A block device there is followed down to its disks; a regular
// file (ntfs-3g and other FUSE drivers mount image files directly) is that file, and the
// disks holding it.
void collectMountSource(dev_t fsDev, Storage* s, int depth)
{
    if (depth > 16)
        return; // an image inside a mount of itself, or mounts nested without end
    QList<MountEntry> mounts;
    if (!readMountTable(&mounts))
        return;
    for (const MountEntry& m : mounts) {
        if (m.device != fsDev || m.source.isEmpty())
            continue;
        const QString& source = m.source;
        struct stat st {};
        if (::stat(QFile::encodeName(source).constData(), &st) != 0)
            continue;
        if (S_ISBLK(st.st_mode))
            collectDevice(st.st_rdev, s, depth + 1);
        else if (S_ISREG(st.st_mode))
            collectFile(source, s, depth + 1);
    }
}

void collectFileSystem(dev_t fsDev, Storage* s, int depth)
{
    if (QFile::exists(sysDir(fsDev))) {
        collectDevice(fsDev, s, depth);
        return;
    }
    collectMountSource(fsDev, s, depth);
}

void collectFile(const QString& path, Storage* s, int depth)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    s->files.insert(FileId{st.st_dev, st.st_ino});
    if (s->throughFiles)
        collectFileSystem(st.st_dev, s, depth + 1);
}

struct Described {
    bool exists = false;
    bool block = false;
    bool file = false;
    FileId id{};
    // block device: what it rests on; file or folder: the file system it lies on.
    Storage storage;
};

Described describe(const QString& path, bool throughFiles)
{
    Described d;
    d.storage.throughFiles = throughFiles;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // A destination that does not exist yet will be made on the file system of its
        // nearest folder that does.
        QString folder = QFileInfo(path).absolutePath();
        struct stat parent {};
        for (int up = 0; up < 256; ++up) {
            if (::stat(QFile::encodeName(folder).constData(), &parent) == 0) {
                collectFileSystem(parent.st_dev, &d.storage, 0);
                break;
            }
            const QString above = QFileInfo(folder).absolutePath();
            if (above == folder)
                break;
            folder = above;
        }
        return d;
    }
    d.exists = true;
    if (S_ISBLK(st.st_mode)) {
        d.block = true;
        collectDevice(st.st_rdev, &d.storage, 0);
    } else {
        d.file = S_ISREG(st.st_mode);
        d.id = FileId{st.st_dev, st.st_ino};
        if (d.file)
            d.storage.files.insert(d.id);
        if (throughFiles || !d.file)
            collectFileSystem(st.st_dev, &d.storage, 0);
    }
    return d;
}

bool overlaps(const Storage& a, const Storage& b)
{
    for (quint64 disk : a.disks)
        if (b.disks.contains(disk))
            return true;
    for (const FileId& f : a.files)
        if (b.files.contains(f))
            return true;
    return false;
}

// Writing through a file system at `place` changes only the disks under that file system
// (and the files behind them), so the source counts with its own disks and files only: an
// image file sitting on the same disk as the folder is not touched by new files there.
bool fileSystemWriteTouches(const QString& place, const QString& source)
{
    const Described src = describe(source, false);
    if (!src.exists)
        return false;
    const Described dst = describe(place, true);
    // The file is the source image itself, or the file behind a source loop device.
    if (dst.file && src.storage.files.contains(dst.id))
        return true;
    Storage under = dst.storage;
    if (dst.file)
        under.files.remove(dst.id); // the destination file itself is new content, not storage
    return overlaps(under, src.storage);
}

} // namespace

bool folderIsOnSource(const QString& folder, const QString& source)
{
    return fileSystemWriteTouches(folder, source);
}

bool destinationTouchesSource(const QString& destination, const QString& source)
{
    const Described dst = describe(destination, false);
    if (!dst.block)
        return fileSystemWriteTouches(destination, source);
    // Raw writes reach every disk under the destination, and the disks holding an image. A
    // loop device passes them to its backing file only: that file, and the disks of its file
    // system, change; other files on those disks do not.
    const Described src = describe(source, true);
    if (!src.exists)
        return false;
    if (overlaps(dst.storage, src.storage))
        return true;
    Storage fileSystemDisks;
    for (quint64 disk : describe(destination, true).storage.disks)
        if (!dst.storage.disks.contains(disk))
            fileSystemDisks.disks.insert(disk);
    return overlaps(fileSystemDisks, describe(source, false).storage);
}

} // namespace platform
