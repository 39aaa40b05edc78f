#pragma once
// The tab widget under the Data Recovery, Disk Image and Drive Clone tabs: it only installs
// the self-drawn step tab bar and stretches the last step tab to the widget's right edge.

#include <QTabWidget>

class RecoveryTabWidget : public QTabWidget {
public:
    explicit RecoveryTabWidget(QWidget* parent = nullptr);
    ~RecoveryTabWidget() override;

protected:
    // Sets `baseStyleSheet` plus `lastTabRule` (with %1 = the width left for the last tab) as
    // the widget's style sheet, then corrects once if the style gave the tab another width.
    // Returns how many times the style sheet was set (1 or 2).
    int m_applyLastTabWidth_u32(const QString& baseStyleSheet, const QString& lastTabRule);
};
