/*
 * Runs the destination side of a clone: it fills the list from the engine's records, follows the
 * user's choice, and on a start passes the chosen row through a chain of checks and a confirmation
 * before an ImageThread is handed to the base class. Until then the destination is a pointer into
 * the engine's records; from then on the clone and the Summary use copies held in this widget.
 * Each refusal clears m_destination_pDRV again. Setting a source refills the list, and a clone
 * that wrote something asks for a new drive list when it ends.
 */
#include "ui/copy/CloneWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/drive/ImageThread.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "platform/SourceGuard.h"
#include "platform/WriteTarget.h"
#include "ui/ActivityCodes.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/copy/CloneDrivesModel.h"

#include "ui_CloneWidget.h"


namespace {

// Name, size and type columns of the destination list.
const QList<int> DEST_COLUMN_SHARES{50, 15, 15};

} // namespace

CloneWidget::CloneWidget(QWidget* parent) : CopyTabWidget(parent), m_ui(new Ui_CloneWidget)
{
    m_ui->setupUi(this);

    m_drivesModel = new CloneDrivesModel;
    // The model's constructor takes no parent and a view does not own its model, so the widget is
    // made the owner here.
    m_drivesModel->setParent(this);
    m_ui->destTreeView->setModel(m_drivesModel);
    copytab::keepColumnShares(m_ui->destTreeView, DEST_COLUMN_SHARES);

    m_ui->destUseLabel->hide();
    // Must come after setModel, which gives the view a new selection model; a connection made to
    // an earlier one would stay silent.
    connect(m_ui->destTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CloneWidget::m_destinationChosen_v);
    connect(m_ui->cloneDrivePushButton, &QPushButton::clicked, this, &CloneWidget::m_cloneDrive);
    // No selection signal has come yet, so the button's state and tool tip for an empty list are
    // set by hand.
    m_destinationChosen_v();

    // The braces are matched by position. Most entries are labels of the same type, so two swapped
    // ones would still compile and show a fact in the wrong place.
    m_setUpCopyTab_v({{m_ui->currentSectorLabel, m_ui->CloneLeftTimeLabel, m_ui->CloneLeftTimeValLabel,
                       m_ui->cloneProgressBar, m_ui->cancelPushButton},
                      m_ui->ImageLabel,
                      m_ui->CloneStackedWidget,
                      m_ui->CloneImagePage,
                      m_ui->CloneFlashPage,
                      m_ui->CloneWebView,
                      m_ui->resultLabel,
                      m_ui->resultReasonLabel,
                      {m_ui->sModelValLabel, m_ui->sSerialValLabel, m_ui->sSizeValLabel, m_ui->sNumberValLabel,
                       m_ui->sTypeLabel, m_ui->sTypeValLabel, m_ui->sStartLabel, m_ui->sStartValLabel,
                       m_ui->sEndLabel, m_ui->sEndValLabel, m_ui->sPartSizeLabel, m_ui->sPartSizeValLabel},
                      m_ui->sReadedValLabel,
                      m_ui->sBadValLabel,
                      m_ui->dWritedValLabel,
                      m_ui->dBadValLabel},
                     QStringLiteral("CloneTabs"), QStringLiteral("CloneFlashPushButton"), ACTIVITY_CLONE_DRIVE);
}

CloneWidget::~CloneWidget()
{
    // The thread reads the job's records: it ends before the members go.
    m_deleteThread_v();
    // This frees only the struct of pointers; the widgets themselves are children of this widget
    // and go with it.
    delete m_ui;
}

void CloneWidget::m_setHardwareInterface_v(HardwareInterface* hw)
{
    CopyTabWidget::m_setHardwareInterface_v(hw);
    // The model needs the engine to turn partition type numbers into names.
    m_drivesModel->m_setHardwareInterface_v(hw);
}

void CloneWidget::m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    CopyTabWidget::m_setSourceDrive_v(selected, drive);
    // Comes after the base call because the list is filtered against m_source_pDRV and
    // m_sourceDrive_pDRV.
    m_fillDestinationList_v();
}

QString CloneWidget::m_title_QS() const { return tr("Drive clone"); }

