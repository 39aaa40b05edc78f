// The About dialog shows the version and hands its links to the prompter without closing;
// Close, Escape and the window's close control end it. WebPage turns a link that asks for a
// new window into exactly one linkClicked, and opens no window.

#include "app/AboutDialog.h"
#include "app/WebPage.h"
#include "resources/AppResources.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "ui/ProductLinks.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

namespace {

// Moves the mouse over the label until it hovers the link to `href`, then clicks there, as a
// user would. False when no such link can be hovered.
bool clickLink(QLabel* label, const QString& href)
{
    // Sweeps the label on a grid of odd pixels, (1,1), (3,1), (5,1) and so on, since a QLabel
    // tells nobody where its links lie. The label must already be shown and laid out, or its size
    // and link positions mean nothing here.
    QString hovered;
    QObject::connect(label, &QLabel::linkHovered, label, [&](const QString& link) { hovered = link; });
    for (int y = 1; y < label->height(); y += 2) {
        for (int x = 1; x < label->width(); x += 2) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers the move before it returns, so hovered is already up to date for
            // this point when it is compared.
            QApplication::sendEvent(label, &move);
            if (hovered == href) {
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
                return true;
            }
        }
    }
    return false;
}

} // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. Dialogs and views are locals of the test, so no row inherits state from
// another.
class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initAppResources(); }

    void showsNameVersionAndContact()
    {
        AboutDialog about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Size, minimum and maximum all agree, which is what keeps the user from resizing the
        // dialog.
        QCOMPARE(about.size(), QSize(400, 270));
        QCOMPARE(about.minimumSize(), QSize(400, 270));
        QCOMPARE(about.maximumSize(), QSize(400, 270));
        QCOMPARE(about.windowTitle(), QStringLiteral("About Halvorine™"));
        const QString text = about.findChild<QLabel*>(QStringLiteral("TextLabel"))->text();
        // The markup is part of the match: 1.1 must directly follow the span and end its
        // paragraph, so 1.10 would fail. A version bump has to be made here too.
        QVERIFY(text.contains(QStringLiteral("Version: </span>1.1</p>")));
        QVERIFY(text.contains(ProductLinks::contactMail()));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("InfoLabel"))->text().contains(QStringLiteral("Halvorine™")));
    }

    void linkOpensOnceAndDialogStays_data()
    {
        QTest::addColumn<QString>("labelName");
        // The second column is the object name passed to findChild; both labels must link to the
        // project page.
        QTest::newRow("contact") << "TextLabel";
        QTest::newRow("icon credit") << "label";
    }
    void linkOpensOnceAndDialogStays()
    {
        QFETCH(QString, labelName);
        ScriptedPrompter prompter;
        AboutDialog about;
        // open() returns at once, where exec() would block before the link could be clicked.
        about.open();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(clickLink(about.findChild<QLabel*>(labelName), ProductLinks::projectPage()));
        // A failed comparison leaves the test, so first() below is not reached with an empty list.
        QCOMPARE(prompter.count(ScriptedPrompter::Link), 1);
        QCOMPARE(prompter.calls.first().url, QUrl(ProductLinks::projectPage()));
        QVERIFY(about.isVisible());
    }

    void closeEscapeAndCloseControlEndIt_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("result");
        QTest::newRow("Close") << 0 << int(QDialog::Accepted);
        QTest::newRow("Escape") << 1 << int(QDialog::Rejected);
        QTest::newRow("close control") << 2 << int(QDialog::Rejected);
    }
    void closeEscapeAndCloseControlEndIt()
    {
        QFETCH(int, way);
        QFETCH(int, result);
        AboutDialog about;
        // exec() blocks, so the closing action is queued beforehand and runs inside its event
        // loop. For the Escape row, way is 1, the key is sent to the dialog and exec() returns
        // Rejected.
        QTimer::singleShot(0, &about, [&] {
            if (way == 0)
                QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("ClosePushButton")), Qt::LeftButton);
            else if (way == 1)
                QTest::keyClick(&about, Qt::Key_Escape);
            else
                about.close();
        });
        QCOMPARE(about.exec(), result);
        QVERIFY(!about.isVisible());
    }

    // A local page whose links are a _blank one and a plain one; a click on each is reported
    // once and neither navigates nor opens a window.
    void webPageReportsLinksWithoutNavigating_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("address");
        QTest::newRow("_blank") << "blank" << "https://example.org/new";
        QTest::newRow("plain") << "plain" << "https://example.org/plain";
        QTest::newRow("script window") << "script" << "https://example.org/script";
    }
    void webPageReportsLinksWithoutNavigating()
    {
        QFETCH(QString, id);
        QFETCH(QString, address);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body style=\"margin:0\">"
                   "<p><a id=\"blank\" href=\"https://example.org/new\" target=\"_blank\">new window</a></p>"
                   "<p><a id=\"plain\" href=\"https://example.org/plain\">same window</a></p>"
                   "<p><button id=\"script\" onclick=\"window.open('https://example.org/script')\">script</button></p>"
                   "</body></html>");
        // Closing flushes the buffered page to disk before the view loads it.
        file.close();

        QWebView view;
        auto* page = new WebPage(&view);
        view.setPage(page);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy loaded(&view, &QWebView::loadFinished);
        view.load(QUrl::fromLocalFile(path));
        QVERIFY(loaded.wait(10000));
        // Counted once the view is up, so the view is in the baseline and only a further window
        // changes the number.
        const int windows = QApplication::topLevelWidgets().size();

        QSignalSpy clicked(page, &QWebPage::linkClicked);
        const QRect link = page->mainFrame()->findFirstElement("#" + id).geometry();
        // An id that matches nothing gives an empty rectangle, and the click would then land on an
        // unrelated spot.
        QVERIFY(!link.isEmpty());
        QTest::mouseClick(&view, Qt::LeftButton, {}, link.center());
        QTRY_COMPARE(clicked.count(), 1);
        // The wait above ends at the first signal; this pause lets a late second one arrive and
        // fail the next comparison.
        QTest::qWait(300);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toUrl(), QUrl(address));
        QCOMPARE(page->mainFrame()->url(), QUrl::fromLocalFile(path));
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    }
};

QTEST_MAIN(AboutTest)
#include "tst_about.moc"
