// The Found partitions step after a fast search of a disk whose partition table was wiped.
#include "tools/screenshots/scenes/recovery_common.h"

using namespace recoveryscenes;

HALVORINE_SCENE(recovery_found)
{
    AppWindow& window = scene.openWindow({QStringLiteral("search/wiped.img")});
    // The tab selects the first partition itself.
    if (!searchDrive(window, 0, "FastHDDRadioButton"))
        return scene.fail(QStringLiteral("the search of wiped.img did not end on the found partitions"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_found_partitions"));
}
