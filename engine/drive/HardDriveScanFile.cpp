// Scan-structure files: the part of HardDriveClass that writes a finished scan (the drive's
// partitions, or one partition with its element tree) to a file and reads one back into this
// drive. Reading treats the file as hostile: a damaged file ends in a failure, never a crash.
#include "engine/drive/HardDriveClass.h"

#include "engine/drive/EngineLogging.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/drive/ScanFileIO.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/KeyTree.h"
#include "platform/SourceGuard.h"
#include "platform/WriteTarget.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <climits>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// The file a scan is saved into for the name the user chose: a link is followed, so that the
// file it names is replaced and the link stays.
QString scanFileTarget(const QString& path)
{
    const QFileInfo named(path);
    if (!named.isSymLink())
        return path;
    return named.exists() ? named.canonicalFilePath() : named.symLinkTarget();
}

// Where a scan file is written. A regular file, or a new one, is written as a copy beside its
// name and renamed over it only once every byte of the copy reached the disk: a full disk, a
// stick pulled out or a disk that refuses the writes leaves an earlier scan file at that name
// as it was, possibly hours of work, and no half file. A name that stands for anything else
// (a device such as /dev/null) holds no earlier file and is written directly.
class ScanFileWriter : public QIODevice {
public:
    explicit ScanFileWriter(const QString& path) : m_path(path) {}
    ~ScanFileWriter() override { discard(); }

