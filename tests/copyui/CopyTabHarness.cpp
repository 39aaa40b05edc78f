/*
 * Lets tests work the image and clone tabs as a user would and makes the drives under them fail,
 * fill up or stall on cue. Drives are detected first, then a tab is built on a detected record, a
 * destination is chosen and the button is clicked with the prompt's answer already scripted.
 * Virtual sources and targets registered under a device path take the place of the real ones when
 * that path is opened. They share semaphores, counters or a trigger with the test's own object
 * through shared pointers, so both sides see the same state. Registrations, mounts and loop
 * devices are undone in destructors.
 */
#include "tests/copyui/CopyTabHarness.h"

#include "platform/BlockDevice.h"
#include "platform/WriteTarget.h"
#include "tests/common/ToolRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <cerrno>

namespace copyui {

Drives::~Drives()
{
    m_hw->m_stopAndWait_v();
}

// The variable has to be set before detection starts. The spy also comes first, so a finish signal
// sent early is not lost. False means that detection did not start or did not finish within 60
// seconds.
bool Drives::detect(const QStringList& paths)
{
    qputenv("HALVORINE_DRIVES", paths.join(QLatin1Char(':')).toLocal8Bit());
    QSignalSpy finished(m_hw.get(), &HardwareInterface::m_detectingDrivesFinished);
    if (m_hw->m_startGetDrives_u32() != 0)
        return false;
    return finished.wait(60000);
}

ImageTab::ImageTab(HardwareInterface* hw, DRIVE_INFO* source, DRIVE_INFO* drive)
{
    widget.m_setHardwareInterface_v(hw);
    widget.m_setSourceDrive_v(source, drive);
    widget.resize(574, 489);
}

void ImageTab::choose(const QString& folder, const QString& name)
{
    auto* tree = child<QTreeView>("dirTreeView");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    tree->setCurrentIndex(model->index(folder));
    child<QLineEdit>("nameLineEdit")->setText(name);
}

void ImageTab::create() { child<QPushButton>("createImagePushButton")->click(); }

// True says only that the activity stopped within two minutes, not that the copy succeeded. The
// answer is scripted before the click, as a prompt raised inside the click would otherwise have no
// reply.
bool ImageTab::copyTo(const QString& folder, const QString& name)
{
    choose(folder, name);
    ScriptedPrompter prompter;
    prompter.answer(QMessageBox::Yes);
    QSignalSpy stopped(&widget, &ImageWidget::m_stopActivity);
    create();
    return stopped.wait(120000);
}

CloneTab::CloneTab(HardwareInterface* hw, DRIVE_INFO* source, DRIVE_INFO* drive)
{
    widget.m_setHardwareInterface_v(hw);
    widget.m_setSourceDrive_v(source, drive);
    widget.resize(574, 485);
}

QTreeView* CloneTab::list() { return widgetNamed<QTreeView>(&widget, "destTreeView"); }

// Goes two levels deep: a top row gives its record's path, and a child row gives its own record's
// path plus its row number. The second child with path P is listed as P#1.
QStringList CloneTab::offered()
{
    QStringList paths;
    QAbstractItemModel* model = list()->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex drive = model->index(i, 0);
        paths << model->data(drive, Qt::UserRole).value<DRIVE_INFO*>()->path_QS;
        for (int j = 0; j < model->rowCount(drive); ++j)
            paths << model->data(model->index(j, 0, drive), Qt::UserRole).value<DRIVE_INFO*>()->path_QS
                         + QStringLiteral("#%1").arg(j);
    }
    return paths;
}

bool CloneTab::choose(const DRIVE_INFO* record)
{
    // Matches the record by pointer, not by path, so it must be the very object the model holds.
    // The const is cast away only to make the variant's type equal to the stored one; the
    // recursive flag lets child rows match too.
    QAbstractItemModel* model = list()->model();
    const QModelIndexList hits = model->match(model->index(0, 0), Qt::UserRole, QVariant::fromValue(const_cast<DRIVE_INFO*>(record)), 1,
                                              Qt::MatchExactly | Qt::MatchRecursive);
    if (hits.isEmpty())
        return false;
    list()->setCurrentIndex(hits.first());
    return true;
}

