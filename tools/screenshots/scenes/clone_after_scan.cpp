// A clone made while Data Recovery still shows a scan (reached through Help): the scan stays,
// the drive list is left as it was, and the Summary says when the destination's new
// partitions are read.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/copy/CloneWidget.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

using namespace screenshots;

HALVORINE_SCENE(clone_after_scan)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString newDisk = tmp.filePath(QStringLiteral("new-disk.img"));
    QFile blank(newDisk);
    if (!blank.open(QIODevice::WriteOnly) || !blank.resize(qint64(1) << 30)) {
        scene.fail(QStringLiteral("cannot make the drive to clone onto"));
        return;
    }
    blank.close();
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img"), newDisk});
    if (!steps::selectDrive(scene, window, 0, 0) || !steps::scanSelected(scene, window)
        || !steps::openMainTab(scene, window, AppWindow::TAB_HELP)
        || !steps::openMainTab(scene, window, AppWindow::TAB_CLONE))
        return;
    auto* tab = window.findChild<CloneWidget*>();
    auto* destinations = steps::child<QTreeView>(scene, tab, "destTreeView");
    auto* clone = steps::child<QPushButton>(scene, tab, "cloneDrivePushButton");
    if (!destinations || !clone)
        return;
    // The new disk is the only other drive.
    destinations->setCurrentIndex(destinations->model()->index(0, 0));
    if (!steps::whileModal(scene, [&] { steps::click(clone); },
                           [&](QWidget* question) { steps::answer(question, QMessageBox::Yes); }))
        return;
    if (!steps::waitUntil([&] { return tab->currentIndex() == 2 && !window.m_isBusy_b(); }, 300000)) {
        scene.fail(QStringLiteral("the clone did not end"));
        return;
    }
    scene.settle(300);
    scene.save(&window, QStringLiteral("clone_after_scan_summary"));
}
