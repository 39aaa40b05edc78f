#include "platform/OutputFolder.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

int retryOpenAt(int dirFd, const QByteArray& name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(dirFd, name.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

bool isPlainComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c.unicode() == 0)
            return false;
    return true;
}

OutputFolder::OutputFolder(int fd, QString name, const OutputFolder* parent)
    : m_fd(fd), m_name(std::move(name)), m_parent(parent), m_top(parent ? parent->m_top : this)
{
    struct stat info {};
    if (::fstat(m_fd, &info) == 0) {
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
    }
}

OutputFolder::~OutputFolder() { release(); }

void OutputFolder::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool OutputFolder::reopenFrom(const OutputFolder& sub, int* error)
{
    if (m_fd >= 0)
        return true;
    const int fd = sub.m_fd < 0 ? -1 : retryOpenAt(sub.m_fd, QByteArrayLiteral(".."), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = sub.m_fd < 0 ? EBADF : errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || quint64(info.st_dev) != m_device || quint64(info.st_ino) != m_inode) {
        ::close(fd);
        if (error)
            *error = ESTALE;
        return false;
    }
    m_fd = fd;
    return true;
}

QString OutputFolder::path() const
{
    QStringList names;
    for (const OutputFolder* f = this; f->m_parent; f = f->m_parent)
        names.prepend(f->m_name);
    return names.isEmpty() ? m_name : joined(m_top->m_name, names.join(QLatin1Char('/')));
}

QString OutputFolder::shortPath() const
{
    constexpr int LAST_FOLDERS = 32;
    QStringList names;
    const OutputFolder* f = this;
    for (; f->m_parent && names.size() < LAST_FOLDERS; f = f->m_parent)
        names.prepend(f->m_name);
    if (f->m_parent)
        names.prepend(QStringLiteral("..."));
    return names.isEmpty() ? m_name : joined(m_top->m_name, names.join(QLatin1Char('/')));
}

std::unique_ptr<OutputFolder> OutputFolder::open(const QString& path, int* error)
{
    const int fd = retryOpenAt(AT_FDCWD, QFile::encodeName(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    return std::unique_ptr<OutputFolder>(new OutputFolder(fd, path, nullptr));
}

std::unique_ptr<OutputFolder> OutputFolder::subfolder(const QString& name, int* error)
{
    if (!isPlainComponent(name)) {
        if (error)
            *error = EINVAL;
        return nullptr;
    }
    const QByteArray native = QFile::encodeName(name);
    if (::mkdirat(m_fd, native.constData(), 0777) != 0 && errno != EEXIST) {
        if (error)
            *error = errno;
        return nullptr;
    }
    // O_NOFOLLOW: a link planted under the folder's name is refused, not followed.
    const int fd = retryOpenAt(m_fd, native, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = (errno == ELOOP) ? ENOTDIR : errno;
        return nullptr;
    }
    return std::unique_ptr<OutputFolder>(new OutputFolder(fd, name, this));
}

std::unique_ptr<QFile> OutputFolder::createFile(const QString& name, int* error)
{
    if (!isPlainComponent(name)) {
        if (error)
            *error = EINVAL;
        return nullptr;
    }
    const int fd = retryOpenAt(m_fd, QFile::encodeName(name), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0);
        if (error)
            *error = EIO;
        return nullptr;
    }
    return file;
}

bool OutputFolder::removeFile(const QString& name)
{
    return isPlainComponent(name) && ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0;
}

quint64 OutputFolder::freeBytes() const
{
    struct statvfs info {};
    if (::fstatvfs(m_fd, &info) != 0)
        return ~quint64(0);
    const quint64 blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
    return quint64(blocks) * info.f_frsize;
}

int OutputFolder::maxNameBytes() const
{
    const long n = ::fpathconf(m_fd, _PC_NAME_MAX);
    return n > 0 ? int(n) : 255;
}

bool setFileTimes(QFile& file, const std::optional<FileMoment>& access, const std::optional<FileMoment>& modification)
{
    if (!file.flush())
        return false;
    auto toSpec = [](const std::optional<FileMoment>& t) {
        struct timespec ts {};
        if (!t) {
            ts.tv_nsec = UTIME_OMIT;
            return ts;
        }
        ts.tv_sec = time_t(t->seconds);
        ts.tv_nsec = long(t->nanoseconds);
        return ts;
    };
    const struct timespec times[2] = {toSpec(access), toSpec(modification)};
    return ::futimens(file.handle(), times) == 0;
}

} // namespace platform
