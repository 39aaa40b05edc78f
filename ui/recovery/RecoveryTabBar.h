#pragma once
// The step tab bar of the Data Recovery, Disk Image and Drive Clone tabs. The style sheet
// draws each tab's shape (background, borders, arrow); the bar draws icon and title itself,
// so spacing, font and the bold current step look the same in all three tabs.

#include <QTabBar>

class RecoveryTabBar : public QTabBar {
public:
    explicit RecoveryTabBar(QWidget* parent = nullptr);
    ~RecoveryTabBar() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
