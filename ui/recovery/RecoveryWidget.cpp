#include "ui/recovery/RecoveryWidget.h"

#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "platform/SourceGuard.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/UiLogging.h"
#include "ui/recovery/BuildTreeThread.h"
#include "ui/recovery/ElementSelection.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/ElemsTableModel.h"
#include "ui/recovery/FilterDialog.h"
#include "ui/recovery/FoundPartModel.h"
#include "ui/recovery/PreviewWindow.h"
#include "ui/recovery/ProgressThread.h"
#include "ui/recovery/SearchDialog.h"
#include "ui_RecoveryWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTimer>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char* const LAST_TAB_RULE = "QTabBar#RecoveryTabs::tab:last {width: %1px;}";
const char* const MAKER_PAGE = "maker.html";
const char* const PRESENTATION_PAGE = "presentation.html";
constexpr int PANEL_CLOSED = 50;
constexpr int PANEL_OPEN = 170;
constexpr int POSITION_OPTIONS = 0;
constexpr int POSITION_TREE = 3;
constexpr int POSITION_SAVE = 4;
constexpr int PAGE_SCAN = 1;
constexpr int PAGE_FOUND = 2;

// The selection counters are the engine's; without an engine only the ticks change.
class EngineCounters final : public ElementSelection::Counters {
public:
    explicit EngineCounters(HardwareInterface* hw) : m_hw(hw) {}
    ElementSelection::Counters* m_get() { return m_hw ? this : nullptr; }
    void m_changeFolders_v(bool add) override { m_hw->m_changeSelectedFolders_v(1, add); }
    void m_changeFile_v(quint64 size, bool add) override
    {
        m_hw->m_changeSelectedFiles_v(1, add);
        m_hw->m_changeSelectedSize_v(size, add);
        m_hw->m_changeSelectedSizeLeft_v(size, add);
    }
    void m_clear_v() override
    {
        m_hw->m_setSelectedFolders_v(0);
        m_hw->m_setSelectedFiles_v(0);
        m_hw->m_setSelectedSize_v(0);
        m_hw->m_setSelectedSizeLeft_v(0);
    }

private:
    HardwareInterface* m_hw;
};

QString settingsOrganisation()
{
    return QStringLiteral("Halvorine");
}

} // namespace

class RecoveryWidget::QuietTabs {
public:
    explicit QuietTabs(RecoveryWidget* w) : m_w(w) { ++m_w->m_quietTabs_i; }
    ~QuietTabs() { --m_w->m_quietTabs_i; }

private:
    RecoveryWidget* m_w;
};

class RecoveryWidget::QuietItems {
public:
    explicit QuietItems(RecoveryWidget* w) : m_w(w) { ++m_w->m_quietItems_i; }
    ~QuietItems() { --m_w->m_quietItems_i; }

private:
    RecoveryWidget* m_w;
};

