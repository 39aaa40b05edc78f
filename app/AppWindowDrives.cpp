// The drive tree and the facts panel: the part of AppWindow that detects drives, keeps New
// Region's regions, follows the selection, opens image files and shows the selected row's facts.
#include "app/AppWindow.h"

#include "platform/BlockDevice.h"
#include "platform/DriveList.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/SystemErrors.h"
#include "ui/UiLogging.h"
#include "ui/copy/CloneWidget.h"
#include "ui/copy/ImageWidget.h"
#include "ui/recovery/GetRegionDialog.h"
#include "ui/recovery/RecoveryWidget.h"
#include "ui_AppWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QStandardItemModel>

#include <algorithm>

namespace {


// The record a tree row stands for.
DRIVE_INFO* recordOf(const QModelIndex& index)
{
    return index.isValid() ? index.data(Qt::UserRole).value<DRIVE_INFO*>() : nullptr;
}

// The stand-in for the drive of a loaded scan that is not here has no name, only its path
// "Virtual Drive"; a blank row would say nothing.
QString shownName(const DRIVE_INFO* record)
{
    return record->name_QS.isEmpty() ? record->path_QS : displaynames::driveName(*record);
}

const char* const kDriveIcon = ":/Resources/refresh_drives.png";
const char* const kPartitionIcon = ":/Resources/new_region.png";

QStandardItem* newDriveItem(DRIVE_INFO* record, const char* iconPath)
{
    auto* item = new QStandardItem(QIcon(QString::fromLatin1(iconPath)), shownName(record));
    item->setEditable(false);
    item->setData(QVariant::fromValue(record), Qt::UserRole);
    return item;
}

// A size or number a record leaves unset (the stand-in for the absent drive of a loaded scan
// has neither) is shown as nothing rather than as its all-ones marker.
bool sizeKnown(const DRIVE_INFO* record) { return record->sectorCount_u64 != ~quint64(0); }

// "2048 (1.00 MB)": the sector count and the size it makes.
QString sizeText(const DRIVE_INFO* record)
{
    if (!sizeKnown(record))
        return QString();
    return QStringLiteral("%1 (%2)").arg(record->sectorCount_u64).arg(
        displaynames::sizeText(record->sectorCount_u64 * 512));
}

// BIOS drive numbers start at 0x80.
QString driveNumberText(const DRIVE_INFO* record)
{
    if (record->systemIndex_u8 == 255)
        return QString();
    return QStringLiteral("0x") + QString::number(0x80 + int(record->systemIndex_u8), 16).toUpper();
}

} // namespace

void AppWindow::m_setSources_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_recoverySource_pDRV = selected;
    m_recoveryWidget->m_setSourceDrive_v(selected);
    m_setCopySources_v(selected, drive);
}

void AppWindow::m_setCopySources_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_imageWidget->m_setSourceDrive_v(selected, drive);
    m_cloneWidget->m_setSourceDrive_v(selected, drive);
}

void AppWindow::m_rememberOpenDrives_v()
{
    // Drives not listed now (the list of a loaded scan) keep what was known of them.
    for (int row = 0; row < m_driveModel->rowCount(); ++row) {
        const QModelIndex index = m_driveModel->index(row, 0);
        const QString& path = recordOf(index)->path_QS;
        m_expandedDrives_QL.removeAll(path);
        if (m_ui->DriveTreeView->isExpanded(index))
            m_expandedDrives_QL << path;
    }
}

void AppWindow::m_dropDriveRecords_v()
{
    m_setSources_v(nullptr, nullptr);
    // m_selection stays: it names what the row stood for, not the row.
    m_driveModel->removeRows(0, m_driveModel->rowCount());
    m_partitionRecordsDropped_b = false;
    m_currentItem = nullptr;
    m_unreadableTableLabel->hide();
}

void AppWindow::m_dropPartitionRecords_v()
{
    // Every drive's, not only the searched one's: a search is no moment to pick rows, and the
    // next detection lists them all again.
    for (int row = 0; row < m_driveModel->rowCount(); ++row) {
        QStandardItem* drive = m_driveModel->item(row);
        for (int part = 0; part < drive->rowCount(); ++part)
            drive->child(part)->setData(QVariant(), Qt::UserRole);
    }
    m_partitionRecordsDropped_b = true;
}

bool AppWindow::m_scanShown_b() const { return m_recoveryWidget->currentIndex() > 0; }

