#pragma once
// What the scenes of the Data Recovery tab share: picking the scan source in the drive tree,
// waiting for the tab, and a prompter that answers the folder dialog of a save without a
// person (any message box it is asked is refused and noted in the scene's output).

#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "ui/Prompter.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QTabBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <functional>

namespace recoveryscenes {

inline RecoveryWidget* tab(AppWindow& window) { return window.findChild<RecoveryWidget*>(); }

template <typename T>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Spins the event loop until `done` holds; false after `ms`.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Selects in the drive tree the drive (partIndex 255) or partition `partIndex` of drive
// `drive`; false when there is none.
inline bool pickSource(AppWindow& window, int drive, int partIndex)
{
    auto* tree = child<QTreeView>(&window, "DriveTreeView");
    const QAbstractItemModel* model = tree->model();
    const QModelIndex driveIndex = model->index(drive, 0);
    if (partIndex == 255) {
        tree->setCurrentIndex(driveIndex);
        return window.m_getRecoverySource_pDRV() != nullptr;
    }
    tree->expand(driveIndex);
    for (int row = 0; row < model->rowCount(driveIndex); ++row) {
        tree->setCurrentIndex(model->index(row, 0, driveIndex));
        DRIVE_INFO* source = window.m_getRecoverySource_pDRV();
        if (source && source->partIndex_u8 == partIndex)
            return true;
    }
    return false;
}

// Picks drive `drive`, checks the wizard choice `preset`, presses Scan and waits until the
// search ends on the Found partitions step. False when that failed.
inline bool searchDrive(AppWindow& window, int drive, const char* preset)
{
    RecoveryWidget* recovery = tab(window);
    if (!pickSource(window, drive, 255))
        return false;
    child<QRadioButton>(recovery, preset)->setChecked(true);
    child<QPushButton>(recovery, "scanPushButton")->click();
    return waitFor([&]() {
        return recovery->currentIndex() == 1 && recovery->tabBar()->tabData(1).toInt() == 2 && !window.m_isBusy_b()
               && !recovery->m_hasThreads_b();
    });
}

// Picks partition `partIndex` of drive `drive`, checks the wizard choice `preset` and presses
// Scan; with `waitForTree`, waits until the tree is shown. False when that failed.
inline bool scanPartition(AppWindow& window, int drive, int partIndex, const char* preset, bool waitForTree)
{
    RecoveryWidget* recovery = tab(window);
    if (!pickSource(window, drive, partIndex))
        return false;
    child<QRadioButton>(recovery, preset)->setChecked(true);
    child<QPushButton>(recovery, "scanPushButton")->click();
    return !waitForTree || waitFor([&]() {
        return recovery->currentIndex() == 3 && !recovery->m_hasThreads_b() && !window.m_isBusy_b();
    });
}

// Answers folder dialogs with `folder`; refuses everything else, saying so on stderr.
class FolderPrompter : public Prompter {
public:
    explicit FolderPrompter(const QString& folder) : m_folder(folder) { Prompter::install(this); }
    ~FolderPrompter() override { Prompter::install(nullptr); }
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        QTextStream(stderr) << "scene message: " << title << ": " << text << '\n';
        return QMessageBox::Cancel;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString existingFolder(QWidget*, const QString&, const QString&) override { return m_folder; }
    bool openLink(const QUrl&) override { return false; }

private:
    QString m_folder;
};

} // namespace recoveryscenes
