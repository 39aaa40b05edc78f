#include "app/HelpBrowser.h"

#include "ui/Prompter.h"
#include "ui/UiLogging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

HelpBrowser::HelpBrowser(QWidget* parent)
    : QTextBrowser(parent), m_documentationFolder_QS_(QCoreApplication::applicationDirPath() + QStringLiteral("/documentation"))
{
    // Links are followed here so that a link to another site goes to the user's browser
    // instead of being loaded as a page, which the text browser cannot show.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::m_followLink_v);
}

HelpBrowser::~HelpBrowser() = default;

void HelpBrowser::m_setDocumentationFolder_v(const QString& folder) { m_documentationFolder_QS_ = folder; }

QString HelpBrowser::m_pagePath_QS(const QUrl& url, const QString& folder, QString* anchor)
{
    QString s = url.toString();
    const int slash = s.lastIndexOf(QLatin1Char('/'));
    // An address without "/" is a bare page name; it still needs the separator.
    s = slash >= 0 ? s.mid(slash) : QLatin1Char('/') + s;
    const int hash = s.lastIndexOf(QLatin1Char('#'));
    if (hash >= 0) {
        *anchor = s.mid(hash + 1);
        s.truncate(hash);
    } else {
        anchor->clear();
    }
    return folder + s;
}

void HelpBrowser::m_openDocument_v(const QUrl& url)
{
    QString anchor;
    QUrl file = QUrl::fromLocalFile(m_pagePath_QS(url, m_documentationFolder_QS_, &anchor));
    // The anchor goes with the page into the history, so that Back returns to the section.
    if (!anchor.isEmpty())
        file.setFragment(anchor);
    m_showFile_v(file);
}

void HelpBrowser::m_openDocument_v(const QUrl& url, const QString& keyword)
{
    qCDebug(lcUi) << "HelpBrowser::m_openDocument_v" << url.toString() << keyword;
    m_openDocument_v(url);
}

void HelpBrowser::m_followLink_v(const QUrl& url)
{
    if (url.isLocalFile())
        m_showFile_v(url);
    else if (url.isRelative() || url.scheme() == QLatin1String("qthelp"))
        m_openDocument_v(url);
    else
        Prompter::current().openLink(url);
}

void HelpBrowser::m_showFile_v(const QUrl& fileUrl)
{
    // The text browser warns on the console and shows nothing for a page it cannot read; a
    // sentence tells the user which page is missing instead.
    const QString path = fileUrl.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        setHtml(tr("<p>This page of the user guide is missing: %1</p>").arg(path.toHtmlEscaped()));
        return;
    }
    setSource(fileUrl);
}
