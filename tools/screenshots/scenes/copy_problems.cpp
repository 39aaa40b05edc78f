// What the copy tabs say when a copy cannot be whole: an image cancelled half way, an image
// whose destination fills up, one whose destination is read-only, a clone destination that is
// mounted, one that refuses to write two sectors (from a source that reads whole, and from one
// with an unreadable sector), and an image and a clone whose source drive is disconnected half
// way. All but the first mount something; where that is not allowed they
// are left out with a note.
#include "app/AppWindow.h"
#include "tests/common/BadSectors.h"
#include "tests/common/ToolRun.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/copy/CloneWidget.h"
#include "ui/copy/ImageWidget.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeView>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

using namespace screenshots;

namespace {

// Mounts and loop devices of one scene, undone in reverse order when it ends.
class Mounts {
public:
    ~Mounts()
    {
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
            (*it)();
    }
    bool mount(const QStringList& args, const QString& dir)
    {
        if (!runTool(QStringLiteral("mount"), args + QStringList{dir}))
            return false;
        m_undo.push_back([dir] { runTool(QStringLiteral("umount"), {dir}); });
        return true;
    }
    // A small file system in memory on the new folder `dir`, mounted with `options`.
    bool memoryFileSystem(const QString& dir, const QString& options)
    {
        return QDir().mkpath(dir)
               && mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options, QStringLiteral("tmpfs")},
                        dir);
    }
    QString attach(const QString& file)
    {
        QString device;
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), file}, &device))
            return QString();
        m_undo.push_back([device] { runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device}); });
        return device;
    }

private:
    std::vector<std::function<void()>> m_undo;
};

// The Disk Image tab of a window on `disks`, with `folder` chosen and `name` typed; null when
// the scene failed.
ImageWidget* imageTabFor(SceneContext& scene, AppWindow& window, const QString& folder, const QString& name)
{
    if (!steps::selectDrive(scene, window, 0) || !steps::openMainTab(scene, window, AppWindow::TAB_IMAGE))
        return nullptr;
    auto* tab = window.findChild<ImageWidget*>();
    auto* folders = steps::child<QTreeView>(scene, tab, "dirTreeView");
    auto* field = steps::child<QLineEdit>(scene, tab, "nameLineEdit");
    auto* model = folders ? qobject_cast<QFileSystemModel*>(folders->model()) : nullptr;
    if (!tab || !field || !model)
        return nullptr;
    folders->setCurrentIndex(model->index(folder));
    field->setText(name);
    return tab;
}

// The Drive Clone tab of a window whose drive 0 is the source, with the drive at `destination`
// current in its list; null when the scene failed.
CloneWidget* cloneTabOnto(SceneContext& scene, AppWindow& window, const QString& destination)
{
    if (!steps::selectDrive(scene, window, 0) || !steps::openMainTab(scene, window, AppWindow::TAB_CLONE))
        return nullptr;
    auto* tab = window.findChild<CloneWidget*>();
    auto* destinations = steps::child<QTreeView>(scene, tab, "destTreeView");
    if (!tab || !destinations)
        return nullptr;
    const QAbstractItemModel* model = destinations->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const DRIVE_INFO* record = model->index(row, 0).data(Qt::UserRole).value<DRIVE_INFO*>();
        if (record && record->path_QS == destination)
            destinations->setCurrentIndex(model->index(row, 0));
    }
    const DRIVE_INFO* chosen = destinations->currentIndex().data(Qt::UserRole).value<DRIVE_INFO*>();
    if (!chosen || chosen->path_QS != destination) {
        scene.fail(QStringLiteral("%1 is not offered as a clone destination").arg(destination));
        return nullptr;
    }
    return tab;
}

bool waitForSummary(SceneContext& scene, AppWindow& window, QTabWidget* tab, const QString& name)
{
    if (!steps::waitUntil([&] { return tab->currentIndex() == 2; }, 300000)) {
        scene.fail(QStringLiteral("%1: the copy did not end").arg(name));
        return false;
    }
    steps::waitUntil([&] { return !window.m_isBusy_b(); });
    scene.settle(300);
    scene.save(&window, name);
    return true;
}

