#include "app/HelpWidget.h"

HelpWidget::HelpWidget(QWidget* parent) : QWidget(parent) {}
HelpWidget::~HelpWidget() = default;
