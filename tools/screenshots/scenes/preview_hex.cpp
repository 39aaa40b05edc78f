// The preview window showing a file of no known kind as a hex dump: its start, and its end,
// where the last line shows the file's last bytes only.
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

using namespace screenshots;

HALVORINE_SCENE(preview_hex)
{
    RecoveryWidget* tab = steps::openScannedFolder(scene, 0, {});
    auto* preview = tab ? steps::child<QPushButton>(scene, tab, "PreviewPushButton") : nullptr;
    if (!preview || !steps::selectTableRow(scene, tab, QStringLiteral("Tax return 2023.pdf")))
        return;
    steps::whileModal(scene, [&] { steps::click(preview); }, [&](QWidget* dialog) {
        scene.save(dialog, QStringLiteral("preview_hex"));
        auto* text = steps::child<QTextBrowser>(scene, dialog, "PreviewTextBrowser");
        if (!text)
            return;
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        scene.settle();
        scene.save(dialog, QStringLiteral("preview_hex_end"));
    });
}
