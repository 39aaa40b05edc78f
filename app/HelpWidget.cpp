/*
 * Builds the user guide pane by joining a help engine's contents tree and keyword index to a
 * HelpBrowser that reads pages from a folder. The constructor creates the widgets, connects them,
 * and only then opens the guide, which gives the engine its collection and the browser its folder.
 * A topic picked in either tab ends in the browser's m_openDocument_v, directly or through a slot
 * here. That call keeps only the last path component of the address, so the engine supplies links
 * but never page text.
 */
#include "app/HelpWidget.h"

#include "app/HelpBrowser.h"
#include "ui/Prompter.h"
#include "ui/UiLogging.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpContentItem>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Both names begin with a slash because they are appended directly to a folder path that has none
// at its end.
const char COLLECTION_NAME[] = "/Halvorine.qhc";
const char START_PAGE[] = "/index.html";

} // namespace

// The folder list is computed before any member exists, which works because
// m_documentationFolders_QSL is static.
HelpWidget::HelpWidget(QWidget* parent) : HelpWidget(m_documentationFolders_QSL(), parent) {}

HelpWidget::HelpWidget(const QStringList& folders, QWidget* parent) : QWidget(parent)
{
    // The help engine creates a collection file that does not exist, so it starts without
    // one and gets a file only when the guide is found: nothing is ever written.
    m_helpEngine = new QHelpEngine(QString(), this);

    m_linksTabWidget = new QTabWidget;
    m_linksTabWidget->setObjectName(QStringLiteral("HelpLinksTabWidget"));
    // The splitter cannot widen the tabs beyond this, so further width goes to the page.
    m_linksTabWidget->setMaximumWidth(200);
    m_linksTabWidget->addTab(m_helpEngine->contentWidget(), tr("By Content"));
    m_linksTabWidget->addTab(m_helpEngine->indexWidget(), tr("By Index"));

    m_browser = new HelpBrowser;
    m_backButton = m_historyButton_p(QStringLiteral("HelpBackPushButton"), tr("Back"), QStyle::SP_ArrowBack,
                                     tr("Go back to the page read before (Alt+Left)"));
    m_forwardButton = m_historyButton_p(QStringLiteral("HelpForwardPushButton"), tr("Forward"), QStyle::SP_ArrowForward,
                                        tr("Go forward to the page left with Back (Alt+Right)"));
    auto* browserPane = new QWidget;
    auto* history = new QHBoxLayout;
    history->setSpacing(3);
    history->addWidget(m_backButton);
    history->addWidget(m_forwardButton);
    history->addStretch();
    auto* paneLayout = new QVBoxLayout(browserPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(3);
    paneLayout->addLayout(history);
    paneLayout->addWidget(m_browser);
    m_splitter = new QSplitter(this);
    m_splitter->addWidget(m_linksTabWidget);
    m_splitter->addWidget(browserPane);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->addWidget(m_splitter);

    QFile sheet(QStringLiteral(":/qss/recoverywidget.qss"));
    // If the sheet cannot be opened, m_styleSheet stays empty and the widget gets no style sheet
    // of its own.
    if (sheet.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromLatin1(sheet.readAll());
    setStyleSheet(m_styleSheet);

    // qOverload is needed because m_openDocument_v also has a form that takes a keyword.
    connect(m_helpEngine->contentWidget(), &QHelpContentWidget::linkActivated, m_browser,
            qOverload<const QUrl&>(&HelpBrowser::m_openDocument_v));
    connect(m_helpEngine->indexWidget(), &QHelpIndexWidget::documentActivated, m_browser,
            [this](const QHelpLink& document, const QString& keyword) { m_browser->m_openDocument_v(document.url, keyword); });
    connect(m_helpEngine->indexWidget(), &QHelpIndexWidget::documentsActivated, this, &HelpWidget::m_chooseTopic_v);
    // A click delivers a model index rather than an address, so it goes through a slot that looks
    // the address up.
    connect(m_helpEngine->contentWidget(), &QHelpContentWidget::clicked, this, &HelpWidget::m_showContentLink_v);
    connect(m_backButton, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forwardButton, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_backButton, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forwardButton, &QWidget::setEnabled);

    // Comes last because it uses the engine and the browser, and the history buttons must already
    // be connected when the first page loads.
    m_openGuide_v(folders);
}

HelpWidget::~HelpWidget()
{
    // The contents and index widgets belong to the tab widget; it goes before their engine.
    delete m_linksTabWidget;
    delete m_helpEngine;
    delete m_splitter;
}

QStringList HelpWidget::m_documentationFolders_QSL()
{
    // Order is priority, since m_openGuide_v stops at the first match. A data location of
    // /usr/share, for example, adds /usr/share/halvorine/documentation.
    QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/documentation")};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QStringLiteral("/halvorine/documentation");
    return folders;
}

void HelpWidget::m_openGuide_v(const QStringList& folders)
{
    // Without a match the first folder remains the choice, so pages can still be shown from it;
    // value(0) gives an empty string for an empty list.
    QString folder = folders.value(0);
    for (const QString& candidate : folders) {
        if (QFileInfo(candidate + QLatin1String(COLLECTION_NAME)).isFile()) {
            folder = candidate;
            break;
        }
    }
    const QString collection = folder + QLatin1String(COLLECTION_NAME);
    // Checked again because the fallback folder may hold no collection, and the engine would
    // create the missing file.
    if (QFileInfo(collection).isFile()) {
        m_helpEngine->setCollectionFile(collection);
        m_helpEngine->setupData();
    }
    // The folder must be set before the page is opened: the browser reduces the address to
    // "/index.html" and puts its current folder in front.
    m_browser->m_setDocumentationFolder_v(folder);
    m_browser->m_openDocument_v(QUrl::fromLocalFile(folder + QLatin1String(START_PAGE)));
}

QPushButton* HelpWidget::m_historyButton_p(const QString& name, const QString& text, QStyle::StandardPixmap icon,
                                           const QString& toolTip)
{
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(style()->standardIcon(icon));
    button->setToolTip(toolTip);
    // A click on the button leaves keyboard focus where it was, so the page keeps receiving its
    // keys.
    button->setFocusPolicy(Qt::NoFocus);
    // Enabled only while there is a page to go to.
    button->setEnabled(false);
    return button;
}

void HelpWidget::m_chooseTopic_v(const QList<QHelpLink>& documents, const QString& keyword)
{
    QStringList titles;
    // Titles keep the order of the documents, so the chosen position also indexes the links. An
    // untitled link ending in /guide/setup.html is listed as "setup.html".
    for (const QHelpLink& document : documents)
        titles << (document.title.isEmpty() ? document.url.fileName() : document.title);
    const int chosen = Prompter::current().choice(
        this, tr("Choose Topic"), tr("Choose a topic for <b>%1</b>:").arg(keyword.toHtmlEscaped()), titles);
    // An answer outside the list opens nothing and leaves the current page in place.
    if (chosen >= 0 && chosen < documents.size())
        m_browser->m_openDocument_v(documents.at(chosen).url, keyword);
}

void HelpWidget::m_showContentLink_v(const QModelIndex& index)
{
    qCDebug(lcUi) << "HelpWidget::m_showContentLink_v";
    QHelpContentModel* model = m_helpEngine->contentModel();
    if (!model)
        return;
    QHelpContentItem* item = model->contentItemAt(index);
    if (!item)
        return;
    const QUrl url = item->url();
    // An entry without a valid address leaves the page unchanged.
    if (url.isValid())
        m_browser->m_openDocument_v(url);
}
