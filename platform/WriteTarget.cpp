#include "platform/WriteTarget.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// Writes all `length` bytes at `offset`, going on after short writes. Returns the bytes
// written: all, fewer when the device refused the rest (the OS error in *error), or -1 when
// nothing was written.
qint64 writeAll(int fd, quint64 offset, const char* in, quint64 length, int* error)
{
    quint64 done = 0;
    while (done < length) {
        const quint64 want = std::min<quint64>(length - done, 1u << 30);
        const ssize_t put = ::pwrite(fd, in + done, size_t(want), off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (error)
                *error = put < 0 ? errno : ENOSPC; // a block device ends with 0
            return done > 0 ? qint64(done) : -1;
        }
        done += quint64(put);
    }
    return qint64(done);
}

bool syncData(int fd, int* error)
{
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && error)
        *error = errno;
    return rc == 0;
}

class FdTarget : public WriteTarget {
public:
    // `file` names a regular file, which must still be there when the copy ends; empty for a
    // block device.
    FdTarget(int fd, quint64 capacity, QByteArray file = QByteArray())
        : m_fd(fd), m_capacity(capacity), m_file(std::move(file))
    {
    }
    ~FdTarget() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    qint64 writeAt(quint64 offset, const void* data, quint64 length, int* error) override
    {
        if (!isWritable(offset, length, error))
            return -1;
        return writeAll(m_fd, offset, static_cast<const char*>(data), length, error);
    }

    quint64 capacity() const override { return m_capacity; }

    bool finish(int* error) override
    {
        if (m_fd < 0) {
            if (error)
                *error = EBADF;
            return false;
        }
        bool ok = syncData(m_fd, error);
        // A file removed or replaced meanwhile holds the data nowhere the user can find it.
        if (ok && !m_file.isEmpty() && !stillNamed()) {
            ok = false;
            if (error)
                *error = ENOENT;
        }
        // close() is not retried on EINTR: the descriptor is gone either way on Linux.
        if (::close(m_fd) != 0 && ok) {
            ok = false;
            if (error)
                *error = errno;
        }
        m_fd = -1;
        return ok;
    }

protected:
    int m_fd;

    bool isWritable(quint64 offset, quint64 length, int* error) const
    {
        if (m_fd >= 0 && offset <= quint64(INT64_MAX) && length <= quint64(INT64_MAX) - offset)
            return true;
        if (error)
            *error = m_fd < 0 ? EBADF : EINVAL;
        return false;
    }

private:
    quint64 m_capacity;
    QByteArray m_file;

    bool stillNamed() const
    {
        struct stat open {}, named {};
        return ::fstat(m_fd, &open) == 0 && open.st_nlink > 0 && ::stat(m_file.constData(), &named) == 0
               && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
    }
};

// A block device. Through the page cache every write would succeed at once and go to the
// device later, in blocks of the cache's choosing: a sector that refuses it would fail its
// whole block, and only the final flush would tell, with no sector to it. So whole logical
// blocks go past the cache (O_DIRECT), each write answered by the device itself; the rest (a
// piece of a block, or everything on a device that takes no direct writes) goes through the
// cache and is flushed at once.
class DeviceTarget : public FdTarget {
public:
    // `directFd` is the device opened with O_DIRECT, or -1; `block` its logical block size.
    DeviceTarget(int fd, int directFd, quint64 capacity, quint64 block)
        : FdTarget(fd, capacity), m_directFd(directFd), m_block(block)
    {
    }
    ~DeviceTarget() override { stopDirect(); }

    qint64 writeAt(quint64 offset, const void* data, quint64 length, int* error) override
    {
        if (!isWritable(offset, length, error))
            return -1;
        const auto* in = static_cast<const char*>(data);
        quint64 done = 0;
        while (done < length) {
            const quint64 at = offset + done, rest = length - done;
            const bool direct = m_directFd >= 0 && at % m_block == 0 && rest >= m_block;
            quint64 piece = rest;
            if (direct)
                piece = std::min(rest - rest % m_block, std::max(DIRECT_PIECE, m_block));
            else if (m_directFd >= 0)
                piece = std::min(rest, m_block - at % m_block); // up to where direct writes can go on
            const qint64 put = direct ? writeDirect(at, in + done, piece, error) : writeFlushed(at, in + done, piece, error);
            if (put > 0)
                done += quint64(put);
            if (put != qint64(piece))
                return done > 0 ? qint64(done) : -1;
        }
        return qint64(done);
    }

