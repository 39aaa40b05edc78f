// The user guide as built: its collection opens in the Help tab, every contents entry and
// keyword leads to a page and anchor that exist, every page is in the contents, and the links
// of the pages lead to pages and anchors of the guide or to the user's browser; the Disk Image
// Summary's counts are named as the window names them.

#include "app/HelpBrowser.h"
#include "app/HelpWidget.h"
#include "resources/AppResources.h"
#include "ui/copy/ImageWidget.h"

#include <QDir>
#include <QFile>
#include <QHelpContentItem>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Checks the guide in GUIDE_FOLDER through a live HelpWidget instead of reading its project files.
// The setup waits until the widget's help engine has filled its contents and index models, then
// copies the entries and keywords into members that the later tests read. Entries, keywords and
// page links all end in brokenTarget, which turns an address into a file in the guide folder and
// looks the anchor up in the parsed page. Faults of addresses are gathered and reported together,
// so one run names them all.
const QString kGuide = QStringLiteral(GUIDE_FOLDER);

// A file that can't be opened gives the same empty string as an empty page, so callers see a page
// without anchors or links and no separate error.
QString pageText(const QString& file)
{
    QFile f(kGuide + "/" + file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The anchors the page viewer can scroll to, as the text browser reads the page.
QSet<QString> anchorsOf(const QString& file)
{
    QTextDocument doc;
    doc.setHtml(pageText(file));
    QSet<QString> names;
    // Anchor names sit in the character format of a text fragment, so each fragment of each block
    // is visited; one fragment can carry several names.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            for (const QString& name : it.fragment().charFormat().anchorNames())
                names.insert(name);
    return names;
}

// Empty when `url` names an existing page of the guide (and anchor), else what is wrong.
QString brokenTarget(const QUrl& url)
{
    QString anchor;
    // The mapping keeps just the file name of the address: "guide/start.html#install" becomes
    // start.html directly in kGuide, with "install" handed back in `anchor`.
    const QString path = HelpBrowser::m_pagePath_QS(url, kGuide, &anchor);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("no page ") + path;
    if (!anchor.isEmpty() && !anchorsOf(QFileInfo(path).fileName()).contains(anchor))
        return QStringLiteral("no anchor ") + anchor + QStringLiteral(" in ") + path;
    return QString();
}

// Walks the tree depth first, each entry before its children. The items stay the model's own, so
// the pointers last no longer than its current contents.
void collectContents(QHelpContentModel* model, const QModelIndex& parent, QList<QHelpContentItem*>* items)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        items->append(model->contentItemAt(index));
        collectContents(model, index, items);
    }
}

} // namespace

class GuideTest : public QObject {
    Q_OBJECT
private:
    QList<QHelpContentItem*> m_contents;
    QStringList m_keywords;
    QHelpEngine* m_engine = nullptr;
    HelpWidget* m_help = nullptr;

private slots:
    void initTestCase()
    {
        initAppResources();
        m_help = new HelpWidget({kGuide});
        m_engine = m_help->findChild<QHelpEngine*>();
        // The engine fills both models in the background. Rows alone could be seen while it is
        // still at work, and the flag alone is also false before it starts, so both are awaited.
        QTRY_VERIFY(m_engine->contentModel()->rowCount() > 0 && !m_engine->contentModel()->isCreatingContents());
        QTRY_VERIFY(m_engine->indexModel()->rowCount() > 0 && !m_engine->indexModel()->isCreatingIndex());
        collectContents(m_engine->contentModel(), QModelIndex(), &m_contents);
        m_keywords = m_engine->indexModel()->stringList();
    }
    // The engine was found among the widget's children and goes with it; the pointers in
    // m_contents are dead from here on.
    void cleanupTestCase() { delete m_help; }

    void startPageIsShown()
    {
        auto* browser = m_help->findChild<HelpBrowser*>();
        QCOMPARE(browser->source().toLocalFile(), kGuide + "/index.html");
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Halvorine user guide")));
    }

