// Load Scan of a partition scan whose file names a folder ("Summer 2015") as its own parent:
// the message saying the file was damaged, then the tree with that folder under Root.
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
    const QString file = tmp.filePath(QStringLiteral("photos.qvx"));
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    RecoveryWidget* recovery = tab(window);
    HardwareInterface& engine = window.m_hardwareInterface();
    const auto idle = [&] { return !window.m_isBusy_b() && !engine.isRunning() && !recovery->m_hasThreads_b(); };
    if (engine.m_startPartitionScan_u32(0, 1, 0) != 0 || !waitFor(idle) || engine.m_startSaveStruct_u32(0, 1, file) != 0
        || !waitFor(idle))
        return scene.fail(QStringLiteral("cannot write the scan file"));
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return scene.fail(QStringLiteral("cannot open the scan file"));
    QByteArray bytes = f.readAll();
    const int name = bytes.indexOf(QByteArray("Summer 2015", 12));
    if (name < STRUCTURE_ELEMENT_FIXED_SIZE)
        return scene.fail(QStringLiteral("the scan file holds no folder \"Summer 2015\""));
    const int fixed = name - STRUCTURE_ELEMENT_FIXED_SIZE;
    bytes.replace(fixed + 49, 8, bytes.mid(fixed + 41, 8)); // parent id := own id
    f.seek(0);
    f.write(bytes);
    f.close();

    auto* load = steps::child<QToolButton>(scene, &window, "loadStructToolButton");
    if (!load)
        return;
    steps::OpenFilePrompter prompter(file);
    // The message comes while the tree is built, whose progress dialog is modal too.
    if (!steps::whileMessageBoxes(scene, [&] { steps::click(load); }, 1, [&](QWidget* box, int) {
            scene.save(box, QStringLiteral("scan_file_damaged_message"));
            steps::answer(box, QMessageBox::Close);
        }))
        return;
    if (!waitFor([&] { return recovery->currentIndex() == 3 && idle(); }))
        return scene.fail(QStringLiteral("the damaged scan file was not shown"));
    auto* tree = child<QTreeView>(recovery, "elemsTreeView");
    tree->expandAll();
    scene.settle();
    scene.save(&window, QStringLiteral("scan_file_damaged"));
}
