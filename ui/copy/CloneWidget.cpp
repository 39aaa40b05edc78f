#include "ui/copy/CloneWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "platform/SourceGuard.h"
#include "platform/WriteTarget.h"
#include "ui/ActivityCodes.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/UiLogging.h"
#include "ui/copy/CloneDrivesModel.h"
#include "ui/copy/CopyTabHelpers.h"
#include "ui/copy/ImageThread.h"

#include "ui_CloneWidget.h"

#include <QDebug>
#include <QFile>

namespace {

// Name, size and type columns of the destination list.
const QList<int> DEST_COLUMN_SHARES{50, 15, 15};

} // namespace

CloneWidget::CloneWidget(QWidget* parent) : RecoveryTabWidget(parent), m_ui(new Ui_CloneWidget)
{
    m_ui->setupUi(this);
    tabBar()->setObjectName(QStringLiteral("CloneTabs"));

    m_drivesModel = new CloneDrivesModel;
    m_drivesModel->setParent(this);
    m_ui->destTreeView->setModel(m_drivesModel);
    m_ui->destTreeView->setCurrentIndex(m_drivesModel->index(0, 0));
    copytab::keepColumnShares(m_ui->destTreeView, DEST_COLUMN_SHARES);

    copytab::setProgressVisible(m_progressWidgets(), false);
    m_ui->resultReasonLabel->hide();
    m_ui->destUseLabel->hide();
    connect(m_ui->destTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CloneWidget::m_showDestinationUse_v);

    m_flashButton = copytab::addPresentationButton(m_ui->ImageLabel, QStringLiteral("CloneFlashPushButton"),
                                                   tr("Show Presentation"), &m_flashLayout);

    connect(m_ui->cloneDrivePushButton, &QPushButton::clicked, this, &CloneWidget::m_cloneDrive);
    connect(this, &QTabWidget::currentChanged, this, &CloneWidget::m_currentTabChanged);
    connect(m_flashButton, &QPushButton::clicked, this, &CloneWidget::m_cloneFlashPushButtonClicked);

    QFile sheet(QStringLiteral(":/qss/recoverywidget.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(sheet.readAll());
    setStyleSheet(m_styleSheet);
    m_blockTabs(0);
}

CloneWidget::~CloneWidget()
{
    // The thread reads the job's records: it ends before the members go.
    delete m_imageThread;
    delete m_ui;
}

void CloneWidget::m_setHardwareInterface_v(HardwareInterface* hw)
{
    m_hwInterface = hw;
    m_drivesModel->m_setHardwareInterface_v(hw);
}

void CloneWidget::m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_source_pDRV = selected;
    m_sourceDrive_pDRV = selected ? drive : nullptr;
    m_fillDestinationList_v();
}

void CloneWidget::m_updateTabWidth_v()
{
    m_applyLastTabWidth_u32(m_styleSheet, QStringLiteral("QTabBar#CloneTabs::tab:last {width: %1px;}"));
}

copytab::ProgressWidgets CloneWidget::m_progressWidgets() const
{
    return {m_ui->currentSectorLabel, m_ui->CloneLeftTimeLabel, m_ui->CloneLeftTimeValLabel, m_ui->cloneProgressBar,
            m_ui->cancelPushButton};
}

void CloneWidget::m_warn_v(const QString& text) { Prompter::current().warning(this, tr("Drive clone"), text); }

void CloneWidget::m_showPage_v(int index)
{
    disconnect(this, &QTabWidget::currentChanged, this, &CloneWidget::m_currentTabChanged);
    setCurrentIndex(index);
    connect(this, &QTabWidget::currentChanged, this, &CloneWidget::m_currentTabChanged);
}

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
    m_drivesModel->removeRows(0, m_drivesModel->rowCount());
    // No source, or records the engine is rebuilding: nothing can be offered.
    if (copytab::isCurrentSource(m_hwInterface, m_source_pDRV, m_sourceDrive_pDRV)) {
        const quint8 drives = m_hwInterface->m_getDriveCount_u8();
        for (quint8 i = 0; i < drives; ++i) {
            DRIVE_INFO* drive = m_hwInterface->m_getDriveInfo_pDRV(i, PART_INDEX_DRIVE);
            if (!drive || m_touchesSource_b(*drive))
                continue;
            // A clone holds the whole disk, also when it writes one partition: what is in use
            // anywhere on it keeps the drive and every partition from being written.
            const QString inUse = m_usesText_QS(platform::cloneTargetUses(drive->path_QS));
            m_drivesModel->m_addDrive_v(drive, inUse);
            const quint8 parts = m_hwInterface->m_getPartitionCount_u8(i);
            for (quint8 j = 0; j < parts && j != PART_INDEX_DRIVE; ++j)
                m_drivesModel->m_addDrive_v(m_hwInterface->m_getDriveInfo_pDRV(i, j), inUse);
        }
    }
    m_ui->destTreeView->expandAll();
    m_ui->destTreeView->setCurrentIndex(m_drivesModel->index(0, 0));
    copytab::applyColumnShares(m_ui->destTreeView, DEST_COLUMN_SHARES);
    m_showDestinationUse_v(m_ui->destTreeView->currentIndex());
}

