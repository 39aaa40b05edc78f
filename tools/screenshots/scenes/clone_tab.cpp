// The Drive Clone tab's three steps for a whole drive: the destination list before and after a
// choice, the question before writing, the clone running, and its Summary.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/copy/CloneWidget.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

using namespace screenshots;

HALVORINE_SCENE(clone_tab)
{
    // The source, a new empty disk to clone it onto, and a stick with partitions that the
    // list offers as well.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString disk = steps::largeDisk(scene, tmp.path());
    const QString newDisk = tmp.filePath(QStringLiteral("new-disk.img"));
    const QString stick = tmp.filePath(QStringLiteral("usb-stick.img"));
    QFile blank(newDisk);
    if (disk.isEmpty() || !steps::sparseCopy(scene.fixture(QStringLiteral("scenes/files.img")), stick)
        || !blank.open(QIODevice::WriteOnly) || !blank.resize(qint64(3) << 30)) {
        scene.fail(QStringLiteral("cannot make the drives to clone onto"));
        return;
    }
    blank.close();
    AppWindow& window = scene.openWindow({disk, newDisk, stick});
    if (!steps::selectDrive(scene, window, 0) || !steps::openMainTab(scene, window, AppWindow::TAB_CLONE))
        return;
    auto* tab = window.findChild<CloneWidget*>();
    auto* destinations = steps::child<QTreeView>(scene, tab, "destTreeView");
    auto* clone = steps::child<QPushButton>(scene, tab, "cloneDrivePushButton");
    auto* progress = steps::child<QProgressBar>(scene, tab, "cloneProgressBar");
    if (!tab || !destinations || !clone || !progress)
        return;
    // Nothing is chosen for the user: Clone drive waits for a row.
    scene.settle();
    scene.save(&window, QStringLiteral("clone_tab_no_destination"));
    // Rows show names, which need not be unique: the new disk is the row of its file.
    const QAbstractItemModel* model = destinations->model();
    const auto pathOf = [](const QModelIndex& row) {
        const DRIVE_INFO* record = row.data(Qt::UserRole).value<DRIVE_INFO*>();
        return record ? record->path_QS : QString();
    };
    for (int row = 0; row < model->rowCount(); ++row)
        if (pathOf(model->index(row, 0)) == newDisk)
            destinations->setCurrentIndex(model->index(row, 0));
    if (pathOf(destinations->currentIndex()) != newDisk) {
        scene.fail(QStringLiteral("the new disk is not offered"));
        return;
    }
    scene.settle();
    scene.save(&window, QStringLiteral("clone_tab_destination"));
    steps::followCopy(scene, window, tab, clone, progress, QStringLiteral("clone_tab"));
}
