/*
 * Builds the ordered list of paths whose positions serve as drive numbers. An environment
 * variable, when set, replaces the scan of /sys/block entirely; otherwise the names found there
 * are filtered, sorted and prefixed with /dev/.
 */
#include "platform/DriveList.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace platform {

namespace {

bool isListedBlockDevice(const QString& name)
{
    if (name.startsWith(QLatin1String("ram")) || name.startsWith(QLatin1String("zram"))
        || name.startsWith(QLatin1String("dm-")))
        return false;
    if (name.startsWith(QLatin1String("loop"))) {
        QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name));
        return backing.exists();
    }
    // Empty slots (nbd, card readers without media) hold nothing to recover and would take
    // drive numbers from real disks.
    QFile size(QStringLiteral("/sys/block/%1/size").arg(name));
    // A size that cannot be read does not exclude the device; only a plain "0" does.
    if (size.open(QIODevice::ReadOnly) && size.readAll().trimmed() == "0")
        return false;
    return true;
}

} // namespace

QStringList physicalDrivePaths()
{
    const QByteArray override = qgetenv("HALVORINE_DRIVES");
    // Set but empty still counts as set and gives no drives at all, instead of falling back to the
    // scan.
    if (!override.isNull()) {
        QStringList paths;
        for (const QString& p : QString::fromLocal8Bit(override).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            paths << p;
        return paths;
    }
    QStringList names = QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return !isListedBlockDevice(n); }),
                names.end());
    QCollator collator;
    // Compares digit runs as numbers, so nvme2n1 comes before nvme10n1; plain text order would
    // swap them and their drive numbers.
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QStringList paths;
    for (const QString& n : names)
        paths << QStringLiteral("/dev/") + n;
    return paths;
}

bool isImageFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

} // namespace platform
