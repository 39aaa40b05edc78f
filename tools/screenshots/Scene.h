#pragma once
// Scenes of the screenshot tool. A scene builds the real window on fixture images, drives
// it to one state and saves pictures of it. Each scene is one file in scenes/:
//
//     #include "tools/screenshots/Scene.h"
//     HALVORINE_SCENE(main_window)
//     {
//         AppWindow& window = scene.openWindow({"disk/disk.img"});
//         scene.save(window, "main_window");
//     }
//
// Scenes run in name order, each with a fresh window, in one process.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AppWindow;
class QWidget;

namespace screenshots {

class SceneContext {
public:
    SceneContext(const QString& fixtureDir, const QString& outDir);
    ~SceneContext();

    // Makes the main window with the given fixture images (paths under the fixture folder,
    // "family/name.img") as drives 0, 1, ..., shows it at its designed size and waits until
    // the drives are listed. The window lives until the scene ends.
    AppWindow& openWindow(const QStringList& images);
    // Closes the window before the scene ends: for a scene whose drives go away when it ends.
    void closeWindow();
    // Absolute path of a fixture image (or of a device, given by its absolute path); fails the
    // scene when it is missing.
    QString fixture(const QString& image) const;
    // Lets queued work (engine signals, repaints) run for about `ms` milliseconds.
    void settle(int ms = 200) const;
    // Saves `widget` as <outDir>/<name>.png and prints the path.
    void save(QWidget* widget, const QString& name);
    // Marks the scene failed with a reason (the tool then exits non-zero).
    void fail(const QString& reason) const;

    bool failed() const { return m_failed; }

private:
    QString m_fixtureDir;
    QString m_outDir;
    std::unique_ptr<AppWindow> m_window;
    mutable bool m_failed = false;
};

using SceneFunction = std::function<void(SceneContext&)>;

bool registerScene(const char* name, SceneFunction run);
// name -> scene, in name order.
QStringList sceneNames();
SceneFunction scene(const QString& name);

} // namespace screenshots

#define HALVORINE_SCENE(name)                                                                 \
    static void halvorineScene_##name(screenshots::SceneContext& scene);                      \
    static const bool halvorineSceneRegistered_##name =                                       \
        screenshots::registerScene(#name, halvorineScene_##name);                             \
    static void halvorineScene_##name(screenshots::SceneContext& scene)