RecoveryWidget::RecoveryWidget(QWidget* parent) : RecoveryTabWidget(parent), m_ui(new Ui::RecoveryWidget)
{
    qRegisterMetaType<DRIVE_INFO*>("DRIVE_INFO*");
    qRegisterMetaType<STRUCTURE_ELEMENT*>("STRUCTURE_ELEMENT*");
    m_ui->setupUi(this);

    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0]|[1-9][0-9]\\d{0,12}")), this);
    m_ui->startLineEdit->setText(QStringLiteral("0"));
    m_ui->endLineEdit->setText(QStringLiteral("1"));
    m_ui->startLineEdit->setValidator(validator);
    m_ui->endLineEdit->setValidator(validator);

    m_hideScanWidgets_v();
    m_setSaveWidgetsVisible_v(false);
    m_ui->TotalProgressBar->show();
    m_ui->CancelSavePushButton->show();

    tabBar()->setObjectName(QStringLiteral("RecoveryTabs"));
    for (int i = 0; i < count(); ++i)
        tabBar()->setTabData(i, i);

    m_ui->optionsStackedWidget->hide();
    m_ui->LogCheckBox->hide();
    m_ui->advancedGroupBox->setMinimumHeight(PANEL_CLOSED);
    m_ui->advancedGroupBox->setMaximumHeight(PANEL_OPEN);
    m_ui->showHidePushButton->setStyleSheet(QStringLiteral("background-image: url(:/Resources/show_arrow.png)"));

    m_folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    m_insertRelay = new QObject(this);
    m_treeModel = new QStandardItemModel(0, 1, this);
    m_ui->elemsTreeView->setModel(m_treeModel);
    m_ui->elemsTreeView->setSortingEnabled(true);
    m_ui->elemsTreeView->setHeaderHidden(true);
    m_ui->elemsTreeView->setRootIsDecorated(false);

    m_filterDialog = new FilterDialog(this);
    m_filterDialog->setModal(true);
    m_ui->FilterPushButton->setCheckable(true);
    m_tableModel = new ElemsTableModel(this);
    m_sortModel = new ElemsSortModel(this);
    m_sortModel->setSourceModel(m_tableModel);
    m_sortModel->setDynamicSortFilter(true);
    m_ui->elemsTableView->setModel(m_sortModel);
    m_ui->filterStateLabel->hide();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_sortModel, signal, this, &RecoveryWidget::m_showFilterState_v);
    connect(m_sortModel, &QAbstractItemModel::modelReset, this, &RecoveryWidget::m_showFilterState_v);
    m_ui->elemsTableView->setSortingEnabled(true);
    m_ui->elemsTableView->sortByColumn(0, Qt::AscendingOrder);
    m_ui->elemsTableView->setAllColumnsShowFocus(true);
    m_ui->elemsTableView->setRootIsDecorated(false);
    m_ui->elemsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are all one line: without this the view measures each of 100,000 rows.
    m_ui->elemsTableView->setUniformRowHeights(true);
    const int tableWidth = m_ui->elemsTableView->width();
    m_ui->elemsTableView->setColumnWidth(0, int(tableWidth * 0.4));
    for (int c = 1; c < 4; ++c)
        m_ui->elemsTableView->setColumnWidth(c, int(tableWidth * 0.18));

    m_foundPartModel = new FoundPartModel;
    m_foundPartModel->setParent(this);
    m_ui->partTreeView->setModel(m_foundPartModel);
    m_ui->partTreeView->setRootIsDecorated(false);
    const int partWidth = m_ui->partTreeView->width();
    m_ui->partTreeView->setColumnWidth(0, int(partWidth * 0.4));
    m_ui->partTreeView->setColumnWidth(1, int(partWidth * 0.25));
    m_ui->partTreeView->setColumnWidth(2, int(partWidth * 0.25));

    m_saveFlashPushButton = new QPushButton(tr("Show Presentation"));
    m_saveFlashPushButton->setObjectName(QStringLiteral("SaveFlashPushButton"));
    m_saveFlashPushButton->setMinimumSize(200, 50);
    m_saveFlashLayout = new QGridLayout(m_ui->SaveImageLabel);
    for (int i = 0; i < 3; ++i) {
        m_saveFlashLayout->setRowStretch(i, i == 1 ? 0 : 1);
        m_saveFlashLayout->setColumnStretch(i, i == 1 ? 0 : 1);
    }
    m_saveFlashLayout->setColumnMinimumWidth(1, 430);
    m_saveFlashLayout->setRowMinimumHeight(1, 50);
    m_saveFlashLayout->addWidget(m_saveFlashPushButton, 1, 1, Qt::AlignTop | Qt::AlignRight);
    m_ui->SaveImageLabel->setText(
        tr("<p style=\"font-size:14pt; font-weight:bold;\">Your files are being recovered.</p>"
           "<p>Meanwhile, see what Halvorine can do for you.</p>"));

    m_ui->scanPushButton->setEnabled(false);
    m_connectSignals_v();
    m_scanFlashPushButtonClicked();

    QFile sheet(QStringLiteral(":/qss/recoverywidget.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(sheet.readAll());

    m_blockTabs(0);
    m_animationFinished();
}

RecoveryWidget::~RecoveryWidget()
{
    m_stopAndWait_v();
    delete m_ui;
}

void RecoveryWidget::m_connectSignals_v()
{
    connect(m_ui->DefaultPartRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_defaultPartToogled);
    connect(m_ui->DeletedPartRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_deletedPartToogled);
    connect(m_ui->EnchancedPartRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_enchancedPartToogled);
    connect(m_ui->DefaultHDDRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_defaultHDDToogled);
    connect(m_ui->FastHDDRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_fastHDDToogled);
    connect(m_ui->EnchancedHDDRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_enchancedHDDToogled);
    connect(m_ui->partSimpleScanRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_simplePartToogled);
    connect(m_ui->partAdvancedScanRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_advancedPartToogled);
    connect(m_ui->driveSimpleScanRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_simpleHDDToogled);
    connect(m_ui->driveAdvancedScanRadioButton, &QRadioButton::toggled, this, &RecoveryWidget::m_advancedHDDToogled);
    connect(m_ui->scanPushButton, &QPushButton::clicked, this, &RecoveryWidget::m_scanPushButtonClicked);
    connect(m_ui->scanPartPushButton, &QPushButton::clicked, this, &RecoveryWidget::m_scanPartPushButtonClicked);
    connect(m_ui->savePushButton, &QPushButton::clicked, this, &RecoveryWidget::m_savePushButtonClicked);
    connect(m_ui->CancelSavePushButton, &QPushButton::clicked, this, &RecoveryWidget::m_cancelPushButtonClicked_v);
    connect(m_ui->CancelScanPushButton, &QPushButton::clicked, this, &RecoveryWidget::m_cancelPushButtonClicked_v);
    connect(m_ui->showHidePushButton, &QPushButton::clicked, this, &RecoveryWidget::m_showHideAdvanced);
    connect(m_ui->FilterPushButton, &QPushButton::clicked, this, &RecoveryWidget::m_filterPushButtonClicked);
    connect(m_ui->PreviewPushButton, &QPushButton::clicked, this, &RecoveryWidget::m_previewPushButtonClicked);
    connect(m_ui->SearchPushButton, &QPushButton::clicked, this, &RecoveryWidget::m_searchPushButtonClicked);
    connect(m_treeModel, &QStandardItemModel::itemChanged, this, &RecoveryWidget::m_changeElementState);
    connect(m_tableModel, &QStandardItemModel::itemChanged, this, &RecoveryWidget::m_changeTableElemState);
    connect(m_ui->elemsTreeView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &RecoveryWidget::m_elemsTreeChanged);
    connect(m_ui->elemsTreeView, &QTreeView::expanded, this, &RecoveryWidget::m_treeViewExpanded);
    connect(m_ui->elemsTableView, &QTreeView::doubleClicked, this, &RecoveryWidget::m_elemsTableChanged);
    connect(this, &QTabWidget::currentChanged, this, &RecoveryWidget::m_mainTabChanged);
    connect(m_saveFlashPushButton, &QPushButton::clicked, this, &RecoveryWidget::m_saveFlashPushButtonClicked);
    connect(m_ui->startLineEdit, &QLineEdit::textChanged, this, &RecoveryWidget::m_updateRange_v);
    connect(m_ui->endLineEdit, &QLineEdit::textChanged, this, &RecoveryWidget::m_updateRange_v);
}

// ---------------------------------------------------------------------------------------
// Main window operations

void RecoveryWidget::m_setHardwareInterface_v(HardwareInterface* hw)
{
    if (m_hwInterface)
        disconnect(m_hwInterface, &HardwareInterface::m_preview, this, &RecoveryWidget::m_openPreviewWindow);
    m_hwInterface = hw;
    if (hw)
        connect(hw, &HardwareInterface::m_preview, this, &RecoveryWidget::m_openPreviewWindow);
}

void RecoveryWidget::m_setSourceDrive_v(DRIVE_INFO* source)
{
    qCDebug(lcUi) << "RecoveryWidget::m_setSourceDrive_v" << source;
    m_source_pDRV = source;
    m_ui->scanPushButton->setEnabled(source != nullptr && !m_isBusy_b());
    if (!source) {
        m_rangeStart_u64 = 0;
        m_rangeEnd_u64 = 0;
        return;
    }
    m_rangeStart_u64 = source->startSector_u64 == ~quint64(0) ? 0 : source->startSector_u64;
    const quint64 count = source->sectorCount_u64;
    m_rangeEnd_u64 = count > ~quint64(0) - m_rangeStart_u64 ? ~quint64(0) : m_rangeStart_u64 + count;
    const int page = source->driveType_u8 == DRIVE_TYPE_PARTITION ? 0 : 1;
    m_ui->SimpleOptionsStackedWidget->setCurrentIndex(page);
    m_ui->optionsStackedWidget->setCurrentIndex(page);
    // Both texts first, then one check: checking after each would measure the new start
    // against the old end.
    m_setRangeTexts_v(m_rangeStart_u64, m_rangeEnd_u64);
    m_updateRange_v();
}

void RecoveryWidget::m_readSettings_v()
{
    QSettings settings(settingsOrganisation(), QStringLiteral("Halvorine"));
    const bool logs = settings.value(QStringLiteral("Logs"), true).toBool();
    m_ui->LogCheckBox->setChecked(logs);
    if (m_hwInterface)
        m_hwInterface->m_setLogEnabled_v(logs ? 1 : 0);
}

void RecoveryWidget::m_writeSettings_v()
{
    QSettings settings(settingsOrganisation(), QStringLiteral("Halvorine"));
    settings.setValue(QStringLiteral("DriveScanType"), m_ui->driveSimpleScanRadioButton->isChecked() ? 0 : 1);
    settings.setValue(QStringLiteral("Logs"), m_ui->LogCheckBox->isChecked());
    settings.beginGroup(QStringLiteral("PartTypes"));
    settings.setValue(QStringLiteral("NTFS"), m_ui->NTFSCheckBox->isChecked());
    settings.setValue(QStringLiteral("EXFAT"), m_ui->EXFATCheckBox->isChecked());
    settings.setValue(QStringLiteral("FAT32"), m_ui->FAT32CheckBox->isChecked());
    settings.setValue(QStringLiteral("FAT16"), m_ui->FAT16CheckBox->isChecked());
    settings.setValue(QStringLiteral("FAT12"), m_ui->FAT12CheckBox->isChecked());
    settings.endGroup();
    settings.setValue(QStringLiteral("UseFatCopy"), m_ui->FATCopyCheckBox->isChecked());
    settings.setValue(QStringLiteral("UseMFTMirr"), m_ui->MFTMirrCheckBox->isChecked());
    settings.setValue(QStringLiteral("PartScanType"), m_ui->partSimpleScanRadioButton->isChecked() ? 0 : 1);
    settings.beginGroup(QStringLiteral("FilesTypes"));
    settings.setValue(QStringLiteral("Deleted"), m_ui->deletedCheckBox->isChecked());
    settings.setValue(QStringLiteral("ReadOnly"), m_ui->readOnlyCheckBox->isChecked());
    settings.setValue(QStringLiteral("Hidden"), m_ui->hiddenCheckBox->isChecked());
    settings.setValue(QStringLiteral("System"), m_ui->systemCheckBox->isChecked());
    settings.setValue(QStringLiteral("RAWPart"), m_ui->rawPartCheckBox->isChecked());
    settings.setValue(QStringLiteral("RAWHDD"), m_ui->rawHDDCheckBox->isChecked());
    settings.endGroup();
}

void RecoveryWidget::m_updateTabWidth_v()
{
    m_applyLastTabWidth_u32(m_styleSheet, QString::fromLatin1(LAST_TAB_RULE));
}

void RecoveryWidget::m_clearInfo_v()
{
    qCDebug(lcUi) << "RecoveryWidget::m_clearInfo_v";
    m_clearModels_v(true);
    m_exchangeScanAndFound_v(false);
    m_root_pSE = nullptr;
    m_ui->SelectedFilesLabel->setText(tr("Selected files: %1").arg(0));
    m_ui->SelectedFoldersLabel->setText(tr("Selected folders: %1").arg(0));
    m_ui->RecoverySizeLabel->setText(tr("Recovery size: %1").arg(AbstractFileSystemClass::m_sizeText_QS(0)));
    m_nav.treeBuilt = false;
    m_setCurrentQuietly_v(POSITION_OPTIONS);
    // The detection frees every record: nothing may point at the old source meanwhile.
    m_setSourceDrive_v(nullptr);
    emit m_refreshDriveList();
    m_blockTabs(0);
}

void RecoveryWidget::m_stopAndWait_v()
{
    m_closing_b = true;
    if (m_hwInterface)
        m_hwInterface->m_setStopped_v(1);
    m_endTreeBuild_v();
    m_endProgressThread_v();
}

// ---------------------------------------------------------------------------------------
// Helpers

bool RecoveryWidget::m_isBusy_b() const
{
    return m_hwInterface && m_hwInterface->m_getOperation_u8() != OPERATION_NONE;
}

void RecoveryWidget::m_setCurrentQuietly_v(int position)
{
    QuietTabs quiet(this);
    setCurrentIndex(position);
}

// foundFirst: the Found partitions page goes to position 1; otherwise pages go back to order.
void RecoveryWidget::m_exchangeScanAndFound_v(bool foundFirst)
{
    const bool scanAtOne = tabBar()->tabData(1).toInt() == PAGE_SCAN;
    if (scanAtOne != foundFirst)
        return;
    QuietTabs quiet(this);
    tabBar()->moveTab(1, 2);
}

void RecoveryWidget::m_clearModels_v(bool foundToo)
{
    m_endTreeBuild_v();
    {
        QuietItems quiet(this);
        m_treeModel->clear();
        m_treeModel->setColumnCount(1);
        m_tableModel->removeRows(0, m_tableModel->rowCount());
        if (foundToo)
            m_foundPartModel->removeRows(0, m_foundPartModel->rowCount());
    }
    if (foundToo)
        m_ui->foundNoteLabel->clear();
    // A filter set for the last tree would hide rows of the next one without a word.
    m_setFilterOff_v();
    m_root_pSE = nullptr;
    if (foundToo)
        m_scanUnsaved_b = false;
}

void RecoveryWidget::m_startActivity_v(quint8 code)
{
    m_activity_u8 = code;
    emit m_startActivity(code);
}

void RecoveryWidget::m_stopActivity_v()
{
    if (!m_activity_u8)
        return;
    const quint8 code = m_activity_u8;
    m_activity_u8 = 0;
    emit m_stopActivity(code);
}

ProgressThread* RecoveryWidget::m_newProgressThread_p()
{
    m_endProgressThread_v();
    m_progressThread = new ProgressThread(this);
    m_progressThread->m_setHardwareInterface_v(m_hwInterface);
    connect(m_progressThread, &ProgressThread::m_progressUpdate, this, &RecoveryWidget::m_updateActivityInfo_v);
    return m_progressThread;
}

// The thread ends within one period after the operation's final signal; the stop request
// bounds the wait also when the engine never raised its flag.
void RecoveryWidget::m_endProgressThread_v()
{
    if (!m_progressThread)
        return;
    disconnect(m_progressThread, &ProgressThread::m_progressUpdate, this, &RecoveryWidget::m_updateActivityInfo_v);
    if (!m_progressThread->wait(1000)) {
        m_progressThread->m_stop_v();
        m_progressThread->wait();
    }
    delete m_progressThread;
    m_progressThread = nullptr;
}

// Stops a running tree build and joins its thread. The worker may be blocked handing over an
// item: the hand-overs still queued are delivered (and dropped) while waiting.
void RecoveryWidget::m_endTreeBuild_v()
{
    if (m_buildTreeThread) {
        ++m_buildGeneration_u32; // a finish signal still queued belongs to no build now
        m_abandonBuild_b = true;
        m_buildTreeThread->m_stop();
        while (!m_buildTreeThread->wait(10))
            QCoreApplication::sendPostedEvents(m_insertRelay, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(m_insertRelay, QEvent::MetaCall);
        m_abandonBuild_b = false;
        delete m_buildTreeThread;
        m_buildTreeThread = nullptr;
        m_ui->elemsTreeView->setEnabled(true);
        m_ui->elemsTableView->setEnabled(true);
        tabBar()->setEnabled(true);
    }
    m_dropProgressDialog_v();
}

// Later, not now: a modal dialog's setValue runs the event loop, and the end of the build
// can arrive from inside it.
void RecoveryWidget::m_dropProgressDialog_v()
{
    if (!m_progressDialog)
        return;
    m_progressDialog->hide();
    m_progressDialog->deleteLater();
    m_progressDialog = nullptr;
}

void RecoveryWidget::m_refuseBusy_v(const QString& title)
{
    Prompter::current().warning(this, title, tr("Another operation is still running. Try again when it has ended."));
}

// A starter refused (the engine is busy): nothing of the press may stay behind.
void RecoveryWidget::m_undoStart_v(const QString& title)
{
    m_disconnectEngine_v();
    if (m_progressThread) {
        delete m_progressThread; // never started
        m_progressThread = nullptr;
    }
    m_hideScanWidgets_v();
    m_setSaveWidgetsVisible_v(false);
    m_stopActivity_v();
    m_setCurrentQuietly_v(m_nav.reached);
    m_applyTabs_v(m_nav.reached, false);
    m_refuseBusy_v(title);
}

void RecoveryWidget::m_disconnectEngine_v()
{
    if (!m_hwInterface)
        return;
    HardwareInterface* hw = m_hwInterface;
    disconnect(hw, &HardwareInterface::m_buildTree, this, &RecoveryWidget::m_buildTree);
    disconnect(hw, &HardwareInterface::m_addPartition, this, &RecoveryWidget::m_addPartition);
    disconnect(hw, &HardwareInterface::m_updatePartition, this, &RecoveryWidget::m_updatePartition);
    disconnect(hw, &HardwareInterface::m_driveScanFinished, this, &RecoveryWidget::m_driveScanFinished);
    disconnect(hw, &HardwareInterface::m_loadingStructFinished, this, &RecoveryWidget::m_loadingStructFinished);
    disconnect(hw, &HardwareInterface::m_savingStructFinished, this, &RecoveryWidget::m_savingStructFinished);
    disconnect(hw, &QThread::finished, this, &RecoveryWidget::m_recoveryFinished_v);
}

void RecoveryWidget::m_showScanWidgets_v(bool partitionScan, bool advancedSearch)
{
    Ui::RecoveryWidget& ui = *m_ui;
    ui.ScanTimeLeftLabel->setText(tr("Time remaining:"));
    if (partitionScan) {
        ui.CurrentLabel->setText(tr("Current element:"));
        ui.ScanInfo1Label->setText(tr("Found files:"));
        ui.ScanInfo2Label->setText(tr("Found folders:"));
        ui.ScanInfo3Label->setText(tr("Current sector:"));
    } else {
        ui.CurrentLabel->setText(tr("Current sector:"));
        ui.ScanInfo1Label->setText(tr("Boot sectors:"));
        ui.ScanInfo2Label->setText(advancedSearch ? tr("Found MFT:") : QString());
        ui.ScanInfo3Label->setText(advancedSearch ? tr("Found FAT:") : QString());
    }
    const bool all = partitionScan || advancedSearch;
    for (QLabel* label : {ui.ScanInfo1Label, ui.ScanInfo1ValLabel})
        label->show();
    for (QLabel* label : {ui.ScanInfo2Label, ui.ScanInfo2ValLabel, ui.ScanInfo3Label, ui.ScanInfo3ValLabel})
        label->setVisible(all);
    for (QWidget* w : std::initializer_list<QWidget*>{ui.CurrentLabel, ui.ScanTimeLeftLabel, ui.ScanTimeLeftValLabel,
                                                      ui.ScanProgressBar, ui.CancelScanPushButton})
        w->show();
    ui.ScanProgressBar->setValue(0);
    // Values of an earlier scan stay out of view until the first poll.
    for (QLabel* value : {ui.ScanInfo1ValLabel, ui.ScanInfo2ValLabel, ui.ScanInfo3ValLabel, ui.ScanTimeLeftValLabel})
        value->clear();
}

void RecoveryWidget::m_hideScanWidgets_v()
{
    Ui::RecoveryWidget& ui = *m_ui;
    for (QWidget* w : std::initializer_list<QWidget*>{ui.ScanInfo1Label, ui.ScanInfo1ValLabel, ui.ScanInfo2Label,
                                                      ui.ScanInfo2ValLabel, ui.ScanInfo3Label, ui.ScanInfo3ValLabel,
                                                      ui.ScanTimeLeftLabel, ui.ScanTimeLeftValLabel, ui.CurrentLabel,
                                                      ui.ScanProgressBar, ui.CancelScanPushButton})
        w->hide();
}

void RecoveryWidget::m_setSaveWidgetsVisible_v(bool visible)
{
    Ui::RecoveryWidget& ui = *m_ui;
    for (QWidget* w : std::initializer_list<QWidget*>{ui.CurrentSavingLabel, ui.SaveTimeLeftLabel,
                                                      ui.SaveTimeLeftValLabel, ui.SingleObjectProgressBar,
                                                      ui.TotalProgressBar, ui.CancelSavePushButton})
        w->setVisible(visible);
}

QStandardItem* RecoveryWidget::m_rootItem() const
{
    return m_treeModel->rowCount() > 0 ? m_treeModel->item(0, 0) : nullptr;
}

QStandardItem* RecoveryWidget::m_childItemFor(QStandardItem* parent, const STRUCTURE_ELEMENT* elem)
{
    if (!parent || !elem)
        return nullptr;
    // By the element itself: a deleted folder and its re-created twin share name and id.
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem* child = parent->child(row, 0);
        if (BuildTreeThread::m_element_pSE(child) == elem)
            return child;
    }
    return nullptr;
}

QString RecoveryWidget::m_sourcePath_QS() const
{
    if (!m_source_pDRV)
        return QString();
    if (!m_source_pDRV->path_QS.isEmpty() || !m_hwInterface)
        return m_source_pDRV->path_QS;
    const DRIVE_INFO* drive = m_hwInterface->m_getDriveInfo_pDRV(m_source_pDRV->driveIndex_u8, PART_INDEX_DRIVE);
    return drive ? drive->path_QS : QString();
}

void RecoveryWidget::m_showPresentation_v(QWebView* view, const QString& resource)
{
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, false);
    view->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    const QUrl url = QFile::exists(resource) ? QUrl(QStringLiteral("qrc") + resource) : QUrl(QStringLiteral("about:blank"));
    view->load(url);
    view->show();
}

