#pragma once
// A folder that recovered files are written into. It is held open, and every name is
// resolved inside it only: no symbolic link is followed, no name can climb out of it, and a
// file is only ever created new (never opened over an existing one).

#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace platform {

class OutputFolder {
public:
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Opens an existing folder (symbolic links in `path` itself are the user's choice).
    static std::unique_ptr<OutputFolder> open(const QString& path, int* error);

    // The sub-folder `name` (one path component): an existing real folder is reused, a missing
    // one is created; a symbolic link or a file of that name fails with ENOTDIR.
    std::unique_ptr<OutputFolder> subfolder(const QString& name, int* error);

    // Creates the file `name` (one path component) for writing. Fails with EEXIST when any
    // entry of that name exists, so a caller can try the next candidate without a race.
    std::unique_ptr<QFile> createFile(const QString& name, int* error);

    // Removes the file `name` (used for a file that could not be written whole).
    bool removeFile(const QString& name);

    // Longest file name this folder's file system takes, in bytes.
    int maxNameBytes() const;

    // Bytes this process can still write to the folder's file system (root may also use the
    // blocks kept back for it); all ones when that cannot be told.
    quint64 freeBytes() const;

    QString path() const { return m_path; }

private:
    OutputFolder(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    QString m_path;
};

// Whether `name` can be used as one path component as it stands.
bool isPlainComponent(const QString& name);

// A moment a file time is set to: seconds since 1970-01-01 UTC (negative before) and the
// nanoseconds into that second (0 to 999999999).
struct FileMoment {
    qint64 seconds;
    qint32 nanoseconds;
};

// Sets the access and modification time of an open file (creation time cannot be set on
// Linux). A time without a value is left as it is. Returns false on failure.
bool setFileTimes(QFile& file, const std::optional<FileMoment>& access, const std::optional<FileMoment>& modification);

} // namespace platform
