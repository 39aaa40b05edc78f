// The New Region dialog for a drive with a region typed in, the drive tree with the new
// region under its drive, and the Drive Clone tab of the other drive offering the region by
// the same name.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace screenshots;

HALVORINE_SCENE(region_dialog)
{
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img"), QStringLiteral("disk/ntfszero.img")});
    auto* newRegion = steps::child<QToolButton>(scene, &window, "newRegionToolButton");
    if (!newRegion || !steps::selectDrive(scene, window, 0))
        return;
    steps::whileModal(scene, [&] { steps::click(newRegion); }, [&](QWidget* dialog) {
        auto* start = steps::child<QLineEdit>(scene, dialog, "StartLineEdit");
        auto* size = steps::child<QLineEdit>(scene, dialog, "SizeLineEdit");
        auto* create = steps::child<QPushButton>(scene, dialog, "CreateRegionPushButton");
        if (!start || !size || !create)
            return;
        start->selectAll();
        QTest::keyClicks(start, QStringLiteral("43008"));
        size->selectAll();
        QTest::keyClicks(size, QStringLiteral("88064"));
        scene.settle();
        scene.save(dialog, QStringLiteral("region_dialog"));
        steps::click(create);
    });
    scene.settle();
    scene.save(&window, QStringLiteral("region_dialog_added"));
    if (!steps::selectDrive(scene, window, 1) || !steps::openMainTab(scene, window, AppWindow::TAB_CLONE))
        return;
    auto* destinations = steps::child<QTreeView>(scene, &window, "destTreeView");
    if (!destinations)
        return;
    destinations->expandAll();
    scene.settle();
    scene.save(&window, QStringLiteral("region_clone_destinations"));
}
