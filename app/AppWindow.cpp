// The main window: construction, the title bar and moving the frameless window, the main tabs
// and what a running job blocks, and closing.
#include "app/AppWindow.h"

#include "app/AboutDialog.h"
#include "app/HelpWidget.h"
#include "app/WebPage.h"
#include "ui/DisplayNames.h"
#include "ui/ProductLinks.h"
#include "ui/Prompter.h"
#include "ui/UiLogging.h"
#include "ui/copy/CloneWidget.h"
#include "ui/copy/ImageWidget.h"
#include "ui/recovery/RecoveryWidget.h"
#include "ui_AppWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWebSettings>
#include <QWindow>

namespace {

// The social page is one of the program's own resources: the window never loads anything
// from the network.
const char* const kSocialPage = "social.html";

void putOnPage(QWidget* page, QWidget* tab, bool noMargins)
{
    auto* layout = new QVBoxLayout(page);
    if (noMargins)
        layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab);
}

} // namespace

AppWindow::AppWindow(QWidget* parent) : QMainWindow(parent), m_dragOffset(0, 0), m_ui(new Ui::AppWindow)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setContentsMargins(0, 0, 0, 0);
    // The web views show local pages only; browser plug-ins would run outside code.
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, false);
    m_ui->setupUi(this);
    setFocusPolicy(Qt::NoFocus);
    m_ui->topGroupBox->installEventFilter(this);

    m_recoveryWidget = new RecoveryWidget;
    // Ahead of the tab's: the window follows a scan load's end before the tab shows the scan.
    connect(&m_hwInterface, &HardwareInterface::operationEnded, this, &AppWindow::m_operationEnded);
    m_recoveryWidget->m_setHardwareInterface_v(&m_hwInterface);
    m_recoveryWidget->m_readSettings_v();
    m_recoveryWidget->m_defaultPartToogled(true);
    m_recoveryWidget->m_defaultHDDToogled(true);

    m_ui->RecoverySplitter->setCollapsible(0, false);

    putOnPage(m_ui->recoveryTab, m_recoveryWidget, false);
    m_imageWidget = new ImageWidget;
    putOnPage(m_ui->imageTab, m_imageWidget, false);
    m_imageWidget->m_setHardwareInterface_v(&m_hwInterface);
    m_cloneWidget = new CloneWidget;
    putOnPage(m_ui->cloneTab, m_cloneWidget, false);
    m_cloneWidget->m_setHardwareInterface_v(&m_hwInterface);
    m_helpWidget = new HelpWidget;
    putOnPage(m_ui->helpTab, m_helpWidget, true);

    QFile styleFile(QStringLiteral(":/qss/appwindow.qss"));
    if (styleFile.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromLatin1(styleFile.readAll());
    setStyleSheet(m_styleSheet);

    m_driveModel = new QStandardItemModel(0, 1, this);
    m_ui->DriveTreeView->setModel(m_driveModel);
    m_ui->DriveTreeView->header()->hide();
    // Notes under the tree, shown while they have something to say.
    auto driveNote = [this](const char* name, int position) {
        auto* label = new QLabel(m_ui->DrivesGroupBox);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        label->setMargin(6);
        label->hide();
        m_ui->verticalLayout_2->insertWidget(position, label);
        return label;
    };
    // Where the drives would be: says why drives that are there are not listed.
    m_refusedDrivesLabel = driveNote("refusedDrivesLabel", 1);
    // A drive listed with fewer partitions than it holds must not pass unnoticed.
    m_unreadableTableLabel = driveNote("unreadableTableLabel", 2);

    m_webPage = new WebPage;
    // The page loads while hidden; its empty frame would show as a stray bar under the tree.
    m_ui->SocialWebView->hide();
    m_ui->SocialGroupBox->hide();
    m_ui->SocialWebView->setUrl(QUrl(QStringLiteral("qrc") + displaynames::localPage(QString::fromLatin1(kSocialPage))));

    connect(&m_hwInterface, &HardwareInterface::m_addDrive, this, &AppWindow::m_addDriveToModel);
    connect(m_ui->DriveTreeView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &AppWindow::m_currentDriveChanged);
    connect(m_recoveryWidget, &QTabWidget::currentChanged, this, &AppWindow::m_recoveryTabChanged);
    connect(m_imageWidget, &QTabWidget::currentChanged, this, &AppWindow::m_recoveryTabChanged);
    connect(m_cloneWidget, &QTabWidget::currentChanged, this, &AppWindow::m_recoveryTabChanged);
    connect(m_recoveryWidget, &RecoveryWidget::m_startActivity, this, &AppWindow::m_blockElements);
    connect(m_imageWidget, &ImageWidget::m_startActivity, this, &AppWindow::m_blockElements);
    connect(m_cloneWidget, &CloneWidget::m_startActivity, this, &AppWindow::m_blockElements);
    connect(m_recoveryWidget, &RecoveryWidget::m_stopActivity, this, &AppWindow::m_unblockElements);
    connect(m_imageWidget, &ImageWidget::m_stopActivity, this, &AppWindow::m_unblockElements);
    connect(m_cloneWidget, &CloneWidget::m_stopActivity, this, &AppWindow::m_unblockElements);
    connect(m_recoveryWidget, &RecoveryWidget::m_refreshDriveList, this, &AppWindow::m_rescanDrives);
    connect(m_recoveryWidget, &RecoveryWidget::m_heldScansSaved, this, &AppWindow::m_heldScansSaved);
    // A clone changes the destination's partitions: the drive list is read again.
    connect(m_cloneWidget, &CloneWidget::m_refreshDriveList, this, &AppWindow::m_cloneWroteDrive);
    // Buttons act on a click: a press dragged off a button does nothing.
    connect(m_ui->refreshToolButton, &QToolButton::clicked, this, &AppWindow::m_rescanDrives);
    connect(m_ui->saveStructToolButton, &QToolButton::clicked, this, &AppWindow::m_saveStructure);
    connect(m_ui->loadStructToolButton, &QToolButton::clicked, this, &AppWindow::m_loadStructure);
    connect(m_ui->openImageToolButton, &QToolButton::clicked, this, &AppWindow::m_openImage);
    connect(m_ui->newRegionToolButton, &QToolButton::clicked, this, &AppWindow::m_createNewRegion);
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AppWindow::m_currentTabChanged);
    connect(m_ui->aboutPushButton, &QPushButton::clicked, this, &AppWindow::m_aboutWindow);
    connect(m_ui->maximizePushButton, &QPushButton::clicked, this, &AppWindow::m_maximizeWindow);
    connect(m_ui->minimizePushButton, &QPushButton::clicked, this, &AppWindow::m_minimizeWindow);
    connect(m_ui->exitPushButton, &QPushButton::clicked, this, &AppWindow::m_closeWindow);
    connect(m_ui->PortalsLabel, &QLabel::linkActivated, this, &AppWindow::m_openLink);
    m_ui->PortalsLabel->setText(m_portalsText_QS());
    m_ui->PortalsLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);

    m_hwInterface.m_setLogPath_v(QCoreApplication::applicationDirPath() + QStringLiteral("/app.log"));
    m_hwInterface.m_writeLog_v(QStringLiteral("----- %1 STARTING SOFTWARE -----\r\n\r\n").arg(logTimeText()));

    m_rescanDrives();
}

