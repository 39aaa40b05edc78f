#pragma once
// A web page that turns every link, new-window requests included, into linkClicked.
// (Frame only until it is filled in.)

#include <QWebPage>

class WebPage : public QWebPage {
    Q_OBJECT
public:
    explicit WebPage(QWidget* parent = nullptr);
    ~WebPage() override;
};
