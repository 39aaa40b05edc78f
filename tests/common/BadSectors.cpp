/*
 * Sets up disks that fail on purpose and takes them down again. A BadSectorDisk writes its sector
 * list to a private folder, starts badsectorfs as a child process and waits until the mount shows;
 * afterwards it talks to the daemon through the stats and control files inside that mount. A
 * LoopDevice drives losetup, and a TripSource registers a virtual device whose reads run a
 * callback at a chosen sector. VanishingSource joins these: either a disk told to vanish, or a
 * loop device cut by a trip. Setup failures leave a reason instead of throwing, and teardown goes
 * from the outermost layer inwards.
 */
#include "tests/common/BadSectors.h"

#include "platform/BlockDevice.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kImageName = "disk.img";

// Runs `program`; true when it exited 0. Its error output goes to *errors.
bool run(const QString& program, const QStringList& args, QString* out = nullptr, QString* errors = nullptr)
{
    QProcess p;
    // Arguments go to the program as a list, with no shell between, so paths with spaces need no
    // quoting.
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (errors)
            *errors = program + QStringLiteral(" did not start");
        return false;
    }
    p.waitForFinished(60000);
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    if (errors)
        *errors = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Looks in these four folders only, not in PATH, because an ordinary user's PATH often lacks the
// sbin folders. Empty when the tool is found in none of them.
QString findTool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// The sources of the mounts in this process's namespace that are `device` or one of its
// partitions, with their mount points.
QStringList mountPointsOf(const QString& device)
{
    QStringList points;
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return points;
    // Files under /proc report size 0, so the table is read whole instead of looping until
    // atEnd(), which would stop at once.
    for (const QByteArray& line : info.readAll().split('\n')) {
        // "ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS"
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so the source is counted from the lone dash: with
        // no optional field the dash is field 6 and the source field 8, with one they are 7 and 9.
        // The mount point stays at field 4, before the dash.
        const int dash = fields.indexOf("-");
        if (dash < 5 || dash + 2 >= fields.size())
            continue;
        const QString source = QString::fromLocal8Bit(fields.at(dash + 2));
        // The 'p' and at least one character after it keep similar names apart: for /dev/loop1,
        // /dev/loop1p2 matches but /dev/loop10 does not.
        if (source == device || (source.startsWith(device + QLatin1Char('p')) && source.size() > device.size() + 1))
            points << QString::fromLocal8Bit(fields.at(4)).replace(QStringLiteral("\\040"), QStringLiteral(" "));
    }
    return points;
}

bool isMountPoint(const QString& path)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    // Mount points are listed as absolute paths and compared here byte for byte, so the path is
    // made absolute and encoded as a file name first.
    const QByteArray wanted = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    for (const QByteArray& line : info.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4) == wanted)
            return true;
    }
    return false;
}

} // namespace

QByteArray distinctSectors(int bytes)
{
    QByteArray b(bytes, 0);
    // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never 0. Byte 0 of sector 0 is 1;
    // byte 0 of sector 1 (i = 512) is 1 + (11 + 34) = 46.
    for (int i = 0; i < bytes; ++i)
        b[i] = char(1 + ((i / 512) * 11 + i % 239) % 255);
    return b;
}

QVector<BadSectorDisk::Failure> BadSectorDisk::allFailures()
{
    return {Failure::ShortRead, Failure::WholeRequest, Failure::PageCache};
}

const char* BadSectorDisk::failureName(Failure failure)
{
    switch (failure) {
    case Failure::ShortRead:
        return "short read";
    case Failure::WholeRequest:
        return "whole request";
    case Failure::PageCache:
        return "page cache";
    }
    return "";
}

