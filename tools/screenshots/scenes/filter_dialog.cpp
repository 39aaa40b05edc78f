// The filter dialog over a scanned folder of pictures: a name pattern, a size and a date
// condition typed in; then the element table with the filter on.
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

using namespace screenshots;

HALVORINE_SCENE(filter_dialog)
{
    RecoveryWidget* tab = steps::openScannedFolder(scene, 1, {QStringLiteral("Holiday 2023")});
    auto* filter = tab ? steps::child<QPushButton>(scene, tab, "FilterPushButton") : nullptr;
    if (!filter)
        return;
    steps::whileModal(scene, [&] { steps::click(filter); }, [&](QWidget* dialog) {
        auto* sizeType = steps::child<QComboBox>(scene, dialog, "SizeComboBox");
        auto* size = steps::child<QSpinBox>(scene, dialog, "SizeSpinBox1");
        auto* ok = steps::child<QPushButton>(scene, dialog, "OkPushButton");
        if (!sizeType || !size || !ok
            || !steps::typeConditions(scene, dialog, {"NameLineEdit", "DateComboBox", "DateEdit1", "DateEdit2"},
                                      QStringLiteral("*.png"), QDate(2023, 7, 1), QDate(2023, 7, 31)))
            return;
        sizeType->setCurrentIndex(3); // Larger than
        size->setValue(50);
        scene.settle();
        scene.save(dialog, QStringLiteral("filter_dialog"));
        steps::click(ok);
    });
    scene.settle();
    scene.save(tab->window(), QStringLiteral("filter_dialog_table"));
}
