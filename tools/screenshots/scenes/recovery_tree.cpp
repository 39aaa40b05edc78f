// The Recovery tree step of a scanned partition: folders with some ticks, the table of the
// root's elements.
#include "tools/screenshots/scenes/recovery_common.h"

#include <QStandardItemModel>

using namespace recoveryscenes;

// Scans partition 1 of the disk image, ticks its Photos folder, unfolds the tree, selects the
// first row and saves the window's picture. A scan that does not end on its tree fails the scene
// with nothing saved.
HALVORINE_SCENE(recovery_tree)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    RecoveryWidget* recovery = tab(window);
    if (!scanPartition(window, 0, 1, "DeletedPartRadioButton", true))
        return scene.fail(QStringLiteral("the scan of partition 1 of disk.img did not end on its tree"));
    QStandardItem* root = recovery->m_getTreeModel()->item(0, 0);
    // Without a root item the loop does not run, and nothing is ticked.
    for (int row = 0; root && row < root->rowCount(); ++row)
        if (root->child(row, 0)->text() == QLatin1String("Photos"))
            root->child(row, 0)->setCheckState(Qt::Checked);
    auto* tree = child<QTreeView>(recovery, "elemsTreeView");
    tree->expandAll();
    tree->setCurrentIndex(recovery->m_getTreeModel()->index(0, 0));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_tree"));
}