    quint64 writeUnit() const override { return m_block; }

    bool finish(int* error) override
    {
        stopDirect();
        return FdTarget::finish(error);
    }

private:
    static constexpr quint64 DIRECT_PIECE = 1 << 20;

    int m_directFd;
    quint64 m_block;
    std::unique_ptr<char, decltype(&std::free)> m_bounce{nullptr, std::free};
    quint64 m_bounceSize = 0;

    void stopDirect()
    {
        if (m_directFd >= 0)
            ::close(m_directFd);
        m_directFd = -1;
    }

    // Direct writes need memory aligned to the device's block.
    qint64 writeDirect(quint64 at, const char* in, quint64 length, int* error)
    {
        if (m_bounceSize < length) {
            void* memory = nullptr;
            if (::posix_memalign(&memory, std::max<size_t>(m_block, 4096), size_t(length)) != 0) {
                stopDirect();
                return writeFlushed(at, in, length, error);
            }
            m_bounce.reset(static_cast<char*>(memory));
            m_bounceSize = length;
        }
        std::memcpy(m_bounce.get(), in, size_t(length));
        int e = 0;
        const qint64 put = writeAll(m_directFd, at, m_bounce.get(), length, &e);
        if (put < 0 && e == EINVAL) {
            // The device wants more of a direct write than it told (another alignment).
            stopDirect();
            return writeFlushed(at, in, length, error);
        }
        if (put != qint64(length) && error)
            *error = e;
        return put;
    }

    // The flush tells whether this piece reached the device: nothing else is left in the cache.
    qint64 writeFlushed(quint64 at, const char* in, quint64 length, int* error)
    {
        const qint64 put = writeAll(m_fd, at, in, length, error);
        if (put > 0 && !syncData(m_fd, error))
            return -1;
        return put;
    }
};

struct Registry {
    QMutex mutex;
    QHash<QString, WriteTargetFactory> factories;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// A registered target for `path`; *found tells whether one was registered.
std::unique_ptr<WriteTarget> virtualTarget(const QString& path, bool* found, WriteProblem* problem)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.factories.constFind(path);
    *found = it != r.factories.constEnd();
    if (!*found)
        return nullptr;
    auto target = (*it)();
    if (!target && problem)
        *problem = WriteProblem{WriteProblem::SystemError, path, EIO};
    return target;
}

int retryOpen(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The block device `path` once more, for direct writes, as long as it is still `device`;
// -1 when it takes no O_DIRECT.
int openDirect(const QByteArray& path, dev_t device)
{
    int fd = retryOpen(path, O_WRONLY | O_DIRECT | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// A block device and, for a whole disk, its partitions: device number -> kernel name.
QHash<quint64, QString> deviceAndPartitions(dev_t dev)
{
    QHash<quint64, QString> devices;
    const QString dir = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(dev)).arg(minor(dev)))
                            .canonicalFilePath();
    if (dir.isEmpty()) {
        devices.insert(quint64(dev), QStringLiteral("%1:%2").arg(major(dev)).arg(minor(dev)));
        return devices;
    }
    devices.insert(quint64(dev), QFileInfo(dir).fileName());
    const QDir sys(dir);
    for (const QString& name : sys.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString sub = sys.filePath(name);
        dev_t part;
        if (QFile::exists(sub + QStringLiteral("/partition")) && devFromText(readTrimmed(sub + QStringLiteral("/dev")), &part))
            devices.insert(quint64(part), name);
    }
    return devices;
}

QString sysDirOf(quint64 dev)
{
    return QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(dev_t(dev))).arg(minor(dev_t(dev))))
        .canonicalFilePath();
}

