// The Options step of the Data Recovery tab: a partition's wizard with the advanced panel
// closed and open, and a drive's options with the panel open.
#include "tools/screenshots/scenes/recovery_common.h"

#include <QPushButton>

using namespace recoveryscenes;

HALVORINE_SCENE(recovery_options)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    RecoveryWidget* recovery = tab(window);
    if (!pickSource(window, 0, 1))
        return scene.fail(QStringLiteral("partition 1 of disk.img is not listed"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_options_closed"));
    child<QPushButton>(recovery, "showHidePushButton")->click();
    scene.settle(1000); // the panel unfolds in 700 ms
    scene.save(&window, QStringLiteral("recovery_options_open"));
    if (!pickSource(window, 0, 255))
        return scene.fail(QStringLiteral("disk.img is not listed"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_options_drive_open"));
}
