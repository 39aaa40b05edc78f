#pragma once
// The Data Recovery tab: five step pages from scan options to saved files. It starts every
// engine operation of the tab, follows it with a progress thread, shows found partitions and
// the element tree and table, and keeps the tri-state ticks and the selection counters.
// Engine records reach the views through models only; they are cleared before the engine
// frees what their rows point at.

#include "engine/drive/EngineRecords.h"
#include "engine/fs/StructureElement.h"
#include "ui/ActivityCodes.h"
#include "ui/recovery/RecoveryNavigation.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <QIcon>
#include <QModelIndex>
#include <QPointer>

#include <initializer_list>

class BuildTreeThread;
class ElemsSortModel;
class ElemsTableModel;
class FilterDialog;
class FoundPartModel;
class HardwareInterface;
class ProgressThread;
class QGridLayout;
class QProgressDialog;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
namespace Ui {
class RecoveryWidget;
}

class RecoveryWidget : public RecoveryTabWidget {
    Q_OBJECT
public:
    explicit RecoveryWidget(QWidget* parent = nullptr);
    ~RecoveryWidget() override;

    void m_setHardwareInterface_v(HardwareInterface* hw);
    void m_setSourceDrive_v(DRIVE_INFO* source);
    void m_readSettings_v();
    void m_writeSettings_v();
    void m_updateTabWidth_v();
    void m_clearInfo_v();
    // For the window closing: stops what the tab runs and waits for its threads to end.
    void m_stopAndWait_v();
    void m_saveStructure_v();
    // For the closing question: saves every result the tab holds unsaved, whichever step is
    // shown, one scan file each (the search's found partitions first, then the partition
    // tree), each file dialog naming what it saves. Ends with m_heldScansSaved.
    void m_saveHeldScans_v();
    void m_loadStructure_v();
    // True when a search result or a tree shown ended, or its ticks changed, after it was last
    // saved or loaded.
    bool m_hasUnsavedScan_b() const;

    void m_applyScanOptions_v();
    quint32 m_checkDestination_u32(const QString& folder, const QString& title = QString());
    quint32 m_countFolders_u32(STRUCTURE_ELEMENT* elem, bool descend);
    // Shows the elements' ticks on `item` and every item below it.
    void m_setItemSubtreeState_v(QStandardItem* item);
    // Counts the four selection counters again from the "Root" element, root included, and
    // shows every element's tick on its tree item.
    void m_recountAll_v();
    // Writes the three selection labels from the engine's counters.
    void m_writeSelectionLabels_v();

    // The Details list of a save's report: each file not saved or saved with zeros, and why;
    // cut short after the first thousand.
    static QString m_saveDetailsText_QS(const QList<SAVE_FILE_RESULT>& results, bool logOn);

    // The tree model and the root of the shown tree, for the tools that drive the tab.
    QStandardItemModel* m_getTreeModel() const { return m_treeModel; }
    STRUCTURE_ELEMENT* m_getRootElem_pSE() const { return m_root_pSE; }
    bool m_isBusy_b() const;
    bool m_hasThreads_b() const { return m_progressThread || m_buildTreeThread; }
    // The engine operation the tab started and has not yet seen end; OPERATION_NONE when none.
    quint8 m_getStartedOperation_u8() const { return m_started_u8; }
    // The tree item that shows `elem` among the child items of `parent` (null when none).
    static QStandardItem* m_childItemFor(QStandardItem* parent, const STRUCTURE_ELEMENT* elem);

signals:
    void m_refreshDriveList();
    void m_startActivity(quint8 code);
    void m_stopActivity(quint8 code);
    // The closing save has ended: `saved` when every result held was written; false when a
    // file dialog was cancelled or a save failed, and what was not written stays unsaved.
    void m_heldScansSaved(bool saved);

public slots:
    void m_scanPushButtonClicked();
    void m_scanPartPushButtonClicked();
    void m_savePushButtonClicked();
    void m_cancelPushButtonClicked_v();
    void m_filterPushButtonClicked();
    void m_previewPushButtonClicked();
    void m_searchPushButtonClicked();
    void m_openPreviewWindow(QString path, quint8 kind);
    void m_buildTree(STRUCTURE_ELEMENT* root);
    void m_addPartition(DRIVE_INFO* found);
    void m_updatePartition(quint8 row);
    void m_changeElementState(QStandardItem* item);
    void m_changeTableElemState(QStandardItem* item);
    void m_elemsTreeChanged(const QModelIndex& current, const QModelIndex& previous);
    void m_elemsTableChanged(const QModelIndex& index);
    void m_driveScanFinished();
    void m_buildTreeFinished();
    void m_buildTableFinished();
    void m_loadingStructFinished(quint16 code, DRIVE_INFO* record, bool ok);
    void m_savingStructFinished(quint32 result);
    void m_recoveryFinished_v();
    void m_updateActivityInfo_v();
    void m_insertRow(QStandardItem* item, QStandardItem* parent);
    void m_showHideAdvanced();
    void m_goToFile(STRUCTURE_ELEMENT* elem, bool select);
    void m_previewSearchFile(STRUCTURE_ELEMENT* elem);
    void m_defaultHDDToogled(bool checked);
    void m_defaultPartToogled(bool checked);
    void m_blockTabs(int index);
    void m_mainTabChanged(int index);
    void m_scanFlashPushButtonClicked();
    void m_saveFlashPushButtonClicked();
    void m_deletedPartToogled(bool checked);
    void m_enchancedPartToogled(bool checked);
    void m_fastHDDToogled(bool checked);
    void m_enchancedHDDToogled(bool checked);
    void m_simplePartToogled(bool checked);
    void m_advancedPartToogled(bool checked);
    void m_simpleHDDToogled(bool checked);
    void m_advancedHDDToogled(bool checked);
    void m_animationFinished();
    void m_treeViewExpanded(const QModelIndex& index);
    void m_updateRange_v(const QString& text = QString());

private:
    // Keeps m_mainTabChanged from running while the tab moves or exchanges pages itself.
    class QuietTabs;
    // Keeps the item slots from running while the tab writes tree or table items itself.
    class QuietItems;

