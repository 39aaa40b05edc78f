// The window closing while the Disk Image or the Drive Clone tab copies: the question, the
// copy stopped without a second word about it, and a copy that ends while the question is
// open. Both tabs close through the half they share, so every case runs on each of them.
#include "ui/copy/CopyTabWidget.h"

#include "resources/AppResources.h"
#include "tests/common/Fixtures.h"
#include "tests/copyui/CopyTabHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace copyui;

class CopyCloseTest : public QObject {
    Q_OBJECT

    QString m_dir;
    QString m_source;

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("done");
        QTest::newRow("image") << int(HeldCopy::Image) << "held.img" << "Image created successfully";
        QTest::newRow("clone") << int(HeldCopy::Clone) << "b.img" << "Drive clone created successfully";
    }

    void initTestCase()
    {
        initAppResources();
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        m_dir = fixtures::scratchDir();
        m_source = QDir(m_dir).filePath(QStringLiteral("a.img"));
        QVERIFY(copyFile(disk, m_source));
    }

    void closingDuringACopyAsksThenReportsTheDestinationIncomplete()
    {
        QFETCH_GLOBAL(int, tab);
        QFETCH_GLOBAL(QString, target);
        const QString out = QDir(m_dir).filePath(target);
        HeldCopy copy;
        QVERIFY(copy.start(HeldCopy::Tab(tab), m_source, out));
        CopyTabWidget& widget = copy.widget();
        ScriptedPrompter& prompter = copy.prompter;
        QSignalSpy stopped(&widget, &CopyTabWidget::m_stopActivity);

        prompter.clear();
        QVERIFY(!widget.m_confirmClose_b()); // unscripted: No
        prompter.answer(QMessageBox::Yes);
        QVERIFY(widget.m_confirmClose_b());
        QCOMPARE(prompter.calls.size(), 2);
        QCOMPARE(prompter.calls[1].defaultButton, QMessageBox::No);
        QVERIFY(prompter.calls[1].text.contains(out));

        // The user has agreed to an incomplete destination: closing says it no second time.
        prompter.clear();
        copy.held->releaseLater(200);
        widget.m_stopAndWait_v();
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(copy.text("resultLabel"), QStringLiteral("Stopped by user"));
        QCOMPARE(prompter.messages(), QStringList());
        // The queued end that was still on its way changes nothing more, and asks for no
        // drive detection while the window closes.
        QTest::qWait(50);
        QCOMPARE(copy.detectionsAsked, 0);
        QCOMPARE(stopped.size(), 1);
        QVERIFY(widget.m_confirmClose_b());
    }

    // The copy ends while the closing question is open: the answer is taken against the copy
    // as it is then, so Yes closes over a whole destination without a word about an
    // incomplete one.
    void aCopyEndingDuringTheClosingQuestionClosesQuietly()
    {
        QFETCH_GLOBAL(int, tab);
        QFETCH_GLOBAL(QString, target);
        QFETCH_GLOBAL(QString, done);
        HeldCopy copy;
        QVERIFY(copy.start(HeldCopy::Tab(tab), m_source, QDir(m_dir).filePath(target)));
        CopyTabWidget& widget = copy.widget();
        ScriptedPrompter& prompter = copy.prompter;
        QSignalSpy stopped(&widget, &CopyTabWidget::m_stopActivity);

        prompter.clear();
        prompter.whileAsking = [&](const QString&) {
            copy.held->releaseLater(0);
            QVERIFY(QTest::qWaitFor([&]() { return stopped.size() == 1; }, 30000));
        };
        prompter.answer(QMessageBox::Yes);
        QVERIFY(widget.m_confirmClose_b());
        prompter.whileAsking = nullptr;
        widget.m_stopAndWait_v();
        QCOMPARE(prompter.messages().size(), 1); // the question only
        QCOMPARE(copy.text("resultLabel"), done);
        QCOMPARE(stopped.size(), 1);
    }
};

QTEST_MAIN(CopyCloseTest)
#include "tst_copyclose.moc"
