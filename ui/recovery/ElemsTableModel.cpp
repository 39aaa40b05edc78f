/*
 * Shows file-system elements as a flat table with one item per appended row, in the name column;
 * the other columns are computed from the element when a view asks. m_rowElements caches the
 * element pointer of each row, and the model's own change signals keep that cache in step. Check
 * marks go through setData(), which writes the element first and then the item. The model stores
 * element pointers without owning them, so the elements must outlive their rows.
 */
#include "ui/recovery/ElemsTableModel.h"

#include "engine/fs/AbstractFileSystemClass.h"
#include "ui/DisplayNames.h"

#include <QFileIconProvider>
#include <QFont>
#include <QMimeDatabase>

ElemsTableModel::ElemsTableModel(QObject* parent) : QStandardItemModel(0, ELEMS_COLUMN_COUNT, parent)
{
    qRegisterMetaType<STRUCTURE_ELEMENT*>("STRUCTURE_ELEMENT*");
    setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("Created"), tr("Modified")});
    // Connected before any view or proxy can connect, so the row elements are in step when
    // those hear of a change.
    connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid())
            return;
        // Null entries make room first, as rereadRows only writes to existing places. Rows 2 to 4
        // inserted give three nulls at 2, and the entries behind them move down.
        m_rowElements.insert(first, last - first + 1, nullptr);
        rereadRows(first, last);
    });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        if (!parent.isValid())
            m_rowElements.remove(first, last - first + 1);
    });
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
                // An empty role list means that anything may have changed. A change of check mark
                // alone leaves the element pointers as they were and costs no re-read.
                if (!from.parent().isValid() && (roles.isEmpty() || roles.contains(Qt::UserRole)))
                    rereadRows(from.row(), to.row());
            });
    connect(this, &QAbstractItemModel::rowsMoved, this, &ElemsTableModel::rereadAll);
    connect(this, &QAbstractItemModel::layoutChanged, this, &ElemsTableModel::rereadAll);
    connect(this, &QAbstractItemModel::modelReset, this, &ElemsTableModel::rereadAll);
}

STRUCTURE_ELEMENT* ElemsTableModel::storedElement(int row) const
{
    const QStandardItem* rowItem = item(row, ELEMS_COLUMN_NAME);
    const QVariant v = rowItem ? rowItem->data(Qt::UserRole) : QVariant();
    return v.userType() == qMetaTypeId<STRUCTURE_ELEMENT*>() ? v.value<STRUCTURE_ELEMENT*>() : nullptr;
}

void ElemsTableModel::rereadRows(int first, int last)
{
    // The clamp keeps a range that reaches past the cache from writing outside it; with an empty
    // cache last becomes -1 and the loop does not run.
    last = qMin(last, m_rowElements.size() - 1);
    for (int row = qMax(first, 0); row <= last; ++row)
        m_rowElements[row] = storedElement(row);
}

void ElemsTableModel::rereadAll()
{
    // After a move, a sort or a reset the old places no longer tell which element a row has, so
    // the whole cache is read again.
    m_rowElements.resize(rowCount());
    rereadRows(0, rowCount() - 1);
}

// Asks through the index, not the cache, so it also works for an index of a proxy or of another
// model that hands on Qt::UserRole.
STRUCTURE_ELEMENT* ElemsTableModel::m_elementAt_pSE(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.data(Qt::UserRole);
    return v.userType() == qMetaTypeId<STRUCTURE_ELEMENT*>() ? v.value<STRUCTURE_ELEMENT*>() : nullptr;
}

namespace {

// A row item that keeps its element and check mark as plain members: a search over a volume
// of a million files makes a million rows, and an item that keeps each role in a list of
// its own costs several allocations a row. The name is the element's; other roles are kept
// as any item keeps them.
class ElemRowItem : public QStandardItem {
public:
    explicit ElemRowItem(STRUCTURE_ELEMENT* elem) : m_elem(elem), m_state(elem->checkState_u8) {}

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return displaynames::elementName(m_elem);
        case Qt::CheckStateRole:
            return int(m_state);
        case Qt::UserRole:
            return QVariant::fromValue(m_elem);
        // Without stored flags QStandardItem would assume an editable item that cannot be checked;
        // the value given here replaces that default.
        case Qt::UserRole - 1: { // where QStandardItem keeps its flags
            const QVariant stored = QStandardItem::data(role);
            return stored.isValid() ? stored : QVariant(int(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
        }
        default:
            return QStandardItem::data(role);
        }
    }

    void setData(const QVariant& value, int role) override
    {
        if (role == Qt::CheckStateRole) {
            const quint8 state = quint8(value.toInt());
            if (state != m_state) {
                m_state = state;
                emitDataChanged();
            }
        } else if (role == Qt::UserRole) {
            m_elem = value.userType() == qMetaTypeId<STRUCTURE_ELEMENT*>() ? value.value<STRUCTURE_ELEMENT*>() : nullptr;
            emitDataChanged();
        } else {
            QStandardItem::setData(value, role);
        }
    }

    // QStandardItem's own clone() would give a plain item without the element. The copy points to
    // the same element.
    QStandardItem* clone() const override
    {
        auto* copy = new ElemRowItem(*this);
        return copy;
    }

private:
    ElemRowItem(const ElemRowItem& other) : QStandardItem(other), m_elem(other.m_elem), m_state(other.m_state) {}

