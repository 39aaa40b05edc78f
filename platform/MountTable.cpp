/*
 * Turns the kernel's mount table into entries and reads small sysfs files. readMountTable passes
 * the whole text to parseMountInfo, which splits it into lines and fields, has devFromText parse
 * the device number and unescapes the texts.
 */
#include "platform/MountTable.h"

#include <QFile>

#include <sys/sysmacros.h>

namespace platform {

QString unescapeMountField(const QByteArray& field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Three octal digits make at most 0777; a byte ends at 0377.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && octal(field[i + 2]) && octal(field[i + 3])) {
            // For \040 this gives 0 + 32 + 0 = 32, a blank.
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.append(field[i]);
    }
    // Decoded only once all bytes are joined, since a multi-byte character may span several
    // escapes.
    return QFile::decodeName(out);
}

QList<MountEntry> parseMountInfo(const QByteArray& text)
{
    QList<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        MountEntry e;
        // Also drops the empty piece after the final newline; the size test must come first, as
        // fields[2] needs it.
        if (fields.size() < 5 || !devFromText(fields[2], &e.device))
            continue;
        e.root = unescapeMountField(fields[3]);
        e.mountPoint = unescapeMountField(fields[4]);
        // The number of optional fields varies, so the type is found from the dash. Starting at 6
        // skips a mount point or root that is itself "-". Without a dash the entry stays, with
        // type and source empty.
        const int dash = fields.indexOf("-", 6);
        if (dash > 0 && dash + 1 < fields.size())
            e.fsType = unescapeMountField(fields[dash + 1]);
        if (dash > 0 && dash + 2 < fields.size())
            e.source = unescapeMountField(fields[dash + 2]);
        entries.append(e);
    }
    return entries;
}

bool readMountTable(QList<MountEntry>* out)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = parseMountInfo(f.readAll());
    return true;
}

// Writes *dev only when exactly two numbers parse: "8:1" does, "8" and "8:x" do not.
bool devFromText(const QByteArray& text, dev_t* dev)
{
    const QList<QByteArray> mm = text.trimmed().split(':');
    if (mm.size() != 2)
        return false;
    bool ok1 = false, ok2 = false;
    const unsigned ma = mm[0].toUInt(&ok1), mi = mm[1].toUInt(&ok2);
    if (!ok1 || !ok2)
        return false;
    *dev = makedev(ma, mi);
    return true;
}

QByteArray readTrimmed(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

} // namespace platform
