// The report after a save, with its Details list naming each file not saved and why: into a
// folder that fills up and into one that refuses every file (a small file system is mounted;
// where that is not allowed the scene is left out with a note), and from a volume whose
// deleted files' clusters newer files took.
#include "app/AppWindow.h"
#include "tests/common/ToolRun.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/Prompter.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>

using namespace screenshots;

namespace {

// Qt's message boxes, and `folder` as the answer of every folder dialog.
class FolderPrompter : public QtPrompter {
public:
    explicit FolderPrompter(const QString& folder) : m_folder(folder) { Prompter::install(this); }
    ~FolderPrompter() override { Prompter::install(nullptr); }
    QString existingFolder(QWidget*, const QString&, const QString&) override { return m_folder; }

private:
    QString m_folder;
};

// Ticks the whole tree of the scanned tab, saves it into `folder` and takes the report with
// its Details shown as `picture`.
void saveAndShowReport(SceneContext& scene, RecoveryWidget* recovery, const QString& folder, const QString& picture)
{
    auto* save = recovery ? steps::child<QPushButton>(scene, recovery, "savePushButton") : nullptr;
    if (!save)
        return;
    recovery->m_getTreeModel()->item(0, 0)->setCheckState(Qt::Checked);
    scene.settle();
    FolderPrompter prompter(folder);
    steps::whileModal(scene, [&] { steps::click(save); }, [&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
            return scene.fail(QStringLiteral("the save ended without its report"));
        // Qt's "Show Details..." button is the box's only action button.
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::ActionRole)
                button->click();
        scene.settle(300);
        scene.save(box, picture);
        steps::answer(box, QMessageBox::Close);
    });
}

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
    saveAndShowReport(scene, steps::openScannedFolder(scene, 1, {}), stick, picture);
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
        saveAndShowReport(scene, recovery, tmp.path(), QStringLiteral("recovery_save_report_taken"));
}