void CloneTab::clone() { widgetNamed<QPushButton>(&widget, "cloneDrivePushButton")->click(); }

bool CloneTab::cloneOnto(const DRIVE_INFO* destination)
{
    if (!choose(destination))
        return false;
    ScriptedPrompter prompter;
    prompter.answer(QMessageBox::Yes);
    QSignalSpy stopped(&widget, &CloneWidget::m_stopActivity);
    clone();
    return stopped.wait(120000);
}

// An empty result means the file could not be read: even an empty file hashes to 64 hex digits.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

// Returns fewer than length bytes when the file ends first, and an empty array if opening or
// seeking fails.
QByteArray fileBytes(const QString& path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(length);
}

bool writePatternFile(const QString& path, qint64 size, char seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray sector(512, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += sector.size()) {
        // Each byte is seed + 7 * sector + index, cut to 8 bits: with seed 1, byte 3 of sector 1
        // is 1 + 7 + 3 = 11. Any 256 sectors in a row differ from each other, then the pattern
        // repeats, so misplaced sectors show up within that span.
        for (int i = 0; i < sector.size(); ++i)
            sector[i] = char(seed + (at / 512) * 7 + i);
        // The last piece is cut to fit: a size of 1000 is written as 512 and then 488 bytes.
        if (file.write(sector.constData(), qMin<qint64>(sector.size(), size - at)) < 0)
            return false;
    }
    return true;
}

bool copyFile(const QString& from, const QString& to)
{
    // QFile::copy refuses to overwrite, so an old copy goes first. It also carries over the
    // source's permissions, and a read-only source would leave a copy that cannot be written.
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

Mounts::~Mounts()
{
    // Undone newest first, so that a file system is unmounted before the loop device below it is
    // detached.
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
        (*it)();
}

// An offset or size of zero leaves its option out, so the device starts at the file's beginning or
// runs to its end. Returns an empty string on failure, with nothing to undo.
QString Mounts::attach(const QString& file, quint64 offset, quint64 size)
{
    QStringList args{QStringLiteral("--find"), QStringLiteral("--show")};
    if (offset)
        args << QStringLiteral("--offset") << QString::number(offset);
    if (size)
        args << QStringLiteral("--sizelimit") << QString::number(size);
    QString device;
    if (!runTool(QStringLiteral("losetup"), args << file, &device) || device.isEmpty())
        return QString();
    m_undo.push_back([device] { runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device}); });
    return device;
}

bool Mounts::mount(const QStringList& args, const QString& dir)
{
    if (!runTool(QStringLiteral("mount"), args + QStringList{dir}))
        return false;
    m_undo.push_back([dir] { runTool(QStringLiteral("umount"), {dir}); });
    return true;
}

namespace {

// Accepts every write without storing it, but holds the first one. That write signals m_held, then
// waits for m_gate for up to 30 seconds and goes on even if the gate never opens, so a failing
// test cannot hang the copy for good.
class GatedTarget : public platform::WriteTarget {
public:
    GatedTarget(std::shared_ptr<QSemaphore> gate, std::shared_ptr<QSemaphore> held)
        : m_gate(std::move(gate)), m_held(std::move(held))
    {
    }
    qint64 writeAt(quint64, const void*, quint64 length, int*) override
    {
        if (!m_passed) {
            m_held->release();
            m_gate->tryAcquire(1, 30000);
            m_passed = true;
        }
        return qint64(length);
    }
    quint64 capacity() const override { return ~quint64(0); }
    bool finish(int*) override { return true; }

private:
    std::shared_ptr<QSemaphore> m_gate;
    std::shared_ptr<QSemaphore> m_held;
    bool m_passed = false;
};

// Claims unlimited capacity yet runs out of space after m_room bytes, so the shortage appears
// during writing and not in an earlier size check.
class RoomTarget : public platform::WriteTarget {
public:
    RoomTarget(quint64 room, std::shared_ptr<std::atomic<int>> writes) : m_room(room), m_writes(std::move(writes)) {}
    qint64 writeAt(quint64 offset, const void*, quint64 length, int* error) override
    {
        ++*m_writes;
        // With room for 1000 bytes, a write of 1024 at offset 512 returns 488 and sets ENOSPC; the
        // next, at 1000, returns -1. Testing offset first keeps the unsigned subtraction from
        // wrapping.
        const quint64 fits = offset < m_room ? std::min(length, m_room - offset) : 0;
        if (fits == length)
            return qint64(length);
        *error = ENOSPC;
        return fits ? qint64(fits) : -1;
    }
    quint64 capacity() const override { return ~quint64(0); }
    bool finish(int*) override { return true; }

private:
    quint64 m_room;
    std::shared_ptr<std::atomic<int>> m_writes;
};

} // namespace

