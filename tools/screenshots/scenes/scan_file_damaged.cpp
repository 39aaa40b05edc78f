// Load Scan of two damaged files of a partition scan. One names a folder ("Summer 2015") as
// its own parent: the message saying the file was damaged, then the tree with that folder
// under Root. The other is cut short a little after that folder: the message saying it was
// loaded incorrectly, then the part of the tree it held, with the line saying it is partial.
#include "tools/screenshots/scenes/Steps.h"
#include "tools/screenshots/scenes/recovery_common.h"

#include "engine/fs/StructureElement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

using namespace recoveryscenes;
using namespace screenshots;

HALVORINE_SCENE(scan_file_damaged)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString looped = tmp.filePath(QStringLiteral("photos.qvx"));
    const QString cut = tmp.filePath(QStringLiteral("cut.qvx"));
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    RecoveryWidget* recovery = tab(window);
    HardwareInterface& engine = window.m_hardwareInterface();
    const auto idle = [&] { return !window.m_isBusy_b() && !engine.isRunning() && !recovery->m_hasThreads_b(); };
    if (engine.m_startPartitionScan_u32(0, 1, 0) != 0 || !waitFor(idle) || engine.m_startSaveStruct_u32(0, 1, looped) != 0
        || !waitFor(idle))
        return scene.fail(QStringLiteral("cannot write the scan file"));
    QFile f(looped);
    if (!f.open(QIODevice::ReadWrite))
        return scene.fail(QStringLiteral("cannot open the scan file"));
    QByteArray bytes = f.readAll();
    const int name = bytes.indexOf(QByteArray("Summer 2015", 12));
    if (name < STRUCTURE_ELEMENT_FIXED_SIZE)
        return scene.fail(QStringLiteral("the scan file holds no folder \"Summer 2015\""));
    QFile cutFile(cut);
    if (!cutFile.open(QIODevice::WriteOnly) || cutFile.write(bytes.left(name + 12 + 4 + 20)) != name + 12 + 4 + 20)
        return scene.fail(QStringLiteral("cannot write the scan file cut short"));
    cutFile.close();
    const int fixed = name - STRUCTURE_ELEMENT_FIXED_SIZE;
    bytes.replace(fixed + 49, 8, bytes.mid(fixed + 41, 8)); // parent id := own id
    f.seek(0);
    f.write(bytes);
    f.close();

    auto* load = steps::child<QToolButton>(scene, &window, "loadStructToolButton");
    if (!load)
        return;
    // Loads `file` and pictures the message it ends with as <picture>_message and the tree it
    // shows as <picture>. A scan already shown is let go first (the question's Ok).
    const auto loadAndShow = [&](const QString& file, const QString& picture) {
        steps::OpenFilePrompter prompter(file);
        const int question = recovery->currentIndex() > 0 ? 1 : 0;
        // The message comes while the tree is built, whose progress dialog is modal too.
        if (!steps::whileMessageBoxes(scene, [&] { steps::click(load); }, question + 1, [&](QWidget* box, int n) {
                if (n == question)
                    scene.save(box, picture + QStringLiteral("_message"));
                steps::answer(box, n == question ? QMessageBox::Close : QMessageBox::Ok);
            }))
            return false;
        if (!waitFor([&] { return recovery->currentIndex() == 3 && idle(); })) {
            scene.fail(QStringLiteral("the scan file %1 was not shown").arg(file));
            return false;
        }
        child<QTreeView>(recovery, "elemsTreeView")->expandAll();
        scene.settle();
        scene.save(&window, picture);
        return true;
    };
    if (loadAndShow(looped, QStringLiteral("scan_file_damaged")))
        loadAndShow(cut, QStringLiteral("scan_file_cut_short"));
}
