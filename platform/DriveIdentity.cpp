#include "platform/DriveIdentity.h"

#include "platform/BlockDevice.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// Model, serial and vendor files hold the bytes the device reported.
QString readLatin1(const QString& path)
{
    return QString::fromLatin1(readTrimmed(path));
}

// The udev database escapes blanks and other bytes as \xNN.
QString decodeUdev(const QString& text)
{
    QByteArray out;
    const QByteArray in = text.toLatin1();
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int v = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromLatin1(out).trimmed();
}

bool blockDeviceNumber(const QString& path, dev_t* dev)
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    *dev = st.st_rdev;
    return true;
}

} // namespace

bool readGeometry(const QString& path, DiskGeometry* out)
{
    int error = 0;
    auto device = openReadOnly(path, &error);
    if (!device || device->size() == 0)
        return false;
    DiskGeometry g;
    g.diskSize = device->size();
    g.cylinders = g.diskSize / (quint64(g.tracksPerCylinder) * g.sectorsPerTrack * g.bytesPerSector);
    *out = g;
    return true;
}

bool readStorageDescriptor(const QString& path, StorageDescriptor* out)
{
    dev_t dev = 0;
    if (!blockDeviceNumber(path, &dev))
        return false;
    const QString number = QStringLiteral("%1:%2").arg(major(dev)).arg(minor(dev));
    const QString sys = QStringLiteral("/sys/dev/block/") + number;
    if (!QFileInfo::exists(sys))
        return false;
    StorageDescriptor d;
    // The udev database holds the texts lsblk shows; sysfs is the fallback without udev.
    QFile db(QStringLiteral("/run/udev/data/b") + number);
    if (db.open(QIODevice::ReadOnly)) {
        QString modelEnc, model, serialShort, serial;
        for (const QByteArray& line : db.readAll().split('\n')) {
            const QString l = QString::fromLatin1(line);
            if (l.startsWith(QLatin1String("E:ID_MODEL_ENC=")))
                modelEnc = decodeUdev(l.mid(15));
            else if (l.startsWith(QLatin1String("E:ID_MODEL=")))
                model = l.mid(11).trimmed();
            else if (l.startsWith(QLatin1String("E:ID_SERIAL_SHORT=")))
                serialShort = l.mid(18).trimmed();
            else if (l.startsWith(QLatin1String("E:ID_SERIAL=")))
                serial = l.mid(12).trimmed();
        }
        d.product = !modelEnc.isEmpty() ? modelEnc : model;
        d.serial = !serialShort.isEmpty() ? serialShort : serial;
    }
    const QString devDir = sys + QStringLiteral("/device/");
    if (d.product.isEmpty())
        d.product = readLatin1(devDir + QStringLiteral("model"));
    if (d.serial.isEmpty()) {
        d.serial = readLatin1(devDir + QStringLiteral("serial"));
        if (d.serial.isEmpty())
            d.serial = readLatin1(sys + QStringLiteral("/serial"));
    }
    // Only SCSI-style devices carry a vendor text; "ATA" is the translation layer's
    // placeholder, not a maker, and virtio's vendor file holds a PCI number.
    if (QFileInfo::exists(devDir + QStringLiteral("model"))) {
        const QString vendor = readLatin1(devDir + QStringLiteral("vendor"));
        if (vendor != QLatin1String("ATA") && !vendor.startsWith(QLatin1String("0x")))
            d.vendor = vendor;
    }
    *out = d;
    return true;
}

bool readAtaIdentify(const QString& path, QByteArray* block)
{
    dev_t dev = 0;
    if (!blockDeviceNumber(path, &dev))
        return false;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char id[512] = {};
    const int rc = ::ioctl(fd, HDIO_GET_IDENTITY, id);
    ::close(fd);
    if (rc != 0)
        return false;
    // The kernel hands serial (words 10-19), firmware (23-26) and model (27-46) back in
    // reading order; swap them back so the block is as the device sent it.
    auto swapWords = [&](int firstWord, int words) {
        for (int w = firstWord; w < firstWord + words; ++w)
            std::swap(id[2 * w], id[2 * w + 1]);
    };
    swapWords(10, 10);
    swapWords(23, 4);
    swapWords(27, 20);
    *block = QByteArray(reinterpret_cast<const char*>(id), 512);
    return true;
}

} // namespace platform
