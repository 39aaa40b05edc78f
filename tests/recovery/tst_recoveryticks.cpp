// Tri-state ticks and the selection counters: random clicks in the tree and the table on a
// generated element tree keep every folder's state and the four counters exact; twin folders
// tick the right item; a tree nested thousands deep ticks and counts without recursion.

#include "resources/AppResources.h"
#include "tests/common/Fixtures.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/recovery/TickTree.h"
#include "tests/uicommon/ScriptedPrompter.h"

#include <QFont>
#include <QPushButton>
#include <QRadioButton>
#include "ui/recovery/ElemsSortModel.h"
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <vector>

namespace {

using namespace ticktree;

// Hands the tree to the tab and waits until the tab reports no running threads. The result is what
// waitUntil returns, so check it before reading the model.
bool build(TabOnEngine& t, STRUCTURE_ELEMENT* root)
{
    t.tab->m_buildTree(root);
    return waitUntil([&]() { return !t.tab->m_hasThreads_b(); });
}

QList<QStandardItem*> allItems(QStandardItemModel* model)
{
    // Walks with its own stack, so nesting depth costs no call frames. The order is the same for
    // the same model, which keeps seeded picks repeatable. The invisible root is a starting point
    // only and stays out of the result.
    QList<QStandardItem*> out;
    std::vector<QStandardItem*> stack{model->invisibleRootItem()};
    while (!stack.empty()) {
        QStandardItem* item = stack.back();
        stack.pop_back();
        if (item != model->invisibleRootItem())
            out << item;
        for (int row = 0; row < item->rowCount(); ++row)
            stack.push_back(item->child(row, 0));
    }
    return out;
}

} // namespace

