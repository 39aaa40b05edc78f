/*
 * Logs each question as a call before taking the oldest queued answer, so a test fills the queues
 * beforehand and checks the list afterwards. Boxes, choices and file dialogs draw on separate
 * queues, and an answer is used up once taken. Clearing the calls leaves unused answers queued.
 */
#include "tests/uicommon/ScriptedPrompter.h"

ScriptedPrompter::ScriptedPrompter() { Prompter::install(this); }

ScriptedPrompter::~ScriptedPrompter() { Prompter::install(nullptr); }

QStringList ScriptedPrompter::messages() const
{
    QStringList texts;
    for (const Call& call : calls)
        if (call.kind == Message)
            texts << call.text;
    return texts;
}

int ScriptedPrompter::count(Kind kind) const
{
    int n = 0;
    for (const Call& call : calls)
        n += call.kind == kind;
    return n;
}

ScriptedPrompter::Call& ScriptedPrompter::record(Kind kind, const QString& text)
{
    Call call;
    call.kind = kind;
    call.text = text;
    calls.append(call);
    // The reference holds only until the next append, which may move the list's elements.
    return calls.last();
}

QMessageBox::StandardButton ScriptedPrompter::message(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                      const QString& text, QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    Call& call = record(Message, text);
    call.icon = icon;
    call.title = title;
    call.buttons = buttons;
    call.defaultButton = defaultButton;
    // Runs after the last use of `call`, since a question asked inside the hook appends to the
    // list. The queue is read afterwards, so an answer the hook adds can still serve this box.
    if (whileAsking)
        whileAsking(text);
    if (!m_buttons.isEmpty())
        return m_buttons.takeFirst();
    // The order decides when several are offered: Yes, No and Cancel give Cancel, while Yes and No
    // give No.
    for (QMessageBox::StandardButton escape : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close})
        if (buttons & escape)
            return escape;
    // With a single button the set's value is that button, so a lone Ok returns Ok.
    return static_cast<QMessageBox::StandardButton>(int(buttons));
}

QMessageBox::StandardButton ScriptedPrompter::messageWithDetails(QWidget* parent, QMessageBox::Icon icon,
                                                                 const QString& title, const QString& text,
                                                                 const QString& details)
{
    const QMessageBox::StandardButton button = message(parent, icon, title, text, QMessageBox::Close,
                                                       QMessageBox::NoButton);
    calls.last().details = details;
    return button;
}

// Open, save and folder dialogs share this queue, so paths must be queued in the order the dialogs
// appear, whatever their kind.
QString ScriptedPrompter::nextFile() { return m_files.isEmpty() ? QString() : m_files.takeFirst(); }

QString ScriptedPrompter::openFileName(QWidget*, const QString& caption, const QString& folder,
                                       const QString& filter)
{
    Call& call = record(OpenFile, caption);
    call.folder = folder;
    call.filter = filter;
    return nextFile();
}

QString ScriptedPrompter::saveFileName(QWidget*, const QString& caption, const QString& folder,
                                       const QString& filter)
{
    Call& call = record(SaveFile, caption);
    call.folder = folder;
    call.filter = filter;
    return nextFile();
}

QString ScriptedPrompter::existingFolder(QWidget*, const QString& caption, const QString& folder)
{
    record(Folder, caption).folder = folder;
    return nextFile();
}

int ScriptedPrompter::choice(QWidget*, const QString& title, const QString& text, const QStringList& items)
{
    Call& call = record(Choice, text);
    call.title = title;
    call.items = items;
    return m_choices.isEmpty() ? -1 : m_choices.takeFirst();
}

bool ScriptedPrompter::openLink(const QUrl& url)
{
    record(Link, QString()).url = url;
    return true;
}
