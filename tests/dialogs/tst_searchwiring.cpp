// The search dialog and the filter inside the Data Recovery tab, through the tab's own buttons:
// ticks made in the results show in the tab's counters, labels, tree and table once the dialog
// has closed; Show selected makes the result's folder current in the tab's tree and the result
// the current row of its table; the Filter button switches the table's filter on and off and
// shows which it is.

#include "resources/AppResources.h"
#include "tests/common/Fixtures.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/scanfile/ScanFileTestSupport.h"
#include "ui/recovery/BuildTreeThread.h"
#include "ui/recovery/ElemsTableModel.h"
#include "ui/recovery/FilterDialog.h"
#include "ui/recovery/SearchDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

// Presses the tab's Search button and, once the modal dialog runs, hands it to `interact`,
// which must end it.
void searchFromTab(RecoveryWidget* tab, const std::function<void(SearchDialog*)>& interact)
{
    // The timer is queued before the press because click() does not return while the modal dialog
    // runs its own event loop. That loop fires the timer, so the lambda meets a dialog that
    // already exists. Starting the timer after the click would leave the dialog waiting with
    // nobody to end it.
    QTimer::singleShot(0, tab, [=] {
        auto* dialog = tab->findChild<SearchDialog*>();
        QVERIFY(dialog);
        interact(dialog);
    });
    // Returns once the dialog has ended, so callers may hand in lambdas that capture their locals
    // by reference and check the tab straight afterwards.
    tab->findChild<QPushButton*>(QStringLiteral("SearchPushButton"))->click();
}

// Starts the search and waits until the dialog reports that it is no longer searching; false means
// it was still busy when the wait gave up. Call it before resultRow(), which reads the finished
// list.
bool runSearch(SearchDialog* dialog)
{
    dialog->findChild<QPushButton*>(QStringLiteral("SearchStartPushButton"))->click();
    return waitUntil([dialog] { return !dialog->m_isSearching_b(); });
}

// Finds a result by element pointer, not by name, so equal names in different folders cannot be
// confused. An element that is not among the results gives an invalid index.
QModelIndex resultRow(SearchDialog* dialog, const STRUCTURE_ELEMENT* elem)
{
    const QAbstractItemModel* model = dialog->findChild<QTreeView*>(QStringLiteral("SearchTreeView"))->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (ElemsTableModel::m_elementAt_pSE(model->index(row, 0)) == elem)
            return model->index(row, 0);
    return QModelIndex();
}

// The same search over the tab's table. The table follows the folder that is current in the tree,
// so an element of another folder gives an invalid index.
QModelIndex tableRow(RecoveryWidget* tab, const STRUCTURE_ELEMENT* elem)
{
    const QAbstractItemModel* model = tab->findChild<QTreeView*>(QStringLiteral("elemsTableView"))->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (ElemsTableModel::m_elementAt_pSE(model->index(row, 0)) == elem)
            return model->index(row, 0);
    return QModelIndex();
}

} // namespace

class SearchWiringTest : public QObject {
    Q_OBJECT
    EngineOnImages m_engine;
    // Declared after m_engine so that it is destroyed first: the tab works on a pointer to the
    // engine's hardware interface.
    std::unique_ptr<TabOnEngine> m_tab;
    STRUCTURE_ELEMENT* m_root = nullptr;

    QString label(const char* name) const { return m_tab->widget<QLabel>(name)->text(); }

private slots:
    // Runs before each test function, so each starts from a new scan and a new tab, and ticks or
    // filters of one test do not reach the next. The tree is built on threads; the widgets are
    // read only after these have ended.
    void init()
    {
        initAppResources();
        REQUIRE_FIXTURE(image, "fat", "fat16.img");
        QVERIFY(m_engine.detect({image}));
        m_root = scantest::scan(m_engine.hw, 0, 0, 0, FILTER_DELETED);
        QVERIFY(m_root);
        m_tab = std::make_unique<TabOnEngine>(&m_engine.hw);
        m_tab->tab->m_buildTree(m_root);
        QVERIFY(waitUntil([this] { return !m_tab->tab->m_hasThreads_b(); }));
    }
    void cleanup() { m_tab.reset(); }