// ---------------------------------------------------------------------------------------
// Pages and navigation

void RecoveryWidget::m_blockTabs(int index)
{
    qCDebug(lcUi) << "RecoveryWidget::m_blockTabs" << index;
    m_applyTabs_v(index, true);
}

// followEngine false: as if the engine were idle (after a start the engine refused, the
// operation running is not the tab's).
void RecoveryWidget::m_applyTabs_v(int index, bool followEngine)
{
    QuietTabs quiet(this);
    const int current = currentIndex();
    m_nav.reached = index;
    m_nav.operation = m_hwInterface && followEngine ? m_hwInterface->m_getOperation_u8() : quint8(OPERATION_NONE);
    const RecoveryNavigation::Steps steps = RecoveryNavigation::steps(m_nav);
    for (int i = 0; i < count(); ++i)
        setTabEnabled(i, i < RecoveryNavigation::STEP_COUNT && steps.enabled[size_t(i)]);
    // Disabling the current tab makes the bar move on by itself; the tab decides where it is.
    if (currentIndex() != current)
        setCurrentIndex(current);
}

void RecoveryWidget::m_mainTabChanged(int index)
{
    if (m_quietTabs_i || m_closing_b)
        return;
    qCDebug(lcUi) << "RecoveryWidget::m_mainTabChanged" << m_nav.reached << index;
    m_ui->ScanStackedWidget->setCurrentIndex(0);
    m_ui->ScanWebView->setPage(new QWebPage(m_ui->ScanWebView));
    m_ui->SaveStackedWidget->setCurrentIndex(0);
    m_ui->SaveWebView->setPage(new QWebPage(m_ui->SaveWebView));

    if (index == POSITION_OPTIONS) {
        if (Prompter::current().warning(this, tr("Halvorine"),
                                        tr("Moving to this page will erase current scan info, proceed?"),
                                        QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
            setCurrentIndex(m_nav.reached);
            return;
        }
        m_clearModels_v(true);
        m_exchangeScanAndFound_v(false);
        m_nav.treeBuilt = false;
        if (!m_isBusy_b()) {
            m_blockTabs(0);
            m_setSourceDrive_v(nullptr);
            emit m_refreshDriveList();
        }
        return;
    }
    if ((index == 1 || index == 2) && index > m_nav.reached) {
        const int page = tabBar()->tabData(index).toInt();
        if (!m_isBusy_b() && page == PAGE_SCAN) {
            if (Prompter::current().question(this, tr("Scan start"), tr("Proceed with scan?")) != QMessageBox::Yes) {
                m_setCurrentQuietly_v(m_nav.reached);
                return;
            }
            m_clearModels_v(false);
            m_nav.treeBuilt = false;
            if (!m_source_pDRV) {
                m_setCurrentQuietly_v(m_nav.reached);
                m_blockTabs(m_nav.reached);
                return;
            }
            if (m_nav.reached == 0)
                m_scanPushButtonClicked();
            else
                m_scanPartPushButtonClicked();
        } else if (page == PAGE_FOUND && m_foundPartModel->rowCount() > 0) {
            m_ui->partTreeView->setCurrentIndex(m_foundPartModel->index(0, 0));
        }
    } else if (index == POSITION_SAVE) {
        m_savePushButtonClicked();
        if (currentIndex() != POSITION_SAVE)
            return; // refused: the tree page is current and reached
    }
    if (m_hwInterface && !m_isBusy_b() && currentIndex() == index)
        m_blockTabs(index);
}

void RecoveryWidget::m_scanFlashPushButtonClicked()
{
    m_ui->ScanStackedWidget->setCurrentIndex(0);
    m_showPresentation_v(m_ui->ScanWebView, displaynames::localPage(QString::fromLatin1(MAKER_PAGE)));
}

void RecoveryWidget::m_saveFlashPushButtonClicked()
{
    m_ui->SaveStackedWidget->setCurrentIndex(1);
    m_showPresentation_v(m_ui->SaveWebView, displaynames::localPage(QString::fromLatin1(PRESENTATION_PAGE)));
}

// ---------------------------------------------------------------------------------------
// Options

void RecoveryWidget::m_applyScanOptions_v()
{
    // Options belong to the next operation: a running one keeps those it started with.
    if (!m_hwInterface || m_isBusy_b())
        return;
    HardwareInterface* hw = m_hwInterface;
    const Ui::RecoveryWidget& ui = *m_ui;
    hw->m_setLogEnabled_v(ui.LogCheckBox->isChecked());
    hw->m_setDriveScanType_v(ui.driveSimpleScanRadioButton->isChecked() ? 0 : 1);
    hw->m_setPartScanType_v(ui.partSimpleScanRadioButton->isChecked() ? 0 : 1);
    hw->m_setUseFatCopy_v(ui.FATCopyCheckBox->isChecked());
    hw->m_setUseMftMirror_v(ui.MFTMirrCheckBox->isChecked());
    quint16 filter = 0;
    if (ui.readOnlyCheckBox->isChecked())
        filter |= FILTER_READONLY;
    if (ui.hiddenCheckBox->isChecked())
        filter |= FILTER_HIDDEN;
    if (ui.systemCheckBox->isChecked())
        filter |= FILTER_SYSTEM;
    if (ui.deletedCheckBox->isChecked())
        filter |= FILTER_DELETED;
    if (ui.rawPartCheckBox->isChecked())
        filter |= FILTER_RAW_PARTITION;
    if (ui.rawHDDCheckBox->isChecked())
        filter |= FILTER_RAW_DRIVE;
    hw->m_setElemFilter_v(filter);
    quint16 mask = 0;
    if (ui.FAT12CheckBox->isChecked())
        mask |= FS_FAT12;
    if (ui.FAT16CheckBox->isChecked())
        mask |= FS_FAT16;
    if (ui.FAT32CheckBox->isChecked())
        mask |= FS_FAT32;
    if (ui.NTFSCheckBox->isChecked())
        mask |= FS_NTFS;
    if (ui.EXFATCheckBox->isChecked())
        mask |= FS_EXFAT;
    hw->m_setFsMask_v(mask);
}

namespace {

const char* const PART_DETAILS[] = {
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "The default scan searches the whole partition for the entries of the file system found "
                      "on it (FAT / NTFS / exFAT). These entries are kept and the program tries to rebuild the "
                      "folder tree from them. All deleted elements are included in the results as well.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "This scan simply walks the partition's folders one by one. If the folder structure is "
                      "damaged, the program rebuilds the tree from the entries it can still reach only. "
                      "However, because it reads only a small part of the partition, it is much faster than the "
                      "advanced scans. This scan is useful only for restoring elements deleted in the system.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "The enhanced scan searches the whole partition for the entries of the file system found "
                      "on it, and also for RAW file headers. It is slow but gives the best results: even where "
                      "the entries of elements are completely erased, the program can recover part of the "
                      "user's data by saving RAW files.</p>"),
};

const char* const DRIVE_DETAILS[] = {
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "By default the program searches for all possible partition entries and tries to rebuild "
                      "a file system even where it was partly erased. The RAW search is not included: it takes "
                      "long and, because files are fragmented, in most cases it recovers data only partly.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "In this mode the program searches only for valid partition entries that were lost, for "
                      "example because the first sector of the drive (MBR) was damaged or overwritten. It is "
                      "faster than the other scans but finds less, so it is less reliable.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "This scan searches for all possible partition entries and tries to rebuild a file system "
                      "even where it was partly erased. In addition, the program searches the drive for RAW "
                      "file headers. It is the slowest scan, but besides a thorough search for partition "
                      "entries and the rebuilding of damaged ones, it also finds files of known types. That "
                      "makes it possible to recover part of the user's data even when no working partition can "
                      "be found.</p>"),
};

} // namespace

