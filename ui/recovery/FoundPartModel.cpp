/*
 * Shows partition records as rows whose only item, in column 0, owns a copy of the record and
 * publishes a pointer to it under Qt::UserRole. The data override fetches that record for the row
 * and works out the text, icon and colour of a cell from it on request. Updates overwrite the copy
 * in place, so the published pointer stays good until the row is removed.
 */
#include "ui/recovery/FoundPartModel.h"

#include "ui/DisplayNames.h"

#include <QBrush>
#include <QIcon>

namespace {

// A row's item holds the row's copy of its record, so the copy lives as long as the row.
class RecordItem : public QStandardItem {
public:
    explicit RecordItem(const DRIVE_INFO& record) : QStandardItem(displaynames::driveName(record)), m_record(record)
    {
        setEditable(false);
        setData(QVariant::fromValue(&m_record), Qt::UserRole);
    }

private:
    DRIVE_INFO m_record;
};

} // namespace

// The three columns are fixed up front: rows are appended with a single item, which would
// otherwise give the table one column.
FoundPartModel::FoundPartModel() : QStandardItemModel(0, 3)
{
    setHorizontalHeaderLabels({tr("Partition"), tr("Size"), tr("Start Sector")});
}

void FoundPartModel::m_addPartition_v(const DRIVE_INFO& record) { appendRow(new RecordItem(record)); }

void FoundPartModel::m_recordChanged_v(int row, const DRIVE_INFO& record)
{
    DRIVE_INFO* shown = m_record_pDRV(row);
    if (!shown)
        return;
    *shown = record;
    item(row, 0)->setText(displaynames::driveName(record));
    // The size is read from the record: an unchanged name alone would not draw it again.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

DRIVE_INFO* FoundPartModel::m_record_pDRV(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    // Asks the base class directly, since the override itself calls this method for the display
    // roles.
    const QVariant value = QStandardItemModel::data(index(row, 0), Qt::UserRole);
    return value.canConvert<DRIVE_INFO*>() ? value.value<DRIVE_INFO*>() : nullptr;
}

QVariant FoundPartModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Columns 1 and 2 have no items, so the record is answered from column 0 whichever cell is
    // asked.
    if (role == Qt::UserRole)
        return QStandardItemModel::data(this->index(index.row(), 0), Qt::UserRole);
    const DRIVE_INFO* record = m_record_pDRV(index.row());
    if (!record)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DecorationRole:
        if (column == FOUND_PART_COLUMN_NAME)
            return QIcon(QStringLiteral(":/Resources/refresh_drives.png"));
        break;
    case Qt::DisplayRole:
        if (column == FOUND_PART_COLUMN_NAME)
            return displaynames::driveName(*record);
        // All ones marks an unknown size and is tested before the multiplication, which would
        // wrap. Otherwise 2048 sectors give 1048576 bytes.
        if (column == FOUND_PART_COLUMN_SIZE)
            return record->sectorCount_u64 == ~quint64(0)
                       ? QStringLiteral("???.??")
                       : displaynames::sizeText(record->sectorCount_u64 * 512);
        if (column == FOUND_PART_COLUMN_START_SECTOR)
            return QVariant::fromValue<quint64>(record->startSector_u64);
        break;
    case Qt::ForegroundRole:
        // Health 2 is green, 1 yellow, and any other value, 0 included, red.
        if (column == FOUND_PART_COLUMN_NAME)
            return QBrush(record->health_u8 == 2 ? Qt::darkGreen : record->health_u8 == 1 ? Qt::darkYellow : Qt::darkRed);
        break;
    default:
        break;
    }
    return QVariant();
}
