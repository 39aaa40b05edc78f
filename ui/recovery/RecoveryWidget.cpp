// The Data Recovery tab: its construction, its pages and the moves between them, and the
// helpers its other sources share (activity, threads, the models and the scan widgets).
#include "ui/recovery/RecoveryWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "ui/DisplayNames.h"
#include "ui/Presentation.h"
#include "ui/Prompter.h"
#include "ui/UiLogging.h"
#include "ui/recovery/BuildTreeThread.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/ElemsTableModel.h"
#include "ui/recovery/FilterDialog.h"
#include "ui/recovery/FoundPartModel.h"
#include "ui/recovery/PreviewWindow.h"
#include "ui/recovery/ProgressThread.h"
#include "ui/recovery/RecoveryWidgetInternals.h"
#include "ui_RecoveryWidget.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTabBar>

using namespace recoveryinternal;

namespace {

// The selector matches the object name the constructor gives the tab bar; renaming one without the
// other would leave the last tab unstretched.
const char* const LAST_TAB_RULE = "QTabBar#RecoveryTabs::tab:last {width: %1px;}";
const char* const MAKER_PAGE = "maker.html";
const char* const PRESENTATION_PAGE = "presentation.html";

} // namespace

// While one of these exists, m_mainTabChanged returns at once, so code can move, enable or disable
// tabs without prompting the user or starting a scan. It counts instead of setting a flag: with
// nested scopes, the end of the inner one must not make the outer one audible again.
class RecoveryWidget::QuietTabs {
public:
    explicit QuietTabs(RecoveryWidget* w) : m_w(w) { ++m_w->m_quietTabs_i; }
    ~QuietTabs() { --m_w->m_quietTabs_i; }

private:
    RecoveryWidget* m_w;
};

