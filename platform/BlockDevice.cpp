#include "platform/BlockDevice.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class FileDevice : public BlockDevice {
public:
    FileDevice(int fd, quint64 size) : m_fd(fd), m_size(size) {}
    ~FileDevice() override { ::close(m_fd); }

    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        if (offset > quint64(INT64_MAX)) {
            if (error)
                *error = EINVAL;
            return -1;
        }
        auto* out = static_cast<char*>(buffer);
        quint64 done = 0;
        while (done < length) {
            const quint64 want = std::min<quint64>(length - done, 1u << 30);
            const ssize_t got = ::pread(m_fd, out + done, size_t(want), off_t(offset + done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                if (error)
                    *error = errno;
                return -1;
            }
            if (got == 0)
                break; // end of the source
            done += quint64(got);
        }
        return qint64(done);
    }

    quint64 size() const override { return m_size; }

private:
    int m_fd;
    quint64 m_size;
};

struct Registry {
    QMutex mutex;
    QHash<QString, DeviceFactory> factories;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

qint64 MemoryDevice::readAt(quint64 offset, void* buffer, quint64 length, int* error)
{
    const quint64 size = quint64(m_data.size());
    if (offset >= size)
        return 0;
    const quint64 n = std::min(length, size - offset);
    std::memcpy(buffer, m_data.constData() + offset, size_t(n));
    return qint64(n);
}

std::unique_ptr<BlockDevice> openReadOnly(const QString& path, int* error)
{
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        auto it = r.factories.constFind(path);
        if (it != r.factories.constEnd()) {
            auto device = (*it)();
            if (!device && error)
                *error = EIO;
            return device;
        }
    }
    if (path.isEmpty()) {
        if (error)
            *error = ENOENT;
        return nullptr;
    }
    const QByteArray native = path.toLocal8Bit();
    int fd;
    do {
        // Non-blocking only for the open itself: a FIFO would otherwise wait for a writer forever.
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = errno;
        ::close(fd);
        return nullptr;
    }
    quint64 size = 0;
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            if (error)
                *error = errno;
            ::close(fd);
            return nullptr;
        }
        size = bytes;
    } else if (S_ISREG(st.st_mode)) {
        size = quint64(st.st_size);
    } else {
        // Directories, pipes and character devices are not sources of sectors.
        if (error)
            *error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (error)
            *error = errno;
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileDevice>(fd, size);
}

void registerVirtualDevice(const QString& path, DeviceFactory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(path, std::move(factory));
}

void unregisterVirtualDevice(const QString& path)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.remove(path);
}

bool isVirtualDevice(const QString& path)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.factories.contains(path);
}

} // namespace platform
