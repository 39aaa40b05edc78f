// The Save files step while the 4,000 files of a partition are written: current file, both
// progress bars and time left.
#include "tools/screenshots/scenes/recovery_common.h"

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>

using namespace recoveryscenes;

// Scans a partition, ticks the first top-level item of its tree and starts a save into a temporary
// folder, which is pictured in progress and then cancelled.
HALVORINE_SCENE(recovery_save)
{
    AppWindow& window = scene.openWindow({QStringLiteral("recovery/busy.img")});
    RecoveryWidget* recovery = tab(window);
    if (!scanPartition(window, 0, 0, "DeletedPartRadioButton", true))
        return scene.fail(QStringLiteral("the scan of busy.img did not end on its tree"));
    recovery->m_getTreeModel()->item(0, 0)->setCheckState(Qt::Checked);
    scene.settle();

    QTemporaryDir target;
    // Installs itself as the prompter, so the folder dialog opened by the click below gets the
    // target path at once.
    FolderPrompter prompter(target.path());
    child<QPushButton>(recovery, "savePushButton")->click();
    auto* timeLeft = child<QLabel>(recovery, "SaveTimeLeftValLabel");
    auto* total = child<QProgressBar>(recovery, "TotalProgressBar");
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    // Both must hold: a total of 3 with "00:01:30" passes, an empty time does not.
    if (!waitFor([&]() { return total->value() > 2 && time.match(timeLeft->text()).hasMatch(); }, 30000))
        scene.fail(QStringLiteral("the save showed no progress"));
    else
        scene.save(&window, QStringLiteral("recovery_save_running"));
    // Reached after a failure too, so the save is stopped before the target folder is removed on
    // return.
    child<QPushButton>(recovery, "CancelSavePushButton")->click();
    waitFor([&]() { return !window.m_isBusy_b() && !recovery->m_hasThreads_b(); });
    scene.settle();
}