void AppWindow::m_rescanDrives()
{
    qCDebug(lcUi) << "AppWindow::m_rescanDrives";
    // The detection under way delivers a fresh list already.
    if (m_detecting_b)
        return;
    if (!m_engineIdle_b()) {
        m_rescanPending_b = true;
        return;
    }
    // A scan shown in the Data Recovery tab (left for Help, then a clone that asks for this
    // detection) points into the engine's records: they stay until the user closes that scan,
    // and the tab asks for a detection then.
    if (m_scanShown_b()) {
        m_rescanPending_b = true;
        return;
    }
    m_rescanPending_b = false;
    // Every pointer into the old list goes before the worker frees it.
    m_rememberOpenDrives_v();
    m_setSources_v(nullptr, nullptr);
    if (m_hwInterface.m_startGetDrives_u32() != 0) {
        // Refused: the old list is still there, and so are the tree and the sources.
        m_currentDriveChanged(m_ui->DriveTreeView->currentIndex(), QModelIndex());
        m_updateSourceControls_v();
        return;
    }
    m_detecting_b = true;
    m_dropDriveRecords_v();
    m_updateSourceControls_v();
    m_ui->DriveTreeView->repaint();
}

void AppWindow::m_detectingDrivesFinished()
{
    m_detecting_b = false;
    m_showRefusedDrives_v();
    m_showUnreadableTables_v();
    m_addRegionsAgain_v();
    m_updateSourceControls_v();
    m_restoreTree_v();
    m_recoveryWidget->m_updateTabWidth_v();
}

void AppWindow::m_showRefusedDrives_v()
{
    const int refused = m_hwInterface.m_getRefusedDrives_QL().size();
    if (refused == 0) {
        m_refusedDrivesLabel->hide();
        return;
    }
    // An empty tree must not read as "no disks" when it means "no rights".
    m_refusedDrivesLabel->setText(
        refused == 1 ? tr("1 drive could not be read: reading disks needs administrator rights. Start the program "
                          "with sudo -E, or open an image file.")
                     : tr("%1 drives could not be read: reading disks needs administrator rights. Start the "
                          "program with sudo -E, or open an image file.")
                           .arg(refused));
    m_refusedDrivesLabel->show();
}

QString AppWindow::m_unreadableTableText_QS(const DRIVE_INFO* drive) const
{
    // Sector 0 lost leaves nothing listed; a lost extended boot record, the partitions behind it.
    if (drive->unreadableTableSector_u64 == 0)
        return tr("The partition table of %1 could not be read, so its partitions are not listed. Select the "
                  "drive and press Scan in Data Recovery to search it for lost partitions.")
            .arg(shownName(drive));
    return tr("The partition table of %1 could not be read at sector %2, so some of its partitions may be "
              "missing. Select the drive and press Scan in Data Recovery to search it for lost partitions.")
        .arg(shownName(drive))
        .arg(drive->unreadableTableSector_u64);
}

void AppWindow::m_showUnreadableTables_v()
{
    QStringList notes;
    for (int row = 0; row < m_driveModel->rowCount(); ++row) {
        const DRIVE_INFO* drive = recordOf(m_driveModel->index(row, 0));
        if (drive && drive->unreadableTableSector_u64 != ~quint64(0))
            notes << m_unreadableTableText_QS(drive);
    }
    m_unreadableTableLabel->setText(notes.join(QLatin1Char('\n')));
    m_unreadableTableLabel->setVisible(!notes.isEmpty());
}

QStandardItem* AppWindow::m_driveItemFor_p(const QString& path, const QString& model, const QString& serial) const
{
    for (int row = 0; row < m_driveModel->rowCount(); ++row) {
        QStandardItem* item = m_driveModel->item(row);
        const DRIVE_INFO* drive = recordOf(item->index());
        if (drive->path_QS == path && drive->name_QS == model && drive->serial_QS == serial)
            return item;
    }
    return nullptr;
}

QStandardItem* AppWindow::m_addRegionRow_p(DRIVE_INFO* region, QStandardItem* driveItem)
{
    const DRIVE_INFO* drive = recordOf(driveItem->index());
    region->driveIndex_u8 = drive->driveIndex_u8;
    // The engine reads the type from the region's first sector, which may have changed.
    region->partType_u16 = 0;
    if (m_hwInterface.m_addNewRegion_u32(region, drive->driveIndex_u8) != 0)
        return nullptr;
    auto* item = newDriveItem(region, kPartitionIcon);
    driveItem->appendRow(item);
    return item;
}

void AppWindow::m_addRegionsAgain_v()
{
    // The engine's copies went with the old list. A region whose drive is not here (or no
    // longer holds it) is kept, and comes back with its drive.
    for (Region& region : m_regions)
        if (QStandardItem* driveItem = m_driveItemFor_p(region.record->path_QS, region.driveModel, region.driveSerial))
            m_addRegionRow_p(region.record.get(), driveItem);
}

