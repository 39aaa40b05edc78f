#pragma once
// The parts of the Data Recovery tab that the search goes through, built as the tab builds
// them: a folder tree whose "Root" item gets two levels of folder items up front and one more
// level below each item that is expanded, and the element table (ElemsTableModel behind an
// ElemsSortModel) refilled whenever the tree's current folder changes.

#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/ElemsTableModel.h"

#include <QStandardItemModel>
#include <QTreeView>

namespace dialogtest {

class MiniTab {
public:
    QStandardItemModel treeModel;
    QTreeView treeView;
    ElemsTableModel tableModel;
    ElemsSortModel sortModel;
    QTreeView tableView;

    explicit MiniTab(STRUCTURE_ELEMENT* root)
    {
        treeView.setModel(&treeModel);
        sortModel.setSourceModel(&tableModel);
        sortModel.setDynamicSortFilter(true);
        tableView.setModel(&sortModel);
        tableView.setSortingEnabled(true);
        tableView.sortByColumn(0, Qt::AscendingOrder);
        QStandardItem* top = item(root);
        top->setText(QStringLiteral("Root"));
        treeModel.appendRow(top);
        addFolders(top);
        for (int row = 0; row < top->rowCount(); ++row)
            addFolders(top->child(row));
        QObject::connect(&treeView, &QTreeView::expanded, [this](const QModelIndex& index) { fillBelow(index); });
        QObject::connect(treeView.selectionModel(), &QItemSelectionModel::currentRowChanged,
                         [this](const QModelIndex& current) { refill(current); });
        treeView.setCurrentIndex(treeModel.index(0, 0));
    }

    // Lazy filling: every child item of `index` that has no rows gets its folders.
    void fillBelow(const QModelIndex& index)
    {
        QStandardItem* parent = treeModel.itemFromIndex(index);
        for (int row = 0; parent && row < parent->rowCount(); ++row)
            if (parent->child(row)->rowCount() == 0)
                addFolders(parent->child(row));
    }

    int itemCount() const
    {
        int n = 0;
        QList<const QStandardItem*> todo{treeModel.invisibleRootItem()};
        while (!todo.isEmpty()) {
            const QStandardItem* i = todo.takeLast();
            n += i->rowCount();
            for (int row = 0; row < i->rowCount(); ++row)
                todo << i->child(row);
        }
        return n;
    }

    STRUCTURE_ELEMENT* currentFolder() const { return ElemsTableModel::m_elementAt_pSE(treeView.currentIndex()); }
    STRUCTURE_ELEMENT* currentRow() const { return ElemsTableModel::m_elementAt_pSE(tableView.currentIndex()); }

private:
    static QStandardItem* item(STRUCTURE_ELEMENT* elem)
    {
        auto* i = new QStandardItem(elem->name_QS);
        i->setData(QVariant::fromValue(elem), Qt::UserRole);
        return i;
    }
    void addFolders(QStandardItem* parent)
    {
        STRUCTURE_ELEMENT* elem = ElemsTableModel::m_elementAt_pSE(parent->index());
        for (STRUCTURE_ELEMENT* c = elem ? elem->firstChild_pSE : nullptr; c; c = c->next_pSE)
            if (c->isDir_u8)
                parent->appendRow(item(c));
    }
    void refill(const QModelIndex& current)
    {
        tableModel.removeRows(0, tableModel.rowCount());
        QVector<STRUCTURE_ELEMENT*> children;
        STRUCTURE_ELEMENT* folder = ElemsTableModel::m_elementAt_pSE(current);
        for (STRUCTURE_ELEMENT* c = folder ? folder->firstChild_pSE : nullptr; c; c = c->next_pSE)
            children << c;
        tableModel.m_appendElements_v(children);
    }
};

} // namespace dialogtest
