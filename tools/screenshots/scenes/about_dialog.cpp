// The About dialog, opened from the title bar.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QPushButton>

using namespace screenshots;

HALVORINE_SCENE(about_dialog)
{
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img")});
    auto* about = steps::child<QPushButton>(scene, &window, "aboutPushButton");
    if (!about)
        return;
    steps::whileModal(scene, [&] { steps::click(about); },
                      [&](QWidget* dialog) { scene.save(dialog, QStringLiteral("about_dialog")); });
}
