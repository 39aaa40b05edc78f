#include "app/NoFocusStyle.h"

#include <QStyleFactory>

namespace {

// Qt 5 keeps its Windows style class private; the factory still makes it on every platform.
QStyle* classicStyle()
{
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        return style;
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

} // namespace

NoFocusStyle::NoFocusStyle() : QProxyStyle(classicStyle()) {}

void NoFocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
