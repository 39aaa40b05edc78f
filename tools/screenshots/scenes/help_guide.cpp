// The Help tab with the user guide: a page opened from the contents, then one opened from
// the keyword index.
#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QListView>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

using namespace screenshots;

namespace {

// The row of `view` whose text is `text` (below `parent`), made current as by a click.
QModelIndex pick(QAbstractItemView* view, const QString& text, const QModelIndex& parent = QModelIndex())
{
    const QAbstractItemModel* model = view->model();
    // Looks only at the direct children of `parent`, in column 0, and takes the first whose text
    // matches exactly.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == text) {
            // The click goes to a position in the viewport, so the row has to be scrolled into
            // view before its rectangle is taken.
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
            return index;
        }
    }
    // An invalid index tells the caller that no row matched and nothing was clicked.
    return QModelIndex();
}

} // namespace

// Each half notes the browser's address, opens a page, and fails the scene if the address is
// unchanged, so neither picture is saved without a page change.
HALVORINE_SCENE(help_guide)
{
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img")});
    if (!steps::openMainTab(scene, window, AppWindow::TAB_HELP))
        return;
    auto* links = steps::child<QTabWidget>(scene, &window, "HelpLinksTabWidget");
    // A missing tab widget leaves all three pointers null, so the one check below covers it too.
    auto* browser = links ? window.findChild<QTextBrowser*>() : nullptr;
    auto* contents = links ? qobject_cast<QTreeView*>(links->widget(0)) : nullptr;
    auto* index = links ? qobject_cast<QListView*>(links->widget(1)) : nullptr;
    if (!browser || !contents || !index) {
        scene.fail(QStringLiteral("the Help tab has no contents, index or page view"));
        return;
    }
    // The help engine builds both lists in the background.
    if (!steps::waitUntil([&] { return contents->model()->rowCount() > 0 && index->model()->rowCount() > 0; }, 10000)) {
        scene.fail(QStringLiteral("the guide has no contents: is it built beside the tool (documentation/)?"));
        return;
    }
    const QUrl start = browser->source();
    const QModelIndex chapter = pick(contents, QStringLiteral("After data loss"));
    // The chapter may be invalid here; that is tested only after the wait, together with the
    // address.
    contents->expand(chapter);
    scene.settle(500);
    if (!chapter.isValid() || browser->source() == start) {
        scene.fail(QStringLiteral("no page opened from the contents"));
        return;
    }
    scene.save(&window, QStringLiteral("help_guide_contents"));

    QTabBar* bar = links->tabBar();
    // The index is page 1 of the tab widget and must be in front before its rows can be clicked.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    // Read again, because the contents click has already moved the browser away from `start`.
    const QUrl before = browser->source();
    if (!pick(index, QStringLiteral("Drive Clone")).isValid()) {
        scene.fail(QStringLiteral("no keyword \"Drive Clone\" in the index"));
        return;
    }
    QTest::keyClick(index, Qt::Key_Return);
    scene.settle(500);
    if (browser->source() == before) {
        scene.fail(QStringLiteral("no page opened from the index"));
        return;
    }
    scene.save(&window, QStringLiteral("help_guide_index"));
}