RecoveryWidget::RecoveryWidget(QWidget* parent) : RecoveryTabWidget(parent), m_ui(new Ui::RecoveryWidget)
{
    // Queued connections look up argument types by name, so these pointers must be registered
    // before a signal from another thread can carry them to the tab.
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
    // The call above hid these two with the other save widgets; they are to be visible from the
    // start.
    m_ui->TotalProgressBar->show();
    m_ui->CancelSavePushButton->show();

    tabBar()->setObjectName(QStringLiteral("RecoveryTabs"));
    // The data travels with a tab when the bar moves it. m_placeOf and m_pageAt rely on it once
    // the Scan and Found pages have changed places.
    for (int i = 0; i < count(); ++i)
        tabBar()->setTabData(i, i);

    m_ui->optionsStackedWidget->hide();
    m_ui->LogCheckBox->hide();
    m_ui->advancedGroupBox->setMinimumHeight(PANEL_CLOSED);
    m_ui->advancedGroupBox->setMaximumHeight(PANEL_OPEN);
    m_ui->showHidePushButton->setStyleSheet(QStringLiteral("background-image: url(:/Resources/show_arrow.png)"));

    m_folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    // An object of its own to receive what the tree worker hands over: m_endTreeBuild_v can then
    // deliver the events queued for it without running anything else that waits for the tab.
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
    // The view works on the sorted and filtered rows, so an index taken from it belongs to
    // m_sortModel and must be mapped to the source before it is used on m_tableModel.
    m_ui->elemsTableView->setModel(m_sortModel);
    m_ui->filterStateLabel->hide();
    m_ui->treeNoteLabel->hide();
    // A changed filter also reaches the sort model as rows inserted or removed, so these signals
    // keep the label right for new elements and new filters alike.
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
    // The first column takes 40 % and the next three 18 % each, 94 % together: a width of 500
    // gives 200 and three times 90.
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

    m_saveFlashPushButton = presentation::addButton(m_ui->SaveImageLabel, QStringLiteral("SaveFlashPushButton"),
                                                    tr("Show Presentation"), &m_saveFlashLayout);
    m_ui->SaveImageLabel->setText(
        tr("<p style=\"font-size:14pt; font-weight:bold;\">Your files are being recovered.</p>"
           "<p>Meanwhile, see what Halvorine can do for you.</p>"));

    m_ui->scanPushButton->setEnabled(false);
    // Comes after the models are set on their views and after the presentation button is made,
    // because the connections need all of them.
    m_connectSignals_v();
    m_scanFlashPushButtonClicked();

    // Kept as text, because m_updateTabWidth_v sets the whole sheet again with the last tab's rule
    // appended. If the resource cannot be opened, the base text is left as it was.
    QFile sheet(QStringLiteral(":/qss/recoverywidget.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(sheet.readAll());

    // No engine has been handed over yet, which counts as idle: with Options reached, steps 0 and
    // 1 are enabled and the others are not.
    m_blockTabs(int(Step::Options));
    m_animationFinished();
}

// The threads are ended first because ending a tree build still uses m_ui. Deleting m_ui frees
// just the struct of pointers; the widgets are children of this one and go afterwards, in the base
// class destructor.
RecoveryWidget::~RecoveryWidget()
{
    m_stopAndWait_v();
    delete m_ui;
}

// Meant to run once: a second run would double the connections, and each slot would then be called
// twice per signal.
void RecoveryWidget::m_connectSignals_v()
{
    // toggled is sent by the button that goes off as well as by the one that goes on, so one click
    // in a group calls two of these slots, and they must look at the state they are given.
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
    // itemChanged is also sent when code changes an item, not just when the user ticks a box.
    connect(m_treeModel, &QStandardItemModel::itemChanged, this, &RecoveryWidget::m_changeElementState);
    connect(m_tableModel, &QStandardItemModel::itemChanged, this, &RecoveryWidget::m_changeTableElemState);
    // setModel creates the selection model, so the view must have its model by now. Setting
    // another model later would leave this connection on the old selection.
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
    // The former engine must not reach the tab any more. This also matters when the same engine is
    // set twice, since its signals would otherwise arrive double.
    if (m_hwInterface)
        disconnect(m_hwInterface, nullptr, this, nullptr);
    m_hwInterface = hw;
    // The end of an operation on the former engine can no longer arrive, and m_isBusy_b would stay
    // true if the operation were still remembered.
    m_started_u8 = OPERATION_NONE;
    if (!hw)
        return;
    connect(hw, &HardwareInterface::m_preview, this, &RecoveryWidget::m_openPreviewWindow);
    // Connected once. A hand-over counts only while the operation that sends it is the tab's:
    // the window runs operations of its own on the same engine.
    connect(hw, &HardwareInterface::m_addPartition, this, [this](DRIVE_INFO* found) {
        // Checked on arrival in the tab's thread, not when the worker sends: a hand-over still
        // queued when the operation has ended is dropped.
        if (m_started_u8 == OPERATION_SCAN_DRIVE || m_started_u8 == OPERATION_LOAD_STRUCT)
            m_addPartition(found);
    });
    connect(hw, &HardwareInterface::m_updatePartition, this, [this](quint8 row) {
        if (m_started_u8 == OPERATION_SCAN_DRIVE)
            m_updatePartition(row);
    });
    connect(hw, &HardwareInterface::m_buildTree, this, [this](STRUCTURE_ELEMENT* root) {
        if (m_started_u8 == OPERATION_SCAN_PARTITION || m_started_u8 == OPERATION_LOAD_STRUCT)
            m_buildTree(root);
    });
    connect(hw, &HardwareInterface::operationEnded, this, &RecoveryWidget::m_operationEnded);
}

// Takes what an engine starter returned, 0 when it accepted the job, and remembers the operation
// as the tab's own. Any other value leaves OPERATION_NONE, so that hand-overs and ends of whatever
// the engine is running instead are ignored.
bool RecoveryWidget::m_startOperation_b(quint8 operation, quint32 started)
{
    m_started_u8 = started == 0 ? operation : quint8(OPERATION_NONE);
    return started == 0;
}

// Passes the end of the tab's own operation to its finisher. An end that does not match
// m_started_u8 belongs to a job of the window, or has been dealt with already, and is ignored.
void RecoveryWidget::m_operationEnded(quint8 operation, quint32 result)
{
    if (operation == OPERATION_NONE || operation != m_started_u8)
        return;
    // Cleared before the finisher runs: from here on m_isBusy_b depends on the engine alone, and
    // the finisher may set the tabs or start something new.
    m_started_u8 = OPERATION_NONE;
    switch (operation) {
    case OPERATION_SCAN_DRIVE:
        m_driveScanFinished();
        break;
    case OPERATION_RECOVER_FILES:
        m_recoveryFinished_v();
        break;
    case OPERATION_SAVE_STRUCT:
        m_savingStructFinished(result);
        break;
    case OPERATION_LOAD_STRUCT:
        m_loadingStructFinished(quint16(result), m_hwInterface->m_getLoadedRecord_pDRV(),
                                m_hwInterface->m_getLoadOk_b());
        break;
    default:
        break; // a partition scan ends with the building of the tree it handed over
    }
}

// Makes a drive or partition the source, or none with null, and derives the notes, the option
// pages and the sector range from it. The record is pointed to, not copied, so the source must be
// set to null before the engine frees its records, as m_clearInfo_v does.
void RecoveryWidget::m_setSourceDrive_v(DRIVE_INFO* source)
{
    qCDebug(lcUi) << "RecoveryWidget::m_setSourceDrive_v" << source;
    m_source_pDRV = source;
    m_ui->scanPushButton->setEnabled(source != nullptr && !m_isBusy_b());
    m_ui->sourceNoteLabel->setText(source && displaynames::isGptProtective(*source) ? m_gptNote_QS() : QString());
    if (!source) {
        m_rangeStart_u64 = 0;
        m_rangeEnd_u64 = 0;
        return;
    }
    // A start with all bits set is taken as sector 0.
    m_rangeStart_u64 = source->startSector_u64 == ~quint64(0) ? 0 : source->startSector_u64;
    // m_rangeEnd_u64 is one past the last sector, and is capped at the largest 64-bit value where
    // start plus count would wrap round. Start 63 with 1000 sectors gives an end of 1063, and the
    // fields get 63 and 1062. With a count of 0 both fields get the start.
    const quint64 count = source->sectorCount_u64;
    m_rangeEnd_u64 = count > ~quint64(0) - m_rangeStart_u64 ? ~quint64(0) : m_rangeStart_u64 + count;
    // In both stacks page 0 is for a partition and page 1 for any other source.
    const int page = source->driveType_u8 == DRIVE_TYPE_PARTITION ? 0 : 1;
    m_ui->SimpleOptionsStackedWidget->setCurrentIndex(page);
    m_ui->optionsStackedWidget->setCurrentIndex(page);
    // Both texts first, then one check: checking after each would measure the new start
    // against the old end. The end shown is the source's last sector.
    m_setRangeTexts_v(m_rangeStart_u64, m_rangeEnd_u64 > m_rangeStart_u64 ? m_rangeEnd_u64 - 1 : m_rangeStart_u64);
    m_updateRange_v();
}

QString RecoveryWidget::m_driveGoneText_QS(quint64 sector)
{
    return tr("The drive stopped answering (it may have been disconnected) at sector %1.").arg(sector);
}

QString RecoveryWidget::m_gptNote_QS() const
{
    return tr("This is the protective partition of a GPT disk: Halvorine does not read GPT partition tables. To "
              "find the disk's partitions, select the drive itself and press Scan to search it.");
}

// The rule gets a fixed number of pixels, worked out from the widget's width less the other tabs,
// so this has to run again when either changes.
void RecoveryWidget::m_updateTabWidth_v()
{
    m_applyLastTabWidth_u32(m_styleSheet, QString::fromLatin1(LAST_TAB_RULE));
}

// Takes the tab back to its first step and then asks for a new drive list. The order matters:
// clearing the models also joins a running tree build, and that must be over before the records
// go.
void RecoveryWidget::m_clearInfo_v()
{
    qCDebug(lcUi) << "RecoveryWidget::m_clearInfo_v";
    m_clearModels_v(true);
    m_exchangeScanAndFound_v(false);
    m_root_pSE = nullptr;
    m_ui->SelectedFilesLabel->setText(tr("Selected files: %1").arg(0));
    m_ui->SelectedFoldersLabel->setText(tr("Selected folders: %1").arg(0));
    m_ui->RecoverySizeLabel->setText(tr("Recovery size: %1").arg(displaynames::sizeText(0)));
    m_nav.treeBuilt = false;
    // Done quietly, or m_mainTabChanged would ask whether to erase the scan that has just been
    // erased.
    m_setCurrentQuietly_v(Step::Options);
    // The detection frees every record: nothing may point at the old source meanwhile.
    m_setSourceDrive_v(nullptr);
    emit m_refreshDriveList();
    m_blockTabs(int(Step::Options));
}

// Readies the tab for destruction: tab changes fall silent, the engine's stop flag is set, and the
// tree build and the polling thread are joined. It blocks until both have ended, but does not wait
// for the engine's own operation. A second call finds no thread left to join.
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

// Busy also until the end of the tab's operation has arrived: the engine is idle a little
// before that, and a new start would be taken for the one ending.
bool RecoveryWidget::m_isBusy_b() const
{
    // The engine is asked as well, so a job the window started makes the tab busy too. Without an
    // engine the tab counts as idle.
    return m_hwInterface && (m_started_u8 != OPERATION_NONE || m_hwInterface->m_getOperation_u8() != OPERATION_NONE);
}

void RecoveryWidget::m_setCurrentQuietly_v(Step step)
{
    QuietTabs quiet(this);
    setCurrentIndex(int(step));
}

// Finds where a page stands now. After the exchange tab 1 carries the data 2, so
// m_placeOf(Step::Found) gives Step::Scan. A page that is not found gives its own starting step.
Step RecoveryWidget::m_placeOf(Step page) const
{
    for (int i = 0; i < count(); ++i)
        if (tabBar()->tabData(i).toInt() == int(page))
            return Step(i);
    return page;
}

// The reverse of m_placeOf: after the exchange m_pageAt(Step::Scan) gives Step::Found.
Step RecoveryWidget::m_pageAt(Step step) const { return Step(tabBar()->tabData(int(step)).toInt()); }

// foundFirst: the Found partitions page goes to position 1; otherwise pages go back to order.
void RecoveryWidget::m_exchangeScanAndFound_v(bool foundFirst)
{
    // The pages already stand as asked when exactly one of the two flags is true: in order with
    // foundFirst false, or exchanged with foundFirst true. So repeated calls with the same
    // argument move nothing.
    const bool scanAtScan = m_pageAt(Step::Scan) == Step::Scan;
    if (scanAtScan != foundFirst)
        return;
    QuietTabs quiet(this);
    // The two pages are neighbours, so the same move from 1 to 2 both exchanges them and puts them
    // back.
    tabBar()->moveTab(int(Step::Scan), int(Step::Found));
}

// Empties the tree and the file table with their notes and filter, and with foundToo the list of
// found partitions as well. A new scan started from the tabs passes false, so the partitions found
// earlier stay listed.
void RecoveryWidget::m_clearModels_v(bool foundToo)
{
    // A running build still hands over items for the tree, so it has to end before the models are
    // emptied.
    m_endTreeBuild_v();
    {
        QuietItems quiet(this);
        m_treeModel->clear();
        // clear() also drops the columns, so the single one is set again.
        m_treeModel->setColumnCount(1);
        // Rows are removed instead of calling clear(), which would take the columns and their
        // headers too.
        m_tableModel->removeRows(0, m_tableModel->rowCount());
        if (foundToo)
            m_foundPartModel->removeRows(0, m_foundPartModel->rowCount());
    }
    if (foundToo)
        m_ui->foundNoteLabel->clear();
    m_ui->treeNoteLabel->clear();
    m_ui->treeNoteLabel->hide();
    m_scanGoneAt_u64 = DRIVE_ANSWERED;
    // A filter set for the last tree would hide rows of the next one without a word.
    m_setFilterOff_v();
    m_root_pSE = nullptr;
    m_treeUnsaved_b = false;
    if (foundToo)
        m_searchUnsaved_b = false;
}

bool RecoveryWidget::m_showsScan_b() const
{
    return m_treeModel->rowCount() > 0 || m_foundPartModel->rowCount() > 0;
}

// Return must not throw away hours of scanning: Cancel is the default.
bool RecoveryWidget::m_confirmEraseScan_b()
{
    return Prompter::current().warning(this, tr("Halvorine"),
                                       tr("Moving to this page will erase current scan info, proceed?"),
                                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Ok;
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
    // The code is copied and the field zeroed before the signal goes out, so a slot that calls
    // back in here finds no activity and does not end it a second time.
    const quint8 code = m_activity_u8;
    m_activity_u8 = 0;
    emit m_stopActivity(code);
}

// Makes the polling thread for a new operation, ending an earlier one first, so that there is one
// at most. It is returned unstarted: if the engine then refuses the job, m_undoStart_v can delete
// it without waiting.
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
    // Cut off before the wait, so that no further updates are queued for the tab meanwhile.
    disconnect(m_progressThread, &ProgressThread::m_progressUpdate, this, &RecoveryWidget::m_updateActivityInfo_v);
    // One second is more than six polling periods of 150 ms, enough for a thread whose operation
    // has ended. Past that, the stop request makes its next step the last, and the second wait has
    // no limit because a QThread must not be deleted while it runs.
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
        // Raised before any event is delivered below: while it is set, items handed over are
        // dropped and not put into the tree.
        m_abandonBuild_b = true;
        m_buildTreeThread->m_stop();
        // A plain wait() could hang for good: the worker waits for this thread to take its item
        // while this thread waits for the worker. So after every 10 ms without an end, the calls
        // queued for the relay are delivered. No other events are handled here, so no click can
        // come in between.
        while (!m_buildTreeThread->wait(10))
            QCoreApplication::sendPostedEvents(m_insertRelay, QEvent::MetaCall);
        // Takes what was queued between the last round and the thread's end, while the flag still
        // has it dropped. Left in the queue, it would arrive later as if it belonged to a valid
        // build.
        QCoreApplication::sendPostedEvents(m_insertRelay, QEvent::MetaCall);
        m_abandonBuild_b = false;
        delete m_buildTreeThread;
        m_buildTreeThread = nullptr;
        // The finish signal of this build no longer counts, so the views and the tab bar are
        // enabled here.
        m_ui->elemsTreeView->setEnabled(true);
        m_ui->elemsTableView->setEnabled(true);
        tabBar()->setEnabled(true);
    }
    m_dropProgressDialog_v();
}

// Hidden now, deleted from the event loop: never under a call of its own still running.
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
    if (m_progressThread) {
        delete m_progressThread; // never started
        m_progressThread = nullptr;
    }
    m_hideScanWidgets_v();
    m_setSaveWidgetsVisible_v(false);
    m_stopActivity_v();
    // The press may have come from a move to another step, so the tab goes back to the one last
    // reached, without m_mainTabChanged taking that for a new move.
    m_setCurrentQuietly_v(m_nav.reached);
    // The engine is left out of account: if it were recovering files for someone else, for
    // example, steps 0 to 3 would be disabled here.
    m_applyTabs_v(int(m_nav.reached), false);
    // The message comes last, so the page behind it is already back in order while the user reads
    // it.
    m_refuseBusy_v(title);
}