// m_source_pDRV must not be null here: the list checks it through isCurrentSource, and m_start_v
// calls m_checkSource_b first. Equal paths settle the plain case without asking the platform.
bool CloneWidget::m_touchesSource_b(const DRIVE_INFO& destination) const
{
    // Partitions and regions carry their drive's path, so the whole source drive is caught;
    // the identity test also catches other paths of it, links, loop devices and image files
    // stored on it.
    return destination.path_QS == m_source_pDRV->path_QS
           || platform::destinationTouchesSource(destination.path_QS, m_source_pDRV->path_QS);
}

void CloneWidget::m_fillDestinationList_v()
{
    // The old rows go first, whatever follows, so that no row with a replaced record stays when
    // there is no source.
    m_drivesModel->removeRows(0, m_drivesModel->rowCount());
    // No source, or records the engine is rebuilding: nothing can be offered.
    if (copytab::isCurrentSource(m_hwInterface, m_source_pDRV, m_sourceDrive_pDRV)) {
        const quint8 drives = m_hwInterface->m_getDriveCount_u8();
        for (quint8 i = 0; i < drives; ++i) {
            DRIVE_INFO* drive = m_hwInterface->m_getDriveInfo_pDRV(i, PART_INDEX_DRIVE);
            // Skipping the drive here also skips its partitions, which are added further down in
            // the same pass.
            if (!drive || m_touchesSource_b(*drive))
                continue;
            // A clone holds the whole disk, also when it writes one partition: what is in use
            // anywhere on it keeps the drive and every partition from being written.
            const QString inUse = m_usesText_QS(platform::cloneTargetUses(drive->path_QS));
            m_drivesModel->m_addDrive_v(drive, inUse);
            const quint8 parts = m_hwInterface->m_getPartitionCount_u8(i);
            // PART_INDEX_DRIVE as a partition index means the drive itself, so a counter that
            // reached it would add the drive a second time.
            for (quint8 j = 0; j < parts && j != PART_INDEX_DRIVE; ++j)
                m_drivesModel->m_addDrive_v(m_hwInterface->m_getDriveInfo_pDRV(i, j), inUse);
        }
    }
    m_ui->destTreeView->expandAll();
    // Nothing is chosen for the user: a destination is overwritten whole.
    m_ui->destTreeView->selectionModel()->clear();
    copytab::applyColumnShares(m_ui->destTreeView, DEST_COLUMN_SHARES);
    // Called directly because clearing an already empty selection sends no signal, while the row
    // count, which decides the tool tip, may have changed.
    m_destinationChosen_v();
}

