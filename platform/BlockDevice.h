#pragma once
// A source of sectors opened read-only: a whole disk, a partition device, an image file
// or (for tests and fuzzing) a buffer in memory. It never writes; nothing above platform/
// touches a file descriptor of a source.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

class BlockDevice {
public:
    virtual ~BlockDevice() = default;

    // Reads up to `length` bytes at byte `offset`. Returns the bytes read (less than asked
    // only at the end of the source) or -1 with the OS error in *error.
    virtual qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) = 0;

    // Reads like readAt, but stops where the source stops handing over bytes and never reads
    // again at the place that failed: returns how many bytes arrived, with *error 0 when the
    // read reached its end or the end of the source, and the OS error when it failed there.
    // A source that cannot say how far a failed read got reports that nothing arrived.
    virtual qint64 readUntilFailure(quint64 offset, void* buffer, quint64 length, int* error);

    // The same read past the page cache (O_DIRECT), so that a failure is not widened to the
    // cache's whole block: only a sector that fails by itself fails. `offset` is a multiple
    // of 512; the buffer needs no alignment. Sources with no cache of their own, and file
    // systems that refuse O_DIRECT, read as readUntilFailure does.
    virtual qint64 readDirect(quint64 offset, void* buffer, quint64 length, int* error);

    // True for a disk or partition device, false for a file or a source in memory. A device's
    // read-ahead is off from the open on: it would ask the disk for sectors nobody wants.
    virtual bool isDevice() const { return false; }

    // Size in bytes: BLKGETSIZE64 for a block device, the length of a file, as it was at the open.
    virtual quint64 size() const = 0;

    // The size the source reports now, asked of the open handle again: a disk that was
    // disconnected (or a file cut short) reads less than size(), 0 when it cannot be asked.
    virtual quint64 currentSize() const { return size(); }
};

// Opens `path` read-only. On failure returns null and stores the OS error in *error.
std::unique_ptr<BlockDevice> openReadOnly(const QString& path, int* error);

// A device served from memory. Tests and fuzz targets register one under a path; the sector
// reader then opens that path like any other.
class MemoryDevice : public BlockDevice {
public:
    explicit MemoryDevice(QByteArray data) : m_data(std::move(data)) {}
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override;
    quint64 size() const override { return quint64(m_data.size()); }

private:
    QByteArray m_data;
};

using DeviceFactory = std::function<std::unique_ptr<BlockDevice>()>;

// Devices opened by name instead of through the file system. A registered path wins over a
// file of the same name. Registration is meant for tests and fuzzing.
void registerVirtualDevice(const QString& path, DeviceFactory factory);
void unregisterVirtualDevice(const QString& path);

} // namespace platform
