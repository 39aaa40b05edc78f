#pragma once
// The presentation shown while a step tab works (Data Recovery's Scan and Save files pages,
// the Progress pages of Disk Image and Drive Clone): its button on the page's notice, and the
// local page in a web view that never leaves it.

#include <QString>

class QGridLayout;
class QLabel;
class QPushButton;
class QWebView;

namespace presentation {

// The "Show Presentation" button placed on a notice label; `layout` gets the label's grid.
QPushButton* addButton(QLabel* notice, const QString& objectName, const QString& text, QGridLayout** layout);
// Shows the program's own page `fileName` (in the user's language when it has one), or a
// blank page when there is none. Plug-ins stay off; a clicked link goes to the user's browser.
void show(QWebView* view, const QString& fileName);
// Drops the view's page, which stops a presentation that plays.
void stop(QWebView* view);

} // namespace presentation
