// The Found partitions step after a fast search of a disk whose partition table was wiped.
#include "tools/screenshots/scenes/recovery_common.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

using namespace recoveryscenes;

HALVORINE_SCENE(recovery_found)
{
    AppWindow& window = scene.openWindow({QStringLiteral("search/wiped.img")});
    RecoveryWidget* recovery = tab(window);
    if (!pickSource(window, 0, 255))
        return scene.fail(QStringLiteral("wiped.img is not listed"));
    child<QRadioButton>(recovery, "FastHDDRadioButton")->setChecked(true);
    child<QPushButton>(recovery, "scanPushButton")->click();
    if (!waitFor([&]() {
            return recovery->currentIndex() == 1 && recovery->tabBar()->tabData(1).toInt() == 2
                   && !window.m_isBusy_b() && !recovery->m_hasThreads_b();
        }))
        return scene.fail(QStringLiteral("the search did not end on the found partitions"));
    // The tab selects the first partition itself.
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_found_partitions"));
}
