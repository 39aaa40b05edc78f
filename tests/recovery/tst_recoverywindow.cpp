// The Data Recovery tab inside the whole main window: a partition picked in the drive tree,
// scanned with the tab's default options, and its tree shown, with the window's own style
// sheets and blocking in place (every Qt warning is fatal here).

#include "app/AppWindow.h"
#include "tests/common/ElementTree.h"
#include "tests/common/Fixtures.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowHarness.h"
#include "ui/copy/CloneWidget.h"
#include "ui/recovery/GetRegionDialog.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/FoundPartModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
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

DRIVE_INFO* recordAt(const QModelIndex& index) { return index.data(Qt::UserRole).value<DRIVE_INFO*>(); }

QString labelText(QWidget* parent, const char* name) { return child<QLabel>(parent, name)->text(); }

// The item of `name` under the tree's "Root" item.
QStandardItem* childItem(QStandardItemModel* tree, const QString& name)
{
    QStandardItem* root = tree->item(0);
    for (int row = 0; root && row < root->rowCount(); ++row)
        if (root->child(row)->text() == name)
            return root->child(row);
    return nullptr;
}

// Presses Scan in the Data Recovery tab and waits until the tree is shown and all is idle.
bool scanAndWait(AppWindow& window, RecoveryWidget* tab)
{
    child<QPushButton>(tab, "scanPushButton")->click();
    return waitUntil([tab]() { return tab->currentIndex() == 3 && !tab->m_hasThreads_b(); })
           && windowtest::waitForIdle(window);
}

// New Region on the selected drive, answered with `start` and `count` (the whole drive when
// count is 0); true when a region row was added.
bool createRegion(AppWindow* window, quint64 start = 0, quint64 count = 0)
{
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&]() {
        auto* dialog = qobject_cast<GetRegionDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (count != 0) {
            child<QLineEdit>(dialog, "StartLineEdit")->setText(QString::number(start));
            child<QLineEdit>(dialog, "SizeLineEdit")->setText(QString::number(count));
        }
        dialog->accept();
    });
    answer.start(10);
    // A region is listed last under its drive, and becomes the current row.
    auto* tree = child<QTreeView>(window, "DriveTreeView");
    QModelIndex drive = tree->currentIndex();
    if (drive.parent().isValid())
        drive = drive.parent();
    const QPersistentModelIndex driveRow(drive);
    const int rows = tree->model()->rowCount(drive);
    QTest::mouseClick(child<QToolButton>(window, "newRegionToolButton"), Qt::LeftButton);
    return driveRow.isValid() && tree->model()->rowCount(driveRow) == rows + 1
        && tree->currentIndex() == tree->model()->index(rows, 0, driveRow);
}

