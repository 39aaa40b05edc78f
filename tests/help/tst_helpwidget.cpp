// The Help tab: help addresses map to page files in the documentation folder, the contents
// and the index of a real collection open their pages (at their anchors), a missing collection
// leaves empty tabs and writes nothing, links leave the guide only through the prompter, a
// keyword of several pages asks which, and Back and Forward walk the pages shown.

#include "app/HelpBrowser.h"
#include "app/HelpWidget.h"
#include "resources/AppResources.h"
#include "tests/uicommon/ScriptedPrompter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpIndexWidget>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Builds a small guide with the real help generator in a temporary folder, then drives the help
// widget, its browser and the chooser dialog with clicks, keys and direct calls. The collection is
// made once in initTestCase and shared through m_docs; the tests of the whole widget each create a
// fresh HelpPage, so no shown page or history carries over. Tests that use the contents or the
// index first wait for the engine's background work. Results are read from the browser's source
// address, its scroll bar and the calls a ScriptedPrompter recorded.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(text);
}

// The tests lean on two traits of this page. Its four links are reached by their position, so
// their order matters: second.html, the site, the mail address, "#deep". And the filler pushes the
// "deep" anchor well below a window 300 or 400 pixels high, so a scroll value above 0 shows that
// the anchor was followed.
QByteArray longIntroPage()
{
    QByteArray page = "<html><head><title>Intro</title></head><body><h1>Intro</h1>"
                      "<p><a href=\"second.html\">Second page</a> <a href=\"https://example.org/site\">Site</a> "
                      "<a href=\"mailto:help@example.org\">Mail</a> <a href=\"#deep\">Down</a></p>";
    for (int i = 0; i < 120; ++i)
        page += "<p>Filler paragraph " + QByteArray::number(i) + "</p>";
    page += "<h2><a name=\"deep\"></a>Deep section</h2><p>Deep text</p></body></html>";
    return page;
}

// A two-page guide like the real one: the help project keeps its pages in a "guide" folder,
// the documentation folder holds them flat beside the collection.
bool makeGuide(const QString& docFolder, const QString& workFolder)
{
    // Returns false when the generator fails or a copy doesn't succeed. The two pages are written
    // twice: under workFolder/guide, where the project's refs find them for the generator, and
    // flat in docFolder, where the browser looks for them.
    const QByteArray intro = longIntroPage();
    const QByteArray second = "<html><head><title>Second</title></head><body><h1>Second page</h1></body></html>";
    const QByteArray start = "<html><head><title>Start</title></head><body><h1>Start page</h1></body></html>";
    writeFile(workFolder + "/guide/intro.html", intro);
    writeFile(workFolder + "/guide/second.html", second);
    writeFile(docFolder + "/intro.html", intro);
    writeFile(docFolder + "/second.html", second);
    // The start page goes to the documentation folder alone. It is no part of the help project, so
    // it adds no contents entry or keyword.
    writeFile(docFolder + "/index.html", start);
    // Other tests count on these numbers and names: two top-level sections, one nested section
    // with an anchor, and four keyword lines that make three distinct keywords. "shared keyword"
    // names second.html before intro.html, the order the chooser test expects.
    writeFile(workFolder + "/test.qhp", R"(<?xml version="1.0" encoding="UTF-8"?>
<QtHelpProject version="1.0">
  <namespace>org.halvorine.test</namespace>
  <virtualFolder>doc</virtualFolder>
  <filterSection>
    <toc>
      <section title="Intro" ref="guide/intro.html">
        <section title="Deep section" ref="guide/intro.html#deep"/>
      </section>
      <section title="Second" ref="guide/second.html"/>
    </toc>
    <keywords>
      <keyword name="deep keyword" ref="guide/intro.html#deep"/>
      <keyword name="second keyword" ref="guide/second.html"/>
      <keyword name="shared keyword" ref="guide/second.html"/>
      <keyword name="shared keyword" ref="guide/intro.html"/>
    </keywords>
    <files><file>guide/intro.html</file><file>guide/second.html</file></files>
  </filterSection>
</QtHelpProject>
)");
    writeFile(workFolder + "/test.qhcp", R"(<?xml version="1.0" encoding="UTF-8"?>
<QHelpCollectionProject version="1.0">
  <docFiles>
    <generate><file><input>test.qhp</input><output>Halvorine.qch</output></file></generate>
    <register><file>Halvorine.qch</file></register>
  </docFiles>
</QHelpCollectionProject>
)");
    QProcess gen;
    // The project and output names below are relative, so the generator has to run in workFolder,
    // where the copies at the end expect its files.
    gen.setWorkingDirectory(workFolder);
    gen.start(QStringLiteral(HELP_GENERATOR), {QStringLiteral("test.qhcp"), QStringLiteral("-o"), QStringLiteral("Halvorine.qhc")});
    // waitForFinished is also false when the program can't be started or runs longer than 60
    // seconds, so exitCode() is asked only after a finished run.
    if (!gen.waitForFinished(60000) || gen.exitCode() != 0) {
        qInfo("%s", gen.readAll().constData());
        return false;
    }
    // The collection refers to the .qch file, so both are placed side by side. QFile::copy doesn't
    // overwrite: a docFolder that already holds either file makes this return false.
    return QFile::copy(workFolder + "/Halvorine.qch", docFolder + "/Halvorine.qch")
        && QFile::copy(workFolder + "/Halvorine.qhc", docFolder + "/Halvorine.qhc");
}

