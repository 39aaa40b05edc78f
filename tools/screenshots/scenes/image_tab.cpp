// The Disk Image tab's three steps for a whole drive: the destination folder and file name,
// the question before writing, the copy running, and its Summary.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/copy/ImageWidget.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace screenshots;

HALVORINE_SCENE(image_tab)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString backups = tmp.filePath(QStringLiteral("Backups"));
    const QString disk = steps::largeDisk(scene, tmp.path());
    // An older image in the destination folder, as the folder view lists it.
    if (disk.isEmpty() || !QDir().mkpath(backups)
        || !steps::sparseCopy(scene.fixture(QStringLiteral("scenes/files.img")),
                              QDir(backups).filePath(QStringLiteral("laptop-2022.img")))) {
        scene.fail(QStringLiteral("cannot make the folder of images"));
        return;
    }
    AppWindow& window = scene.openWindow({disk});
    if (!steps::selectDrive(scene, window, 0) || !steps::openMainTab(scene, window, AppWindow::TAB_IMAGE))
        return;
    auto* tab = window.findChild<ImageWidget*>();
    auto* folders = steps::child<QTreeView>(scene, tab, "dirTreeView");
    auto* name = steps::child<QLineEdit>(scene, tab, "nameLineEdit");
    auto* create = steps::child<QPushButton>(scene, tab, "createImagePushButton");
    auto* progress = steps::child<QProgressBar>(scene, tab, "imageProgressBar");
    auto* model = folders ? qobject_cast<QFileSystemModel*>(folders->model()) : nullptr;
    if (!tab || !name || !create || !progress || !model)
        return;

    // The user opens the folders down to Backups and clicks it.
    const QModelIndex folder = model->index(backups);
    for (QModelIndex up = folder.parent(); up.isValid(); up = up.parent())
        folders->expand(up);
    folders->expand(folder);
    steps::waitUntil([&] { return model->rowCount(folder) > 0; }, 5000);
    folders->scrollTo(folder, QAbstractItemView::PositionAtCenter);
    folders->setCurrentIndex(folder);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("family-disk-2024"));
    scene.settle();
    scene.save(&window, QStringLiteral("image_tab_destination"));
    steps::followCopy(scene, window, tab, create, progress, QStringLiteral("image_tab"));
}