// Who would lose the ground under them if `dev` were written raw: a mount, a swap area or a
// holder (device mapper, RAID, a loop device set up over it) on the device or one of its
// partitions.
QList<DeviceUse> usesOf(dev_t dev)
{
    const QHash<quint64, QString> devices = deviceAndPartitions(dev);
    QList<DeviceUse> uses;
    const auto nodeOf = [&](quint64 d) { return QStringLiteral("/dev/") + devices.value(d); };

    QList<MountEntry> mounts;
    if (readMountTable(&mounts)) {
        for (const MountEntry& m : mounts) {
            dev_t mounted = m.device;
            bool hit = devices.contains(quint64(mounted));
            if (!hit) {
                // File systems with anonymous device numbers name their device as the source.
                struct stat st {};
                const QString& source = m.source;
                if (source.startsWith(QLatin1Char('/')) && ::stat(QFile::encodeName(source).constData(), &st) == 0 && S_ISBLK(st.st_mode)
                    && devices.contains(quint64(st.st_rdev))) {
                    mounted = st.st_rdev;
                    hit = true;
                }
            }
            if (hit)
                uses << DeviceUse{DeviceUse::Mounted, nodeOf(quint64(mounted)), m.mountPoint};
        }
    }

    QFile swaps(QStringLiteral("/proc/swaps"));
    if (swaps.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = swaps.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            // /proc/swaps escapes its names as mountinfo does.
            const QString name = unescapeMountField(lines[i].simplified().split(' ').value(0));
            struct stat st {};
            if (!name.isEmpty() && ::stat(QFile::encodeName(name).constData(), &st) == 0 && S_ISBLK(st.st_mode)
                && devices.contains(quint64(st.st_rdev)))
                uses << DeviceUse{DeviceUse::Swap, nodeOf(quint64(st.st_rdev)), QString()};
        }
    }

    for (auto it = devices.constBegin(); it != devices.constEnd(); ++it) {
        const QString dir = sysDirOf(it.key());
        if (dir.isEmpty())
            continue;
        const QStringList holders
            = QDir(dir + QStringLiteral("/holders")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        for (const QString& holder : holders)
            uses << DeviceUse{DeviceUse::Held, nodeOf(it.key()), holder};
    }
    return uses;
}

// Uses of the loop devices set up over the file `st`.
QList<DeviceUse> loopUsesOf(const struct stat& file)
{
    QList<DeviceUse> uses;
    const QDir block(QStringLiteral("/sys/block"));
    for (const QString& name : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString backing = QFile::decodeName(readTrimmed(block.filePath(name) + QStringLiteral("/loop/backing_file")));
        struct stat st {};
        dev_t loop;
        if (backing.isEmpty() || ::stat(QFile::encodeName(backing).constData(), &st) != 0 || st.st_dev != file.st_dev
            || st.st_ino != file.st_ino || !devFromText(readTrimmed(block.filePath(name) + QStringLiteral("/dev")), &loop))
            continue;
        uses << usesOf(loop);
    }
    return uses;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Null, with `problem` (when asked for) saying why.
std::unique_ptr<WriteTarget> refuse(WriteProblem* problem, const WriteProblem& why)
{
    if (problem)
        *problem = why;
    return nullptr;
}

} // namespace

std::unique_ptr<WriteTarget> openCloneTarget(const QString& path, WriteProblem* problem)
{
    bool found = false;
    auto target = virtualTarget(path, &found, problem);
    if (found)
        return target;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0)
        return refuse(problem, {WriteProblem::SystemError, path, path.isEmpty() ? ENOENT : errno});
    if (S_ISREG(st.st_mode)) {
        const QList<DeviceUse> uses = loopUsesOf(st);
        if (!uses.isEmpty())
            return refuse(problem, {WriteProblem::InUse, path, EBUSY, uses});
        const int fd = retryOpen(native, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return refuse(problem, {WriteProblem::SystemError, path, errno});
        return std::make_unique<FdTarget>(fd, ~quint64(0), native);
    }
    if (!S_ISBLK(st.st_mode))
        return refuse(problem, {WriteProblem::NotDeviceOrFile, path, ENODEV});
    // O_EXCL on a block device claims it (and keeps mounts and other exclusive users out while
    // it is held); the kernel refuses it with EBUSY while anything holds the disk or one of its
    // partitions. The tables are read for the reason, and as a second opinion when it opens.
    const int fd = retryOpen(native, O_WRONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        const QList<DeviceUse> uses = usesOf(st.st_rdev);
        if (!uses.isEmpty() || e == EBUSY)
            return refuse(problem, {WriteProblem::InUse, path, e, uses});
        return refuse(problem, {WriteProblem::SystemError, path, e});
    }
    const QList<DeviceUse> uses = usesOf(st.st_rdev);
    uint64_t bytes = 0;
    if (!uses.isEmpty() || ::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        const int e = uses.isEmpty() ? errno : EBUSY;
        ::close(fd);
        if (!uses.isEmpty())
            return refuse(problem, {WriteProblem::InUse, path, e, uses});
        return refuse(problem, {WriteProblem::SystemError, path, e});
    }
    int block = 0;
    if (::ioctl(fd, BLKSSZGET, &block) != 0 || block < 512 || (block & (block - 1)) != 0)
        block = 512;
    return std::make_unique<DeviceTarget>(fd, openDirect(native, st.st_rdev), quint64(bytes), quint64(block));
}

