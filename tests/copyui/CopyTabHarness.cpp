#include "tests/copyui/CopyTabHarness.h"

#include "platform/WriteTarget.h"
#include "tests/common/ToolRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>

#include <cerrno>

namespace copyui {

Drives::~Drives()
{
    m_hw->m_stopAndWait_v();
}

bool Drives::detect(const QStringList& paths)
{
    qputenv("HALVORINE_DRIVES", paths.join(QLatin1Char(':')).toLocal8Bit());
    QSignalSpy finished(m_hw.get(), &HardwareInterface::m_detectingDrivesFinished);
    if (m_hw->m_startGetDrives_u32() != 0)
        return false;
    return finished.wait(60000);
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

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
        for (int i = 0; i < sector.size(); ++i)
            sector[i] = char(seed + (at / 512) * 7 + i);
        if (file.write(sector.constData(), qMin<qint64>(sector.size(), size - at)) < 0)
            return false;
    }
    return true;
}

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

Mounts::~Mounts()
{
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
        (*it)();
}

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

class RoomTarget : public platform::WriteTarget {
public:
    RoomTarget(quint64 room, std::shared_ptr<std::atomic<int>> writes) : m_room(room), m_writes(std::move(writes)) {}
    qint64 writeAt(quint64 offset, const void*, quint64 length, int* error) override
    {
        ++*m_writes;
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

FullTarget::FullTarget(const QString& path, quint64 room) : m_path(path)
{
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
    m_gate->release();
    if (m_releaser.joinable())
        m_releaser.join();
    platform::unregisterVirtualTarget(m_path);
}

bool HeldTarget::waitUntilHeld() { return m_held->tryAcquire(1, 30000); }

void HeldTarget::releaseLater(int ms)
{
    auto gate = m_gate;
    m_releaser = std::thread([gate, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        gate->release();
    });
}

} // namespace copyui