void AppWindow::m_rememberSelection_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_selection.drivePath = (drive ? drive : selected)->path_QS;
    m_selection.wholeDrive = drive == nullptr;
    m_selection.startSector = selected->startSector_u64;
    m_selection.region = nullptr;
    for (const Region& region : m_regions)
        if (region.record.get() == selected)
            m_selection.region = selected;
}

void AppWindow::m_restoreTree_v()
{
    QTreeView* tree = m_ui->DriveTreeView;
    QModelIndex target;
    for (int row = 0; row < m_driveModel->rowCount(); ++row) {
        const QModelIndex drive = m_driveModel->index(row, 0);
        const QString& path = recordOf(drive)->path_QS;
        if (m_expandedDrives_QL.contains(path))
            tree->setExpanded(drive, true);
        if (target.isValid() || path != m_selection.drivePath || m_selection.drivePath.isEmpty())
            continue;
        // The partition that starts where the selected one did (a region only as itself),
        // else its drive.
        target = drive;
        for (int child = 0; child < m_driveModel->rowCount(drive) && !m_selection.wholeDrive; ++child) {
            const QModelIndex part = m_driveModel->index(child, 0, drive);
            const DRIVE_INFO* record = recordOf(part);
            const bool region = std::any_of(m_regions.begin(), m_regions.end(),
                                            [record](const Region& r) { return r.record.get() == record; });
            if (m_selection.region ? record == m_selection.region
                                   : !region && record->startSector_u64 == m_selection.startSector) {
                target = part;
                break;
            }
        }
    }
    if (!target.isValid() && m_driveModel->rowCount() > 0)
        target = m_driveModel->index(0, 0);
    if (!target.isValid())
        return;
    if (target.parent().isValid())
        tree->setExpanded(target.parent(), true);
    // A row that is current already would not announce itself.
    if (tree->currentIndex() == target)
        m_currentDriveChanged(target, target);
    else
        tree->setCurrentIndex(target);
}

void AppWindow::m_operationEnded(quint8 operation, quint32 result)
{
    if (operation == OPERATION_GET_DRIVES && m_detecting_b)
        m_detectingDrivesFinished();
    if (operation == OPERATION_LOAD_STRUCT && m_scanLoadRunning_b)
        m_scanLoaded(quint16(result), m_hwInterface.m_getLoadedRecord_pDRV(), m_hwInterface.m_getLoadOk_b());
    m_engineFinished();
}

void AppWindow::m_engineFinished()
{
    m_updateSourceControls_v();
    if (!m_engineIdle_b() || (!m_rescanPending_b && m_pendingImages_QL.isEmpty()))
        return;
    for (const QString& path : qAsConst(m_pendingImages_QL))
        m_hwInterface.m_addImageFile_v(path);
    m_pendingImages_QL.clear();
    m_rescanDrives();
}

void AppWindow::m_addDriveToModel(DRIVE_INFO* record)
{
    if (!record)
        return;
    if (m_loadReplacesDrives_b) {
        // The first record of a loaded scan: everything that points at the old list goes
        // before the worker frees it.
        m_loadReplacesDrives_b = false;
        m_rememberOpenDrives_v();
        m_dropDriveRecords_v();
    }
    if (record->driveType_u8 != DRIVE_TYPE_PARTITION) {
        QStandardItem* item = newDriveItem(record, kDriveIcon);
        if (record->unreadableTableSector_u64 != ~quint64(0))
            item->setToolTip(m_unreadableTableText_QS(record));
        m_driveModel->appendRow(item);
        m_currentItem = item;
        return;
    }
    if (!m_currentItem)
        return;
    // The engine names a partition of a type it cannot read "(Unknown)", untranslated; the
    // type's own name says more.
    if (record->name_QS == QLatin1String("(Unknown)")) {
        const QString typeName = m_hwInterface.m_getPartitionTypeName_QS(record->partType_u16);
        record->name_QS = QLatin1Char('(') + typeName.mid(5) + QLatin1Char(')');
    }
    m_currentItem->appendRow(newDriveItem(record, kPartitionIcon));
}

void AppWindow::m_currentDriveChanged(const QModelIndex& current, const QModelIndex&)
{
    DRIVE_INFO* selected = recordOf(current);
    if (!selected) {
        // No row is current (the tree was emptied): no tab may keep a record.
        m_currentItem = nullptr;
        m_setSources_v(nullptr, nullptr);
        return;
    }
    DRIVE_INFO* drive = recordOf(current.parent());
    m_currentItem = m_driveModel->itemFromIndex(current);
    // A row made current while a detection delivers its records is none the user chose.
    if (!m_detecting_b)
        m_rememberSelection_v(selected, drive);
    if (!m_showOnly_b)
        m_setSources_v(selected, drive);
    m_showFacts_v(selected, drive);
}

