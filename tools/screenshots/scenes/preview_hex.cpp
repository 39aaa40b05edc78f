// The preview window showing a file of no known kind as a hex dump.
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

using namespace screenshots;

HALVORINE_SCENE(preview_hex)
{
    RecoveryWidget* tab = steps::openScannedFolder(scene, 0, {});
    if (tab)
        steps::previewRow(scene, tab, QStringLiteral("Tax return 2023.pdf"), QStringLiteral("preview_hex"));
}