// The local path carries no fragment, so intro.html and intro.html#deep give the same result;
// tests tell them apart by the scroll bar.
QString shownFile(const HelpWidget& help) { return help.findChild<HelpBrowser*>()->source().toLocalFile(); }

// The Help tab on a page of its own, as the main window holds it; the page's size is left to
// the test.
struct HelpPage {
    // `page` must stay declared before `help`: members are built in this order, and the widget
    // takes &page as its parent. The parent also deletes it, so `help` is a plain pointer without
    // a delete.
    QWidget page;
    HelpWidget* help;
    explicit HelpPage(const QStringList& folders) : help(new HelpWidget(folders, &page))
    {
        auto* layout = new QVBoxLayout(&page);
        // By default a layout raises its window's minimum size to what its widgets ask for.
        // Without the constraint the page keeps the 800 by 400 set below, a height at which the
        // intro page has to scroll.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(help);
        page.resize(800, 400);
        page.show();
    }
};

} // namespace

class HelpWidgetTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    QString m_docs;

    QHelpEngine* engineOf(HelpWidget& help) { return help.findChild<QHelpEngine*>(); }
    // The expected counts come from makeGuide: two top-level sections, the nested one not counted,
    // and three keywords, as the repeated "shared keyword" makes one row. A change to that project
    // has to be followed here. Filtering the index or clicking an entry before this returns could
    // find nothing.
    void waitForContentsAndIndex(HelpWidget& help)
    {
        QHelpEngine* engine = engineOf(help);
        QTRY_VERIFY(engine->contentModel()->rowCount() == 2 && !engine->contentModel()->isCreatingContents());
        QTRY_VERIFY(engine->indexModel()->rowCount() == 3 && !engine->indexModel()->isCreatingIndex());
    }

