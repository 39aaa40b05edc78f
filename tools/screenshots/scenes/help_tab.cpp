// The Help tab with the user guide: a chapter opened from the contents, then a keyword chosen
// in the index, then a keyword found on several pages with the page chooser it opens, and
// Back and Forward after it.
#include "app/AppWindow.h"
#include "app/HelpWidget.h"
#include "tools/screenshots/Scene.h"
#include "tools/screenshots/scenes/Steps.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpIndexWidget>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// The guide lies beside the program, next to its translations; the tool itself is elsewhere.
QString builtGuide() { return QFileInfo(QStringLiteral(HALVORINE_TRANSLATIONS_DIR)).path() + QStringLiteral("/documentation"); }

bool waitForGuide(screenshots::SceneContext& scene, QHelpEngine* engine)
{
    for (int i = 0; i < 100; ++i) {
        if (engine->contentModel()->rowCount() > 0 && !engine->contentModel()->isCreatingContents()
            && engine->indexModel()->rowCount() > 0 && !engine->indexModel()->isCreatingIndex())
            return true;
        scene.settle(50);
    }
    return false;
}

} // namespace

HALVORINE_SCENE(help_tab)
{
    AppWindow& window = scene.openWindow({QStringLiteral("disk/disk.img")});
    window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(3);
    auto* help = window.findChild<HelpWidget*>();
    auto* engine = help->findChild<QHelpEngine*>();
    if (engine->contentModel()->rowCount() == 0)
        help->m_openGuide_v({builtGuide()});
    if (!waitForGuide(scene, engine)) {
        scene.fail(QStringLiteral("the user guide was not found in %1").arg(builtGuide()));
        return;
    }

    // A click on a chapter of the contents opens it.
    QHelpContentWidget* contents = engine->contentWidget();
    QHelpContentModel* model = engine->contentModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex chapter = model->index(row, 0);
        if (model->data(chapter, Qt::DisplayRole).toString() == QLatin1String("Saving recovered files")) {
            contents->expand(chapter);
            contents->setCurrentIndex(chapter);
            scene.settle();
            QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualRect(chapter).center());
        }
    }
    scene.settle();
    scene.save(&window, QStringLiteral("help_contents"));

    // A keyword of the index opens the section it names.
    help->findChild<QTabWidget*>(QStringLiteral("HelpLinksTabWidget"))->setCurrentIndex(1);
    QHelpIndexWidget* index = engine->indexWidget();
    const int row = engine->indexModel()->stringList().indexOf(QStringLiteral("Preview"));
    index->setCurrentIndex(engine->indexModel()->index(row, 0));
    index->scrollTo(index->currentIndex(), QAbstractItemView::PositionAtCenter);
    index->activateCurrentItem();
    scene.settle();
    scene.save(&window, QStringLiteral("help_index"));

    // "Cancel" stands on three pages: the chooser asks which; the second is opened.
    const int cancel = engine->indexModel()->stringList().indexOf(QStringLiteral("Cancel"));
    index->setCurrentIndex(engine->indexModel()->index(cancel, 0));
    index->scrollTo(index->currentIndex(), QAbstractItemView::PositionAtCenter);
    const bool asked = screenshots::steps::whileModal(scene, [&] { index->activateCurrentItem(); }, [&](QWidget* chooser) {
        auto* pages = chooser->findChild<QListWidget*>();
        if (pages && pages->count() > 1)
            pages->setCurrentRow(1);
        scene.settle();
        scene.save(chooser, QStringLiteral("help_topic_chooser"));
        chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    if (!asked)
        return;
    scene.settle();
    scene.save(&window, QStringLiteral("help_history"));
    screenshots::steps::click(help->findChild<QPushButton*>(QStringLiteral("HelpBackPushButton")));
    scene.settle();
    scene.save(&window, QStringLiteral("help_history_back"));
}
