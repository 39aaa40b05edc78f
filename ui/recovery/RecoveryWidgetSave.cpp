// Saving from the Data Recovery tab: ticked files to a folder and the save report, and scan
// files saved and loaded.
#include "ui/recovery/RecoveryWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "platform/SourceGuard.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/SystemErrors.h"
#include "ui/UiLogging.h"
#include "ui/recovery/FoundPartModel.h"
#include "ui/recovery/ProgressThread.h"
#include "ui/recovery/RecoveryWidgetInternals.h"
#include "ui_RecoveryWidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>

#include <algorithm>

using namespace recoveryinternal;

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
        m_setCurrentQuietly_v(Step::Tree);
        m_blockTabs(int(Step::Tree));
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
    m_setCurrentQuietly_v(Step::Save);
    m_newProgressThread_p();
    m_saveCancelled_b = false;
    m_saveFolder_QS = folder;
    m_ui->TotalProgressBar->setValue(0);
    m_ui->SingleObjectProgressBar->setValue(0);
    // Until the first poll: no placeholder and nothing left from an earlier save.
    m_ui->SaveTimeLeftValLabel->clear();
    m_startActivity_v(ACTIVITY_SAVE_FILES);
    const DRIVE_INFO& source = *m_source_pDRV;
    if (!m_startOperation_b(OPERATION_RECOVER_FILES,
                            hw->m_startRecovery_u32(source.driveIndex_u8, source.partIndex_u8, folder))) {
        m_undoStart_v(tr("Save files"));
        backToTree();
        return;
    }
    m_progressThread->start();
    m_blockTabs(int(Step::Save));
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
    m_setSaveWidgetsVisible_v(false);
    setCurrentIndex(int(Step::Tree));
    m_blockTabs(int(Step::Tree));
    m_ui->CurrentSavingLabel->setText(tr("Current:"));
    m_endProgressThread_v();
    // What the engine saved it unticked; what is still ticked was not written.
    m_recountAll_v();
    m_elemsTreeChanged(m_ui->elemsTreeView->currentIndex(), QModelIndex());
    const QList<SAVE_FILE_RESULT> results = hw->m_getSaveResults_QL();
    const bool cancelled = m_saveCancelled_b;
    m_saveCancelled_b = false;
    const quint64 goneAt = hw->m_getDriveGoneAt_u64();
    const bool gone = goneAt != DRIVE_ANSWERED;
    // After a cancel, or once the drive stopped answering, the files never reached are still
    // ticked, but did not fail.
    const quint32 failed = cancelled || gone
                               ? quint32(std::count_if(results.cbegin(), results.cend(),
                                                       [](const SAVE_FILE_RESULT& r) {
                                                           return !r.saved() && r.outcome_u8 != SAVE_FILE_RESULT::STOPPED;
                                                       }))
                               : qMax(hw->m_getFailedFiles_u32(), hw->m_getSelectedFiles_u32());
    // Every file not saved is still ticked: those that did not fail were never tried.
    const quint32 selected = hw->m_getSelectedFiles_u32();
    const quint32 notTried = gone && selected > failed ? selected - failed : 0;
    const quint32 damaged = hw->m_getDamagedFiles_u32();
    m_stopActivity_v();
    // The engine's own refusal: the folder turned out to lie on the source after all.
    if (hw->m_getLastResult_u32() == ERR_DESTINATION_ON_SOURCE) {
        Prompter::current().warning(this, tr("Save files"), tr("You cannot save files on source device."));
        return;
    }
    QStringList lines;
    if (gone)
        lines << m_driveGoneText_QS(goneAt);
    lines << tr("Files saved into %1: %2.").arg(QDir::toNativeSeparators(m_saveFolder_QS),
                                                QString::number(hw->m_getSavedFiles_u32()));
    if (damaged > 0)
        lines << tr("Files saved with unreadable parts (filled with zeros): %1.").arg(damaged);
    if (failed > 0)
        lines << tr("Files that could not be saved: %1.").arg(failed);
    if (notTried > 0)
        lines << tr("Files not tried, still ticked: %1.").arg(notTried);
    if (cancelled)
        lines << tr("The save was stopped before every file was saved.");
    // Zeros in a file are a loss the user must hear of, as much as a file not saved.
    const QMessageBox::Icon icon = failed > 0 || damaged > 0 || gone ? QMessageBox::Warning : QMessageBox::Information;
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
            case SAVE_FILE_RESULT::CLUSTERS_REUSED:
                lines << tr("%1: not saved, its clusters now belong to another file").arg(r.path_QS);
                break;
            case SAVE_FILE_RESULT::DRIVE_GONE:
                lines << tr("%1: not saved, the drive stopped answering while it was read").arg(r.path_QS);
                break;
            default: {
                const QString reason = r.error_i != 0 ? systemerrors::text(r.error_i) : r.reason_QS;
                lines << (reason.isEmpty() ? tr("%1: not saved, could not be written").arg(r.path_QS)
                                           : tr("%1: not saved, could not be written: %2").arg(r.path_QS, reason));
                break;
            }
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
    // The Found partitions page stands for the drive's whole search, also once one of its
    // partitions was scanned (the source is that partition then).
    const Step page = m_pageAt(Step(currentIndex()));
    if ((page != Step::Found && page != Step::Tree) || !m_source_pDRV) {
        Prompter::current().warning(this, tr("Save Scan"), tr("There is nothing to save."));
        return;
    }
    m_startScanSave_b(page == Step::Found ? ScanResult::Search : ScanResult::Tree, tr("Save Scan"));
}