    QPushButton* m_saveFlashPushButton = nullptr;
    QGridLayout* m_saveFlashLayout = nullptr;
    Ui::RecoveryWidget* m_ui = nullptr;
    QStandardItemModel* m_treeModel = nullptr;
    ElemsTableModel* m_tableModel = nullptr;
    FoundPartModel* m_foundPartModel = nullptr;
    ElemsSortModel* m_sortModel = nullptr;
    FilterDialog* m_filterDialog = nullptr; // made once, keeps the last values between presses
    HardwareInterface* m_hwInterface = nullptr;
    DRIVE_INFO* m_source_pDRV = nullptr;
    ProgressThread* m_progressThread = nullptr;
    BuildTreeThread* m_buildTreeThread = nullptr;
    QProgressDialog* m_progressDialog = nullptr;
    RecoveryNavigation::State m_nav; // what decides which steps may be entered
    STRUCTURE_ELEMENT* m_root_pSE = nullptr;
    QString m_styleSheet;
    quint64 m_rangeEnd_u64 = 0;     // the sector after the source's last; the range edits show that last one
    quint64 m_rangeStart_u64 = 0;   // first sector of the source
    quint8 m_activity_u8 = 0;       // the activity started and not yet stopped
    quint8 m_started_u8 = 0;        // see m_getStartedOperation_u8
    int m_quietTabs_i = 0;
    int m_quietItems_i = 0;
    bool m_closing_b = false;
    bool m_abandonBuild_b = false;
    quint32 m_buildGeneration_u32 = 0;
    QObject* m_insertRelay = nullptr;
    bool m_saveCancelled_b = false;
    QString m_saveFolder_QS;                    // folder the running save writes into
    int m_insertedRows_i = 0;
    bool m_dialogUpdatePending_b = false;
    bool m_treeFromScan_b = false;              // the next tree is a partition scan's, not a load's
    // What a scan file holds: a search's found partitions, or one partition's tree.
    enum class ScanResult { Search, Tree };
    bool m_searchUnsaved_b = false;             // the search shown is not in a scan file (see m_hasUnsavedScan_b)
    bool m_treeUnsaved_b = false;               // likewise the tree shown
    ScanResult m_saving = ScanResult::Search;   // what the running Save Scan writes
    bool m_savingHeld_b = false;                // the closing save runs
    QList<ScanResult> m_heldToSave_QL;          // what the closing save has still to write
    bool m_unreadableScan_b = false;            // that scan could read nothing of its file system
    quint32 m_unreadableRecords_u32 = 0;        // MFT records that scan skipped as unreadable
    quint32 m_unreadableDirSectors_u32 = 0;     // folder sectors that scan could not read
    quint32 m_unreadableFatSectors_u32 = 0;     // FAT table sectors that scan could not read
    quint64 m_scanGoneAt_u64 = ~quint64(0);     // where the drive stopped answering in that scan
    bool m_previewRefusalExplained_b = false;   // a preview refused on the source was explained
    QString m_absentDrive_QS;                   // path of the drive a scan was loaded without
    bool m_loadIncomplete_b = false;            // the scan shown was loaded from a damaged file
    quint64 m_loadGoneAt_u64 = ~quint64(0);     // where its drive stopped answering while it was loaded
    bool m_searchCancelled_b = false;           // the user stopped the running whole-drive search
    bool m_loadReplaces_b = false;              // a load runs whose records have not replaced the scan shown
    // The step reached when that load started.
    RecoveryNavigation::Step m_stepBeforeLoad = RecoveryNavigation::Step::Options;
    QIcon m_folderIcon;

