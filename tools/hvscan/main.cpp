// hvscan: a developer's window onto the drive layer. It reads the partition table of an image
// or device, scans one partition and saves its files, printing tab-separated lines:
//   P  index  type-name  start  sectors  name  health        (one per partition)
//   E  D|F  deleted  size  path                              (one per element, depth first;
//                                                            control characters as \xNN, a
//                                                            backslash as \\)
//   U  what  count                                           (after the E lines, one for each
//                                                            of fat-sectors, folder-sectors and
//                                                            mft-records that the scan could
//                                                            not all read)
//   S  result  saved  failed  damaged                        (after --save; saved counts the
//                                                            damaged files too: those saved
//                                                            with unreadable sectors as zeros)
//   G  sector                                                (last, when the drive stopped
//                                                            answering at that sector: what is
//                                                            listed before was read before it
//                                                            went, and a search that met it
//                                                            lists what it found and scans no
//                                                            partition; after --load-scan, the
//                                                            drive the file names went while
//                                                            it was checked, and the file was
//                                                            loaded as for an absent drive;
//                                                            the exit status is then 1)
// It drives HardDriveClass and its partitions directly, without the worker thread. --save-scan
// writes the scan (or, without --part, the partition list) to a scan file; --load-scan reads
// one back through the worker and lists it the same way: P lines, and E lines for a file that
// holds one partition. --search looks for lost partitions over the whole drive instead of
// reading its table (--raw adds the RAW header search, --advanced directory clusters and MFT
// records) and lists what it found; --part N then scans that found partition N. --fat-copy
// and --mft-mirror are the options "Use FAT copy" and "Use MFT Mirror" ($MFTMirr may stand in
// for $MFT). --image and --clone copy the drive or partition N through the copy thread.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "engine/drive/ImageThread.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/drive/PartitionTypeNames.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "platform/SourceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

int fail(const QString& message)
{
    out().flush();
    std::fprintf(stderr, "hvscan: %s\n", qPrintable(message));
    return 1;
}

// The drive stopped answering (a pulled USB disk): what was listed stays, the line says where
// it went, and the run fails.
int reportDriveGone(quint64 sector)
{
    out() << "G\t" << sector << '\n';
    return fail(QStringLiteral("The drive stopped answering (it may have been disconnected) at sector %1.").arg(sector));
}

void usage()
{
    std::fprintf(stderr,
                 "usage: hvscan DRIVE [--part N [--advanced [--raw]] [--deleted] [--attrs] [--all]\n"
                 "                    [--save DIR [--path P]]] [--mft-mirror] [--save-scan FILE] [--log FILE]\n"
                 "       hvscan --load-scan FILE [--log FILE]\n"
                 "       hvscan DRIVE --search [--advanced] [--raw] [--fat-copy] [--mft-mirror] [--part N ...]\n"
                 "                    [--log FILE]\n"
                 "       hvscan DRIVE [--part N] --image FILE [--log FILE]\n"
                 "       hvscan DRIVE [--part N] --clone DRIVE2 [--dest-part M] [--log FILE]\n");
}

struct Options {
    QString drive;
    int part = -1;
    bool advanced = false;
    bool search = false;
    bool fatCopy = false;
    bool mftMirror = false;
    quint16 filter = 0;
    QString saveDir;
    QString savePath;
    QString logFile;
    QString saveScan;
    QString loadScan;
    QString imageFile;
    QString cloneDrive;
    int destPart = -1;
};

