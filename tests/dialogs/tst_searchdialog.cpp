// The search dialog over scans of FAT volumes made by mtools and over trees made by hand:
// "*" lists every element (also after a scan load, whose counts are stale), size conditions
// keep folders, a stop keeps what was found, ticks reach the subtree and the ancestors, "Show
// selected" creates the missing tree items on the way, and the 3000-level fixture is walked
// without recursion.

#include "engine/drive/HardwareInterface.h"
#include "engine/fs/ElementSelection.h"
#include "tests/common/ElementTree.h"
#include "tests/common/Fixtures.h"
#include "tests/dialogs/TestTree.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/scanfile/ScanFileTestSupport.h"
#include "tests/uicommon/WindowHarness.h"
#include "ui/recovery/ElemsTableModel.h"
#include "ui/recovery/SearchDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTemporaryDir>
#include <QtTest>

using namespace dialogtest;

namespace {

// A search dialog shown for a test, with shortcuts to its widgets. It deletes itself when it
// closes; the pointer says whether it still exists.
struct Search {
    QPointer<SearchDialog> dialog = new SearchDialog;
    Search() { dialog->show(); }
    ~Search() { delete dialog; }

    template <typename T>
    T* child(const char* name) const
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    void press(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    QTreeView* view() const { return child<QTreeView>("SearchTreeView"); }

    // Starts a search and waits for its end.
    bool run()
    {
        press("SearchStartPushButton");
        return QTest::qWaitFor([this] { return !dialog->m_isSearching_b(); }, 60000);
    }
    QList<STRUCTURE_ELEMENT*> results() const
    {
        QList<STRUCTURE_ELEMENT*> out;
        const QAbstractItemModel* model = view()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << ElemsTableModel::m_elementAt_pSE(model->index(row, 0));
        return out;
    }
    QModelIndex rowOf(const STRUCTURE_ELEMENT* elem) const
    {
        const QAbstractItemModel* model = view()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (ElemsTableModel::m_elementAt_pSE(model->index(row, 0)) == elem)
                return model->index(row, 0);
        return QModelIndex();
    }
};

// Every element below `root` in the order the search walks: depth first, children in list
// order.
QList<STRUCTURE_ELEMENT*> walkOrder(STRUCTURE_ELEMENT* root)
{
    QList<STRUCTURE_ELEMENT*> out;
    QList<STRUCTURE_ELEMENT*> next{root->firstChild_pSE};
    while (!next.isEmpty()) {
        STRUCTURE_ELEMENT* e = next.takeLast();
        if (!e)
            continue;
        out << e;
        next << e->next_pSE;
        if (e->isDir_u8)
            next << e->firstChild_pSE;
    }
    return out;
}

int depthOf(const STRUCTURE_ELEMENT* e)
{
    int depth = 0;
    for (; e && e->parent_pSE; e = e->parent_pSE)
        ++depth;
    return depth;
}

// A scanned volume of a fixture family, through the worker as the tab scans it.
struct Scanned {
    HardwareInterface hw;
    STRUCTURE_ELEMENT* root = nullptr;
    bool scan(const QString& image)
    {
        if (!scantest::detect(hw, image))
            return false;
        root = scantest::scan(hw, 0, 0, 0, FILTER_DELETED);
        return root != nullptr;
    }
};

} // namespace

class SearchDialogTest : public QObject {
    Q_OBJECT
private slots:
    // After a scan load the worker's file and folder counts are those of no scan at all; the
    // totals are counted from the tree, so "*" from the root still lists every element.
    void asteriskListsEveryElementOfALoadedScan()
    {
        REQUIRE_FIXTURE(image, "fat", "fat16.img");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("scan.qvx"));
        {
            Scanned s;
            QVERIFY(s.scan(image));
            QVERIFY(scantest::saveScan(s.hw, 0, 0, file).saved);
        }
        HardwareInterface hw;
        const scantest::Events loaded = scantest::loadScan(hw, file);
        QVERIFY(loaded.ok && loaded.trees.size() == 1);
        STRUCTURE_ELEMENT* root = loaded.trees.first();
        QCOMPARE(hw.m_getFileCount_u32() + hw.m_getDirCount_u32(), 0u);
        QList<STRUCTURE_ELEMENT*> all;
        QVERIFY(collectElements(root, &all));
        QVERIFY(all.size() > 20);

