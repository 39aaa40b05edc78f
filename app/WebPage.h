#pragma once
// A web page that turns every link, new-window requests included, into linkClicked: nothing
// it shows ever navigates by itself or opens a second window.

#include <QWebPage>

class WebPage : public QWebPage {
    Q_OBJECT
public:
    explicit WebPage(QWidget* parent = nullptr);
    ~WebPage() override;

protected:
    QWebPage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

private:
    // Set between a new-window request and the navigation that follows it.
    bool m_newWindowRequested = false;
};