// The source drive of a copy, a disk that the scene pulls out of its port (vanishAt): every
// request from then on fails with ENXIO, each after 50 ms. Null (the scene left out with a
// note) where the failing disk cannot be mounted.
std::unique_ptr<BadSectorDisk> disconnectedDrive(SceneContext& scene, const QString& name)
{
    auto disk = std::make_unique<BadSectorDisk>(scene.fixture(QStringLiteral("scenes/files.img")), QVector<quint64>{},
                                                QVector<quint64>{}, BadSectorDisk::Backing::Copy, 50);
    if (!disk->isReady()) {
        qInfo().noquote() << name + QStringLiteral(": left out,") << disk->skipReason();
        return nullptr;
    }
    return disk;
}

// Half way through the 64 MiB disk, at the start of a chunk.
constexpr quint64 DISCONNECTED_AT = 65536;

} // namespace

HALVORINE_SCENE(image_tab_cancelled)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString disk = steps::largeDisk(scene, tmp.path());
    if (disk.isEmpty())
        return;
    AppWindow& window = scene.openWindow({disk});
    ImageWidget* tab = imageTabFor(scene, window, tmp.path(), QStringLiteral("family-disk-2024"));
    auto* create = steps::child<QPushButton>(scene, tab, "createImagePushButton");
    auto* progress = steps::child<QProgressBar>(scene, tab, "imageProgressBar");
    auto* cancel = steps::child<QPushButton>(scene, tab, "cancelPushButton");
    if (!tab || !create || !progress || !cancel)
        return;
    if (!steps::whileModal(scene, [&] { steps::click(create); },
                           [&](QWidget* question) { steps::answer(question, QMessageBox::Yes); }))
        return;
    if (!steps::waitUntil([&] { return progress->value() >= 5 || tab->currentIndex() == 2; }) || tab->currentIndex() != 1) {
        scene.fail(QStringLiteral("image_tab_cancelled: the copy was not seen running"));
        return;
    }
    steps::click(cancel);
    waitForSummary(scene, window, tab, QStringLiteral("image_tab_cancelled"));
}

HALVORINE_SCENE(image_tab_full)
{
    // A file system with room for the image when it starts, filled by another program while
    // the question is open.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString stick = tmp.filePath(QStringLiteral("USB stick"));
    Mounts mounts;
    if (!mounts.memoryFileSystem(stick, QStringLiteral("size=80m"))) {
        qInfo() << "image_tab_full: left out, a small file system cannot be mounted here";
        return;
    }
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img")});
    ImageWidget* tab = imageTabFor(scene, window, stick, QStringLiteral("family-disk-2024"));
    auto* create = steps::child<QPushButton>(scene, tab, "createImagePushButton");
    if (!tab || !create)
        return;
    const bool asked = steps::whileModal(scene, [&] { steps::click(create); }, [&](QWidget* question) {
        QFile filler(QDir(stick).filePath(QStringLiteral("holiday-videos.mp4")));
        if (filler.open(QIODevice::WriteOnly))
            filler.write(QByteArray(40 << 20, 'v'));
        filler.close();
        steps::answer(question, QMessageBox::Yes);
    });
    if (asked)
        waitForSummary(scene, window, tab, QStringLiteral("image_tab_full"));
}

HALVORINE_SCENE(image_tab_read_only)
{
    // A write-protected card: the folder is offered, the image file cannot be made, and the
    // Summary says why in the system's words.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString card = tmp.filePath(QStringLiteral("SD card"));
    Mounts mounts;
    if (!mounts.memoryFileSystem(card, QStringLiteral("ro,size=80m"))) {
        qInfo() << "image_tab_read_only: left out, a small file system cannot be mounted here";
        return;
    }
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img")});
    ImageWidget* tab = imageTabFor(scene, window, card, QStringLiteral("family-disk-2024"));
    auto* create = steps::child<QPushButton>(scene, tab, "createImagePushButton");
    if (tab && create
        && steps::whileModal(scene, [&] { steps::click(create); },
                             [&](QWidget* question) { steps::answer(question, QMessageBox::Yes); }))
        waitForSummary(scene, window, tab, QStringLiteral("image_tab_read_only"));
}

