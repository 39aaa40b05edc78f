// The preview window showing a picture of a scanned partition.
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

using namespace screenshots;

HALVORINE_SCENE(preview_picture)
{
    RecoveryWidget* tab = steps::openScannedFolder(scene, 1, {QStringLiteral("Holiday 2023")});
    if (tab)
        steps::previewRow(scene, tab, QStringLiteral("Lake at dawn.png"), QStringLiteral("preview_picture"));
}
