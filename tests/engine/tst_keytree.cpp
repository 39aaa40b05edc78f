// The key tree: its split shape, the order of equal keys, and lookups against std::multimap.
#include "engine/fs/KeyTree.h"
#include "engine/fs/StructureElement.h"

#include <QRandomGenerator>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

// Tests the tree that maps 64-bit keys to elements, first on small trees with known shapes and
// answers, then on large key sets compared with a std::multimap. The fixture owns the elements and
// the tree only points to them, so they must outlive its use. Qt Test calls cleanup after each
// test and each data row, which frees them once the local tree is gone.
class KeyTreeTest : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<STRUCTURE_ELEMENT>> m_elems;

    // The id equals the key in most tests, so a result shows which key it came from. The returned
    // pointer stays valid when the vector grows, because only the unique_ptr moves.
    STRUCTURE_ELEMENT* elem(quint64 id)
    {
        m_elems.push_back(std::make_unique<STRUCTURE_ELEMENT>());
        m_elems.back()->id_u64 = id;
        return m_elems.back().get();
    }

private slots:
    void cleanup() { m_elems.clear(); }

    void rootSplitsAt256Keys()
    {
        KeyTree tree;
        for (quint64 k = 1; k <= 255; ++k)
            tree.insert(elem(k), k);
        // 255 is the most an eight-bit count can hold, and the root still points straight at
        // entries.
        QCOMPARE(int(tree.root()->count_u8), 255);
        QVERIFY(tree.root()->child(0)->isEntry_u8);
        tree.insert(elem(256), 256);
        KeyTreeNode* root = tree.root();
        QCOMPARE(int(root->count_u8), 2);
        QCOMPARE(root->key(0), quint64(1));
        // The 256th key splits the node: keys 1 to 127 go left and 128 to 256 go right, giving 127
        // and 129. The new root records the lowest key of each half.
        QCOMPARE(root->key(1), quint64(128));
        QCOMPARE(int(root->child(0)->count_u8), 127);
        QCOMPARE(int(root->child(1)->count_u8), 129);
        QCOMPARE(root->child(1)->key(128), quint64(256));
    }

    void equalKeysFindTheLastInserted()
    {
        KeyTree tree;
        QVERIFY(!tree.find(5));
        STRUCTURE_ELEMENT* first = elem(5);
        STRUCTURE_ELEMENT* second = elem(5);
        tree.insert(first, 5);
        tree.insert(second, 5);
        QCOMPARE(tree.find(5)->elem_pSE, second);
        QCOMPARE(tree.findExact(5), second);
    }

    // find returns the entry with the largest key not above the one asked for, so 15 gives 10.
    // Below the smallest key it falls back to the smallest entry, so 3 also gives 10. findExact
    // must reject both.
    void smallerKeyFindsSmallestEntry()
    {
        KeyTree tree;
        tree.insert(elem(10), 10);
        tree.insert(elem(20), 20);
        QCOMPARE(tree.find(3)->elem_pSE->id_u64, quint64(10));
        QVERIFY(!tree.findExact(3));
        QCOMPARE(tree.find(15)->elem_pSE->id_u64, quint64(10));
        QVERIFY(!tree.findExact(15));
    }

    // Random and adversarial key orders, checked against std::multimap: every key inserted is
    // found, and a key never inserted is never reported as found.
    void matchesMultimap_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("count");
        QTest::newRow("random wide") << 0 << 60000;
        QTest::newRow("random narrow with repeats") << 1 << 60000;
        QTest::newRow("descending") << 2 << 40000;
        QTest::newRow("ascending") << 3 << 40000;
        // Many keys below the recorded key of a first child before it splits.
        QTest::newRow("high then low") << 4 << 40000;
    }
    void matchesMultimap()
    {
        QFETCH(int, order);
        QFETCH(int, count);
        // The seed depends only on the row, so a failure can be repeated with the same keys.
        QRandomGenerator rng(quint32(1234 + order));
        std::vector<quint64> keys;
        for (int i = 0; i < count; ++i) {
            switch (order) {
            case 0: keys.push_back(rng.generate64()); break;
            case 1: keys.push_back(rng.bounded(5000)); break;
            case 2: keys.push_back(quint64(count - i) * 3); break;
            case 3: keys.push_back(quint64(i) * 3); break;
            // The first 300 keys, from 1000000 up, force a split. The rest run down from 79400 to
            // 2, each below every key already stored.
            case 4: keys.push_back(i < 300 ? 1000000 + i : quint64(count - i) * 2); break;
            }
        }
        KeyTree tree;
        std::multimap<quint64, STRUCTURE_ELEMENT*> model;
        for (quint64 k : keys) {
            STRUCTURE_ELEMENT* e = elem(k);
            tree.insert(e, k);
            model.emplace(k, e);
        }
        for (quint64 k : keys) {
            STRUCTURE_ELEMENT* found = tree.findExact(k);
            QVERIFY2(found, qPrintable(QString::number(k)));
            QCOMPARE(found->id_u64, k);
            // std::multimap keeps equal keys in insertion order, so the entry just before
            // upper_bound is the newest.
            QCOMPARE(found, std::prev(model.upper_bound(k))->second); // the last one inserted
        }
        for (int i = 0; i < 2000; ++i) {
            // For the rows with keys in steps of 3, the range reaches just past the largest key,
            // so probes hit stored keys, gaps and values beyond the end.
            const quint64 probe = order == 0 ? rng.generate64() : rng.bounded(3 * count + 10);
            STRUCTURE_ELEMENT* found = tree.findExact(probe);
            QCOMPARE(found != nullptr, model.count(probe) > 0);
        }
    }

    void clearingLeavesElementsAlone()
    {
        STRUCTURE_ELEMENT* parent = elem(1);
        STRUCTURE_ELEMENT* child = elem(2);
        linkChildFirst(parent, child);
        {
            // The same two elements are stored under 1000 keys, enough to split nodes. The inner
            // scope also runs the tree's destructor before the links are checked.
            KeyTree tree;
            for (quint64 k = 0; k < 1000; ++k)
                tree.insert(k % 2 ? parent : child, k);
            tree.clear();
            QCOMPARE(tree.root()->count_u8, quint8(0));
        }
        QCOMPARE(parent->firstChild_pSE, child);
        QCOMPARE(child->parent_pSE, parent);
    }
};

QTEST_GUILESS_MAIN(KeyTreeTest)
#include "tst_keytree.moc"
