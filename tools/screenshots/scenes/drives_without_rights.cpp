// Started without the rights to read the drives: the drive tree says how many drives could
// not be read and what to do. Image files of mode 000 stand in for the disks, read by a
// process that has given up the administrator's right to read any file.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace screenshots;

HALVORINE_SCENE(drives_without_rights)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    QStringList drives;
    for (const char* name : {"sda", "sdb"}) {
        const QString path = tmp.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1 << 20)) {
            scene.fail(QStringLiteral("cannot write %1").arg(path));
            return;
        }
        file.close();
        QFile::setPermissions(path, QFileDevice::Permissions());
        drives << path;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    const bool dropped = syscall(SYS_capget, &header, saved) == 0 && [&] {
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        return syscall(SYS_capset, &header, reduced) == 0;
    }();
    // Not the scene's own window: that one waits for a drive to be listed.
    qputenv("HALVORINE_DRIVES", drives.join(QLatin1Char(':')).toLocal8Bit());
    AppWindow window;
    window.move(40, 40);
    window.show();
    steps::waitUntil([&] { return !window.m_isBusy_b(); });
    scene.settle(500);
    scene.save(&window, QStringLiteral("drives_without_rights"));
    if (dropped)
        syscall(SYS_capset, &header, saved);
}