void AppWindow::m_showFacts_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    const DRIVE_INFO* disk = drive ? drive : selected;
    m_ui->modelLabel->setText(shownName(disk));
    // An image file has no serial number; its path tells it from other images.
    const bool imageFile = disk->driveType_u8 == DRIVE_TYPE_IMAGE || platform::isImageFile(disk->path_QS);
    if (imageFile) {
        const QString path = QDir::toNativeSeparators(QFileInfo(disk->path_QS).absoluteFilePath());
        m_ui->label_5->setText(tr("Image file:"));
        m_ui->serialLabel->setText(m_ui->serialLabel->fontMetrics().elidedText(path, Qt::ElideMiddle, 260));
        m_ui->serialLabel->setToolTip(path);
    } else {
        m_ui->label_5->setText(tr("Serial number:"));
        m_ui->serialLabel->setText(displaynames::serialText(*disk));
        m_ui->serialLabel->setToolTip(QString());
    }
    m_ui->driveSizeLabel->setText(sizeText(disk));
    m_ui->DriveNumberLabel->setText(driveNumberText(disk));
    m_ui->partSizeLabel->setVisible(drive != nullptr);
    m_ui->partSizeValLabel->setVisible(drive != nullptr);
    if (drive) {
        m_ui->typeLabel->setText(tr("Partition type:"));
        m_ui->startLabel->setText(tr("Start sector:"));
        m_ui->endLabel->setText(tr("End sector:"));
        m_ui->typeValLabel->setText(displaynames::partitionTypeName(&m_hwInterface, selected->partType_u16));
        m_ui->startValLabel->setText(QString::number(selected->startSector_u64));
        // The last sector of the partition (an empty one has none: its start is shown).
        const quint64 count = selected->sectorCount_u64;
        m_ui->endValLabel->setText(QString::number(selected->startSector_u64 + (count > 0 ? count - 1 : 0)));
        m_ui->partSizeValLabel->setText(sizeText(selected));
    } else {
        // Always the 255-head, 63-sector translation, whatever the drive reports.
        m_ui->typeLabel->setText(tr("Cylinders:"));
        m_ui->startLabel->setText(tr("Heads:"));
        m_ui->endLabel->setText(tr("Sectors:"));
        m_ui->typeValLabel->setText(sizeKnown(selected) ? QString::number(selected->sectorCount_u64 / 16065) : QString());
        m_ui->startValLabel->setText(QStringLiteral("255"));
        m_ui->endValLabel->setText(QStringLiteral("63"));
    }
}

void AppWindow::m_saveStructure() { m_recoveryWidget->m_saveStructure_v(); }

void AppWindow::m_loadStructure()
{
    // Started here only when the tab ran nothing before and runs a load after: its end
    // arrives from the event loop, after this.
    const bool tabIdle = m_recoveryWidget->m_getStartedOperation_u8() == OPERATION_NONE;
    m_recoveryWidget->m_loadStructure_v();
    if (!tabIdle || m_recoveryWidget->m_getStartedOperation_u8() != OPERATION_LOAD_STRUCT)
        return;
    // A load that reads its file replaces the engine's whole drive list, and announces the
    // loaded drive through m_addDrive; the old records stay until then.
    m_scanLoadRunning_b = true;
    m_loadReplacesDrives_b = true;
}

void AppWindow::m_scanLoaded(quint16, DRIVE_INFO* record, bool)
{
    m_scanLoadRunning_b = false;
    // A file that could not be read announced nothing: the tree is as it was.
    m_loadReplacesDrives_b = false;
    m_showUnreadableTables_v();
    if (!record || m_detecting_b || m_driveModel->rowCount() == 0)
        return;
    // The loaded drive is the only one. A RAW pseudo-partition has no row: its drive shows.
    QStandardItem* driveItem = m_driveModel->item(0);
    QModelIndex row = driveItem->index();
    for (int child = 0; child < driveItem->rowCount(); ++child)
        if (recordOf(driveItem->child(child)->index()) == record)
            row = driveItem->child(child)->index();
    // Shown only: the tab holds the loaded record already, and the copy tabs get nothing
    // from a loaded scan.
    m_showOnly_b = true;
    m_ui->DriveTreeView->setExpanded(driveItem->index(), true);
    if (m_ui->DriveTreeView->currentIndex() == row)
        m_currentDriveChanged(row, row);
    else
        m_ui->DriveTreeView->setCurrentIndex(row);
    m_showOnly_b = false;
    if (recordOf(row) != record)
        m_showFacts_v(record, recordOf(driveItem->index()));
}

