#include "ui/recovery/ElemsTableModel.h"

#include "engine/fs/AbstractFileSystemClass.h"

#include <QFileIconProvider>
#include <QFont>
#include <QMimeDatabase>

ElemsTableModel::ElemsTableModel(QObject* parent) : QStandardItemModel(0, ELEMS_COLUMN_COUNT, parent)
{
    qRegisterMetaType<STRUCTURE_ELEMENT*>("STRUCTURE_ELEMENT*");
    setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("Created"), tr("Modified")});
}

STRUCTURE_ELEMENT* ElemsTableModel::m_elementAt_pSE(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QVariant v = index.data(Qt::UserRole);
    return v.userType() == qMetaTypeId<STRUCTURE_ELEMENT*>() ? v.value<STRUCTURE_ELEMENT*>() : nullptr;
}

QStandardItem* ElemsTableModel::m_createRowItem_pSI(STRUCTURE_ELEMENT* elem)
{
    auto* item = new QStandardItem(elem->name_QS);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(int(elem->checkState_u8), Qt::CheckStateRole);
    item->setData(QVariant::fromValue(elem), Qt::UserRole);
    return item;
}

void ElemsTableModel::m_appendElements_v(const QVector<STRUCTURE_ELEMENT*>& elems)
{
    if (elems.isEmpty())
        return;
    QList<QStandardItem*> items;
    items.reserve(elems.size());
    for (STRUCTURE_ELEMENT* e : elems)
        items.append(m_createRowItem_pSI(e));
    invisibleRootItem()->insertRows(rowCount(), items);
}

QVariant ElemsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QStandardItem* rowItem = itemFromIndex(index.sibling(index.row(), ELEMS_COLUMN_NAME));
    const QVariant stored = rowItem ? rowItem->data(Qt::UserRole) : QVariant();
    if (role == Qt::UserRole)
        return stored;
    STRUCTURE_ELEMENT* elem =
        stored.userType() == qMetaTypeId<STRUCTURE_ELEMENT*>() ? stored.value<STRUCTURE_ELEMENT*>() : nullptr;
    if (!elem)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case ELEMS_COLUMN_NAME:
            return elem->name_QS;
        case ELEMS_COLUMN_SIZE:
            return elem->isDir_u8 ? QVariant() : AbstractFileSystemClass::m_sizeText_QS(elem->size_u64);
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
    m_previousState_u8_ = elem->checkState_u8;
    elem->checkState_u8 = quint8(state);
    // The item keeps the value for the slots that read it. Its own change signal is held back
    // and dataChanged sent instead, whether or not the stored value changed: the model turns
    // that into exactly one itemChanged.
    const bool blocked = blockSignals(true);
    item->setData(state, Qt::CheckStateRole);
    blockSignals(blocked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ElemsTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (const QStandardItem* item = itemFromIndex(index))
        return item->flags() & ~Qt::ItemIsEditable;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QIcon ElemsTableModel::fileIcon(const QString& name) const
{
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
        const QList<QMimeType> types = mimeDatabase.mimeTypesForFileName(QLatin1String("x.") + extension);
        if (!types.isEmpty()) {
            icon = QIcon::fromTheme(types.first().iconName());
            if (icon.isNull())
                icon = QIcon::fromTheme(types.first().genericIconName());
        }
    }
    if (icon.isNull())
        icon = m_plainFileIcon;
    m_iconCache.insert(extension, icon);
    return icon;
}