HALVORINE_SCENE(clone_tab_in_use)
{
    // A second disk whose file system is mounted: the list greys it and says why, and Clone
    // drive refuses it before asking.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString backup = tmp.filePath(QStringLiteral("backup-disk.img"));
    const QString media = tmp.filePath(QStringLiteral("backup"));
    Mounts mounts;
    QString loop;
    QFile file(backup);
    const bool made = QDir().mkpath(media) && file.open(QIODevice::WriteOnly) && file.resize(qint64(80) << 20);
    file.close();
    if (!made || !runTool(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-L"), QStringLiteral("BACKUP"), backup})
        || (loop = mounts.attach(backup)).isEmpty()
        || !mounts.mount({QStringLiteral("-o"), QStringLiteral("ro"), loop}, media)) {
        qInfo() << "clone_tab_in_use: left out, a loop device cannot be mounted here";
        return;
    }
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img"), backup});
    CloneWidget* tab = cloneTabOnto(scene, window, backup);
    auto* clone = steps::child<QPushButton>(scene, tab, "cloneDrivePushButton");
    if (!tab || !clone)
        return;
    scene.settle();
    scene.save(&window, QStringLiteral("clone_tab_in_use"));
    steps::whileModal(scene, [&] { steps::click(clone); }, [&](QWidget* refusal) {
        scene.save(refusal, QStringLiteral("clone_tab_in_use_refused"));
        steps::answer(refusal, QMessageBox::Close);
    });
}

HALVORINE_SCENE(clone_tab_unwritable)
{
    // A second disk (a block device) that refuses to write two of its sectors: the Summary
    // counts those two, and only those, as not written.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString source = scene.fixture(QStringLiteral("scenes/files.img"));
    const QString backup = tmp.filePath(QStringLiteral("backup-disk.img"));
    QFile file(backup);
    const bool made = file.open(QIODevice::WriteOnly) && file.resize(QFileInfo(source).size());
    file.close();
    if (!made) {
        scene.fail(QStringLiteral("cannot make the drive to clone onto"));
        return;
    }
    BadSectorDisk disk(backup, {}, {300, 2000}, BadSectorDisk::Backing::InPlace, 0, BadSectorDisk::Failure::WholeRequest);
    if (!disk.isReady()) {
        qInfo() << "clone_tab_unwritable: left out," << disk.skipReason();
        return;
    }
    LoopDevice loop(disk.path(), false);
    if (!loop.isReady()) {
        qInfo() << "clone_tab_unwritable: left out," << loop.skipReason();
        return;
    }
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img"), loop.device()});
    // The window lets go of the device before it is detached.
    const auto close = qScopeGuard([&] { scene.closeWindow(); });
    CloneWidget* tab = cloneTabOnto(scene, window, loop.device());
    auto* clone = steps::child<QPushButton>(scene, tab, "cloneDrivePushButton");
    if (!tab || !clone)
        return;
    const bool asked = steps::whileModal(scene, [&] { steps::click(clone); },
                                         [&](QWidget* question) { steps::answer(question, QMessageBox::Yes); });
    if (asked)
        waitForSummary(scene, window, tab, QStringLiteral("clone_tab_unwritable"));
}

HALVORINE_SCENE(clone_tab_unwritable_unreadable)
{
    // The same drive to clone onto, from a source with an unreadable sector after the two the
    // destination refuses: the headline names the destination's failure, and the Summary tells
    // the unreadable sector under it.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString files = scene.fixture(QStringLiteral("scenes/files.img"));
    const QString backup = tmp.filePath(QStringLiteral("backup-disk.img"));
    QFile file(backup);
    const bool made = file.open(QIODevice::WriteOnly) && file.resize(QFileInfo(files).size());
    file.close();
    if (!made) {
        scene.fail(QStringLiteral("cannot make the drive to clone onto"));
        return;
    }
    BadSectorDisk source(files, {100000});
    BadSectorDisk disk(backup, {}, {300, 2000}, BadSectorDisk::Backing::InPlace, 0, BadSectorDisk::Failure::WholeRequest);
    if (!source.isReady() || !disk.isReady()) {
        qInfo() << "clone_tab_unwritable_unreadable: left out," << source.skipReason() + disk.skipReason();
        return;
    }
    LoopDevice loop(disk.path(), false);
    if (!loop.isReady()) {
        qInfo() << "clone_tab_unwritable_unreadable: left out," << loop.skipReason();
        return;
    }
    AppWindow& window = scene.openWindow({source.path(), loop.device()});
    const auto close = qScopeGuard([&] { scene.closeWindow(); });
    CloneWidget* tab = cloneTabOnto(scene, window, loop.device());
    auto* clone = steps::child<QPushButton>(scene, tab, "cloneDrivePushButton");
    if (!tab || !clone)
        return;
    const bool asked = steps::whileModal(scene, [&] { steps::click(clone); },
                                         [&](QWidget* question) { steps::answer(question, QMessageBox::Yes); });
    if (asked)
        waitForSummary(scene, window, tab, QStringLiteral("clone_tab_unwritable_unreadable"));
}

HALVORINE_SCENE(image_tab_disconnected)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const auto disk = disconnectedDrive(scene, QStringLiteral("image_tab_disconnected"));
    if (!disk)
        return;
    AppWindow& window = scene.openWindow({disk->path()});
    // The window lets go of the disk before it is unmounted.
    const auto close = qScopeGuard([&] { scene.closeWindow(); });
    ImageWidget* tab = imageTabFor(scene, window, tmp.path(), QStringLiteral("family-disk-2024"));
    auto* create = steps::child<QPushButton>(scene, tab, "createImagePushButton");
    if (!tab || !create)
        return;
    if (!disk->vanishAt(DISCONNECTED_AT, ENXIO)) {
        scene.fail(QStringLiteral("image_tab_disconnected: the disk cannot be told to go away"));
        return;
    }
    if (steps::whileModal(scene, [&] { steps::click(create); },
                          [&](QWidget* question) { steps::answer(question, QMessageBox::Yes); }))
        waitForSummary(scene, window, tab, QStringLiteral("image_tab_disconnected"));
}