AppWindow::~AppWindow()
{
    m_shutDown_v();
    // A signal of the worker still queued when the window closed may have started a tab's
    // thread again; the tabs go before the engine they read from.
    m_stopThreads_v();
    delete m_recoveryWidget;
    delete m_imageWidget;
    delete m_cloneWidget;
    delete m_helpWidget;
    delete m_webPage;
}

bool AppWindow::m_engineIdle_b() const
{
    return !m_detecting_b && m_hwInterface.m_getOperation_u8() == OPERATION_NONE;
}

bool AppWindow::m_stepTabsAtStart_b() const
{
    return m_recoveryWidget->currentIndex() <= 0 && m_imageWidget->currentIndex() <= 0
        && m_cloneWidget->currentIndex() <= 0;
}

void AppWindow::m_updateSourceControls_v()
{
    // The source may change only while no step tab has gone past its first page (every job
    // shows a later page) and the engine is idle.
    const bool free = m_stepTabsAtStart_b() && m_engineIdle_b();
    m_ui->DriveTreeView->setEnabled(free);
    const bool buttons = free && m_ui->tabWidget->currentIndex() != TAB_HELP;
    m_ui->refreshToolButton->setEnabled(buttons);
    m_ui->openImageToolButton->setEnabled(buttons);
    m_ui->newRegionToolButton->setEnabled(buttons);
}

void AppWindow::m_setScanFileButtonsEnabled_v(bool enabled)
{
    m_ui->saveStructToolButton->setEnabled(enabled);
    m_ui->loadStructToolButton->setEnabled(enabled);
}

void AppWindow::m_recoveryTabChanged(int index)
{
    qCDebug(lcUi) << "AppWindow::m_recoveryTabChanged" << index;
    m_updateSourceControls_v();
    // Back at the first steps with partition rows that hold no record: the search that took
    // them never started (the engine refused it), and no detection was asked for.
    if (m_partitionRecordsDropped_b && m_stepTabsAtStart_b() && !m_shutDown_b)
        m_rescanDrives();
}