    // Creates the file, or the copy beside it; false when nothing can be created there.
    bool create()
    {
        const QFileInfo target(m_path);
        // A file the user may not write is not replaced either.
        if (target.exists() && !target.isWritable())
            return false;
        if (target.exists() && !target.isFile()) {
            m_direct.setFileName(m_path);
            if (!m_direct.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
        } else {
            // The copy's name is taken with O_EXCL, so that no file of another is emptied.
            for (int tries = 0; tries < 8 && m_copy.isEmpty(); ++tries) {
                const QString name =
                    QStringLiteral("%1.%2.tmp").arg(m_path).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
                QFile reserved(name);
                if (reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    m_copy = name;
                else if (!QFileInfo::exists(name))
                    return false;
            }
            if (m_copy.isEmpty() || !(m_target = platform::createImageFile(m_copy, nullptr)))
                return false;
        }
        return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // Puts the file in place: false when not all of it was written and made durable, and then
    // the copy is gone and an earlier file at the name is untouched.
    bool commit()
    {
        QIODevice::close();
        if (m_direct.isOpen()) {
            const bool written = m_direct.flush();
            m_direct.close();
            return written && m_direct.error() == QFileDevice::NoError;
        }
        if (!m_target || !writePending())
            return false;
        if (QFileInfo::exists(m_path))
            QFile::setPermissions(m_copy, QFile::permissions(m_path));
        int error = 0;
        const bool durable = m_target->finish(&error);
        m_target.reset();
        std::error_code renamed;
        if (durable)
            std::filesystem::rename(QFile::encodeName(m_copy).toStdString(), QFile::encodeName(m_path).toStdString(), renamed);
        if (!durable || renamed)
            return false;
        m_copy.clear();
        return true;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_direct.isOpen())
            return m_direct.write(data, size);
        if (!m_target || size > qint64(INT_MAX - m_pending.size()))
            return -1;
        m_pending.append(data, int(size));
        if (m_pending.size() >= PIECE && !writePending())
            return -1;
        return size;
    }

private:
    // Writes reach the copy in pieces of this size, not one element at a time.
    static constexpr int PIECE = 1 << 20;

    bool writePending()
    {
        if (m_pending.isEmpty())
            return true;
        int error = 0;
        const qint64 put = m_target->writeAt(m_written, m_pending.constData(), quint64(m_pending.size()), &error);
        if (put != qint64(m_pending.size())) {
            m_target.reset();
            return false;
        }
        m_written += quint64(put);
        m_pending.resize(0);
        return true;
    }

    void discard()
    {
        m_target.reset();
        if (!m_copy.isEmpty())
            QFile::remove(m_copy);
        m_copy.clear();
    }

    QString m_path;
    QFile m_direct;
    QString m_copy; // the copy's name while it is not in place
    std::unique_ptr<platform::WriteTarget> m_target;
    QByteArray m_pending;
    quint64 m_written = 0;
};

QString deviceName(QIODevice* device)
{
    auto* file = qobject_cast<QFileDevice*>(device);
    return file ? file->fileName() : QString();
}

// How many elements the writer stores for the chain from `first` (all, or the non-folder ones):
// the same walk as writeChain, with an explicit stack for trees of any depth.
qint64 countChain(STRUCTURE_ELEMENT* first, bool filesOnly)
{
    qint64 count = 0;
    std::vector<STRUCTURE_ELEMENT*> chains;
    if (first)
        chains.push_back(first);
    while (!chains.empty()) {
        STRUCTURE_ELEMENT* e = chains.back();
        chains.pop_back();
        for (; e; e = e->next_pSE) {
            if (!filesOnly || !e->isDir_u8)
                ++count;
            if (e->isDir_u8 && e->firstChild_pSE)
                chains.push_back(e->firstChild_pSE);
        }
    }
    return count;
}

// Writes the chain from `first` depth first: an element, its first child's chain, its next
// sibling. Each element below the first is stored with its parent's id as parent id, since
// that is all the reader links by: the folders kept under "Unknown" and a "RAW Files" folder
// that does not name its root would be dropped on loading otherwise. With `fileLimit` not
// negative the walk ends after that many non-folder elements: a RAW tree is read back only up
// to its last file, and anything written behind it would be taken for the next record.
bool writeChain(STRUCTURE_ELEMENT* first, QIODevice* out, qint64 fileLimit, LoggerClass* logger, DISPLAY_INFO* display)
{
    if (fileLimit == 0)
        return true;
    struct Level {
        STRUCTURE_ELEMENT* next;
        const STRUCTURE_ELEMENT* parent;
    };
    std::vector<Level> stack{{first, nullptr}};
    qint64 files = 0;
    while (!stack.empty()) {
        STRUCTURE_ELEMENT* e = stack.back().next;
        if (!e) {
            stack.pop_back();
            writeLogLine(logger, "\r\n (HDC) SAVE PROGRESS ELEMENTS RECURSIVE OK \r\n");
            continue;
        }
        stack.back().next = e->next_pSE;
        const quint64 parentId = stack.back().parent ? stack.back().parent->id_u64 : e->parentId_u64;
        if (!scanfile::writeAll(out, scanfile::elementBytes(*e, parentId)))
            return false;
        if (display)
            DISPLAY_INFO::decreaseLeft(display->totalLeft_u64, 1);
        if (!e->isDir_u8 && fileLimit > 0 && ++files == fileLimit)
            return true;
        if (e->isDir_u8 && e->firstChild_pSE) {
            writeLogLine(logger, "\r\n (HDC) SAVE PROGRESS ELEMENTS RECURSIVE %1 \r\n", e->firstChild_pSE->name_QS);
            stack.push_back({e->firstChild_pSE, e});
        }
    }
    return true;
}

quint32 saveElementChain(STRUCTURE_ELEMENT* first, QIODevice* out, qint64 fileLimit, LoggerClass* logger,
                         DISPLAY_INFO* display)
{
    if (first)
        writeLogLine(logger, "\r\n (HDC) SAVE PROGRESS ELEMENTS RECURSIVE %1 \r\n", first->name_QS);
    else
        writeLogLine(logger, "\r\n (HDC) SAVE PROGRESS ELEMENTS RECURSIVE NO FILES \r\n");
    if (!out) {
        writeLogLine(logger, LogKind::Error, "\r\n (HDC) SAVE PROGRESS ELEMENTS RECURSIVE ERROR - NO OUTPUT FILE \r\n");
        return quint32(-1);
    }
    return writeChain(first, out, fileLimit, logger, display) ? 0 : quint32(-1);
}

// Reads elements and rebuilds their tree: the first is the root; every other one becomes the
// first child of the folder whose id its parentId names, or is dropped (and with it whatever
// later names it as parent) when no such folder was read. A folder that names itself as its
// parent is a loop no writer makes: it is hung under the root with all it holds, and counted
// in *rehung. `count` counts all elements, or with `countsFiles` the non-folder ones (each
// folder read then adds one to it). A count is held against the bytes left and every element
// read takes bytes, so a hostile file can neither make the reader allocate without bound nor
// keep it looping. *root gets what was read, also when the content ends early; the result is
// true when all of it was there.
bool readElementTree(scanfile::Reader& reader, qint64 count, bool countsFiles, STRUCTURE_ELEMENT** root,
                     quint32* rehung, LoggerClass* logger, STATUS_INFO* status, DISPLAY_INFO* display)
{
    *root = nullptr;
    bool whole = true;
    const qint64 fits = reader.bytesLeft() / scanfile::MIN_ELEMENT_SIZE;
    if (count < 0 || count > fits) {
        writeLogLine(logger, LogKind::Error, "\r\n (HDC) LOAD ELEMENTS ERROR - INVALID ELEMENT COUNT %1 \r\n", count);
        whole = false;
        count = qBound<qint64>(0, count, fits);
    }
    KeyTree folders;
    qint64 read = 0;
    qint64 target = count;
    while (read < target) {
        STRUCTURE_ELEMENT* e = nullptr;
        if (AbstractFileSystemClass::m_allocElem_u32(&e) != 0) {
            writeLogLine(logger, LogKind::Error, countsFiles ? "\r\n (HDC) LOAD PROGRESS ERROR - CAN'T ALLOCATE ELEMENT \r\n"
                                             : "\r\n (HDC) LOAD STRUCT ERROR - CAN'T ALLOCATE NEW ELEMENT \r\n");
            storeError(status, ERR_ALLOC_ELEM);
            return false;
        }
        if (!scanfile::readElement(reader, e)) {
            AbstractFileSystemClass::m_freeElem_u32(&e);
            writeLogLine(logger, LogKind::Error, "\r\n (HDC) LOAD ELEMENTS ERROR - INVALID ELEMENT %1 \r\n", read);
            return false;
        }
        ++read;
        if (countsFiles && e->isDir_u8)
            ++target;
        else if (display)
            DISPLAY_INFO::decreaseLeft(display->totalLeft_u64, 1);
        if (!*root) {
            if (!countsFiles)
                writeLogLine(logger, "\r\n (HDC) LOAD STRUCT, SET ROOT \r\n");
            *root = e;
        } else {
            if (countsFiles)
                writeLogLine(logger, "\r\n (HDC) LOAD PROGRESS, SEARCH ELEMENT IN TREE \r\n");
            STRUCTURE_ELEMENT* parent = folders.findExact(e->parentId_u64);
            if (!parent && e->isDir_u8 && e->parentId_u64 == e->id_u64) {
                writeLogLine(logger, LogKind::Error, "\r\n (HDC) LOAD ELEMENTS ERROR - FOLDER %1 IS ITS OWN PARENT, KEPT UNDER THE ROOT \r\n",
                             e->name_QS);
                parent = *root;
                e->parentId_u64 = parent->id_u64;
                ++*rehung;
            }
            if (!parent) {
                AbstractFileSystemClass::m_freeElem_u32(&e);
                continue;
            }
            linkChildFirst(parent, e);
            if (!e->isDir_u8)
                continue;
        }
        if (countsFiles)
            writeLogLine(logger, "\r\n (HDC) LOAD PROGRESS, ADD ELEMENT TO TREE \r\n");
        folders.insert(e, e->id_u64);
    }
    return whole;
}

// A partition object for a record read from a file, set up without reading the drive.
LogicalDriveClass* newLoadedPartition(IOAccessClass* io, DISPLAY_INFO* display, STATUS_INFO* status, LoggerClass* logger,
                                      const DRIVE_INFO& info)
{
    auto* part = new LogicalDriveClass;
    part->m_setIOAccess_v(io);
    part->m_setDisplayInfo_v(display);
    part->m_setStatusInfo_v(status);
    part->m_setDriveInfo_v(info);
    part->m_setLogger_v(logger);
    return part;
}

// Hangs a loaded tree into its partition; a partition that cannot hold it (no engine for its
// type) gives it back, and it is freed. True when the partition holds the tree.
bool installTree(LogicalDriveClass* part, STRUCTURE_ELEMENT* root)
{
    if (!root)
        return true;
    if (part) {
        part->m_setRootElem_v(root);
        if (part->m_getRootElem_pSE() == root)
            return true;
    }
    AbstractFileSystemClass::m_freeElemTree_u32(&root);
    return false;
}

} // namespace

// ---- Writing ----

quint32 HardDriveClass::m_saveProgressElemsRecursive_u32(STRUCTURE_ELEMENT* first, QIODevice* out)
{
    return saveElementChain(first, out, -1, m_logger_p, m_displayInfo_pDI);
}

quint32 HardDriveClass::m_saveScanResult_u32(quint8 partition, const QString& path)
{
    qCDebug(lcEngine) << "HardDriveClass::m_saveScanResult_u32" << partition;
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS, DRIVE %1 PART %2 PATH %3 \r\n", m_driveInfo.driveIndex_u8,
                 partition, path);
    LogicalDriveClass* single = nullptr;
    if (partition != PART_INDEX_DRIVE) {
        single = m_getPartition_pLDC(partition);
        if (!single)
            return quint32(-1);
    }
    // The scan file is refused on the source as recovered files are: it would land in the free
    // space that holds the deleted data it lists.
    const QString target = scanFileTarget(path);
    if (platform::folderIsOnSource(QFileInfo(target).absolutePath(), m_driveInfo.path_QS)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE SCAN PROGRESS ERROR - DESTINATION ON SOURCE DRIVE %1 \r\n", path);
        storeError(m_statusInfo_pSI, ERR_DESTINATION_ON_SOURCE);
        return quint32(-1);
    }
    ScanFileWriter file(target);
    if (!file.create()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE SCAN PROGRESS ERROR - CAN'T OPEN DEST FILE \r\n");
        storeError(m_statusInfo_pSI, ERR_CANT_CREATE_FILE);
        return quint32(-1);
    }
    // Every write is checked: a file cut short by a full disk must not be reported as saved.
    auto failed = [&]() {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE SCAN PROGRESS ERROR - CAN'T WRITE DESTINATION FILE \r\n");
        storeError(m_statusInfo_pSI, ERR_WRITE);
        return quint32(-1);
    };
    auto setTotals = [&](quint64 total) {
        if (m_displayInfo_pDI) {
            m_displayInfo_pDI->totalLeft_u64 = total;
            m_displayInfo_pDI->total_u64 = total;
        }
    };
    if (!scanfile::writeAll(&file, QByteArray(scanfile::MAGIC, scanfile::MAGIC_SIZE)))
        return failed();
    // A stopped scan says so in the header, so that it is known as partial once loaded.
    DRIVE_INFO header = m_driveInfo;
    if (single ? single->m_getScanStopped_b() : m_searchStoppedAt_u64 != ~quint64(0))
        scanfile::markStopped(&header, single ? ~quint64(0) : m_searchStoppedAt_u64);
    if (!scanfile::writeAll(&file, scanfile::driveRecordBytes(header) + char(partition)))
        return failed();
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS, SAVED DRIVE INFO \r\n");

