#include "app/Startup.h"

#include "app/NoFocusStyle.h"
#include "resources/AppResources.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace startup {

void setIdentity(QCoreApplication& app)
{
    app.setOrganizationName(QStringLiteral("Halvorine"));
    app.setApplicationName(QStringLiteral("Halvorine"));
}

QString uiLanguage(const QSettings& settings, const QString& localeName)
{
    const QString language = settings.value(QStringLiteral("lang")).toString();
    if (!language.isEmpty())
        return language;
    return localeName.section(QLatin1Char('_'), 0, 0);
}

int installTranslators(QCoreApplication& app, const QString& language, const QString& folder,
                       QTranslator& program, QTranslator& toolkit)
{
    // The setting names a language, never a file: a path would load whatever lies there.
    // Dates, month names and local pages follow the window's language, not the system's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (language == QLatin1String("en") || language.contains(QLatin1Char('/')))
        return 0;
    // Qt's own texts follow only a language the program speaks itself: German buttons
    // around English texts would be a window in two languages.
    if (!program.load(language, folder))
        return 0;
    int installed = app.installTranslator(&program);
    QLocale::setDefault(QLocale(language));
    // Debian keeps Qt's own files in one system folder rather than beside each program.
    const QString toolkitName = QStringLiteral("qt_") + language;
    if (toolkit.load(toolkitName, folder)
        || toolkit.load(toolkitName, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        installed += app.installTranslator(&toolkit);
    return installed;
}

QString translationsFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/translations"); }

void applyLook(QApplication& app)
{
    initAppResources();
    // The forms name the Windows fonts; Liberation Sans has the same metrics, so tab widths
    // and text fits come out as designed on every machine.
    const QString metricTwin = QStringLiteral("Liberation Sans");
    QFont::insertSubstitution(QStringLiteral("Arial"), metricTwin);
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), metricTwin);
    app.setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8));
    app.setStyle(new NoFocusStyle);
}

} // namespace startup
