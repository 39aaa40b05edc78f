// Halvorine's entry: settings, language, style, then the main window and the event loop.
// No command-line argument is read.

#include "app/AppWindow.h"
#include "app/Startup.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    startup::setIdentity(app);
    QTranslator programTranslator;
    QTranslator toolkitTranslator;
    int result = 0;
    {
        QSettings settings;
        const QString language = startup::uiLanguage(settings, QLocale::system().name());
        startup::installTranslators(app, language, startup::translationsFolder(), programTranslator,
                                    toolkitTranslator);
        startup::applyLook(app);

        AppWindow window;
        window.show();
        result = app.exec();
    }
    return result;
}
