/*
 * Paints each tab in two layers: the style draws the shape from an option stripped of icon and
 * text, then icon and title go on top at fixed offsets.
 */
#include "ui/recovery/RecoveryTabBar.h"

#include <QStyleOptionTab>
#include <QStylePainter>

RecoveryTabBar::RecoveryTabBar(QWidget* parent) : QTabBar(parent) { setDrawBase(false); }

RecoveryTabBar::~RecoveryTabBar() = default;

void RecoveryTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        // The style paints the shape only; icon and title follow in one place for all tabs.
        option.icon = QIcon();
        option.text = QString();
        painter.drawControl(QStyle::CE_TabBarTab, option);

        painter.setPen(isTabEnabled(i) ? Qt::black : Qt::gray);
        painter.setFont(i == currentIndex() ? QFont(QStringLiteral("Arial"), 9, 75)
                                            : QFont(QStringLiteral("Arial"), 8));
        // In a tab 100 pixels wide that starts at x = 0 the icon begins at 12 and the title at 39,
        // which leaves the title 61 pixels.
        QRect rect = tabRect(i);
        rect.setLeft(rect.left() + 12);
        rect.setTop(rect.top() + 5);
        rect.setBottom(rect.bottom() - 5);
        tabIcon(i).paint(&painter, rect, Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal, QIcon::Off);
        rect.setLeft(rect.left() + 27);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, tabText(i));
    }
}