QModelIndex CloneWidget::m_chosenRow() const
{
    // The row the user selected; a row that is only current (the view makes its first row
    // current when it gets the focus) is no choice.
    const QModelIndexList rows = m_ui->destTreeView->selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

void CloneWidget::m_destinationChosen_v()
{
    const QModelIndex chosen = m_chosenRow();
    const QString inUse = m_drivesModel->m_inUse_QS(chosen);
    m_ui->destUseLabel->setText(inUse.isEmpty() ? QString() : tr("In use, so it cannot be cloned onto: %1.").arg(inUse));
    m_ui->destUseLabel->setVisible(!inUse.isEmpty());
    // A row in use still counts as ready. m_start_v asks for the uses again, so a destination
    // unmounted after the list was filled can be cloned onto without refilling it.
    const bool ready = chosen.isValid() && chosen.data(Qt::UserRole).value<DRIVE_INFO*>();
    QPushButton* button = m_ui->cloneDrivePushButton;
    button->setEnabled(ready);
    if (ready)
        button->setToolTip(QString());
    else if (m_drivesModel->rowCount() == 0)
        button->setToolTip(tr("There is no drive in the list to clone onto."));
    else
        button->setToolTip(tr("Choose the drive or partition to clone onto in the list above."));
}

void CloneWidget::m_clearInfo_v()
{
    CopyTabWidget::m_clearInfo_v();
    // The null entries stand where the captions go. clearFacts touches only the value labels, so
    // they do no harm here, but showFacts would dereference them.
    copytab::clearFacts({m_ui->dModelValLabel, m_ui->dSerialValLabel, m_ui->dSizeValLabel, m_ui->dNumberValLabel,
                         nullptr, m_ui->dTypeValLabel, nullptr, m_ui->dStartValLabel, nullptr, m_ui->dEndValLabel,
                         nullptr, m_ui->dPartSizeValLabel});
    copytab::applyColumnShares(m_ui->destTreeView, DEST_COLUMN_SHARES);
}

// For a partition the model, serial number and path come from its drive, while the size is the
// partition's own, since that is what gets overwritten. The line naming the partition is put in
// front. For a whole drive destinationDrive is null and everything comes from the destination.
bool CloneWidget::m_confirmClone_b(const DRIVE_INFO& destination, const DRIVE_INFO* destinationDrive)
{
    const DRIVE_INFO& device = destinationDrive ? *destinationDrive : destination;
    QString what = tr("Model: %1\nSerial number: %2\nPath: %3\nSize: %4")
                       .arg(displaynames::driveName(device), displaynames::serialText(device), device.path_QS,
                            copytab::sectorsText(destination.sectorCount_u64));
    if (destinationDrive)
        what = tr("Partition: %1, start sector %2\n")
                   .arg(displaynames::driveName(destination), QString::number(destination.startSector_u64)) + what;
    // No is the default button, so pressing Enter without reading does not start the overwrite.
    return Prompter::current().question(
               this, tr("Clone start"),
               tr("Everything on this destination will be overwritten:\n\n%1\n\nProceed with clone?").arg(what),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void CloneWidget::m_cloneDrive() { m_start_v(); }

// Checks the chosen row in a fixed order: a record is there, the source is valid, the records are
// still the engine's, the destination is apart from the source, large enough and not in use. Only
// then is the user asked. The order matters because later checks dereference pointers that earlier
// ones have vetted.
void CloneWidget::m_start_v()
{
    // While a thread is held, a second start would overwrite the job copies the first one is
    // reading.
    if (m_imageThread)
        return;
    const QModelIndex current = m_chosenRow();
    m_destination_pDRV = current.isValid() ? current.data(Qt::UserRole).value<DRIVE_INFO*>() : nullptr;
    if (!m_destination_pDRV) {
        m_warn_v(tr("Select destination device."));
        m_showPage_v(0);
        return;
    }
    // The checks below dereference m_source_pDRV, so the source has to pass before them.
    if (!m_checkSource_b()) {
        m_destination_pDRV = nullptr;
        return;
    }
    // A row left from records the engine has since replaced is never read.
    DRIVE_INFO* destinationDrive =
        current.parent().isValid() ? current.parent().data(Qt::UserRole).value<DRIVE_INFO*>() : nullptr;
    // Both pointers are compared with the engine's by address, without being followed. Refilling
    // the list removes the row behind `current`, so this branch has to return and let the user
    // choose again.
    if (!copytab::isEngineRecord(m_hwInterface, m_destination_pDRV)
        || (destinationDrive && !copytab::isEngineRecord(m_hwInterface, destinationDrive))) {
        m_destination_pDRV = nullptr;
        m_fillDestinationList_v();
        m_warn_v(tr("Select destination device."));
        m_showPage_v(0);
        return;
    }
    // The list already leaves such rows out. The test is repeated before writing because a path
    // may lead somewhere else by now.
    if (m_touchesSource_b(*m_destination_pDRV)) {
        m_destination_pDRV = nullptr;
        m_warn_v(tr("You cannot clone on source device."));
        m_showPage_v(0);
        return;
    }
    // Equal sizes pass: with a source of 2048 sectors, a destination of 2048 is accepted and one
    // of 2047 is refused.
    if (m_destination_pDRV->sectorCount_u64 < m_source_pDRV->sectorCount_u64) {
        const QString sizes = tr("Destination device is too small: %1 available, %2 needed.")
                                  .arg(copytab::sectorsText(m_destination_pDRV->sectorCount_u64),
                                       copytab::sectorsText(m_source_pDRV->sectorCount_u64));
        // Cleared only after the text above has been built, since that text reads the record.
        m_destination_pDRV = nullptr;
        m_warn_v(sizes);
        m_showPage_v(0);
        return;
    }
    // Asked afresh: a mount made or ended since the list was filled counts.
    const QString inUse = m_usesText_QS(platform::cloneTargetUses(m_destination_pDRV->path_QS));
    if (!inUse.isEmpty()) {
        m_destination_pDRV = nullptr;
        m_warn_v(tr("The destination is in use and cannot be written: %1.\n\nUnmount it, or end what uses it, then "
                    "press Clone drive again.")
                     .arg(inUse));
        m_showPage_v(0);
        return;
    }
    if (!m_confirmClone_b(*m_destination_pDRV, destinationDrive)) {
        m_destination_pDRV = nullptr;
        m_showPage_v(0);
        return;
    }

    // Copied by value, so the job no longer depends on the engine's records, which may be rebuilt
    // while the clone runs.
    m_jobDestination = *m_destination_pDRV;
    m_jobHasDestinationDrive_b = destinationDrive != nullptr;
    // A blank record replaces the drive of an earlier clone when this one writes to a whole drive.
    m_jobDestinationDrive = m_jobHasDestinationDrive_b ? *destinationDrive : DRIVE_INFO();

    auto* thread = new ImageThread;
    // The thread gets the address of the widget's own copy, so m_jobDestination must stay
    // unchanged and alive until the thread has ended.
    thread->m_setDestination_v(&m_jobDestination);
    thread->m_setHardwareInterface_v(m_hwInterface);
    m_startCopy_v(thread);
}

CopyTabWidget::ResultTexts CloneWidget::m_resultTexts() const
{
    return {tr("Drive clone created successfully"), tr("Error occurred - can't open destination file"), tr("Error occurred - write to destination file"),
            tr("Error occurred - destination device is on source drive")};
}

// resultNotes fills the markers: the first text takes the destination, the bytes written and the
// total, the second and fourth take the destination, and the last takes the size left out. A
// changed text has to keep the same markers.
copytab::NoteTexts CloneWidget::m_noteTexts() const
{
    return {tr("The destination %1 is incomplete: %2 of %3 written."), tr("The destination %1 is incomplete."),
            tr("The file system of the destination cannot hold a file this large."), tr("Nothing was written to %1."),
            tr("The last %1 of the source, less than a sector, were left out: the destination has no room for them.")};
}

// Reads the job copies, not m_destination_pDRV, which m_copyEnded_v sets to null. The drive is
// passed only if the destination was a partition, because showFacts takes model and serial number
// from it.
void CloneWidget::m_showDestinationSummary_v(const ImageThread&)
{
    copytab::showFacts({m_ui->dModelValLabel, m_ui->dSerialValLabel, m_ui->dSizeValLabel, m_ui->dNumberValLabel,
                        m_ui->dTypeLabel, m_ui->dTypeValLabel, m_ui->dStartLabel, m_ui->dStartValLabel,
                        m_ui->dEndLabel, m_ui->dEndValLabel, m_ui->dPartSizeLabel, m_ui->dPartSizeValLabel},
                       {tr("Partition type:"), tr("Start sector:"), tr("End sector:"), tr("Cylinders:"), tr("Heads:"),
                        tr("Sectors:")},
                       m_jobDestination, m_jobHasDestinationDrive_b ? &m_jobDestinationDrive : nullptr, m_hwInterface);
}

// A clone that wrote nothing leaves the drive list as it was, and a closing tab asks for no
// refresh. The pointer is dropped in every case, and before the signal, because a refresh can free
// the record it points to.
void CloneWidget::m_copyEnded_v(quint64 written)
{
    m_destination_pDRV = nullptr;
    // Sizes, partitions and names on the destination have changed under the engine's records.
    if (written != 0 && !m_closing_b)
        emit m_refreshDriveList();
}

void CloneWidget::m_addSummaryNote_v(const QString& text)
{
    QLabel* label = m_ui->resultReasonLabel;
    // A blank line sets the window's note apart from the copy's own notes; without such notes it
    // stands alone.
    label->setText(label->text().isEmpty() ? text : label->text() + QStringLiteral("\n\n") + text);
    // showResult hides its notes label when there are no notes, so the label has to be shown
    // again.
    label->show();
}

// %1 is left open in the returned text, as it is in m_stoppedText_QS.
QString CloneWidget::m_closeQuestion_QS() const
{
    return tr("A drive is being cloned. Closing stops it and leaves %1 incomplete.\n\nStop the clone and close?");
}

QString CloneWidget::m_stoppedText_QS() const { return tr("The clone was stopped before its end: %1 is incomplete."); }

// Gives, for example, "Backup (/dev/sdb)". It reads the job copy, so the name remains available
// after the destination pointer is cleared.
QString CloneWidget::m_destinationText_QS() const
{
    // Named as the drive tree names it, not by the engine's English stand-in.
    return QStringLiteral("%1 (%2)").arg(displaynames::driveName(m_jobDestination), m_jobDestination.path_QS);
}
