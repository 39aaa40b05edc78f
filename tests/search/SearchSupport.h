#pragma once
// What the search, preview and region tests share: Sleuth Kit's mmls listing as the oracle of
// partition ranges, a drive set up on an image the way detection sets it up, and a virtual
// drive that watches its reads.
#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/ImageDrive.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace searchtest {

// A device over a buffer that can fail reads touching one sector, tell when a sector is read,
// and record where each read started and how far the bytes it delivered reached.
class ProbeDevice : public platform::BlockDevice {
public:
    struct Probe {
        QByteArray data;
        quint64 badSector = ~quint64(0);
        std::function<void(quint64 sector)> onRead;
        QList<quint64> reads;
        quint64 readEnd = 0; // bytes
    };
    explicit ProbeDevice(std::shared_ptr<Probe> probe) : m_probe(std::move(probe)) {}
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        m_probe->reads << offset / 512;
        if (m_probe->onRead)
            m_probe->onRead(offset / 512);
        const quint64 bad = m_probe->badSector * 512;
        if (m_probe->badSector != ~quint64(0) && offset <= bad && bad < offset + length) {
            *error = EIO;
            return -1;
        }
        const quint64 size = quint64(m_probe->data.size());
        if (offset >= size)
            return 0;
        const quint64 n = qMin(length, size - offset);
        memcpy(buffer, m_probe->data.constData() + offset, n);
        m_probe->readEnd = qMax(m_probe->readEnd, offset + n);
        return qint64(n);
    }
    quint64 size() const override { return quint64(m_probe->data.size()); }

private:
    std::shared_ptr<ProbeDevice::Probe> m_probe;
};

struct VirtualDrive {
    QString path;
    std::shared_ptr<ProbeDevice::Probe> probe = std::make_shared<ProbeDevice::Probe>();
    explicit VirtualDrive(const QString& name, const QByteArray& data) : path(name)
    {
        probe->data = data;
        auto p = probe;
        platform::registerVirtualDevice(path, [p] { return std::make_unique<ProbeDevice>(p); });
    }
    ~VirtualDrive() { platform::unregisterVirtualDevice(path); }
};

struct Range {
    quint64 start = 0;
    quint64 length = 0;
    bool operator==(const Range& o) const { return start == o.start && length == o.length; }
};

inline char* toString(const Range& r) { return qstrdup(qPrintable(QStringLiteral("%1+%2").arg(r.start).arg(r.length))); }

// The partitions mmls lists (table slots "nnn:nnn"), extended containers left out.
inline QList<Range> mmlsPartitions(const QString& path)
{
    QList<Range> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QRegularExpression re(QStringLiteral("^\\d+:\\s+\\d+:\\d+\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(.*)$"));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const auto m = re.match(QString::fromLatin1(line).trimmed());
        if (m.hasMatch() && !m.captured(4).contains(QLatin1String("Extended")))
            out << Range{m.captured(1).toULongLong(), m.captured(3).toULongLong()};
    }
    return out;
}

constexpr quint16 ALL_FILE_SYSTEMS = FS_FAT12 | FS_FAT16 | FS_FAT32 | FS_NTFS | FS_EXFAT;

// A drive on an image or virtual device, measured as detection does, with the partitions it
// announces collected.
struct SearchDrive {
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    HardDriveClass drive;
    QList<DRIVE_INFO*> added;
    QList<quint8> updated;

    explicit SearchDrive(const QString& path, quint16 fsMask = ALL_FILE_SYSTEMS, quint8 advanced = 0)
    {
        status.fsMask_u16 = fsMask;
        status.driveScanType_u8 = advanced;
        setUpImageDrive(drive, path, status, display, logger);
        QObject::connect(&drive, &HardDriveClass::addPartition, [this](DRIVE_INFO* p) { added << p; });
        QObject::connect(&drive, &HardDriveClass::updatePartition, [this](quint8 i) { updated << i; });
    }

    bool init() { return drive.m_initDrive_u32() == 0; }

    // The search as the worker starts it: counters set, then the range searched.
    quint32 search(quint64 first = ~quint64(0), quint64 end = ~quint64(0))
    {
        const quint64 f = first == ~quint64(0) ? 0 : first;
        const quint64 e = end == ~quint64(0) ? drive.m_getSectorCount_u64() : end;
        display.total_u64 = e > f ? e - f : 0;
        display.totalLeft_u64 = display.total_u64.load();
        added.clear();
        updated.clear();
        return drive.m_driveScan_u32(first, end);
    }

    int count() { return drive.m_getPartitionCount_u8(); }
    DRIVE_INFO* info(int i) { return drive.m_getPartition_pLDC(quint8(i))->m_getDriveInfo_pDRV(); }

    QList<Range> ranges()
    {
        QList<Range> out;
        for (int i = 0; i < count(); ++i)
            out << Range{info(i)->startSector_u64, info(i)->sectorCount_u64};
        return out;
    }
};

} // namespace searchtest
