#pragma once
// A destination that a copy writes raw sectors into: a block device held exclusively, an
// existing file written in place, or a new or emptied image file. It is the only way above
// platform/ to open anything for writing sector by sector; it never reads.

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// One reason why a device must not be written raw now.
struct DeviceUse {
    enum Kind { Mounted, Swap, Held };
    Kind kind;
    QString device; // the device node in use: the disk or one of its partitions
    QString user;   // the mount point, or the holder's kernel name; empty for swap
};

// Why a destination was refused or did not keep what was written: a kind and its values,
// so that the window can say it in its own language. describeProblem gives the English of
// the log.
struct WriteProblem {
    enum Kind {
        None,
        SystemError,     // the OS refused `path` with `error`
        InUse,           // `uses` keep `path` from being written; none known: another program holds it
        NotDeviceOrFile, // `path` is neither a block device nor a regular file
        NotRegularFile,  // an image file `path` exists as something else
        NoFileName,      // an image file without a name
        Vanished,        // the file `path` was removed or replaced while it was written
        OnSource,        // `path` lies on the source `source`
        TooSmall,        // `path` holds `capacity` bytes, too few for `needed` bytes at sector `sector`
    };
    WriteProblem() = default;
    WriteProblem(Kind k, const QString& at, int e = 0, const QList<DeviceUse>& u = {})
        : kind(k), path(at), error(e), uses(u)
    {
    }

    Kind kind = None;
    QString path;
    int error = 0; // the OS error (errno) behind any kind; 0 when none
    QList<DeviceUse> uses;
    QString source;
    quint64 capacity = 0;
    quint64 needed = 0;
    quint64 sector = 0;
};
QString describeProblem(const WriteProblem& problem);

class WriteTarget {
public:
    virtual ~WriteTarget() = default;

    // Writes `length` bytes at byte `offset`. Returns the bytes stored: all of them, fewer
    // when the device refused the rest (the OS error in *error), or -1 when nothing was stored.
    virtual qint64 writeAt(quint64 offset, const void* data, quint64 length, int* error) = 0;

    // How many bytes the target holds: the size of a block device; all ones for a file,
    // which grows as it is written.
    virtual quint64 capacity() const = 0;

    // The least a write can refuse: a block device's logical block, 512 bytes elsewhere. A
    // failed write is best tried again in such pieces, on their boundaries.
    virtual quint64 writeUnit() const { return 512; }

    // Makes what was written durable (fdatasync) and closes the target. False when either
    // step fails: then the written data may not have reached the device. False too, with
    // ENOENT, when a file target is no longer under its name (removed or replaced meanwhile).
    virtual bool finish(int* error) = 0;
};

// Opens `path` to be cloned onto, without creating or emptying it. A block device is opened
// exclusively (O_EXCL) and refused while it or any of its partitions is mounted, used as swap
// or held by another device; an existing regular file is refused while a loop device over it
// is in such use. A block device's writeAt returns only once the device has taken or refused
// the data, so that a refused sector is known with the write that met it. On failure returns
// null with what refused it in *problem.
std::unique_ptr<WriteTarget> openCloneTarget(const QString& path, WriteProblem* problem);

// Creates the image file `path`, or empties it when it exists. Anything but a regular file
// (a device, a folder, a pipe) is refused.
std::unique_ptr<WriteTarget> createImageFile(const QString& path, WriteProblem* problem);

// What keeps `path` from being cloned onto now, as openCloneTarget would find it: for a block
// device the uses of it and its partitions, for a regular file those of the loop devices over
// it. Empty when nothing is in the way (or the path cannot be examined).
QList<DeviceUse> cloneTargetUses(const QString& path);
// The uses as one English sentence for logs and error texts, "; " between them, sorted.
QString describeUses(const QList<DeviceUse>& uses);

using WriteTargetFactory = std::function<std::unique_ptr<WriteTarget>()>;

// Targets served by name instead of through the file system, so that tests can make writes,
// the flush or the close fail where they choose. A registered path wins over a file.
void registerVirtualTarget(const QString& path, WriteTargetFactory factory);
void unregisterVirtualTarget(const QString& path);
bool isVirtualTarget(const QString& path);

} // namespace platform
