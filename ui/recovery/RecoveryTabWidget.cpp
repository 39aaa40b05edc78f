#include "ui/recovery/RecoveryTabWidget.h"

#include "ui/recovery/RecoveryTabBar.h"

RecoveryTabWidget::RecoveryTabWidget(QWidget* parent) : QTabWidget(parent)
{
    auto* bar = new RecoveryTabBar;
    bar->setIconSize(QSize(16, 16));
    setTabBar(bar);
}

RecoveryTabWidget::~RecoveryTabWidget() = default;

int RecoveryTabWidget::m_applyLastTabWidth_u32(const QString& baseStyleSheet, const QString& lastTabRule)
{
    const int n = count();
    if (n == 0)
        return 0;
    int others = 0;
    for (int i = 0; i < n - 1; ++i)
        others += tabBar()->tabRect(i).width();
    const qint32 width = geometry().width() - others;
    setStyleSheet(baseStyleSheet + lastTabRule.arg(width));
    const int got = tabBar()->tabRect(n - 1).width();
    if (got == width)
        return 1;
    // Borders and padding of the style come on top of the width asked for: ask again,
    // overshooting by what was missed.
    setStyleSheet(baseStyleSheet + lastTabRule.arg(2 * width - got));
    return 2;
}
