// screenshots [--lang LANG] [--out DIR] [SCENE...]: runs the named scenes (all by default)
// and writes their PNGs into DIR (build/screenshots). Fixture images are looked for in
// $HALVORINE_FIXTURES. Settings go to a test location, never the user's own.

#include "app/Startup.h"
#include "tools/screenshots/Scene.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    startup::setIdentity(app);

    QString language = QStringLiteral("en");
    QString outDir = QStringLiteral("screenshots");
    QStringList wanted;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--lang") && i + 1 < args.size())
            language = args.at(++i);
        else if (args.at(i) == QLatin1String("--out") && i + 1 < args.size())
            outDir = args.at(++i);
        else
            wanted << args.at(i);
    }
    QTranslator program;
    QTranslator toolkit;
    startup::installTranslators(app, language, QStringLiteral(HALVORINE_TRANSLATIONS_DIR), program, toolkit);
    startup::applyLook(app);

    const QStringList known = screenshots::sceneNames();
    if (wanted.isEmpty())
        wanted = known;
    const QString fixtures = qEnvironmentVariable("HALVORINE_FIXTURES", QStringLiteral("fixtures"));
    bool failed = false;
    for (const QString& name : qAsConst(wanted)) {
        if (!known.contains(name)) {
            QTextStream(stderr) << "unknown scene " << name << "; scenes: " << known.join(QLatin1Char(' ')) << '\n';
            failed = true;
            continue;
        }
        screenshots::SceneContext context(fixtures, outDir);
        screenshots::scene(name)(context);
        failed = failed || context.failed();
    }
    return failed ? 1 : 0;
}
