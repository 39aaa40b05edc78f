#pragma once
// A folder that recovered files are written into. It is held open, and every name is
// resolved inside it only: no symbolic link is followed, no name can climb out of it, and a
// file is only ever created new (never opened over an existing one). A subfolder keeps its
// name and a link to the folder it was opened from, never its whole path, so a chain of them
// costs memory in proportion to its depth; it must not outlive that folder.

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

    // Closes the folder's handle while work goes on deeper down, so that a deep chain holds few
    // handles. reopenFrom opens it again through the ".." of `sub`, one of its subfolders that
    // is open, and only when that is still this folder (one that was moved away meanwhile is
    // not followed): false, with the error, when it cannot.
    void release();
    bool reopenFrom(const OutputFolder& sub, int* error);
    bool isOpen() const { return m_fd >= 0; }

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

    // The whole path; it takes time in proportion to the depth.
    QString path() const;
    // The path for log lines and messages: the folders between the opened one and the last
    // few stand as "..." in a deep chain, so its length does not grow with the depth.
    QString shortPath() const;

private:
    OutputFolder(int fd, QString name, const OutputFolder* parent);
    int m_fd;
    QString m_name; // the path given to open(), or the name inside the parent
    const OutputFolder* m_parent;
    const OutputFolder* m_top; // the folder open() gave
    quint64 m_device = 0, m_inode = 0;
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
