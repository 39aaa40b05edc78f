#pragma once
// A prompter for tests: it records every question, box, dialog and link, and answers from
// queues the test fills. Unscripted boxes get the escape answer (Cancel, No, Close or the
// only button), unscripted dialogs and choices are cancelled, links are recorded and
// reported opened. It installs itself while it lives.

#include "ui/Prompter.h"

#include <QList>
#include <QStringList>

#include <functional>

class ScriptedPrompter : public Prompter {
public:
    enum Kind { Message, OpenFile, SaveFile, Folder, Choice, Link };
    struct Call {
        Kind kind = Message;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text; // the message, the dialog's caption or the choice's question
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString folder;
        QString filter;
        QUrl url;
        QStringList items; // the entries of a choice
        QString details;   // the text behind a box's "Show Details..."
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;

    // Answers for the next boxes, and for the next file or folder dialogs, in order.
    void answer(QMessageBox::StandardButton button) { m_buttons.append(button); }
    void answerFile(const QString& path) { m_files.append(path); }
    // Runs before every box is answered, with the box's text: a test lets the program move on
    // while the user reads.
    std::function<void(const QString&)> whileAsking;
    // The index chosen at the next choice; unscripted choices are cancelled (-1).
    void answerChoice(int index) { m_choices.append(index); }

    QList<Call> calls;
    // The texts of the message boxes shown, in order.
    QStringList messages() const;
    int count(Kind kind) const;
    void clear() { calls.clear(); }

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton messageWithDetails(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, const QString& details) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString existingFolder(QWidget* parent, const QString& caption, const QString& folder) override;
    int choice(QWidget* parent, const QString& title, const QString& text, const QStringList& items) override;
    bool openLink(const QUrl& url) override;

private:
    QList<QMessageBox::StandardButton> m_buttons;
    QStringList m_files;
    QList<int> m_choices;
    QString nextFile();
    // Appends a call of `kind` with its text and returns it for the rest of its fields.
    Call& record(Kind kind, const QString& text);
};