struct VanishingLoop::Trigger {
    std::atomic<quint64> at{~quint64(0)};
    std::atomic<bool> fired{false};
    std::function<void()> goAway;

    void reach(quint64 offset)
    {
        // Only the start of a read counts: with at = 327680, a read of 1024 bytes from 327168
        // passes and the next one, from 328192, fires. The exchange makes goAway run once even if
        // several threads get here together.
        if (offset >= at && !fired.exchange(true))
            goAway();
    }
};

namespace {

// The device at `path`, opened at its first use: the factory that makes this runs while the
// registry of served devices is locked, and the real open goes through that registry too.
class WatchedDevice : public platform::BlockDevice {
public:
    WatchedDevice(QString path, std::shared_ptr<VanishingLoop::Trigger> trigger)
        : m_path(std::move(path)), m_trigger(std::move(trigger))
    {
    }
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        // Runs before the real read, so the read that reaches the offset is already the first to
        // meet the emptied device.
        m_trigger->reach(offset);
        return device().readAt(offset, buffer, length, error);
    }
    qint64 readUntilFailure(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        m_trigger->reach(offset);
        return device().readUntilFailure(offset, buffer, length, error);
    }
    qint64 readDirect(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        m_trigger->reach(offset);
        return device().readDirect(offset, buffer, length, error);
    }
    bool isDevice() const override { return device().isDevice(); }
    quint64 size() const override { return device().size(); }
    quint64 currentSize() const override { return device().currentSize(); }

private:
    QString m_path;
    std::shared_ptr<VanishingLoop::Trigger> m_trigger;
    mutable std::unique_ptr<platform::BlockDevice> m_device;

    // If the open fails, an empty memory device takes its place, so callers always have an object
    // to forward to. m_device is mutable because the const size queries may be the first use.
    platform::BlockDevice& device() const
    {
        if (!m_device) {
            int error = 0;
            m_device = platform::openReadOnly(m_path, &error);
            if (!m_device)
                m_device = std::make_unique<platform::MemoryDevice>(QByteArray());
        }
        return *m_device;
    }
};

} // namespace

VanishingLoop::VanishingLoop(const QString& file)
    : m_file(file), m_loop(file, true), m_trigger(std::make_shared<Trigger>())
{
    if (!m_loop.isReady())
        return;
    // Must be set before the device is registered, since calling an empty std::function throws. It
    // works through this, so the VanishingLoop has to outlive any read that can fire it. The file
    // is emptied first because a loop device keeps its old size until told to look again.
    m_trigger->goAway = [this] {
        QFile::resize(m_file, 0);
        m_loop.refreshSize();
    };
    // The same device node under a name the registry does not know opens the real device.
    const QString real = QStringLiteral("/dev/./") + QFileInfo(m_loop.device()).fileName();
    auto trigger = m_trigger;
    platform::registerVirtualDevice(m_loop.device(), [real, trigger] { return std::make_unique<WatchedDevice>(real, trigger); });
}

VanishingLoop::~VanishingLoop()
{
    if (m_loop.isReady())
        platform::unregisterVirtualDevice(m_loop.device());
}

void VanishingLoop::goAwayAt(quint64 byte) { m_trigger->at = byte; }

// Exactly one of the two backings is made: a nonzero error picks the disk that fails with that
// errno, zero picks the loop device.
LeavingDrive::LeavingDrive(const QString& file, int error) : m_error(error)
{
    if (error)
        m_disk = std::make_unique<BadSectorDisk>(file, QVector<quint64>{}, QVector<quint64>{}, BadSectorDisk::Backing::Copy, 100);
    else
        m_loop = std::make_unique<VanishingLoop>(file);
}

