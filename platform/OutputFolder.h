#pragma once
// A folder that recovered files are written into. It is held open, and every name is
// resolved inside it only: no symbolic link is followed, no name can climb out of it, and a
// file is only ever created new (never opened over an existing one). A subfolder keeps its
// name and a link to the folder it was opened from, never its whole path, so a chain of them
// costs memory in proportion to its depth; it must not outlive that folder.

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    friend class WriteBackCheck;
    OutputFolder(int fd, QString name, const OutputFolder* parent);
    int m_fd;
    QString m_name; // the path given to open(), or the name inside the parent
    const OutputFolder* m_parent;
    const OutputFolder* m_top; // the folder open() gave
    quint64 m_device = 0, m_inode = 0;
};

// The files a save has written whose bytes the destination has not yet said it kept: a write
// that returned may still fail on its way to the disk (a disk that refuses writes, a stick
// pulled out), and only a sync tells. Each file is remembered by its name in a handle of its
// folder; the kernel tells a failed write-back to a handle opened after it too, as long as no
// one else has heard of it.
class WriteBackCheck {
public:
    WriteBackCheck();
    ~WriteBackCheck();
    WriteBackCheck(const WriteBackCheck&) = delete;
    WriteBackCheck& operator=(const WriteBackCheck&) = delete;

    // Remembers the file `name` of `folder`, still open in `file` with its `bytes` written.
    // False, remembering nothing, when the check holds as many folder handles as it may (a
    // share of what the process may open, so that the save itself never runs out): check,
    // then hold again. An empty check always takes the file; when no handle is left even
    // then, the destination is asked for this one file at once.
    bool hold(const OutputFolder& folder, const QString& name, const QFile& file, quint64 bytes);
    int count() const { return int(m_files.size()); }
    quint64 bytes() const { return m_bytes; }

    // Asks the destination whether it kept the files held, and forgets them: one syncfs for
    // each file system they lie on, and only where that reports a failure, fdatasync of each
    // file there and fsync of its folder. For each file, in the order held: 0 when kept, else
    // the error of the write that failed (ENOENT when its name no longer holds it). A file
    // that was not kept is removed, when its name still holds it.
    std::vector<int> check();

private:
    struct Folder;
    struct File {
        std::shared_ptr<Folder> folder;
        QByteArray name;
        quint64 device = 0, inode = 0;
        bool asked = false; // when it was held, for want of a handle
        int error = 0;
    };
    int askFile(File& file);

    std::vector<File> m_files;
    std::map<std::pair<quint64, quint64>, std::shared_ptr<Folder>> m_folders; // of the files held
    std::map<quint64, int> m_systems; // per file system, the handle syncfs is asked through
    quint64 m_bytes = 0;
    int m_mostHandles;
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
