#pragma once
// The Disk Image tab: copies the drive, partition, region or image file selected in the drive
// tree into an image file, in three steps (Destination, Progress, Summary). It chooses and
// checks the destination and follows the copy; the copy itself is ImageThread's.

#include "engine/drive/EngineRecords.h"
#include "ui/copy/CopyTabHelpers.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <QModelIndex>
#include <QString>

#include <memory>

class HardwareInterface;
class ImageThread;
class QFileSystemModel;
class QGridLayout;
class QPushButton;
class Ui_ImageWidgetClass;

class ImageWidget : public RecoveryTabWidget {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent = nullptr);
    ~ImageWidget() override;

    void m_setHardwareInterface_v(HardwareInterface* hw);
    // `selected` is the drive-tree row, `drive` its drive (null for a drive or image file);
    // both null while the engine rebuilds its records.
    void m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    void m_updateTabWidth_v();
    void m_clearInfo_v();
    // For the window closing: true when nothing runs, or when the user agrees to stop the
    // copy (the image file is then left incomplete).
    bool m_confirmClose_b();
    // For the window closing: stops a running copy, waits for it and reports the image file
    // as incomplete, unless the user agreed to that when asked.
    void m_stopAndWait_v();

signals:
    void m_startActivity(quint8 code);
    void m_stopActivity(quint8 code);

private slots:
    void m_createImage();
    void m_createImageFinished(quint8 result, quint64 bytesDone);
    void m_updateProgress(quint32 percent, quint64 sectorsDone);
    void m_stopCreatingImage();
    void m_dirElemChanged(const QModelIndex& index);
    void m_changeFilter(int index);
    void m_currentTabChanged(int index);
    void m_blockTabs(int index);
    void m_imageFlashPushButtonClicked();

private:
    QPushButton* m_flashButton = nullptr;
    QGridLayout* m_flashLayout = nullptr;
    // Held through a pointer so that the form's generated header stays private to the tab.
    std::unique_ptr<Ui_ImageWidgetClass> m_ui;
    HardwareInterface* m_hwInterface = nullptr;
    DRIVE_INFO* m_source_pDRV = nullptr;
    DRIVE_INFO* m_sourceDrive_pDRV = nullptr;
    ImageThread* m_imageThread = nullptr;
    QString m_destinationPath_QS;
    QFileSystemModel* m_dirModel = nullptr;
    QString m_styleSheet;
    quint8 m_currentTab_u8 = 0;

    // What the running copy reads and the Summary shows: copies taken at the start, so that
    // a detection that frees the engine's records meanwhile changes nothing here.
    DRIVE_INFO m_jobSource;
    DRIVE_INFO m_jobSourceDrive;
    bool m_jobHasDrive_b = false;
    copytab::CopyEnd m_jobEnd;
    // The user agreed to leave the copy incomplete: closing says it no second time.
    bool m_stopAgreed_b = false;

    QString m_getDestinationPath_QS();
    quint32 m_checkDestination_u32();
    bool m_confirmOverwrite_b();
    void m_showPage_v(int index);
    QString m_resultText_QS(quint8 result, quint64 written, quint64 total) const;
    void m_warn_v(const QString& text);
    copytab::ProgressWidgets m_progressWidgets() const;
};