    void m_connectSignals_v();
    void m_applyTabs_v(int index, bool followEngine);
    void m_applyPreset_v(class QRadioButton* type, std::initializer_list<class QCheckBox*> boxes, QCheckBox* raw,
                         bool rawChecked, bool rawEnabled, class QLabel* info, const char* details);
    void m_setCurrentQuietly_v(RecoveryNavigation::Step step);
    // The step at which `page` (a page's tab data) stands now, and the page standing at `step`.
    RecoveryNavigation::Step m_placeOf(RecoveryNavigation::Step page) const;
    RecoveryNavigation::Step m_pageAt(RecoveryNavigation::Step step) const;
    void m_exchangeScanAndFound_v(bool foundFirst);
    void m_clearModels_v(bool foundToo);
    // Asks for a file under `caption` and starts writing `what` into it: the search
    // (PART_INDEX_DRIVE of the source's drive) or the source partition's tree. False when
    // nothing started (a dialog cancelled, the file refused, the engine busy).
    bool m_startScanSave_b(ScanResult what, const QString& caption);
    bool m_hasUnsaved_b(ScanResult what) const;
    // The closing save: the next result held, or its end when none is left.
    void m_saveNextHeld_v();
    void m_endHeldSave_v(bool saved);
    // True when the tab shows a scan or search result that going back to Options would erase.
    bool m_showsScan_b() const;
    // The question asked before a scan shown is erased: true for Ok.
    bool m_confirmEraseScan_b();
    // A load's new records have arrived: the scan shown goes, once, before they are shown.
    void m_takeLoadedScan_v();
    void m_startActivity_v(quint8 code);
    void m_stopActivity_v();
    ProgressThread* m_newProgressThread_p();
    void m_endProgressThread_v();
    void m_endTreeBuild_v();
    void m_dropProgressDialog_v();
    void m_refuseBusy_v(const QString& title);
    void m_undoStart_v(const QString& title);
    void m_showScanWidgets_v(bool partitionScan, bool advancedSearch);
    void m_hideScanWidgets_v();
    void m_setSaveWidgetsVisible_v(bool visible);
    // Shows on parentItem and the items above it the ticks their elements have taken.
    void m_showAncestors_v(QStandardItem* parentItem);
    void m_fillTable_v(STRUCTURE_ELEMENT* folder);
    void m_showFilterState_v();
    void m_setFilterOff_v();
    // Folder icon, and the table's deleted look, for a tree item not yet in the model.
    void m_dressFolderItem_v(QStandardItem* item) const;
    // What the found list cannot say itself: the search was stopped, its drive stopped
    // answering, or it found nothing.
    QString m_searchEndNote_QS(bool partitionFound) const;
    // Says under the tree shown when its scan was stopped, or its drive stopped answering, so
    // that the tree is partial.
    void m_showTreeNote_v();
    // What to do with a GPT disk's protective partition, whose file systems lie elsewhere.
    QString m_gptNote_QS() const;
    // What the tab says of a drive that stopped answering (it may have been disconnected) at
    // `sector`: an operation that met it ended there.
    static QString m_driveGoneText_QS(quint64 sector);
    void m_updateProgressDialog_v();
    void m_setRangeTexts_v(quint64 start, quint64 last);
    // The end of every engine operation; the tab takes only those it started.
    void m_operationEnded(quint8 operation, quint32 result);
    // Takes what an engine starter of `operation` returned: a started operation is the tab's
    // own until its end arrives. True when it started.
    bool m_startOperation_b(quint8 operation, quint32 started);
    QStandardItem* m_rootItem() const;
    QString m_sourcePath_QS() const;
    // Why the files of a loaded scan cannot be saved: its drive is absent, or the file was damaged.
    QString m_invalidScanText_QS() const;
};
