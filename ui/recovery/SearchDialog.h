#pragma once
// The search of the Data Recovery tab: a name pattern, a start folder and size and date
// conditions on the settings page; on the result page the hits of SearchThreadClass, which
// the user can tick (straight into the elements), preview, or go to in the tab's tree.
// Created with new for each search: it deletes itself when it closes, after stopping a
// search that still runs.

#include "engine/fs/StructureElement.h"

#include <QDialog>
#include <QModelIndex>
#include <QTimer>

#include <functional>
#include <memory>

class ElemsSortModel;
class ElemsTableModel;
class HardwareInterface;
class QAbstractItemView;
class QStandardItem;
class QTreeView;
class SearchThreadClass;

namespace Ui {
class SearchDialog;
}

class SearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit SearchDialog(QWidget* parent = nullptr);
    ~SearchDialog() override;

    void m_setRootElem_v(STRUCTURE_ELEMENT* root) { m_root_pSE = root; }
    void m_setSelectedElem_v(STRUCTURE_ELEMENT* selected) { m_selected_pSE = selected; }
    void m_setRootCount_v(quint64 count) { m_rootCount_u64 = count; }
    void m_setSelectedCount_v(quint64 count) { m_selectedCount_u64 = count; }
    // The root and the selected folder, each with the number of its descendants counted from
    // the tree: the scan's own counts are stale after a scan load.
    void m_setElements_v(HardwareInterface* hw, STRUCTURE_ELEMENT* root, STRUCTURE_ELEMENT* selected);
    void m_startSearch_v();
    bool m_isSearching_b() const { return m_searchThread != nullptr; }

    // For the tab. The tree item of `elem` below `start` in a tree model of the tab's kind
    // (column 0 items with their element under Qt::UserRole), creating missing items on the
    // way with `fillBelow`, the tab's lazy filling (RecoveryWidget::m_treeViewExpanded);
    // invalid when `elem` does not lie below `start`. Walks, never recurses.
    static QModelIndex m_findTreeIndex(STRUCTURE_ELEMENT* elem, const QModelIndex& start,
                                       const std::function<void(const QModelIndex&)>& fillBelow);
    // Going to a search result: makes the tree item of the result's folder current (searched
    // from the "Root" item when `fromRoot`, else from the current item), scrolls to it, then
    // makes the result's row current in the table, whose model must have been refilled for
    // the new folder by then (the tab does it on the tree's currentRowChanged).
    static void m_goToElement_v(STRUCTURE_ELEMENT* elem, bool fromRoot, QTreeView* treeView,
                                QAbstractItemView* tableView, const std::function<void(const QModelIndex&)>& fillBelow);

    void done(int result) override;

signals:
    void m_goToFile(STRUCTURE_ELEMENT* elem, bool fromRoot);
    void m_previewFile(STRUCTURE_ELEMENT* elem);
    // A result's tick was changed.
    void m_ticksChanged();

public slots:
    void m_dateFilterChanged(int index);
    void m_sizeFilterChanged(int index);
    void m_startStopSearch();
    void m_back();
    void m_goToSelected();
    void m_stopSearch();
    // Moves the hits found so far into the result list (on a timer while the search runs).
    void m_addElemToTable();
    void m_changeElementState(QStandardItem* item);
    void m_preview();

private:
    void showResultButtons(bool show);
    STRUCTURE_ELEMENT* currentResult() const;

    std::unique_ptr<Ui::SearchDialog> m_ui;
    SearchThreadClass* m_searchThread = nullptr;
    ElemsTableModel* m_resultModel = nullptr;
    ElemsSortModel* m_resultSortModel = nullptr;
    STRUCTURE_ELEMENT* m_root_pSE = nullptr;
    STRUCTURE_ELEMENT* m_selected_pSE = nullptr;
    quint64 m_rootCount_u64 = 0;
    quint64 m_selectedCount_u64 = 0;
    QTimer m_resultTimer;
    // Tells the end of the running search from that of one already stopped, whose end signal
    // can still be on its way.
    quint64 m_searchNumber_u64 = 0;
};