    void ticksInResultsReachCountersLabelsTreeAndTable()
    {
        STRUCTURE_ELEMENT* dir1 = findByPath(m_root, QStringLiteral("dir1"));
        QVERIFY(dir1);
        searchFromTab(m_tab->tab.get(), [&](SearchDialog* dialog) {
            QVERIFY(runSearch(dialog));
            dialog->findChild<QTreeView*>(QStringLiteral("SearchTreeView"))
                ->model()
                ->setData(resultRow(dialog, dir1), Qt::Checked, Qt::CheckStateRole);
            // Cancel merely closes the dialog here: the tick set above has to survive it, as the
            // counts below expect.
            dialog->findChild<QPushButton*>(QStringLiteral("SearchCancelPushButton"))->click();
        });
        // What is ticked, counted from the elements: dir1 and all below it, and the root.
        quint32 files = 0, folders = 1; // the root, partly ticked
        quint64 bytes = 0;
        QList<STRUCTURE_ELEMENT*> below{dir1};
        // A stack instead of recursion: a folder puts its children on the list and takeLast()
        // fetches one of them next. The order does not matter, since only sums are taken. With
        // dir1/dir2/dir3 below the root, folders reaches at least 1 + 3 = 4.
        while (!below.isEmpty()) {
            STRUCTURE_ELEMENT* e = below.takeLast();
            // 2 is the fully ticked state, the same number as Qt::Checked; ticking dir1 must have
            // carried it down to each element below.
            QCOMPARE(e->checkState_u8, quint8(2));
            if (e->isDir_u8) {
                ++folders;
                for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE)
                    below << c;
            } else {
                ++files;
                bytes += e->size_u64;
            }
        }
        // Guards the comparisons that follow: with an almost empty dir1, wrong counters could
        // match by chance.
        QVERIFY(files > 2);
        HardwareInterface& hw = m_engine.hw;
        QCOMPARE(hw.m_getSelectedFiles_u32(), files);
        QCOMPARE(hw.m_getSelectedFolders_u32(), folders);
        QCOMPARE(hw.m_getSelectedSize_u64(), bytes);
        QCOMPARE(label("SelectedFilesLabel"), QStringLiteral("Selected files: %1").arg(files));
        QCOMPARE(label("SelectedFoldersLabel"), QStringLiteral("Selected folders: %1").arg(folders));
        QCOMPARE(m_tab->treeItem(QStringLiteral("Root"))->data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QCOMPARE(m_tab->treeItem(QStringLiteral("Root/dir1"))->data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(tableRow(m_tab->tab.get(), dir1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    void showSelectedGoesToTheResultInTheTab()
    {
        STRUCTURE_ELEMENT* deep = findByPath(m_root, QStringLiteral("dir1/dir2/dir3/deep.txt"));
        QVERIFY(deep);
        searchFromTab(m_tab->tab.get(), [&](SearchDialog* dialog) {
            QVERIFY(runSearch(dialog));
            // Show selected works on the current row, not on ticks, so nothing is ticked here. The
            // press on the button also ends the dialog, so no Cancel follows.
            dialog->findChild<QTreeView*>(QStringLiteral("SearchTreeView"))->setCurrentIndex(resultRow(dialog, deep));
            dialog->findChild<QPushButton*>(QStringLiteral("SearchShowPushButton"))->click();
        });
        QTreeView* tree = m_tab->widget<QTreeView>("elemsTreeView");
        QTreeView* table = m_tab->widget<QTreeView>("elemsTableView");
        // The tree holds folders, so the file's parent becomes current there, while the file
        // itself becomes current in the table.
        QCOMPARE(ElemsTableModel::m_elementAt_pSE(tree->currentIndex()), deep->parent_pSE);
        QCOMPARE(ElemsTableModel::m_elementAt_pSE(table->currentIndex()), deep);
        QVERIFY(m_tab->treeItem(QStringLiteral("Root/dir1/dir2/dir3")));
        QTRY_VERIFY(!m_tab->tab->findChild<SearchDialog*>()); // deleted once closed
    }

    void filterButtonSwitchesTheTableFilterAndShowsIt()
    {
        QTreeView* tree = m_tab->widget<QTreeView>("elemsTreeView");
        QTreeView* table = m_tab->widget<QTreeView>("elemsTableView");
        auto* filter = m_tab->widget<QPushButton>("FilterPushButton");
        // Making dir1 current fills the table with its contents; the row count taken next is the
        // unfiltered number that the later steps must return to.
        tree->setCurrentIndex(m_tab->treeItem(QStringLiteral("Root/dir1"))->index());
        const int all = table->model()->rowCount();
        QVERIFY(all > 2);

        // Queued ahead of the press for the same reason as in searchFromTab(): the filter dialog
        // is modal and click() waits for it.
        QTimer::singleShot(0, m_tab->tab.get(), [this] {
            auto* dialog = m_tab->tab->findChild<FilterDialog*>();
            QVERIFY(dialog && dialog->isVisible());
            dialog->findChild<QLineEdit*>(QStringLiteral("NameLineEdit"))->setText(QStringLiteral("file*"));
            dialog->accept();
        });
        filter->click();
        // The mask applies to folders as well: dir2 lies in dir1 but does not match "file*", so a
        // single row remains.
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("file in dir1.bin"));
        QVERIFY(filter->isChecked());

        // On again, the press removes the filter without asking.
        filter->click();
        // No timer was queued for this press, so a dialog opening here would have had nobody to
        // close it.
        QCOMPARE(table->model()->rowCount(), all);
        QVERIFY(!filter->isChecked());

        // A cancelled dialog leaves the filter off.
        QTimer::singleShot(0, m_tab->tab.get(), [this] { m_tab->tab->findChild<FilterDialog*>()->reject(); });
        filter->click();
        QCOMPARE(table->model()->rowCount(), all);
        QVERIFY(!filter->isChecked());
    }
};

// The tests create widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(SearchWiringTest)
#include "tst_searchwiring.moc"