void AppWindow::m_currentTabChanged(int index)
{
    qCDebug(lcUi) << "AppWindow::m_currentTabChanged" << m_mainTab_u8 << index;
    switch (index) {
    case TAB_RECOVERY:
        m_setScanFileButtonsEnabled_v(true);
        break;
    case TAB_IMAGE:
        m_imageWidget->m_updateTabWidth_v();
        m_imageWidget->m_clearInfo_v();
        m_cloneWidget->setCurrentIndex(0);
        m_setScanFileButtonsEnabled_v(false);
        break;
    case TAB_CLONE:
        m_cloneWidget->m_updateTabWidth_v();
        m_cloneWidget->m_clearInfo_v();
        m_imageWidget->setCurrentIndex(0);
        m_setScanFileButtonsEnabled_v(false);
        break;
    case TAB_HELP:
        m_setScanFileButtonsEnabled_v(false);
        break;
    default:
        return;
    }
    m_updateSourceControls_v();

    if (m_mainTab_u8 == TAB_RECOVERY && m_recoveryWidget->currentIndex() > 0
        && (index == TAB_IMAGE || index == TAB_CLONE)) {
        const QMessageBox::StandardButton answer = Prompter::current().warning(
            this, tr("Halvorine"), tr("Moving to this page will erase current scan info, proceed?"),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) {
            disconnect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AppWindow::m_currentTabChanged);
            m_ui->tabWidget->setCurrentIndex(m_mainTab_u8);
            connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &AppWindow::m_currentTabChanged);
            m_setScanFileButtonsEnabled_v(true);
            m_updateSourceControls_v();
            return;
        }
        m_recoveryWidget->m_clearInfo_v();
    }
    m_mainTab_u8 = quint8(index);
}

void AppWindow::m_blockElements(quint8 code)
{
    qCDebug(lcUi) << "AppWindow::m_blockElements" << code;
    m_setActivityBlocked_v(code, true);
}

void AppWindow::m_unblockElements(quint8 code)
{
    qCDebug(lcUi) << "AppWindow::m_unblockElements" << code;
    m_setActivityBlocked_v(code, false);
}

void AppWindow::m_setActivityBlocked_v(quint8 code, bool blocked)
{
    int ownTab = 0;
    bool scanFileButtons = false;
    switch (code) {
    case ACTIVITY_DRIVE_SCAN:
    case ACTIVITY_PARTITION_SCAN:
    case ACTIVITY_SAVE_FILES:
        ownTab = TAB_RECOVERY;
        scanFileButtons = true;
        break;
    case ACTIVITY_CREATE_IMAGE:
        ownTab = TAB_IMAGE;
        break;
    case ACTIVITY_CLONE_DRIVE:
        ownTab = TAB_CLONE;
        break;
    default:
        return;
    }
    if (blocked)
        m_runningActivities.insert(code);
    else
        m_runningActivities.remove(code);
    // A drive search frees the partition records of its drive, which the copy tabs and the
    // tree's partition rows may hold: they let go of them before the worker starts, and get
    // them again from the detection that follows once the search result is left.
    if (blocked && code == ACTIVITY_DRIVE_SCAN) {
        m_setCopySources_v(nullptr, nullptr);
        m_dropPartitionRecords_v();
    }
    for (int tab = TAB_RECOVERY; tab <= TAB_HELP; ++tab)
        if (tab != ownTab)
            m_ui->tabWidget->setTabEnabled(tab, !blocked);
    if (scanFileButtons)
        m_setScanFileButtonsEnabled_v(!blocked);
    m_updateSourceControls_v();
}

void AppWindow::m_aboutWindow()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void AppWindow::m_maximizeWindow()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void AppWindow::m_minimizeWindow() { showMinimized(); }

void AppWindow::m_closeWindow() { close(); }

void AppWindow::m_urlClicked(const QUrl& url) { m_openLink(url.toString(QUrl::FullyEncoded)); }

void AppWindow::m_openLink(const QString& link)
{
    // The prompter hands http, https and mailto links to the browser and refuses the rest.
    Prompter::current().openLink(QUrl(link));
}

QString AppWindow::m_portalsText_QS() const
{
    struct Site {
        const char* icon;
        const char* shareAddress;
    };
    static const Site sites[] = {
        {"share_email", "mailto:?subject=Halvorine&body=%1"},
        {"share_linkedin", "https://www.linkedin.com/sharing/share-offsite/?url=%1"},
        {"share_mastodon", "https://mastodonshare.com/?url=%1"},
        {"share_reddit", "https://www.reddit.com/submit?url=%1"},
    };
    const QString page = QString::fromLatin1(QUrl::toPercentEncoding(ProductLinks::projectPage()));
    QString text = QStringLiteral("<b>%1</b>").arg(tr("Share").toHtmlEscaped());
    for (const Site& site : sites)
        text += QStringLiteral(" <a href=\"%1\"><img src=\":/Resources/%2.png\"></a>")
                    .arg(QString::fromLatin1(site.shareAddress).arg(page).toHtmlEscaped(), QString::fromLatin1(site.icon));
    return text;
}