bool parse(const QStringList& args, Options* o, QString* error)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        auto value = [&](QString* target) {
            if (i + 1 >= args.size()) {
                *error = a + QStringLiteral(" needs a value");
                return false;
            }
            *target = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("--part")) {
            if (!value(&v))
                return false;
            bool ok = false;
            o->part = v.toInt(&ok);
            if (!ok || o->part < 0 || o->part > 254) {
                *error = QStringLiteral("bad partition index ") + v;
                return false;
            }
        } else if (a == QLatin1String("--advanced")) {
            o->advanced = true;
        } else if (a == QLatin1String("--search")) {
            o->search = true;
        } else if (a == QLatin1String("--fat-copy")) {
            o->fatCopy = true;
        } else if (a == QLatin1String("--mft-mirror")) {
            o->mftMirror = true;
        } else if (a == QLatin1String("--raw")) {
            // The search of a drive, and the advanced scan of a partition.
            o->filter |= FILTER_RAW_DRIVE | FILTER_RAW_PARTITION;
        } else if (a == QLatin1String("--deleted")) {
            o->filter |= FILTER_DELETED;
        } else if (a == QLatin1String("--attrs")) {
            o->filter |= FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM;
        } else if (a == QLatin1String("--all")) {
            o->filter |= FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM;
        } else if (a == QLatin1String("--save")) {
            if (!value(&o->saveDir))
                return false;
        } else if (a == QLatin1String("--path")) {
            if (!value(&o->savePath))
                return false;
        } else if (a == QLatin1String("--log")) {
            if (!value(&o->logFile))
                return false;
        } else if (a == QLatin1String("--save-scan")) {
            if (!value(&o->saveScan))
                return false;
        } else if (a == QLatin1String("--load-scan")) {
            if (!value(&o->loadScan))
                return false;
        } else if (a == QLatin1String("--image")) {
            if (!value(&o->imageFile))
                return false;
        } else if (a == QLatin1String("--clone")) {
            if (!value(&o->cloneDrive))
                return false;
        } else if (a == QLatin1String("--dest-part")) {
            if (!value(&v))
                return false;
            bool ok = false;
            o->destPart = v.toInt(&ok);
            if (!ok || o->destPart < 0 || o->destPart > 254) {
                *error = QStringLiteral("bad destination partition index ") + v;
                return false;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option ") + a;
            return false;
        } else if (o->drive.isEmpty()) {
            o->drive = a;
        } else {
            *error = QStringLiteral("more than one drive given");
            return false;
        }
    }
    if (!o->loadScan.isEmpty()) {
        if (!o->drive.isEmpty() || o->part >= 0 || !o->saveDir.isEmpty() || !o->saveScan.isEmpty()) {
            *error = QStringLiteral("--load-scan takes no drive and no other option but --log");
            return false;
        }
        return true;
    }
    if (o->drive.isEmpty()) {
        *error = QStringLiteral("no drive given");
        return false;
    }
    if (o->fatCopy && !o->search) {
        *error = QStringLiteral("--fat-copy needs --search");
        return false;
    }
    if (!o->imageFile.isEmpty() && !o->cloneDrive.isEmpty()) {
        *error = QStringLiteral("--image and --clone exclude each other");
        return false;
    }
    if (o->destPart >= 0 && o->cloneDrive.isEmpty()) {
        *error = QStringLiteral("--dest-part needs --clone");
        return false;
    }
    if (!o->saveDir.isEmpty() && o->part < 0) {
        *error = QStringLiteral("--save needs --part");
        return false;
    }
    if (!o->savePath.isEmpty() && o->saveDir.isEmpty()) {
        *error = QStringLiteral("--path needs --save");
        return false;
    }
    return true;
}

// Calls visit(element, path) for every element below `root`, depth first in tree order. The
// path from the root is built in one buffer: a name is appended on the way down and cut off
// again on the way back, so a tree of a million files costs no string per element.
template <typename Path, typename Visit>
void walk(STRUCTURE_ELEMENT* root, Path& path, Visit visit)
{
    struct Open {
        STRUCTURE_ELEMENT* elem;
        size_t mark; // path length before its name
    };
    std::vector<Open> open;
    STRUCTURE_ELEMENT* e = root->firstChild_pSE;
    while (e) {
        const size_t mark = path.size();
        path.append(e->name_QS);
        visit(e, path);
        if (e->firstChild_pSE) {
            open.push_back({e, mark});
            e = e->firstChild_pSE;
            continue;
        }
        path.cut(mark);
        while (!e->next_pSE && !open.empty()) {
            e = open.back().elem;
            path.cut(open.back().mark);
            open.pop_back();
        }
        e = e->next_pSE;
    }
}