void RecoveryWidget::m_saveHeldScans_v()
{
    qCDebug(lcUi) << "RecoveryWidget::m_saveHeldScans_v";
    m_heldToSave_QL.clear();
    // A tree scanned from the search is a result of its own: saving one never drops the other.
    for (ScanResult what : {ScanResult::Search, ScanResult::Tree})
        if (m_hasUnsaved_b(what))
            m_heldToSave_QL << what;
    m_savingHeld_b = true;
    m_saveNextHeld_v();
}

void RecoveryWidget::m_saveNextHeld_v()
{
    if (!m_savingHeld_b)
        return;
    if (m_heldToSave_QL.isEmpty() || m_closing_b || !m_hwInterface || !m_source_pDRV) {
        m_endHeldSave_v(m_heldToSave_QL.isEmpty() && !m_closing_b);
        return;
    }
    const ScanResult what = m_heldToSave_QL.takeFirst();
    QString caption;
    if (what == ScanResult::Search) {
        const DRIVE_INFO* drive = m_hwInterface->m_getDriveInfo_pDRV(m_source_pDRV->driveIndex_u8, PART_INDEX_DRIVE);
        caption = tr("Save Scan: partitions found on %1").arg(drive ? displaynames::driveName(*drive) : QString());
    } else {
        caption = tr("Save Scan: tree of %1").arg(displaynames::driveName(*m_source_pDRV));
    }
    if (!m_startScanSave_b(what, caption))
        m_endHeldSave_v(false);
}

void RecoveryWidget::m_endHeldSave_v(bool saved)
{
    m_savingHeld_b = false;
    m_heldToSave_QL.clear();
    emit m_heldScansSaved(saved);
}

