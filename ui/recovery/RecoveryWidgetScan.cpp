// Scans of the Data Recovery tab: drive and partition scans, their progress, the partitions
// found, and the element tree built from a scan or a loaded scan file.
#include "ui/recovery/RecoveryWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/TimeLeft.h"
#include "ui/UiLogging.h"
#include "ui/recovery/BuildTreeThread.h"
#include "ui/recovery/FoundPartModel.h"
#include "ui/recovery/ProgressThread.h"
#include "ui/recovery/RecoveryWidgetInternals.h"
#include "ui_RecoveryWidget.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QStringList>
#include <QStandardItemModel>
#include <QTimer>

using namespace recoveryinternal;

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
    // No file system starts there: the scan could only end with nothing.
    if (displaynames::isGptProtective(*source)) {
        Prompter::current().message(this, QMessageBox::Information, tr("Scan partition"), m_gptNote_QS(),
                                    QMessageBox::Ok, QMessageBox::Ok);
        m_setCurrentQuietly_v(m_nav.reached);
        return;
    }
    const bool partition = source->driveType_u8 == DRIVE_TYPE_PARTITION;
    quint64 start = 0, end = 0;
    if (!partition) {
        if (m_rangeEnd_u64 <= m_rangeStart_u64)
            return; // an empty source: nothing to search
        // The edits name the last sector searched; the engine takes the sector after it.
        start = m_ui->startLineEdit->text().toULongLong();
        const quint64 last = m_ui->endLineEdit->text().toULongLong();
        if (m_ui->endLineEdit->text().isEmpty() || start > last || last >= m_rangeEnd_u64) {
            start = m_rangeStart_u64;
            end = m_rangeEnd_u64;
            m_setRangeTexts_v(start, end - 1);
        } else {
            end = last + 1;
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
    m_loadIncomplete_b = false;
    m_loadGoneAt_u64 = DRIVE_ANSWERED;
    bool started;
    if (partition) {
        m_nav.partitionSource = true;
        m_ui->savePushButton->setEnabled(false);
        m_setCurrentQuietly_v(Step::Scan);
        m_showScanWidgets_v(true, false);
        m_startActivity_v(ACTIVITY_PARTITION_SCAN);
        m_treeFromScan_b = true;
        started = m_startOperation_b(OPERATION_SCAN_PARTITION,
                                     hw->m_startPartitionScan_u32(source->driveIndex_u8, source->partIndex_u8, 0));
    } else {
        m_nav.partitionSource = false;
        m_searchCancelled_b = false;
        m_ui->scanPartPushButton->setEnabled(false);
        m_setCurrentQuietly_v(Step::Scan);
        m_showScanWidgets_v(false, hw->m_getDriveScanType_u8() != 0);
        m_startActivity_v(ACTIVITY_DRIVE_SCAN);
        started = m_startOperation_b(OPERATION_SCAN_DRIVE, hw->m_startDriveScan_u32(source->driveIndex_u8, start, end));
    }
    if (!started) {
        m_ui->scanPartPushButton->setEnabled(true);
        m_undoStart_v(tr("Scan start"));
        return;
    }
    m_ui->scanPushButton->setEnabled(false);
    m_progressThread->start();
    m_blockTabs(int(Step::Scan));
}

void RecoveryWidget::m_addPartition(DRIVE_INFO* found)
{
    if (m_closing_b || !found)
        return;
    m_takeLoadedScan_v();
    m_foundPartModel->m_addPartition_v(*found);
}

void RecoveryWidget::m_updatePartition(quint8 row)
{
    if (m_closing_b || !m_hwInterface)
        return;
    if (const DRIVE_INFO* changed = m_hwInterface->m_getFoundPartition_pDRV(row))
        m_foundPartModel->m_recordChanged_v(row, *changed);
}

void RecoveryWidget::m_driveScanFinished()
{
    qCDebug(lcUi) << "RecoveryWidget::m_driveScanFinished";
    if (m_closing_b)
        return;
    m_exchangeScanAndFound_v(true);
    m_hideScanWidgets_v();
    m_ui->scanPartPushButton->setEnabled(true);
    const Step found = m_placeOf(Step::Found);
    setCurrentIndex(int(found));
    m_blockTabs(int(found));
    for (QLabel* label : {m_ui->ScanInfo1Label, m_ui->ScanInfo1ValLabel, m_ui->ScanInfo2Label, m_ui->ScanInfo2ValLabel,
                          m_ui->ScanInfo3Label, m_ui->ScanInfo3ValLabel, m_ui->CurrentLabel, m_ui->ScanTimeLeftLabel,
                          m_ui->ScanTimeLeftValLabel})
        label->setText(QString());
    m_endProgressThread_v();
    m_ui->scanPushButton->setEnabled(m_source_pDRV != nullptr);
    m_searchUnsaved_b = true;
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
    // Only a search that could read no sector at all searched nothing; one that met unreadable
    // sectors searched the rest, and its note says how many. A drive that stopped answering
    // was read up to there, and the note says where.
    const bool unreadable = m_hwInterface && m_hwInterface->m_getDriveGoneAt_u64() == DRIVE_ANSWERED
        && m_hwInterface->m_getLastResult_u32() == ERR_DRIVE_UNREADABLE && !partitionFound;
    // The label stays in the layout when empty: it keeps the Scan button at its place.
    m_ui->foundNoteLabel->setText(unreadable ? QString() : m_searchEndNote_QS(partitionFound));
    if (unreadable)
        Prompter::current().warning(this, tr("Scan start"),
                                    tr("The drive could not be read, so no lost partitions could be searched for."));
}

QString RecoveryWidget::m_searchEndNote_QS(bool partitionFound) const
{
    const HardwareInterface* hw = m_hwInterface;
    // The search ended where the drive went away. What it counted as unreadable then was
    // never asked of the drive: no count is told.
    if (const quint64 goneAt = hw ? hw->m_getDriveGoneAt_u64() : DRIVE_ANSWERED; goneAt != DRIVE_ANSWERED)
        return m_driveGoneText_QS(goneAt) + QLatin1Char(' ')
            + tr("The search ended there: partitions after it were not searched.");
    const quint64 total = hw ? hw->m_getTotal_u64() : 0;
    const quint64 left = hw ? qMin(hw->m_getTotalLeft_u64(), total) : 0;
    QString note;
    // A stop that came after the last sector stopped nothing.
    if (m_searchCancelled_b && left > 0) {
        const quint64 position = hw->m_getCurrentPosition_u64();
        note = tr("The search was stopped at %1 %: partitions after sector %2 were not searched.")
                   .arg(int((total - left) * 100 / total))
                   .arg(position > 0 ? position - 1 : 0);
    } else if (!partitionFound) {
        note = tr("No lost partitions were found on this drive.");
    }
    const quint64 unreadable = hw ? hw->m_getUnreadableSectors_u64() : 0;
    if (unreadable == 0)
        return note;
    if (!note.isEmpty())
        note += QLatin1Char(' ');
    return note + (unreadable == 1 ? tr("1 sector of the drive could not be read; the search went on past it.")
                                   : tr("%1 sectors of the drive could not be read; the search went on past them.")
                                         .arg(unreadable));
}

void RecoveryWidget::m_showTreeNote_v()
{
    QString note;
    // A tree loaded from a damaged file is partial whatever its scan was; saved again, it keeps
    // the stopped mark (see HardwareInterface::m_getScanStopped_u8).
    if (m_root_pSE && m_loadIncomplete_b)
        note = tr("The scan file was loaded incompletely: this tree is partial.");
    else if (m_root_pSE && m_scanGoneAt_u64 != DRIVE_ANSWERED)
        note = m_driveGoneText_QS(m_scanGoneAt_u64) + QLatin1Char(' ')
            + tr("The scan ended there: this tree is partial.");
    else if (m_root_pSE && m_source_pDRV && m_hwInterface
             && m_hwInterface->m_getScanStopped_u8(m_source_pDRV->driveIndex_u8, m_source_pDRV->partIndex_u8))
        note = tr("The scan was stopped before its end: this tree is partial.");
    m_ui->treeNoteLabel->setText(note);
    m_ui->treeNoteLabel->setVisible(!note.isEmpty());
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
    const DRIVE_INFO* shown = picked.isEmpty() ? nullptr : m_foundPartModel->m_record_pDRV(picked.first().row());
    if (!shown)
        return;
    if (m_isBusy_b()) {
        m_refuseBusy_v(tr("Scan partition"));
        return;
    }
    HardwareInterface* hw = m_hwInterface;
    // The row holds a copy, which goes with the list; the scan's source is the engine's own
    // record of that partition, looked up by its index while the worker is idle.
    DRIVE_INFO* record = hw->m_getDriveInfo_pDRV(shown->driveIndex_u8, shown->partIndex_u8);
    if (!record || record->startSector_u64 != shown->startSector_u64)
        return;
    m_showScanWidgets_v(true, false);
    m_ui->savePushButton->setEnabled(false);
    // Where the Scan page stands after the search's exchange.
    const Step scan = m_placeOf(Step::Scan);
    m_setCurrentQuietly_v(scan);
    m_newProgressThread_p();
    m_source_pDRV = record;
    m_clearModels_v(false);
    m_nav.treeBuilt = false;
    m_startActivity_v(ACTIVITY_PARTITION_SCAN);
    m_treeFromScan_b = true;
    if (!m_startOperation_b(OPERATION_SCAN_PARTITION,
                            hw->m_startPartitionScan_u32(record->driveIndex_u8, record->partIndex_u8, 1))) {
        m_undoStart_v(tr("Scan partition"));
        return;
    }
    m_progressThread->start();
    m_blockTabs(int(scan));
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

void RecoveryWidget::m_updateActivityInfo_v()
{
    if (!m_hwInterface || m_closing_b)
        return;
    HardwareInterface* hw = m_hwInterface;
    Ui::RecoveryWidget& ui = *m_ui;
    const qint64 elapsed = hw->m_getStartTime().elapsed();
    // The percentages are the poll's own: the engine's record is the worker's to write.
    const quint8 progress = m_progressThread ? m_progressThread->m_getProgress_u8() : hw->m_getProgress_u8();
    const quint8 subProgress = m_progressThread ? m_progressThread->m_getSubProgress_u8() : hw->m_getSubProgress_u8();
    switch (hw->m_getOperation_u8()) {
    case OPERATION_SCAN_DRIVE:
        ui.ScanProgressBar->setValue(progress);
        ui.CurrentLabel->setText(tr("Current sector: %1").arg(hw->m_getCurrentPosition_u64()));
        ui.ScanInfo1ValLabel->setText(QString::number(hw->m_getPartsByBootSector_u32()));
        if (hw->m_getDriveScanType_u8()) {
            ui.ScanInfo2ValLabel->setText(QString::number(hw->m_getPartsByMftRecord_u32()));
            ui.ScanInfo3ValLabel->setText(QString::number(hw->m_getPartsByDirCluster_u32()));
        }
        ui.ScanTimeLeftValLabel->setText(timeLeftText(elapsed, hw->m_getTotal_u64(), hw->m_getTotalLeft_u64()));
        break;
    case OPERATION_SCAN_PARTITION:
        ui.ScanProgressBar->setValue(progress);
        ui.CurrentLabel->setText(tr("Current element: %1").arg(hw->m_getCurrentElement_QS()));
        ui.ScanInfo1ValLabel->setText(QString::number(hw->m_getFileCount_u32()));
        ui.ScanInfo2ValLabel->setText(QString::number(hw->m_getDirCount_u32()));
        ui.ScanInfo3ValLabel->setText(QString::number(hw->m_getCurrentPosition_u64()));
        ui.ScanTimeLeftValLabel->setText(timeLeftText(elapsed, hw->m_getTotal_u64(), hw->m_getTotalLeft_u64()));
        break;
    case OPERATION_RECOVER_FILES:
        ui.CurrentSavingLabel->setText(tr("Current: %1").arg(hw->m_getCurrentElement_QS()));
        ui.TotalProgressBar->setValue(progress);
        ui.SingleObjectProgressBar->setValue(subProgress);
        ui.SaveTimeLeftValLabel->setText(
            timeLeftText(elapsed, hw->m_getSelectedSize_u64(), hw->m_getSelectedSizeLeft_u64()));
        break;
    case OPERATION_SAVE_STRUCT:
    case OPERATION_LOAD_STRUCT:
        ui.TotalProgressBar->setValue(progress);
        ui.ScanProgressBar->setValue(progress);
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
    m_takeLoadedScan_v();
    m_endTreeBuild_v();
    HardwareInterface* hw = m_hwInterface;
    m_setCurrentQuietly_v(Step::Tree);
    m_blockTabs(int(Step::Tree));
    m_ui->CurrentLabel->setText(tr("Building elements tree..."));
    hw->m_setSelectedFolders_v(0);
    hw->m_setSelectedFiles_v(0);
    hw->m_setSelectedSize_v(0);
    hw->m_setSelectedSizeLeft_v(0);
    m_root_pSE = root;
    // The place belongs to the scan only: a load reads the drive for reasons of its own.
    m_scanGoneAt_u64 = m_treeFromScan_b ? hw->m_getDriveGoneAt_u64() : DRIVE_ANSWERED;
    m_showTreeNote_v();
    // The engine's result belongs to the scan only: a loaded scan leaves it as it was.
    m_unreadableScan_b = m_treeFromScan_b && hw->m_getLastResult_u32() == ERR_FILE_SYSTEM_UNREADABLE;
    m_unreadableRecords_u32 = m_treeFromScan_b ? hw->m_getUnreadableRecords_u32() : 0;
    m_unreadableDirSectors_u32 = m_treeFromScan_b ? hw->m_getUnreadableDirSectors_u32() : 0;
    m_unreadableFatSectors_u32 = m_treeFromScan_b ? hw->m_getUnreadableFatSectors_u32() : 0;
    // A drive that stopped answering is told under the tree. What the scan could not read
    // from then on was never asked of the drive: neither "nothing could be read" nor a count.
    if (m_scanGoneAt_u64 != DRIVE_ANSWERED) {
        m_unreadableScan_b = false;
        m_unreadableRecords_u32 = m_unreadableDirSectors_u32 = m_unreadableFatSectors_u32 = 0;
    }
    const bool fromScan = m_treeFromScan_b;
    if (fromScan)
        m_treeUnsaved_b = true;
    m_treeFromScan_b = false;
    if (!root) {
        // No tree: the scan still ends, and says so.
        m_hideScanWidgets_v();
        m_endProgressThread_v();
        m_stopActivity_v();
        m_writeSelectionLabels_v();
        // A scan file cut short before its tree: the file is at fault, not the file system, and
        // the load's end says so.
        if (!fromScan && hw->m_getLoadIncomplete_u8())
            return;
        Prompter::current().warning(this, tr("Scan partition"),
                                    m_scanGoneAt_u64 != DRIVE_ANSWERED
                                        ? m_driveGoneText_QS(m_scanGoneAt_u64)
                                        : tr("The scan gave no elements tree: no file system could be read there."));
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
    // Moved from the event loop, once for the hand-overs of one pass: the worker waits on each
    // hand-over, and moving the bar may repaint it.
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
    // The bar is moved, not the dialog: a modal dialog's setValue runs the event loop, where the
    // build could end and free the dialog that setValue goes on using when it returns.
    auto* bar = m_progressDialog ? m_progressDialog->findChild<QProgressBar*>() : nullptr;
    if (bar && m_insertedRows_i > 0)
        bar->setValue(qMin(m_insertedRows_i - 1, qMax(0, bar->maximum() - 1)));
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
    m_blockTabs(int(m_nav.reached));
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
    } else if (m_unreadableDirSectors_u32 > 0 || m_unreadableFatSectors_u32 > 0) {
        QStringList lines;
        if (m_unreadableDirSectors_u32 > 0)
            lines << tr("Folder sectors that could not be read: %1.").arg(m_unreadableDirSectors_u32);
        if (m_unreadableFatSectors_u32 > 0)
            lines << tr("FAT sectors that could not be read: %1.").arg(m_unreadableFatSectors_u32);
        Prompter::current().warning(this, tr("Scan partition"), lines.join(QLatin1Char('\n')));
    }
    m_unreadableRecords_u32 = 0;
    m_unreadableDirSectors_u32 = 0;
    m_unreadableFatSectors_u32 = 0;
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