// For a walk that needs no paths.
struct NoPath {
    size_t size() const { return 0; }
    void append(const QString&) {}
    void cut(size_t) {}
};

// A name as an E line shows it: control characters, which a terminal would act on or hide,
// as \xNN, and a backslash as \\, so that every name reads back unambiguously.
QString printableName(const QString& name)
{
    const auto plain = [](QChar c) {
        const ushort u = c.unicode();
        return u >= 0x20 && u != 0x7F && (u < 0x80 || u >= 0xA0) && u != '\\';
    };
    if (std::all_of(name.begin(), name.end(), plain))
        return name;
    QString out;
    for (const QChar c : name) {
        if (plain(c))
            out += c;
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Names joined by '/'; a name below an empty path stands alone.
struct TextPath {
    QString text;
    size_t size() const { return size_t(text.size()); }
    void append(const QString& name)
    {
        if (!text.isEmpty())
            text += QLatin1Char('/');
        text += printableName(name);
    }
    void cut(size_t length) { text.truncate(int(length)); }
};

// The same path as UTF-8 bytes, encoded as the text stream on stdout would encode it (a lone
// surrogate becomes '?').
struct Utf8Path {
    std::string bytes;
    size_t size() const { return bytes.size(); }
    void append(const QString& name)
    {
        if (!bytes.empty())
            bytes += '/';
        const QByteArray utf8 = printableName(name).toUtf8();
        bytes.append(utf8.constData(), size_t(utf8.size()));
    }
    void cut(size_t length) { bytes.resize(length); }
};

STRUCTURE_ELEMENT* findPath(STRUCTURE_ELEMENT* root, const QString& path)
{
    STRUCTURE_ELEMENT* at = root;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        STRUCTURE_ELEMENT* next = nullptr;
        for (STRUCTURE_ELEMENT* c = at->firstChild_pSE; c && !next; c = c->next_pSE)
            if (c->name_QS == part)
                next = c;
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

void printPartition(const DRIVE_INFO* p)
{
    out() << "P\t" << int(p->partIndex_u8) << '\t' << partitionTypeName(p->partType_u16) << '\t' << p->startSector_u64
          << '\t' << p->sectorCount_u64 << '\t' << p->name_QS << '\t' << int(p->health_u8) << '\n';
}

void appendNumber(std::string& to, qint64 value)
{
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    to.append(digits, size_t(n));
}

// The E lines go straight to stdout in large writes, past the text stream, where that stream
// would write UTF-8 too.
void printElements(STRUCTURE_ELEMENT* root)
{
    auto size = [](const STRUCTURE_ELEMENT* e) { return e->size_u64 == ~quint64(0) ? qint64(-1) : qint64(e->size_u64); };
    const QTextCodec* codec = QTextCodec::codecForLocale();
    if (codec && codec->mibEnum() != 106) {
        TextPath path;
        walk(root, path, [&size](const STRUCTURE_ELEMENT* e, const TextPath& p) {
            out() << "E\t" << (e->isDir_u8 ? 'D' : 'F') << '\t' << int(e->isDeleted_u8) << '\t' << size(e) << '\t'
                  << p.text << '\n';
        });
        return;
    }
    constexpr size_t FLUSH_AT = size_t(1) << 20;
    out().flush();
    std::string lines;
    lines.reserve(FLUSH_AT + 4096);
    Utf8Path path;
    walk(root, path, [&lines, &size](const STRUCTURE_ELEMENT* e, const Utf8Path& p) {
        lines += "E\t";
        lines += e->isDir_u8 ? 'D' : 'F';
        lines += '\t';
        appendNumber(lines, e->isDeleted_u8);
        lines += '\t';
        appendNumber(lines, size(e));
        lines += '\t';
        lines += p.bytes;
        lines += '\n';
        if (lines.size() >= FLUSH_AT) {
            std::fwrite(lines.data(), 1, lines.size(), stdout);
            lines.clear();
        }
    });
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}

// Copies the drive (or partition `source`) into an image file or onto another drive through the
// copy thread, as the Disk Image and Drive Clone tabs do, and prints
//   C  result  bytesDone  bytesRead  bytesWritten
// and, when the source stopped answering, the G line after it.
int copy(const Options& o, DRIVE_INFO* source, DRIVE_INFO* destination, LoggerClass* logger)
{
    ImageThread thread;
    thread.m_setSource_v(source);
    thread.m_setLogger_v(logger);
    if (destination)
        thread.m_setDestination_v(destination);
    else
        thread.m_setImagePath_v(o.imageFile);
    quint8 result = 255;
    quint64 done = 0;
    // No event loop here: take the end signal in the copy thread itself.
    QObject::connect(&thread, &ImageThread::m_imageFinished, &thread,
                     [&](quint8 r, quint64 bytes) {
                         result = r;
                         done = bytes;
                     },
                     Qt::DirectConnection);
    thread.start();
    thread.wait();
    out() << "C\t" << int(result) << '\t' << done << '\t' << thread.m_getReadBytes_u64() << '\t'
          << thread.m_getWrittenBytes_u64() << '\n';
    if (result == IMAGE_RESULT_OK)
        return 0;
    QString why = thread.m_getErrorText_QS();
    // What was copied before the drive went is kept; a failed flush of it is said too.
    if (result == IMAGE_RESULT_SOURCE_GONE) {
        if (!why.isEmpty())
            fail(why);
        return reportDriveGone(thread.m_getGoneAt_u64());
    }
    // The thread keeps no text for a full destination: its numbers and error say it.
    if (why.isEmpty() && result == IMAGE_RESULT_DESTINATION_FULL)
        why = QStringLiteral("%1 is full after %2 of %3 bytes: %4")
                  .arg(destination ? destination->path_QS : o.imageFile)
                  .arg(thread.m_getWrittenBytes_u64())
                  .arg(thread.m_getTotalBytes_u64())
                  .arg(QString::fromLocal8Bit(std::strerror(thread.m_getFullError_i())));
    return fail(QStringLiteral("copy ended with result %1 %2").arg(result).arg(why));
}

// Loads a scan file through the worker, as the program does, and lists what it holds.
int loadScan(const Options& o)
{
    HardwareInterface hw;
    if (!o.logFile.isEmpty()) {
        hw.m_setLogEnabled_v(1);
        hw.m_setLogPath_v(o.logFile);
    }
    QList<DRIVE_INFO*> partitions;
    STRUCTURE_ELEMENT* root = nullptr;
    bool finished = false, loaded = false;
    quint16 code = 0;
    DRIVE_INFO* record = nullptr;
    QObject::connect(&hw, &HardwareInterface::m_addPartition, [&](DRIVE_INFO* p) { partitions.append(p); });
    QObject::connect(&hw, &HardwareInterface::m_buildTree, [&](STRUCTURE_ELEMENT* r) { root = r; });
    QObject::connect(&hw, &HardwareInterface::m_loadingStructFinished, [&](quint16 c, DRIVE_INFO* r, bool ok) {
        finished = true;
        code = c;
        record = r;
        loaded = ok;
    });
    if (hw.m_startLoadStruct_u32(o.loadScan) != 0)
        return fail(QStringLiteral("cannot start loading %1").arg(o.loadScan));
    hw.wait();
    // The worker's signals arrive queued.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!finished)
        return fail(QStringLiteral("loading %1 did not finish").arg(o.loadScan));
    if (code == ERR_SCAN_FILE_CANT_OPEN)
        return fail(QStringLiteral("cannot open %1").arg(o.loadScan));
    if (code > LOAD_STRUCT_PARTITION)
        return fail(QStringLiteral("%1 is not a scan file").arg(o.loadScan));
    if (code == LOAD_STRUCT_PARTITION) {
        if (record)
            printPartition(record);
        if (root)
            printElements(root);
    } else {
        for (const DRIVE_INFO* p : qAsConst(partitions))
            printPartition(p);
    }
    // The drive the file names stopped answering while it was checked: the file was loaded as
    // for an absent drive.
    if (hw.m_getDriveGoneAt_u64() != ~quint64(0))
        return reportDriveGone(hw.m_getDriveGoneAt_u64());
    if (!loaded)
        return fail(QStringLiteral("%1 was loaded incorrectly (drive not readable or file damaged, code %2)")
                        .arg(o.loadScan)
                        .arg(hw.m_getErrorCode_u32()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    QString error;
    if (!parse(app.arguments(), &o, &error)) {
        usage();
        return fail(error);
    }
    if (!o.loadScan.isEmpty())
        return loadScan(o);

    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    status.partScanType_u8 = o.advanced ? 1 : 0;
    status.elemFilter_u16 = o.filter;
    status.useFatCopy_u8 = o.fatCopy ? 1 : 0;
    status.useMftMirror_u8 = o.mftMirror ? 1 : 0;
    if (!o.logFile.isEmpty()) {
        status.logEnabled_u8 = 1;
        logger.m_setLogFile_u32(o.logFile, &status);
    }

    HardDriveClass drive;
    drive.m_setStatusInfo_v(&status);
    drive.m_setDisplayInfo_v(&display);
    drive.m_setLogger_v(&logger);
    // A scan file names its drive by path: one that can be found again from another folder.
    drive.m_setPath_v(QFileInfo(o.drive).absoluteFilePath());
    drive.m_setDriveIndex_v(0);
    drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    if (drive.m_initDrive_u32() != 0)
        return fail(QStringLiteral("cannot read %1 (code %2)").arg(o.drive).arg(status.errorCode_u32.load()));
    if (o.search) {
        // Every file system, the whole drive; the worker sets the same counters first.
        status.driveScanType_u8 = o.advanced ? 1 : 0;
        status.fsMask_u16 = FS_FAT12 | FS_FAT16 | FS_FAT32 | FS_NTFS | FS_EXFAT;
        display.total_u64 = drive.m_getSectorCount_u64();
        display.totalLeft_u64 = drive.m_getSectorCount_u64();
        const quint32 searched = drive.m_driveScan_u32(~quint64(0), ~quint64(0));
        if (searched == ERR_DRIVE_UNREADABLE)
            return fail(QStringLiteral("cannot read %1: no sector of it could be read, so nothing was searched").arg(o.drive));
        // What was found before the drive went is listed; nothing is scanned any more.
        if (searched == ERR_DRIVE_GONE) {
            for (quint8 i = 0; i < drive.m_getPartitionCount_u8(); ++i)
                printPartition(drive.m_getPartition_pLDC(i)->m_getDriveInfo_pDRV());
            return reportDriveGone(status.goneAt_u64.load());
        }
        if (display.unreadableSectors_u64 > 0)
            std::fprintf(stderr, "hvscan: sectors that could not be read: %llu; the search went on past them\n",
                         static_cast<unsigned long long>(display.unreadableSectors_u64.load()));
    } else if (drive.m_detectPartitions_u32() != 0) {
        return fail(QStringLiteral("cannot open %1 (code %2)").arg(o.drive).arg(status.errorCode_u32.load()));
    }
    // Partitions behind a table sector that could not be read are not listed: listing the
    // drive fails, anything else goes on with what was listed.
    const quint64 lostTable = drive.m_getDriveInfo_pDRV()->unreadableTableSector_u64;
    const QString lostTableNote =
        QStringLiteral("the partition table could not be read at sector %1, so partitions may be missing; "
                       "--search finds them")
            .arg(lostTable);
    const bool listing = o.part < 0 && o.imageFile.isEmpty() && o.cloneDrive.isEmpty();
    if (lostTable != ~quint64(0) && !listing)
        std::fprintf(stderr, "hvscan: %s\n", qPrintable(lostTableNote));

    if (!o.imageFile.isEmpty() || !o.cloneDrive.isEmpty()) {
        if (o.part >= drive.m_getPartitionCount_u8())
            return fail(QStringLiteral("no partition %1 (the drive has %2)").arg(o.part).arg(drive.m_getPartitionCount_u8()));
        DRIVE_INFO* source = o.part < 0 ? drive.m_getDriveInfo_pDRV()
                                        : drive.m_getPartition_pLDC(quint8(o.part))->m_getDriveInfo_pDRV();
        if (o.cloneDrive.isEmpty())
            return copy(o, source, nullptr, &logger);
        HardDriveClass target;
        target.m_setStatusInfo_v(&status);
        target.m_setDisplayInfo_v(&display);
        target.m_setLogger_v(&logger);
        target.m_setPath_v(QFileInfo(o.cloneDrive).absoluteFilePath());
        target.m_setDriveIndex_v(1);
        target.m_setDriveType_v(DRIVE_TYPE_IMAGE);
        if (target.m_initDrive_u32() != 0)
            return fail(QStringLiteral("cannot read %1 (code %2)").arg(o.cloneDrive).arg(status.errorCode_u32.load()));
        if (o.destPart < 0)
            return copy(o, source, target.m_getDriveInfo_pDRV(), &logger);
        target.m_detectPartitions_u32();
        if (o.destPart >= target.m_getPartitionCount_u8())
            return fail(QStringLiteral("no partition %1 on %2").arg(o.destPart).arg(o.cloneDrive));
        return copy(o, source, target.m_getPartition_pLDC(quint8(o.destPart))->m_getDriveInfo_pDRV(), &logger);
    }

    if (o.part < 0) {
        for (quint8 i = 0; i < drive.m_getPartitionCount_u8(); ++i)
            printPartition(drive.m_getPartition_pLDC(i)->m_getDriveInfo_pDRV());
        if (!o.saveScan.isEmpty() && drive.m_saveScanResult_u32(PART_INDEX_DRIVE, o.saveScan) != 0)
            return fail(QStringLiteral("cannot save the scan to %1 (code %2)").arg(o.saveScan).arg(status.errorCode_u32.load()));
        if (lostTable != ~quint64(0))
            return fail(lostTableNote);
        return 0;
    }

    if (o.part >= drive.m_getPartitionCount_u8())
        return fail(QStringLiteral("no partition %1 (the drive has %2)").arg(o.part).arg(drive.m_getPartitionCount_u8()));
    LogicalDriveClass* part = drive.m_getPartition_pLDC(quint8(o.part));
    quint32 scan;
    if (part->m_getDriveType_u8() == DRIVE_TYPE_RAW) {
        // The RAW pseudo-partition of a search holds its tree already.
        scan = part->m_initRawElements_u32(nullptr);
    } else {
        drive.m_setRaw_u32(quint8(o.part));
        scan = o.search ? part->m_scanFoundPartition_u32() : part->m_scanDetectedPartition_u32();
    }
    STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
    // An empty tree because nothing could be read is no empty volume: said as the window says it.
    if (scan == ERR_FILE_SYSTEM_UNREADABLE)
        return fail(QStringLiteral("nothing of the file system on partition %1 could be read (result %2); try --advanced, "
                                   "or --search, which looks for lost copies of the file system")
                        .arg(o.part)
                        .arg(scan));
    // All ones with a tree: reads failed, and the tree holds all that could be read (the U
    // lines say what could not); ERR_DRIVE_GONE: what was read before the drive went (the G
    // line follows). Any other code means there is no tree worth listing.
    if (!root || (scan != 0 && scan != ~quint32(0) && scan != ERR_DRIVE_GONE))
        return fail(QStringLiteral("scan of partition %1 failed (result %2, code %3)")
                        .arg(o.part)
                        .arg(qint32(scan))
                        .arg(status.errorCode_u32.load()));

    printElements(root);
    // What the scan could not read, as the window tells it after a scan.
    if (display.unreadableFatSectors_u32 > 0)
        out() << "U\tfat-sectors\t" << display.unreadableFatSectors_u32.load() << '\n';
    if (display.unreadableDirSectors_u32 > 0)
        out() << "U\tfolder-sectors\t" << display.unreadableDirSectors_u32.load() << '\n';
    if (display.unreadableRecords_u32 > 0)
        out() << "U\tmft-records\t" << display.unreadableRecords_u32.load() << '\n';
    if (driveGone(&status))
        return reportDriveGone(status.goneAt_u64.load());
    if (!o.saveScan.isEmpty() && drive.m_saveScanResult_u32(quint8(o.part), o.saveScan) != 2)
        return fail(QStringLiteral("cannot save the scan to %1 (code %2)").arg(o.saveScan).arg(status.errorCode_u32.load()));
    if (o.saveDir.isEmpty())
        return 0;

    STRUCTURE_ELEMENT* start = o.savePath.isEmpty() ? root : findPath(root, o.savePath);
    if (!start)
        return fail(QStringLiteral("no element %1").arg(o.savePath));
    auto onSource = [&o]() {
        return fail(QStringLiteral("%1 lies on %2: saving there could overwrite what is to be recovered").arg(o.saveDir, o.drive));
    };
    // Even making the folder would take free clusters of the volume being recovered.
    if (platform::folderIsOnSource(o.saveDir, o.drive))
        return onSource();
    if (!QDir().mkpath(o.saveDir))
        return fail(QStringLiteral("cannot create %1").arg(o.saveDir));

    // Ticks the chosen subtree (its folders partly ticked above it) and saves through the
    // program's own save path, as the Save button does.
    int ticked = 0;
    auto tick = [&ticked](STRUCTURE_ELEMENT* e) {
        e->checkState_u8 = 2;
        ticked += e->isDir_u8 ? 0 : 1;
    };
    NoPath noPath;
    walk(start, noPath, [&tick](STRUCTURE_ELEMENT* e, const NoPath&) { tick(e); });
    tick(start);
    for (STRUCTURE_ELEMENT* up = start->parent_pSE; up; up = up->parent_pSE)
        up->checkState_u8 = 1;
    const quint32 lastResult = drive.m_saveElements_u32(quint8(o.part), o.saveDir);
    if (lastResult == ERR_DESTINATION_ON_SOURCE)
        return onSource();
    int failed = 0;
    auto check = [&failed](const STRUCTURE_ELEMENT* e, const QString& path) {
        if (!e->isDir_u8 && e->checkState_u8 != 0) {
            ++failed;
            std::fprintf(stderr, "hvscan: %s not saved\n", qPrintable(path.isEmpty() ? e->name_QS : path));
        }
    };
    TextPath textPath;
    walk(start, textPath, [&check](STRUCTURE_ELEMENT* e, const TextPath& p) { check(e, p.text); });
    check(start, QString());
    for (const SAVE_FILE_RESULT& r : drive.m_getSaveResults_QL()) {
        if (r.saved())
            std::fprintf(stderr, "hvscan: %s saved with %llu unreadable sectors filled with zeros\n",
                         qPrintable(r.path_QS), static_cast<unsigned long long>(r.unreadableSectors_u64));
    }
    const int saved = ticked - failed;
    out() << "S\t" << qint32(lastResult) << '\t' << saved << '\t' << failed << '\t' << drive.m_getDamagedFiles_u32()
          << '\n';
    if (driveGone(&status))
        return reportDriveGone(status.goneAt_u64.load());
    if (failed)
        return fail(QStringLiteral("%1 files not saved").arg(failed));
    return 0;
}
