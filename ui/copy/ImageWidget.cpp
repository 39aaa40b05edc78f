#include "ui/copy/ImageWidget.h"

ImageWidget::ImageWidget(QWidget* parent) : RecoveryTabWidget(parent) {}
ImageWidget::~ImageWidget() = default;
void ImageWidget::m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }
void ImageWidget::m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_source_pDRV = selected;
    m_drive_pDRV = drive;
}
void ImageWidget::m_updateTabWidth_v() {}
void ImageWidget::m_clearInfo_v() {}
void ImageWidget::m_stopAndWait_v() {}
