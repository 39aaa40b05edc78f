/*
 * Serves sector reads from block devices, regular files and memory behind one interface.
 * openReadOnly first looks the path up in a mutex-guarded table of factories; otherwise it opens
 * the path, checks its type, takes its size and passes the descriptor to a FileDevice. Reads there
 * end in one pread loop, which uses the size taken at the open to tell the end of the source from
 * a failure. Direct reads run the same loop on a second descriptor, opened on first need, and fall
 * back to plain reads once O_DIRECT is refused.
 */
#include "platform/BlockDevice.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Owns the descriptor passed to the constructor, and the O_DIRECT one if a direct read opened it;
// the destructor closes both.
class FileDevice : public BlockDevice {
public:
    FileDevice(int fd, quint64 size, bool device) : m_fd(fd), m_size(size), m_device(device) {}
    ~FileDevice() override
    {
        ::close(m_fd);
        if (m_directFd >= 0)
            ::close(m_directFd);
    }

    // All or nothing: a failure part way returns -1 even though the start of the buffer may
    // already be filled. On success *error is left untouched.
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        int failure = 0;
        const qint64 got = readFrom(m_fd, offset, static_cast<char*>(buffer), length, &failure);
        if (failure == 0)
            return got;
        if (error)
            *error = failure;
        return -1;
    }

    qint64 readUntilFailure(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        return readFrom(m_fd, offset, static_cast<char*>(buffer), length, error);
    }

    qint64 readDirect(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        // Later pieces start at multiples of BOUNCE_BYTES past this offset, so checking the first
        // offset keeps them all aligned.
        if (offset % DIRECT_ALIGN != 0 || !openDirect())
            return readUntilFailure(offset, buffer, length, error);
        auto* out = static_cast<char*>(buffer);
        quint64 done = 0;
        while (done < length) {
            const quint64 piece = std::min<quint64>(length - done, BOUNCE_BYTES);
            // O_DIRECT wants whole sectors, so the length is rounded up: 1000 bytes asked become
            // 1024 read, of which 1000 are copied out. BOUNCE_BYTES is itself a multiple of 512,
            // so the rounded piece still fits the bounce buffer.
            const quint64 aligned = (piece + DIRECT_ALIGN - 1) / DIRECT_ALIGN * DIRECT_ALIGN;
            int readError = 0;
            const qint64 got = readFrom(m_directFd, offset + done, m_bounce.get(), aligned, &readError);
            // EINVAL counts as a refusal only until a direct read has delivered bytes; after that
            // it is reported like any other failure.
            if (readError == EINVAL && !m_directWorked) {
                // The file system takes O_DIRECT at open but not at read (or wants a larger
                // alignment): the plain read stays.
                ::close(m_directFd);
                // Back to -1 so that openDirect does not take the closed descriptor for a usable
                // one and the destructor does not close it again.
                m_directFd = -1;
                m_directRefused = true;
                return qint64(done) + readUntilFailure(offset + done, out + done, length - done, error);
            }
            if (got > 0)
                m_directWorked = true;
            const quint64 kept = std::min<quint64>(quint64(got), piece);
            std::memcpy(out + done, m_bounce.get(), size_t(kept));
            done += kept;
            // Fewer bytes than asked with no error means the source ended, so *error becomes 0
            // here.
            if (readError != 0 || quint64(got) < aligned) {
                if (error)
                    *error = readError;
                return qint64(done);
            }
        }
        if (error)
            *error = 0;
        return qint64(done);
    }

    bool isDevice() const override { return m_device; }

    quint64 size() const override { return m_size; }

    quint64 currentSize() const override
    {
        if (m_device) {
            uint64_t bytes = 0;
            return ::ioctl(m_fd, BLKGETSIZE64, &bytes) == 0 ? quint64(bytes) : 0;
        }
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? quint64(st.st_size) : 0;
    }

