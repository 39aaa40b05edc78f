#pragma once
// The About dialog: the product name, its version and where to reach the project. Links in
// it open in the user's browser or mail program; the dialog stays open.

#include <QDialog>

class Ui_AboutDialog;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

public slots:
    void m_updateTextLabel();
    void m_openLink(const QString& link);

private:
    Ui_AboutDialog* m_ui;
};
