/*
 * Ordinary clicks are delegated by policy; a new-window request instead raises a flag and hands
 * back this same page, so the navigation that follows is refused and emitted as linkClicked.
 */
#include "app/WebPage.h"

#include <QNetworkRequest>

WebPage::WebPage(QWidget* parent) : QWebPage(parent) { setLinkDelegationPolicy(QWebPage::DelegateAllLinks); }

WebPage::~WebPage() = default;

QWebPage* WebPage::createWindow(WebWindowType)
{
    m_newWindowRequested = true;
    return this;
}

bool WebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type)
{
    if (m_newWindowRequested) {
        m_newWindowRequested = false;
        emit linkClicked(request.url());
        return false;
    }
    return QWebPage::acceptNavigationRequest(frame, request, type);
}