    if (!single) {
        const int count = m_partitions_QL.size(); // at most 255 (index 255 names the drive)
        if (!scanfile::writeAll(&file, QByteArray(1, char(quint8(count)))))
            return failed();
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS, SAVE PARTITIONS \r\n");
        setTotals(quint64(count));
        for (LogicalDriveClass* part : qAsConst(m_partitions_QL)) {
            const DRIVE_INFO* info = part->m_getDriveInfo_pDRV();
            if (!scanfile::writeAll(&file, scanfile::driveRecordBytes(*info)))
                return failed();
            if (info->driveType_u8 == DRIVE_TYPE_RAW) {
                STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
                const qint64 files = countChain(root, true);
                if (!scanfile::writeAll(&file, scanfile::be64Bytes(files)))
                    return failed();
                if (m_displayInfo_pDI) {
                    m_displayInfo_pDI->totalLeft_u64 += quint64(files);
                    m_displayInfo_pDI->total_u64 += quint64(files);
                }
                if (root && saveElementChain(root, &file, files, m_logger_p, m_displayInfo_pDI) != 0)
                    return failed();
                writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS, RAW SAVED \r\n");
            }
            if (m_displayInfo_pDI)
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, 1);
        }
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS, PARTITIONS SAVED \r\n");
    } else {
        const quint8 scanType = m_statusInfo_pSI ? m_statusInfo_pSI->partScanType_u8 : 0;
        if (!scanfile::writeAll(&file, QByteArray(1, char(scanType))))
            return failed();
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS, SAVE FILES \r\n");
        if (!scanfile::writeAll(&file, scanfile::driveRecordBytes(*single->m_getDriveInfo_pDRV())))
            return failed();
        STRUCTURE_ELEMENT* root = single->m_getRootElem_pSE();
        const qint64 count = countChain(root, false);
        if (!scanfile::writeAll(&file, scanfile::be64Bytes(count)))
            return failed();
        setTotals(quint64(count));
        if (root && saveElementChain(root, &file, -1, m_logger_p, m_displayInfo_pDI) != 0)
            return failed();
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS, FILES SAVED \r\n");
    }
    if (!file.commit())
        return failed();
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE SCAN PROGRESS OK \r\n");
    return single ? SAVE_STRUCT_PARTITION : SAVE_STRUCT_DRIVE;
}

