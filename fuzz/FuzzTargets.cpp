#include "fuzz/FuzzTargets.h"

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/drive/ScanFileIO.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/LZNT1Decoder.h"
#include "engine/fs/NTFSClass.h"
#include "engine/fs/NTFSRecord.h"
#include "engine/fs/NTFSRunList.h"
#include "engine/fs/RawFilesClass.h"
#include "fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace fuzz {

namespace {

// Option bits of an image input (header byte 0).
constexpr quint8 OPT_FILTER = 0x0F;      // elemFilter_u16: read-only, hidden, system, deleted
constexpr quint8 OPT_FOUND = 0x10;       // set up and scan as a found partition
constexpr quint8 OPT_USE_COPY = 0x20;    // useFatCopy_u8 and useMftMirror_u8
constexpr quint8 OPT_LOG = 0x40;         // logging on (to /dev/null): the log lines get formatted
constexpr quint8 OPT_RAW = 0x80;         // RAW search (FILTER_RAW_PARTITION, FILTER_RAW_DRIVE)

// The drive an image input describes, smaller when the input turns the log on.
quint64 maxSectors(const uint8_t* data, size_t size)
{
    return size > 0 && (data[0] & OPT_LOG) ? MAX_LOGGED_IMAGE_SECTORS : MAX_IMAGE_SECTORS;
}

// The records and log every engine object is handed.
struct Context {
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;

