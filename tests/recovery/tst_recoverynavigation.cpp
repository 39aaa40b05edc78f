// Which steps of the Data Recovery tab may be entered, asked of the rule alone: the step
// reached, a partition source, a built tree and the engine's running operation; and which
// page a saved or loaded scan file shows.

#include "engine/drive/EngineRecords.h"
#include "ui/recovery/RecoveryNavigation.h"

#include <QtTest>

using RecoveryNavigation::Step;
// Both types are column types in the tables below. QTest stores each cell through Qt's meta-type
// system, so they are made known to it here, at global scope as the macro requires.
Q_DECLARE_METATYPE(RecoveryNavigation::Step)
Q_DECLARE_METATYPE(std::optional<RecoveryNavigation::Step>)

class RecoveryNavigationTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs this with enabledSteps() by the _data suffix and runs that test once for each
    // row.
    void enabledSteps_data()
    {
        QTest::addColumn<Step>("reached");
        QTest::addColumn<bool>("partitionSource");
        QTest::addColumn<bool>("treeBuilt");
        QTest::addColumn<int>("operation");
        // One character per step, in the order Options, Scan, Found, Tree, Save: "11010" lets the
        // user enter Options, Scan and Tree only.
        QTest::addColumn<QString>("enabled");
        // QTest checks a streamed value's type against its column and does not convert it, so
        // operations go in as int.
        const int idle = OPERATION_NONE;
        QTest::newRow("start") << Step::Options << false << false << idle << "11000";
        QTest::newRow("drive search shown") << Step::Scan << false << false << idle << "11100";
        QTest::newRow("partition scan shown") << Step::Scan << true << false << idle << "11010";
        QTest::newRow("found partition scanned") << Step::Found << false << false << idle << "11110";
        QTest::newRow("tree, partition source") << Step::Tree << true << true << idle << "11011";
        // The step reached is Scan, yet Tree stays open because a tree exists: "11110" against
        // "11100" in the drive search row.
        QTest::newRow("back to scan, tree kept") << Step::Scan << false << true << idle << "11110";
        // A partition source keeps Found closed however far the user got.
        QTest::newRow("partition source, any step") << Step::Save << true << false << idle << "11011";
        QTest::newRow("saving page") << Step::Save << false << false << idle << "11111";
        QTest::newRow("drive search running") << Step::Scan << false << false << int(OPERATION_SCAN_DRIVE) << "01100";
        // A running operation outweighs the kept tree: Tree closes along with Options, leaving
        // only Scan.
        QTest::newRow("partition scan running, tree kept")
            << Step::Scan << true << true << int(OPERATION_SCAN_PARTITION) << "01000";
        QTest::newRow("scan file saving") << Step::Scan << false << true << int(OPERATION_SAVE_STRUCT) << "01100";
        QTest::newRow("scan file loading") << Step::Scan << false << false << int(OPERATION_LOAD_STRUCT) << "01100";
        QTest::newRow("files saving") << Step::Save << false << true << int(OPERATION_RECOVER_FILES) << "00001";
        QTest::newRow("drive detection changes nothing")
            << Step::Options << false << false << int(OPERATION_GET_DRIVES) << "11000";
    }

    void enabledSteps()
    {
        QFETCH(Step, reached);
        QFETCH(bool, partitionSource);
        QFETCH(bool, treeBuilt);
        QFETCH(int, operation);
        QFETCH(QString, enabled);
        RecoveryNavigation::State state;
        state.reached = reached;
        state.partitionSource = partitionSource;
        state.treeBuilt = treeBuilt;
        // The column is int but the state holds a quint8, so an operation code must fit in 0 to
        // 255.
        state.operation = quint8(operation);
        const RecoveryNavigation::Steps steps = RecoveryNavigation::steps(state);
        QString shown;
        // Building the same pattern as the table makes a failed comparison print both, showing
        // which step differs.
        for (bool on : steps.enabled)
            shown += on ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(shown, enabled);
        QVERIFY(steps.current == reached);
    }

    // The engine's results are no page numbers: each is turned into the page it shows here.
    void pageAfterScanFile_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<std::optional<Step>>("page");
        const std::optional<Step> none;
        const int save = OPERATION_SAVE_STRUCT, load = OPERATION_LOAD_STRUCT;
        // The optional is spelled out because a bare Step would not match the column's type.
        QTest::newRow("whole drive saved") << save << quint32(SAVE_STRUCT_DRIVE) << std::optional<Step>(Step::Found);
        QTest::newRow("partition saved") << save << quint32(SAVE_STRUCT_PARTITION) << std::optional<Step>(Step::Tree);
        QTest::newRow("save failed") << save << ~quint32(0) << none;
        QTest::newRow("whole drive loaded") << load << quint32(LOAD_STRUCT_DRIVE) << std::optional<Step>(Step::Found);
        QTest::newRow("partition loaded") << load << quint32(LOAD_STRUCT_PARTITION) << std::optional<Step>(Step::Tree);
        QTest::newRow("file not opened") << load << 423u << none;
        QTest::newRow("file not read") << load << 0xFFFFu << none;
        // A result counts only together with its operation: one from a drive scan gives no page.
        QTest::newRow("no scan-file operation") << int(OPERATION_SCAN_DRIVE) << 0u << none;
    }

    void pageAfterScanFile()
    {
        QFETCH(int, operation);
        QFETCH(quint32, result);
        QFETCH(std::optional<Step>, page);
        // Two empty optionals compare equal, so the failure rows pass only when no page is
        // returned.
        QVERIFY(RecoveryNavigation::pageAfterScanFile(quint8(operation), result) == page);
    }
};

// Runs on a QCoreApplication, so no display is needed; a test that creates widgets could not use
// this main.
QTEST_GUILESS_MAIN(RecoveryNavigationTest)
#include "tst_recoverynavigation.moc"
