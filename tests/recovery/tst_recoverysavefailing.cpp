// The Data Recovery tab saving from a failing disk: after the save it tells how many files
// were saved with unreadable parts filled with zeros, beside how many could not be saved.

#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

class RecoverySaveFailingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initAppResources(); }

    // big.bin has one unreadable sector; with tailUnreadable every sector of tail.bin is one too.
    void saveTellsFilesSavedWithZeros_data()
    {
        QTest::addColumn<bool>("tailUnreadable");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("one file with a bad sector")
            << false << QStringList{QStringLiteral("Files saved with unreadable parts (filled with zeros): 1.")};
        QTest::newRow("and one with nothing readable")
            << true
            << QStringList{QStringLiteral("Files saved with unreadable parts (filled with zeros): 1.\n"
                                          "Files that could not be saved: 1.")};
    }
    void saveTellsFilesSavedWithZeros()
    {
        QFETCH(bool, tailUnreadable);
        QFETCH(QStringList, messages);
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        REQUIRE_FIXTURE(sources, "savefailing", "fat16.src");
        const QByteArray bytes = readFile(image);
        const qint64 bigAt = bytes.indexOf(readFile(sources + QStringLiteral("/big.bin")));
        const qint64 tailAt = bytes.indexOf(readFile(sources + QStringLiteral("/tail.bin")));
        QVERIFY(bigAt > 0 && tailAt > 0);
        QVector<quint64> bad{quint64(bigAt / 512 + 585)};
        for (qint64 s = 0; tailUnreadable && s < 10; ++s)
            bad << quint64(tailAt / 512 + s);
        BadSectorDisk disk(image, bad);
        REQUIRE_READY(disk);

        ScriptedPrompter prompter;
        EngineOnImages e;
        QVERIFY(e.detect({disk.path()}));
        TabOnEngine t(&e.hw);
        t.tab->m_setSourceDrive_v(e.partition(0, 0));
        t.widget<QRadioButton>("DeletedPartRadioButton")->setChecked(true);
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(t.waitIdle());
        t.treeItem(QStringLiteral("Root"))->setCheckState(Qt::Checked);
        QTemporaryDir target;
        prompter.answerFile(target.path());
        t.widget<QPushButton>("savePushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(), messages);
    }
};

QTEST_MAIN(RecoverySaveFailingTest)
#include "tst_recoverysavefailing.moc"
