#pragma once
// The Help tab: the user guide, with its table of contents and keyword index on the left
// (from the help collection "Halvorine.qhc") and the page viewer on the right. The pages are
// read from the documentation folder as plain files; the collection only supplies the
// contents tree and the index. Back and Forward above the page walk the pages shown.

#include <QStringList>
#include <QStyle>
#include <QWidget>

class HelpBrowser;
class QHelpEngine;
struct QHelpLink;
class QModelIndex;
class QSplitter;
class QTabWidget;
class QPushButton;

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    explicit HelpWidget(QWidget* parent = nullptr);
    // Opens the guide from the first of `folders` that holds the collection.
    explicit HelpWidget(const QStringList& folders, QWidget* parent = nullptr);
    ~HelpWidget() override;

    // Where the guide is looked for: beside the program first, then the installed data folders.
    static QStringList m_documentationFolders_QSL();

    // Opens the guide from the first of `folders` that holds the collection and shows its
    // start page; without a collection the tabs stay empty.
    void m_openGuide_v(const QStringList& folders);

public slots:
    void m_showContentLink_v(const QModelIndex& index);

private slots:
    // A keyword of the index that leads to several pages: the user picks the page.
    void m_chooseTopic_v(const QList<QHelpLink>& documents, const QString& keyword);

private:
    QPushButton* m_historyButton_p(const QString& name, const QString& text, QStyle::StandardPixmap icon,
                                   const QString& toolTip);

    QHelpEngine* m_helpEngine = nullptr;
    QTabWidget* m_linksTabWidget = nullptr;
    HelpBrowser* m_browser = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_forwardButton = nullptr;
    QSplitter* m_splitter = nullptr;
    QString m_styleSheet;
};
