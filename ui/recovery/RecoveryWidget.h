#pragma once
// The Data Recovery tab: five step pages from scan options to saved files.
// (Frame only: the pages are filled in with the tab itself.)

#include "engine/drive/EngineRecords.h"
#include "ui/recovery/RecoveryTabWidget.h"

class HardwareInterface;

class RecoveryWidget : public RecoveryTabWidget {
    Q_OBJECT
public:
    explicit RecoveryWidget(QWidget* parent = nullptr);
    ~RecoveryWidget() override;

    void m_setHardwareInterface_v(HardwareInterface* hw);
    void m_setSourceDrive_v(DRIVE_INFO* source);
    void m_readSettings_v();
    void m_writeSettings_v();
    void m_updateTabWidth_v();
    void m_clearInfo_v();
    // For the window closing: stops what the tab runs and waits for its threads to end.
    void m_stopAndWait_v();
    void m_saveStructure_v();
    void m_loadStructure_v();

signals:
    void m_refreshDriveList();
    void m_startActivity(quint8 code);
    void m_stopActivity(quint8 code);

public slots:
    void m_defaultHDDToogled(bool checked);
    void m_defaultPartToogled(bool checked);

private:
    HardwareInterface* m_hwInterface = nullptr;
    DRIVE_INFO* m_source_pDRV = nullptr;
};