    void everyEntryAndKeywordLeadsToItsPlace()
    {
        QStringList broken;
        for (QHelpContentItem* item : qAsConst(m_contents)) {
            const QString why = brokenTarget(item->url());
            if (!why.isEmpty())
                broken << item->title() + ": " + why;
        }
        for (const QString& keyword : qAsConst(m_keywords)) {
            const QList<QHelpLink> links = m_engine->documentsForKeyword(keyword);
            // Without this check a keyword that leads nowhere would pass, as the loop below would
            // have nothing to look at.
            if (links.isEmpty())
                broken << keyword + ": no page";
            for (const QHelpLink& link : links) {
                const QString why = brokenTarget(link.url);
                if (!why.isEmpty())
                    broken << keyword + ": " + why;
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    }

    void everyPageIsInTheContents()
    {
        QSet<QString> listed;
        // fileName() leaves out folder and fragment, so an entry for a section also counts as
        // listing its page.
        for (QHelpContentItem* item : qAsConst(m_contents))
            listed.insert(item->url().fileName());
        const QStringList pages = QDir(kGuide).entryList({QStringLiteral("*.html")}, QDir::Files);
        // Guards the loop below, which would pass on an empty or wrong folder.
        QVERIFY(pages.size() > 1);
        for (const QString& page : pages)
            QVERIFY2(listed.contains(page), qPrintable(page));
    }

    void linksLeadToPagesOrTheBrowser()
    {
        static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
        QStringList broken;
        for (const QString& page : QDir(kGuide).entryList({QStringLiteral("*.html")}, QDir::Files)) {
            const QUrl base = QUrl::fromLocalFile(kGuide + "/" + page);
            auto it = href.globalMatch(pageText(page));
            while (it.hasNext()) {
                // Resolving against the page's own address turns "#deep" in intro.html into
                // intro.html#deep in the guide folder, while a full web address stays as it is.
                const QUrl target = base.resolved(QUrl(it.next().captured(1)));
                const QString scheme = target.scheme();
                QString why;
                // The href pattern also matches stylesheet links. Those are checked at their exact
                // path, as brokenTarget would drop any folder in it.
                if (target.isLocalFile())
                    why = target.fileName().endsWith(QLatin1String(".css")) && !target.hasFragment()
                              ? (QFileInfo(target.toLocalFile()).isFile() ? QString() : QStringLiteral("no file"))
                              : brokenTarget(target);
                else if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto"))
                    why = QStringLiteral("not a page or a web address");
                if (!why.isEmpty())
                    broken << page + " -> " + target.toString() + ": " + why;
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    }

    // The counts the guide names on the Disk Image Summary are the captions the tab shows.
    void summaryCountsAreNamedAsTheWindowNamesThem()
    {
        ImageWidget tab;
        QSet<QString> shown;
        // text() returns a copy, so the label keeps its colon; "Name:" is stored as "Name" to
        // match the guide's wording.
        for (const QLabel* label : tab.findChildren<QLabel*>())
            shown << label->text().remove(QLatin1Char(':'));
        for (int i = 0; i < tab.count(); ++i)
            shown << tab.tabText(i);
        const QString page = pageText(QStringLiteral("disk-image.html"));
        const int from = page.indexOf(QLatin1String("name=\"summary\""));
        const int to = page.indexOf(QLatin1String("<table"), from);
        // indexOf gives -1 for a missing anchor or table, and an unreadable page ends here too.
        QVERIFY(from > 0 && to > from);
        static const QRegularExpression bold(QStringLiteral("<b>([^<]*)</b>"));
        QStringList named;
        // simplified() joins a caption that is wrapped over two lines of the HTML source.
        for (auto it = bold.globalMatch(page.mid(from, to - from)); it.hasNext();)
            named << it.next().captured(1).simplified();
        // Fixes the number, so a caption that loses its bold markup fails here and doesn't slip by
        // unchecked.
        QCOMPARE(named.size(), 5);
        for (const QString& caption : named)
            QVERIFY2(shown.contains(caption), qPrintable(caption));
    }
};

QTEST_MAIN(GuideTest)
#include "tst_guide.moc"
