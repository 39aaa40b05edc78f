// The message after a scan of a FAT volume on a failing disk: how many folder sectors and FAT
// sectors it could not read. The disk is the FAT16 fixture served with a sector of its root
// folder and one of its first FAT failing.
#include "platform/BlockDevice.h"
#include "tools/screenshots/scenes/Steps.h"
#include "tools/screenshots/scenes/recovery_common.h"

#include <QFile>
#include <QMessageBox>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace recoveryscenes;
using namespace screenshots;

namespace {

// An image in memory whose reads fail whole where they touch a bad sector.
class FailingImage : public platform::BlockDevice {
public:
    FailingImage(QByteArray bytes, QVector<quint64> bad) : m_bytes(std::move(bytes)), m_bad(std::move(bad)) {}
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        for (const quint64 s : m_bad) {
            if (s * 512 < offset + length && offset < (s + 1) * 512) {
                *error = EIO;
                return -1;
            }
        }
        const quint64 size = quint64(m_bytes.size());
        const quint64 n = offset >= size ? 0 : std::min(length, size - offset);
        std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
        *error = 0;
        return qint64(n);
    }
    quint64 size() const override { return quint64(m_bytes.size()); }

private:
    QByteArray m_bytes;
    QVector<quint64> m_bad;
};

} // namespace

HALVORINE_SCENE(recovery_unreadable_sectors)
{
    const QString image = scene.fixture(QStringLiteral("fat/fat16.img"));
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly))
        return scene.fail(QStringLiteral("cannot read fat/fat16.img"));
    const QByteArray bytes = file.readAll();
    const char* boot = bytes.constData();
    const quint64 fatStart = qFromLittleEndian<quint16>(boot + 14);
    const quint64 rootStart = fatStart + quint64(quint8(boot[16])) * qFromLittleEndian<quint16>(boot + 22);
    platform::registerVirtualDevice(image, [bytes, fatStart, rootStart]() {
        return std::make_unique<FailingImage>(bytes, QVector<quint64>{fatStart + 1, rootStart + 1});
    });
    AppWindow& window = scene.openWindow({QStringLiteral("fat/fat16.img")});
    const bool shown = steps::whileModal(
        scene, [&] { scanPartition(window, 0, 0, "DeletedPartRadioButton", false); },
        [&](QWidget* box) {
            scene.save(box, QStringLiteral("recovery_unreadable_sectors"));
            steps::answer(box, QMessageBox::Close);
        });
    if (shown)
        waitFor([&]() { return !window.m_isBusy_b() && !tab(window)->m_hasThreads_b(); });
    scene.settle();
    platform::unregisterVirtualDevice(image);
}