QString CloneWidget::m_usesText_QS(const QList<platform::DeviceUse>& uses) const
{
    QStringList texts;
    for (const platform::DeviceUse& use : uses) {
        switch (use.kind) {
        case platform::DeviceUse::Mounted:
            texts << tr("%1 is mounted on %2").arg(use.device, use.user);
            break;
        case platform::DeviceUse::Swap:
            texts << tr("%1 is used as swap").arg(use.device);
            break;
        case platform::DeviceUse::Held:
            texts << tr("%1 is held by %2").arg(use.device, use.user);
            break;
        }
    }
    texts.sort();
    texts.removeDuplicates();
    return texts.join(QStringLiteral("; "));
}

void CloneWidget::m_showDestinationUse_v(const QModelIndex& current)
{
    const QString inUse = m_drivesModel->m_inUse_QS(current);
    m_ui->destUseLabel->setText(inUse.isEmpty() ? QString() : tr("In use, so it cannot be cloned onto: %1.").arg(inUse));
    m_ui->destUseLabel->setVisible(!inUse.isEmpty());
}

void CloneWidget::m_clearInfo_v()
{
    m_ui->currentSectorLabel->clear();
    m_ui->CloneLeftTimeValLabel->clear();
    m_ui->resultLabel->clear();
    m_ui->resultReasonLabel->clear();
    m_ui->resultReasonLabel->hide();
    copytab::clearFacts({m_ui->sModelValLabel, m_ui->sSerialValLabel, m_ui->sSizeValLabel, m_ui->sNumberValLabel,
                         nullptr, m_ui->sTypeValLabel, nullptr, m_ui->sStartValLabel, nullptr, m_ui->sEndValLabel,
                         nullptr, m_ui->sPartSizeValLabel});
    copytab::clearFacts({m_ui->dModelValLabel, m_ui->dSerialValLabel, m_ui->dSizeValLabel, m_ui->dNumberValLabel,
                         nullptr, m_ui->dTypeValLabel, nullptr, m_ui->dStartValLabel, nullptr, m_ui->dEndValLabel,
                         nullptr, m_ui->dPartSizeValLabel});
    for (QLabel* value : {m_ui->sReadedValLabel, m_ui->sBadValLabel, m_ui->dWritedValLabel, m_ui->dBadValLabel})
        value->clear();
    m_ui->cloneProgressBar->setValue(0);
    copytab::applyColumnShares(m_ui->destTreeView, DEST_COLUMN_SHARES);
}

