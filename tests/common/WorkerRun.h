#pragma once
// The worker driven as the window drives it, for tests that go through HardwareInterface:
// detection of image files standing in for drives, a partition scan, and what a save left in
// its target folder. It starts operations and waits for them; it checks nothing.

#include "engine/drive/HardwareInterface.h"
#include "engine/fs/StructureElement.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QString>

namespace workerrun {
constexpr int WAIT_MS = 60000;
}

// Detects the image files of `images` (joined by ":") as drives 0, 1, ... through the worker;
// true once detection has ended and the worker is idle.
inline bool detectThroughWorker(HardwareInterface& hw, const QString& images)
{
    qputenv("HALVORINE_DRIVES", images.toLocal8Bit());
    QSignalSpy done(&hw, &HardwareInterface::m_detectingDrivesFinished);
    if (hw.m_startGetDrives_u32() != 0)
        return false;
    return (done.wait(workerrun::WAIT_MS) || done.count() == 1) && hw.wait(workerrun::WAIT_MS);
}

// Scans partition `partition` of drive `drive` through the worker with the options set on
// `hw`; the root it hands over once it is idle, or null.
inline STRUCTURE_ELEMENT* scanThroughWorker(HardwareInterface& hw, quint8 drive, quint8 partition)
{
    QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
    if (hw.m_startPartitionScan_u32(drive, partition, 0) != 0)
        return nullptr;
    if (!(tree.wait(workerrun::WAIT_MS) || tree.count() == 1) || !hw.wait(workerrun::WAIT_MS))
        return nullptr;
    return tree.first().first().value<STRUCTURE_ELEMENT*>();
}

// Ticks `e`, its siblings after it and everything below them.
inline void tickAll(STRUCTURE_ELEMENT* e)
{
    for (; e; e = e->next_pSE) {
        e->checkState_u8 = 2;
        tickAll(e->firstChild_pSE);
    }
}

// The files from `first` and its siblings down, by their path below the root, lower case (as
// filesBelow folds FAT's short names), into *files.
inline void filesByPath(STRUCTURE_ELEMENT* first, const QString& prefix, QMap<QString, STRUCTURE_ELEMENT*>* files)
{
    for (STRUCTURE_ELEMENT* e = first; e; e = e->next_pSE) {
        if (e->isDir_u8)
            filesByPath(e->firstChild_pSE, prefix + e->name_QS + QLatin1Char('/'), files);
        else
            files->insert((prefix + e->name_QS).toLower(), e);
    }
}

// Detects `image` as drive 0 and scans its partition 0 through the worker (simple scan, live
// files only), then ticks everything and sets the count of ticked files as the window does.
// The root, with every file of the tree in *files (see filesByPath); null on failure.
inline STRUCTURE_ELEMENT* scanAndTickEveryFile(HardwareInterface& hw, const QString& image,
                                               QMap<QString, STRUCTURE_ELEMENT*>* files)
{
    if (!detectThroughWorker(hw, image))
        return nullptr;
    hw.m_setPartScanType_v(0);
    hw.m_setElemFilter_v(0);
    STRUCTURE_ELEMENT* root = scanThroughWorker(hw, 0, 0);
    if (!root)
        return nullptr;
    tickAll(root->firstChild_pSE);
    filesByPath(root->firstChild_pSE, QString(), files);
    hw.m_setSelectedFiles_v(quint32(files->size()));
    return root;
}

// The log the worker has written so far: it is switched to another file, which closes it.
inline QByteArray takeLog(HardwareInterface& hw, const QString& path)
{
    hw.m_setLogPath_v(path + QStringLiteral(".next"));
    QFile log(path);
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// Every file below `dir` with its bytes, by path relative to `dir` (lower-cased with
// `folded`: FAT lists short names in lower case). Symbolic links are left out.
inline QMap<QString, QByteArray> filesBelow(const QString& dir, bool folded = false)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString rel = QDir(dir).relativeFilePath(path);
        files.insert(folded ? rel.toLower() : rel, f.readAll());
    }
    return files;
}
