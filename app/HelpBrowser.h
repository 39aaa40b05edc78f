#pragma once
// The Help tab's page viewer: shows one page of the user guide from the documentation folder.
// Pages are plain HTML files lying side by side in that folder; links to other sites are
// handed to the user's browser, never loaded here.

#include <QTextBrowser>

class QUrl;

class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget* parent = nullptr);
    ~HelpBrowser() override;

    // The folder that holds the pages; application folder + "/documentation" at first.
    void m_setDocumentationFolder_v(const QString& folder);

    // Where the page of a help address lies in `folder`: only the address's last path
    // component names the file; the text after its last "#" is the anchor.
    static QString m_pagePath_QS(const QUrl& url, const QString& folder, QString* anchor);

public slots:
    void m_openDocument_v(const QUrl& url);
    void m_openDocument_v(const QUrl& url, const QString& keyword);

private slots:
    void m_followLink_v(const QUrl& url);

private:
    void m_showFile_v(const QUrl& fileUrl);

    QString m_documentationFolder_QS_;
};
