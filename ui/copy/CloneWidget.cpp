#include "ui/copy/CloneWidget.h"

CloneWidget::CloneWidget(QWidget* parent) : RecoveryTabWidget(parent) {}
CloneWidget::~CloneWidget() = default;
void CloneWidget::m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }
void CloneWidget::m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_source_pDRV = selected;
    m_drive_pDRV = drive;
}
void CloneWidget::m_updateTabWidth_v() {}
void CloneWidget::m_clearInfo_v() {}
void CloneWidget::m_stopAndWait_v() {}
