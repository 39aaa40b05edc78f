/*
 * Puts the program's questions to the user through one replaceable object. Callers go through
 * Prompter::current(), which gives the installed prompter or else the Qt one, whose modal dialogs
 * return once answered. Links pass a check of their scheme before they reach the desktop.
 */
#include "ui/Prompter.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

// Not owned: whoever installs a prompter keeps it alive until another, or null, is installed. Null
// brings the Qt dialogs back.
static Prompter* s_installed = nullptr;

Prompter& Prompter::current()
{
    static QtPrompter qtPrompter;
    return s_installed ? *s_installed : qtPrompter;
}

void Prompter::install(Prompter* prompter) { s_installed = prompter; }

QMessageBox::StandardButton QtPrompter::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Drops the details and asks through message(), so a prompter that overrides only message()
// answers these boxes too.
QMessageBox::StandardButton Prompter::messageWithDetails(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                         const QString& text, const QString&)
{
    return message(parent, icon, title, text, QMessageBox::Close, QMessageBox::NoButton);
}

QMessageBox::StandardButton QtPrompter::messageWithDetails(QWidget* parent, QMessageBox::Icon icon,
                                                           const QString& title, const QString& text,
                                                           const QString& details)
{
    QMessageBox box(icon, title, text, QMessageBox::Close, parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtPrompter::openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString QtPrompter::saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString QtPrompter::existingFolder(QWidget* parent, const QString& caption, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

// The answer without an override is -1, the same as a cancelled dialog.
int Prompter::choice(QWidget*, const QString&, const QString&, const QStringList&) { return -1; }

int QtPrompter::choice(QWidget* parent, const QString& title, const QString& text, const QStringList& items)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ChoiceDialog"));
    dialog.setWindowTitle(title);
    auto* label = new QLabel(text, &dialog);
    auto* list = new QListWidget(&dialog);
    list->addItems(items);
    // The first row is preselected, so Ok pressed at once returns 0. With no items there is no
    // current row, and Ok returns -1 as Cancel does.
    list->setCurrentRow(0);
    label->setBuddy(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Activating an item, as by a double click or Enter, accepts the dialog with that row.
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    // Sized before it is shown, so that the window system gets its size hints once.
    dialog.adjustSize();
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return list->currentRow();
}

// Accepts web and mail links only: "https" and "mailto" pass, while "file" or a relative URL
// without a scheme does not.
bool isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

bool QtPrompter::openLink(const QUrl& url)
{
    // False means either that the link was refused, and the desktop never asked, or that the
    // desktop could not open it.
    return isOpenableLink(url) && QDesktopServices::openUrl(url);
}
