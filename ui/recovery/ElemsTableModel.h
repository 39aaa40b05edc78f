#pragma once
// The element table of the Data Recovery tab, and the result list of the search dialog: one
// checkable item per row in column 0 carrying the STRUCTURE_ELEMENT*, every shown value
// (name, size, dates, icon, strike-out, check mark) derived from the element on request.
// It does not own the elements; whoever frees them empties the model first.

#include "engine/fs/StructureElement.h"

#include <QHash>
#include <QIcon>
#include <QStandardItemModel>
#include <QVector>

enum : int {
    ELEMS_COLUMN_NAME = 0,
    ELEMS_COLUMN_SIZE = 1,
    ELEMS_COLUMN_CREATED = 2,
    ELEMS_COLUMN_MODIFIED = 3,
    ELEMS_COLUMN_COUNT = 4,
};

class ElemsTableModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit ElemsTableModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A check mark set through the model (a click in a view) writes the new state into the
    // element and always emits itemChanged, also when the item already held that value: the
    // element may have changed under the row (a tree tick, a search result), and a swallowed
    // click would leave the counters behind. While that itemChanged is handled,
    // m_previousState_u8() is the element's state before the click, for the counters.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // No cell can be edited and no row has children; the check box is in column 0 (rows are
    // made by m_createRowItem_pSI). Columns 1 to 3 have no items of their own.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    quint8 m_previousState_u8() const { return m_previousState_u8_; }

    // The row item of an element: checkable, not editable, name, check state and the element.
    static QStandardItem* m_createRowItem_pSI(STRUCTURE_ELEMENT* elem);
    // Appends one row per element in one insertion (one signal, one pass of a sorting proxy).
    void m_appendElements_v(const QVector<STRUCTURE_ELEMENT*>& elems);
    // The element of any index of this model or of a proxy over it (any column); null when
    // the row carries none.
    static STRUCTURE_ELEMENT* m_elementAt_pSE(const QModelIndex& index);
    // The element of a row of this model, without a QVariant: what sorting and painting ask
    // for at every row.
    STRUCTURE_ELEMENT* m_rowElement_pSE(int row) const
    {
        return row >= 0 && row < m_rowElements.size() ? m_rowElements.at(row) : nullptr;
    }

private:
    QIcon fileIcon(const QString& name) const;
    STRUCTURE_ELEMENT* storedElement(int row) const;
    void rereadRows(int first, int last);
    void rereadAll();

    // The element of each row, kept in step with the items (filled before any other receiver
    // of the model's signals hears of new rows).
    QVector<STRUCTURE_ELEMENT*> m_rowElements;

    quint8 m_previousState_u8_ = 0;
    // Icons by lower-case extension: looking them up in the MIME database at every paint
    // would dominate scrolling.
    mutable QHash<QString, QIcon> m_iconCache;
    mutable QIcon m_folderIcon;
    mutable QIcon m_plainFileIcon;
};