// Checks the requirements one after another and returns at the first that is missing, with
// m_reason set and m_mounted still false. Nothing is mounted before the daemon starts near the
// end, so the early returns have no mount to undo.
BadSectorDisk::BadSectorDisk(const QString& image, const QVector<quint64>& badReads,
                             const QVector<quint64>& badWrites, Backing backing, int delayMs, Failure failure)
{
    const QString program = QStringLiteral(HALVORINE_BADSECTORFS);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        m_reason = QStringLiteral("badsectorfs was not built (libfuse3 was not found)");
        return;
    }
    // Opened only to learn whether this process may use FUSE; the daemon opens the device for
    // itself.
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        m_reason = QStringLiteral("/dev/fuse cannot be opened here: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    ::close(fuse);
    // Root can mount directly, but any other user needs the setuid helper fusermount3 to do it.
    if (::geteuid() != 0 && findTool(QStringLiteral("fusermount3")).isEmpty()) {
        m_reason = QStringLiteral("fusermount3 is not installed (the fuse3 package)");
        return;
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    const QDir dir(m_dir.path());
    m_mountPoint = dir.filePath(QStringLiteral("mnt"));
    dir.mkpath(QStringLiteral("mnt"));
    if (backing == Backing::Copy) {
        m_backing = dir.filePath(QStringLiteral("backing.img"));
        if (!QFile::copy(image, m_backing)) {
            m_reason = QStringLiteral("cannot copy ") + image;
            return;
        }
        // QFile::copy carries the image's permissions over, so the copy of a read-only image would
        // refuse the writes that should reach it.
        QFile::setPermissions(m_backing, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        m_backing = QFileInfo(image).absoluteFilePath();
    }

    QFile sides(dir.filePath(QStringLiteral("sectors")));
    if (!sides.open(QIODevice::WriteOnly)) {
        m_reason = QStringLiteral("cannot write the list of bad sectors");
        return;
    }
    // A sector listed for both gets "rw".
    QMap<quint64, QByteArray> modes;
    // The map merges both lists and sorts them by sector: reads {100, 101} with writes {101} give
    // the lines "100 r" and "101 rw".
    for (quint64 s : badReads)
        modes[s] += 'r';
    for (quint64 s : badWrites)
        modes[s] += 'w';
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        sides.write(QByteArray::number(it.key()) + ' ' + it.value() + '\n');
    // Closed before the daemon starts, since lines still in the write buffer would be absent from
    // the file it is given.
    sides.close();

    QStringList args{QStringLiteral("--image=") + m_backing, QStringLiteral("--sectors=") + sides.fileName(),
                     QStringLiteral("--name=") + QLatin1String(kImageName), QStringLiteral("--die-with-parent")};
    if (delayMs > 0)
        args << QStringLiteral("--delay-ms=%1").arg(delayMs);
    // ShortRead adds no option: it is what the daemon is left to do when neither of these is
    // passed.
    if (failure == Failure::WholeRequest)
        args << QStringLiteral("--fail=whole");
    else if (failure == Failure::PageCache)
        args << QStringLiteral("--cached");
    // One thread: requests are answered in order (and libfuse's threaded loop warns).
    args << m_mountPoint << QStringLiteral("-f") << QStringLiteral("-s") << QStringLiteral("-o")
         << QStringLiteral("fsname=badsectorfs,subtype=badsectorfs");
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start(program, args);
    if (!m_daemon.waitForStarted(10000)) {
        m_reason = QStringLiteral("badsectorfs did not start");
        return;
    }
    // Starting the process does not mean the file system is there yet, so the mount is polled
    // every 20 ms, for at most 15 s.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // With -f the daemon stays in the foreground, so its end at this point means the mount
        // failed, and its error output becomes the reason to skip.
        if (m_daemon.state() == QProcess::NotRunning) {
            m_reason = QStringLiteral("badsectorfs cannot mount here: ")
                + QString::fromLocal8Bit(m_daemon.readAllStandardError()).trimmed();
            return;
        }
        // The folder exists before the mount does, so its presence proves nothing. Both the image
        // showing up in it and an entry in the mount table are required.
        if (QFileInfo::exists(path()) && isMountPoint(m_mountPoint)) {
            m_mounted = true;
            return;
        }
        QThread::msleep(20);
    }
    m_reason = QStringLiteral("badsectorfs did not mount within 15 s");
    m_mounted = true; // so that unmount() cleans up whatever it did
    unmount();
    m_mounted = false;
}

// The body runs before the members are destroyed, so the unmount comes before m_daemon is torn
// down and before m_dir deletes the folder.
BadSectorDisk::~BadSectorDisk()
{
    unmount();
    if (!m_mountPoint.isEmpty() && isMountPoint(m_mountPoint)) {
        // Never let the temporary folder's removal walk into a mount.
        m_dir.setAutoRemove(false);
        std::fprintf(stderr, "badsectorfs stays mounted on %s\n", qPrintable(m_mountPoint));
    }
}

QString BadSectorDisk::path() const { return QDir(m_mountPoint).filePath(QLatin1String(kImageName)); }

bool BadSectorDisk::unmount()
{
    // Both must be gone to return early: a daemon that died can leave its mount behind, and a live
    // daemon still has to be waited for.
    if (m_daemon.state() == QProcess::NotRunning && !isMountPoint(m_mountPoint)) {
        m_mounted = false;
        return true;
    }
    const QString umount = findTool(QStringLiteral("umount"));
    const QString fusermount = findTool(QStringLiteral("fusermount3"));
    // A loop device that was just detached may hold the file for a moment.
    const QDeadlineTimer deadline(10000);
    while (isMountPoint(m_mountPoint)) {
        // Root tries umount first and falls back to fusermount3 in the same pass; other users go
        // straight to fusermount3. A failure, for instance because the file is still open, leads
        // to another try 50 ms later.
        if ((::geteuid() == 0 && !umount.isEmpty() && run(umount, {m_mountPoint}))
            || (!fusermount.isEmpty() && run(fusermount, {QStringLiteral("-u"), m_mountPoint})))
            break;
        // Checked after an attempt, so at least one normal unmount is tried. Once the 10 s are
        // over a lazy unmount takes the mount out of the tree even while files on it are open.
        if (deadline.hasExpired()) {
            if (!umount.isEmpty())
                run(umount, {QStringLiteral("-l"), m_mountPoint});
            else if (!fusermount.isEmpty())
                run(fusermount, {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
            break;
        }
        QThread::msleep(50);
    }
    // The daemon is expected to end by itself once its mount is gone; it is killed only if it has
    // not done so within 10 s.
    if (m_daemon.state() != QProcess::NotRunning && !m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    m_mounted = false;
    // The answer comes from the mount table, not from the exit codes of the tools above.
    return !isMountPoint(m_mountPoint);
}

// Each stats line is "SECTOR FAILED CUT WRITES", and `columns` holds indexes into it, so 0 would
// add the sector number itself. From "100 2 1 0", hits() gives 3 for sector 100, failedReads() 2,
// cutReads() 1, and failedWrites() has no entry. An empty map can also mean that the disk is not
// mounted.
QMap<quint64, quint64> BadSectorDisk::counts(std::initializer_list<int> columns) const
{
    QMap<quint64, quint64> counts;
    QFile stats(QDir(m_mountPoint).filePath(QStringLiteral("stats")));
    if (!m_mounted || !stats.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return counts;
    for (const QByteArray& line : stats.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Also drops the empty piece that split() leaves after the last newline.
        if (fields.size() != 4)
            continue;
        quint64 n = 0;
        for (int column : columns)
            n += fields.at(column).toULongLong();
        if (n > 0)
            counts.insert(fields.at(0).toULongLong(), n);
    }
    return counts;
}

QMap<quint64, quint64> BadSectorDisk::hits() const { return counts({1, 2}); }
QMap<quint64, quint64> BadSectorDisk::failedReads() const { return counts({1}); }
QMap<quint64, quint64> BadSectorDisk::cutReads() const { return counts({2}); }
QMap<quint64, quint64> BadSectorDisk::failedWrites() const { return counts({3}); }

quint64 BadSectorDisk::mostHits() const
{
    const QMap<quint64, quint64> all = hits();
    // Dereferencing a QMap iterator yields the value, so this compares the counts and not the
    // sector numbers. The empty check is needed because max_element would return the end iterator.
    return all.isEmpty() ? 0 : *std::max_element(all.cbegin(), all.cend());
}

quint64 BadSectorDisk::mostFailedReads() const
{
    const QMap<quint64, quint64> all = failedReads();
    return all.isEmpty() ? 0 : *std::max_element(all.cbegin(), all.cend());
}

bool BadSectorDisk::resetCounts()
{
    QFile stats(QDir(m_mountPoint).filePath(QStringLiteral("stats")));
    return m_mounted && stats.open(QIODevice::WriteOnly) && stats.write("0\n") == 2;
}

namespace {

QByteArray errnoName(int error)
{
    switch (error) {
    case ENXIO:
        return "ENXIO";
    case ENODEV:
        return "ENODEV";
    case ENOTCONN:
        return "ENOTCONN";
    case ESHUTDOWN:
        return "ESHUTDOWN";
    // Any other error number is sent as EIO, so the command always carries a name from this list.
    default:
        return "EIO";
    }
}

} // namespace

bool BadSectorDisk::control(const QByteArray& command)
{
    QFile file(QDir(m_mountPoint).filePath(QStringLiteral("control")));
    // Unbuffered, so the command reaches the daemon as one write at once and a refusal shows in
    // the result instead of being lost when the file closes.
    return m_mounted && file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(command) == command.size();
}

QList<QByteArray> BadSectorDisk::controlFields() const
{
    QFile file(QDir(m_mountPoint).filePath(QStringLiteral("control")));
    if (!m_mounted || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    // Anything but three fields becomes an empty list. The callers use value(), which then yields
    // an empty array, so an unmounted disk reads as not vanished with 0 requests.
    return fields.size() == 3 ? fields : QList<QByteArray>();
}

bool BadSectorDisk::vanish(int error) { return control("vanish " + errnoName(error)); }

bool BadSectorDisk::vanishAt(quint64 sector, int error)
{
    return control("vanish-at " + QByteArray::number(sector) + ' ' + errnoName(error));
}

bool BadSectorDisk::hasVanished() const { return controlFields().value(1) == "1"; }

quint64 BadSectorDisk::requestsAfterVanish() const { return controlFields().value(2).toULongLong(); }

LoopDevice::LoopDevice(const QString& file, bool readOnly)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control"))) {
        m_reason = QStringLiteral("no loop devices here (/dev/loop-control is missing)");
        return;
    }
    const QString losetup = findTool(QStringLiteral("losetup"));
    if (losetup.isEmpty()) {
        m_reason = QStringLiteral("losetup is not installed");
        return;
    }
    QStringList args{QStringLiteral("--find"), QStringLiteral("--show")};
    if (readOnly)
        args << QStringLiteral("--read-only");
    QString device, errors;
    // With --find --show, losetup picks a free device and prints its name, which is the only way
    // to learn which one was taken.
    if (!run(losetup, args << file, &device, &errors) || !device.startsWith(QStringLiteral("/dev/loop"))) {
        m_reason = QStringLiteral("no loop device can be attached here: ") + errors;
        return;
    }
    m_device = device;
}

LoopDevice::~LoopDevice()
{
    if (!detach())
        std::fprintf(stderr, "loop device %s is still attached\n", qPrintable(m_device));
}

void LoopDevice::flush() const
{
    const QString blockdev = findTool(QStringLiteral("blockdev"));
    if (!m_device.isEmpty() && !blockdev.isEmpty())
        run(blockdev, {QStringLiteral("--flushbufs"), m_device});
}

bool LoopDevice::refreshSize() const
{
    const QString losetup = findTool(QStringLiteral("losetup"));
    return !m_device.isEmpty() && !losetup.isEmpty() && run(losetup, {QStringLiteral("-c"), m_device});
}

bool LoopDevice::detach()
{
    if (m_device.isEmpty())
        return true;
    const QString umount = findTool(QStringLiteral("umount"));
    // Mounts go first because they keep the device in use. One that is busy is detached lazily, so
    // that it disappears when its last user closes it.
    for (const QString& point : mountPointsOf(m_device))
        if (!run(umount, {point}))
            run(umount, {QStringLiteral("-l"), point});
    const QString losetup = findTool(QStringLiteral("losetup"));
    run(losetup, {QStringLiteral("-d"), m_device});
    // The kernel lets go of the device once its last user has closed it.
    const QString backing = QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(m_device).fileName());
    const QDeadlineTimer deadline(10000);
    // losetup -d can return while the device is still held, so its backing_file entry in sysfs is
    // watched until it disappears, for at most 10 s.
    while (QFileInfo::exists(backing) && !deadline.hasExpired())
        QThread::msleep(20);
    if (QFileInfo::exists(backing))
        return false;
    // Cleared only on success: a failed detach keeps the name, so a later call can try again and
    // the destructor can report it.
    m_device.clear();
    return true;
}

namespace {

// The real source is opened on first use: the registry's factory may not open a source itself.
class TripDevice : public platform::BlockDevice {
public:
    TripDevice(QString path, quint64 sector, std::function<void()> trip, std::shared_ptr<bool> tripped)
        : m_path(std::move(path)), m_sector(sector), m_trip(std::move(trip)), m_tripped(std::move(tripped))
    {
    }
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        // Not split like the two reads below: the step runs first, and the whole request,
        // including bytes before the sector, goes to the changed source.
        before(offset, length);
        return real() ? m_real->readAt(offset, buffer, length, error) : fail(error);
    }
    // A read that reaches the sector gets the bytes before it, then the step runs, then the
    // rest is asked of what the source has become.
    qint64 readUntilFailure(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        return split(offset, buffer, length, error, &platform::BlockDevice::readUntilFailure);
    }
    qint64 readDirect(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        return split(offset, buffer, length, error, &platform::BlockDevice::readDirect);
    }
    bool isDevice() const override { return real() && m_real->isDevice(); }
    quint64 size() const override { return real() ? m_real->size() : 0; }
    quint64 currentSize() const override { return real() ? m_real->currentSize() : 0; }

private:
    bool real() const
    {
        // A failed open leaves m_real null, so the next call tries again. Until one succeeds,
        // reads fail with ENODEV and both sizes are 0.
        if (!m_real) {
            int error = 0;
            m_real = platform::openReadOnly(m_path, &error);
        }
        return m_real != nullptr;
    }
    static qint64 fail(int* error)
    {
        if (error)
            *error = ENODEV;
        return -1;
    }
    using Read = qint64 (platform::BlockDevice::*)(quint64, void*, quint64, int*);
    qint64 split(quint64 offset, void* buffer, quint64 length, int* error, Read read)
    {
        if (!real())
            return fail(error);
        const quint64 at = m_sector * 512;
        // Only a read that starts before the sector and ends beyond its first byte is split, and
        // only while the step is still to run. For the others before() decides: it does nothing if
        // the read ends ahead of the sector and runs the step first if it starts at or after it.
        if (*m_tripped || length == 0 || offset >= at || offset + length <= at) {
            before(offset, length);
            return (m_real.get()->*read)(offset, buffer, length, error);
        }
        // For sector 100, `at` is 51200. A read of 2048 bytes at 50688 fetches 512 bytes here,
        // then the step runs, then the other 1536 are asked for at 51200 and stored 512 bytes into
        // the buffer.
        const qint64 first = (m_real.get()->*read)(offset, buffer, at - offset, error);
        // A failure or short read ahead of the sector ends the request there, without reaching the
        // sector, so the step stays armed.
        if (first < qint64(at - offset))
            return first;
        before(at, length - (at - offset));
        const qint64 rest = (m_real.get()->*read)(at, static_cast<char*>(buffer) + (at - offset), length - (at - offset), error);
        // A failed second part counts as 0 bytes: the caller gets the good bytes of the first part
        // instead of -1.
        return first + std::max<qint64>(rest, 0);
    }
    void before(quint64 offset, quint64 length)
    {
        if (!*m_tripped && length > 0 && (offset + length - 1) / 512 >= m_sector) {
            *m_tripped = true;
            m_trip();
        }
    }

    QString m_path;
    quint64 m_sector;
    std::function<void()> m_trip;
    std::shared_ptr<bool> m_tripped;
    // Mutable because the const size queries may be the first to open the source.
    mutable std::unique_ptr<platform::BlockDevice> m_real;
};

} // namespace

TripSource::TripSource(const QString& path, quint64 sector, std::function<void()> trip)
    : m_tripped(std::make_shared<bool>(false))
{
    // The counter keeps names apart when two sources use the same path and sector; otherwise they
    // would register under one name.
    static int number = 0;
    m_name = QStringLiteral("trip:%1:%2").arg(++number).arg(path);
    auto tripped = m_tripped;
    platform::registerVirtualDevice(m_name, [path, sector, trip, tripped] {
        return std::make_unique<TripDevice>(path, sector, trip, tripped);
    });
}

TripSource::~TripSource() { platform::unregisterVirtualDevice(m_name); }

QVector<VanishingSource::Way> VanishingSource::all() { return {Way::Enxio, Way::Enotconn, Way::LoopCut}; }

const char* VanishingSource::name(Way way)
{
    switch (way) {
    case Way::Enxio:
        return "ENXIO";
    case Way::Enotconn:
        return "ENOTCONN";
    case Way::LoopCut:
        return "loop device cut to nothing";
    }
    return "";
}

// The FUSE ways need one disk without bad sectors, armed to vanish at the sector. LoopCut stacks
// copy, loop device and trip; the members are destroyed in reverse order, so the trip is
// unregistered and the loop detached before the folder with the copy goes.
VanishingSource::VanishingSource(const QString& image, quint64 sector, Way way) : m_way(way)
{
    if (way != Way::LoopCut) {
        m_disk = std::make_unique<BadSectorDisk>(image, QVector<quint64>{});
        if (m_disk->isReady())
            m_disk->vanishAt(sector, way == Way::Enxio ? ENXIO : ENOTCONN);
        return;
    }
    const QString copy = m_dir.filePath(QStringLiteral("copy.img"));
    if (!m_dir.isValid() || !QFile::copy(image, copy))
        return;
    m_loop = std::make_unique<LoopDevice>(copy, true);
    if (!m_loop->isReady())
        return;
    // Created last and only on success, so for LoopCut isReady() just tests this pointer. The
    // callback holds `this`, so the object must stay where it is while the source is in use.
    m_trip = std::make_unique<TripSource>(m_loop->device(), sector, [this] { vanish(); });
}

bool VanishingSource::isReady() const
{
    return m_disk ? m_disk->isReady() : m_trip != nullptr;
}

QString VanishingSource::skipReason() const
{
    if (m_disk)
        return m_disk->skipReason();
    // A loop device that exists carries its own reason; without one, the setup stopped at the
    // folder or the copy.
    return m_loop ? m_loop->skipReason() : QStringLiteral("cannot copy the image");
}

QString VanishingSource::path() const { return m_disk ? m_disk->path() : m_trip ? m_trip->path() : QString(); }

bool VanishingSource::vanish()
{
    if (m_disk)
        return m_disk->vanish(m_way == Way::Enxio ? ENXIO : ENOTCONN);
    // The order matters: the file is emptied first, then the device reads its size again and finds
    // 0. If either step fails, m_cut stays false and hasVanished() says so.
    m_cut = QFile(m_dir.filePath(QStringLiteral("copy.img"))).resize(0) && m_loop && m_loop->refreshSize();
    return m_cut;
}

bool VanishingSource::hasVanished() const { return m_disk ? m_disk->hasVanished() : m_cut; }

quint64 VanishingSource::requestsAfterVanish() const { return m_disk ? m_disk->requestsAfterVanish() : 0; }