// One wizard preset: scan type, the boxes always checked, the RAW box; then the options reach
// the engine, and the closed panel shows the preset's details.
void RecoveryWidget::m_applyPreset_v(QRadioButton* type, std::initializer_list<QCheckBox*> boxes, QCheckBox* raw,
                                     bool rawChecked, bool rawEnabled, QLabel* info, const char* details)
{
    type->setChecked(true);
    for (QCheckBox* box : boxes)
        box->setChecked(true);
    raw->setChecked(rawChecked);
    raw->setEnabled(rawEnabled);
    m_applyScanOptions_v();
    if (!info->text().isEmpty())
        info->setText(tr(details));
}

void RecoveryWidget::m_defaultPartToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->partAdvancedScanRadioButton, {m_ui->deletedCheckBox, m_ui->readOnlyCheckBox, m_ui->hiddenCheckBox, m_ui->systemCheckBox}, m_ui->rawPartCheckBox, false, true, m_ui->InfoLabel, PART_DETAILS[0]);
}

void RecoveryWidget::m_deletedPartToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->partSimpleScanRadioButton, {m_ui->deletedCheckBox, m_ui->readOnlyCheckBox, m_ui->hiddenCheckBox, m_ui->systemCheckBox}, m_ui->rawPartCheckBox, false, false, m_ui->InfoLabel, PART_DETAILS[1]);
}

void RecoveryWidget::m_enchancedPartToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->partAdvancedScanRadioButton, {m_ui->deletedCheckBox, m_ui->readOnlyCheckBox, m_ui->hiddenCheckBox, m_ui->systemCheckBox}, m_ui->rawPartCheckBox, true, true, m_ui->InfoLabel, PART_DETAILS[2]);
}

void RecoveryWidget::m_defaultHDDToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->driveAdvancedScanRadioButton, {m_ui->FATCopyCheckBox, m_ui->MFTMirrCheckBox}, m_ui->rawHDDCheckBox, false, true, m_ui->InfoLabel_2, DRIVE_DETAILS[0]);
}

void RecoveryWidget::m_fastHDDToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->driveSimpleScanRadioButton, {m_ui->FATCopyCheckBox, m_ui->MFTMirrCheckBox}, m_ui->rawHDDCheckBox, false, false, m_ui->InfoLabel_2, DRIVE_DETAILS[1]);
}

void RecoveryWidget::m_enchancedHDDToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->driveAdvancedScanRadioButton, {m_ui->FATCopyCheckBox, m_ui->MFTMirrCheckBox}, m_ui->rawHDDCheckBox, true, true, m_ui->InfoLabel_2, DRIVE_DETAILS[2]);
}

void RecoveryWidget::m_simplePartToogled(bool checked)
{
    if (checked)
        m_ui->rawPartCheckBox->setEnabled(false);
}

void RecoveryWidget::m_advancedPartToogled(bool checked)
{
    if (checked)
        m_ui->rawPartCheckBox->setEnabled(true);
}

void RecoveryWidget::m_simpleHDDToogled(bool checked)
{
    if (checked)
        m_ui->rawHDDCheckBox->setEnabled(false);
}

void RecoveryWidget::m_advancedHDDToogled(bool checked)
{
    if (checked)
        m_ui->rawHDDCheckBox->setEnabled(true);
}

void RecoveryWidget::m_setRangeTexts_v(quint64 start, quint64 end)
{
    const QSignalBlocker blockStart(m_ui->startLineEdit);
    const QSignalBlocker blockEnd(m_ui->endLineEdit);
    m_ui->startLineEdit->setText(QString::number(start));
    m_ui->endLineEdit->setText(QString::number(end));
}

void RecoveryWidget::m_updateRange_v(const QString&)
{
    const quint64 R = m_rangeEnd_u64;
    if (R == 0)
        return; // no source: nothing to measure against
    quint64 start = m_ui->startLineEdit->text().toULongLong();
    quint64 end = m_ui->endLineEdit->text().toULongLong();
    const quint64 oldStart = start, oldEnd = end;
    if (start >= R) {
        start = R - 1;
        end = R;
    }
    if (end > R)
        end = R;
    if (start >= end) {
        if (end == 0) {
            // No sector lies below 0: the whole source again.
            start = m_rangeStart_u64 < R ? m_rangeStart_u64 : R - 1;
            end = R;
        } else {
            start = end - 1;
        }
    }
    const QSignalBlocker blockStart(m_ui->startLineEdit);
    const QSignalBlocker blockEnd(m_ui->endLineEdit);
    if (start != oldStart)
        m_ui->startLineEdit->setText(QString::number(start));
    if (end != oldEnd)
        m_ui->endLineEdit->setText(QString::number(end));
}

