// The main window on the Disk Image tab, where Save Scan and Load Scan are disabled, and the
// tool-tips of a tool button and a title-bar button.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QToolTip>

using namespace screenshots;

namespace {

void saveToolTip(SceneContext& scene, QAbstractButton* button, const QString& name)
{
    QToolTip::showText(button->mapToGlobal(button->rect().center()), button->toolTip(), button);
    scene.settle(300);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            scene.save(top, name);
            QToolTip::hideText();
            return;
        }
    }
    scene.fail(QStringLiteral("no tool-tip for %1").arg(button->objectName()));
}

} // namespace

HALVORINE_SCENE(main_window_tooltips)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    if (!steps::selectDrive(scene, window, 0, 0) || !steps::openMainTab(scene, window, 1))
        return;
    scene.save(&window, QStringLiteral("main_window_disabled"));
    if (auto* region = steps::child<QAbstractButton>(scene, &window, "newRegionToolButton"))
        saveToolTip(scene, region, QStringLiteral("main_window_tooltip_tool"));
    if (auto* exit = steps::child<QAbstractButton>(scene, &window, "exitPushButton"))
        saveToolTip(scene, exit, QStringLiteral("main_window_tooltip_title"));
}
