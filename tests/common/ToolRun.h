#pragma once
// Runs an outside tool (Sleuth Kit, ntfs-3g's tools, losetup, mount) that a test uses as an
// oracle or to set something up. Neither function fails a test by itself.

#include <QByteArray>
#include <QString>
#include <QStringList>

// True when `program` ran and exited 0 within a minute; `out` then gets its standard output,
// trimmed.
bool runTool(const QString& program, const QStringList& args, QString* out = nullptr);
// The standard output of `program`, whatever its exit code (empty when it did not start).
QByteArray toolOutput(const QString& program, const QStringList& args);

// Makes `path` a 16 MiB GPT disk (sfdisk) whose one partition, 16384 sectors from sector 2048,
// holds a FAT16 volume (mkfs.fat); false when the tools are missing or fail.
bool makeGptDisk(const QString& path);

// A small tmpfs mounted over `dir` while it lives, for a destination that fills up; mounted()
// is false where mount is not allowed.
class SmallTmpfs {
public:
    SmallTmpfs(const QString& dir, const QString& size)
        : m_dir(dir)
        , m_mounted(runTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                      QStringLiteral("size=") + size, QStringLiteral("tmpfs"), dir}))
    {
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            runTool(QStringLiteral("umount"), {m_dir});
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_dir;
    bool m_mounted;
};
