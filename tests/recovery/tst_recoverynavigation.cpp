// Which steps of the Data Recovery tab may be entered, asked of the rule alone: the step
// reached, a partition source, a built tree and the engine's running operation.

#include "engine/drive/EngineRecords.h"
#include "ui/recovery/RecoveryNavigation.h"

#include <QtTest>

class RecoveryNavigationTest : public QObject {
    Q_OBJECT

private slots:
    void enabledSteps_data()
    {
        QTest::addColumn<int>("reached");
        QTest::addColumn<bool>("partitionSource");
        QTest::addColumn<bool>("treeBuilt");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("enabled");
        const int idle = OPERATION_NONE;
        QTest::newRow("start") << 0 << false << false << idle << "11000";
        QTest::newRow("drive search shown") << 1 << false << false << idle << "11100";
        QTest::newRow("partition scan shown") << 1 << true << false << idle << "11010";
        QTest::newRow("found partition scanned") << 2 << false << false << idle << "11110";
        QTest::newRow("tree, partition source") << 3 << true << true << idle << "11011";
        QTest::newRow("back to scan, tree kept") << 1 << false << true << idle << "11110";
        QTest::newRow("partition source, any step") << 4 << true << false << idle << "11011";
        QTest::newRow("saving page") << 4 << false << false << idle << "11111";
        QTest::newRow("drive search running") << 1 << false << false << int(OPERATION_SCAN_DRIVE) << "01100";
        QTest::newRow("partition scan running, tree kept")
            << 1 << true << true << int(OPERATION_SCAN_PARTITION) << "01000";
        QTest::newRow("scan file saving") << 1 << false << true << int(OPERATION_SAVE_STRUCT) << "01100";
        QTest::newRow("scan file loading") << 1 << false << false << int(OPERATION_LOAD_STRUCT) << "01100";
        QTest::newRow("files saving") << 4 << false << true << int(OPERATION_RECOVER_FILES) << "00001";
        QTest::newRow("drive detection changes nothing") << 0 << false << false << int(OPERATION_GET_DRIVES)
                                                         << "11000";
    }

    void enabledSteps()
    {
        QFETCH(int, reached);
        QFETCH(bool, partitionSource);
        QFETCH(bool, treeBuilt);
        QFETCH(int, operation);
        QFETCH(QString, enabled);
        RecoveryNavigation::State state;
        state.reached = reached;
        state.partitionSource = partitionSource;
        state.treeBuilt = treeBuilt;
        state.operation = quint8(operation);
        const RecoveryNavigation::Steps steps = RecoveryNavigation::steps(state);
        QString shown;
        for (bool on : steps.enabled)
            shown += on ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(shown, enabled);
        QCOMPARE(steps.current, reached);
    }
};

QTEST_GUILESS_MAIN(RecoveryNavigationTest)
#include "tst_recoverynavigation.moc"
