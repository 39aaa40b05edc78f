#pragma once
// The New Region dialog: first sector and length of a region of one drive, kept inside the
// drive while they are typed. It knows only the drive's size; the caller builds the region.

#include <QDialog>

#include <memory>

namespace Ui {
class GetRegionDialog;
}

class GetRegionDialog : public QDialog {
    Q_OBJECT
public:
    explicit GetRegionDialog(QWidget* parent = nullptr);
    ~GetRegionDialog() override;

    // Offers the whole drive of `sectors` sectors. A drive without sectors leaves Create
    // disabled: no region fits in it.
    void m_setDriveSize_v(quint64 sectors);
    quint64 m_getStartSector_u64() const;
    quint64 m_getSectorCount_u64() const;

public slots:
    void m_create();
    void m_updateRange_v(const QString& text);

private:
    std::unique_ptr<Ui::GetRegionDialog> m_ui;
    quint64 m_driveSize_u64 = 0;
};