// Sets up one set of widgets for three cases: a partition scan, a drive search and an advanced
// drive search. The same labels get other titles each time, so the values polled later must be
// written for the same case. advancedSearch has no effect when partitionScan is true.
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
    // A simple drive search has a single count to show, so the second and third pairs stay hidden.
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

// The tree has its root in the first row; null while the model is empty.
QStandardItem* RecoveryWidget::m_rootItem() const
{
    return m_treeModel->rowCount() > 0 ? m_treeModel->item(0, 0) : nullptr;
}

// Looks at the direct children alone, so a deeper element takes one call per level. Null means no
// such child, or a null argument.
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

// A record without a path of its own gets the path of the drive it lies on, looked up by drive
// index. The result is empty when there is no source, no engine to ask or no such drive.
QString RecoveryWidget::m_sourcePath_QS() const
{
    if (!m_source_pDRV)
        return QString();
    if (!m_source_pDRV->path_QS.isEmpty() || !m_hwInterface)
        return m_source_pDRV->path_QS;
    const DRIVE_INFO* drive = m_hwInterface->m_getDriveInfo_pDRV(m_source_pDRV->driveIndex_u8, PART_INDEX_DRIVE);
    return drive ? drive->path_QS : QString();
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
    // Disabling the current tab can send currentChanged, which must not be taken for a move by the
    // user.
    QuietTabs quiet(this);
    const int current = currentIndex();
    // Only the reached step and the operation are refreshed here. The other fields, such as
    // treeBuilt, must be set before the call, or the steps come out for the old state.
    m_nav.reached = Step(index);
    m_nav.operation = m_hwInterface && followEngine ? m_hwInterface->m_getOperation_u8() : quint8(OPERATION_NONE);
    // With Found (2) reached and a drive search running, position opens steps 0 to 3 and the
    // operation closes Options and Tree, which leaves Scan and Found.
    const RecoveryNavigation::Steps steps = RecoveryNavigation::steps(m_nav);
    for (int i = 0; i < count(); ++i)
        setTabEnabled(i, i < RecoveryNavigation::STEP_COUNT && steps.enabled[size_t(i)]);
    // Disabling the current tab makes the bar move on by itself; the tab decides where it is.
    if (currentIndex() != current)
        setCurrentIndex(current);
}

