/*
 * Turns a fuzz input into a drive the engines can read, and saves the files they list from it.
 * SparseImage indexes the input's records by sector; VirtualDrive registers a factory under one
 * fixed path, and each device it makes reads from the same shared image. After a scan, saveAll
 * walks the element tree and passes files to the save function until a cap is reached.
 */
#include "fuzz/FuzzSupport.h"

#include "engine/drive/LogicalDriveClass.h"
#include "platform/BlockDevice.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace fuzz {

namespace {

// A SparseImage served as a read-only drive.
class SparseDevice : public platform::BlockDevice {
public:
    explicit SparseDevice(std::shared_ptr<const SparseImage> image) : m_image(std::move(image)) {}

    qint64 readAt(quint64 offset, void* buffer, quint64 length, int*) override
    {
        const quint64 total = size();
        if (offset >= total)
            return 0;
        // A read across the end is shortened to what is left, and the return value tells the
        // caller how much that was.
        const quint64 n = std::min(length, total - offset);
        auto* out = static_cast<unsigned char*>(buffer);
        quint64 done = 0;
        while (done < n) {
            const quint64 at = offset + done;
            const quint64 inSector = at % SECTOR_SIZE;
            // Each pass stays inside one sector, since neighbouring sectors may lie anywhere in
            // the input or have no record: 100 bytes at offset 500 are 12 from sector 0, then 88
            // from sector 1.
            const quint64 take = std::min<quint64>(SECTOR_SIZE - inSector, n - done);
            if (const unsigned char* s = m_image->sector(at / SECTOR_SIZE))
                std::memcpy(out + done, s + inSector, size_t(take));
            else
                std::memset(out + done, 0, size_t(take));
            done += take;
        }
        return qint64(n);
    }

    quint64 size() const override { return m_image->sectors() * SECTOR_SIZE; }

private:
    std::shared_ptr<const SparseImage> m_image;
};

// Larger files are not saved, nor more bytes or files per input.
constexpr quint64 MAX_SAVED_FILE = 4u << 20;
constexpr quint64 MAX_SAVED_TOTAL = 32u << 20;
constexpr int MAX_SAVED_FILES = 4096;
constexpr int MAX_VISITED = 200000;

QtMessageHandler previousHandler = nullptr;

// The engines trace every call with qDebug; warnings and worse still show.
void dropDebug(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && previousHandler)
        previousHandler(type, context, text);
}

} // namespace

SparseImage::SparseImage(const uint8_t* data, size_t size, quint64 maxSectors) : m_bytes(data, data + size)
{
    if (size < HEADER_SIZE)
        m_bytes.resize(HEADER_SIZE, 0);
    // A record cut short still counts: its missing bytes are zeros.
    const size_t body = m_bytes.size() - HEADER_SIZE;
    // A tail under 4 bytes lacks a whole sector number and is left out: a body of 519 bytes keeps
    // one record, while 520 grows to 1032 and holds two.
    if (body % RECORD_SIZE != 0 && body % RECORD_SIZE >= 4)
        m_bytes.resize(HEADER_SIZE + (body / RECORD_SIZE + 1) * RECORD_SIZE, 0);
    m_options = m_bytes[0];
    const quint64 declared = le32(&m_bytes[4]);
    quint64 highest = 0;
    for (size_t at = HEADER_SIZE; at + RECORD_SIZE <= m_bytes.size(); at += RECORD_SIZE) {
        const quint64 s = le32(&m_bytes[at]);
        if (s >= maxSectors || (declared != 0 && s >= declared))
            continue;
        m_records[s] = at + 4;
        highest = std::max(highest, s + 1);
    }
    // Without a declared size, a highest record of 9 gives 10 sectors, and no records at all give
    // 1, so the drive is not empty.
    m_sectors = std::min(declared != 0 ? declared : std::max<quint64>(highest, 1), maxSectors);
    m_partitionStart = le32(&m_bytes[8]);
}

const unsigned char* SparseImage::sector(quint64 index) const
{
    const auto it = m_records.find(index);
    return it == m_records.end() ? nullptr : m_bytes.data() + it->second;
}

VirtualDrive::VirtualDrive(const uint8_t* data, size_t size, quint64 maxSectors)
    : m_image(std::make_shared<SparseImage>(data, size, maxSectors))
{
    // The factory holds its own reference, so a device still open keeps the image alive after the
    // VirtualDrive is gone.
    std::shared_ptr<const SparseImage> image = m_image;
    platform::registerVirtualDevice(path(), [image]() { return std::make_unique<SparseDevice>(image); });
}

VirtualDrive::~VirtualDrive() { platform::unregisterVirtualDevice(path()); }

QString VirtualDrive::path() { return QStringLiteral("/fuzz/drive.img"); }

void saveAll(LogicalDriveClass& partition, STRUCTURE_ELEMENT* root)
{
    saveAll(root, [&partition](QIODevice* out, STRUCTURE_ELEMENT* e) { partition.m_saveFile_u32(out, e); });
}

void saveAll(STRUCTURE_ELEMENT* root, const SaveFunction& save)
{
    if (!root)
        return;
    NullDevice sink;
    quint64 savedBytes = 0;
    int savedFiles = 0;
    int visited = 0;
    // Depth first with an explicit stack; the visit cap guards against a tree that loops.
    std::vector<STRUCTURE_ELEMENT*> stack{root};
    while (!stack.empty() && visited < MAX_VISITED) {
        STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        ++visited;
        for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE) {
            // Directories count here and again when popped, so the cap bounds steps, not distinct
            // elements.
            if (++visited >= MAX_VISITED)
                break;
            if (c->isDir_u8) {
                stack.push_back(c);
                continue;
            }
            // The single-file test comes first, which keeps the sum after it from overflowing on a
            // huge listed size.
            if (c->size_u64 > MAX_SAVED_FILE || savedBytes + c->size_u64 > MAX_SAVED_TOTAL || savedFiles >= MAX_SAVED_FILES)
                continue;
            savedBytes += c->size_u64;
            ++savedFiles;
            c->checkState_u8 = 2;
            save(&sink, c);
        }
    }
}

void initProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    previousHandler = qInstallMessageHandler(dropDebug);
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they must live as long as the
        // application object.
        static int argc = 1;
        static char name[] = "halvorine-fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

} // namespace fuzz