// ---- Reading ----

quint32 HardDriveClass::initLoadedPartition(DRIVE_INFO* record)
{
    const DRIVE_INFO stored = *record;
    if (m_initPartition_u32(record, 1) == 0)
        return 0;
    // A table entry whose file system could not be read was scanned as detection sets it up
    // (an NTFS one without boot sector, copy or MFT where it starts cannot be set up as a found
    // partition): set up the same way again, on the readable drive, its tree is what it was.
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD PARTITION, SET UP AS DETECTED \r\n");
    *record = stored;
    return m_initPartition_u32(record, 0);
}

quint32 HardDriveClass::m_loadProgress_u32(QIODevice* file, qint64 position)
{
    m_loadRehungFolders_u32 = 0;
    m_loadWhole_b = false;
    if (!file) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD PROGRESS ERROR - NO INPUT FILE \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD PROGRESS FROM FILE %1 POS %2 \r\n", deviceName(file), position);
    scanfile::Reader reader(file, position);
    quint8 count = 0;
    if (!reader.u8(&count)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD PROGRESS ERROR - CAN'T READ PART COUNT \r\n");
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD PROGRESS, PART COUNT RED \r\n");
    const bool opened = m_ioAccess.m_openDrive_u32() == 0;
    bool whole = true;
    if (count > reader.bytesLeft() / scanfile::MIN_DRIVE_RECORD_SIZE) {
        // Read what is there all the same: a file cut short keeps its first partitions.
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD PROGRESS ERROR - INVALID PART COUNT %1 \r\n", count);
        whole = false;
    }
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->totalLeft_u64 = count;
        m_displayInfo_pDI->total_u64 = count;
    }
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD PROGRESS, PART COUNT %1 \r\n", count);
    for (int i = 0; i < count; ++i) {
        DRIVE_INFO record;
        if (!scanfile::readDriveRecord(reader, &record)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD PROGRESS ERROR - INVALID PARTITION RECORD %1 \r\n", i);
            whole = false;
            break;
        }
        record.driveIndex_u8 = 0;
        if (record.driveType_u8 == DRIVE_TYPE_RAW) {
            writeLogLine(m_logger_p, "\r\n (HDC) LOAD PROGRESS, PART RAW \r\n");
            LogicalDriveClass* part = nullptr;
            if (m_partitions_QL.size() < MBRClass::MAX_PARTITIONS) {
                // Partitions carry their drive's path and their place in its list.
                record.path_QS = m_driveInfo.path_QS;
                record.partIndex_u8 = quint8(m_partitions_QL.size());
                part = newLoadedPartition(&m_ioAccess, m_displayInfo_pDI, m_statusInfo_pSI, m_logger_p, record);
                m_partitions_QL.append(part);
                emit addPartition(part->m_getDriveInfo_pDRV());
            }
            qint64 elements = 0;
            if (!reader.be64(&elements)) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD PROGRESS ERROR - CAN'T READ RAW ELEMENTS COUNT \r\n");
                whole = false;
                break;
            }
            if (m_displayInfo_pDI && elements > 0) {
                const quint64 added = quint64(qMin(elements, reader.bytesLeft()));
                m_displayInfo_pDI->totalLeft_u64 += added;
                m_displayInfo_pDI->total_u64 += added;
            }
            writeLogLine(m_logger_p, "\r\n (HDC) LOAD PROGRESS, RAW ELEMENTS COUNT %1 \r\n", elements);
            STRUCTURE_ELEMENT* root = nullptr;
            const bool treeWhole = readElementTree(reader, elements, true, &root, &m_loadRehungFolders_u32, m_logger_p,
                                                   m_statusInfo_pSI, m_displayInfo_pDI);
            const bool kept = installTree(part, root);
            if (!treeWhole || !kept) {
                whole = false;
                break; // the records behind a damaged tree cannot be found
            }
        } else if (opened) {
            writeLogLine(m_logger_p, "\r\n (HDC) LOAD PROGRESS, INIT PART \r\n");
            const quint64 storedSize = record.sectorCount_u64;
            // The index is set to the partition's position here, so it names the new partition
            // even when an earlier record could not be set up.
            if (initLoadedPartition(&record) == 0 && record.partIndex_u8 < m_partitions_QL.size()) {
                LogicalDriveClass* part = m_partitions_QL.at(record.partIndex_u8);
                part->m_setSectorCount_v(storedSize);
                emit addPartition(part->m_getDriveInfo_pDRV());
            }
        } else {
            auto named = std::make_unique<DRIVE_INFO>();
            named->name_QS = record.name_QS;
            emit addPartition(named.get());
            m_nameOnlyRecords.push_back(std::move(named));
        }
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, 1);
    }
    if (opened)
        m_ioAccess.m_closeDrive_u32();
    m_loadWhole_b = whole;
    const quint32 result = opened && whole ? 0 : quint32(-1);
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD PROGRESS OK %1 \r\n", qint32(result));
    return result;
}

