// Closing with a scanned partition on screen that was never saved: the question offering to
// save it first (answered Cancel, so the window stays).
#include "tools/screenshots/scenes/Steps.h"
#include "tools/screenshots/scenes/recovery_common.h"

#include <QTimer>

using namespace recoveryscenes;

HALVORINE_SCENE(closing_question)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    if (!scanPartition(window, 0, 1, "DefaultPartRadioButton", true))
        return scene.fail(QStringLiteral("the scan of partition 1 of disk.img did not end on its tree"));
    scene.settle();
    screenshots::steps::whileModal(
        scene, [&] { QTimer::singleShot(0, &window, [&] { window.close(); }); },
        [&](QWidget* box) {
            scene.save(box, QStringLiteral("closing_question"));
            screenshots::steps::answer(box, QMessageBox::Cancel);
        });
}
