// The Found partitions step after a fast search of a blank drive: the empty list says why.
#include "tools/screenshots/scenes/recovery_common.h"

#include <QFile>
#include <QTemporaryDir>

using namespace recoveryscenes;

HALVORINE_SCENE(recovery_found_nothing)
{
    QTemporaryDir dir;
    const QString blank = dir.filePath(QStringLiteral("blank.img"));
    QFile file(blank);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(8) << 20))
        return scene.fail(QStringLiteral("no blank image could be made"));
    file.close();
    AppWindow& window = scene.openWindow({blank});
    if (!searchDrive(window, 0, "FastHDDRadioButton"))
        return scene.fail(QStringLiteral("the search of a blank drive did not end on the found partitions"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_found_nothing"));
}