bool RecoveryWidget::m_startScanSave_b(ScanResult what, const QString& caption)
{
    if (!m_hwInterface || m_closing_b || !m_source_pDRV)
        return false;
    if (m_isBusy_b()) {
        m_refuseBusy_v(tr("Save Scan"));
        return false;
    }
    QString path = Prompter::current().saveFileName(this, caption, QString(), scanFileFilter());
    if (path.isEmpty())
        return false;
    if (!path.endsWith(QStringLiteral(".qvx"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".qvx");
        // The dialog asked about the name typed, not about this one.
        if (QFileInfo::exists(path)
            && Prompter::current().question(this, tr("Save Scan"),
                                            tr("%1 already exists. Do you want to replace it?")
                                                .arg(QDir::toNativeSeparators(path)),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return false;
    }
    // A scan file is written like any recovered file: never over the free space it describes.
    if (m_checkDestination_u32(QFileInfo(path).absolutePath(), tr("Save Scan")) != 0)
        return false;
    HardwareInterface* hw = m_hwInterface;
    m_newProgressThread_p();
    m_setCurrentQuietly_v(Step::Scan);
    m_ui->ScanProgressBar->setValue(0);
    m_ui->ScanProgressBar->show();
    m_startActivity_v(ACTIVITY_SCAN_FILE);
    m_saving = what;
    const quint8 partition = what == ScanResult::Search ? PART_INDEX_DRIVE : m_source_pDRV->partIndex_u8;
    if (!m_startOperation_b(OPERATION_SAVE_STRUCT,
                            hw->m_startSaveStruct_u32(m_source_pDRV->driveIndex_u8, partition, path))) {
        m_undoStart_v(tr("Save Scan"));
        return false;
    }
    m_progressThread->start();
    m_blockTabs(int(Step::Scan));
    return true;
}

void RecoveryWidget::m_savingStructFinished(quint32 result)
{
    qCDebug(lcUi) << "RecoveryWidget::m_savingStructFinished" << result;
    if (m_closing_b || !m_hwInterface)
        return;
    m_endProgressThread_v();
    m_ui->ScanProgressBar->hide();
    m_stopActivity_v();
    const std::optional<Step> shown = RecoveryNavigation::pageAfterScanFile(OPERATION_SAVE_STRUCT, result);
    if (!shown) {
        m_blockTabs(int(m_nav.reached));
        Prompter::current().warning(this, tr("Save Scan"), tr("Structure was saved incorrectly."));
        if (m_savingHeld_b)
            m_endHeldSave_v(false);
        return;
    }
    if (m_saving == ScanResult::Search)
        m_searchUnsaved_b = false;
    else
        m_treeUnsaved_b = false;
    const Step place = m_placeOf(*shown);
    setCurrentIndex(int(place));
    m_blockTabs(int(place));
    Prompter::current().message(this, QMessageBox::Information, tr("Save Scan"),
                                tr("Structure was saved successfully."), QMessageBox::Close, QMessageBox::NoButton);
    // The next file once this operation's end has been taken everywhere.
    if (m_savingHeld_b)
        QMetaObject::invokeMethod(this, &RecoveryWidget::m_saveNextHeld_v, Qt::QueuedConnection);
}

bool RecoveryWidget::m_hasUnsaved_b(ScanResult what) const
{
    if (what == ScanResult::Search)
        return m_searchUnsaved_b && m_foundPartModel->rowCount() > 0;
    return m_treeUnsaved_b && m_root_pSE && m_treeModel->rowCount() > 0;
}

bool RecoveryWidget::m_hasUnsavedScan_b() const
{
    return m_hasUnsaved_b(ScanResult::Search) || m_hasUnsaved_b(ScanResult::Tree);
}

QString RecoveryWidget::m_invalidScanText_QS() const
{
    // A missing drive is no fault of the file: the user can connect it and load again. A
    // damaged file is said as well, since loading it again gives no more.
    QStringList why;
    const bool gone = m_loadGoneAt_u64 != DRIVE_ANSWERED;
    if (m_loadIncomplete_b || (m_absentDrive_QS.isEmpty() && !gone))
        why << tr("Structure was loaded incorrectly.");
    // A drive that stopped answering while it was checked is loaded as an absent one: it is
    // told as what it is, once.
    if (!m_absentDrive_QS.isEmpty() && !gone)
        why << tr("The drive of this scan (%1) is not connected, so its files cannot be saved until it is.")
                   .arg(m_absentDrive_QS);
    if (gone)
        why << m_driveGoneText_QS(m_loadGoneAt_u64)
            << tr("The files of this scan cannot be saved until the drive answers again and the scan is loaded again.");
    return why.join(QLatin1Char('\n'));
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
    // The scan shown is not replaced unasked. It stays until the file has been read, and for
    // good when nothing of it could be.
    if (m_showsScan_b() && !m_confirmEraseScan_b())
        return;
    const QString path = Prompter::current().openFileName(this, tr("Load Scan"), QString(), scanFileFilter());
    if (path.isEmpty())
        return;
    HardwareInterface* hw = m_hwInterface;
    m_stepBeforeLoad = m_nav.reached;
    m_loadReplaces_b = true;
    m_newProgressThread_p();
    m_setCurrentQuietly_v(Step::Scan);
    m_ui->ScanProgressBar->setValue(0);
    m_ui->ScanProgressBar->show();
    m_startActivity_v(ACTIVITY_SCAN_FILE);
    m_treeFromScan_b = false;
    if (!m_startOperation_b(OPERATION_LOAD_STRUCT, hw->m_startLoadStruct_u32(path))) {
        m_loadReplaces_b = false;
        m_undoStart_v(tr("Load Scan"));
        return;
    }
    m_progressThread->start();
    m_blockTabs(int(Step::Scan));
}

void RecoveryWidget::m_takeLoadedScan_v()
{
    if (!m_loadReplaces_b)
        return;
    m_loadReplaces_b = false;
    m_clearModels_v(true);
    m_nav.treeBuilt = false;
    // The load replaced every drive record.
    m_setSourceDrive_v(nullptr);
}

void RecoveryWidget::m_loadingStructFinished(quint16 code, DRIVE_INFO* record, bool ok)
{
    qCDebug(lcUi) << "RecoveryWidget::m_loadingStructFinished" << code << ok;
    if (m_closing_b || !m_hwInterface)
        return;
    HardwareInterface* hw = m_hwInterface;
    m_ui->ScanProgressBar->hide();
    const std::optional<Step> shown = RecoveryNavigation::pageAfterScanFile(OPERATION_LOAD_STRUCT, code);
    if (!shown) {
        // Nothing was read: the scan shown, its drive records and the step stay as they were.
        m_loadReplaces_b = false;
        m_endProgressThread_v();
        m_setCurrentQuietly_v(m_stepBeforeLoad);
        m_blockTabs(int(m_stepBeforeLoad));
        m_stopActivity_v();
        Prompter::current().warning(this, tr("Load Scan"), code == ERR_SCAN_FILE_CANT_OPEN ? tr("Error while opening source file.")
                                                                       : tr("Error while reading source file."));
        return;
    }
    m_takeLoadedScan_v();
    // A drive that stopped answering while its partitions were set up again holds them only
    // as far as it answered: nothing of it is saved or scanned before it is loaded again.
    m_loadGoneAt_u64 = hw->m_getDriveGoneAt_u64();
    m_nav.scanValid = ok && m_loadGoneAt_u64 == DRIVE_ANSWERED;
    m_searchUnsaved_b = false;
    m_treeUnsaved_b = false;
    m_absentDrive_QS = ok ? QString() : hw->m_getAbsentDrivePath_QS();
    m_loadIncomplete_b = !ok && hw->m_getLoadIncomplete_u8();
    if (!m_nav.scanValid)
        Prompter::current().warning(this, tr("Load Scan"), m_invalidScanText_QS());
    if (const quint32 rehung = hw->m_getLoadRehungFolders_u32())
        Prompter::current().warning(this, tr("Load Scan"),
                                    tr("The scan file is damaged. Folders that were their own parent, now shown "
                                       "under the root with all they hold: %1.")
                                        .arg(rehung));
    const bool onePartition = *shown == Step::Tree;
    if (onePartition) {
        m_nav.partitionSource = true;
    } else {
        m_exchangeScanAndFound_v(true);
        m_nav.partitionSource = false;
    }
    const int place = int(m_placeOf(*shown));
    setCurrentIndex(place);
    m_mainTabChanged(place);
    m_blockTabs(place);
    m_source_pDRV = record;
    // A scan saved after it was stopped is as partial once loaded.
    if (onePartition) {
        m_showTreeNote_v();
    } else if (const quint64 at = hw->m_getSearchStoppedAt_u64(record ? record->driveIndex_u8 : 0);
               at != ~quint64(0)) {
        m_ui->foundNoteLabel->setText(
            tr("The search saved in this file was stopped: partitions after sector %1 were not searched.")
                .arg(at > 0 ? at - 1 : 0));
    }
    // A drive's load (or a partition load without tree) ends here; a tree build ends its own.
    if (!m_buildTreeThread) {
        m_endProgressThread_v();
        m_stopActivity_v();
    }
}