    explicit Context(quint8 options)
    {
        status.elemFilter_u16 = options & OPT_FILTER;
        if (options & OPT_RAW)
            status.elemFilter_u16 |= FILTER_RAW_PARTITION | FILTER_RAW_DRIVE;
        status.useFatCopy_u8 = status.useMftMirror_u8 = (options & OPT_USE_COPY) ? 1 : 0;
        if (options & OPT_LOG) {
            status.logEnabled_u8 = 1;
            logger.m_setLogFile_u32(QStringLiteral("/dev/null"), &status);
        }
    }
};

// The partition set-up reads the boot sector and makes the engine of `partType`; the scan,
// simple or advanced, lists the partition; every listed file is then saved. The RAW search
// of an advanced scan reads "headers.cfg" from the current folder (run.sh runs the targets
// where the build put it).
void scanPartition(const uint8_t* data, size_t size, quint16 partType, bool advanced)
{
    initProcess();
    VirtualDrive drive(data, size, maxSectors(data, size));
    const SparseImage& image = drive.image();
    Context c(image.options());
    c.status.partScanType_u8 = advanced ? 1 : 0;
    const quint8 found = (image.options() & OPT_FOUND) ? 1 : 0;

    IOAccessClass io;
    io.m_setPath_v(VirtualDrive::path());
    io.m_setStatusInfo_v(&c.status);
    io.m_setLogger_v(&c.logger);

    DRIVE_INFO info;
    info.driveType_u8 = DRIVE_TYPE_PARTITION;
    info.driveIndex_u8 = 0;
    info.partIndex_u8 = 0;
    info.partType_u16 = partType;
    info.path_QS = VirtualDrive::path();
    info.startSector_u64 = image.partitionStart();
    info.sectorCount_u64 = image.partitionStart() < image.sectors() ? image.sectors() - image.partitionStart() : 0;

    RawFilesClass raw;
    raw.m_setStatusInfo_v(&c.status);
    raw.m_setDisplayInfo_v(&c.display);
    raw.m_setLogger_v(&c.logger);

    LogicalDriveClass part;
    part.m_setIOAccess_v(&io);
    part.m_setDisplayInfo_v(&c.display);
    part.m_setStatusInfo_v(&c.status);
    part.m_setLogger_v(&c.logger);
    part.m_setDriveInfo_v(info);

    if (io.m_openDrive_u32() != 0)
        return;
    const quint32 init = part.m_initFileSystem_u32(found);
    io.m_closeDrive_u32();
    if (init == 0) {
        part.m_setRaw_u32(&raw);
        if (found)
            part.m_scanFoundPartition_u32();
        else
            part.m_scanDetectedPartition_u32();
        STRUCTURE_ELEMENT* root = part.m_getRootElem_pSE();
        if (root && io.m_openDrive_u32() == 0) {
            saveAll(part, root);
            io.m_closeDrive_u32();
        }
    }
    LogicalDriveClass::freeRetired(part.m_detachEngine_p(), part.m_detachRawRoot_pSE());
}

void fatScan(const uint8_t* d, size_t n) { scanPartition(d, n, 0x0B, false); }
void fatAdvanced(const uint8_t* d, size_t n) { scanPartition(d, n, 0x0B, true); }
void exfatScan(const uint8_t* d, size_t n) { scanPartition(d, n, PART_TYPE_EXFAT, false); }
void exfatAdvanced(const uint8_t* d, size_t n) { scanPartition(d, n, PART_TYPE_EXFAT, true); }
void ntfsScan(const uint8_t* d, size_t n) { scanPartition(d, n, 0x07, false); }
void ntfsAdvanced(const uint8_t* d, size_t n) { scanPartition(d, n, 0x07, true); }

// The partition table of a drive and the set-up of every partition it lists.
void partitionTable(const uint8_t* data, size_t size)
{
    initProcess();
    VirtualDrive drive(data, size, maxSectors(data, size));
    Context c(drive.image().options());
    HardDriveClass hd;
    hd.m_setStatusInfo_v(&c.status);
    hd.m_setDisplayInfo_v(&c.display);
    hd.m_setLogger_v(&c.logger);
    hd.m_setPath_v(VirtualDrive::path());
    hd.m_setDriveIndex_v(0);
    hd.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    if (hd.m_initDrive_u32() != 0)
        return;
    hd.m_detectPartitions_u32();
    for (quint8 i = 0; i < hd.m_getPartitionCount_u8(); ++i)
        hd.m_getPartition_pLDC(i)->m_getRootElem_pSE();
}

// The whole-drive search for lost partitions over the first sectors of the drive. Option bit
// 0x10 makes it the advanced search (FAT directory clusters and NTFS file records too).
void driveSearch(const uint8_t* data, size_t size)
{
    initProcess();
    VirtualDrive drive(data, size, maxSectors(data, size));
    const quint8 options = drive.image().options();
    Context c(options);
    c.status.driveScanType_u8 = (options & OPT_FOUND) ? 1 : 0;
    c.status.fsMask_u16 = FS_FAT12 | FS_FAT16 | FS_FAT32 | FS_NTFS | FS_EXFAT;
    HardDriveClass hd;
    hd.m_setStatusInfo_v(&c.status);
    hd.m_setDisplayInfo_v(&c.display);
    hd.m_setLogger_v(&c.logger);
    hd.m_setPath_v(VirtualDrive::path());
    hd.m_setDriveIndex_v(0);
    hd.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    if (hd.m_initDrive_u32() != 0)
        return;
    // Every sector is tested: a longer range only costs time.
    constexpr quint64 MAX_SEARCHED = 16384;
    hd.m_driveScan_u32(0, std::min<quint64>(drive.image().sectors(), MAX_SEARCHED));
}

// One MFT record: its fix-up, attribute walk, names, attribute list and run lists, as the
// engine reads them. The record size is the input's, rounded up to a power of two.
void ntfsRecord(const uint8_t* data, size_t size)
{
    initProcess();
    quint32 recordSize = 512;
    while (recordSize < size && recordSize < 4096)
        recordSize *= 2;
    std::vector<unsigned char> record(recordSize, 0);
    std::memcpy(record.data(), data, std::min<size_t>(size, recordSize));

    NTFSClass::m_getRecordName_QS(record.data(), recordSize);
    NTFSClass engine(0, 1u << 20, 8, 4, 8, recordSize, 4096);
    std::vector<unsigned char> copy = record;
    engine.m_fixBuffer_v(copy.data());

    const ByteView unfixed(record.data(), recordSize);
    if (!ntfsrec::isRecordStart(unfixed, recordSize) || !ntfsrec::applyFixup(record.data(), recordSize))
        return;
    const ByteView view(record.data(), recordSize);
    ntfsrec::recordKey(view);
    ntfsrec::AttributeWalker walker(view, view.le16(20));
    ntfsrec::Attribute a;
    for (int n = 0; n < 4096 && walker.next(&a); ++n) {
        if (a.type == ntfsrec::ATTR_FILE_NAME && a.contentValid)
            ntfsrec::readFileName(a.content);
        if (a.type == ntfsrec::ATTR_ATTRIBUTE_LIST) {
            QList<quint64> records;
            engine.m_readList_u32(a.whole, &records, ~quint32(0));
            if (a.contentValid) {
                ntfsrec::ListEntry entry;
                for (size_t at = 0; ntfsrec::readListEntry(a.content, at, &entry); at += entry.length) {
                }
            }
        }
        if (a.runListValid) {
            QList<EXTENT> runs;
            quint64 clusters = 0;
            NTFSRunList::decode(a.runList, &runs, &clusters);
            QList<EXTENT> parts;
            engine.m_readDataParts_u32(a.runList, &parts, 1);
        }
    }
}

// A run list as the bytes from its start to its attribute's end.
void ntfsRunList(const uint8_t* data, size_t size)
{
    QList<EXTENT> runs;
    quint64 clusters = 0;
    NTFSRunList::decode(ByteView(data, size), &runs, &clusters);
}

// One compression unit. The first byte chooses the output size (1 to 16 chunks of 4096).
void lznt1(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    const size_t outSize = LZNT1Decoder::CHUNK * (size_t(data[0] & 0x0F) + 1);
    std::vector<unsigned char> out(outSize);
    size_t produced = 0;
    LZNT1Decoder::decompress(data + 1, size - 1, out.data(), out.size(), &produced);
}

// "headers.cfg" as the RAW search loads it from the current folder, then one sector that
// starts with each signature, and an end marker, fed to the search.
void rawHeaders(const uint8_t* data, size_t size)
{
    initProcess();
    // A private folder: the list is read from the current folder.
    static QTemporaryDir folder;
    static bool entered = folder.isValid() && QDir::setCurrent(folder.path());
    if (!entered)
        return;
    {
        QFile list(QStringLiteral("headers.cfg"));
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        list.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    STATUS_INFO status;
    RawFilesClass raw;
    raw.m_setStatusInfo_v(&status);
    if (raw.m_initRaw_u32() != 0)
        return;
    quint64 sector = 0;
    unsigned char bytes[RawFilesClass::SECTOR_SIZE];
    for (const RAW_HEADER_GROUP* group : raw.m_getGroups_QL()) {
        for (const RAW_HEADER* header : group->headers_QL) {
            std::memset(bytes, 0xA5, sizeof bytes);
            const QByteArray& sig = header->signatureBytes_QBA;
            std::memcpy(bytes, sig.constData(), std::min<size_t>(size_t(sig.size()), sizeof bytes));
            raw.m_addRawFile_u32(bytes, sector);
            sector += 3;
            if (sector % 7 == 0) {
                std::memset(bytes, 0, sizeof bytes);
                raw.m_checkFileEnd_u8(bytes, sector++);
            }
        }
    }
    raw.m_closeOpenFile_v(sector + 1);
    STRUCTURE_ELEMENT* root = raw.m_getRootElem_pSE();
    raw.m_clearRawElems_u32();
    raw.m_setRootElem_v(nullptr);
    AbstractFileSystemClass::m_freeElemTree_u32(&root);
}

// A scan-structure file loaded as the worker loads one: the header (magic, the drive's record,
// the partition index) from the first 64 KiB, then a whole drive's partitions or one partition
// with its tree. The first input byte is no part of the file: bit 0 makes the drive readable
// (a drive of zeros), so that partitions are set up and the loaded files saved through their
// engines at the extents the file gives; without it the drive is absent.
void scanFile(const uint8_t* data, size_t size)
{
    initProcess();
    if (size < 1)
        return;
    const bool readable = data[0] & 1;
    static const uint8_t zeroDrive[HEADER_SIZE] = {0, 0, 0, 0, 0x00, 0x10, 0, 0}; // 4096 sectors
    VirtualDrive drive(zeroDrive, sizeof zeroDrive);
    Context c(0x0F);
    HardDriveClass hd;
    hd.m_setStatusInfo_v(&c.status);
    hd.m_setDisplayInfo_v(&c.display);
    hd.m_setLogger_v(&c.logger);
    hd.m_setPath_v(readable ? VirtualDrive::path() : QString());
    hd.m_setDriveIndex_v(0);
    hd.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    IOAccessClass* io = hd.m_getIOAccess_p();
    io->m_setPath_v(hd.m_getPath_QS());
    io->m_setStatusInfo_v(&c.status);
    io->m_setLogger_v(&c.logger);

    QByteArray file(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QBuffer device(&file);
    device.open(QIODevice::ReadOnly);
    QByteArray head = file.left(65536);
    QBuffer headDevice(&head);
    headDevice.open(QIODevice::ReadOnly);
    scanfile::Reader headReader(&headDevice, scanfile::MAGIC_SIZE);
    DRIVE_INFO stored;
    quint8 partition = 0;
    if (!head.startsWith(scanfile::MAGIC) || !scanfile::readDriveRecord(headReader, &stored) || !headReader.u8(&partition))
        return;
    const qint64 position = headReader.position();
    if (partition == PART_INDEX_DRIVE) {
        hd.m_loadProgress_u32(&device, position);
    } else {
        scanfile::Reader typeReader(&device, position);
        quint8 scanType = 0;
        if (typeReader.u8(&scanType))
            c.status.partScanType_u8 = scanType;
        hd.m_loadElemsFromStruct_u32(&device, position + 1);
    }
    if (!readable || io->m_openDrive_u32() != 0)
        return;
    for (quint8 i = 0; i < hd.m_getPartitionCount_u8(); ++i) {
        LogicalDriveClass* part = hd.m_getPartition_pLDC(i);
        if (part->m_getDriveType_u8() == DRIVE_TYPE_RAW) {
            part->m_initRawElements_u32(nullptr);
            saveAll(part->m_getRootElem_pSE(), [&hd](QIODevice* out, STRUCTURE_ELEMENT* e) { hd.m_saveRawFile_u32(out, e); });
        } else {
            saveAll(*part, part->m_getRootElem_pSE());
        }
    }
    io->m_closeDrive_u32();
}

const Target TARGETS[] = {
    {"fat_scan", fatScan, true},
    {"fat_advanced", fatAdvanced, true},
    {"exfat_scan", exfatScan, true},
    {"exfat_advanced", exfatAdvanced, true},
    {"ntfs_scan", ntfsScan, true},
    {"ntfs_advanced", ntfsAdvanced, true},
    {"partition_table", partitionTable, true},
    {"drive_search", driveSearch, true},
    {"ntfs_record", ntfsRecord, false},
    {"ntfs_runlist", ntfsRunList, false},
    {"lznt1", lznt1, false},
    {"raw_headers", rawHeaders, false},
    {"scan_file", scanFile, false},
    {nullptr, nullptr, false},
};

} // namespace

const Target* findTarget(const char* name)
{
    for (const Target* t = TARGETS; t->name; ++t)
        if (std::strcmp(t->name, name) == 0)
            return t;
    return nullptr;
}

const Target* allTargets() { return TARGETS; }

} // namespace fuzz
