#pragma once
// The one door through which the window asks the user anything: message boxes, questions,
// file and folder dialogs, and links handed to the browser. The program uses the Qt dialogs;
// tests install a scripted prompter, so every refusal and confirmation runs without a person.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

class Prompter {
public:
    virtual ~Prompter() = default;

    // A message box with the given buttons; returns the button chosen (the escape button
    // when the box is closed otherwise).
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // A message with one Close button and a longer text (a list to read or copy) one click
    // away. A prompter without its own shows the message alone.
    virtual QMessageBox::StandardButton messageWithDetails(QWidget* parent, QMessageBox::Icon icon,
                                                           const QString& title, const QString& text,
                                                           const QString& details);
    // File dialogs: an empty text when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString existingFolder(QWidget* parent, const QString& caption, const QString& folder) = 0;
    // One entry of `items` to pick, under `text` (rich text allowed); returns its index, -1 when
    // cancelled. Only some places offer a choice, so a prompter that never meets one need not
    // answer it: by default nothing is chosen.
    virtual int choice(QWidget* parent, const QString& title, const QString& text, const QStringList& items);
    // Opens a link in the user's browser or mail program; false when it could not.
    virtual bool openLink(const QUrl& url) = 0;

    // Shorthands for the two kinds the program uses most.
    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Close,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
    {
        return message(parent, QMessageBox::Warning, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
    {
        return message(parent, QMessageBox::Question, title, text, buttons, defaultButton);
    }

    // The prompter in use: the installed one, else the Qt one.
    static Prompter& current();
    // Tests install theirs; null puts the Qt one back. The caller keeps ownership.
    static void install(Prompter* prompter);
};

// The program's prompter: Qt's message boxes and file dialogs, QDesktopServices for links
// (http, https and mailto only: a link never starts a program or opens a local file).
class QtPrompter : public Prompter {
public:
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    // The details behind the box's "Show Details..." button, selectable for copying.
    QMessageBox::StandardButton messageWithDetails(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, const QString& details) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString existingFolder(QWidget* parent, const QString& caption, const QString& folder) override;
    // A list under the text, with OK and Cancel; a double-click on an entry chooses it.
    int choice(QWidget* parent, const QString& title, const QString& text, const QStringList& items) override;
    bool openLink(const QUrl& url) override;
};

// True for the links the program hands to the browser: http, https and mailto.
bool isOpenableLink(const QUrl& url);
