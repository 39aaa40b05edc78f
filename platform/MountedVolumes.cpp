#include "platform/MountedVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <blkid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

QString readTrimmed(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(f.readAll()).trimmed();
}

// mountinfo escapes blanks, tabs, newlines and backslashes as octal \ooo.
QString unescapeMount(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromLocal8Bit(out);
}

QString fileKey(const struct stat& st)
{
    return QStringLiteral("file:%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// A whole block device: a loop device with a backing file stands for that file at its offset.
bool locateBlock(unsigned maj, unsigned min, DiskLocation* out)
{
    const QString sys = QStringLiteral("/sys/dev/block/%1:%2").arg(maj).arg(min);
    const QString backing = readTrimmed(sys + QStringLiteral("/loop/backing_file"));
    if (!backing.isEmpty()) {
        struct stat st {};
        if (::stat(backing.toLocal8Bit().constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            bool ok = false;
            const quint64 offset = readTrimmed(sys + QStringLiteral("/loop/offset")).toULongLong(&ok);
            if (ok && offset % 512 == 0) {
                out->key = fileKey(st);
                out->baseSector = offset / 512;
                return true;
            }
        }
    }
    out->key = QStringLiteral("blk:%1:%2").arg(maj).arg(min);
    out->baseSector = 0;
    return true;
}

bool parseDevNumber(const QString& text, unsigned* maj, unsigned* min)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    bool ok1 = false, ok2 = false;
    *maj = parts[0].toUInt(&ok1);
    *min = parts[1].toUInt(&ok2);
    return ok1 && ok2;
}

// Places the block device maj:min on its disk: a partition through its parent and its start.
bool locateVolume(unsigned maj, unsigned min, DiskLocation* disk, quint64* start)
{
    const QString sys = QStringLiteral("/sys/dev/block/%1:%2").arg(maj).arg(min);
    if (!QFileInfo::exists(sys))
        return false;
    if (QFileInfo::exists(sys + QStringLiteral("/partition"))) {
        bool ok = false;
        const quint64 partStart = readTrimmed(sys + QStringLiteral("/start")).toULongLong(&ok);
        // The parent folder of a partition in sysfs is its disk.
        const QString parentDev = readTrimmed(QFileInfo(sys).canonicalFilePath() + QStringLiteral("/../dev"));
        unsigned pmaj = 0, pmin = 0;
        if (!ok || !parseDevNumber(parentDev, &pmaj, &pmin) || !locateBlock(pmaj, pmin, disk))
            return false;
        *start = disk->baseSector + partStart;
        return true;
    }
    if (!locateBlock(maj, min, disk))
        return false;
    *start = disk->baseSector;
    return true;
}

QString deviceNode(unsigned maj, unsigned min)
{
    const QString uevent = readTrimmed(QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(maj).arg(min));
    for (const QString& line : uevent.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("DEVNAME=")))
            return QStringLiteral("/dev/") + line.mid(8);
    }
    return QString();
}

struct MountLine {
    unsigned maj = 0;
    unsigned min = 0;
    QString root;
    QString mountPoint;
};

bool readMountLines(QList<MountLine>* out)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        MountLine m;
        if (!parseDevNumber(QString::fromLatin1(fields[2]), &m.maj, &m.min) || m.maj == 0)
            continue; // major 0: no block device behind it (tmpfs, proc, overlay...)
        m.root = unescapeMount(fields[3]);
        m.mountPoint = unescapeMount(fields[4]);
        out->append(m);
    }
    return true;
}

} // namespace

bool locateDisk(const QString& path, DiskLocation* out)
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return false;
    if (S_ISBLK(st.st_mode))
        return locateBlock(major(st.st_rdev), minor(st.st_rdev), out);
    if (S_ISREG(st.st_mode)) {
        out->key = fileKey(st);
        out->baseSector = 0;
        return true;
    }
    return false;
}

bool mountedVolumes(QList<MountedVolume>* out)
{
    QList<MountLine> lines;
    if (!readMountLines(&lines))
        return false;
    QList<QPair<unsigned, unsigned>> seen;
    for (const MountLine& m : lines) {
        // A bind mount of a folder is not the volume; a device mounted twice counts once.
        if (m.root != QLatin1String("/") || seen.contains(qMakePair(m.maj, m.min)))
            continue;
        seen.append(qMakePair(m.maj, m.min));
        MountedVolume v;
        v.mountPoint = m.mountPoint;
        v.device = deviceNode(m.maj, m.min);
        v.located = locateVolume(m.maj, m.min, &v.disk, &v.startSector);
        out->append(v);
    }
    return true;
}

bool volumeLabel(const QString& mountPoint, QString* label)
{
    QList<MountLine> lines;
    if (!readMountLines(&lines))
        return false;
    const QString wanted = QDir::cleanPath(mountPoint);
    for (const MountLine& m : lines) {
        if (m.root != QLatin1String("/") || QDir::cleanPath(m.mountPoint) != wanted)
            continue;
        const QString node = deviceNode(m.maj, m.min);
        if (node.isEmpty())
            return false;
        // blkid opens the device read-only.
        blkid_probe probe = blkid_new_probe_from_filename(node.toLocal8Bit().constData());
        if (!probe)
            return false;
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
        const int rc = blkid_do_safeprobe(probe);
        const char* value = nullptr;
        size_t length = 0;
        label->clear();
        if (rc == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value)
            *label = QString::fromUtf8(value).trimmed();
        blkid_free_probe(probe);
        return rc >= 0;
    }
    return false;
}

} // namespace platform