        Search search;
        search.dialog->m_setElements_v(&hw, root, nullptr);
        QVERIFY(search.run());
        const QList<STRUCTURE_ELEMENT*> found = search.results();
        QCOMPARE(found, walkOrder(root)); // every element once, folders included, in tree order
        QCOMPARE(QSet<STRUCTURE_ELEMENT*>(found.begin(), found.end()), QSet<STRUCTURE_ELEMENT*>(all.begin(), all.end()));
        QCOMPARE(search.child<QProgressBar>("SearchProgressBar")->value(), 100);
        QVERIFY(!search.child<QProgressBar>("SearchProgressBar")->isVisible());
        QCOMPARE(search.child<QPushButton>("SearchStartPushButton")->text(), QStringLiteral("Search"));
    }

    void conditions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sizeType");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QString>("expected"); // "folders", "none", or a name
        QTest::newRow("size never removes a folder") << "*" << 3 << 1000 << 0 << "folders";
        QTest::newRow("date applies to folders too") << "*" << 0 << 0 << 2 << "none";
        QTest::newRow("name, size and date") << "deep.TXT" << 2 << 4 << 3 << "deep.txt";
        QTest::newRow("empty name finds nothing") << "" << 0 << 0 << 0 << "none";
    }
    void conditions()
    {
        QFETCH(QString, name);
        QFETCH(int, sizeType);
        QFETCH(int, size);
        QFETCH(int, dateType);
        QFETCH(QString, expected);
        REQUIRE_FIXTURE(image, "fat", "fat16.img");
        Scanned s;
        QVERIFY(s.scan(image));
        Search search;
        search.dialog->m_setElements_v(&s.hw, s.root, nullptr);
        search.child<QLineEdit>("SearchNameLineEdit")->setText(name);
        search.child<QComboBox>("SearchSizeComboBox")->setCurrentIndex(sizeType);
        search.child<QSpinBox>("SearchSizeSpinBox1")->setValue(size);
        search.child<QComboBox>("SearchDateComboBox")->setCurrentIndex(dateType);
        // After tomorrow, or before it: every date the volume can carry is earlier.
        search.child<QDateEdit>("SearchDateEdit1")->setDate(QDate::currentDate().addDays(1));
        QVERIFY(search.run());
        QList<STRUCTURE_ELEMENT*> found = search.results();
        if (expected == QLatin1String("folders")) {
            QList<STRUCTURE_ELEMENT*> folders;
            for (STRUCTURE_ELEMENT* e : walkOrder(s.root))
                if (e->isDir_u8)
                    folders << e;
            QVERIFY(!folders.isEmpty());
            QCOMPARE(found, folders); // big.bin (195 KB) and every other file are smaller
        } else if (expected == QLatin1String("none")) {
            QVERIFY(found.isEmpty());
        } else {
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first()->name_QS, expected);
            QCOMPARE(found.first()->size_u64, quint64(4000));
        }
    }

    // A stop keeps exactly what the walk found before it, in order; a new search starts over.
    void stopKeepsTheResultsFoundSoFar()
    {
        TestTree tree;
        for (int f = 0; f < 200; ++f) {
            STRUCTURE_ELEMENT* folder = tree.folder(tree.root, QStringLiteral("folder %1").arg(f));
            for (int i = 0; i < 1000; ++i)
                tree.file(folder, QStringLiteral("file %1").arg(i), quint64(i));
        }
        const QList<STRUCTURE_ELEMENT*> all = walkOrder(tree.root);
        Search search;
        search.dialog->m_setRootElem_v(tree.root);
        search.dialog->m_setRootCount_v(quint64(all.size()));
        search.press("SearchStartPushButton");
        QCOMPARE(search.child<QPushButton>("SearchStartPushButton")->text(), QStringLiteral("Stop"));
        search.press("SearchStartPushButton");
        QVERIFY(!search.dialog->m_isSearching_b());
        QCOMPARE(search.child<QPushButton>("SearchStartPushButton")->text(), QStringLiteral("Search"));
        const QList<STRUCTURE_ELEMENT*> kept = search.results();
        QCOMPARE(kept, all.mid(0, kept.size()));
        // Results of the stopped search that were still on their way change nothing.
        QTest::qWait(150);
        QCOMPARE(search.results(), kept);

        QVERIFY(search.run());
        QCOMPARE(search.results(), all);
    }

    // "Selected directory" searches below the tree's current folder; without one there is
    // nothing to search.
    void startFolder_data()
    {
        QTest::addColumn<bool>("withSelected");
        QTest::newRow("selected folder") << true;
        QTest::newRow("no current folder") << false;
    }
    void startFolder()
    {
        QFETCH(bool, withSelected);
        TestTree tree;
        STRUCTURE_ELEMENT* a = tree.folder(tree.root, QStringLiteral("a"));
        STRUCTURE_ELEMENT* inA = tree.file(a, QStringLiteral("in a"));
        tree.file(tree.root, QStringLiteral("outside"));
        HardwareInterface hw;
        Search search;
        search.dialog->m_setElements_v(&hw, tree.root, withSelected ? a : nullptr);
        search.child<QRadioButton>("SearchSelectedRadioButton")->setChecked(true);
        QVERIFY(search.run());
        QCOMPARE(search.results(), withSelected ? QList<STRUCTURE_ELEMENT*>{inA} : QList<STRUCTURE_ELEMENT*>{});
    }

    // A ticked result folder ticks everything below it; the ancestors follow the children
    // rule; other listed rows show their new marks at once.
    void tickingAResultReachesSubtreeAndAncestors()
    {
        REQUIRE_FIXTURE(image, "fat", "fat16.img");
        Scanned s;
        QVERIFY(s.scan(image));
        STRUCTURE_ELEMENT* dir1 = findByPath(s.root, QStringLiteral("dir1"));
        STRUCTURE_ELEMENT* deep = findByPath(s.root, QStringLiteral("dir1/dir2/dir3/deep.txt"));
        QVERIFY(dir1 && deep);
        Search search;
        search.dialog->m_setElements_v(&s.hw, s.root, nullptr);
        QVERIFY(search.run());
        QAbstractItemModel* results = search.view()->model();

        QVERIFY(results->setData(search.rowOf(dir1), Qt::Checked, Qt::CheckStateRole));
        for (STRUCTURE_ELEMENT* e : walkOrder(dir1))
            QCOMPARE(e->checkState_u8, quint8(2));
        QCOMPARE(dir1->checkState_u8, quint8(2));
        QCOMPARE(s.root->checkState_u8, quint8(1));
        QCOMPARE(search.rowOf(deep).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // Unticking the only file of dir3 empties dir3 and dir2; dir1 keeps its other files.
        QVERIFY(results->setData(search.rowOf(deep), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(deep->parent_pSE->checkState_u8, quint8(0));
        QCOMPARE(deep->parent_pSE->parent_pSE->checkState_u8, quint8(0));
        QCOMPARE(dir1->checkState_u8, quint8(1));
        QCOMPARE(search.rowOf(dir1).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        // Ticking the partly ticked folder again ticks all of it.
        QVERIFY(results->setData(search.rowOf(dir1), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(deep->checkState_u8, quint8(2));
        QCOMPARE(dir1->checkState_u8, quint8(2));
    }

    // Show selected on an element whose folder is two levels below the deepest tree item:
    // the items on the way are made, the folder becomes current and the row is selected. On
    // the 3000-level fixture the walk, the ticks and the way to the deepest folder do not
    // recurse.
    void showSelectedCreatesThePathOnTheDeepFixture()
    {
        REQUIRE_FIXTURE(image, "fat", "fat16-deep.img");
        Scanned s;
        QVERIFY(s.scan(image));
        const QList<STRUCTURE_ELEMENT*> all = walkOrder(s.root);
        STRUCTURE_ELEMENT* deepest = all.first();
        STRUCTURE_ELEMENT* fifth = nullptr;
        for (STRUCTURE_ELEMENT* e : all) {
            if (depthOf(e) > depthOf(deepest))
                deepest = e;
            if (!fifth && depthOf(e) == 5)
                fifth = e;
        }
        QVERIFY(depthOf(deepest) >= 3000);
        QVERIFY(fifth);

        TabOnEngine t(&s.hw);
        t.tab->m_buildTree(s.root);
        QVERIFY(waitUntil([&]() { return !t.tab->m_hasThreads_b(); }));
        auto* treeView = t.widget<QTreeView>("elemsTreeView");
        auto* tableView = t.widget<QTreeView>("elemsTableView");
        const auto currentFolder = [&]() { return ElemsTableModel::m_elementAt_pSE(treeView->currentIndex()); };
        const auto currentRow = [&]() { return ElemsTableModel::m_elementAt_pSE(tableView->currentIndex()); };
        const auto itemCount = [&]() {
            int n = 0;
            QList<const QStandardItem*> todo{t.tab->m_getTreeModel()->invisibleRootItem()};
            while (!todo.isEmpty()) {
                const QStandardItem* i = todo.takeLast();
                n += i->rowCount();
                for (int row = 0; row < i->rowCount(); ++row)
                    todo << i->child(row);
            }
            return n;
        };
        const int itemsBefore = itemCount();
        Search search;
        search.dialog->m_setElements_v(&s.hw, s.root, currentFolder());
        QObject::connect(search.dialog, &SearchDialog::m_goToFile, t.tab.get(), &RecoveryWidget::m_goToFile);
        QVERIFY(search.run());
        QCOMPARE(search.results(), all);

        search.view()->setCurrentIndex(search.rowOf(fifth));
        search.press("SearchShowPushButton");
        QVERIFY(!search.dialog || !search.dialog->isVisible());
        QCOMPARE(currentFolder(), fifth->parent_pSE);
        QCOMPARE(currentRow(), fifth);
        QVERIFY(itemCount() > itemsBefore);
        QVERIFY(treeView->isExpanded(treeView->currentIndex().parent()));

        // All the way down, and a tick over 3000 levels.
        t.tab->m_goToFile(deepest, true);
        QCOMPARE(currentFolder(), deepest->parent_pSE);
        QCOMPARE(currentRow(), deepest);
        STRUCTURE_ELEMENT* top = s.root->firstChild_pSE;
        ElementSelection().m_setTicked_v(top, true);
        QCOMPARE(deepest->checkState_u8, quint8(2));
        const auto fill = [&t](const QModelIndex& index) { t.tab->m_treeViewExpanded(index); };
        QVERIFY(!SearchDialog::m_findTreeIndex(s.root->firstChild_pSE, treeView->currentIndex(), fill).isValid());
    }

    // Each search dialog goes away when it closes, its result model with it, and a running
    // search is stopped first (a thread destroyed while it runs is a fatal warning here).
    void closingDeletesTheDialogAndItsSearch()
    {
        TestTree tree;
        for (int f = 0; f < 100; ++f) {
            STRUCTURE_ELEMENT* folder = tree.folder(tree.root, QStringLiteral("f%1").arg(f));
            for (int i = 0; i < 1000; ++i)
                tree.file(folder, QStringLiteral("x%1").arg(i));
        }
        for (const char* how : {"Cancel", "close", "Show selected"}) {
            auto* dialog = new SearchDialog;
            QPointer<SearchDialog> alive(dialog);
            QPointer<QAbstractItemModel> results(dialog->findChild<QTreeView*>(QStringLiteral("SearchTreeView"))->model());
            dialog->m_setRootElem_v(tree.root);
            dialog->m_setRootCount_v(100100);
            dialog->show();
            dialog->m_startStopSearch();
            if (qstrcmp(how, "Cancel") == 0) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("SearchCancelPushButton")), Qt::LeftButton);
            } else if (qstrcmp(how, "close") == 0) {
                dialog->close();
            } else {
                QTRY_VERIFY(results->rowCount() > 0);
                auto* view = dialog->findChild<QTreeView*>(QStringLiteral("SearchTreeView"));
                view->setCurrentIndex(results->index(0, 0));
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("SearchShowPushButton")), Qt::LeftButton);
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(alive.isNull(), how);
            QVERIFY2(results.isNull(), how);
        }
    }

    void previewAsksForTheCurrentResult()
    {
        TestTree tree;
        STRUCTURE_ELEMENT* file = tree.file(tree.root, QStringLiteral("photo.jpg"), 10);
        Search search;
        search.dialog->m_setRootElem_v(tree.root);
        search.dialog->m_setRootCount_v(1);
        QList<STRUCTURE_ELEMENT*> asked;
        QObject::connect(search.dialog, &SearchDialog::m_previewFile, [&](STRUCTURE_ELEMENT* e) { asked << e; });
        QVERIFY(search.run());
        search.press("SearchPreviewPushButton"); // no current result: nothing
        search.view()->setCurrentIndex(search.rowOf(file));
        search.press("SearchPreviewPushButton");
        QCOMPARE(asked, QList<STRUCTURE_ELEMENT*>{file});
        // Back shows the settings again, the results stay until the next search.
        search.press("SearchBackPushButton");
        QVERIFY(!search.child<QPushButton>("SearchPreviewPushButton")->isVisible());
        QCOMPARE(search.results().size(), 1);
    }

    // A press dragged off Start starts no search, one dragged off Cancel leaves the dialog open.
    void buttonsActOnAClickOnly()
    {
        TestTree tree;
        tree.file(tree.root, QStringLiteral("found"));
        HardwareInterface hw;
        Search search;
        search.dialog->m_setElements_v(&hw, tree.root, nullptr);
        search.child<QLineEdit>("SearchNameLineEdit")->setText(QStringLiteral("*"));
        windowtest::pressAndDragOff(search.child<QPushButton>("SearchStartPushButton"));
        QTest::qWait(50);
        QVERIFY(!search.dialog->m_isSearching_b());
        QVERIFY(search.results().isEmpty());
        QVERIFY(search.run());
        QCOMPARE(search.results().size(), 1);
        windowtest::pressAndDragOff(search.child<QPushButton>("SearchCancelPushButton"));
        QVERIFY(search.dialog && search.dialog->isVisible());
    }
};

QTEST_MAIN(SearchDialogTest)
#include "tst_searchdialog.moc"
