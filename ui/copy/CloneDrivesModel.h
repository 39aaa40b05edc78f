#pragma once
// The destination list of the Drive Clone tab: drives and image files as top rows, their
// partitions and regions as child rows, in the columns Name, Size and Type. Each row carries
// its DRIVE_INFO* under Qt::UserRole in every column. It lists; it does not judge whether a
// row may be written: the tab does, and hands over why a row cannot be written now, which
// greys the row and becomes its tool tip.

#include "engine/drive/EngineRecords.h"

#include <QIcon>
#include <QPersistentModelIndex>
#include <QStandardItemModel>

class HardwareInterface;

class CloneDrivesModel : public QStandardItemModel {
    Q_OBJECT
public:
    CloneDrivesModel();

    void m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }
    // Appends a drive as a top row, or a partition or region under the drive added last.
    // Anything else (no record, a RAW pseudo-partition, a partition with no drive before it)
    // adds nothing: only whole drives and real partitions can be cloned onto. `inUse`, when
    // not empty, says why the row cannot be cloned onto now.
    void m_addDrive_v(DRIVE_INFO* record, const QString& inUse = QString());
    // Why the row of `index` cannot be cloned onto now; empty when nothing is known against it.
    QString m_inUse_QS(const QModelIndex& index) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Persistent, so that removing every row leaves it invalid instead of dangling.
    QPersistentModelIndex m_lastDrive;
    HardwareInterface* m_hwInterface = nullptr;
    QIcon m_driveIcon;
    QIcon m_partitionIcon;

    void m_setRow_v(QStandardItem* parent, int row, DRIVE_INFO* record, const QString& type, const QString& inUse);
};
