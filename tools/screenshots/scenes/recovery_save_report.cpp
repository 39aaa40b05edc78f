// The report after a save, with its Details list naming each file not saved and why: into a
// folder that fills up and into one that refuses every file (a small file system is mounted;
// where that is not allowed the scene is left out with a note), and from a volume whose
// deleted files' clusters newer files took.
#include "app/AppWindow.h"
#include "tests/common/ToolRun.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QDebug>
#include <QDir>
#include <QRadioButton>
#include <QTemporaryDir>

using namespace screenshots;

namespace {

// Saves the whole partition into a tmpfs mounted with `options` and pictures the report as
// `picture`.
void saveReport(SceneContext& scene, const QString& options, const QString& picture)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    const QString stick = tmp.filePath(QStringLiteral("Recovered"));
    if (!QDir().mkpath(stick))
        return scene.fail(QStringLiteral("no folder for the saved files"));
    SmallTmpfs small(stick, options);
    if (!small.mounted()) {
        qInfo() << picture << ": left out, a small file system cannot be mounted here";
        return;
    }
    steps::saveAndShowReport(scene, steps::openScannedFolder(scene, 1, {}), stick, picture);
}

} // namespace

HALVORINE_SCENE(recovery_save_report)
{
    saveReport(scene, QStringLiteral("96k"), QStringLiteral("recovery_save_report"));
}

// A folder on a read-only file system: each file is named with the system's reason.
HALVORINE_SCENE(recovery_save_report_refused)
{
    saveReport(scene, QStringLiteral("96k,ro"), QStringLiteral("recovery_save_report_refused"));
}

// A volume whose deleted files' clusters newer files took.
HALVORINE_SCENE(recovery_save_report_taken)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/halvorine-scenes-XXXXXX"));
    AppWindow& window = scene.openWindow({QStringLiteral("samename/fat16.img")});
    auto* recovery = window.findChild<RecoveryWidget*>();
    auto* deleted = steps::child<QRadioButton>(scene, recovery, "DeletedPartRadioButton");
    if (!deleted || !steps::selectDrive(scene, window, 0, 0))
        return;
    deleted->setChecked(true);
    if (steps::scanSelected(scene, window))
        steps::saveAndShowReport(scene, recovery, tmp.path(), QStringLiteral("recovery_save_report_taken"));
}