void AppWindow::m_cloneWroteDrive()
{
    if (!m_scanShown_b()) {
        m_rescanDrives();
        return;
    }
    m_rescanPending_b = true;
    m_cloneWidget->m_addSummaryNote_v(
        tr("The drive list still shows the destination as it was before the clone: reading it again now "
           "would close the scan shown in Data Recovery. Its new partitions are read as soon as that scan "
           "is closed (Options), or with Refresh."));
}

void AppWindow::m_createNewRegion()
{
    QModelIndex index = m_ui->DriveTreeView->currentIndex();
    if (!index.isValid() || !m_engineIdle_b())
        return;
    // A region always belongs to a drive.
    if (index.parent().isValid())
        index = index.parent();
    const QPersistentModelIndex driveRow(index);
    DRIVE_INFO* drive = recordOf(index);
    if (!drive)
        return;
    GetRegionDialog dialog(this);
    dialog.m_setDriveSize_v(drive->sectorCount_u64);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Events ran while the dialog was open: the drive list may have been replaced.
    if (!driveRow.isValid() || !m_engineIdle_b())
        return;

    Region region;
    region.record = std::make_unique<DRIVE_INFO>();
    DRIVE_INFO* record = region.record.get();
    record->driveType_u8 = DRIVE_TYPE_PARTITION;
    record->systemIndex_u8 = 0;
    record->partIndex_u8 = 0;
    record->startSector_u64 = dialog.m_getStartSector_u64();
    record->sectorCount_u64 = dialog.m_getSectorCount_u64();
    record->reserved1_u64 = 0;
    record->clusterSize_u32 = 0;
    record->health_u8 = 0;
    record->reserved2_u64 = 0;
    record->flags_u8 = 1;
    record->path_QS = drive->path_QS;
    region.driveModel = drive->name_QS;
    region.driveSerial = drive->serial_QS;
    QStandardItem* driveItem = m_driveModel->itemFromIndex(driveRow);
    QStandardItem* item = m_addRegionRow_p(record, driveItem);
    if (!item) {
        Prompter::current().warning(this, tr("Create new region"), tr("Error occurred."), QMessageBox::Cancel);
        return;
    }
    m_regions.push_back(std::move(region));
    // The new row is shown and becomes the source, as if the user had picked it.
    m_ui->DriveTreeView->setExpanded(driveItem->index(), true);
    m_ui->DriveTreeView->setCurrentIndex(item->index());
}

QString AppWindow::m_imageRefusal_QS(const QString& path) const
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (info.isDir())
        return tr("%1 is a folder. Choose an image file.").arg(shown);
    // Devices are listed by detection; a FIFO or socket holds no sectors. Told before the open,
    // which refuses those with an error of its own.
    if (info.exists() && !info.isFile())
        return tr("%1 is not an image file.").arg(shown);
    int error = 0;
    if (!platform::openReadOnly(path, &error))
        return tr("%1 cannot be read: %2.").arg(shown, systemerrors::text(error));
    if (info.size() < 512)
        return tr("%1 holds %2 bytes, less than one sector of 512 bytes, so it cannot be opened as a drive.")
            .arg(shown)
            .arg(info.size());
    return QString();
}

void AppWindow::m_openImage()
{
    const QString name = Prompter::current().openFileName(this, tr("Open Image"), QString(), QString());
    if (name.isEmpty())
        return;
    const QString refusal = m_imageRefusal_QS(name);
    if (!refusal.isEmpty()) {
        Prompter::current().warning(this, tr("Open Image"), refusal);
        return;
    }
    // A file listed already (opened before, or named as a drive) is selected, not added twice.
    const QString canonical = QFileInfo(name).canonicalFilePath();
    for (int row = 0; row < m_driveModel->rowCount(); ++row) {
        const QModelIndex drive = m_driveModel->index(row, 0);
        if (QFileInfo(recordOf(drive)->path_QS).canonicalFilePath() == canonical) {
            m_ui->DriveTreeView->setCurrentIndex(drive);
            return;
        }
    }
    if (!m_engineIdle_b()) {
        // The worker reads the image list while it detects: add it once it is done.
        m_pendingImages_QL << name;
        m_rescanPending_b = true;
        return;
    }
    m_hwInterface.m_addImageFile_v(name);
    m_rescanDrives();
}
