/*
 * Puts a button on a notice label and plays a local page in a web view. Each show sets up the
 * view's page anew, because stop drops that page, while the link handler stays with the view.
 */
#include "ui/Presentation.h"

#include "ui/DisplayNames.h"
#include "ui/Prompter.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace presentation {

QPushButton* addButton(QLabel* notice, const QString& objectName, const QString& text, QGridLayout** layout)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setMinimumSize(200, 50);
    auto* grid = new QGridLayout;
    grid->setRowMinimumHeight(1, 50);
    grid->setColumnMinimumWidth(1, 430);
    // Row 1 and column 1 do not stretch; those around them share the spare room equally, which
    // centres the cell. The button sits in its top right corner.
    for (int i = 0; i < 3; ++i) {
        grid->setRowStretch(i, i == 1 ? 0 : 1);
        grid->setColumnStretch(i, i == 1 ? 0 : 1);
    }
    grid->addWidget(button, 1, 1, Qt::AlignRight | Qt::AlignTop);
    notice->setLayout(grid);
    *layout = grid;
    return button;
}

void show(QWebView* view, const QString& fileName)
{
    QWebPage* page = view->page();
    // Plug-ins stay off: the page is local and needs none.
    page->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    page->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    const char* linked = "halvorineLinksDelegated";
    // The property marks a view already connected; a second connection would open each clicked
    // link twice.
    if (!view->property(linked).toBool()) {
        // The view never leaves the local page: a clicked link goes to the user's browser.
        QObject::connect(view, &QWebView::linkClicked, view, [](const QUrl& url) { Prompter::current().openLink(url); });
        view->setProperty(linked, true);
    }
    const QString resource = displaynames::localPage(fileName);
    // The same path in two spellings: ":/web/maker.html" for QFile, "qrc:/web/maker.html" for the
    // view.
    view->load(QFile::exists(resource) ? QUrl(QStringLiteral("qrc") + resource) : QUrl(QStringLiteral("about:blank")));
    view->show();
}

void stop(QWebView* view) { view->setPage(nullptr); }

} // namespace presentation
