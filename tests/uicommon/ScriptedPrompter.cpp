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

QMessageBox::StandardButton ScriptedPrompter::message(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                      const QString& text, QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    Call call;
    call.kind = Message;
    call.icon = icon;
    call.title = title;
    call.text = text;
    call.buttons = buttons;
    call.defaultButton = defaultButton;
    calls.append(call);
    if (!m_buttons.isEmpty())
        return m_buttons.takeFirst();
    for (QMessageBox::StandardButton escape : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close})
        if (buttons & escape)
            return escape;
    return static_cast<QMessageBox::StandardButton>(int(buttons));
}

QString ScriptedPrompter::nextFile() { return m_files.isEmpty() ? QString() : m_files.takeFirst(); }

QString ScriptedPrompter::openFileName(QWidget*, const QString& caption, const QString& folder,
                                       const QString& filter)
{
    Call call;
    call.kind = OpenFile;
    call.text = caption;
    call.folder = folder;
    call.filter = filter;
    calls.append(call);
    return nextFile();
}

QString ScriptedPrompter::saveFileName(QWidget*, const QString& caption, const QString& folder,
                                       const QString& filter)
{
    Call call;
    call.kind = SaveFile;
    call.text = caption;
    call.folder = folder;
    call.filter = filter;
    calls.append(call);
    return nextFile();
}

QString ScriptedPrompter::existingFolder(QWidget*, const QString& caption, const QString& folder)
{
    Call call;
    call.kind = Folder;
    call.text = caption;
    call.folder = folder;
    calls.append(call);
    return nextFile();
}

bool ScriptedPrompter::openLink(const QUrl& url)
{
    Call call;
    call.kind = Link;
    call.url = url;
    calls.append(call);
    return true;
}
