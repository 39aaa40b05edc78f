// The main window around the drive tree: which tabs and buttons a running job blocks, what
// leaving a shown scan asks, when the source may change, closing while work runs, the
// title-bar drag and the links.

#include "app/AppWindow.h"
#include "app/HelpWidget.h"
#include "tests/common/Fixtures.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowHarness.h"
#include "ui/ProductLinks.h"
#include "ui/copy/CloneWidget.h"
#include "ui/copy/ImageWidget.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWebSettings>
#include <QWebView>
#include <QtTest>

using windowtest::child;

namespace {

const char* const kToolButtons[] = {"refreshToolButton", "openImageToolButton", "newRegionToolButton",
                                    "saveStructToolButton", "loadStructToolButton"};

QTabWidget* mainTabs(AppWindow* window) { return child<QTabWidget>(window, "tabWidget"); }

bool enabled(AppWindow* window, const char* name) { return child<QWidget>(window, name)->isEnabled(); }

// Enabled state of the five tool buttons, in form order: "11100" and so on.
QString toolButtons(AppWindow* window)
{
    QString states;
    for (const char* name : kToolButtons)
        states += enabled(window, name) ? QLatin1Char('1') : QLatin1Char('0');
    return states;
}

// Enabled state of the four main tabs: "1011" and so on.
QString tabStates(AppWindow* window)
{
    QString states;
    for (int i = 0; i < 4; ++i)
        states += mainTabs(window)->isTabEnabled(i) ? QLatin1Char('1') : QLatin1Char('0');
    return states;
}

// Puts a step tab on `page` as the tab's own navigation would, without running its handlers.
void showStep(AppWindow* window, QTabWidget* steps, int page)
{
    while (steps->count() <= page)
        steps->addTab(new QWidget, QStringLiteral("Step %1").arg(steps->count()));
    steps->blockSignals(true);
    steps->setCurrentIndex(page);
    steps->blockSignals(false);
    window->m_recoveryTabChanged(page);
}

// How often `line` stands in the log; -1 without a log.
int logCount(const QString& log, const char* line)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return QString::fromLatin1(file.readAll()).count(QLatin1String(line));
}

int closingLines(const QString& log) { return logCount(log, "CLOSING SOFTWARE -----"); }

QString logPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/app.log"); }

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
    QString m_disk;

    std::unique_ptr<AppWindow> window()
    {
        return windowtest::openWindow({m_disk.isEmpty() ? QStringLiteral("/nonexistent") : m_disk});
    }

