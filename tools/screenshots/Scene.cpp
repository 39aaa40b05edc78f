/*
 * Keeps the scenes by name and gives a running scene its window, fixture paths and picture output.
 * Scenes enter the registry during static initialisation, before main looks them up. Opening a
 * window passes the drives in an environment variable, then polls until the tree has a current
 * row. Failing sets a flag and prints the reason, so the scene runs on unless it returns by
 * itself.
 */
#include "tools/screenshots/Scene.h"

#include "app/AppWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

namespace screenshots {

namespace {

QMap<QString, SceneFunction>& registry()
{
    // Built on the first call, so static initialisers in other source files can register scenes in
    // whatever order they run.
    static QMap<QString, SceneFunction> scenes;
    return scenes;
}

} // namespace

bool registerScene(const char* name, SceneFunction run)
{
    registry().insert(QString::fromLatin1(name), std::move(run));
    return true;
}

QStringList sceneNames() { return registry().keys(); }

// An unknown name gives an empty function, which must not be called; main checks the name first.
SceneFunction scene(const QString& name) { return registry().value(name); }

SceneContext::SceneContext(const QString& fixtureDir, const QString& outDir)
    : m_fixtureDir(fixtureDir), m_outDir(outDir)
{
}

// Defaulted here, where AppWindow is a complete type, as deleting m_window requires.
SceneContext::~SceneContext() = default;

QString SceneContext::fixture(const QString& image) const
{
    const QString path = QDir(m_fixtureDir).filePath(image);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        fail(QStringLiteral("fixture %1 is missing").arg(path));
    return path;
}

AppWindow& SceneContext::openWindow(const QStringList& images)
{
    QStringList paths;
    for (const QString& image : images)
        paths << fixture(image);
    qputenv("HALVORINE_DRIVES", paths.join(QLatin1Char(':')).toLocal8Bit());
    // Destroys the old window first; the assignment alone would build the new one while the old
    // one still existed.
    m_window.reset();
    m_window = std::make_unique<AppWindow>();
    m_window->move(40, 40);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        fail(QStringLiteral("the window was not shown"));
    auto* tree = m_window->findChild<QTreeView*>(QStringLiteral("DriveTreeView"));
    QElapsedTimer clock;
    clock.start();
    while (!(tree->isEnabled() && tree->currentIndex().isValid()) && clock.elapsed() < 20000)
        QTest::qWait(20);
    if (!tree->currentIndex().isValid())
        fail(QStringLiteral("no drive was listed"));
    settle();
    return *m_window;
}

void SceneContext::closeWindow() { m_window.reset(); }

void SceneContext::settle(int ms) const { QTest::qWait(ms); }

void SceneContext::save(QWidget* widget, const QString& name)
{
    QDir().mkpath(m_outDir);
    const QString path = QDir(m_outDir).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path)) {
        fail(QStringLiteral("cannot write %1").arg(path));
        return;
    }
    QTextStream(stdout) << path << '\n';
}

void SceneContext::fail(const QString& reason) const
{
    m_failed = true;
    QTextStream(stderr) << "scene failed: " << reason << '\n';
}

} // namespace screenshots
