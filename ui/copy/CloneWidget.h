#pragma once
// The Drive Clone tab: copies the drive, partition, region or image file selected in the
// drive tree onto another drive or partition, in three steps (Destination, Progress,
// Summary). It offers only destinations that cannot change the source, confirms before it
// writes and follows the copy; the copy itself is ImageThread's.

#include "engine/drive/EngineRecords.h"
#include "ui/copy/CopyTabHelpers.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <QList>
#include <QModelIndex>
#include <QString>

namespace platform {
struct DeviceUse;
}

class CloneDrivesModel;
class HardwareInterface;
class ImageThread;
class QGridLayout;
class QPushButton;
class Ui_CloneWidget;

class CloneWidget : public RecoveryTabWidget {
    Q_OBJECT
public:
    explicit CloneWidget(QWidget* parent = nullptr);
    ~CloneWidget() override;

    void m_setHardwareInterface_v(HardwareInterface* hw);
    // `selected` is the drive-tree row, `drive` its drive (null for a drive or image file);
    // both null while the engine rebuilds its records, which empties the destination list.
    void m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    void m_updateTabWidth_v();
    void m_clearInfo_v();
    // A line under the result on the Summary page, from the window: what became of the drive
    // list after the clone.
    void m_addSummaryNote_v(const QString& text);
    // For the window closing: true when nothing runs, or when the user agrees to stop the
    // clone (the destination is then left incomplete).
    bool m_confirmClose_b();
    // For the window closing: stops a running clone, waits for it and reports the
    // destination as incomplete, unless the user agreed to that when asked.
    void m_stopAndWait_v();

signals:
    void m_startActivity(quint8 code);
    void m_stopActivity(quint8 code);
    // A clone has written to a drive: the engine's drive list no longer describes it.
    void m_refreshDriveList();

private slots:
    void m_cloneDrive();
    void m_currentTabChanged(int index);
    void m_updateProgress(quint32 percent, quint64 sectorsDone);
    void m_stopCloneDrive();
    void m_cloneDriveFinished(quint8 result, quint64 bytesDone);
    void m_blockTabs(int index);
    void m_cloneFlashPushButtonClicked();

private:
    QPushButton* m_flashButton = nullptr;
    QGridLayout* m_flashLayout = nullptr;
    Ui_CloneWidget* m_ui = nullptr;
    DRIVE_INFO* m_source_pDRV = nullptr;
    DRIVE_INFO* m_sourceDrive_pDRV = nullptr;
    DRIVE_INFO* m_destination_pDRV = nullptr;
    HardwareInterface* m_hwInterface = nullptr;
    ImageThread* m_imageThread = nullptr;
    CloneDrivesModel* m_drivesModel = nullptr;
    QString m_styleSheet;
    quint8 m_currentTab_u8 = 0;

    // What the running clone reads and the Summary shows: copies taken at the start, so that
    // a detection that frees the engine's records meanwhile changes nothing here.
    DRIVE_INFO m_jobSource;
    DRIVE_INFO m_jobSourceDrive;
    bool m_jobHasSourceDrive_b = false;
    DRIVE_INFO m_jobDestination;
    DRIVE_INFO m_jobDestinationDrive;
    bool m_jobHasDestinationDrive_b = false;
    copytab::CopyEnd m_jobEnd;
    // The user agreed to leave the copy incomplete: closing says it no second time.
    bool m_stopAgreed_b = false;
    // The window is closing: no drive detection follows the end of a clone.
    bool m_closing_b = false;

    void m_fillDestinationList_v();
    bool m_confirmClone_b(const DRIVE_INFO& destination, const DRIVE_INFO* destinationDrive);
    bool m_touchesSource_b(const DRIVE_INFO& destination) const;
    void m_showPage_v(int index);
    copytab::ProgressWidgets m_progressWidgets() const;
    QString m_resultText_QS(quint8 result, quint64 written, quint64 total) const;
    // Why a destination cannot be written now, in the window's language; empty when free.
    QString m_usesText_QS(const QList<platform::DeviceUse>& uses) const;
    void m_showDestinationUse_v(const QModelIndex& current);
    void m_warn_v(const QString& text);
    QString m_jobDestinationText_QS() const;
};
