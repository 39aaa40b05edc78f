#pragma once
// The application style: the classic Windows style with the dotted focus rectangle left out,
// so no button, tree or list ever shows one. It changes nothing else.

#include <QProxyStyle>

class NoFocusStyle : public QProxyStyle {
public:
    NoFocusStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
