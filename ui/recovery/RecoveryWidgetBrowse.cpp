// Browsing the results in the Data Recovery tab: tree and table clicks, ticks and the selection
// counters, the filter, the search and the preview.
#include "ui/recovery/RecoveryWidget.h"

#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "engine/fs/ElementSelection.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/UiLogging.h"
#include "ui/recovery/BuildTreeThread.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/ElemsTableModel.h"
#include "ui/recovery/FilterDialog.h"
#include "ui/recovery/PreviewWindow.h"
#include "ui/recovery/SearchDialog.h"
#include "ui/recovery/RecoveryWidgetInternals.h"
#include "ui_RecoveryWidget.h"

#include <QDir>
#include <QFile>
#include <QStandardItemModel>

#include <vector>

using namespace recoveryinternal;

namespace {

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

} // namespace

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
    m_ui->RecoverySizeLabel->setText(tr("Recovery size: %1").arg(displaynames::sizeText(size)));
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
            m_treeUnsaved_b = true;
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
    m_treeUnsaved_b = true;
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
    connect(dialog, &SearchDialog::m_ticksChanged, this, [this] { m_treeUnsaved_b = true; });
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
    const bool onSource = kind == HardDriveClass::PREVIEW_ERROR && m_hwInterface
        && m_hwInterface->m_getErrorCode_u32() == ERR_DESTINATION_ON_SOURCE;
    // A file the drive left part way is no preview: what it shows after that place are zeros.
    if (const quint64 goneAt = m_hwInterface ? m_hwInterface->m_getDriveGoneAt_u64() : DRIVE_ANSWERED;
        !onSource && goneAt != DRIVE_ANSWERED) {
        if (!path.isEmpty())
            QFile::remove(path);
        Prompter::current().warning(this, tr("Preview"),
                                    m_driveGoneText_QS(goneAt) + QLatin1Char('\n') + tr("No preview could be made."));
        return;
    }
    // Every later preview is refused the same way: the reason is given once.
    if (onSource && !m_previewRefusalExplained_b) {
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
