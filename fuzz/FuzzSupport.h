#pragma once
// What the fuzz targets share: the sparse image format an input describes a drive in, the
// device that serves such an image under a path, a sink that swallows saved bytes, and the
// walk that saves every listed file. It is a developer tool: nothing of the program uses it.

#include "engine/fs/StructureElement.h"

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class LogicalDriveClass;

namespace fuzz {

// A sparse image: a 16-byte header and records of a sector number and one sector each.
//   0       options (each target gives the bits their meaning)
//   4..7    image size in sectors, little-endian; 0 = up to the highest record
//   8..11   partition start sector, little-endian (image targets that set up a partition)
//   then    records: sector number (LE32) and 512 bytes; a last record cut short is
//           zero-filled. Sectors without a record read as zeros; the last record of a
//           sector wins; records at or beyond the image size are dropped.
// Images are sparse so that a seed holds the metadata of a real volume but not its file
// contents, and so that mutations land on the structures the engines parse.
constexpr size_t HEADER_SIZE = 16;
constexpr size_t SECTOR_SIZE = 512;
constexpr size_t RECORD_SIZE = 4 + SECTOR_SIZE;
// Larger images only make the engines read more zeros. With the log on, sweeps write a line
// for every sector, so a logged image is kept smaller.
constexpr quint64 MAX_IMAGE_SECTORS = quint64(1) << 20;
constexpr quint64 MAX_LOGGED_IMAGE_SECTORS = quint64(1) << 13;

class SparseImage {
public:
    SparseImage(const uint8_t* data, size_t size, quint64 maxSectors = MAX_IMAGE_SECTORS);

    quint8 options() const { return m_options; }
    quint64 sectors() const { return m_sectors; }
    quint64 partitionStart() const { return m_partitionStart; }
    // The sector's bytes, or null for a sector of zeros.
    const unsigned char* sector(quint64 index) const;

private:
    std::vector<unsigned char> m_bytes;
    std::unordered_map<quint64, size_t> m_records; // sector -> offset in m_bytes
    quint8 m_options = 0;
    quint64 m_sectors = 0;
    quint64 m_partitionStart = 0;
};

// Registers the image as a virtual drive under path() for as long as it lives.
class VirtualDrive {
public:
    VirtualDrive(const uint8_t* data, size_t size, quint64 maxSectors = MAX_IMAGE_SECTORS);
    ~VirtualDrive();
    VirtualDrive(const VirtualDrive&) = delete;
    VirtualDrive& operator=(const VirtualDrive&) = delete;

    const SparseImage& image() const { return *m_image; }
    static QString path();

private:
    std::shared_ptr<const SparseImage> m_image;
};

// Accepts every byte written and keeps none.
class NullDevice : public QIODevice {
public:
    NullDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override { return len; }
};

// Saves every file below `root` with `save` into a NullDevice (the reader must be open).
// Files beyond the caps are skipped: the time they take is the size of a file, not a fault.
using SaveFunction = std::function<void(QIODevice* out, STRUCTURE_ELEMENT* elem)>;
void saveAll(STRUCTURE_ELEMENT* root, const SaveFunction& save);
// The same through a partition's engine.
void saveAll(LogicalDriveClass& partition, STRUCTURE_ELEMENT* root);

// Once per process: drops Qt's debug output (the engines trace every call), keeps warnings,
// and makes sure a QCoreApplication exists.
void initProcess();

// Little-endian readers for the few fixed fields a target takes from its input.
inline quint32 le32(const uint8_t* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }

} // namespace fuzz
