// A drive that stops answering (a USB disk pulled out) during a partition scan, a whole-drive
// search, a save, a preview and a scan load: the partial tree and the found partitions with
// their notes, the save report, and the boxes of the preview and the load. Each drive is its
// fixture image served from memory, failing with ENXIO from the first read that reaches the
// sector it is pulled at.
#include "platform/BlockDevice.h"
#include "tools/screenshots/scenes/Steps.h"
#include "tools/screenshots/scenes/recovery_common.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <memory>

using namespace recoveryscenes;
using namespace screenshots;

namespace {

// Where a drive is pulled out: all ones while it is plugged in.
struct Plug {
    std::atomic<quint64> pulledAt{~quint64(0)};
    std::atomic<bool> out{false};
};

class VanishingImage : public platform::MemoryDevice {
public:
    VanishingImage(QByteArray bytes, std::shared_ptr<Plug> plug) : MemoryDevice(std::move(bytes)), m_plug(std::move(plug)) {}
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        if (length > 0 && (offset + length - 1) / 512 >= m_plug->pulledAt)
            m_plug->out = true;
        if (!m_plug->out)
            return MemoryDevice::readAt(offset, buffer, length, error);
        *error = ENXIO;
        return -1;
    }

private:
    std::shared_ptr<Plug> m_plug;
};

// Serves the fixture `image` as a drive that can be pulled out, until the object ends.
class PullableDrive {
public:
    PullableDrive(SceneContext& scene, const QString& image) : m_path(scene.fixture(image))
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            scene.fail(QStringLiteral("cannot read %1").arg(image));
            return;
        }
        m_bytes = file.readAll();
        platform::registerVirtualDevice(m_path, [bytes = m_bytes, plug = m_plug]() {
            return std::make_unique<VanishingImage>(bytes, plug);
        });
    }
    ~PullableDrive() { platform::unregisterVirtualDevice(m_path); }
    // From the first read that reaches `sector` on, every read fails.
    void pullAt(quint64 sector) { m_plug->pulledAt = sector; }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QString m_path;
    QByteArray m_bytes;
    std::shared_ptr<Plug> m_plug = std::make_shared<Plug>();
};

bool idle(AppWindow& window) { return !window.m_isBusy_b() && !tab(window)->m_hasThreads_b(); }

} // namespace

// The simple scan of DOCUMENTS reads its root folder, and the drive is pulled out at its
// first subfolder; then the search of a disk whose partition table was wiped, pulled out
// after the first two partitions.
HALVORINE_SCENE(recovery_drive_gone)
{
    PullableDrive files(scene, QStringLiteral("scenes/files.img"));
    PullableDrive wiped(scene, QStringLiteral("search/wiped.img"));
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img"), QStringLiteral("search/wiped.img")});
    RecoveryWidget* recovery = tab(window);
    // The first sector of DOCUMENTS' files region: after its boot sector, FATs and root folder.
    const char* boot = files.bytes().constData() + 2048 * 512;
    files.pullAt(2048 + qFromLittleEndian<quint16>(boot + 14)
                 + quint64(quint8(boot[16])) * qFromLittleEndian<quint16>(boot + 22)
                 + qFromLittleEndian<quint16>(boot + 17) * 32 / 512);
    if (!scanPartition(window, 0, 0, "DeletedPartRadioButton", false)
        || !waitFor([&] { return recovery->currentIndex() == 3 && idle(window); }))
        return scene.fail(QStringLiteral("the scan did not end on its tree"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_drive_gone_tree"));

    steps::whileModal(scene, [&] { recovery->setCurrentIndex(0); },
                      [&](QWidget* box) { steps::answer(box, QMessageBox::Ok); });
    wiped.pullAt(30000);
    if (!waitFor([&] { return idle(window); }) || !searchDrive(window, 1, "FastHDDRadioButton"))
        return scene.fail(QStringLiteral("the search did not end on its found partitions"));
    scene.settle();
    scene.save(&window, QStringLiteral("recovery_drive_gone_search"));
}

// FAILING holds big.bin, small.txt and tail.bin, saved in that order; the drive is pulled out
// at small.txt. The scan was saved before: loaded again, its drive no longer answers.
HALVORINE_SCENE(recovery_drive_gone_save)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    PullableDrive failing(scene, QStringLiteral("savefailing/fat16.img"));
    QFile small(scene.fixture(QStringLiteral("savefailing/fat16.src/small.txt")));
    const qint64 smallAt = small.open(QIODevice::ReadOnly) ? failing.bytes().indexOf(small.readAll()) : -1;
    if (smallAt <= 0)
        return scene.fail(QStringLiteral("small.txt is not in savefailing/fat16.img"));
    AppWindow& window = scene.openWindow({QStringLiteral("savefailing/fat16.img")});
    RecoveryWidget* recovery = tab(window);
    if (!scanPartition(window, 0, 0, "DeletedPartRadioButton", true))
        return scene.fail(QStringLiteral("the scan did not end on its tree"));
    const QString scanFile = tmp.filePath(QStringLiteral("failing.qvx"));
    HardwareInterface& engine = window.m_hardwareInterface();
    if (engine.m_startSaveStruct_u32(0, 0, scanFile) != 0 || !waitFor([&] { return idle(window); }))
        return scene.fail(QStringLiteral("the scan could not be saved"));
    scene.settle();

    failing.pullAt(quint64(smallAt / 512));
    const QString folder = tmp.filePath(QStringLiteral("Recovered"));
    if (!QDir().mkpath(folder)
        || !steps::saveAndShowReport(scene, recovery, folder, QStringLiteral("recovery_drive_gone_save")))
        return;
    waitFor([&] { return idle(window); });

    if (!steps::openFolder(scene, recovery, {}) || !steps::selectTableRow(scene, recovery, QStringLiteral("tail.bin")))
        return;
    auto* preview = steps::child<QPushButton>(scene, recovery, "PreviewPushButton");
    if (!preview)
        return;
    {
        steps::OpenFilePrompter prompter(scanFile);
        steps::whileModal(scene, [&] { steps::click(preview); }, [&](QWidget* box) {
            scene.save(box, QStringLiteral("recovery_drive_gone_preview"));
            steps::answer(box, QMessageBox::Close);
        });
        scene.settle();
        auto* load = steps::child<QToolButton>(scene, &window, "loadStructToolButton");
        if (!load)
            return;
        // The question over the scan shown, then the load's box.
        steps::whileMessageBoxes(scene, [&] { steps::click(load); }, 2, [&](QWidget* box, int n) {
            if (n == 1)
                scene.save(box, QStringLiteral("recovery_drive_gone_load"));
            steps::answer(box, n == 0 ? QMessageBox::Ok : QMessageBox::Close);
        });
    }
    waitFor([&] { return idle(window); });
    scene.settle();
}
