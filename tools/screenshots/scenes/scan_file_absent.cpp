// Load Scan of a partition scan whose image file is gone: the message naming where the drive
// was, then the scan on its stand-in drive, which the tree and the facts panel show; then the
// same file cut short, whose message says that it was loaded incorrectly as well.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolButton>

using namespace screenshots;

HALVORINE_SCENE(scan_file_absent)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString image = tmp.filePath(QStringLiteral("camera-card.img"));
    const QString scanFile = tmp.filePath(QStringLiteral("camera-card.qvx"));
    if (!steps::sparseCopy(scene.fixture(QStringLiteral("scenes/files.img")), image)) {
        scene.fail(QStringLiteral("cannot copy the scenes' disk"));
        return;
    }
    AppWindow& window = scene.openWindow({image});
    HardwareInterface& engine = window.m_hardwareInterface();
    const auto idle = [&] { return !window.m_isBusy_b() && !engine.isRunning(); };
    if (engine.m_startPartitionScan_u32(0, 0, 0) != 0 || !steps::waitUntil(idle)
        || engine.m_startSaveStruct_u32(0, 0, scanFile) != 0 || !steps::waitUntil(idle) || !QFile::remove(image)) {
        scene.fail(QStringLiteral("cannot write the scan file"));
        return;
    }
    auto* load = steps::child<QToolButton>(scene, &window, "loadStructToolButton");
    auto* tab = window.findChild<RecoveryWidget*>();
    if (!load || !tab)
        return;
    steps::OpenFilePrompter prompter(scanFile);
    if (!steps::whileModal(scene, [&] { steps::click(load); }, [&](QWidget* box) {
            scene.save(box, QStringLiteral("scan_file_absent_message"));
            steps::answer(box, QMessageBox::Close);
        }))
        return;
    if (!steps::waitUntil([&] { return tab->currentIndex() == 3 && !tab->m_hasThreads_b() && idle(); })) {
        scene.fail(QStringLiteral("the scan was not shown"));
        return;
    }
    scene.settle();
    scene.save(&window, QStringLiteral("scan_file_absent"));

    // The same file cut short: the message says that too.
    if (!QFile::resize(scanFile, QFileInfo(scanFile).size() - 10)) {
        scene.fail(QStringLiteral("cannot cut the scan file short"));
        return;
    }
    // The question over the scan shown, then the message.
    steps::whileMessageBoxes(scene, [&] { steps::click(load); }, 2, [&](QWidget* box, int n) {
        if (n == 1)
            scene.save(box, QStringLiteral("scan_file_absent_cut_message"));
        steps::answer(box, n == 0 ? QMessageBox::Ok : QMessageBox::Close);
    });
}
