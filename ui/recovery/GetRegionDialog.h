#pragma once
// The New Region dialog: first sector and length of a region of one drive, kept inside the
// drive while they are typed. (Frame only until it is filled in.)

#include <QDialog>

class GetRegionDialog : public QDialog {
    Q_OBJECT
public:
    explicit GetRegionDialog(QWidget* parent = nullptr);
    ~GetRegionDialog() override;

    void m_setDriveSize_v(quint64 sectors);
    quint64 m_getStartSector_u64() const;
    quint64 m_getSectorCount_u64() const;

private:
    quint64 m_driveSize_u64 = 0;
};
