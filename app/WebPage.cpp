#include "app/WebPage.h"

WebPage::WebPage(QWidget* parent) : QWebPage(parent) {}
WebPage::~WebPage() = default;
