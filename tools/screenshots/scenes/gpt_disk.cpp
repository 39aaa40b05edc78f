// A GPT disk, whose table is not read: its protective partition selected, with the note that
// says to search the drive (the advanced panel closed and open), and the message when it is
// scanned.
#include "app/AppWindow.h"
#include "tests/common/ToolRun.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

using namespace screenshots;

HALVORINE_SCENE(gpt_disk)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString gpt = tmp.filePath(QStringLiteral("gpt-disk.img"));
    if (!makeGptDisk(gpt)) {
        scene.fail(QStringLiteral("cannot make a GPT disk with sfdisk and mkfs.fat"));
        return;
    }
    AppWindow& window = scene.openWindow({gpt});
    if (!steps::selectDrive(scene, window, 0, 0))
        return;
    scene.settle();
    scene.save(&window, QStringLiteral("gpt_protective_partition"));
    auto* recovery = window.findChild<RecoveryWidget*>();
    auto* unfold = steps::child<QPushButton>(scene, recovery, "showHidePushButton");
    auto* scan = steps::child<QPushButton>(scene, recovery, "scanPushButton");
    if (!unfold || !scan)
        return;
    unfold->click();
    scene.settle(1000); // the panel unfolds in 700 ms
    scene.save(&window, QStringLiteral("gpt_protective_partition_open"));
    steps::whileModal(scene, [&] { steps::click(scan); }, [&](QWidget* box) {
        scene.save(box, QStringLiteral("gpt_protective_scan"));
        steps::answer(box, QMessageBox::Ok);
    });
}
