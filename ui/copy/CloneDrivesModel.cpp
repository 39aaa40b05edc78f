/*
 * Builds a three-column tree of drives and partitions and answers the view's questions about it.
 * What a row needs later is stored in its first item when the row is added: the record pointer, a
 * partition flag and the in-use text. data() reads these back and hands the pointer on without
 * following it. The order of the m_addDrive_v calls matters, because a partition goes under the
 * drive added last before it.
 */
#include "ui/copy/CloneDrivesModel.h"

#include "engine/drive/HardwareInterface.h"
#include "ui/DisplayNames.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

DRIVE_INFO* recordOf(const QVariant& value) { return value.value<DRIVE_INFO*>(); }

// Whether a row is a partition is kept when the row is made: painting a row never reads its
// record, which may already be freed when the engine rebuilds its records.
constexpr int PARTITION_ROW_ROLE = Qt::UserRole + 1;
constexpr int IN_USE_ROLE = Qt::UserRole + 2;

} // namespace

CloneDrivesModel::CloneDrivesModel()
    : QStandardItemModel(0, 3),
      m_driveIcon(QStringLiteral(":/Resources/refresh_drives.png")),
      m_partitionIcon(QStringLiteral(":/Resources/new_region.png"))
{
    setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("Type")});
}

void CloneDrivesModel::m_setRow_v(QStandardItem* parent, int row, DRIVE_INFO* record, const QString& type,
                                  const QString& inUse)
{
    QList<QStandardItem*> items{new QStandardItem(displaynames::driveName(*record)),
                                new QStandardItem(displaynames::sizeText(record->sectorCount_u64 * 512)),
                                new QStandardItem(type)};
    // Only the first item carries these roles; data() and m_inUse_QS reach it from any column
    // through sibling(row, 0).
    items[0]->setData(QVariant::fromValue(record), Qt::UserRole);
    items[0]->setData(record->driveType_u8 == DRIVE_TYPE_PARTITION, PARTITION_ROW_ROLE);
    items[0]->setData(inUse, IN_USE_ROLE);
    parent->insertRow(row, items);
}

void CloneDrivesModel::m_addDrive_v(DRIVE_INFO* record, const QString& inUse)
{
    if (!record)
        return;
    if (record->driveType_u8 == DRIVE_TYPE_PARTITION) {
        QStandardItem* drive = m_lastDrive.isValid() ? itemFromIndex(m_lastDrive) : nullptr;
        if (!drive)
            return;
        const QString type = displaynames::partitionTypeName(m_hwInterface, record->partType_u16);
        m_setRow_v(drive, drive->rowCount(), record, type, inUse);
        return;
    }
    if (record->driveType_u8 != DRIVE_TYPE_PHYSICAL && record->driveType_u8 != DRIVE_TYPE_IMAGE)
        return;
    // Read before the insert, so it is the index the new row will have, and index(row, 0) finds
    // that row afterwards.
    const int row = rowCount();
    m_setRow_v(invisibleRootItem(), row, record, tr("Drive"), inUse);
    m_lastDrive = index(row, 0);
}

QString CloneDrivesModel::m_inUse_QS(const QModelIndex& index) const
{
    // Goes to the base class because the override below answers a role it does not know,
    // IN_USE_ROLE among them, with an empty value.
    return index.isValid() ? QStandardItemModel::data(index.sibling(index.row(), 0), IN_USE_ROLE).toString() : QString();
}

QVariant CloneDrivesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    DRIVE_INFO* record = recordOf(QStandardItemModel::data(index.sibling(index.row(), 0), Qt::UserRole));
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() != 0 || !record)
            return QVariant();
        return QStandardItemModel::data(index, PARTITION_ROW_ROLE).toBool() ? m_partitionIcon : m_driveIcon;
    case Qt::UserRole:
        return QVariant::fromValue(record);
    case Qt::DisplayRole:
        return QStandardItemModel::data(index, Qt::DisplayRole).toString();
    case Qt::ForegroundRole:
    case Qt::ToolTipRole: {
        const QString inUse = m_inUse_QS(index);
        if (inUse.isEmpty())
            return QVariant();
        if (role == Qt::ToolTipRole)
            return inUse;
        return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    }
    // Other roles stored in an item, such as Qt::EditRole, stay hidden from callers; a new role
    // needs its own case here.
    default:
        return QVariant();
    }
}