// Answers a move to another step, which the bar has already made when this runs. Going to Options
// erases the scan once confirmed, going forward to the Scan page starts a scan, and going to Save
// starts saving. A move that starts nothing and is not refused ends with its step becoming the
// reached one.
void RecoveryWidget::m_mainTabChanged(int index)
{
    if (m_quietTabs_i || m_closing_b)
        return;
    qCDebug(lcUi) << "RecoveryWidget::m_mainTabChanged" << int(m_nav.reached) << index;
    // Both stacks go back to their first page and both web views stop, so no presentation runs on
    // behind another page.
    m_ui->ScanStackedWidget->setCurrentIndex(0);
    presentation::stop(m_ui->ScanWebView);
    m_ui->SaveStackedWidget->setCurrentIndex(0);
    presentation::stop(m_ui->SaveWebView);

    const Step step = Step(index);
    if (step == Step::Options) {
        if (!m_confirmEraseScan_b()) {
            setCurrentIndex(int(m_nav.reached));
            return;
        }
        m_clearModels_v(true);
        m_exchangeScanAndFound_v(false);
        m_nav.treeBuilt = false;
        // A new drive list frees the records, so it is not asked for while an operation may still
        // read them. The source is let go before the signal for the same reason.
        if (!m_isBusy_b()) {
            m_blockTabs(int(Step::Options));
            m_setSourceDrive_v(nullptr);
            emit m_refreshDriveList();
        }
        return;
    }
    // Forward moves only: going back to one of these steps just shows its page and starts nothing.
    if ((step == Step::Scan || step == Step::Found) && step > m_nav.reached) {
        // The page decides what happens, not the position: after a drive search step 2 holds the
        // Scan page, so a move there offers a scan, while step 1 holds the found partitions.
        const Step page = m_pageAt(step);
        if (!m_isBusy_b() && page == Step::Scan) {
            // A new scan drops the tree built before; then Return keeps it.
            const QMessageBox::StandardButton keep = m_nav.treeBuilt ? QMessageBox::No : QMessageBox::NoButton;
            if (Prompter::current().question(this, tr("Scan start"), tr("Proceed with scan?"),
                                             QMessageBox::Yes | QMessageBox::No, keep)
                != QMessageBox::Yes) {
                m_setCurrentQuietly_v(m_nav.reached);
                return;
            }
            m_clearModels_v(false);
            m_nav.treeBuilt = false;
            if (!m_source_pDRV) {
                // The old tree has just been dropped, so going back is not enough: the steps are
                // worked out again, this time without treeBuilt.
                m_setCurrentQuietly_v(m_nav.reached);
                m_blockTabs(int(m_nav.reached));
                return;
            }
            // From Options the move counts as a press of the scan button, from a later step as one
            // of the partition scan button.
            if (m_nav.reached == Step::Options)
                m_scanPushButtonClicked();
            else
                m_scanPartPushButtonClicked();
        } else if (page == Step::Found && m_foundPartModel->rowCount() > 0) {
            m_ui->partTreeView->setCurrentIndex(m_foundPartModel->index(0, 0));
        }
    } else if (step == Step::Save) {
        // The slot returns nothing, so whether it refused is read from the step the tab stands on
        // afterwards.
        m_savePushButtonClicked();
        if (currentIndex() != int(Step::Save))
            return; // refused: the tree page is current and reached
    }
    // Once an operation runs, the reached step is not set here, and the index is compared because
    // the code above may have moved the tab. A move back counts too: from Tree (3) to step 1,
    // position opens just 0 to 2, and step 3 then needs treeBuilt or a partition as the source.
    if (m_hwInterface && !m_isBusy_b() && currentIndex() == index)
        m_blockTabs(index);
}

// The constructor calls this too, so the maker page is loaded before anyone clicks.
void RecoveryWidget::m_scanFlashPushButtonClicked()
{
    m_ui->ScanStackedWidget->setCurrentIndex(0);
    presentation::show(m_ui->ScanWebView, QString::fromLatin1(MAKER_PAGE));
}

// Page 1 holds the presentation; the next move between steps turns back to page 0 and stops it.
void RecoveryWidget::m_saveFlashPushButtonClicked()
{
    m_ui->SaveStackedWidget->setCurrentIndex(1);
    presentation::show(m_ui->SaveWebView, QString::fromLatin1(PRESENTATION_PAGE));
}
