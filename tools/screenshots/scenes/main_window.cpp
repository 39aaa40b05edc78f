// The main window on two fixture drives with a partition of the first one selected.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"

#include <QTreeView>

HALVORINE_SCENE(main_window)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img"), QStringLiteral("disk/ntfszero.img")});
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("DriveTreeView"));
    tree->expandAll();
    const QModelIndex drive = tree->model()->index(0, 0);
    tree->setCurrentIndex(tree->model()->index(1, 0, drive));
    scene.settle();
    scene.save(&window, QStringLiteral("main_window"));
}
