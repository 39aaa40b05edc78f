// A partition scan stopped with Cancel: its tree with the line saying it is partial, and the
// question Load Scan asks over it (Cancel, the default). Then a whole-drive search stopped
// after its first find, saved and loaded again: its found list still says where it stopped.
#include "tools/screenshots/scenes/Steps.h"
#include "tools/screenshots/scenes/recovery_common.h"

#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>

using namespace recoveryscenes;
using namespace screenshots;

HALVORINE_SCENE(scan_stopped)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img"), QStringLiteral("search/wiped.img")});
    RecoveryWidget* recovery = tab(window);
    const auto idle = [&] { return !window.m_isBusy_b() && !recovery->m_hasThreads_b(); };
    if (!scanPartition(window, 0, 1, "DefaultPartRadioButton", false))
        return scene.fail(QStringLiteral("the scan of partition 1 of disk.img did not start"));
    child<QPushButton>(recovery, "CancelScanPushButton")->click();
    if (!waitFor([&] { return recovery->currentIndex() == 3 && idle(); }))
        return scene.fail(QStringLiteral("the stopped scan did not end on its tree"));
    scene.settle();
    scene.save(&window, QStringLiteral("scan_stopped_tree"));

    auto* load = steps::child<QToolButton>(scene, &window, "loadStructToolButton");
    if (!load)
        return;
    const QString file = tmp.filePath(QStringLiteral("search.qvx"));
    steps::OpenFilePrompter prompter(file);
    steps::whileModal(scene, [&] { steps::click(load); }, [&](QWidget* box) {
        scene.save(box, QStringLiteral("load_scan_question"));
        steps::answer(box, QMessageBox::Cancel);
    });

    // Back to Options, and a search of wiped.img stopped once it has found a partition.
    steps::whileModal(scene, [&] { recovery->setCurrentIndex(0); },
                      [&](QWidget* box) { steps::answer(box, QMessageBox::Ok); });
    if (!waitFor(idle) || !pickSource(window, 1, 255))
        return scene.fail(QStringLiteral("wiped.img could not be picked"));
    child<QRadioButton>(recovery, "EnchancedHDDRadioButton")->setChecked(true);
    child<QPushButton>(recovery, "scanPushButton")->click();
    auto* found = child<QTreeView>(recovery, "partTreeView");
    waitFor([&] { return found->model()->rowCount() > 0 || idle(); });
    child<QPushButton>(recovery, "CancelScanPushButton")->click();
    HardwareInterface& engine = window.m_hardwareInterface();
    if (!waitFor(idle) || engine.m_startSaveStruct_u32(1, PART_INDEX_DRIVE, file) != 0 || !waitFor(idle))
        return scene.fail(QStringLiteral("the stopped search could not be saved"));
    steps::whileModal(scene, [&] { steps::click(load); }, [&](QWidget* box) { steps::answer(box, QMessageBox::Ok); });
    if (!waitFor([&] { return recovery->currentIndex() == 1 && idle(); }))
        return scene.fail(QStringLiteral("the saved search was not shown"));
    scene.settle();
    scene.save(&window, QStringLiteral("scan_stopped_search_loaded"));
}
