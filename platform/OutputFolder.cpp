#include "platform/OutputFolder.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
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

// 0 when the sync call `call` went through, else its error.
int syncError(int (*call)(int), int fd)
{
    int result;
    do {
        result = call(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// How many handles a write-back check may hold: a quarter of what the process may open, so
// that the folders and files of the save itself always find one.
int writeBackHandles()
{
    constexpr rlim_t MOST = 512;
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return int(MOST);
    return int(std::max<rlim_t>(4, std::min(MOST, files.rlim_cur / 4)));
}

// Removes entry `name` of the folder open in `dirFd` when it is still the file (device,
// inode), not a file put there under that name since.
void removeIfStill(int dirFd, const QByteArray& name, quint64 device, quint64 inode)
{
    struct stat info {};
    if (dirFd >= 0 && ::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && quint64(info.st_dev) == device && quint64(info.st_ino) == inode)
        ::unlinkat(dirFd, name.constData(), 0);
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

struct WriteBackCheck::Folder {
    int fd = -1;
    quint64 device = 0; // of the folder: its file system's syncfs answers for its files
    int error = -1;     // what its fsync answered; -1 until asked
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

WriteBackCheck::WriteBackCheck() : m_mostHandles(writeBackHandles()) {}

WriteBackCheck::~WriteBackCheck()
{
    for (const auto& system : m_systems)
        ::close(system.second);
}

bool WriteBackCheck::hold(const OutputFolder& folder, const QString& name, const QFile& file, quint64 bytes)
{
    const auto key = std::make_pair(folder.m_device, folder.m_inode);
    const auto known = m_folders.find(key);
    const bool newSystem = m_systems.find(folder.m_device) == m_systems.end();
    const int needed = (known == m_folders.end() ? 1 : 0) + (newSystem ? 1 : 0);
    if (!m_files.empty() && int(m_folders.size() + m_systems.size()) + needed > m_mostHandles)
        return false;
    File held;
    held.name = QFile::encodeName(name);
    struct stat info {};
    if (::fstat(file.handle(), &info) == 0) {
        held.device = quint64(info.st_dev);
        held.inode = quint64(info.st_ino);
    }
    // One handle per file system for the whole save: syncfs tells a handle of the failures
    // since it last asked, so a batch is not blamed for an earlier one's.
    if (newSystem && folder.m_fd >= 0) {
        const int fd = ::fcntl(folder.m_fd, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0)
            m_systems.emplace(folder.m_device, fd);
    }
    std::shared_ptr<Folder> dir = known == m_folders.end() ? nullptr : known->second;
    if (!dir && folder.m_fd >= 0) {
        const int fd = ::fcntl(folder.m_fd, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) {
            dir = std::make_shared<Folder>();
            dir->fd = fd;
            dir->device = folder.m_device;
            m_folders.emplace(key, dir);
        }
    }
    if (dir && m_systems.find(folder.m_device) != m_systems.end()) {
        held.folder = dir;
    } else {
        // No handle left to find it again by: asked now, while the save's own handle is open.
        held.asked = true;
        held.error = syncError(::fdatasync, file.handle());
        if (held.error != 0)
            removeIfStill(folder.m_fd, held.name, held.device, held.inode);
    }
    m_files.push_back(std::move(held));
    m_bytes += bytes;
    return true;
}

int WriteBackCheck::askFile(File& file)
{
    // A handle opened after the failure still hears of it, as long as no one else has.
    int fd;
    do {
        fd = ::openat(file.folder->fd, file.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat info {};
    int error = ENOENT; // the name holds another file now: this one cannot be asked
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (quint64(info.st_dev) == file.device && quint64(info.st_ino) == file.inode)
        error = syncError(::fdatasync, fd);
    ::close(fd);
    // A folder whose entries did not reach the disk loses the files it names.
    if (error == 0) {
        if (file.folder->error < 0)
            file.folder->error = syncError(::fsync, file.folder->fd);
        error = file.folder->error;
    }
    return error;
}

std::vector<int> WriteBackCheck::check()
{
    // syncfs answers for the whole file system: a failure there may be another file's, so
    // only then is each file asked on its own.
    std::map<quint64, int> failed;
    for (const File& f : m_files)
        if (!f.asked && failed.find(f.folder->device) == failed.end())
            failed[f.folder->device] = syncError(::syncfs, m_systems[f.folder->device]);
    std::vector<int> answers;
    answers.reserve(m_files.size());
    for (File& f : m_files) {
        if (!f.asked && failed[f.folder->device] != 0) {
            f.error = askFile(f);
            if (f.error != 0)
                removeIfStill(f.folder->fd, f.name, f.device, f.inode);
        }
        answers.push_back(f.error);
    }
    m_files.clear();
    m_folders.clear();
    m_bytes = 0;
    return answers;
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
