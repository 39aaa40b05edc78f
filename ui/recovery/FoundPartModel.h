#pragma once
// The partitions a whole-drive search found: one row per partition, with its name, size and
// first sector, coloured by the partition's health. Each row keeps its own copy of the record
// it was handed: the search goes on changing its records while the list shows them.

#include "engine/drive/EngineRecords.h"

#include <QStandardItemModel>

enum : int {
    FOUND_PART_COLUMN_NAME = 0,
    FOUND_PART_COLUMN_SIZE = 1,
    FOUND_PART_COLUMN_START_SECTOR = 2,
};

class FoundPartModel : public QStandardItemModel {
    Q_OBJECT
public:
    FoundPartModel();

    // Appends a row showing a copy of `record`.
    void m_addPartition_v(const DRIVE_INFO& record);
    // Shows `record`, the partition of `row` as the search changed it (a size found later, a
    // new name).
    void m_recordChanged_v(int row, const DRIVE_INFO& record);
    // The row's copy of its record; null when the row holds none. It goes with its row.
    DRIVE_INFO* m_record_pDRV(int row) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
