#pragma once
// The partitions a whole-drive search found: one row per partition record, with its name,
// size and first sector computed from the record, coloured by the partition's health.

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

    // Appends a row for `record`.
    void m_addPartition_v(DRIVE_INFO* record);
    // Shows the current name and size of the record of `row`, which the search changed.
    void m_recordChanged_v(int row);
    // The record of a row; null when the row holds none.
    DRIVE_INFO* m_record_pDRV(int row) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