private slots:
    void initTestCase()
    {
        initAppResources();
        QVERIFY(m_tmp.isValid());
        m_docs = m_tmp.filePath(QStringLiteral("documentation"));
        QVERIFY(makeGuide(m_docs, m_tmp.filePath(QStringLiteral("work"))));
    }

    void addressMapsToPageFile_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("folders dropped") << "qthelp://org.halvorine.guide/doc/guide/start.html#install" << "start.html" << "install";
        QTest::newRow("no anchor") << "qthelp://org.halvorine.guide/doc/options.html" << "options.html" << "";
        // QUrl begins the fragment at the first '#', which here gives "b.html#c". The expected
        // split is at the last '#': file "a#b.html", anchor "c".
        QTest::newRow("two anchors") << "qthelp://org.halvorine.guide/doc/a#b.html#c" << "a#b.html" << "c";
        QTest::newRow("bare name") << "start.html#install" << "start.html" << "install";
        // Even a local address outside the documentation folder is mapped into it by its file
        // name.
        QTest::newRow("local file elsewhere") << "file:///opt/other/index.html" << "index.html" << "";
        QTest::newRow("escaped blank") << "qthelp://org.halvorine.guide/doc/my%20page.html#x" << "my page.html" << "x";
    }
    void addressMapsToPageFile()
    {
        QFETCH(QString, address);
        QFETCH(QString, file);
        QFETCH(QString, anchor);
        // The preset value shows that the call clears the anchor: the rows without one would
        // otherwise still find "stale" here.
        QString gotAnchor = QStringLiteral("stale");
        QCOMPARE(HelpBrowser::m_pagePath_QS(QUrl(address), QStringLiteral("/app/documentation"), &gotAnchor),
                 "/app/documentation/" + file);
        QCOMPARE(gotAnchor, anchor);
    }

    void contentsEntryOpensItsPageAtItsAnchor()
    {
        // The first folder doesn't exist, so this also checks that the search goes on to the next
        // one in the list.
        HelpPage shown({m_tmp.filePath(QStringLiteral("nothing here")), m_docs});
        HelpWidget& help = *shown.help;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        QCOMPARE(shownFile(help), m_docs + "/index.html");
        waitForContentsAndIndex(help);

        QHelpContentWidget* contents = engineOf(help)->contentWidget();
        QHelpContentModel* model = engineOf(help)->contentModel();
        const QModelIndex intro = model->index(0, 0);
        const QModelIndex deep = model->index(0, 0, intro);
        const QModelIndex second = model->index(1, 0);
        QCOMPARE(model->data(deep, Qt::DisplayRole).toString(), QStringLiteral("Deep section"));
        // "Deep section" is a child of "Intro" and has no visible rectangle to click until its
        // parent is expanded.
        contents->expand(intro);
        auto* bar = help.findChild<HelpBrowser*>()->verticalScrollBar();

        // A single click opens the entry's page, scrolled to its anchor.
        QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualRect(second).center());
        QCOMPARE(shownFile(help), m_docs + "/second.html");
        QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualRect(deep).center());
        QCOMPARE(shownFile(help), m_docs + "/intro.html");
        // The file name would be the same without the anchor; a bar away from 0 shows that the
        // page was scrolled to it.
        QVERIFY(bar->value() > 0);

        // Activating an entry (Enter) opens it too; a page without anchor shows its top.
        contents->setCurrentIndex(intro);
        // The browser already shows intro.html, scrolled down to "deep". The file name alone would
        // therefore prove nothing, and it is the bar's return to 0 that shows the key opened the
        // entry.
        QTest::keyClick(contents, Qt::Key_Return);
        QCOMPARE(shownFile(help), m_docs + "/intro.html");
        QCOMPARE(bar->value(), 0);
    }

    void indexKeywordOpensItsPage_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("one page") << "second keyword" << "second.html" << false;
        QTest::newRow("anchor") << "deep keyword" << "intro.html" << true;
    }
    void indexKeywordOpensItsPage()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, file);
        QFETCH(bool, scrolled);
        HelpPage shown({m_docs});
        HelpWidget& help = *shown.help;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        waitForContentsAndIndex(help);

        QHelpIndexWidget* index = engineOf(help)->indexWidget();
        index->filterIndices(keyword);
        // Filtering also picks the current row. Checking it first keeps a wrong match from being
        // activated and then taken for a wrong page.
        QCOMPARE(index->currentIndex().data().toString(), keyword);
        index->activateCurrentItem();
        QCOMPARE(shownFile(help), m_docs + "/" + file);
        QCOMPARE(help.findChild<HelpBrowser*>()->verticalScrollBar()->value() > 0, scrolled);
    }

    // A keyword that leads to several pages asks which one, naming each by its title; the
    // page chosen opens, and a cancelled choice leaves the page shown.
    void keywordOfSeveralPagesAsksWhichPage_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("file");
        // The number is the position in the offered list, where "Second" comes first, so 0 opens
        // second.html. With -1, the cancelled choice, the start page index.html has to remain.
        QTest::newRow("first") << 0 << "second.html";
        QTest::newRow("second") << 1 << "intro.html";
        QTest::newRow("cancelled") << -1 << "index.html";
    }
    void keywordOfSeveralPagesAsksWhichPage()
    {
        QFETCH(int, chosen);
        QFETCH(QString, file);
        HelpPage shown({m_docs});
        HelpWidget& help = *shown.help;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        waitForContentsAndIndex(help);
        // The prompter isn't handed to the widget, but it has to exist and hold its answer before
        // the keyword is activated, as the question is asked during that call.
        ScriptedPrompter prompter;
        prompter.answerChoice(chosen);

        QHelpIndexWidget* index = engineOf(help)->indexWidget();
        index->filterIndices(QStringLiteral("shared keyword"));
        index->activateCurrentItem();
        // Comes before calls.first(), which must not be used on an empty list.
        QCOMPARE(prompter.count(ScriptedPrompter::Choice), 1);
        const ScriptedPrompter::Call& call = prompter.calls.first();
        QVERIFY2(call.text.contains(QStringLiteral("shared keyword")), qPrintable(call.text));
        QCOMPARE(call.items, QStringList({"Second", "Intro"}));
        QCOMPARE(shownFile(help), m_docs + "/" + file);
    }

    // The program's chooser: OK takes the entry picked, a double-click takes its entry, Enter
    // the first (picked at the start), Cancel none.
    void chooserDialogReturnsThePickedEntry_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("chosen");
        QTest::newRow("pick the second, OK") << "ok" << 1;
        QTest::newRow("double-click the third") << "double-click" << 2;
        QTest::newRow("Enter") << "enter" << 0;
        QTest::newRow("Cancel") << "cancel" << -1;
    }
    void chooserDialogReturnsThePickedEntry()
    {
        QFETCH(QString, action);
        QFETCH(int, chosen);
        QWidget parent;
        parent.show();
        QString seenText;
        QStringList seenItems;
        // choice() doesn't return until its dialog is closed, so the steps are queued beforehand
        // and run inside the dialog's own event loop. The locals captured by reference outlive it,
        // and what the dialog showed is kept in them for comparison after it has closed.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose Topic"));
            seenText = dialog->findChild<QLabel*>()->text();
            auto* list = dialog->findChild<QListWidget*>();
            for (int i = 0; i < list->count(); ++i)
                seenItems << list->item(i)->text();
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (action == QLatin1String("ok")) {
                list->setCurrentRow(1);
                buttons->button(QDialogButtonBox::Ok)->click();
            } else if (action == QLatin1String("double-click")) {
                const QPoint at = list->visualItemRect(list->item(2)).center();
                // visualItemRect is in viewport coordinates, so the events go to the viewport and
                // not to the list. The plain click comes first, as in a real double-click.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            } else if (action == QLatin1String("enter")) {
                // No row is picked beforehand: the expected 0 holds only if the dialog opens with
                // its first entry current.
                QTest::keyClick(list, Qt::Key_Return);
            } else {
                buttons->button(QDialogButtonBox::Cancel)->click();
            }
        });
        // The real prompter, not the scripted one, since its dialog is what this test examines.
        QtPrompter prompter;
        QCOMPARE(prompter.choice(&parent, QStringLiteral("Choose Topic"), QStringLiteral("Pick one:"),
                                 {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}),
                 chosen);
        QCOMPARE(seenText, QStringLiteral("Pick one:"));
        QCOMPARE(seenItems, QStringList({"One", "Two", "Three"}));
    }

    // Back and Forward walk the pages shown, sections included, and are enabled only while
    // there is a page to go to.
    void backAndForwardWalkThePagesShown()
    {
        HelpPage shown({m_docs});
        HelpWidget& help = *shown.help;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        auto* browser = help.findChild<HelpBrowser*>();
        auto* back = help.findChild<QPushButton*>(QStringLiteral("HelpBackPushButton"));
        auto* forward = help.findChild<QPushButton*>(QStringLiteral("HelpForwardPushButton"));
        QVERIFY(back && forward);
        // Packs the whole state into one string, so a failed comparison shows it at once:
        // "intro.html top BF" means the page is unscrolled and both buttons are enabled, with "-"
        // in place of a disabled one.
        auto where = [&] {
            return QStringLiteral("%1 %2%3%4")
                .arg(QFileInfo(shownFile(help)).fileName(), browser->verticalScrollBar()->value() > 0 ? "down " : "top ",
                     back->isEnabled() ? "B" : "-", forward->isEnabled() ? "F" : "-");
        };
        QCOMPARE(where(), QStringLiteral("index.html top --"));
        browser->m_openDocument_v(QUrl(QStringLiteral("qthelp://org.halvorine.test/doc/guide/second.html")));
        browser->m_openDocument_v(QUrl(QStringLiteral("qthelp://org.halvorine.test/doc/guide/intro.html")));
        // The history is now index, second, intro, intro#deep. The section is a step of its own
        // although the file doesn't change, so the first Back goes from "down" to "top" in
        // intro.html.
        browser->m_openDocument_v(QUrl(QStringLiteral("qthelp://org.halvorine.test/doc/guide/intro.html#deep")));
        QCOMPARE(where(), QStringLiteral("intro.html down B-"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(where(), QStringLiteral("intro.html top BF"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(where(), QStringLiteral("second.html top BF"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(where(), QStringLiteral("index.html top -F"));
        // Three steps lead from index.html over second.html and the top of intro.html to its
        // section, which is the end of the history, so Forward is disabled again.
        QTest::mouseClick(forward, Qt::LeftButton);
        QTest::mouseClick(forward, Qt::LeftButton);
        QTest::mouseClick(forward, Qt::LeftButton);
        QCOMPARE(where(), QStringLiteral("intro.html down B-"));
        // A new page after Back drops the pages ahead.
        QTest::mouseClick(back, Qt::LeftButton);
        // Back has moved to the top of intro.html with the section still ahead. Opening
        // second.html replaces that step, leaving index, second, intro, second and nothing to go
        // forward to. The address is a bare file name, which the browser also has to accept.
        browser->m_openDocument_v(QUrl(QStringLiteral("second.html")));
        QCOMPARE(where(), QStringLiteral("second.html top B-"));
    }

    void missingCollectionLeavesTabsEmptyAndShowsStartPage()
    {
        QTemporaryDir bare;
        writeFile(bare.filePath(QStringLiteral("index.html")), "<html><body><h1>Only the start page</h1></body></html>");
        HelpPage shown({bare.path()});
        HelpWidget& help = *shown.help;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        // That nothing appears can't be polled for, so background work gets a fixed time in which
        // to fill the tabs or write a file before the checks.
        QTest::qWait(200);

        auto* tabs = help.findChild<QTabWidget*>(QStringLiteral("HelpLinksTabWidget"));
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("By Content"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("By Index"));
        QCOMPARE(engineOf(help)->contentModel()->rowCount(), 0);
        QCOMPARE(engineOf(help)->indexModel()->rowCount(), 0);
        QCOMPARE(shownFile(help), bare.filePath(QStringLiteral("index.html")));
        QVERIFY(help.findChild<HelpBrowser*>()->toPlainText().contains(QStringLiteral("Only the start page")));
        // The help engine would create an empty collection; the guide's folder stays as it was.
        QCOMPARE(QDir(bare.path()).entryList(QDir::Files), QStringList{QStringLiteral("index.html")});
    }

    // The tabs of a widget that found no guide fill once a folder with the guide is given.
    void guideOpenedLaterFillsTheTabs()
    {
        QTemporaryDir empty;
        HelpPage shown({empty.path()});
        HelpWidget& help = *shown.help;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        QCOMPARE(engineOf(help)->contentModel()->rowCount(), 0);
        // The same widget is given a new list of folders. The empty one comes first again, so it
        // has to be passed over for m_docs, and the last check makes sure that nothing was written
        // into it.
        help.m_openGuide_v({empty.path(), m_docs});
        waitForContentsAndIndex(help);
        QCOMPARE(shownFile(help), m_docs + "/index.html");
        QVERIFY(QDir(empty.path()).entryList(QDir::Files).isEmpty());
    }

    void missingPageSaysWhichPage()
    {
        HelpBrowser browser;
        browser.m_setDocumentationFolder_v(m_docs);
        browser.m_openDocument_v(QUrl(QStringLiteral("qthelp://org.halvorine.test/doc/guide/gone.html")));
        // The address has a "guide" folder, but the message must name the flat path it was mapped
        // to, the place where the page was looked for.
        QVERIFY(browser.toPlainText().contains(m_docs + "/gone.html"));
    }

    // The n-th link of the intro page, reached with Tab and followed with Enter.
    void linksLeaveTheGuideOnlyThroughThePrompter_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("scrolled");
        // The number is how many times Tab is pressed, so it follows the order of the links in
        // longIntroPage.
        QTest::newRow("page of the guide") << 1 << "second.html" << "" << false;
        QTest::newRow("other site") << 2 << "intro.html" << "https://example.org/site" << false;
        QTest::newRow("mail") << 3 << "intro.html" << "mailto:help@example.org" << false;
        QTest::newRow("section of the same page") << 4 << "intro.html" << "" << true;
    }
    void linksLeaveTheGuideOnlyThroughThePrompter()
    {
        QFETCH(int, link);
        QFETCH(QString, file);
        QFETCH(QString, opened);
        QFETCH(bool, scrolled);
        ScriptedPrompter prompter;
        HelpBrowser browser;
        browser.m_setDocumentationFolder_v(m_docs);
        browser.resize(600, 300);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        browser.m_openDocument_v(QUrl(QStringLiteral("qthelp://org.halvorine.test/doc/guide/intro.html")));
        browser.setFocus();
        // Each Tab moves on to the next link of the page, starting from none: for the mail link,
        // three presses and then Enter.
        for (int i = 0; i < link; ++i)
            QTest::keyClick(&browser, Qt::Key_Tab);
        QTest::keyClick(&browser, Qt::Key_Return);

        QCOMPARE(browser.source().toLocalFile(), m_docs + "/" + file);
        QVERIFY(!browser.toPlainText().isEmpty());
        QVERIFY2(!browser.toPlainText().contains(QStringLiteral("missing")), qPrintable(browser.toPlainText()));
        // Tells the section link apart from a link that did nothing, since both stay on
        // intro.html. For the site and the mail address it shows that the page didn't move.
        QCOMPARE(browser.verticalScrollBar()->value() > 0, scrolled);
        // A link within the guide must not reach the prompter at all, and an outside one must
        // reach it exactly once.
        QCOMPARE(prompter.count(ScriptedPrompter::Link), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(prompter.calls.first().url, QUrl(opened));
    }
};

QTEST_MAIN(HelpWidgetTest)
#include "tst_helpwidget.moc"