quint32 HardDriveClass::m_loadElemsFromStruct_u32(QIODevice* file, qint64 position)
{
    qCDebug(lcEngine) << "HardDriveClass::m_loadElemsFromStruct_u32";
    m_loadRehungFolders_u32 = 0;
    m_loadWhole_b = false;
    if (!file) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD STRUCT ERROR - NO STRUCT FILE \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT, READ FILE \r\n");
    scanfile::Reader reader(file, position);
    DRIVE_INFO record;
    if (!scanfile::readDriveRecord(reader, &record)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD STRUCT ERROR - INVALID PARTITION RECORD \r\n");
        return quint32(-1);
    }
    record.driveIndex_u8 = 0;
    record.partIndex_u8 = 0;
    if (m_partitions_QL.size() >= MBRClass::MAX_PARTITIONS) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD STRUCT ERROR - TOO MANY PARTITIONS \r\n");
        return quint32(-1);
    }

    LogicalDriveClass* part = nullptr;
    quint32 result = quint32(-1);
    if (record.driveType_u8 == DRIVE_TYPE_RAW) {
        writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT, ADD RAW \r\n");
        record.path_QS = m_driveInfo.path_QS;
        record.partIndex_u8 = quint8(m_partitions_QL.size());
        part = newLoadedPartition(&m_ioAccess, m_displayInfo_pDI, m_statusInfo_pSI, m_logger_p, record);
        m_partitions_QL.append(part);
        result = 0;
    } else {
        if (m_ioAccess.m_openDrive_u32() == 0) {
            writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT, DRIVE OPENED \r\n");
            DRIVE_INFO copy = record;
            if (initLoadedPartition(&copy) == 0) {
                part = m_partitions_QL.last();
                part->m_setSectorCount_v(record.sectorCount_u64);
                result = 0;
            } else {
                writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT, INIT PARTITION FAILED \r\n");
            }
            m_ioAccess.m_closeDrive_u32();
        } else {
            writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT, CAN'T OPEN DRIVE \r\n");
        }
        if (!part) {
            // The tree is still shown, on an engine that cannot read the drive.
            record.path_QS = m_driveInfo.path_QS;
            record.partIndex_u8 = quint8(m_partitions_QL.size());
            part = newLoadedPartition(&m_ioAccess, m_displayInfo_pDI, m_statusInfo_pSI, m_logger_p, record);
            if (part->m_initInvalidPartition_u32() != 0) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD STRUCT ERROR - CAN'T INIT INVALID PARTITION \r\n");
                LogicalDriveClass::freeRetired(part->m_detachEngine_p(), part->m_detachRawRoot_pSE());
                delete part;
                return quint32(-1);
            }
            m_partitions_QL.append(part);
        }
    }
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT, PARTITION INITIALIZED OK \r\n");

    qint64 count = 0;
    if (!reader.be64(&count)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD STRUCT ERROR - CAN'T READ ELEMENTS COUNT \r\n");
        return quint32(-1);
    }
    if (m_displayInfo_pDI) {
        const quint64 total = quint64(qBound<qint64>(0, count, reader.bytesLeft()));
        m_displayInfo_pDI->totalLeft_u64 = total;
        m_displayInfo_pDI->total_u64 = total;
    }
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT, READ ELEMENTS \r\n");
    STRUCTURE_ELEMENT* root = nullptr;
    const bool treeWhole = readElementTree(reader, count, false, &root, &m_loadRehungFolders_u32, m_logger_p,
                                           m_statusInfo_pSI, m_displayInfo_pDI);
    if (!installTree(part, root)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) LOAD STRUCT ERROR - PARTITION CAN'T HOLD THE TREE \r\n");
        return quint32(-1);
    }
    if (!treeWhole)
        return quint32(-1);
    m_loadWhole_b = true;
    writeLogLine(m_logger_p, "\r\n (HDC) LOAD STRUCT OK \r\n");
    return result;
}
