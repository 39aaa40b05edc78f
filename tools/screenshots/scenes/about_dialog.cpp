// The About dialog, opened with the title bar's About button.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QPushButton>

using namespace screenshots;

// The button's click is whileModal's first callback and the picture is taken in its second, which
// receives the dialog; if the button is not found, nothing is clicked or saved.
HALVORINE_SCENE(about_dialog)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    auto* about = steps::child<QPushButton>(scene, &window, "aboutPushButton");
    if (about)
        steps::whileModal(scene, [&] { steps::click(about); },
                          [&](QWidget* dialog) { scene.save(dialog, QStringLiteral("about_dialog")); });
}
