#include "ui/recovery/RecoveryWidget.h"

RecoveryWidget::RecoveryWidget(QWidget* parent) : RecoveryTabWidget(parent) {}
RecoveryWidget::~RecoveryWidget() = default;
void RecoveryWidget::m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }
void RecoveryWidget::m_setSourceDrive_v(DRIVE_INFO* source) { m_source_pDRV = source; }
void RecoveryWidget::m_readSettings_v() {}
void RecoveryWidget::m_writeSettings_v() {}
void RecoveryWidget::m_updateTabWidth_v() {}
void RecoveryWidget::m_clearInfo_v() {}
void RecoveryWidget::m_saveStructure_v() {}
void RecoveryWidget::m_loadStructure_v() {}
void RecoveryWidget::m_defaultHDDToogled(bool) {}
void RecoveryWidget::m_defaultPartToogled(bool) {}
void RecoveryWidget::m_stopAndWait_v() {}