// The found-partition list as shown: every column of every row.
QStringList foundRows(const QAbstractItemModel* found)
{
    QStringList rows;
    for (int row = 0; row < found->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < found->columnCount(); ++column)
            cells << found->index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Searches the window's drive 0 with the fast preset and, with `scanPartition`, scans the
// partition found at sector 2048 after it; true once the result is shown and all is idle.
bool searchAndScan(AppWindow& window, RecoveryWidget* tab, bool scanPartition)
{
    auto* drives = child<QTreeView>(&window, "DriveTreeView");
    drives->setCurrentIndex(drives->model()->index(0, 0));
    child<QRadioButton>(tab, "FastHDDRadioButton")->setChecked(true);
    child<QPushButton>(tab, "scanPushButton")->click();
    auto* partView = child<QTreeView>(tab, "partTreeView");
    if (!waitUntil([&]() { return tab->currentIndex() == 1 && !tab->m_hasThreads_b(); })
        || !windowtest::waitForIdle(window) || partView->model()->rowCount() == 0)
        return false;
    if (!scanPartition)
        return true;
    auto* found = qobject_cast<FoundPartModel*>(partView->model());
    for (int row = 0; row < found->rowCount(); ++row)
        if (found->m_record_pDRV(row)->startSector_u64 == 2048)
            partView->setCurrentIndex(found->index(row, 0));
    if (found->m_record_pDRV(partView->currentIndex().row())->startSector_u64 != 2048)
        return false;
    child<QPushButton>(tab, "scanPartPushButton")->click();
    return waitUntil([&]() { return tab->currentIndex() == 3 && !tab->m_hasThreads_b(); })
           && windowtest::waitForIdle(window);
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
        QVERIFY(scanAndWait(*window, tab));

        QCOMPARE(blockedWhileRunning, QStringLiteral("10000"));
        QCOMPARE(prompter.calls.size(), 0);
        const QModelIndex root = tab->m_getTreeModel()->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("Root"));
        const QStringList folders = childNames(tab->m_getTreeModel(), root);
        QVERIFY2(folders.contains(QStringLiteral("Photos")) && folders.contains(QStringLiteral("docs")),
                 qPrintable(folders.join(QLatin1Char(','))));
        QVERIFY(childNames(qobject_cast<QSortFilterProxyModel*>(child<QTreeView>(tab, "elemsTableView")->model())).contains(QStringLiteral("readme.txt")));
        QVERIFY(child<QPushButton>(tab, "savePushButton")->isEnabled());
        // The other main tabs come back; the drive tree waits until the tab is on Options again.
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY(tabs->isTabEnabled(i));
        QVERIFY(!drives->isEnabled());
    }

    // Data Recovery with a ticked scan, then Help, then Drive Clone, no question asked: the
    // clone's end keeps the scan, its ticks, the region and the selection (the destination's
    // new partitions would cost the scan; the Summary says when they are read). Without a scan
    // shown the list is read at once, and the previous row is selected again, not drive 0.
    void aFinishedCloneKeepsTheScanTheRegionsAndTheSelection_data()
    {
        QTest::addColumn<bool>("scanShown");
        QTest::newRow("a scan shown") << true;
        QTest::newRow("no scan shown") << false;
    }
    void aFinishedCloneKeepsTheScanTheRegionsAndTheSelection()
    {
        QFETCH(bool, scanShown);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        ScriptedPrompter prompter;
        QTemporaryDir scratch;
        const QString source = windowtest::privateCopy(disk, scratch.path());
        const QString blank = scratch.filePath(QStringLiteral("blank.img"));
        QVERIFY(!source.isEmpty() && windowtest::makeSparseDrive(blank, 64 << 20));
        auto window = windowtest::openWindow({source, blank});
        QVERIFY(window);
        auto* drives = child<QTreeView>(window.get(), "DriveTreeView");
        auto* tabs = child<QTabWidget>(window.get(), "tabWidget");
        auto* tab = window->findChild<RecoveryWidget*>();
        auto* clone = window->findChild<CloneWidget*>();
        QAbstractItemModel* model = drives->model();
        auto diskRow = [model] { return model->index(0, 0); };

        // A region on drive 0 (the whole drive, as the dialog offers it), then partition 1.
        drives->setCurrentIndex(diskRow());
        QVERIFY(createRegion(window.get()));
        QCOMPARE(model->rowCount(diskRow()), 6);
        DRIVE_INFO* region = recordAt(model->index(5, 0, diskRow()));
        const QModelIndex partition = model->index(1, 0, diskRow());
        drives->setCurrentIndex(partition);
        DRIVE_INFO* selected = window->m_getRecoverySource_pDRV();
        const quint64 selectedStart = selected->startSector_u64;
        STRUCTURE_ELEMENT* root = nullptr;
        QStandardItem* ticked = nullptr;
        if (scanShown) {
            QVERIFY(scanAndWait(*window, tab));
            root = tab->m_getRootElem_pSE();
            ticked = childItem(tab->m_getTreeModel(), QStringLiteral("Photos"));
            QVERIFY(root && ticked);
            ticked->setCheckState(Qt::Checked);
            QVERIFY(labelText(tab, "SelectedFilesLabel") != QStringLiteral("Selected files: 0"));
        }
        const QString selection = labelText(tab, "SelectedFilesLabel");
        tabs->setCurrentIndex(3);
        tabs->setCurrentIndex(2);
        QCOMPARE(tabs->currentIndex(), 2);
        QCOMPARE(prompter.calls.size(), 0);

        // Clone partition 1 onto the blank drive.
        auto* list = child<QTreeView>(clone, "destTreeView");
        QCOMPARE(list->model()->rowCount(), 1);
        list->setCurrentIndex(list->model()->index(0, 0));
        QSignalSpy detections(&window->m_hardwareInterface(), &HardwareInterface::m_detectingDrivesFinished);
        QSignalSpy cloned(clone, &CloneWidget::m_stopActivity);
        prompter.answer(QMessageBox::Yes);
        child<QPushButton>(clone, "cloneDrivePushButton")->click();
        QVERIFY(cloned.wait(120000));
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(labelText(clone, "resultLabel"), QStringLiteral("Drive clone created successfully"));
        QCOMPARE(detections.count(), scanShown ? 0 : 1);
        QCOMPARE(labelText(clone, "resultReasonLabel").contains(QStringLiteral("would close the scan shown in Data Recovery")),
                 scanShown);

        auto keptWork = [&]() {
            QCOMPARE(tab->currentIndex(), 3);
            QCOMPARE(tab->m_getRootElem_pSE(), root);
            QCOMPARE(childItem(tab->m_getTreeModel(), QStringLiteral("Photos")), ticked);
            QCOMPARE(ticked->checkState(), Qt::Checked);
            QCOMPARE(labelText(tab, "SelectedFilesLabel"), selection);
            QCOMPARE(window->m_getRecoverySource_pDRV(), selected);
        };
        if (scanShown) {
            keptWork();
            // Back in Data Recovery, Options refused: nothing is lost and nothing read.
            tabs->setCurrentIndex(0);
            prompter.answer(QMessageBox::Cancel);
            tab->setCurrentIndex(0);
            keptWork();
            QCOMPARE(detections.count(), 0);
            // Options accepted: the scan goes, the drive list is read again.
            prompter.answer(QMessageBox::Ok);
            tab->setCurrentIndex(0);
            QVERIFY(windowtest::waitForIdle(*window));
            QCOMPARE(tab->currentIndex(), 0);
            QCOMPARE(detections.count(), 1);
        }
        // The region is listed again with its record, and the partition is selected again.
        QCOMPARE(model->rowCount(diskRow()), 6);
        QCOMPARE(recordAt(model->index(5, 0, diskRow())), region);
        QCOMPARE(drives->currentIndex(), model->index(1, 0, diskRow()));
        QCOMPARE(window->m_getRecoverySource_pDRV(), recordAt(drives->currentIndex()));
        QCOMPARE(window->m_getRecoverySource_pDRV()->startSector_u64, selectedStart);
        QVERIFY(drives->isExpanded(diskRow()));
    }

    // Going back to Options after scanning a region: Cancel keeps the scan; OK drops it but
    // keeps the region, selected as before.
    void optionsAfterARegionScanKeepsTheRegion()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        ScriptedPrompter prompter;
        QTemporaryDir scratch;
        auto window = openOnCopy(disk, scratch);
        QVERIFY(window);
        auto* drives = child<QTreeView>(window.get(), "DriveTreeView");
        auto* tab = window->findChild<RecoveryWidget*>();
        QAbstractItemModel* model = drives->model();
        // The region lies over partition 1, so it holds its FAT16 volume.
        const DRIVE_INFO* partition = recordAt(model->index(1, 0, model->index(0, 0)));
        drives->setCurrentIndex(model->index(0, 0));
        QVERIFY(createRegion(window.get(), partition->startSector_u64, partition->sectorCount_u64));
        DRIVE_INFO* region = window->m_getRecoverySource_pDRV();
        QCOMPARE(recordAt(drives->currentIndex()), region);
        QVERIFY(region->partType_u16 != 0);

        QVERIFY(scanAndWait(*window, tab));
        STRUCTURE_ELEMENT* root = tab->m_getRootElem_pSE();
        QVERIFY(childItem(tab->m_getTreeModel(), QStringLiteral("Photos")));

        prompter.answer(QMessageBox::Cancel);
        tab->setCurrentIndex(0);
        QCOMPARE(tab->currentIndex(), 3);
        QCOMPARE(tab->m_getRootElem_pSE(), root);

        prompter.answer(QMessageBox::Ok);
        tab->setCurrentIndex(0);
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(tab->currentIndex(), 0);
        QCOMPARE(model->rowCount(model->index(0, 0)), 6);
        QCOMPARE(recordAt(drives->currentIndex()), region);
        QCOMPARE(window->m_getRecoverySource_pDRV(), region);
        QVERIFY(drives->isExpanded(model->index(0, 0)));
        QCOMPARE(prompter.messages(), QStringList({"Moving to this page will erase current scan info, proceed?",
                                                   "Moving to this page will erase current scan info, proceed?"}));
    }

    // A scan loaded without its drive says so when it is loaded and when its files are to be
    // saved; a damaged scan file says it was loaded incorrectly, also when its drive is gone.
    void aScanWithoutItsDriveSaysWhy_data()
    {
        QTest::addColumn<bool>("driveGone");
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("the image is gone") << true << false;
        QTest::newRow("the scan file is cut short") << false << true;
        QTest::newRow("both") << true << true;
    }
    void aScanWithoutItsDriveSaysWhy()
    {
        QFETCH(bool, driveGone);
        QFETCH(bool, cutShort);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir scratch;
        const QString image = windowtest::privateCopy(disk, scratch.path());
        QVERIFY(!image.isEmpty());
        auto window = windowtest::openWindow({image});
        QVERIFY(window);
        auto* tab = window->findChild<RecoveryWidget*>();
        HardwareInterface& engine = window->m_hardwareInterface();
        const QString scanFile = scratch.filePath(QStringLiteral("part1.qvx"));
        QCOMPARE(engine.m_startPartitionScan_u32(0, 1, 0), 0u);
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(engine.m_startSaveStruct_u32(0, 1, scanFile), 0u);
        QVERIFY(windowtest::waitForIdle(*window));
        if (driveGone)
            QVERIFY(QFile::remove(image));
        if (cutShort)
            QVERIFY(QFile::resize(scanFile, QFileInfo(scanFile).size() - 10)); // its last element cut short

        ScriptedPrompter prompter;
        prompter.answerFile(scanFile);
        QTest::mouseClick(child<QToolButton>(window.get(), "loadStructToolButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&]() { return tab->currentIndex() == 3 && !tab->m_hasThreads_b(); }));
        QVERIFY(windowtest::waitForIdle(*window));
        child<QPushButton>(tab, "savePushButton")->click();
        QStringList lines;
        if (cutShort)
            lines << QStringLiteral("Structure was loaded incorrectly.");
        if (driveGone)
            lines << QStringLiteral("The drive of this scan (%1) is not connected, so its files cannot be saved until it is.")
                         .arg(image);
        const QString why = lines.join(QLatin1Char('\n'));
        QCOMPARE(prompter.messages(), QStringList({why, why}));
        QCOMPARE(prompter.count(ScriptedPrompter::Folder), 0);
    }

    // A finished scan not saved since it ended is not dropped by closing without a word:
    // Cancel keeps the window, Close drops the scan, Save writes the scan file and then closes.
    // A saved scan, or a loaded one left as it was, closes at once; a loaded scan whose ticks
    // changed asks again. The title bar's close button asks as the window's close does, and
    // Save saves the scan also from a step where Save Scan would find nothing to save.
    void closingAsksAboutAnUnsavedScan_data()
    {
        QTest::addColumn<QString>("before"); // what happened to the scan after it ended
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("step"); // shown when the window is closed
        const int none = QMessageBox::NoButton;
        QTest::newRow("unsaved, close button, Cancel") << "" << true << int(QMessageBox::Cancel) << false << 3;
        QTest::newRow("unsaved, Close") << "" << false << int(QMessageBox::Close) << true << 3;
        QTest::newRow("unsaved, Save") << "" << false << int(QMessageBox::Save) << true << 3;
        QTest::newRow("unsaved, Scan step, Save") << "" << false << int(QMessageBox::Save) << true << 1;
        QTest::newRow("saved") << "saved" << false << none << true << 3;
        QTest::newRow("loaded") << "loaded" << true << none << true << 3;
        QTest::newRow("loaded, ticks changed, Close") << "ticked" << false << int(QMessageBox::Close) << true << 3;
    }
    void closingAsksAboutAnUnsavedScan()
    {
        QFETCH(QString, before);
        QFETCH(bool, byButton);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(int, step);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir scratch;
        auto window = openOnCopy(disk, scratch);
        QVERIFY(window);
        auto* tab = window->findChild<RecoveryWidget*>();
        auto* drives = child<QTreeView>(window.get(), "DriveTreeView");
        const QModelIndex drive = drives->model()->index(0, 0);
        for (int row = 0; row < drives->model()->rowCount(drive); ++row) {
            drives->setCurrentIndex(drives->model()->index(row, 0, drive));
            if (window->m_getRecoverySource_pDRV() && window->m_getRecoverySource_pDRV()->partIndex_u8 == 1)
                break;
        }
        QVERIFY(window->m_getRecoverySource_pDRV());
        ScriptedPrompter prompter;
        QVERIFY(scanAndWait(*window, tab));

        const QString kept = scratch.filePath(QStringLiteral("kept.qvx"));
        if (!before.isEmpty()) {
            prompter.answerFile(kept);
            QTest::mouseClick(child<QToolButton>(window.get(), "saveStructToolButton"), Qt::LeftButton);
            QVERIFY(waitUntil([&]() { return prompter.messages().contains("Structure was saved successfully."); }));
            QVERIFY(windowtest::waitForIdle(*window));
        }
        if (before == QLatin1String("loaded") || before == QLatin1String("ticked")) {
            prompter.answer(QMessageBox::Ok); // the scan shown is replaced by the one loaded
            prompter.answerFile(kept);
            QTest::mouseClick(child<QToolButton>(window.get(), "loadStructToolButton"), Qt::LeftButton);
            QVERIFY(waitUntil([&]() { return tab->currentIndex() == 3 && !tab->m_hasThreads_b(); }));
            QVERIFY(windowtest::waitForIdle(*window));
            QCOMPARE(prompter.count(ScriptedPrompter::OpenFile), 1);
        }
        if (before == QLatin1String("ticked")) {
            QStandardItem* root = tab->m_getTreeModel()->item(0);
            root->setCheckState(root->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }

        tab->setCurrentIndex(step);
        QCOMPARE(tab->currentIndex(), step);
        prompter.clear();
        const QString saved = scratch.filePath(QStringLiteral("on-close.qvx"));
        if (answer != QMessageBox::NoButton)
            prompter.answer(QMessageBox::StandardButton(answer));
        prompter.answerFile(saved);
        if (byButton)
            QTest::mouseClick(child<QAbstractButton>(window.get(), "exitPushButton"), Qt::LeftButton);
        else
            window->close();
        if (answer == QMessageBox::NoButton) {
            QCOMPARE(prompter.messages(), QStringList());
        } else {
            QCOMPARE(prompter.messages().value(0), QStringLiteral("Save the scan before closing?"));
            QCOMPARE(prompter.calls.first().buttons, QMessageBox::Save | QMessageBox::Close | QMessageBox::Cancel);
        }
        if (closes) {
            QVERIFY(waitUntil([&]() { return !window->isVisible(); }));
        } else {
            QTest::qWait(100);
            QVERIFY(window->isVisible());
            QCOMPARE(tab->m_getTreeModel()->item(0)->text(), QStringLiteral("Root"));
        }
        // Only Save writes a file on closing.
        QCOMPARE(QFileInfo::exists(saved), answer == QMessageBox::Save);
        if (answer == QMessageBox::Save)
            QVERIFY(QFileInfo(saved).size() > 0);
    }

    // Save in the closing question loses nothing the tab holds unsaved: a search and the tree
    // of a partition it found are two results, saved into two files, each file dialog naming
    // its result, from whichever step. A result saved before is not asked for again. Cancel in
    // a file dialog, or a save that fails, keeps the window with the rest unsaved: closing again
    // asks again for just that, and only Close drops it. Each file loads back to what was shown.
    void closingSavesEveryResultTheTabHolds_data()
    {
        QTest::addColumn<QString>("savedBefore");  // result saved with Save Scan before closing
        QTest::addColumn<bool>("scanPartition");   // a found partition was scanned
        QTest::addColumn<int>("step");             // shown when the window is closed
        QTest::addColumn<QStringList>("answers");  // file dialogs' answers: "" cancels
        QTest::addColumn<QStringList>("asked");    // results the file dialogs named
        QTest::addColumn<QStringList>("written");  // files written on closing
        QTest::addColumn<QStringList>("askedAgain"); // results named when closing again (none: it closed)
        const QStringList both{"search", "tree"};
        QTest::newRow("search and tree, Found partitions") << "" << true << 1 << both << both << both << QStringList();
        QTest::newRow("search and tree, Recovery tree") << "" << true << 3 << both << both << both << QStringList();
        QTest::newRow("search only") << "" << false << 1 << QStringList{"search"} << QStringList{"search"}
                                     << QStringList{"search"} << QStringList();
        QTest::newRow("tree saved before") << "tree" << true << 1 << QStringList{"search"} << QStringList{"search"}
                                           << QStringList{"search"} << QStringList();
        QTest::newRow("search saved before") << "search" << true << 1 << QStringList{"tree"} << QStringList{"tree"}
                                             << QStringList{"tree"} << QStringList();
        QTest::newRow("first dialog cancelled") << "" << true << 1 << QStringList{""} << QStringList{"search"}
                                                << QStringList() << both;
        QTest::newRow("second dialog cancelled") << "" << true << 1 << QStringList{"search", ""} << both
                                                 << QStringList{"search"} << QStringList{"tree"};
        QTest::newRow("first save fails") << "" << true << 1 << QStringList{"no folder/search"}
                                          << QStringList{"search"} << QStringList() << both;
    }
    void closingSavesEveryResultTheTabHolds()
    {
        QFETCH(QString, savedBefore);
        QFETCH(bool, scanPartition);
        QFETCH(int, step);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, written);
        QFETCH(QStringList, askedAgain);
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        QTemporaryDir scratch;
        auto window = openOnCopy(wiped, scratch);
        QVERIFY(window);
        const QString image = scratch.filePath(QFileInfo(wiped).fileName());
        auto* tab = window->findChild<RecoveryWidget*>();
        ScriptedPrompter prompter;
        QVERIFY(searchAndScan(*window, tab, scanPartition));
        auto* found = child<QTreeView>(tab, "partTreeView")->model();
        const QStringList foundShown = foundRows(found);
        const QStringList treeShown = elementLines(tab->m_getRootElem_pSE());
        QVERIFY(treeShown.isEmpty() != scanPartition);
        const QMap<QString, QString> names{
            {"search", QStringLiteral("Save Scan: partitions found on ") + QFileInfo(image).fileName()},
            {"tree", QStringLiteral("Save Scan: tree of ")
                         + found->index(child<QTreeView>(tab, "partTreeView")->currentIndex().row(), 0).data().toString()}};
        auto fileOf = [&](const QString& result) { return scratch.filePath(result + QStringLiteral(".qvx")); };

        if (!savedBefore.isEmpty()) {
            tab->setCurrentIndex(savedBefore == QLatin1String("search") ? 1 : 3);
            prompter.answerFile(scratch.filePath(QStringLiteral("before.qvx")));
            QTest::mouseClick(child<QToolButton>(window.get(), "saveStructToolButton"), Qt::LeftButton);
            QVERIFY(waitUntil([&]() { return prompter.messages().contains("Structure was saved successfully."); }));
            QVERIFY(windowtest::waitForIdle(*window));
        }
        tab->setCurrentIndex(step);
        QCOMPARE(tab->currentIndex(), step);

        // Closes the window answering Save, then the file dialogs with `files`; the results the
        // dialogs named.
        auto closeAndSave = [&](const QStringList& files) {
            prompter.clear();
            prompter.answer(QMessageBox::Save);
            for (const QString& file : files)
                prompter.answerFile(file.isEmpty() ? QString() : fileOf(file));
            window->close();
            waitUntil([&]() {
                return !window->isVisible()
                    || (!tab->m_hasThreads_b() && prompter.count(ScriptedPrompter::SaveFile) == files.size()
                        && !window->m_isBusy_b());
            });
            windowtest::waitForIdle(*window);
            QStringList named;
            for (const ScriptedPrompter::Call& call : prompter.calls)
                if (call.kind == ScriptedPrompter::SaveFile)
                    named << names.key(call.text, call.text);
            return named;
        };
        QCOMPARE(closeAndSave(answers), asked);
        QCOMPARE(prompter.messages().value(0), QStringLiteral("Save the scan before closing?"));
        QCOMPARE(prompter.count(ScriptedPrompter::Message) - 1,
                 written.size() + (answers.last().startsWith(QLatin1String("no folder")) ? 1 : 0));
        if (answers.last().startsWith(QLatin1String("no folder")))
            QCOMPARE(prompter.messages().last(), QStringLiteral("Structure was saved incorrectly."));
        for (const QString& result : {QStringLiteral("search"), QStringLiteral("tree")})
            QCOMPARE(QFileInfo::exists(fileOf(result)), written.contains(result));
        QCOMPARE(window->isVisible(), !askedAgain.isEmpty());
        if (!askedAgain.isEmpty()) {
            // What was not written is still held: the question comes again, for it alone, and
            // Close drops it.
            QStringList cancelled;
            for (int i = 0; i < askedAgain.size(); ++i)
                cancelled << (i + 1 < askedAgain.size() ? askedAgain.at(i) + QStringLiteral("-again") : QString());
            QCOMPARE(closeAndSave(cancelled), askedAgain);
            prompter.clear();
            prompter.answer(QMessageBox::Close);
            window->close();
            QVERIFY(waitUntil([&]() { return !window->isVisible(); }));
            QCOMPARE(prompter.messages(), QStringList({"Save the scan before closing?"}));
            QCOMPARE(prompter.count(ScriptedPrompter::SaveFile), 0);
        }
        window.reset();

        // Each file brings back what was shown: the found partitions, or the partition's tree.
        window = windowtest::openWindow({image});
        QVERIFY(window);
        tab = window->findChild<RecoveryWidget*>();
        for (const QString& result : written) {
            prompter.clear();
            prompter.answer(QMessageBox::Ok); // the result loaded before goes
            prompter.answerFile(fileOf(result));
            QTest::mouseClick(child<QToolButton>(window.get(), "loadStructToolButton"), Qt::LeftButton);
            const int page = result == QLatin1String("search") ? 1 : 3;
            QVERIFY(waitUntil([&]() { return tab->currentIndex() == page && !tab->m_hasThreads_b(); }));
            QVERIFY(windowtest::waitForIdle(*window));
            if (result == QLatin1String("search")) {
                QCOMPARE(foundRows(child<QTreeView>(tab, "partTreeView")->model()), foundShown);
            } else {
                QCOMPARE(elementLines(tab->m_getRootElem_pSE()), treeShown);
                QVERIFY(childNames(tab->m_getTreeModel(), tab->m_getTreeModel()->index(0, 0)).contains("docs"));
            }
        }
    }
};

QTEST_MAIN(RecoveryWindowTest)
#include "tst_recoverywindow.moc"