void RecoveryWidget::m_showHideAdvanced()
{
    auto* animation = new QPropertyAnimation(m_ui->advancedGroupBox, "minimumHeight");
    animation->setDuration(700);
    animation->setEasingCurve(QEasingCurve::Linear);
    if (m_ui->advancedGroupBox->minimumHeight() == PANEL_CLOSED) {
        m_ui->showHidePushButton->setStyleSheet(QStringLiteral("background-image: url(:/Resources/hide_arrow.png)"));
        animation->setStartValue(PANEL_CLOSED);
        animation->setEndValue(PANEL_OPEN);
        m_ui->InfoLabel->setText(QString());
        m_ui->InfoLabel_2->setText(QString());
    } else {
        m_ui->showHidePushButton->setStyleSheet(QStringLiteral("background-image: url(:/Resources/show_arrow.png)"));
        animation->setStartValue(PANEL_OPEN);
        animation->setEndValue(PANEL_CLOSED);
        m_ui->optionsStackedWidget->hide();
        m_ui->LogCheckBox->hide();
    }
    connect(animation, &QPropertyAnimation::finished, this, &RecoveryWidget::m_animationFinished);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecoveryWidget::m_animationFinished()
{
    if (m_ui->advancedGroupBox->minimumHeight() != PANEL_CLOSED) {
        m_ui->optionsStackedWidget->show();
        m_ui->LogCheckBox->show();
        return;
    }
    m_ui->optionsStackedWidget->hide();
    m_ui->LogCheckBox->hide();
    if (m_ui->DefaultPartRadioButton->isChecked())
        m_ui->InfoLabel->setText(tr(PART_DETAILS[0]));
    else if (m_ui->DeletedPartRadioButton->isChecked())
        m_ui->InfoLabel->setText(tr(PART_DETAILS[1]));
    else if (m_ui->EnchancedPartRadioButton->isChecked())
        m_ui->InfoLabel->setText(tr(PART_DETAILS[2]));
    if (m_ui->DefaultHDDRadioButton->isChecked())
        m_ui->InfoLabel_2->setText(tr(DRIVE_DETAILS[0]));
    else if (m_ui->FastHDDRadioButton->isChecked())
        m_ui->InfoLabel_2->setText(tr(DRIVE_DETAILS[1]));
    else if (m_ui->EnchancedHDDRadioButton->isChecked())
        m_ui->InfoLabel_2->setText(tr(DRIVE_DETAILS[2]));
}

// ---------------------------------------------------------------------------------------
// Scans

void RecoveryWidget::m_scanPushButtonClicked()
{
    qCDebug(lcUi) << "RecoveryWidget::m_scanPushButtonClicked";
    if (!m_source_pDRV || !m_hwInterface || m_closing_b)
        return;
    if (m_isBusy_b()) {
        m_refuseBusy_v(tr("Scan start"));
        m_setCurrentQuietly_v(m_nav.reached);
        return;
    }
    HardwareInterface* hw = m_hwInterface;
    DRIVE_INFO* source = m_source_pDRV;
    const bool partition = source->driveType_u8 == DRIVE_TYPE_PARTITION;
    quint64 start = 0, end = 0;
    if (!partition) {
        start = m_ui->startLineEdit->text().toULongLong();
        end = m_ui->endLineEdit->text().toULongLong();
        if (start >= end) {
            start = m_rangeStart_u64;
            end = m_rangeEnd_u64;
            m_setRangeTexts_v(start, end);
            if (start >= end)
                return; // an empty source: nothing to search
        }
    }

    m_applyScanOptions_v();
    m_writeSelectionLabels_v();
    m_scanFlashPushButtonClicked();
    m_newProgressThread_p();
    m_clearModels_v(true);
    m_nav.treeBuilt = false;
    m_nav.scanValid = true;
    m_absentDrive_QS.clear();
    quint32 result;
    if (partition) {
        m_nav.partitionSource = true;
        m_ui->savePushButton->setEnabled(false);
        m_setCurrentQuietly_v(1);
        connect(hw, &HardwareInterface::m_buildTree, this, &RecoveryWidget::m_buildTree, Qt::UniqueConnection);
        m_showScanWidgets_v(true, false);
        m_startActivity_v(ACTIVITY_PARTITION_SCAN);
        m_treeFromScan_b = true;
        result = hw->m_startPartitionScan_u32(source->driveIndex_u8, source->partIndex_u8, 0);
    } else {
        m_nav.partitionSource = false;
        m_searchCancelled_b = false;
        m_ui->scanPartPushButton->setEnabled(false);
        m_setCurrentQuietly_v(1);
        connect(hw, &HardwareInterface::m_addPartition, this, &RecoveryWidget::m_addPartition, Qt::UniqueConnection);
        connect(hw, &HardwareInterface::m_updatePartition, this, &RecoveryWidget::m_updatePartition,
                Qt::UniqueConnection);
        connect(hw, &HardwareInterface::m_driveScanFinished, this, &RecoveryWidget::m_driveScanFinished,
                Qt::UniqueConnection);
        m_showScanWidgets_v(false, hw->m_getDriveScanType_u8() != 0);
        m_startActivity_v(ACTIVITY_DRIVE_SCAN);
        result = hw->m_startDriveScan_u32(source->driveIndex_u8, start, end);
    }
    if (result != 0) {
        m_ui->scanPartPushButton->setEnabled(true);
        m_undoStart_v(tr("Scan start"));
        return;
    }
    m_ui->scanPushButton->setEnabled(false);
    m_progressThread->start();
    m_blockTabs(1);
}

void RecoveryWidget::m_addPartition(DRIVE_INFO* found)
{
    if (m_closing_b)
        return;
    m_foundPartModel->m_addPartition_v(found);
}

void RecoveryWidget::m_updatePartition(quint8 row)
{
    if (m_closing_b)
        return;
    m_foundPartModel->m_recordChanged_v(row);
}

void RecoveryWidget::m_driveScanFinished()
{
    qCDebug(lcUi) << "RecoveryWidget::m_driveScanFinished";
    if (m_closing_b)
        return;
    m_exchangeScanAndFound_v(true);
    m_hideScanWidgets_v();
    m_ui->scanPartPushButton->setEnabled(true);
    setCurrentIndex(1);
    m_blockTabs(1);
    for (QLabel* label : {m_ui->ScanInfo1Label, m_ui->ScanInfo1ValLabel, m_ui->ScanInfo2Label, m_ui->ScanInfo2ValLabel,
                          m_ui->ScanInfo3Label, m_ui->ScanInfo3ValLabel, m_ui->CurrentLabel, m_ui->ScanTimeLeftLabel,
                          m_ui->ScanTimeLeftValLabel})
        label->setText(QString());
    m_disconnectEngine_v();
    m_endProgressThread_v();
    m_ui->scanPushButton->setEnabled(m_source_pDRV != nullptr);
    m_scanUnsaved_b = true;
    m_stopActivity_v();
    // An empty list after a failed read says nothing was found, which is not what happened. The
    // RAW entry a RAW search adds in any case is no partition found.
    bool partitionFound = false;
    for (int row = 0; row < m_foundPartModel->rowCount() && !partitionFound; ++row) {
        const DRIVE_INFO* record = m_foundPartModel->m_record_pDRV(row);
        partitionFound = record && record->driveType_u8 != DRIVE_TYPE_RAW;
    }
    // Scan scans the row shown selected: the first one, until the user picks another.
    if (m_foundPartModel->rowCount() > 0)
        m_ui->partTreeView->setCurrentIndex(m_foundPartModel->index(0, 0));
    const bool unreadable = m_hwInterface && m_hwInterface->m_getLastResult_u32() != 0 && !partitionFound;
    // The label stays in the layout when empty: it keeps the Scan button at its place.
    m_ui->foundNoteLabel->setText(unreadable ? QString() : m_searchEndNote_QS(partitionFound));
    if (unreadable)
        Prompter::current().warning(this, tr("Scan start"),
                                    tr("The drive could not be read, so no lost partitions could be searched for."));
}

QString RecoveryWidget::m_searchEndNote_QS(bool partitionFound) const
{
    const HardwareInterface* hw = m_hwInterface;
    const quint64 total = hw ? hw->m_getTotal_u64() : 0;
    const quint64 left = hw ? qMin(hw->m_getTotalLeft_u64(), total) : 0;
    // A stop that came after the last sector stopped nothing.
    if (m_searchCancelled_b && left > 0) {
        const quint64 position = hw->m_getCurrentPosition_u64();
        return tr("The search was stopped at %1 %: partitions after sector %2 were not searched.")
            .arg(int((total - left) * 100 / total))
            .arg(position > 0 ? position - 1 : 0);
    }
    return partitionFound ? QString() : tr("No lost partitions were found on this drive.");
}

void RecoveryWidget::m_scanPartPushButtonClicked()
{
    qCDebug(lcUi) << "RecoveryWidget::m_scanPartPushButtonClicked";
    if (!m_hwInterface || m_closing_b)
        return;
    // Every check before anything on the page changes.
    if (!m_nav.scanValid) {
        Prompter::current().warning(this, tr("Scan partition"), m_invalidScanText_QS());
        return;
    }
    // The row shown selected, not merely the current one: a current row can be unselected.
    const QModelIndexList picked = m_ui->partTreeView->selectionModel()->selectedRows();
    DRIVE_INFO* record = picked.isEmpty() ? nullptr : m_foundPartModel->m_record_pDRV(picked.first().row());
    if (!record)
        return;
    if (m_isBusy_b()) {
        m_refuseBusy_v(tr("Scan partition"));
        return;
    }
    HardwareInterface* hw = m_hwInterface;
    m_showScanWidgets_v(true, false);
    m_ui->savePushButton->setEnabled(false);
    m_setCurrentQuietly_v(2);
    m_newProgressThread_p();
    m_source_pDRV = record;
    m_clearModels_v(false);
    m_nav.treeBuilt = false;
    m_startActivity_v(ACTIVITY_PARTITION_SCAN);
    connect(hw, &HardwareInterface::m_buildTree, this, &RecoveryWidget::m_buildTree, Qt::UniqueConnection);
    m_treeFromScan_b = true;
    if (hw->m_startPartitionScan_u32(record->driveIndex_u8, record->partIndex_u8, 1) != 0) {
        m_undoStart_v(tr("Scan partition"));
        return;
    }
    m_progressThread->start();
    m_blockTabs(2);
}

void RecoveryWidget::m_cancelPushButtonClicked_v()
{
    qCDebug(lcUi) << "RecoveryWidget::m_cancelPushButtonClicked_v";
    if (!m_hwInterface)
        return;
    if (m_hwInterface->m_getOperation_u8() == OPERATION_RECOVER_FILES)
        m_saveCancelled_b = true;
    if (m_hwInterface->m_getOperation_u8() == OPERATION_SCAN_DRIVE)
        m_searchCancelled_b = true;
    m_hwInterface->m_setStopped_v(1);
}

// ---------------------------------------------------------------------------------------
// Progress

QString RecoveryWidget::m_timeLeftText_QS(qint64 elapsedMs, quint64 all, quint64 left)
{
    double estimate = 0;
    if (all > left && elapsedMs > 0)
        estimate = double(elapsedMs) * double(left) / double(all - left);
    // The clock starts at one second, so "nothing done yet" does not read as "finished".
    const double seconds = std::floor((estimate + 1000.0) / 1000.0);
    constexpr double MAX_SECONDS = 9999.0 * 3600.0 + 59 * 60 + 59;
    const qint64 total = qint64(std::min(seconds, MAX_SECONDS));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

void RecoveryWidget::m_updateActivityInfo_v()
{
    if (!m_hwInterface || m_closing_b)
        return;
    HardwareInterface* hw = m_hwInterface;
    Ui::RecoveryWidget& ui = *m_ui;
    const qint64 elapsed = hw->m_getStartTime().elapsed();
    switch (hw->m_getOperation_u8()) {
    case OPERATION_SCAN_DRIVE:
        ui.ScanProgressBar->setValue(hw->m_getProgress_u8());
        ui.CurrentLabel->setText(tr("Current sector: %1").arg(hw->m_getCurrentPosition_u64()));
        ui.ScanInfo1ValLabel->setText(QString::number(hw->m_getSelectedFolders_u32()));
        if (hw->m_getDriveScanType_u8()) {
            ui.ScanInfo2ValLabel->setText(QString::number(hw->m_getSelectedFiles_u32()));
            ui.ScanInfo3ValLabel->setText(QString::number(hw->m_getDirCount_u32()));
        }
        ui.ScanTimeLeftValLabel->setText(m_timeLeftText_QS(elapsed, hw->m_getTotal_u64(), hw->m_getTotalLeft_u64()));
        break;
    case OPERATION_SCAN_PARTITION:
        ui.ScanProgressBar->setValue(hw->m_getProgress_u8());
        ui.CurrentLabel->setText(tr("Current element: %1").arg(hw->m_getCurrentElement_QS()));
        ui.ScanInfo1ValLabel->setText(QString::number(hw->m_getFileCount_u32()));
        ui.ScanInfo2ValLabel->setText(QString::number(hw->m_getDirCount_u32()));
        ui.ScanInfo3ValLabel->setText(QString::number(hw->m_getCurrentPosition_u64()));
        ui.ScanTimeLeftValLabel->setText(m_timeLeftText_QS(elapsed, hw->m_getTotal_u64(), hw->m_getTotalLeft_u64()));
        break;
    case OPERATION_RECOVER_FILES:
        ui.CurrentSavingLabel->setText(tr("Current: %1").arg(hw->m_getCurrentElement_QS()));
        ui.TotalProgressBar->setValue(hw->m_getProgress_u8());
        ui.SingleObjectProgressBar->setValue(hw->m_getSubProgress_u8());
        ui.SaveTimeLeftValLabel->setText(
            m_timeLeftText_QS(elapsed, hw->m_getSelectedSize_u64(), hw->m_getSelectedSizeLeft_u64()));
        break;
    case OPERATION_SAVE_STRUCT:
    case OPERATION_LOAD_STRUCT:
        ui.TotalProgressBar->setValue(hw->m_getProgress_u8());
        ui.ScanProgressBar->setValue(hw->m_getProgress_u8());
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Element tree

quint32 RecoveryWidget::m_countFolders_u32(STRUCTURE_ELEMENT* elem, bool descend)
{
    quint32 n = 0;
    if (!elem)
        return 0;
    for (STRUCTURE_ELEMENT* c = elem->firstChild_pSE; c; c = c->next_pSE) {
        if (!c->isDir_u8)
            continue;
        ++n;
        if (descend)
            n += m_countFolders_u32(c, false);
    }
    return n;
}

void RecoveryWidget::m_buildTree(STRUCTURE_ELEMENT* root)
{
    qCDebug(lcUi) << "RecoveryWidget::m_buildTree" << root;
    if (m_closing_b || !m_hwInterface)
        return;
    m_endTreeBuild_v();
    HardwareInterface* hw = m_hwInterface;
    m_setCurrentQuietly_v(POSITION_TREE);
    m_blockTabs(POSITION_TREE);
    m_ui->CurrentLabel->setText(tr("Building elements tree..."));
    hw->m_setSelectedFolders_v(0);
    hw->m_setSelectedFiles_v(0);
    hw->m_setSelectedSize_v(0);
    hw->m_setSelectedSizeLeft_v(0);
    m_root_pSE = root;
    // The engine's result belongs to the scan only: a loaded scan leaves it as it was.
    m_unreadableScan_b = m_treeFromScan_b && hw->m_getLastResult_u32() == ERR_FILE_SYSTEM_UNREADABLE;
    m_unreadableRecords_u32 = m_treeFromScan_b ? hw->m_getUnreadableRecords_u32() : 0;
    m_unreadableDirSectors_u32 = m_treeFromScan_b ? hw->m_getUnreadableDirSectors_u32() : 0;
    if (m_treeFromScan_b)
        m_scanUnsaved_b = true;
    m_treeFromScan_b = false;
    if (!root) {
        // No tree: the scan still ends, and says so.
        disconnect(hw, &HardwareInterface::m_buildTree, this, &RecoveryWidget::m_buildTree);
        m_hideScanWidgets_v();
        m_endProgressThread_v();
        m_stopActivity_v();
        m_writeSelectionLabels_v();
        Prompter::current().warning(this, tr("Scan partition"),
                                    tr("The scan gave no elements tree: no file system could be read there."));
        return;
    }

    m_buildTreeThread = new BuildTreeThread(this);
    m_buildTreeThread->m_setRootElem_v(root);
    m_progressDialog = new QProgressDialog(tr("Building elements tree progress:"), QString(), 0,
                                           int(qMin<quint32>(m_countFolders_u32(root, true), INT_MAX)), this,
                                           Qt::WindowFlags());
    m_progressDialog->setModal(true);
    m_progressDialog->setCancelButton(nullptr);
    m_progressDialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    m_progressDialog->setMinimumDuration(0);
    m_insertedRows_i = 0;
    const quint32 generation = ++m_buildGeneration_u32;
    connect(m_buildTreeThread, &BuildTreeThread::m_buildTreeFinished, this, [this, generation]() {
        if (generation == m_buildGeneration_u32)
            m_buildTreeFinished();
    });
    // Hand-overs go through a relay of their own, so that a build can be abandoned by
    // delivering them alone.
    connect(m_buildTreeThread, &BuildTreeThread::m_insertRow, m_insertRelay,
            [this](QStandardItem* item, QStandardItem* parent) { m_insertRow(item, parent); },
            Qt::BlockingQueuedConnection);
    connect(m_progressDialog, &QProgressDialog::canceled, m_buildTreeThread, &BuildTreeThread::m_stop);
    // Nothing may free or replace the tree under the worker: no step changes until it ends.
    tabBar()->setEnabled(false);
    m_ui->savePushButton->setEnabled(false);
    m_ui->elemsTreeView->setEnabled(false);
    m_ui->elemsTableView->setEnabled(false);
    QStandardItem* rootItem = BuildTreeThread::m_makeItem(root, tr("Root"));
    m_dressFolderItem_v(rootItem);
    m_buildTreeThread->m_setParentItem_v(rootItem);
    {
        QuietItems quiet(this);
        m_treeModel->appendRow(rootItem);
    }
    // The style sheet fixes the dialog's size; applied now, before its native window exists,
    // so that the size is not pushed to a window already made.
    m_progressDialog->ensurePolished();
    m_progressDialog->show();
    m_buildTreeThread->start();
}

void RecoveryWidget::m_insertRow(QStandardItem* item, QStandardItem* parent)
{
    if (m_abandonBuild_b || m_closing_b || !parent || !m_buildTreeThread) {
        delete item; // the build is being abandoned
        return;
    }
    m_dressFolderItem_v(item);
    {
        QuietItems quiet(this);
        parent->appendRow(item);
    }
    ++m_insertedRows_i;
    // The dialog is updated from the event loop: a modal dialog's setValue runs the event
    // loop itself, which must not happen while the worker waits on this hand-over.
    if (m_progressDialog && !m_dialogUpdatePending_b) {
        m_dialogUpdatePending_b = true;
        QTimer::singleShot(0, this, [this]() { m_updateProgressDialog_v(); });
    }
}

void RecoveryWidget::m_dressFolderItem_v(QStandardItem* item) const
{
    item->setIcon(m_folderIcon);
    const STRUCTURE_ELEMENT* elem = BuildTreeThread::m_element_pSE(item);
    if (elem && elem->isDeleted_u8) {
        QFont font;
        font.setStrikeOut(true);
        item->setFont(font);
    }
}

void RecoveryWidget::m_updateProgressDialog_v()
{
    m_dialogUpdatePending_b = false;
    const QPointer<QProgressDialog> dialog = m_progressDialog;
    if (dialog && m_insertedRows_i > 0)
        dialog->setValue(qMin(m_insertedRows_i - 1, qMax(0, dialog->maximum() - 1)));
}

void RecoveryWidget::m_buildTreeFinished()
{
    qCDebug(lcUi) << "RecoveryWidget::m_buildTreeFinished";
    if (m_closing_b || !m_buildTreeThread)
        return;
    m_dropProgressDialog_v();
    m_nav.treeBuilt = true;
    m_hideScanWidgets_v();
    m_ui->savePushButton->setEnabled(true);
    ++m_buildGeneration_u32;
    disconnect(m_buildTreeThread, nullptr, this, nullptr);
    disconnect(m_buildTreeThread, nullptr, m_insertRelay, nullptr);
    if (m_hwInterface)
        disconnect(m_hwInterface, &HardwareInterface::m_buildTree, this, &RecoveryWidget::m_buildTree);
    m_ui->elemsTreeView->setEnabled(true);
    m_ui->elemsTableView->setEnabled(true);
    tabBar()->setEnabled(true);
    m_buildTreeThread->wait();
    delete m_buildTreeThread;
    m_buildTreeThread = nullptr;
    m_endProgressThread_v();
    m_ui->elemsTreeView->header()->setSortIndicator(0, Qt::AscendingOrder);
    // "Root" is opened only now: opened during the build, the view would lay out all its rows
    // again after every hand-over.
    m_ui->elemsTreeView->expand(m_treeModel->index(0, 0));
    // A loaded scan brings its ticks along: count them.
    m_recountAll_v();
    m_ui->elemsTreeView->setCurrentIndex(m_treeModel->index(0, 0));
    m_blockTabs(m_nav.reached);
    m_stopActivity_v();
    if (m_unreadableScan_b) {
        m_unreadableScan_b = false;
        Prompter::current().warning(
            this, tr("Scan partition"),
            tr("Nothing of the file system on this partition could be read, so the tree is empty. Try the "
               "advanced scan, or the whole-drive search (select the drive itself), which looks for lost "
               "copies of the file system."));
    } else if (m_unreadableRecords_u32 > 0) {
        Prompter::current().warning(this, tr("Scan partition"),
                                    tr("MFT records that could not be read: %1.").arg(m_unreadableRecords_u32));
    } else if (m_unreadableDirSectors_u32 > 0) {
        Prompter::current().warning(this, tr("Scan partition"),
                                    tr("Folder sectors that could not be read: %1.").arg(m_unreadableDirSectors_u32));
    }
    m_unreadableRecords_u32 = 0;
    m_unreadableDirSectors_u32 = 0;
}

void RecoveryWidget::m_buildTableFinished() {}

void RecoveryWidget::m_treeViewExpanded(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    QStandardItem* item = m_treeModel->itemFromIndex(index);
    if (!item)
        return;
    QuietItems quiet(this);
    for (int row = 0; row < item->rowCount(); ++row) {
        QStandardItem* child = item->child(row, 0);
        STRUCTURE_ELEMENT* elem = BuildTreeThread::m_element_pSE(child);
        if (!child || child->rowCount() > 0 || !elem)
            continue;
        QList<QStandardItem*> items;
        for (STRUCTURE_ELEMENT* c = elem->firstChild_pSE; c; c = c->next_pSE) {
            if (!c->isDir_u8)
                continue;
            QStandardItem* sub = BuildTreeThread::m_makeItem(c);
            m_dressFolderItem_v(sub);
            items.append(sub);
        }
        if (!items.isEmpty())
            child->appendRows(items);
    }
}

// ---------------------------------------------------------------------------------------
// Ticks and counters

void RecoveryWidget::m_showAncestors_v(QStandardItem* parentItem)
{
    for (QStandardItem* item = parentItem; item; item = item->parent())
        if (STRUCTURE_ELEMENT* e = BuildTreeThread::m_element_pSE(item))
            if (item->data(Qt::CheckStateRole).toInt() != e->checkState_u8)
                item->setData(int(e->checkState_u8), Qt::CheckStateRole);
    m_writeSelectionLabels_v();
}

void RecoveryWidget::m_writeSelectionLabels_v()
{
    const quint32 files = m_hwInterface ? m_hwInterface->m_getSelectedFiles_u32() : 0;
    const quint32 folders = m_hwInterface ? m_hwInterface->m_getSelectedFolders_u32() : 0;
    const quint64 size = m_hwInterface ? m_hwInterface->m_getSelectedSize_u64() : 0;
    m_ui->SelectedFilesLabel->setText(tr("Selected files: %1").arg(files));
    m_ui->SelectedFoldersLabel->setText(tr("Selected folders: %1").arg(folders));
    m_ui->RecoverySizeLabel->setText(tr("Recovery size: %1").arg(AbstractFileSystemClass::m_sizeText_QS(size)));
}

void RecoveryWidget::m_changeElementState(QStandardItem* item)
{
    if (m_quietItems_i || m_closing_b)
        return;
    STRUCTURE_ELEMENT* elem = BuildTreeThread::m_element_pSE(item);
    if (!elem)
        return;
    qCDebug(lcUi) << "RecoveryWidget::m_changeElementState" << elem->name_QS;
    {
        QuietItems quiet(this);
        if (quint8(item->data(Qt::CheckStateRole).toInt()) != elem->checkState_u8)
            m_scanUnsaved_b = true;
        EngineCounters counters(m_hwInterface);
        ElementSelection(counters.m_get()).m_setTicked_v(elem, item->data(Qt::CheckStateRole).toInt() != 0);
        m_setItemSubtreeState_v(item);
        m_showAncestors_v(item->parent());
    }
    m_elemsTreeChanged(m_ui->elemsTreeView->currentIndex(), QModelIndex());
}

void RecoveryWidget::m_changeTableElemState(QStandardItem* item)
{
    if (m_quietItems_i || m_closing_b || !item)
        return;
    STRUCTURE_ELEMENT* elem = BuildTreeThread::m_element_pSE(m_tableModel->item(item->row(), 0));
    if (!elem)
        return;
    qCDebug(lcUi) << "RecoveryWidget::m_changeTableElemState" << elem->name_QS;
    QStandardItem* folderItem = m_treeModel->itemFromIndex(m_ui->elemsTreeView->currentIndex());
    QuietItems quiet(this);
    // The model has written the click into the element already and kept its state before:
    // the counters change from that one.
    elem->checkState_u8 = m_tableModel->m_previousState_u8();
    EngineCounters counters(m_hwInterface);
    ElementSelection(counters.m_get()).m_setTicked_v(elem, item->data(Qt::CheckStateRole).toInt() != 0);
    m_scanUnsaved_b = true;
    if (elem->isDir_u8)
        if (QStandardItem* treeItem = m_childItemFor(folderItem, elem))
            m_setItemSubtreeState_v(treeItem);
    m_showAncestors_v(folderItem && BuildTreeThread::m_element_pSE(folderItem) == elem->parent_pSE ? folderItem
                                                                                                   : nullptr);
}

// Stacks, not recursion: a damaged disk can nest folders thousands deep.
void RecoveryWidget::m_setItemSubtreeState_v(QStandardItem* item)
{
    std::vector<QStandardItem*> stack{item};
    while (!stack.empty()) {
        QStandardItem* x = stack.back();
        stack.pop_back();
        if (STRUCTURE_ELEMENT* e = BuildTreeThread::m_element_pSE(x))
            if (x->data(Qt::CheckStateRole).toInt() != e->checkState_u8)
                x->setData(int(e->checkState_u8), Qt::CheckStateRole);
        for (int row = 0; row < x->rowCount(); ++row)
            stack.push_back(x->child(row, 0));
    }
}

void RecoveryWidget::m_recountAll_v()
{
    if (!m_hwInterface)
        return;
    QStandardItem* root = m_rootItem();
    EngineCounters counters(m_hwInterface);
    ElementSelection(counters.m_get()).m_recount_v(root ? BuildTreeThread::m_element_pSE(root) : nullptr);
    if (root) {
        QuietItems quiet(this);
        m_setItemSubtreeState_v(root);
    }
    m_writeSelectionLabels_v();
}

// ---------------------------------------------------------------------------------------
// Element table

void RecoveryWidget::m_fillTable_v(STRUCTURE_ELEMENT* folder)
{
    QuietItems quiet(this);
    m_tableModel->removeRows(0, m_tableModel->rowCount());
    if (!folder)
        return;
    const bool treeEnabled = m_ui->elemsTreeView->isEnabled();
    m_ui->elemsTreeView->setEnabled(false);
    m_ui->elemsTableView->setEnabled(false);
    QVector<STRUCTURE_ELEMENT*> children;
    for (STRUCTURE_ELEMENT* c = folder->firstChild_pSE; c; c = c->next_pSE)
        children.append(c);
    // One insertion: the sorting proxy then sorts once instead of once per row.
    m_tableModel->m_appendElements_v(children);
    const int width = m_ui->elemsTableView->width();
    m_ui->elemsTableView->setColumnWidth(0, int(width * 0.4));
    for (int c = 1; c < 4; ++c)
        m_ui->elemsTableView->setColumnWidth(c, int(width * 0.18));
    m_ui->elemsTreeView->setEnabled(treeEnabled);
    m_ui->elemsTableView->setEnabled(treeEnabled);
}

void RecoveryWidget::m_elemsTreeChanged(const QModelIndex& current, const QModelIndex&)
{
    if (m_closing_b)
        return;
    const QVariant value = current.data(Qt::UserRole);
    m_fillTable_v(value.canConvert<STRUCTURE_ELEMENT*>() ? value.value<STRUCTURE_ELEMENT*>() : nullptr);
}

void RecoveryWidget::m_elemsTableChanged(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    STRUCTURE_ELEMENT* elem = ElemsTableModel::m_elementAt_pSE(index);
    if (!elem || !elem->isDir_u8)
        return;
    QStandardItem* folderItem = m_treeModel->itemFromIndex(m_ui->elemsTreeView->currentIndex());
    QStandardItem* target = m_childItemFor(folderItem, elem);
    if (!target)
        return;
    const QModelIndex targetIndex = m_treeModel->indexFromItem(target);
    m_ui->elemsTreeView->setCurrentIndex(targetIndex);
    m_ui->elemsTreeView->expand(targetIndex);
}

// ---------------------------------------------------------------------------------------
// Saving files and scans

void RecoveryWidget::m_savePushButtonClicked()
{
    qCDebug(lcUi) << "RecoveryWidget::m_savePushButtonClicked";
    if (!m_hwInterface || m_closing_b)
        return;
    HardwareInterface* hw = m_hwInterface;
    // Every refusal leaves the tree page current and reached.
    auto backToTree = [this]() {
        m_setCurrentQuietly_v(POSITION_TREE);
        m_blockTabs(POSITION_TREE);
    };
    if (!m_nav.scanValid) {
        Prompter::current().warning(this, tr("Save files"), m_invalidScanText_QS());
        backToTree();
        return;
    }
    if (hw->m_getSelectedFiles_u32() + hw->m_getSelectedFolders_u32() == 0 || !m_source_pDRV) {
        Prompter::current().warning(this, tr("Save files"), tr("Select elements you want to recover."));
        backToTree();
        return;
    }
    if (m_isBusy_b()) {
        m_refuseBusy_v(tr("Save files"));
        backToTree();
        return;
    }
    const QString folder = Prompter::current().existingFolder(this, tr("Open Directory"), QDir::homePath());
    m_setSaveWidgetsVisible_v(true);
    if (folder.isEmpty() || m_checkDestination_u32(folder) != 0) {
        backToTree();
        return;
    }
    m_setCurrentQuietly_v(POSITION_SAVE);
    m_newProgressThread_p();
    connect(hw, &QThread::finished, this, &RecoveryWidget::m_recoveryFinished_v, Qt::UniqueConnection);
    m_saveCancelled_b = false;
    m_saveFolder_QS = folder;
    m_ui->TotalProgressBar->setValue(0);
    m_ui->SingleObjectProgressBar->setValue(0);
    // Until the first poll: no placeholder and nothing left from an earlier save.
    m_ui->SaveTimeLeftValLabel->clear();
    m_startActivity_v(ACTIVITY_SAVE_FILES);
    if (hw->m_startRecovery_u32(m_source_pDRV->driveIndex_u8, m_source_pDRV->partIndex_u8, folder) != 0) {
        m_undoStart_v(tr("Save files"));
        backToTree();
        return;
    }
    m_progressThread->start();
    m_blockTabs(POSITION_SAVE);
}

quint32 RecoveryWidget::m_checkDestination_u32(const QString& folder, const QString& title)
{
    // Writing over the source would overwrite the free space that holds the deleted data.
    const QString source = m_sourcePath_QS();
    if (!source.isEmpty() && platform::folderIsOnSource(folder, source)) {
        Prompter::current().warning(this, title.isEmpty() ? tr("Save files") : title,
                                    tr("You cannot save files on source device."));
        return 0xFFFFFFFF;
    }
    return 0;
}

void RecoveryWidget::m_recoveryFinished_v()
{
    qCDebug(lcUi) << "RecoveryWidget::m_recoveryFinished_v";
    if (m_closing_b || !m_hwInterface)
        return;
    HardwareInterface* hw = m_hwInterface;
    disconnect(hw, &QThread::finished, this, &RecoveryWidget::m_recoveryFinished_v);
    m_setSaveWidgetsVisible_v(false);
    setCurrentIndex(POSITION_TREE);
    m_blockTabs(POSITION_TREE);
    m_ui->CurrentSavingLabel->setText(tr("Current:"));
    m_endProgressThread_v();
    // What the engine saved it unticked; what is still ticked was not written.
    m_recountAll_v();
    m_elemsTreeChanged(m_ui->elemsTreeView->currentIndex(), QModelIndex());
    const QList<SAVE_FILE_RESULT> results = hw->m_getSaveResults_QL();
    const bool cancelled = m_saveCancelled_b;
    m_saveCancelled_b = false;
    // After a cancel the files never reached are still ticked, but did not fail.
    const quint32 failed = cancelled ? quint32(std::count_if(results.cbegin(), results.cend(),
                                                             [](const SAVE_FILE_RESULT& r) {
                                                                 return !r.saved() &&
                                                                        r.outcome_u8 != SAVE_FILE_RESULT::STOPPED;
                                                             }))
                                     : qMax(hw->m_getFailedFiles_u32(), hw->m_getSelectedFiles_u32());
    const quint32 damaged = hw->m_getDamagedFiles_u32();
    m_stopActivity_v();
    // The engine's own refusal: the folder turned out to lie on the source after all.
    if (hw->m_getLastResult_u32() == ERR_DESTINATION_ON_SOURCE) {
        Prompter::current().warning(this, tr("Save files"), tr("You cannot save files on source device."));
        return;
    }
    QStringList lines;
    lines << tr("Files saved into %1: %2.").arg(QDir::toNativeSeparators(m_saveFolder_QS),
                                                QString::number(hw->m_getSavedFiles_u32()));
    if (damaged > 0)
        lines << tr("Files saved with unreadable parts (filled with zeros): %1.").arg(damaged);
    if (failed > 0)
        lines << tr("Files that could not be saved: %1.").arg(failed);
    if (cancelled)
        lines << tr("The save was stopped before every file was saved.");
    // Zeros in a file are a loss the user must hear of, as much as a file not saved.
    const QMessageBox::Icon icon = failed > 0 || damaged > 0 ? QMessageBox::Warning : QMessageBox::Information;
    const quint8 logOn = hw->m_getStatusInfo_pSI()->logEnabled_u8;
    Prompter::current().messageWithDetails(this, icon, tr("Save files"), lines.join(QLatin1Char('\n')),
                                           m_saveDetailsText_QS(results, logOn != 0));
}

QString RecoveryWidget::m_saveDetailsText_QS(const QList<SAVE_FILE_RESULT>& results, bool logOn)
{
    // Enough to read and copy; a million failing files would freeze the box, the log has them all.
    constexpr int MAX_LINES = 1000;
    QStringList lines;
    int left = 0;
    // Files not saved first: they are the ones the user must act on.
    for (bool saved : {false, true}) {
        for (const SAVE_FILE_RESULT& r : results) {
            if (r.saved() != saved || r.outcome_u8 == SAVE_FILE_RESULT::STOPPED)
                continue;
            if (lines.size() == MAX_LINES) {
                ++left;
                continue;
            }
            switch (r.outcome_u8) {
            case SAVE_FILE_RESULT::SAVED_WITH_ZEROS:
                lines << tr("%1: saved, %2 unreadable sectors filled with zeros")
                             .arg(QDir::toNativeSeparators(r.savedAs_QS), QString::number(r.unreadableSectors_u64));
                break;
            case SAVE_FILE_RESULT::UNREADABLE:
                lines << tr("%1: not saved, could not be read").arg(r.path_QS);
                break;
            case SAVE_FILE_RESULT::DESTINATION_FULL:
                lines << tr("%1: not saved, the destination is full").arg(r.path_QS);
                break;
            default:
                lines << tr("%1: not saved, could not be written").arg(r.path_QS);
                break;
            }
        }
    }
    if (left > 0)
        lines << (logOn ? tr("... and %1 more, see the log.") : tr("... and %1 more.")).arg(left);
    return lines.join(QLatin1Char('\n'));
}

namespace {
QString scanFileFilter()
{
    return RecoveryWidget::tr("Halvorine scan (*.qvx);;All files (*)");
}
} // namespace

void RecoveryWidget::m_saveStructure_v()
{
    qCDebug(lcUi) << "RecoveryWidget::m_saveStructure_v";
    if (!m_hwInterface || m_closing_b)
        return;
    const int page = tabBar()->tabData(currentIndex()).toInt();
    if ((page != PAGE_FOUND && page != POSITION_TREE) || !m_source_pDRV) {
        Prompter::current().warning(this, tr("Save Scan"), tr("There is nothing to save."));
        return;
    }
    if (m_isBusy_b()) {
        m_refuseBusy_v(tr("Save Scan"));
        return;
    }
    QString path = Prompter::current().saveFileName(this, tr("Save Scan"), QString(), scanFileFilter());
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".qvx"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".qvx");
        // The dialog asked about the name typed, not about this one.
        if (QFileInfo::exists(path)
            && Prompter::current().question(this, tr("Save Scan"),
                                            tr("%1 already exists. Do you want to replace it?")
                                                .arg(QDir::toNativeSeparators(path)),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
    }
    // A scan file is written like any recovered file: never over the free space it describes.
    if (m_checkDestination_u32(QFileInfo(path).absolutePath(), tr("Save Scan")) != 0)
        return;
    HardwareInterface* hw = m_hwInterface;
    m_newProgressThread_p();
    connect(hw, &HardwareInterface::m_savingStructFinished, this, &RecoveryWidget::m_savingStructFinished,
            Qt::UniqueConnection);
    m_setCurrentQuietly_v(1);
    m_ui->ScanProgressBar->setValue(0);
    m_ui->ScanProgressBar->show();
    m_startActivity_v(ACTIVITY_SCAN_FILE);
    // The Found partitions page stands for the drive's whole search, also once one of its
    // partitions was scanned (the source is that partition then).
    const quint8 partition = page == PAGE_FOUND ? PART_INDEX_DRIVE : m_source_pDRV->partIndex_u8;
    if (hw->m_startSaveStruct_u32(m_source_pDRV->driveIndex_u8, partition, path) != 0) {
        m_undoStart_v(tr("Save Scan"));
        return;
    }
    m_progressThread->start();
    m_blockTabs(1);
}

void RecoveryWidget::m_savingStructFinished(quint32 result)
{
    qCDebug(lcUi) << "RecoveryWidget::m_savingStructFinished" << result;
    if (m_closing_b || !m_hwInterface)
        return;
    disconnect(m_hwInterface, &HardwareInterface::m_savingStructFinished, this,
               &RecoveryWidget::m_savingStructFinished);
    m_endProgressThread_v();
    m_ui->ScanProgressBar->hide();
    m_stopActivity_v();
    if (result == 0xFFFFFFFF) {
        m_blockTabs(m_nav.reached);
        Prompter::current().warning(this, tr("Save Scan"), tr("Structure was saved incorrectly."));
        emit m_scanSaveEnded(false);
        return;
    }
    m_scanUnsaved_b = false;
    const int position = result + 1 < quint32(count()) ? int(result + 1) : 1;
    setCurrentIndex(position);
    m_blockTabs(position);
    Prompter::current().message(this, QMessageBox::Information, tr("Save Scan"),
                                tr("Structure was saved successfully."), QMessageBox::Close, QMessageBox::NoButton);
    emit m_scanSaveEnded(true);
}

bool RecoveryWidget::m_hasUnsavedScan_b() const
{
    return m_scanUnsaved_b && (m_treeModel->rowCount() > 0 || m_foundPartModel->rowCount() > 0);
}

QString RecoveryWidget::m_invalidScanText_QS() const
{
    // A missing drive is no fault of the file: the user can connect it and load again.
    if (!m_absentDrive_QS.isEmpty())
        return tr("The drive of this scan (%1) is not connected, so its files cannot be saved until it is.")
            .arg(m_absentDrive_QS);
    return tr("Structure was loaded incorrectly.");
}

void RecoveryWidget::m_loadStructure_v()
{
    qCDebug(lcUi) << "RecoveryWidget::m_loadStructure_v";
    if (!m_hwInterface || m_closing_b)
        return;
    if (m_isBusy_b()) {
        m_refuseBusy_v(tr("Load Scan"));
        return;
    }
    const QString path = Prompter::current().openFileName(this, tr("Load Scan"), QString(), scanFileFilter());
    if (path.isEmpty())
        return;
    HardwareInterface* hw = m_hwInterface;
    m_clearModels_v(true);
    m_nav.treeBuilt = false;
    // The load replaces every drive record.
    m_setSourceDrive_v(nullptr);
    m_newProgressThread_p();
    connect(hw, &HardwareInterface::m_loadingStructFinished, this, &RecoveryWidget::m_loadingStructFinished,
            Qt::UniqueConnection);
    connect(hw, &HardwareInterface::m_addPartition, this, &RecoveryWidget::m_addPartition, Qt::UniqueConnection);
    connect(hw, &HardwareInterface::m_buildTree, this, &RecoveryWidget::m_buildTree, Qt::UniqueConnection);
    m_setCurrentQuietly_v(1);
    m_ui->ScanProgressBar->setValue(0);
    m_ui->ScanProgressBar->show();
    m_startActivity_v(ACTIVITY_SCAN_FILE);
    m_treeFromScan_b = false;
    if (hw->m_startLoadStruct_u32(path) != 0) {
        m_undoStart_v(tr("Load Scan"));
        return;
    }
    m_progressThread->start();
    m_blockTabs(1);
}

void RecoveryWidget::m_loadingStructFinished(quint16 code, DRIVE_INFO* record, bool ok)
{
    qCDebug(lcUi) << "RecoveryWidget::m_loadingStructFinished" << code << ok;
    if (m_closing_b || !m_hwInterface)
        return;
    HardwareInterface* hw = m_hwInterface;
    disconnect(hw, &HardwareInterface::m_loadingStructFinished, this, &RecoveryWidget::m_loadingStructFinished);
    disconnect(hw, &HardwareInterface::m_addPartition, this, &RecoveryWidget::m_addPartition);
    disconnect(hw, &HardwareInterface::m_buildTree, this, &RecoveryWidget::m_buildTree);
    m_nav.scanValid = ok;
    m_scanUnsaved_b = false;
    m_absentDrive_QS = ok ? QString() : hw->m_getAbsentDrivePath_QS();
    m_ui->ScanProgressBar->hide();
    if (code > LOAD_STRUCT_PARTITION) {
        // One detection, no Options question: only the error is shown.
        m_endProgressThread_v();
        m_clearModels_v(true);
        m_exchangeScanAndFound_v(false);
        m_nav.treeBuilt = false;
        m_setCurrentQuietly_v(POSITION_OPTIONS);
        m_blockTabs(0);
        m_stopActivity_v();
        Prompter::current().warning(this, tr("Load Scan"), code == 423 ? tr("Error while opening source file.")
                                                                       : tr("Error while reading source file."));
        emit m_refreshDriveList();
        return;
    }
    if (!ok)
        Prompter::current().warning(this, tr("Load Scan"), m_invalidScanText_QS());
    if (code == LOAD_STRUCT_PARTITION) {
        m_nav.partitionSource = true;
    } else {
        m_exchangeScanAndFound_v(true);
        m_nav.partitionSource = false;
    }
    setCurrentIndex(code);
    m_mainTabChanged(code);
    m_blockTabs(code);
    m_source_pDRV = record;
    // A drive's load (or a partition load without tree) ends here; a tree build ends its own.
    if (!m_buildTreeThread) {
        m_endProgressThread_v();
        m_stopActivity_v();
    }
}

// ---------------------------------------------------------------------------------------
// Filter, search and preview: the dialogs of the tab connect here.

void RecoveryWidget::m_filterPushButtonClicked()
{
    m_filterDialog->m_toggleFilter_v(m_sortModel);
    // A filtered table must not look like a folder with files missing: the button stays down
    // while the filter is on.
    m_ui->FilterPushButton->setChecked(m_sortModel->m_isFilterEnabled_u8() != 0);
    // Refill, so the filter (or its absence) applies to every row of the folder shown.
    m_elemsTreeChanged(m_ui->elemsTreeView->currentIndex(), QModelIndex());
    m_showFilterState_v();
}

void RecoveryWidget::m_setFilterOff_v()
{
    m_sortModel->m_setFilterEnabled_v(false);
    m_ui->FilterPushButton->setChecked(false);
    m_showFilterState_v();
}

void RecoveryWidget::m_showFilterState_v()
{
    const bool on = m_sortModel->m_isFilterEnabled_u8() != 0;
    if (on)
        m_ui->filterStateLabel->setText(
            tr("Filter on: %1 of %2 shown").arg(m_sortModel->rowCount()).arg(m_tableModel->rowCount()));
    m_ui->filterStateLabel->setVisible(on);
}

void RecoveryWidget::m_searchPushButtonClicked()
{
    // The dialog deletes itself, with its result model, when it closes.
    auto* dialog = new SearchDialog(this);
    connect(dialog, &SearchDialog::m_ticksChanged, this, [this] { m_scanUnsaved_b = true; });
    connect(dialog, &SearchDialog::m_goToFile, this, &RecoveryWidget::m_goToFile);
    connect(dialog, &SearchDialog::m_previewFile, this, &RecoveryWidget::m_previewSearchFile);
    dialog->m_setElements_v(m_hwInterface, m_root_pSE,
                            ElemsTableModel::m_elementAt_pSE(m_ui->elemsTreeView->currentIndex()));
    dialog->exec();
    // Results may have ticked anything below the root: counters and labels from scratch, and
    // the table's marks repainted (a refill would drop the row "Show selected" picked).
    m_recountAll_v();
    m_ui->elemsTableView->viewport()->update();
}

void RecoveryWidget::m_goToFile(STRUCTURE_ELEMENT* elem, bool fromRoot)
{
    SearchDialog::m_goToElement_v(elem, fromRoot, m_ui->elemsTreeView, m_ui->elemsTableView,
                                  [this](const QModelIndex& index) { m_treeViewExpanded(index); });
}

void RecoveryWidget::m_previewPushButtonClicked()
{
    PreviewWindow::m_requestPreview_u32(m_hwInterface, m_source_pDRV,
                                        ElemsTableModel::m_elementAt_pSE(m_ui->elemsTableView->currentIndex()));
}

void RecoveryWidget::m_previewSearchFile(STRUCTURE_ELEMENT* elem)
{
    PreviewWindow::m_requestPreview_u32(m_hwInterface, m_source_pDRV, elem);
}

void RecoveryWidget::m_openPreviewWindow(QString path, quint8 kind)
{
    // Every later preview is refused the same way: the reason is given once.
    if (kind == HardDriveClass::PREVIEW_ERROR && m_hwInterface && !m_previewRefusalExplained_b
        && m_hwInterface->m_getErrorCode_u32() == ERR_DESTINATION_ON_SOURCE) {
        m_previewRefusalExplained_b = true;
        Prompter::current().warning(
            this, tr("Preview"),
            tr("No preview can be made: previews are written into %1, which lies on the drive you are "
               "recovering from, and writing there could overwrite the files you want back. Saving files "
               "into a folder on another drive still works.")
                .arg(QDir::toNativeSeparators(HardDriveClass::m_previewFolder_QS())));
    }
    PreviewWindow window(this);
    window.m_showFile_u32(path, kind);
    // Laid out before its native window exists: sizes set on a window already made are pushed
    // to the window system again, which some platforms cannot take.
    window.ensurePolished();
    if (window.layout())
        window.layout()->activate();
    window.exec();
}
