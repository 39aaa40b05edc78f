#pragma once
// The Disk Image tab. (Frame only: the steps are filled in with the tab itself.)

#include "engine/drive/EngineRecords.h"
#include "ui/recovery/RecoveryTabWidget.h"

class HardwareInterface;

class ImageWidget : public RecoveryTabWidget {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent = nullptr);
    ~ImageWidget() override;

    void m_setHardwareInterface_v(HardwareInterface* hw);
    void m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    void m_updateTabWidth_v();
    void m_clearInfo_v();
    // For the window closing: stops what the tab runs and waits for its threads to end.
    void m_stopAndWait_v();

signals:
    void m_startActivity(quint8 code);
    void m_stopActivity(quint8 code);

private:
    HardwareInterface* m_hwInterface = nullptr;
    DRIVE_INFO* m_source_pDRV = nullptr;
    DRIVE_INFO* m_drive_pDRV = nullptr;
};
