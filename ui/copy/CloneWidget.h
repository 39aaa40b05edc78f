#pragma once
// The Drive Clone tab: copies the drive, partition, region or image file selected in the
// drive tree onto another drive or partition, in three steps (Destination, Progress,
// Summary). It offers only destinations that cannot change the source, confirms before it
// writes and follows the copy; the copy itself is ImageThread's.

#include "ui/copy/CopyTabWidget.h"

#include <QList>
#include <QModelIndex>
#include <QString>

namespace platform {
struct DeviceUse;
}

class CloneDrivesModel;
class Ui_CloneWidget;

class CloneWidget : public CopyTabWidget {
    Q_OBJECT
public:
    explicit CloneWidget(QWidget* parent = nullptr);
    ~CloneWidget() override;

    void m_setHardwareInterface_v(HardwareInterface* hw) override;
    // While the engine rebuilds its records (both null) the destination list is empty.
    void m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive) override;
    void m_clearInfo_v() override;
    // A line under the result on the Summary page, from the window: what became of the drive
    // list after the clone.
    void m_addSummaryNote_v(const QString& text);

signals:
    // A clone has written to a drive: the engine's drive list no longer describes it.
    void m_refreshDriveList();

private slots:
    void m_cloneDrive();

private:
    Ui_CloneWidget* m_ui = nullptr;
    DRIVE_INFO* m_destination_pDRV = nullptr;
    CloneDrivesModel* m_drivesModel = nullptr;

    // What the running clone writes and the Summary shows: copies taken at the start, as the
    // source's are.
    DRIVE_INFO m_jobDestination;
    DRIVE_INFO m_jobDestinationDrive;
    bool m_jobHasDestinationDrive_b = false;

    void m_fillDestinationList_v();
    bool m_confirmClone_b(const DRIVE_INFO& destination, const DRIVE_INFO* destinationDrive);
    bool m_touchesSource_b(const DRIVE_INFO& destination) const;
    QModelIndex m_chosenRow() const;
    // Follows the row the user chose: why it cannot be written now, and whether Clone drive
    // may be pressed (its tool tip says why not).
    void m_destinationChosen_v();

    QString m_title_QS() const override;
    ResultTexts m_resultTexts() const override;
    copytab::NoteTexts m_noteTexts() const override;
    QString m_destinationText_QS() const override;
    QString m_closeQuestion_QS() const override;
    QString m_stoppedText_QS() const override;
    void m_start_v() override;
    void m_showDestinationSummary_v(const ImageThread& thread) override;
    void m_copyEnded_v(quint64 written) override;
};
