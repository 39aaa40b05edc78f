#include "ui/Prompter.h"

#include <QDesktopServices>
#include <QFileDialog>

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
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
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

bool isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

bool QtPrompter::openLink(const QUrl& url)
{
    return isOpenableLink(url) && QDesktopServices::openUrl(url);
}