private slots:
    void initTestCase()
    {
        windowtest::initApplication();
        QString why;
        m_disk = fixtures::file(QStringLiteral("disk"), QStringLiteral("disk.img"), &why);
    }

    void theFormHasItsSettledShape()
    {
        auto w = window();
        QVERIFY(w);
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w->size(), QSize(860, 720));
        QCOMPARE(w->minimumSize(), QSize(860, 700));
        QStringList tabs;
        for (int i = 0; i < mainTabs(w.get())->count(); ++i)
            tabs << mainTabs(w.get())->tabText(i);
        QCOMPARE(tabs, QStringList({"Data Recovery", "Disk Image", "Drive Clone", "Help"}));
        QCOMPARE(mainTabs(w.get())->currentIndex(), 0);
        QCOMPARE(w->findChild<RecoveryWidget*>()->parentWidget()->objectName(), QStringLiteral("recoveryTab"));
        QCOMPARE(w->findChild<ImageWidget*>()->parentWidget()->objectName(), QStringLiteral("imageTab"));
        QCOMPARE(w->findChild<CloneWidget*>()->parentWidget()->objectName(), QStringLiteral("cloneTab"));
        QCOMPARE(toolButtons(w.get()), QStringLiteral("11111"));
    }

    // Which main tabs and scan-file buttons a job blocks, and that its end gives them back.
    // Each job runs from its own tab, which is the current one.
    void activityBlocksTheOtherTabs_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("ownTab");
        QTest::addColumn<QString>("tabsWhileRunning");
        QTest::addColumn<QString>("buttonsWhileRunning");
        QTest::addColumn<QString>("buttonsAfter");
        QTest::newRow("drive search") << 1 << 0 << "1000" << "11100" << "11111";
        QTest::newRow("partition scan") << 2 << 0 << "1000" << "11100" << "11111";
        QTest::newRow("saving files") << 3 << 0 << "1000" << "11100" << "11111";
        QTest::newRow("image") << 7 << 1 << "0100" << "11100" << "11100";
        QTest::newRow("clone") << 8 << 2 << "0010" << "11100" << "11100";
        for (int code : {0, 4, 5, 6, 9, 255})
            QTest::newRow(qPrintable(QStringLiteral("code %1").arg(code))) << code << 0 << "1111" << "11111"
                                                                           << "11111";
    }
    void activityBlocksTheOtherTabs()
    {
        QFETCH(int, code);
        QFETCH(int, ownTab);
        QFETCH(QString, tabsWhileRunning);
        QFETCH(QString, buttonsWhileRunning);
        QFETCH(QString, buttonsAfter);
        auto w = window();
        QVERIFY(w);
        mainTabs(w.get())->setCurrentIndex(ownTab);
        auto* recovery = w->findChild<RecoveryWidget*>();
        auto* image = w->findChild<ImageWidget*>();
        auto* clone = w->findChild<CloneWidget*>();
        const quint8 c = quint8(code);
        if (ownTab == 1)
            emit image->m_startActivity(c);
        else if (ownTab == 2)
            emit clone->m_startActivity(c);
        else
            emit recovery->m_startActivity(c);
        QCOMPARE(tabStates(w.get()), tabsWhileRunning);
        QCOMPARE(mainTabs(w.get())->currentIndex(), ownTab);
        QCOMPARE(toolButtons(w.get()), buttonsWhileRunning);
        if (ownTab == 1)
            emit image->m_stopActivity(c);
        else if (ownTab == 2)
            emit clone->m_stopActivity(c);
        else
            emit recovery->m_stopActivity(c);
        QCOMPARE(tabStates(w.get()), QStringLiteral("1111"));
        QCOMPARE(toolButtons(w.get()), buttonsAfter);
    }

    // With the Data Recovery tab showing a scan: where the user goes next, what is asked,
    // and which tool buttons are left usable ("" = no question).
    void leavingAShownScan_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("Help asks nothing") << 3 << int(QMessageBox::NoButton) << 3 << "00000";
        QTest::newRow("Disk Image, Cancel") << 1 << int(QMessageBox::Cancel) << 0 << "00011";
        QTest::newRow("Drive Clone, Cancel") << 2 << int(QMessageBox::Cancel) << 0 << "00011";
        QTest::newRow("Disk Image, Ok") << 1 << int(QMessageBox::Ok) << 1 << "00000";
    }
    void leavingAShownScan()
    {
        QFETCH(int, target);
        QFETCH(int, answer);
        QFETCH(int, current);
        QFETCH(QString, buttons);
        auto w = window();
        QVERIFY(w);
        ScriptedPrompter prompter;
        if (answer != QMessageBox::NoButton)
            prompter.answer(QMessageBox::StandardButton(answer));
        showStep(w.get(), w->findChild<RecoveryWidget*>(), 1);
        mainTabs(w.get())->setCurrentIndex(target);
        QCOMPARE(mainTabs(w.get())->currentIndex(), current);
        if (answer == QMessageBox::NoButton) {
            QCOMPARE(prompter.count(ScriptedPrompter::Message), 0);
        } else {
            QCOMPARE(prompter.messages(),
                     QStringList({"Moving to this page will erase current scan info, proceed?"}));
            QCOMPARE(prompter.calls.first().title, QStringLiteral("Halvorine"));
            QCOMPARE(prompter.calls.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
            QCOMPARE(prompter.calls.first().defaultButton, QMessageBox::Cancel); // Return keeps the scan
        }
        // The scan is still shown (the frame tab does not reset itself): the source stays put.
        QCOMPARE(toolButtons(w.get()), buttons);
        QVERIFY(!child<QTreeView>(w.get(), "DriveTreeView")->isEnabled());
    }

    // The route that re-enabled Refresh under a shown scan: Data Recovery → Help → Drive Clone.
    void helpThenCloneKeepsTheSourceFixedUnderAShownScan()
    {
        auto w = window();
        QVERIFY(w);
        ScriptedPrompter prompter;
        showStep(w.get(), w->findChild<RecoveryWidget*>(), 3);
        mainTabs(w.get())->setCurrentIndex(3);
        mainTabs(w.get())->setCurrentIndex(2);
        QCOMPARE(mainTabs(w.get())->currentIndex(), 2);
        QCOMPARE(prompter.count(ScriptedPrompter::Message), 0);
        QCOMPARE(toolButtons(w.get()), QStringLiteral("00000"));
        QVERIFY(!child<QTreeView>(w.get(), "DriveTreeView")->isEnabled());
    }

    // The tree and its buttons come back only when all three step tabs are on their first
    // page and the engine is idle.
    void sourceControlsFollowEveryStepTab_data()
    {
        QTest::addColumn<int>("tab"); // 0 Data Recovery, 1 Disk Image, 2 Drive Clone
        QTest::newRow("Data Recovery") << 0;
        QTest::newRow("Disk Image") << 1;
        QTest::newRow("Drive Clone") << 2;
    }
    void sourceControlsFollowEveryStepTab()
    {
        QFETCH(int, tab);
        auto w = window();
        QVERIFY(w);
        QTabWidget* steps[] = {w->findChild<RecoveryWidget*>(), w->findChild<ImageWidget*>(),
                               w->findChild<CloneWidget*>()};
        showStep(w.get(), steps[tab], 1);
        // Another step tab back on its first page does not free the source.
        showStep(w.get(), steps[(tab + 1) % 3], 0);
        QVERIFY(!child<QTreeView>(w.get(), "DriveTreeView")->isEnabled());
        QCOMPARE(toolButtons(w.get()).left(3), QStringLiteral("000"));
        showStep(w.get(), steps[tab], 0);
        QVERIFY(child<QTreeView>(w.get(), "DriveTreeView")->isEnabled());
        QCOMPARE(toolButtons(w.get()), QStringLiteral("11111"));
    }

    void aDriveSearchTakesTheSourceFromTheCopyTabs()
    {
        if (m_disk.isEmpty())
            QSKIP("FIXTURE-MISSING: disk.img");
        // A second drive, so that Drive Clone has a destination to offer while it has a source.
        const QString other = fixtures::scratchDir() + QStringLiteral("/other.img");
        QVERIFY(windowtest::makeSparseDrive(other, qint64(1) << 20));
        auto w = windowtest::openWindow({m_disk, other});
        QVERIFY(w);
        QAbstractItemModel* destinations = child<QTreeView>(w.get(), "destTreeView")->model();
        QCOMPARE(destinations->rowCount(), 1);
        // The search replaces the partition records of its drive.
        emit w->findChild<RecoveryWidget*>()->m_startActivity(ACTIVITY_DRIVE_SCAN);
        QCOMPARE(destinations->rowCount(), 0);
        QVERIFY(w->m_getRecoverySource_pDRV());
    }

    // With "Create log file" on (the default), the log starts and ends with the window's lines.
    void theLogHasOneStartingAndOneClosingLine()
    {
        {
            auto w = window();
            QVERIFY(w);
            QVERIFY(w->close());
            QVERIFY(!w->isVisible());
        }
        QCOMPARE(logCount(logPath(), "----- "), 2);
        QCOMPARE(logCount(logPath(), " STARTING SOFTWARE -----\r\n\r\n"), 1);
        QCOMPARE(logCount(logPath(), "\r\n\r\n----- "), 1);
        QCOMPARE(closingLines(logPath()), 1);
    }

    // Closing while a job runs asks first; Yes stops the worker and waits for it.
    void closingWhileAJobRunsAsksThenStopsIt()
    {
        const QString big = fixtures::scratchDir() + QStringLiteral("/close.img");
        QVERIFY(windowtest::makeSparseDrive(big, qint64(2) << 30));
        auto w = windowtest::openWindow({big});
        QVERIFY(w);
        HardwareInterface& engine = w->m_hardwareInterface();
        engine.m_setLogEnabled_v(1);
        ScriptedPrompter prompter;
        QCOMPARE(engine.m_startDriveScan_u32(0, 0, ~quint64(0)), 0u);
        emit w->findChild<RecoveryWidget*>()->m_startActivity(ACTIVITY_DRIVE_SCAN);

        prompter.answer(QMessageBox::No);
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QCOMPARE(prompter.count(ScriptedPrompter::Message), 1);
        QCOMPARE(prompter.calls.first().icon, QMessageBox::Question);
        QCOMPARE(prompter.calls.first().buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(engine.isRunning());
        QCOMPARE(closingLines(logPath()), 0);

        prompter.answer(QMessageBox::Yes);
        QVERIFY(w->close());
        QVERIFY(!engine.isRunning());
        QCOMPARE(prompter.count(ScriptedPrompter::Message), 2);
        w.reset();
        QCOMPARE(closingLines(logPath()), 1);
    }

    // The title bar and the facts panel move the window by a drag. A click is a click: only a
    // move past the drag distance with the button held starts a move (a window manager asked
    // to move on the press alone takes the pointer and drops the window where the next click is).
    void dragsMoveTheWindowClicksDoNot_data()
    {
        QTest::addColumn<QString>("area");
        QTest::newRow("title bar") << "topGroupBox";
        QTest::newRow("facts panel") << "BottomGroupBox";
    }
    void dragsMoveTheWindowClicksDoNot()
    {
        QFETCH(QString, area);
        auto w = window();
        QVERIFY(w);
        auto* bar = w->findChild<QWidget*>(area);
        QVERIFY(bar);
        const QPoint start = w->pos();
        const QPoint grab = bar->mapToGlobal(QPoint(60, 10));
        auto send = [&](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, bar->mapFromGlobal(global), global,
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        };
        const int distance = QApplication::startDragDistance();
        // A move with the button held but no press first does not move it.
        send(QEvent::MouseMove, grab + QPoint(30, 20), Qt::LeftButton);
        QCOMPARE(w->pos(), start);
        // A click, and a press that trembles less than the drag distance, start nothing.
        send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
        QCOMPARE(w->pos(), start);
        send(QEvent::MouseButtonRelease, grab, Qt::NoButton);
        QCOMPARE(w->pos(), start);
        send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
        send(QEvent::MouseMove, grab + QPoint(distance - 1, 0), Qt::LeftButton);
        QCOMPARE(w->pos(), start);
        send(QEvent::MouseButtonRelease, grab + QPoint(distance - 1, 0), Qt::NoButton);
        // Past the distance the window follows the cursor from where it was pressed.
        send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
        send(QEvent::MouseMove, grab + QPoint(30, 20), Qt::LeftButton);
        QCOMPARE(w->pos(), start + QPoint(30, 20));
        // Once it is under way it goes on below the drag distance, as far as the cursor goes.
        send(QEvent::MouseMove, grab + QPoint(31, 20), Qt::LeftButton);
        QCOMPARE(w->pos(), start + QPoint(31, 20));
        // The release ends it: a later move with the button held moves nothing.
        send(QEvent::MouseButtonRelease, grab + QPoint(31, 20), Qt::NoButton);
        send(QEvent::MouseMove, grab + QPoint(80, 80), Qt::LeftButton);
        QCOMPARE(w->pos(), start + QPoint(31, 20));
    }

    // A press dragged off a button and let go elsewhere does nothing; a click on it acts. The
    // tool and title-bar buttons, and the start buttons of the copy tabs.
    void buttonsActOnAClickOnly_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* name : kToolButtons)
            QTest::newRow(name) << QString::fromLatin1(name);
        for (const char* name : {"aboutPushButton", "maximizePushButton", "minimizePushButton", "exitPushButton",
                                 "createImagePushButton", "cloneDrivePushButton"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void buttonsActOnAClickOnly()
    {
        QFETCH(QString, button);
        // Clone drive waits for a destination: a second drive gives one to choose.
        const bool clone = button == QLatin1String("cloneDrivePushButton");
        REQUIRE_FIXTURE(second, "disk", QStringLiteral("ntfszero.img"));
        auto w = clone ? windowtest::openWindow({m_disk, second}) : window();
        QVERIFY(w);
        auto* target = w->findChild<QAbstractButton*>(button);
        QVERIFY(target);
        if (clone) {
            auto* destinations = w->findChild<QTreeView*>(QStringLiteral("destTreeView"));
            QVERIFY(destinations && destinations->model()->rowCount() > 0);
            destinations->setCurrentIndex(destinations->model()->index(0, 0));
            QVERIFY(target->isEnabled());
        }
        ScriptedPrompter prompter;
        QSignalSpy detections(&w->m_hardwareInterface(), &HardwareInterface::m_detectingDrivesFinished);
        // Whatever the button opens: boxes and file dialogs through the prompter, modal dialogs.
        int dialogs = 0;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++dialogs;
                modal->close();
            }
        });
        closer.start(10);
        auto effects = [&] {
            QTest::qWait(100);
            return prompter.calls.size() + dialogs + detections.size() + (w->isVisible() ? 0 : 1)
                   + (w->isMaximized() ? 1 : 0) + (w->isMinimized() ? 1 : 0);
        };
        windowtest::pressAndDragOff(target);
        QVERIFY(windowtest::waitForIdle(*w));
        QCOMPARE(effects(), 0);
        QTest::mouseClick(target, Qt::LeftButton);
        QVERIFY(windowtest::waitForIdle(*w));
        QVERIFY(effects() > 0);
    }

    void maximiseTwiceReturnsToTheNormalGeometry()
    {
        auto w = window();
        QVERIFY(w);
        const QRect normal = w->geometry();
        w->m_maximizeWindow();
        QTRY_VERIFY(w->isMaximized());
        w->m_maximizeWindow();
        QTRY_VERIFY(!w->isMaximized());
        QTRY_COMPARE(w->geometry(), normal);
    }

    // Every tool and title-bar button says what it does when the mouse rests on it, and a
    // disabled tool button draws its caption grey like its icon instead of keeping it blue.
    void buttonsExplainThemselvesAndGreyOutWhenDisabled()
    {
        auto w = window();
        QVERIFY(w);
        // The title bar's four and the five tool buttons, then Back and Forward of the Help tab.
        QList<QAbstractButton*> buttons = child<QGroupBox>(w.get(), "topGroupBox")->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 9);
        buttons += w->findChild<HelpWidget*>()->findChildren<QAbstractButton*>(QRegularExpression("^Help.*Button$"));
        QCOMPARE(buttons.size(), 11);
        for (QAbstractButton* button : buttons)
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));

        // The Help tab disables all five tool buttons.
        auto coloured = [](QWidget* button) {
            const QImage image = button->grab().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue())) > 48)
                        return true;
                }
            return false;
        };
        for (const char* name : kToolButtons)
            QVERIFY2(coloured(child<QWidget>(w.get(), name)), name);
        mainTabs(w.get())->setCurrentIndex(3);
        QCOMPARE(toolButtons(w.get()), QStringLiteral("00000"));
        for (const char* name : kToolButtons)
            QVERIFY2(!coloured(child<QWidget>(w.get(), name)), name);
    }

    // The share links go to the browser through the prompter, each pointing at the product's
    // page; the hidden social view shows a local page, never one from the network.
    void linksOpenInTheBrowserAndNothingLoadsFromTheNetwork()
    {
        auto w = window();
        QVERIFY(w);
        ScriptedPrompter prompter;
        auto* portals = child<QLabel>(w.get(), "PortalsLabel");
        QVERIFY(portals->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        QStringList links;
        for (auto it = href.globalMatch(portals->text()); it.hasNext();)
            links << it.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        QCOMPARE(links.size(), 4);
        for (const QString& link : links) {
            emit portals->linkActivated(link);
            const QUrl url = prompter.calls.last().url;
            QVERIFY2(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("mailto"),
                     qPrintable(url.toString()));
            QVERIFY2(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1())
                         .contains(ProductLinks::projectPage()),
                     qPrintable(url.toString()));
        }
        QCOMPARE(prompter.count(ScriptedPrompter::Link), 4);

        auto* social = child<QWebView>(w.get(), "SocialWebView");
        QVERIFY(!social->isVisible());
        QCOMPARE(social->url().scheme(), QStringLiteral("qrc"));
        QVERIFY(!QWebSettings::globalSettings()->testAttribute(QWebSettings::PluginsEnabled));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