bool LeavingDrive::goAwayAt(quint64 sector)
{
    if (m_disk)
        return m_disk->vanishAt(sector, m_error);
    // The loop counts in bytes, so sector 640 becomes 327680.
    m_loop->goAwayAt(sector * 512);
    return true;
}

void addLeavingDriveRows(const QString& incomplete, const QString& incompletePt)
{
    QTest::addColumn<int>("error"); // 0: a loop device whose file is emptied
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("incomplete");
    // The expected text names sector 640, so a test using these rows has to make the drive leave
    // where the copy will report that sector.
    const QString result = QStringLiteral("The drive stopped answering (it may have been disconnected) at sector 640.");
    QTest::newRow("ENXIO") << ENXIO << "en" << result << incomplete;
    QTest::newRow("ENOTCONN, in Portuguese")
        << ENOTCONN << "pt" << QStringLiteral("A unidade parou de responder (pode ter sido desconectada) no setor 640.")
        << incompletePt;
    QTest::newRow("loop device emptied") << 0 << "en" << result << incomplete;
}

FullTarget::FullTarget(const QString& path, quint64 room) : m_path(path)
{
    // The factory captures the shared counter and not this, so the count adds up over every target
    // opened and outlives each of them.
    auto writes = m_writes;
    platform::registerVirtualTarget(path, [room, writes] { return std::make_unique<RoomTarget>(room, writes); });
}

FullTarget::~FullTarget() { platform::unregisterVirtualTarget(m_path); }

HeldTarget::HeldTarget(const QString& path) : m_path(path)
{
    auto gate = m_gate;
    auto held = m_held;
    platform::registerVirtualTarget(path, [gate, held] { return std::make_unique<GatedTarget>(gate, held); });
}

HeldTarget::~HeldTarget()
{
    // Opens the gate first, so a write still held can go on. The thread must then be joined, as
    // destroying a joinable std::thread ends the program.
    m_gate->release();
    if (m_releaser.joinable())
        m_releaser.join();
    platform::unregisterVirtualTarget(m_path);
}

// Returns true once the tab shows page 1 and the first write is held, which leaves the copy
// stopped midway until the gate opens.
bool HeldCopy::start(Tab tab, const QString& source, const QString& target, char seed)
{
    if (tab == Image) {
        if (!drives.detect({source}))
            return false;
        image = std::make_unique<ImageTab>(drives.hw(), drives.drive(0));
        const QFileInfo file(target);
        image->choose(file.absolutePath(), file.fileName());
    } else {
        // The target is filled to the source's size before detection, so that it exists as a drive
        // when the list is built. The source is passed first because the code below takes it as
        // drive 0 and the target as drive 1.
        if (!writePatternFile(target, QFileInfo(source).size(), seed) || !drives.detect({source, target}))
            return false;
        clone = std::make_unique<CloneTab>(drives.hw(), drives.drive(0));
        if (!clone->choose(drives.drive(1)))
            return false;
        QObject::connect(&clone->widget, &CloneWidget::m_refreshDriveList, [this] { ++detectionsAsked; });
    }
    // Registered before the click, so that the copy opens the gated target and not the real file.
    held = std::make_unique<HeldTarget>(target);
    prompter.answer(QMessageBox::Yes);
    if (image)
        image->create();
    else
        clone->clone();
    return widget().currentIndex() == 1 && held->waitUntilHeld();
}

CopyTabWidget& HeldCopy::widget()
{
    if (image)
        return image->widget;
    return clone->widget;
}

// Uses up the permit given by a target's first write. It blocks without running the event loop, so
// that write has to come from another thread.
bool HeldTarget::waitUntilHeld() { return m_held->tryAcquire(1, 30000); }

// Opens the gate from its own thread, so the caller may block meanwhile. Call it once per object:
// m_releaser is joined only in the destructor, and assigning over a joinable thread ends the
// program.
void HeldTarget::releaseLater(int ms)
{
    auto gate = m_gate;
    m_releaser = std::thread([gate, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        gate->release();
    });
}

} // namespace copyui
