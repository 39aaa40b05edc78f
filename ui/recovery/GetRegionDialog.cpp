#include "ui/recovery/GetRegionDialog.h"

GetRegionDialog::GetRegionDialog(QWidget* parent) : QDialog(parent) {}
GetRegionDialog::~GetRegionDialog() = default;
void GetRegionDialog::m_setDriveSize_v(quint64 sectors) { m_driveSize_u64 = sectors; }
quint64 GetRegionDialog::m_getStartSector_u64() const { return 0; }
quint64 GetRegionDialog::m_getSectorCount_u64() const { return m_driveSize_u64; }