void AppWindow::m_pressForDrag_v(const QPoint& globalPos)
{
    m_dragOffset = globalPos - frameGeometry().topLeft();
    m_pressPos = globalPos;
    m_dragPressed_b = true;
    m_dragMoving_b = false;
}

bool AppWindow::m_dragTo_b(const QPoint& globalPos, Qt::MouseButtons buttons)
{
    if (!(buttons & Qt::LeftButton) || !m_dragPressed_b)
        return false;
    if (!m_dragMoving_b) {
        // A click is a click: a window manager asked to move on every press takes the pointer
        // and the release, and moves the window wherever the next click lands.
        if ((globalPos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return true;
        m_dragMoving_b = true;
        // Where the window manager offers to move the window itself, it does the rest of the drag.
        QWindow* window = windowHandle();
        if (window && window->startSystemMove()) {
            m_dragPressed_b = false;
            m_dragOffset = QPoint(0, 0);
            return true;
        }
    }
    move(globalPos - m_dragOffset);
    return true;
}

void AppWindow::m_endDrag_v()
{
    m_dragOffset = QPoint(0, 0);
    m_dragPressed_b = false;
    m_dragMoving_b = false;
}

bool AppWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() != QLatin1String("topGroupBox"))
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        m_endDrag_v();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressForDrag_v(mouse->globalPos());
            event->accept();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_dragTo_b(mouse->globalPos(), mouse->buttons()))
            event->accept();
        break;
    }
    default:
        break;
    }
    return false;
}

void AppWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    m_pressForDrag_v(event->globalPos());
    event->accept();
}

void AppWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Without a press first there is no offset, and the window would jump to the cursor.
    if (!m_dragTo_b(event->globalPos(), event->buttons())) {
        QMainWindow::mouseMoveEvent(event);
        return;
    }
    event->accept();
}

void AppWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_endDrag_v();
    QMainWindow::mouseReleaseEvent(event);
}

void AppWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!m_recoveryWidget)
        return;
    m_recoveryWidget->m_updateTabWidth_v();
    m_imageWidget->m_updateTabWidth_v();
    m_cloneWidget->m_updateTabWidth_v();
    event->accept();
}

bool AppWindow::m_confirmClose_b()
{
    // A copy asks in its own words: it names the destination it leaves incomplete.
    if (m_runningActivities.contains(ACTIVITY_CREATE_IMAGE))
        return m_imageWidget->m_confirmClose_b();
    if (m_runningActivities.contains(ACTIVITY_CLONE_DRIVE))
        return m_cloneWidget->m_confirmClose_b();
    const quint8 operation = m_hwInterface.m_getOperation_u8();
    const bool busy = !m_runningActivities.isEmpty()
        || (operation != OPERATION_NONE && operation != OPERATION_GET_DRIVES);
    if (busy)
        return Prompter::current().question(this, tr("Halvorine"),
                                            tr("A job is still running. Stop it and close the program?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    if (!m_recoveryWidget->m_hasUnsavedScan_b())
        return true;
    // A scan may have taken hours: it is not dropped without a word.
    const QMessageBox::StandardButton answer =
        Prompter::current().question(this, tr("Halvorine"), tr("Save the scan before closing?"),
                                     QMessageBox::Save | QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Close)
        return true;
    if (answer == QMessageBox::Save) {
        // The saves run on the worker: the window closes once every result the tab holds is
        // written, and stays when a file dialog is cancelled or a save fails.
        m_closeAfterSave_b = true;
        m_recoveryWidget->m_saveHeldScans_v();
    }
    return false;
}

void AppWindow::m_heldScansSaved(bool saved)
{
    if (!m_closeAfterSave_b)
        return;
    m_closeAfterSave_b = false;
    if (saved)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void AppWindow::closeEvent(QCloseEvent* event)
{
    if (!m_shutDown_b && !m_confirmClose_b()) {
        event->ignore();
        return;
    }
    m_shutDown_v();
    QMainWindow::closeEvent(event);
}

void AppWindow::m_stopThreads_v()
{
    // The worker first: the tabs' progress threads end when it raises its stop flag.
    m_hwInterface.m_stopAndWait_v();
    m_recoveryWidget->m_stopAndWait_v();
    m_imageWidget->m_stopAndWait_v();
    m_cloneWidget->m_stopAndWait_v();
}

void AppWindow::m_shutDown_v()
{
    if (m_shutDown_b)
        return;
    m_shutDown_b = true;
    m_stopThreads_v();
    m_recoveryWidget->m_writeSettings_v();
    m_hwInterface.m_writeLog_v(QStringLiteral("\r\n\r\n----- %1 CLOSING SOFTWARE -----").arg(logTimeText()),
                               LogKind::Closing);
}
