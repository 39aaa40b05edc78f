// The Found partitions step after a fast search of a blank drive: the empty list says why.
#include "tools/screenshots/scenes/recovery_common.h"

#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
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
    RecoveryWidget* recovery = tab(window);
    if (!pickSource(window, 0, 255))
        return scene.fail(QStringLiteral("blank.img is not listed"));
    child<QRadioButton>(recovery, "FastHDDRadioButton")->setChecked(true);
    child<QPushButton>(recovery, "scanPushButton")->click();
    if (!waitFor([&]() {
            return recovery->currentIndex() == 1 && recovery->tabBar()->tabData(1).toInt() == 2
                   && !window.m_isBusy_b() && !recovery->m_hasThreads_b();
        }))
        return scene.fail(QStringLiteral("the search did not end on the found partitions"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_found_nothing"));
}
