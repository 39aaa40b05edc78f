#pragma once
// The About dialog: product name, version and links. (Frame only until it is filled in.)

#include <QDialog>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;
};