// Each test makes its own engine, tab and elements, so no ticks or counters carry over from one to
// the next.
class RecoveryTicksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initAppResources(); }

    void randomClicksKeepStatesAndCountersExact_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 7u, 42u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void randomClicksKeepStatesAndCountersExact()
    {
        QFETCH(quint32, seed);
        // One seeded generator feeds both the tree and the clicks, so a failing seed replays
        // exactly. An added or removed draw shifts all the later ones.
        QRandomGenerator random(seed);
        // Declared before the engine and the tab, so it is destroyed after them: the tab is given
        // pointers into this tree.
        Tree tree;
        growRandomly(tree, 150, random);
        HardwareInterface hw;
        TabOnEngine t(&hw);
        QVERIFY(build(t, tree.root));
        QStandardItemModel* model = t.tab->m_getTreeModel();
        QSortFilterProxyModel* sort = t.table();
        auto* view = t.tab->findChild<QTreeView*>("elemsTreeView");
        for (int click = 0; click < 400; ++click) {
            // Collected anew for each click, because expanding a folder adds items that later
            // clicks should be able to hit.
            const QList<QStandardItem*> items = allItems(model);
            QStandardItem* item = items.at(int(random.bounded(items.size())));
            switch (random.bounded(3)) {
            case 0: // open a folder: its sub-folders get items one level ahead
                view->expand(item->index());
                break;
            case 1: // a click on a tree item's box
                // Only a full tick turns into no tick; a partly ticked folder becomes fully
                // ticked.
                item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                break;
            default: { // a click on a box in the table of that folder
                // Making the folder current fills the table with its contents. A folder with no
                // rows leaves nothing to click, so that round ends without a change.
                view->setCurrentIndex(item->index());
                if (sort->rowCount() == 0)
                    break;
                const QModelIndex row = sort->index(int(random.bounded(sort->rowCount())), 0);
                const int shown = row.data(Qt::CheckStateRole).toInt();
                // The state is read and written through the proxy's index, so the click lands on
                // the row as sorted, not on the source row of the same number.
                sort->setData(row, shown == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
                break;
            }
            }
        }
        Counts expected;
        // The expected counts come from the elements alone, not from the tab or the engine, so
        // they can disagree with the counters under test.
        QVERIFY2(countElements(tree.root, &expected), "a folder's state does not follow from its children");
        // Compared before the recount below, since a full recount would hide drift left by the
        // click-by-click updates.
        QCOMPARE(counters(hw), expected);
        // Tree items mirror their elements.
        for (QStandardItem* item : allItems(model))
            QCOMPARE(int(item->checkState()),
                     int(item->data(Qt::UserRole).value<STRUCTURE_ELEMENT*>()->checkState_u8));
        t.tab->m_recountAll_v();
        QCOMPARE(counters(hw), expected);
        // Nothing has been saved yet, so the size left is still the whole selected size.
        QCOMPARE(hw.m_getSelectedSizeLeft_u64(), expected.size);
    }

    void twinFoldersTickTheRightItem()
    {
        // A deleted folder and its re-created twin: same name, same first cluster.
        Tree tree;
        tree.root = tree.add(nullptr, QString(), true, 5);
        // Name and cluster 40 match those of the second twin, so the checks below tell the two
        // apart by element pointer. Each twin also holds a subfolder, which shows whether the tick
        // went down the right branch.
        STRUCTURE_ELEMENT* old = tree.add(tree.root, QStringLiteral("twin"), true, 40);
        old->isDeleted_u8 = 1;
        tree.add(old, QStringLiteral("old.txt"), false, 41);
        tree.add(tree.add(old, QStringLiteral("oldsub"), true, 42), QStringLiteral("x"), false, 43);
        STRUCTURE_ELEMENT* fresh = tree.add(tree.root, QStringLiteral("twin"), true, 40);
        tree.add(fresh, QStringLiteral("new.txt"), false, 44);
        tree.add(tree.add(fresh, QStringLiteral("newsub"), true, 45), QStringLiteral("y"), false, 46);
        HardwareInterface hw;
        TabOnEngine t(&hw);
        QVERIFY(build(t, tree.root));
        QSortFilterProxyModel* sort = t.table();
        // Searched by element, because the name fits two rows and the sort order is not assumed.
        QModelIndex freshRow;
        for (int row = 0; row < sort->rowCount(); ++row)
            if (sort->index(row, 0).data(Qt::UserRole).value<STRUCTURE_ELEMENT*>() == fresh)
                freshRow = sort->index(row, 0);
        QVERIFY(freshRow.isValid());
        sort->setData(freshRow, Qt::Checked, Qt::CheckStateRole);
        QStandardItem* root = t.tab->m_getTreeModel()->item(0, 0);
        for (int row = 0; row < root->rowCount(); ++row) {
            QStandardItem* item = root->child(row, 0);
            const bool isFresh = item->data(Qt::UserRole).value<STRUCTURE_ELEMENT*>() == fresh;
            QCOMPARE(item->checkState(), isFresh ? Qt::Checked : Qt::Unchecked);
            QCOMPARE(item->child(0, 0)->checkState(), isFresh ? Qt::Checked : Qt::Unchecked);
        }
        // The two files are new.txt and y. A tick on the wrong twin would also give 2, from
        // old.txt and x, so the state checks above are needed as well.
        QCOMPARE(hw.m_getSelectedFiles_u32(), 2u);
        // A double-click opens the twin that was clicked.
        t.tab->m_elemsTableChanged(freshRow);
        auto* view = t.tab->findChild<QTreeView*>("elemsTreeView");
        QCOMPARE(view->currentIndex().data(Qt::UserRole).value<STRUCTURE_ELEMENT*>(), fresh);
    }

    // A deleted folder looks the same in the folder tree as in the table: struck through, at
    // the levels the build makes and at the ones made when a folder is opened; live folders not.
    void deletedFoldersLookDeletedInTreeAndTable()
    {
        Tree tree;
        tree.root = tree.add(nullptr, QString(), true, 5);
        STRUCTURE_ELEMENT* gone = tree.add(tree.root, QStringLiteral("gone"), true, 10);
        gone->isDeleted_u8 = 1;
        STRUCTURE_ELEMENT* live = tree.add(tree.root, QStringLiteral("live"), true, 11);
        STRUCTURE_ELEMENT* middle = tree.add(live, QStringLiteral("middle"), true, 12);
        STRUCTURE_ELEMENT* deep = tree.add(middle, QStringLiteral("deep gone"), true, 13);
        deep->isDeleted_u8 = 1;
        tree.add(middle, QStringLiteral("deep live"), true, 14);
        HardwareInterface hw;
        TabOnEngine t(&hw);
        QVERIFY(build(t, tree.root));
        auto* view = t.tab->findChild<QTreeView*>("elemsTreeView");
        // The build already made the item for middle; opening live adds the items below middle,
        // which the list that follows looks up.
        view->expand(t.treeItem(QStringLiteral("Root/live"))->index()); // makes the third level
        const QList<QPair<QString, bool>> folders = {{"Root/gone", true},
                                                     {"Root/live", false},
                                                     {"Root/live/middle", false},
                                                     {"Root/live/middle/deep gone", true},
                                                     {"Root/live/middle/deep live", false}};
        for (const auto& folder : folders) {
            QStandardItem* item = t.treeItem(folder.first);
            QVERIFY2(item, qPrintable(folder.first));
            // Without a font set, value<QFont>() gives a default font that is not struck through,
            // so live folders need no font of their own.
            QCOMPARE(item->index().data(Qt::FontRole).value<QFont>().strikeOut(), folder.second);
        }
        // The table shows the same folders the same way.
        view->setCurrentIndex(t.treeItem(QStringLiteral("Root/live/middle"))->index());
        QSortFilterProxyModel* sort = t.table();
        // Checked first, so that the loop cannot pass on an empty table.
        QCOMPARE(sort->rowCount(), 2);
        for (int row = 0; row < sort->rowCount(); ++row) {
            const QModelIndex index = sort->index(row, 0);
            QCOMPARE(index.data(Qt::FontRole).value<QFont>().strikeOut(),
                     index.data(Qt::UserRole).value<STRUCTURE_ELEMENT*>() == deep);
        }
    }

    void deeplyNestedFoldersTickAndCount()
    {
        REQUIRE_FIXTURE(deep, "fat", "fat16-deep.img");
        ScriptedPrompter prompter;
        EngineOnImages e;
        QVERIFY(e.detect({deep}));
        TabOnEngine t(&e.hw);
        // Falls back to the whole drive when there is no partition record; the type check below
        // then skips the test instead of failing it.
        DRIVE_INFO* source = e.partition(0, 0);
        if (!source)
            source = e.drive(0);
        QVERIFY(source);
        t.tab->m_setSourceDrive_v(source);
        if (source->driveType_u8 != DRIVE_TYPE_PARTITION)
            QSKIP("the deep volume is not listed as a partition");
        t.tab->findChild<QRadioButton*>("DefaultPartRadioButton")->setChecked(true);
        t.tab->findChild<QPushButton*>("scanPushButton")->click();
        QVERIFY(t.waitIdle(300000));
        STRUCTURE_ELEMENT* root = t.tab->m_getRootElem_pSE();
        QVERIFY(root);
        int depth = 0;
        // Each entry pairs an element with its level: the root is 0, its children 1. The walk
        // avoids recursion for the same reason as the code under test.
        std::vector<std::pair<STRUCTURE_ELEMENT*, int>> stack{{root, 0}};
        while (!stack.empty()) {
            // Copied, not bound by reference, because pop_back destroys the entry.
            const auto [elem, level] = stack.back();
            stack.pop_back();
            depth = std::max(depth, level);
            for (STRUCTURE_ELEMENT* c = elem->firstChild_pSE; c; c = c->next_pSE)
                stack.push_back({c, level + 1});
        }
        // Guards the premise: on a shallow tree the rest would pass without showing anything about
        // depth.
        QVERIFY2(depth > 1000, qPrintable(QString::number(depth)));
        QStandardItem* rootItem = t.tab->m_getTreeModel()->item(0, 0);
        // No folder was expanded here, so this one tick must also reach elements far below the
        // items made so far.
        rootItem->setCheckState(Qt::Checked);
        Counts expected;
        QVERIFY(countElements(root, &expected));
        QVERIFY(expected.folders > 1000);
        QCOMPARE(counters(e.hw), expected);
        t.tab->m_recountAll_v();
        QCOMPARE(counters(e.hw), expected);
        // Unticking has to travel the same depth and bring the counters back to those of a fresh
        // Counts.
        rootItem->setCheckState(Qt::Unchecked);
        QCOMPARE(counters(e.hw), Counts());
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(RecoveryTicksTest)
#include "tst_recoveryticks.moc"