HALVORINE_SCENE(clone_tab_disconnected)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const auto disk = disconnectedDrive(scene, QStringLiteral("clone_tab_disconnected"));
    if (!disk)
        return;
    const QString backup = tmp.filePath(QStringLiteral("backup-disk.img"));
    QFile file(backup);
    const bool made = file.open(QIODevice::WriteOnly) && file.resize(QFileInfo(disk->path()).size());
    file.close();
    if (!made) {
        scene.fail(QStringLiteral("cannot make the drive to clone onto"));
        return;
    }
    AppWindow& window = scene.openWindow({disk->path(), backup});
    const auto close = qScopeGuard([&] { scene.closeWindow(); });
    CloneWidget* tab = cloneTabOnto(scene, window, backup);
    auto* clone = steps::child<QPushButton>(scene, tab, "cloneDrivePushButton");
    if (!tab || !clone)
        return;
    if (!disk->vanishAt(DISCONNECTED_AT, ENXIO)) {
        scene.fail(QStringLiteral("clone_tab_disconnected: the disk cannot be told to go away"));
        return;
    }
    if (steps::whileModal(scene, [&] { steps::click(clone); },
                          [&](QWidget* question) { steps::answer(question, QMessageBox::Yes); }))
        waitForSummary(scene, window, tab, QStringLiteral("clone_tab_disconnected"));
}
