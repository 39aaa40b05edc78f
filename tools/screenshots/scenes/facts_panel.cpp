// The facts panel for a whole drive (geometry) and for a partition (type, start, end, size).
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"

#include <QGroupBox>
#include <QTreeView>

HALVORINE_SCENE(facts_panel)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img"), QStringLiteral("disk/ntfszero.img")});
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("DriveTreeView"));
    auto* panel = window.findChild<QGroupBox*>(QStringLiteral("BottomGroupBox"));
    tree->expandAll();
    tree->setCurrentIndex(tree->model()->index(1, 0));
    scene.settle();
    scene.save(panel, QStringLiteral("facts_panel_drive"));
    tree->setCurrentIndex(tree->model()->index(4, 0, tree->model()->index(0, 0)));
    scene.settle();
    scene.save(panel, QStringLiteral("facts_panel_partition"));
}
