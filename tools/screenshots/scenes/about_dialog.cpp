// The About dialog over the main window.
#include "app/AboutDialog.h"
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"

HALVORINE_SCENE(about_dialog)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    AboutDialog about(&window);
    about.show();
    scene.settle();
    scene.save(&about, QStringLiteral("about_dialog"));
}
