// The search dialog: its settings with a pattern and a date range, its results after the
// search from the root, and the tab after "Show selected" has gone to one of them.
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"
#include "ui/recovery/RecoveryWidget.h"
#include "ui/recovery/SearchDialog.h"

#include <QPushButton>
#include <QTreeView>

using namespace screenshots;

HALVORINE_SCENE(search_dialog)
{
    RecoveryWidget* tab = steps::openScannedFolder(scene, 1, {});
    auto* search = tab ? steps::child<QPushButton>(scene, tab, "SearchPushButton") : nullptr;
    if (!search)
        return;
    steps::whileModal(scene, [&] { steps::click(search); }, [&](QWidget* shown) {
        auto* dialog = qobject_cast<SearchDialog*>(shown);
        auto* start = steps::child<QPushButton>(scene, shown, "SearchStartPushButton");
        auto* results = steps::child<QTreeView>(scene, shown, "SearchTreeView");
        auto* show = steps::child<QPushButton>(scene, shown, "SearchShowPushButton");
        if (!dialog || !start || !results || !show
            || !steps::typeConditions(scene, shown,
                                      {"SearchNameLineEdit", "SearchDateComboBox", "SearchDateEdit1", "SearchDateEdit2"},
                                      QStringLiteral("*.png"), QDate(2023, 7, 1), QDate(2023, 8, 31)))
            return;
        scene.settle();
        scene.save(shown, QStringLiteral("search_dialog_settings"));

        steps::click(start);
        if (!steps::waitUntil([&] { return !dialog->m_isSearching_b(); })) {
            scene.fail(QStringLiteral("the search did not end"));
            return;
        }
        scene.settle();
        // The hit to go to lies in a folder below the root.
        const QAbstractItemModel* model = results->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == QLatin1String("Lake at dawn.png"))
                results->setCurrentIndex(model->index(row, 0));
        if (!results->currentIndex().isValid()) {
            scene.fail(QStringLiteral("the search did not find the picture"));
            return;
        }
        scene.settle();
        scene.save(shown, QStringLiteral("search_dialog_results"));
        steps::click(show);
    });
    scene.settle();
    scene.save(tab->window(), QStringLiteral("search_dialog_shown"));
}