    STRUCTURE_ELEMENT* m_elem;
    quint8 m_state;
};

} // namespace

// The item is meant for the name column. The caller owns it until it is put into a model.
QStandardItem* ElemsTableModel::m_createRowItem_pSI(STRUCTURE_ELEMENT* elem)
{
    return new ElemRowItem(elem);
}

void ElemsTableModel::m_appendElements_v(const QVector<STRUCTURE_ELEMENT*>& elems)
{
    if (elems.isEmpty())
        return;
    QList<QStandardItem*> items;
    items.reserve(elems.size());
    for (STRUCTURE_ELEMENT* e : elems)
        items.append(m_createRowItem_pSI(e));
    // One insertion for the whole batch means one rowsInserted signal. As the rows go to the end,
    // ElemsSortModel can keep the sort keys it has already taken.
    invisibleRootItem()->insertRows(rowCount(), items);
}

QVariant ElemsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Answered from the name item whichever column is asked, since appended rows have no items in
    // the other columns.
    if (role == Qt::UserRole) {
        const QStandardItem* rowItem = itemFromIndex(index.sibling(index.row(), ELEMS_COLUMN_NAME));
        return rowItem ? rowItem->data(Qt::UserRole) : QVariant();
    }
    STRUCTURE_ELEMENT* elem = index.parent().isValid() ? nullptr : m_rowElement_pSE(index.row());
    if (!elem)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case ELEMS_COLUMN_NAME:
            return displaynames::elementName(elem);
        case ELEMS_COLUMN_SIZE:
            return elem->isDir_u8 ? QVariant() : displaynames::sizeText(elem->size_u64);
        case ELEMS_COLUMN_CREATED:
            return AbstractFileSystemClass::m_dateText_QS(elem->creationTime_u64);
        case ELEMS_COLUMN_MODIFIED:
            return AbstractFileSystemClass::m_dateText_QS(elem->writeTime_u64);
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (column != ELEMS_COLUMN_NAME)
            return QVariant();
        if (elem->isDir_u8) {
            if (m_folderIcon.isNull())
                m_folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
            return m_folderIcon;
        }
        return fileIcon(elem->name_QS);
    case Qt::FontRole:
        if (column == ELEMS_COLUMN_NAME && elem->isDeleted_u8) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return QVariant();
    case Qt::CheckStateRole:
        // The mark comes from the element, not from the item's copy.
        return column == ELEMS_COLUMN_NAME ? QVariant(int(elem->checkState_u8)) : QVariant();
    default:
        return QVariant();
    }
}

bool ElemsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != ELEMS_COLUMN_NAME)
        return QStandardItemModel::setData(index, value, role);
    QStandardItem* item = itemFromIndex(index);
    STRUCTURE_ELEMENT* elem = m_elementAt_pSE(index);
    bool ok = false;
    const int state = value.toInt(&ok);
    if (!item || !elem || !ok || state < Qt::Unchecked || state > Qt::Checked)
        return false;
    // Saved before the next line overwrites it, so it is ready when dataChanged goes out.
    m_previousState_u8_ = elem->checkState_u8;
    elem->checkState_u8 = quint8(state);
    // The item keeps the value for the slots that read it. Its own change signal is held back
    // and dataChanged sent instead, whether or not the stored value changed: the model turns
    // that into exactly one itemChanged.
    const bool blocked = blockSignals(true);
    item->setData(state, Qt::CheckStateRole);
    blockSignals(blocked);
    // ElemsSortModel compares the roles with exactly this one-entry list; a further role here
    // would make it drop its cached sort keys with each check mark.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ElemsTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The same for every row, without looking the item up: a tree view asks for every row
    // after each sort. The table is flat, which spares the view its questions for children.
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return index.column() == ELEMS_COLUMN_NAME ? flags | Qt::ItemIsUserCheckable : flags;
}

QIcon ElemsTableModel::fileIcon(const QString& name) const
{
    // "docs/Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz". A dot in first place does not count,
    // so ".profile" has no extension and gets the plain icon.
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString fileName = name.mid(cut + 1);
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
    auto cached = m_iconCache.constFind(extension);
    if (cached != m_iconCache.constEnd())
        return *cached;
    if (m_plainFileIcon.isNull())
        m_plainFileIcon = QFileIconProvider().icon(QFileIconProvider::File);
    QIcon icon;
    if (!extension.isEmpty()) {
        static const QMimeDatabase mimeDatabase;
        // The made-up name keeps the result dependent on the extension alone, which is also the
        // cache key; a real name could match a pattern of its own and pass its icon on to
        // unrelated files.
        const QList<QMimeType> types = mimeDatabase.mimeTypesForFileName(QLatin1String("x.") + extension);
        if (!types.isEmpty()) {
            icon = QIcon::fromTheme(types.first().iconName());
            if (icon.isNull())
                icon = QIcon::fromTheme(types.first().genericIconName());
        }
    }
    if (icon.isNull())
        icon = m_plainFileIcon;
    // The fallback is cached too, so an extension without an icon in the theme is looked up only
    // once.
    m_iconCache.insert(extension, icon);
    return icon;
}
