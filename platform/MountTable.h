#pragma once
// The kernel's mount table (/proc/self/mountinfo) and the small text files of sysfs, read in
// one place: every check that keeps writes off the source reads them through here, so a
// mount point with a blank in it means the same thing to all of them.

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
    dev_t device = 0;    // st_dev of the mounted file system (major 0: no block device behind it)
    QString root;        // the folder of that file system mounted here ("/" for all of it)
    QString mountPoint;
    QString fsType;
    QString source;      // what it was mounted from: a device node, an image file, or a name
};

// A field of the table: the kernel writes blanks, tabs, newlines and backslashes as \ooo.
// A backslash not followed by three octal digits of a byte value stays as it is.
QString unescapeMountField(const QByteArray& field);

// The entries of a mountinfo text; lines that do not parse are left out.
QList<MountEntry> parseMountInfo(const QByteArray& text);

// The entries of /proc/self/mountinfo. False when it cannot be read.
bool readMountTable(QList<MountEntry>* out);

// "8:1" (as in sysfs "dev" files and mountinfo) as a device number.
bool devFromText(const QByteArray& text, dev_t* dev);

// A small file of sysfs or /proc, blanks and the newline at its ends taken off; empty when it
// cannot be read. The caller decodes it as the file needs.
QByteArray readTrimmed(const QString& path);

} // namespace platform
