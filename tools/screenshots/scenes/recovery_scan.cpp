// The Scan step of the Data Recovery tab while an advanced scan of a 2 GiB partition runs:
// counters, current element, progress and time left.
#include "tools/screenshots/scenes/recovery_common.h"

#include <QLabel>
#include <QProgressBar>

using namespace recoveryscenes;

HALVORINE_SCENE(recovery_scan)
{
    AppWindow& window = scene.openWindow({QStringLiteral("recovery/busy.img")});
    RecoveryWidget* recovery = tab(window);
    if (!scanPartition(window, 0, 0, "DefaultPartRadioButton", false))
        return scene.fail(QStringLiteral("the partition of busy.img is not listed"));
    auto* timeLeft = child<QLabel>(recovery, "ScanTimeLeftValLabel");
    auto* progress = child<QProgressBar>(recovery, "ScanProgressBar");
    if (!waitFor([&]() { return progress->value() > 2 && !timeLeft->text().isEmpty(); }, 30000))
        scene.fail(QStringLiteral("the scan showed no progress"));
    else
        scene.save(&window, QStringLiteral("recovery_scan_running"));
    child<QPushButton>(recovery, "CancelScanPushButton")->click();
    waitFor([&]() { return !window.m_isBusy_b() && !recovery->m_hasThreads_b(); });
    scene.settle();
}