private:
    static constexpr quint64 DIRECT_ALIGN = 512;
    static constexpr quint64 BOUNCE_BYTES = 1u << 20;

    int m_fd;
    // Fixed at the open; readFrom measures short reads against it, while currentSize asks the
    // descriptor afresh.
    quint64 m_size;
    bool m_device;
    int m_directFd = -1;
    // Sticky: once set, openDirect gives up at once and each later direct read goes the plain way.
    bool m_directRefused = false;
    bool m_directWorked = false;
    // Memory from posix_memalign has to be released with free, not delete.
    std::unique_ptr<char, void (*)(void*)> m_bounce{nullptr, std::free};

    // Reads until the end, a failure, or a short read inside the source, which is where the
    // source stopped handing over bytes: reading there again would only fail again.
    qint64 readFrom(int fd, quint64 offset, char* out, quint64 length, int* error) const
    {
        int failure = 0;
        quint64 done = 0;
        // off_t is signed, so a larger offset would turn negative in the cast below.
        if (offset > quint64(INT64_MAX))
            failure = EINVAL;
        while (failure == 0 && done < length) {
            // Linux moves slightly under 2 GiB in one call at most; a larger request would come
            // back short and be taken for a failure below.
            const quint64 want = std::min<quint64>(length - done, 1u << 30);
            const ssize_t got = ::pread(fd, out + done, size_t(want), off_t(offset + done));
            if (got < 0) {
                // An interrupted call leaves failure at 0, so the loop repeats the same read; any
                // other error ends it.
                if (errno != EINTR)
                    failure = errno;
                continue;
            }
            if (got == 0)
                break; // end of the source
            done += quint64(got);
            // With m_size 10000, 2048 of 4096 bytes at offset 0 stop inside the source and give
            // EIO; 1808 bytes at 8192 reach 10000 exactly, which is the end and no failure.
            if (quint64(got) < want && offset + done < m_size)
                failure = EIO;
        }
        if (error)
            *error = failure;
        return qint64(done);
    }

    // A second descriptor of the same file with O_DIRECT, opened at the first direct read.
    bool openDirect()
    {
        if (m_directFd >= 0)
            return true;
        if (m_directRefused)
            return false;
        void* bounce = nullptr;
        if (::posix_memalign(&bounce, 4096, BOUNCE_BYTES) != 0) {
            m_directRefused = true;
            return false;
        }
        m_bounce.reset(static_cast<char*>(bounce));
        // Opening through /proc reaches the file already held, even if its path now names another
        // one, and gives a separate open file description, so m_fd keeps reading through the
        // cache.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        do {
            m_directFd = ::open(self.constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        } while (m_directFd < 0 && errno == EINTR);
        m_directRefused = m_directFd < 0; // tmpfs refuses O_DIRECT with EINVAL
        return !m_directRefused;
    }
};

struct Registry {
    QMutex mutex;
    QHash<QString, DeviceFactory> factories;
};

// Built at the first call, so registration works even from another file's static initialiser.
Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

// Fallback for sources that only have readAt: a failed read counts as zero bytes, and a -1 that
// came without an error code is reported as EIO.
qint64 BlockDevice::readUntilFailure(quint64 offset, void* buffer, quint64 length, int* error)
{
    int readError = 0;
    const qint64 got = readAt(offset, buffer, length, &readError);
    if (error)
        *error = got < 0 ? (readError != 0 ? readError : EIO) : 0;
    return got < 0 ? 0 : got;
}

qint64 BlockDevice::readDirect(quint64 offset, void* buffer, quint64 length, int* error)
{
    return readUntilFailure(offset, buffer, length, error);
}

qint64 MemoryDevice::readAt(quint64 offset, void* buffer, quint64 length, int* error)
{
    const quint64 size = quint64(m_data.size());
    // Must come before the subtraction below, which is unsigned and would wrap. With 1000 bytes
    // held, 512 asked at 900 give 100.
    if (offset >= size)
        return 0;
    const quint64 n = std::min(length, size - offset);
    std::memcpy(buffer, m_data.constData() + offset, size_t(n));
    return qint64(n);
}

std::unique_ptr<BlockDevice> openReadOnly(const QString& path, int* error)
{
    DeviceFactory factory;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        // A copy, so unregistering the path meanwhile cannot destroy the function about to be
        // called. An unknown path yields an empty function and goes on to the file system.
        factory = r.factories.value(path);
    }
    // Called outside the lock: a factory may open another device itself.
    if (factory) {
        auto device = factory();
        if (!device && error)
            *error = EIO;
        return device;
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
    // Asked of the descriptor, not the path, so type and size belong to the file that was opened.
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
            // errno is saved before close, which may overwrite it.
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
    if (S_ISBLK(st.st_mode))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    // From here the device owns fd; the failure paths above close it themselves.
    return std::make_unique<FileDevice>(fd, size, S_ISBLK(st.st_mode));
}

// Registering a path again replaces its factory.
void registerVirtualDevice(const QString& path, DeviceFactory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(path, std::move(factory));
}

// Devices already opened from the factory are not touched; an unknown path is ignored.
void unregisterVirtualDevice(const QString& path)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.remove(path);
}

} // namespace platform
