// Ticks and the four selection counters on element trees alone, without a window: random
// clicks keep every folder's state following from its children and the running counters equal
// to a recount; the state a folder's children give it, to the window and to a save; sizes the
// engine could not read; a chain nested thousands deep.

#include "engine/drive/HardDriveClass.h"
#include "engine/fs/ElementSelection.h"
#include "tests/recovery/TickTree.h"

#include <QtTest>

using namespace ticktree;

namespace {

Counts tallied(const ElementSelection::Tally& t)
{
    Counts c;
    c.folders = t.folders;
    c.files = t.files;
    c.size = t.size;
    return c;
}

} // namespace

class ElementSelectionTest : public QObject {
    Q_OBJECT

private slots:
    void randomClicksKeepStatesAndCountersExact_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 7u, 42u, 1234u, 99991u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void randomClicksKeepStatesAndCountersExact()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        Tree tree;
        growRandomly(tree, 200, random);
        ElementSelection::Tally tally;
        ElementSelection selection(&tally);
        for (int click = 0; click < 1000; ++click) {
            STRUCTURE_ELEMENT* elem = tree.all.at(size_t(random.bounded(int(tree.all.size()))));
            // A click on a partial box ticks it, as the views do.
            selection.m_setTicked_v(elem, elem->checkState_u8 != 2);
            Counts expected;
            QVERIFY2(countElements(tree.root, &expected),
                     qPrintable(QStringLiteral("a folder's state does not follow after click %1").arg(click)));
            QCOMPARE(tallied(tally), expected);
            QCOMPARE(tally.sizeLeft, tally.size);
        }
        const ElementSelection::Tally running = tally;
        selection.m_recount_v(tree.root);
        QCOMPARE(tallied(tally), tallied(running));
        QCOMPARE(tally.sizeLeft, running.sizeLeft);
    }

    void childrenGiveTheFolderItsState_data()
    {
        QTest::addColumn<QString>("children"); // f: file, d: folder; then its state 0, 1 or 2
        QTest::addColumn<int>("state");        // in the window
        QTest::addColumn<int>("saved");        // after a save (the folder itself is ticked)
        QTest::newRow("all ticked") << "f2 d2 f2" << 2 << 2;
        QTest::newRow("none ticked") << "f0 d0" << 0 << 0;
        QTest::newRow("mixed") << "f2 f0" << 1 << 1;
        QTest::newRow("a partial sub-folder among ticked") << "f2 d1 f2" << 1 << 1;
        QTest::newRow("a partial file among ticked") << "f2 f1 f2" << 2 << 1;
        QTest::newRow("only a partial file") << "f1" << 1 << 1;
        QTest::newRow("empty folder") << "" << 1 << 2;
    }

    void childrenGiveTheFolderItsState()
    {
        QFETCH(QString, children);
        QFETCH(int, state);
        QFETCH(int, saved);
        Tree tree;
        tree.root = tree.add(nullptr, QString(), true, 5);
        tree.root->checkState_u8 = 2;
        quint64 id = 6;
        for (const QString& c : children.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            STRUCTURE_ELEMENT* e = tree.add(tree.root, c, c.at(0) == QLatin1Char('d'), id++);
            e->checkState_u8 = quint8(c.at(1).digitValue());
        }
        QCOMPARE(int(ElementSelection::m_childrenState_u8(tree.root)), state);
        HardDriveClass drive;
        QCOMPARE(int(drive.m_getElemState_u8(tree.root)), saved);
    }

    void unreadableSizeCountsAsNothing()
    {
        Tree tree;
        tree.root = tree.add(nullptr, QString(), true, 5);
        tree.add(tree.root, QStringLiteral("lost"), false, 6)->size_u64 = ~quint64(0);
        tree.add(tree.root, QStringLiteral("kept"), false, 7)->size_u64 = 1000;
        ElementSelection::Tally tally;
        ElementSelection selection(&tally);
        selection.m_setTicked_v(tree.root, true);
        QCOMPARE(tally.files, 2u);
        QCOMPARE(tally.size, quint64(1000));
        QCOMPARE(tally.sizeLeft, quint64(1000));
        selection.m_setTicked_v(tree.root, false);
        QCOMPARE(tallied(tally), Counts());
        QCOMPARE(tally.sizeLeft, quint64(0));
    }

    void deepChainTicksAndCountsWithoutRecursion()
    {
        constexpr int DEPTH = 20000;
        Tree tree;
        tree.root = tree.add(nullptr, QString(), true, 5);
        STRUCTURE_ELEMENT* folder = tree.root;
        for (int i = 0; i < DEPTH; ++i) {
            tree.add(folder, QStringLiteral("f%1").arg(i), false, quint64(2 * i + 6));
            folder = tree.add(folder, QStringLiteral("d%1").arg(i), true, quint64(2 * i + 7));
        }
        STRUCTURE_ELEMENT* deepestFile = tree.add(folder, QStringLiteral("last"), false, 1);
        ElementSelection::Tally tally;
        ElementSelection selection(&tally);
        selection.m_setTicked_v(tree.root, true);
        QCOMPARE(tally.folders, quint32(DEPTH + 1));
        QCOMPARE(tally.files, quint32(DEPTH + 1));
        // The deepest file off: its folder empties and is no longer counted; every folder
        // above turns partial and stays counted.
        selection.m_setTicked_v(deepestFile, false);
        QCOMPARE(int(folder->checkState_u8), 0);
        QCOMPARE(int(folder->parent_pSE->checkState_u8), 1);
        QCOMPARE(int(tree.root->checkState_u8), 1);
        QCOMPARE(tally.folders, quint32(DEPTH));
        QCOMPARE(tally.files, quint32(DEPTH));
        const ElementSelection::Tally running = tally;
        selection.m_recount_v(tree.root);
        QCOMPARE(tallied(tally), tallied(running));
    }

    void withoutCountersOnlyTheTicksChange()
    {
        // The search results tick this way; the tab recounts when the dialog closes.
        Tree tree;
        tree.root = tree.add(nullptr, QString(), true, 5);
        STRUCTURE_ELEMENT* sub = tree.add(tree.root, QStringLiteral("sub"), true, 6);
        STRUCTURE_ELEMENT* file = tree.add(sub, QStringLiteral("a"), false, 7);
        tree.add(tree.root, QStringLiteral("b"), false, 8);
        ElementSelection().m_setTicked_v(sub, true);
        QCOMPARE(int(file->checkState_u8), 2);
        QCOMPARE(int(tree.root->checkState_u8), 1);
        ElementSelection::Tally tally;
        ElementSelection(&tally).m_recount_v(tree.root);
        QCOMPARE(tally.folders, 2u);
        QCOMPARE(tally.files, 1u);
    }
};

QTEST_GUILESS_MAIN(ElementSelectionTest)
#include "tst_elementselection.moc"