bool CloneWidget::m_confirmClone_b(const DRIVE_INFO& destination, const DRIVE_INFO* destinationDrive)
{
    const DRIVE_INFO& device = destinationDrive ? *destinationDrive : destination;
    QString what = tr("Model: %1\nSerial number: %2\nPath: %3\nSize: %4")
                       .arg(displaynames::driveName(device), displaynames::serialText(device), device.path_QS,
                            copytab::sectorsText(destination.sectorCount_u64));
    if (destinationDrive)
        what = tr("Partition: %1, start sector %2\n")
                   .arg(displaynames::driveName(destination), QString::number(destination.startSector_u64)) + what;
    return Prompter::current().question(
               this, tr("Clone start"),
               tr("Everything on this destination will be overwritten:\n\n%1\n\nProceed with clone?").arg(what),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void CloneWidget::m_cloneDrive()
{
    if (m_imageThread)
        return;
    const QModelIndex current = m_ui->destTreeView->currentIndex();
    m_destination_pDRV = current.isValid() ? current.data(Qt::UserRole).value<DRIVE_INFO*>() : nullptr;
    if (!m_destination_pDRV) {
        m_warn_v(tr("Select destination device."));
        m_showPage_v(0);
        return;
    }
    if (!copytab::isCurrentSource(m_hwInterface, m_source_pDRV, m_sourceDrive_pDRV)) {
        m_destination_pDRV = nullptr;
        m_warn_v(tr("Select source device."));
        m_showPage_v(0);
        return;
    }
    // A row left from records the engine has since replaced is never read.
    DRIVE_INFO* destinationDrive =
        current.parent().isValid() ? current.parent().data(Qt::UserRole).value<DRIVE_INFO*>() : nullptr;
    if (!copytab::isEngineRecord(m_hwInterface, m_destination_pDRV)
        || (destinationDrive && !copytab::isEngineRecord(m_hwInterface, destinationDrive))) {
        m_destination_pDRV = nullptr;
        m_fillDestinationList_v();
        m_warn_v(tr("Select destination device."));
        m_showPage_v(0);
        return;
    }
    if (m_touchesSource_b(*m_destination_pDRV)) {
        m_destination_pDRV = nullptr;
        m_warn_v(tr("You cannot clone on source device."));
        m_showPage_v(0);
        return;
    }
    if (m_destination_pDRV->sectorCount_u64 < m_source_pDRV->sectorCount_u64) {
        m_destination_pDRV = nullptr;
        m_warn_v(tr("Destination device is too small."));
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

    m_jobSource = *m_source_pDRV;
    m_jobHasSourceDrive_b = m_sourceDrive_pDRV != nullptr;
    m_jobSourceDrive = m_jobHasSourceDrive_b ? *m_sourceDrive_pDRV : DRIVE_INFO();
    m_jobDestination = *m_destination_pDRV;
    m_jobHasDestinationDrive_b = destinationDrive != nullptr;
    m_jobDestinationDrive = m_jobHasDestinationDrive_b ? *destinationDrive : DRIVE_INFO();

    copytab::setProgressVisible(m_progressWidgets(), true);
    m_ui->CloneLeftTimeValLabel->setText(copytab::timeLeftText(m_jobSource.sectorCount_u64, 0, 0));

    m_imageThread = new ImageThread;
    m_imageThread->m_setDestination_v(&m_jobDestination);
    m_imageThread->m_setSource_v(&m_jobSource);
    m_imageThread->m_setHardwareInterface_v(m_hwInterface);
    if (m_hwInterface)
        m_imageThread->m_setLogger_v(m_hwInterface->m_getLogger_p());
    copytab::keepEnd(m_imageThread, &m_jobEnd);
    connect(m_imageThread, &ImageThread::m_imageFinished, this, &CloneWidget::m_cloneDriveFinished, Qt::QueuedConnection);
    connect(m_imageThread, &ImageThread::m_updateProgress, this, &CloneWidget::m_updateProgress, Qt::QueuedConnection);
    connect(m_ui->cancelPushButton, &QPushButton::clicked, this, &CloneWidget::m_stopCloneDrive);
    m_imageThread->start();
    emit m_startActivity(ACTIVITY_CLONE_DRIVE);
    m_showPage_v(1);
    m_blockTabs(1);
}

void CloneWidget::m_currentTabChanged(int index)
{
    m_ui->CloneStackedWidget->setCurrentWidget(m_ui->CloneImagePage);
    copytab::stopPresentation(m_ui->CloneWebView);
    if (index == 0)
        m_clearInfo_v();
    if (index == 1 && m_currentTab_u8 == 0) {
        // Moving on to Progress starts the clone, with the same checks and question as the button.
        m_cloneDrive();
        if (!m_imageThread) {
            m_showPage_v(m_currentTab_u8);
            return;
        }
    }
    if (index < m_currentTab_u8)
        m_blockTabs(index);
}

void CloneWidget::m_updateProgress(quint32 percent, quint64 sectorsDone)
{
    if (!m_imageThread)
        return;
    copytab::showProgress(m_progressWidgets(), tr("Sector %1 of %2"), percent, sectorsDone,
                          m_jobSource.sectorCount_u64, *m_imageThread);
}

void CloneWidget::m_stopCloneDrive()
{
    if (m_imageThread)
        m_imageThread->m_stop_v();
}

QString CloneWidget::m_resultText_QS(quint8 result, quint64 written, quint64 total) const
{
    switch (result) {
    case IMAGE_RESULT_OK:
        return tr("Drive clone created successfully");
    case IMAGE_RESULT_WRONG_INPUT:
        return tr("Error occurred - wrong input data");
    case IMAGE_RESULT_SOURCE_OPEN_ERROR:
        return tr("Error occurred - can't open source drive");
    case IMAGE_RESULT_DESTINATION_OPEN_ERROR:
        return tr("Error occurred - can't open destination file");
    case IMAGE_RESULT_READ_ERROR:
        return tr("Error occurred - read from source drive");
    case IMAGE_RESULT_WRITE_ERROR:
        return tr("Error occurred - write to destination file");
    case IMAGE_RESULT_STOPPED:
        return tr("Stopped by user");
    case IMAGE_RESULT_DESTINATION_IS_SOURCE:
        return tr("Error occurred - destination device is on source drive");
    case IMAGE_RESULT_DESTINATION_FULL:
        return tr("The destination is full: %L1 of %L2 bytes written.").arg(written).arg(total);
    default:
        return QString();
    }
}

void CloneWidget::m_cloneDriveFinished(quint8 result, quint64 bytesDone)
{
    // A finish already handled (the window closing handles it at once) comes in only once.
    if (!m_imageThread)
        return;
    disconnect(m_imageThread, nullptr, this, nullptr);
    disconnect(m_ui->cancelPushButton, &QPushButton::clicked, this, &CloneWidget::m_stopCloneDrive);
    copytab::setProgressVisible(m_progressWidgets(), false);

    const copytab::FactCaptions captions{tr("Partition type:"), tr("Start sector:"), tr("End sector:"),
                                         tr("Cylinders:"),      tr("Heads:"),        tr("Sectors:")};
    copytab::showFacts({m_ui->sModelValLabel, m_ui->sSerialValLabel, m_ui->sSizeValLabel, m_ui->sNumberValLabel,
                        m_ui->sTypeLabel, m_ui->sTypeValLabel, m_ui->sStartLabel, m_ui->sStartValLabel,
                        m_ui->sEndLabel, m_ui->sEndValLabel, m_ui->sPartSizeLabel, m_ui->sPartSizeValLabel},
                       captions, m_jobSource, m_jobHasSourceDrive_b ? &m_jobSourceDrive : nullptr, m_hwInterface);
    copytab::showFacts({m_ui->dModelValLabel, m_ui->dSerialValLabel, m_ui->dSizeValLabel, m_ui->dNumberValLabel,
                        m_ui->dTypeLabel, m_ui->dTypeValLabel, m_ui->dStartLabel, m_ui->dStartValLabel,
                        m_ui->dEndLabel, m_ui->dEndValLabel, m_ui->dPartSizeLabel, m_ui->dPartSizeValLabel},
                       captions, m_jobDestination, m_jobHasDestinationDrive_b ? &m_jobDestinationDrive : nullptr,
                       m_hwInterface);
    const quint64 read = m_imageThread->m_getReadBytes_u64();
    const quint64 written = m_imageThread->m_getWrittenBytes_u64();
    m_ui->sReadedValLabel->setText(QString::number(copytab::sectorsOf(read)));
    m_ui->sBadValLabel->setText(QString::number(copytab::missingSectors(bytesDone, read)));
    m_ui->dWritedValLabel->setText(QString::number(copytab::sectorsOf(written)));
    m_ui->dBadValLabel->setText(QString::number(copytab::missingSectors(bytesDone, written)));

    const copytab::NoteTexts notes{
        tr("The destination %1 is incomplete: %2 of %3 written."), tr("The destination %1 is incomplete."),
        tr("The file system of the destination cannot hold a file this large."), tr("Nothing was written to %1."),
        tr("The last %1 of the source, less than a sector, were left out: the destination has no room for them.")};
    copytab::showResult(m_ui->resultLabel, m_ui->resultReasonLabel,
                        m_resultText_QS(result, written, m_imageThread->m_getTotalBytes_u64()),
                        copytab::resultNotes(result, *m_imageThread, m_jobDestinationText_QS(), notes));

    m_imageThread->wait();
    delete m_imageThread;
    m_imageThread = nullptr;
    m_destination_pDRV = nullptr;
    setCurrentIndex(2);
    m_blockTabs(2);
    emit m_stopActivity(ACTIVITY_CLONE_DRIVE);
    // Sizes, partitions and names on the destination have changed under the engine's records.
    if (written != 0 && !m_closing_b)
        emit m_refreshDriveList();
}

void CloneWidget::m_addSummaryNote_v(const QString& text)
{
    QLabel* label = m_ui->resultReasonLabel;
    label->setText(label->text().isEmpty() ? text : label->text() + QStringLiteral("\n\n") + text);
    label->show();
}

void CloneWidget::m_blockTabs(int index)
{
    qCDebug(lcUi) << "CloneWidget::m_blockTabs" << index;
    copytab::blockTabs(this, index, m_imageThread != nullptr);
    m_currentTab_u8 = quint8(index);
}

void CloneWidget::m_cloneFlashPushButtonClicked()
{
    qCDebug(lcUi) << "CloneWidget::m_cloneFlashPushButtonClicked";
    m_ui->CloneStackedWidget->setCurrentWidget(m_ui->CloneFlashPage);
    copytab::showPresentation(m_ui->CloneWebView);
}

bool CloneWidget::m_confirmClose_b()
{
    if (!m_imageThread)
        return true;
    const bool stop = Prompter::current().question(
               this, tr("Drive clone"),
               tr("A drive is being cloned. Closing stops it and leaves %1 incomplete.\n\nStop the clone and close?")
                   .arg(m_jobDestinationText_QS()),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                      == QMessageBox::Yes;
    // The copy may have ended while the question was open: a finished copy is left as it is.
    m_stopAgreed_b = stop && m_imageThread;
    return stop;
}

QString CloneWidget::m_jobDestinationText_QS() const
{
    return QStringLiteral("%1 (%2)").arg(m_jobDestination.name_QS, m_jobDestination.path_QS);
}

void CloneWidget::m_stopAndWait_v()
{
    if (!m_imageThread)
        return;
    m_closing_b = true;
    m_imageThread->m_stopAndWait_v();
    // The queued end would come after the window is gone: handle it now.
    const quint8 result = m_jobEnd.result;
    const QString destination = m_jobDestinationText_QS();
    m_cloneDriveFinished(result, m_jobEnd.bytesDone);
    if (result != IMAGE_RESULT_OK && !m_stopAgreed_b)
        m_warn_v(tr("The clone was stopped before its end: %1 is incomplete.").arg(destination));
}