std::unique_ptr<WriteTarget> createImageFile(const QString& path, WriteProblem* problem)
{
    bool found = false;
    auto target = virtualTarget(path, &found, problem);
    if (found)
        return target;
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty())
        return refuse(problem, {WriteProblem::NoFileName, path, ENOENT});
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuse(problem, {WriteProblem::NotRegularFile, path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL});
    // O_NONBLOCK keeps a pipe that appears under the name meanwhile from blocking the open.
    const int fd = retryOpen(native, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return refuse(problem, {WriteProblem::SystemError, path, errno});
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(problem, {WriteProblem::NotRegularFile, path, EINVAL});
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<FdTarget>(fd, ~quint64(0), native);
}

QString describeProblem(const WriteProblem& problem)
{
    const QString& path = problem.path;
    switch (problem.kind) {
    case WriteProblem::None:
        break;
    case WriteProblem::SystemError:
        return QStringLiteral("%1: %2").arg(path, errorText(problem.error));
    case WriteProblem::InUse:
        return problem.uses.isEmpty() ? QStringLiteral("%1 is in use by another program").arg(path)
                                      : describeUses(problem.uses);
    case WriteProblem::NotDeviceOrFile:
        return QStringLiteral("%1 is neither a block device nor a file").arg(path);
    case WriteProblem::NotRegularFile:
        return QStringLiteral("%1 exists and is not a regular file").arg(path);
    case WriteProblem::NoFileName:
        return QStringLiteral("no image file name");
    case WriteProblem::Vanished:
        return QStringLiteral("%1 was removed or replaced while it was written").arg(path);
    case WriteProblem::OnSource:
        return QStringLiteral("%1 lies on the source %2").arg(path, problem.source);
    case WriteProblem::TooSmall:
        return QStringLiteral("%1 holds %2 bytes, too few for %3 bytes at sector %4")
            .arg(path)
            .arg(problem.capacity)
            .arg(problem.needed)
            .arg(problem.sector);
    }
    return QString();
}

QString describeUses(const QList<DeviceUse>& uses)
{
    QStringList reasons;
    for (const DeviceUse& use : uses) {
        switch (use.kind) {
        case DeviceUse::Mounted:
            reasons << QStringLiteral("%1 is mounted on %2").arg(use.device, use.user);
            break;
        case DeviceUse::Swap:
            reasons << QStringLiteral("%1 is used as swap").arg(use.device);
            break;
        case DeviceUse::Held:
            reasons << QStringLiteral("%1 is held by %2").arg(use.device, use.user);
            break;
        }
    }
    reasons.sort();
    reasons.removeDuplicates();
    return reasons.join(QStringLiteral("; "));
}

QList<DeviceUse> cloneTargetUses(const QString& path)
{
    if (isVirtualTarget(path))
        return {};
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (S_ISBLK(st.st_mode))
        return usesOf(st.st_rdev);
    if (S_ISREG(st.st_mode))
        return loopUsesOf(st);
    return {};
}

void registerVirtualTarget(const QString& path, WriteTargetFactory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(path, std::move(factory));
}

void unregisterVirtualTarget(const QString& path)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.remove(path);
}

bool isVirtualTarget(const QString& path)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.factories.contains(path);
}

} // namespace platform
