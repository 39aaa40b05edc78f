// Open Image of a file that cannot be a drive (an empty one): the message saying why.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

using namespace screenshots;

// Creates a zero-length file, has the open-image button pick it while a valid drive is already
// shown, and pictures the message box that results before closing it.
HALVORINE_SCENE(open_image_refused)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString empty = tmp.filePath(QStringLiteral("empty.img"));
    QFile file(empty);
    if (!file.open(QIODevice::WriteOnly)) {
        scene.fail(QStringLiteral("cannot write %1").arg(empty));
        return;
    }
    // Opening for writing already created the file, so closing it unwritten leaves it 0 bytes
    // long.
    file.close();
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img")});
    auto* open = steps::child<QToolButton>(scene, &window, "openImageToolButton");
    if (!open)
        return;
    // Must exist before the click, which is what asks for a file name.
    steps::OpenFilePrompter prompter(empty);
    steps::whileModal(scene, [&] { steps::click(open); }, [&](QWidget* box) {
        scene.save(box, QStringLiteral("open_image_refused"));
        steps::answer(box, QMessageBox::Close);
    });
}
