// The Data Recovery tab inside the whole main window: a partition picked in the drive tree,
// scanned with the tab's default options, and its tree shown, with the window's own style
// sheets and blocking in place (every Qt warning is fatal here).

#include "app/AppWindow.h"
#include "tests/common/Fixtures.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowHarness.h"
#include "ui/copy/CloneWidget.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/FoundPartModel.h"

#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QStandardItemModel>
#include <QTreeView>

using windowtest::child;

namespace {

QStringList childNames(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    return names;
}

// The window on a private copy of `image` in `scratch`; null when either cannot be made.
std::unique_ptr<AppWindow> openOnCopy(const QString& image, const QTemporaryDir& scratch)
{
    const QString copy = windowtest::privateCopy(image, scratch.path());
    return copy.isEmpty() ? nullptr : windowtest::openWindow({copy});
}

} // namespace

class RecoveryWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { windowtest::initApplication(); }

    void partitionScanFromTheDriveTreeShowsItsTree()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        ScriptedPrompter prompter;
        QTemporaryDir scratch;
        auto window = openOnCopy(disk, scratch);
        QVERIFY(window);
        auto* drives = child<QTreeView>(window.get(), "DriveTreeView");
        auto* tabs = child<QTabWidget>(window.get(), "tabWidget");
        auto* tab = window->findChild<RecoveryWidget*>();

        // Partition 1 of drive 0, picked in the drive tree.
        const QModelIndex drive = drives->model()->index(0, 0);
        for (int row = 0; row < drives->model()->rowCount(drive); ++row) {
            drives->setCurrentIndex(drives->model()->index(row, 0, drive));
            DRIVE_INFO* source = window->m_getRecoverySource_pDRV();
            if (source && source->partIndex_u8 == 1)
                break;
        }
        QVERIFY(window->m_getRecoverySource_pDRV());
        QCOMPARE(int(window->m_getRecoverySource_pDRV()->partIndex_u8), 1);

        QString blockedWhileRunning;
        connect(tab, &RecoveryWidget::m_startActivity, this, [&]() {
            for (int i = 0; i < tabs->count(); ++i)
                blockedWhileRunning += tabs->isTabEnabled(i) ? QLatin1Char('1') : QLatin1Char('0');
            blockedWhileRunning += drives->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        });
        child<QPushButton>(tab, "scanPushButton")->click();
        QVERIFY(waitUntil([&]() { return tab->currentIndex() == 3 && !tab->m_hasThreads_b(); }));
        QVERIFY(windowtest::waitForIdle(*window));

        QCOMPARE(blockedWhileRunning, QStringLiteral("10000"));
        QCOMPARE(prompter.calls.size(), 0);
        const QModelIndex root = tab->m_getTreeModel()->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("Root"));
        const QStringList folders = childNames(tab->m_getTreeModel(), root);
        QVERIFY2(folders.contains(QStringLiteral("Photos")) && folders.contains(QStringLiteral("docs")),
                 qPrintable(folders.join(QLatin1Char(','))));
        QVERIFY(childNames(tab->m_getSortModel()).contains(QStringLiteral("readme.txt")));
        QVERIFY(child<QPushButton>(tab, "savePushButton")->isEnabled());
        // The other main tabs come back; the drive tree waits until the tab is on Options again.
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY(tabs->isTabEnabled(i));
        QVERIFY(!drives->isEnabled());
    }

    // Data Recovery with a tree shown, then Help, then Drive Clone: no question, the tree stays.
    // A clone that wrote something reads the drive list again, which frees every record the
    // tree points into: the tab must let go of its scan first and start again from Options.
    void aDetectionAfterACloneDropsTheShownScan()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        ScriptedPrompter prompter;
        QTemporaryDir scratch;
        auto window = openOnCopy(disk, scratch);
        QVERIFY(window);
        auto* drives = child<QTreeView>(window.get(), "DriveTreeView");
        auto* tabs = child<QTabWidget>(window.get(), "tabWidget");
        auto* tab = window->findChild<RecoveryWidget*>();
        drives->setCurrentIndex(drives->model()->index(0, 0, drives->model()->index(0, 0)));
        child<QPushButton>(tab, "scanPushButton")->click();
        QVERIFY(waitUntil([&]() { return tab->currentIndex() == 3 && !tab->m_hasThreads_b(); }));
        QVERIFY(windowtest::waitForIdle(*window));
        QVERIFY(tab->m_getRootElem_pSE());
        tabs->setCurrentIndex(3);
        tabs->setCurrentIndex(2);
        QCOMPARE(tabs->currentIndex(), 2);

        emit window->findChild<CloneWidget*>()->m_refreshDriveList();
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(prompter.calls.size(), 0);
        QCOMPARE(tab->currentIndex(), 0);
        QCOMPARE(tab->m_getTreeModel()->rowCount(), 0);
        QVERIFY(!tab->m_getRootElem_pSE());
        QCOMPARE(tab->m_getFoundPartModel()->rowCount(), 0);
        // The new list is in, and the tree and its buttons are usable again.
        QCOMPARE(drives->model()->rowCount(), 1);
        QVERIFY(drives->isEnabled());
        QVERIFY(window->m_getRecoverySource_pDRV());
        tabs->setCurrentIndex(0);
        QCOMPARE(prompter.calls.size(), 0);
        QVERIFY(child<QPushButton>(tab, "scanPushButton")->isEnabled());
    }
};

QTEST_MAIN(RecoveryWindowTest)
#include "tst_recoverywindow.moc"
