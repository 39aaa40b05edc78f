// hvscan: a developer's window onto the drive layer. It reads the partition table of an image
// or device, scans one partition and saves its files, printing tab-separated lines:
//   P  index  type-name  start  sectors  name  health        (one per partition)
//   E  D|F  deleted  size  path                              (one per element, depth first)
//   S  result  saved  failed                                 (after --save)
// It drives HardDriveClass and its partitions directly, without the worker thread.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/drive/PartitionTypeNames.h"
#include "engine/fs/AbstractFileSystemClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>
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

void usage()
{
    std::fprintf(stderr,
                 "usage: hvscan DRIVE [--part N [--advanced] [--deleted] [--attrs] [--all]\n"
                 "                    [--save DIR [--path P]]] [--log FILE]\n");
}

struct Options {
    QString drive;
    int part = -1;
    bool advanced = false;
    quint16 filter = 0;
    QString saveDir;
    QString savePath;
    QString logFile;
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
    if (o->drive.isEmpty()) {
        *error = QStringLiteral("no drive given");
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

// Elements below `root`, depth first in tree order, each with its path from the root.
struct Visit {
    STRUCTURE_ELEMENT* elem;
    QString path;
};

std::vector<Visit> walk(STRUCTURE_ELEMENT* root, const QString& rootPath)
{
    std::vector<Visit> result;
    std::vector<Visit> stack;
    auto pushChildren = [&](STRUCTURE_ELEMENT* parent, const QString& path) {
        std::vector<Visit> children;
        for (STRUCTURE_ELEMENT* c = parent->firstChild_pSE; c; c = c->next_pSE)
            children.push_back({c, path.isEmpty() ? c->name_QS : path + QLatin1Char('/') + c->name_QS});
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    };
    pushChildren(root, rootPath);
    while (!stack.empty()) {
        Visit v = stack.back();
        stack.pop_back();
        result.push_back(v);
        pushChildren(v.elem, v.path);
    }
    return result;
}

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

// One path component that stays inside the target folder.
QString safeName(const QString& name)
{
    QString n = name;
    for (QChar& c : n)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32)
            c = QLatin1Char('_');
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        n.prepend(QLatin1Char('_'));
    return n;
}

QString uniquePath(const QDir& dir, const QString& name)
{
    QString candidate = dir.filePath(name);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = dir.filePath(QStringLiteral("%1[%2]%3").arg(base).arg(n).arg(ext));
    return candidate;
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

    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    status.partScanType_u8 = o.advanced ? 1 : 0;
    status.elemFilter_u16 = o.filter;
    if (!o.logFile.isEmpty()) {
        status.logEnabled_u8 = 1;
        logger.m_setLogFile_u32(o.logFile, &status);
    }

    HardDriveClass drive;
    drive.m_setStatusInfo_v(&status);
    drive.m_setDisplayInfo_v(&display);
    drive.m_setLogger_v(&logger);
    drive.m_setPath_v(o.drive);
    drive.m_setDriveIndex_v(0);
    drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    if (drive.m_initDrive_u32() != 0)
        return fail(QStringLiteral("cannot read %1 (code %2)").arg(o.drive).arg(status.errorCode_u32.load()));
    if (drive.m_detectPartitions_u32() != 0)
        return fail(QStringLiteral("cannot open %1 (code %2)").arg(o.drive).arg(status.errorCode_u32.load()));

    if (o.part < 0) {
        for (quint8 i = 0; i < drive.m_getPartitionCount_u8(); ++i) {
            const DRIVE_INFO* p = drive.m_getPartition_pLDC(i)->m_getDriveInfo_pDRV();
            out() << "P\t" << int(p->partIndex_u8) << '\t' << partitionTypeName(p->partType_u16) << '\t' << p->startSector_u64
                  << '\t' << p->sectorCount_u64 << '\t' << p->name_QS << '\t' << int(p->health_u8) << '\n';
        }
        return 0;
    }

    if (o.part >= drive.m_getPartitionCount_u8())
        return fail(QStringLiteral("no partition %1 (the drive has %2)").arg(o.part).arg(drive.m_getPartitionCount_u8()));
    LogicalDriveClass* part = drive.m_getPartition_pLDC(quint8(o.part));
    drive.m_setRaw_u32(quint8(o.part));
    const quint32 scan = part->m_scanDetectedPartition_u32();
    STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
    if (scan != 0 || !root)
        return fail(QStringLiteral("scan of partition %1 failed (result %2, code %3)")
                        .arg(o.part)
                        .arg(qint32(scan))
                        .arg(status.errorCode_u32.load()));

    for (const Visit& v : walk(root, QString())) {
        const STRUCTURE_ELEMENT* e = v.elem;
        out() << "E\t" << (e->isDir_u8 ? 'D' : 'F') << '\t' << int(e->isDeleted_u8) << '\t'
              << (e->size_u64 == ~quint64(0) ? qint64(-1) : qint64(e->size_u64)) << '\t' << v.path << '\n';
    }
    if (o.saveDir.isEmpty())
        return 0;

    STRUCTURE_ELEMENT* start = o.savePath.isEmpty() ? root : findPath(root, o.savePath);
    if (!start)
        return fail(QStringLiteral("no element %1").arg(o.savePath));
    if (!QDir().mkpath(o.saveDir))
        return fail(QStringLiteral("cannot create %1").arg(o.saveDir));
    IOAccessClass* io = drive.m_getIOAccess_p();
    if (io->m_openDrive_u32() != 0)
        return fail(QStringLiteral("cannot open %1").arg(o.drive));

    // Ticks the chosen subtree and writes every file of it through the engine.
    std::vector<Visit> items;
    if (start->isDir_u8)
        items = walk(start, QString());
    else
        items.push_back({start, safeName(start->name_QS)});
    start->checkState_u8 = 2;
    quint32 lastResult = 0;
    int saved = 0, failed = 0;
    QHash<STRUCTURE_ELEMENT*, QString> folders;
    folders.insert(start, o.saveDir);
    for (const Visit& v : items) {
        STRUCTURE_ELEMENT* e = v.elem;
        e->checkState_u8 = 2;
        const QString parentDir = folders.value(e->parent_pSE, o.saveDir);
        if (e->isDir_u8) {
            const QString dir = QDir(parentDir).filePath(safeName(e->name_QS));
            QDir().mkpath(dir);
            folders.insert(e, dir);
            continue;
        }
        QFile file(uniquePath(QDir(parentDir), safeName(e->name_QS)));
        quint32 result = quint32(-1);
        if (file.open(QIODevice::WriteOnly))
            result = e->size_u64 == 0 ? 0 : part->m_saveFile_u32(&file, e);
        file.close();
        if (result == 0) {
            ++saved;
        } else {
            ++failed;
            lastResult = result;
            std::fprintf(stderr, "hvscan: %s not saved (result %d)\n", qPrintable(v.path), int(qint32(result)));
        }
    }
    io->m_closeDrive_u32();
    out() << "S\t" << qint32(lastResult) << '\t' << saved << '\t' << failed << '\n';
    if (failed)
        return fail(QStringLiteral("%1 files not saved").arg(failed));
    return 0;
}
