// Failing disks (badsectorfs). One whose first extended boot record cannot be read: the drive
// tree lists the partitions read before it and says what is missing; a fast search then lists
// all four and says how many sectors it could not read. A blank one with two bad sectors: the
// search found nothing, and says what it could not read.
#include "tests/common/BadSectors.h"
#include "tests/common/TestFiles.h"
#include "tests/drive/DiskLayout.h"
#include "tools/screenshots/scenes/recovery_common.h"

#include <QTemporaryDir>

using namespace recoveryscenes;

HALVORINE_SCENE(drive_table_unreadable)
{
    const QString lost = scene.fixture(QStringLiteral("search/lost.img"));
    const QList<quint64> chain = extendedChain(lost);
    if (chain.isEmpty())
        return scene.fail(QStringLiteral("lost.img has no extended chain"));
    BadSectorDisk failing(lost, {chain.first()});
    if (!failing.isReady())
        return scene.fail(failing.skipReason());
    AppWindow& window = scene.openWindow({failing.path()});
    child<QTreeView>(&window, "DriveTreeView")->expandAll();
    scene.settle();
    scene.save(&window, QStringLiteral("drive_table_unreadable"));
    if (!searchDrive(window, 0, "FastHDDRadioButton"))
        return scene.fail(QStringLiteral("the search of the failing disk did not end on the found partitions"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_found_unreadable"));

    QTemporaryDir dir;
    const QString blank = dir.filePath(QStringLiteral("blank.img"));
    if (!writeFile(blank, QByteArray(8 << 20, '\0')))
        return scene.fail(QStringLiteral("no blank image could be made"));
    BadSectorDisk blankFailing(blank, {1000, 5000});
    if (!blankFailing.isReady())
        return scene.fail(blankFailing.skipReason());
    AppWindow& second = scene.openWindow({blankFailing.path()});
    if (!searchDrive(second, 0, "FastHDDRadioButton"))
        return scene.fail(QStringLiteral("the search of the blank failing disk did not end on the found partitions"));
    scene.settle();
    scene.save(&second, QStringLiteral("recovery_found_nothing_unreadable"));
}
