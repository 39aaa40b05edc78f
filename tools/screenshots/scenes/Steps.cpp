/*
 * Drives the application's window with simulated clicks, typed text and set values, and waits in
 * the event loop for the effects to show. Named children are looked up through childObject, which
 * fails the scene and yields null, so the steps only have to return. A scan works on the partition
 * selected before it, and opening a folder or ticking the tree needs a scanned tab. Dialogs are
 * met by a timer started before the click that opens them, because a modal dialog can hold that
 * click until it ends.
 */
#include "tools/screenshots/scenes/Steps.h"

#include "app/AppWindow.h"
#include "tools/screenshots/Scene.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace screenshots {
namespace steps {

// The condition is tested before the clock, so one that already holds returns at once without
// running any events. The limit is looked at only between polls, so a long event handler can
// stretch the wait beyond `ms`.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

QObject* childObject(SceneContext& scene, QObject* parent, const char* name, const QMetaObject& type)
{
    QObject* found = parent ? parent->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
    // The class check is what makes the static_cast in child() valid: an object with the right
    // name but another type counts as missing.
    if (!found || !found->inherits(type.className())) {
        scene.fail(QStringLiteral("no %1 named %2").arg(QString::fromLatin1(type.className()), QString::fromLatin1(name)));
        return nullptr;
    }
    return found;
}

bool selectDrive(SceneContext& scene, AppWindow& window, int drive, int partition)
{
    auto* tree = child<QTreeView>(scene, &window, "DriveTreeView");
    if (!tree)
        return false;
    tree->expandAll();
    QModelIndex row = tree->model()->index(drive, 0);
    // Partitions are child rows of their drive: drive 0 with partition 2 is row 2 below top-level
    // row 0, while the default of -1 stays on the drive itself.
    if (partition >= 0)
        row = tree->model()->index(partition, 0, row);
    if (!row.isValid()) {
        scene.fail(QStringLiteral("the drive tree has no row %1/%2").arg(drive).arg(partition));
        return false;
    }
    tree->setCurrentIndex(row);
    scene.settle(100);
    return true;
}

RecoveryWidget* scanSelected(SceneContext& scene, AppWindow& window)
{
    auto* tab = window.findChild<RecoveryWidget*>();
    // A missing tab needs no message of its own: child() gets a null parent and fails the scene.
    auto* scan = child<QPushButton>(scene, tab, "scanPushButton");
    auto* treePage = child<QWidget>(scene, tab, "tab_3");
    if (!tab || !scan || !treePage)
        return nullptr;
    click(scan);
    // The page alone is not enough: the tab must also be idle, without threads, and have rows in
    // its model, or the next step could walk a tree still being filled.
    const bool shown = waitUntil([&] {
        return tab->currentWidget() == treePage && !tab->m_isBusy_b() && !tab->m_hasThreads_b()
            && tab->m_getTreeModel()->rowCount() > 0;
    });
    if (!shown) {
        scene.fail(QStringLiteral("the scan did not end on the tree page"));
        return nullptr;
    }
    scene.settle();
    return tab;
}

RecoveryWidget* openScannedFolder(SceneContext& scene, int partition, const QStringList& folder)
{
    AppWindow& window = scene.openWindow({QStringLiteral("scenes/files.img")});
    if (!selectDrive(scene, window, 0, partition))
        return nullptr;
    RecoveryWidget* tab = scanSelected(scene, window);
    return tab && openFolder(scene, tab, folder) ? tab : nullptr;
}

bool openFolder(SceneContext& scene, RecoveryWidget* tab, const QStringList& path)
{
    auto* view = child<QTreeView>(scene, tab, "elemsTreeView");
    if (!view)
        return false;
    QStandardItemModel* model = tab->m_getTreeModel();
    // Row 0 is the root. With {"Holiday 2023"} the loop expands the root, finds the child of that
    // name and moves to it; an empty path leaves the root as the folder.
    QModelIndex folder = model->index(0, 0);
    for (const QString& name : path) {
        view->expand(folder); // fills the folder's children
        QModelIndex next;
        // Rows are counted after the expand above, since that is what creates them. The search
        // stops at the first exact match.
        for (int row = 0; row < model->rowCount(folder) && !next.isValid(); ++row)
            if (model->index(row, 0, folder).data().toString() == name)
                next = model->index(row, 0, folder);
        if (!next.isValid()) {
            scene.fail(QStringLiteral("no folder %1 in the element tree").arg(name));
            return false;
        }
        folder = next;
    }
    view->setCurrentIndex(folder);
    view->expand(folder);
    view->scrollTo(folder);
    scene.settle();
    return true;
}

bool selectTableRow(SceneContext& scene, RecoveryWidget* tab, const QString& name)
{
    auto* view = child<QTreeView>(scene, tab, "elemsTableView");
    if (!view)
        return false;
    const QAbstractItemModel* model = view->model();
    // Compares the text of column 0 and takes the first exact match, so of two rows with the same
    // name the upper one is chosen.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == name) {
            view->setCurrentIndex(index);
            view->scrollTo(index);
            scene.settle(100);
            return true;
        }
    }
    scene.fail(QStringLiteral("no row %1 in the element table").arg(name));
    return false;
}

bool previewRow(SceneContext& scene, RecoveryWidget* tab, const QString& name, const QString& picture)
{
    // The row is made current before the click. The callback only saves the picture, so whileModal
    // closes the preview window.
    auto* preview = child<QPushButton>(scene, tab, "PreviewPushButton");
    if (!preview || !selectTableRow(scene, tab, name))
        return false;
    // The engine writes the preview file at once; the window opens from the event loop.
    return whileModal(scene, [&] { click(preview); }, [&](QWidget* dialog) { scene.save(dialog, picture); });
}

bool saveAndShowReport(SceneContext& scene, RecoveryWidget* tab, const QString& folder, const QString& picture)
{
    auto* save = tab ? child<QPushButton>(scene, tab, "savePushButton") : nullptr;
    if (!save)
        return false;
    tab->m_getTreeModel()->item(0, 0)->setCheckState(Qt::Checked);
    scene.settle();
    // Must live until whileModal returns, because the folder is asked for while the click on the
    // save button is being handled. Its destructor removes it again on return.
    FolderPrompter prompter(folder);
    return whileModal(scene, [&] { click(save); }, [&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
            return scene.fail(QStringLiteral("the save ended without its report"));
        // Qt's "Show Details..." button is the box's only action button.
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::ActionRole)
                button->click();
        scene.settle(300);
        scene.save(box, picture);
        // If the box has no Close button this does nothing, and whileModal closes the box instead.
        answer(box, QMessageBox::Close);
    });
}

bool typeConditions(SceneContext& scene, QWidget* dialog, const ConditionFields& fields, const QString& pattern,
                    const QDate& from, const QDate& to)
{
    // All four fields are looked up before the test, so each missing one is reported in the same
    // run.
    auto* name = child<QLineEdit>(scene, dialog, fields.name);
    auto* dateType = child<QComboBox>(scene, dialog, fields.dateType);
    auto* first = child<QDateEdit>(scene, dialog, fields.from);
    auto* second = child<QDateEdit>(scene, dialog, fields.to);
    if (!name || !dateType || !first || !second)
        return false;
    name->setFocus();
    // Typing replaces a selection, so a pattern left in the field does not end up in front of the
    // new one.
    name->selectAll();
    QTest::keyClicks(name, pattern);
    // Chosen by position, so this depends on the order of the entries in the combo box.
    dateType->setCurrentIndex(4); // Between
    first->setDate(from);
    second->setDate(to);
    return true;
}

bool whileModal(SceneContext& scene, const std::function<void()>& open, const std::function<void(QWidget*)>& shown)
{
    // A dialog may already be open when this is called, for instance when a step starts from
    // inside one. Only a modal widget other than this one counts as the new dialog.
    QWidget* before = QApplication::activeModalWidget();
    bool handled = false;
    bool came = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == before) {
            // Gives up after 20 s by setting `handled` with `came` still false. The wait below
            // allows 25 s, so this limit normally ends it first.
            if (clock.elapsed() > 20000) {
                poll.stop();
                handled = true;
            }
            return;
        }
        // Stopped before the callback, so one call handles one dialog, even when `shown` opens
        // another.
        poll.stop();
        // The waits below run events, which may delete the dialog; the guarded pointer turns null
        // then and `shown` is skipped.
        const QPointer<QWidget> dialog(modal);
        if (!QTest::qWaitForWindowExposed(modal))
            scene.fail(QStringLiteral("the dialog %1 was not shown").arg(modal->objectName()));
        scene.settle(300);
        came = true;
        if (dialog)
            shown(dialog);
        if (dialog && dialog->isVisible())
            dialog->close();
        // Set last, so the wait below does not end before the callback has finished and the dialog
        // is closed.
        handled = true;
    });
    // Must come before open(): a dialog run with exec() keeps open() from returning, and the timer
    // then fires from the dialog's own event loop.
    poll.start();
    open();
    waitUntil([&] { return handled; }, 25000);
    poll.stop();
    if (!came)
        scene.fail(QStringLiteral("no dialog came"));
    return came;
}

bool whileMessageBoxes(SceneContext& scene, const std::function<void()>& open, int count,
                       const std::function<void(QWidget*, int)>& shown)
{
    int n = 0;
    QTimer poll;
    poll.setInterval(50);
    // Polled from every event loop, also from the one of a box already open.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Other modal widgets fail the cast and are passed over until a message box is on top.
        // Boxes after the first `count` are left to the caller.
        if (!box || !box->isVisible() || n >= count)
            return;
        const QPointer<QWidget> dialog(box);
        if (!QTest::qWaitForWindowExposed(box))
            scene.fail(QStringLiteral("the message box was not shown"));
        scene.settle(300);
        if (dialog)
            shown(dialog, n);
        // Raised after the callback, so with a count of 2 the boxes get numbers 0 and 1. The
        // callback must end its box: one still open at the next tick would be taken for the next
        // box.
        ++n;
    });
    poll.start();
    open();
    if (!waitUntil([&] { return n >= count; }, 60000)) {
        scene.fail(QStringLiteral("%1 of %2 message boxes came").arg(n).arg(count));
        return false;
    }
    return true;
}

bool openMainTab(SceneContext& scene, AppWindow& window, int index)
{
    auto* tabs = child<QTabWidget>(scene, &window, "tabWidget");
    if (!tabs)
        return false;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    scene.settle();
    // A click on a disabled tab changes nothing, so the result is checked rather than assumed.
    if (tabs->currentIndex() != index) {
        scene.fail(QStringLiteral("main tab %1 did not open").arg(index));
        return false;
    }
    return true;
}

bool followCopy(SceneContext& scene, AppWindow& window, QTabWidget* tab, QAbstractButton* start,
                QProgressBar* progress, const QString& name)
{
    const bool asked = whileModal(scene, [&] { click(start); }, [&](QWidget* question) {
        scene.save(question, name + QStringLiteral("_question"));
        answer(question, QMessageBox::Yes);
    });
    if (!asked)
        return false;
    // Far enough into the copy that the time left means something, not yet at its end.
    if (!waitUntil([&] { return progress->value() >= 5 || tab->currentIndex() == 2; }) || tab->currentIndex() != 1) {
        // Also reached when the tab is already on page 2, its summary: the copy was too quick to
        // be pictured on page 1. largeDisk supplies a drive big enough to avoid that.
        scene.fail(QStringLiteral("%1: the copy was not seen running").arg(name));
        return false;
    }
    scene.save(&window, name + QStringLiteral("_progress"));
    if (!waitUntil([&] { return tab->currentIndex() == 2; }, 300000)) {
        scene.fail(QStringLiteral("%1: the copy did not end").arg(name));
        return false;
    }
    // A clone ends with a drive detection: the picture shows the window once it is over.
    waitUntil([&] { return !window.m_isBusy_b(); });
    scene.settle(300);
    scene.save(&window, name + QStringLiteral("_summary"));
    return true;
}

void answer(QWidget* dialog, int button)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    // Null for a dialog that is no message box or lacks this button; nothing is pressed then and
    // the dialog stays open.
    QAbstractButton* pressed = box ? box->button(QMessageBox::StandardButton(button)) : nullptr;
    if (pressed)
        click(pressed);
}

QString largeDisk(SceneContext& scene, const QString& folder)
{
    const QString disk = QDir(folder).filePath(QStringLiteral("family-disk.img"));
    // The shift is done in 64 bits, 2 << 30 = 2147483648, because the result does not fit a 32-bit
    // int.
    if (!sparseCopy(scene.fixture(QStringLiteral("scenes/files.img")), disk, qint64(2) << 30)) {
        scene.fail(QStringLiteral("cannot write %1").arg(disk));
        return QString();
    }
    return disk;
}

bool sparseCopy(const QString& from, const QString& to, qint64 bytes)
{
    QFile in(from);
    QFile out(to);
    // Truncating matters for correctness: skipped blocks must read as zeros, not as what an older
    // file at `to` held there.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray zeros(1 << 16, '\0');
    // `at` is the offset where the current block starts. With blocks of 65536 bytes the third one
    // starts at 131072, and it is written there even if the first two were skipped.
    for (qint64 at = 0; !in.atEnd(); at = in.pos()) {
        const QByteArray block = in.read(zeros.size());
        // The last block may be shorter, so it is compared with as many zeros as it has bytes. A
        // block of zeros is not written; seeking past it leaves a gap that reads back as zeros.
        if (block != zeros.left(block.size()) && (!out.seek(at) || out.write(block) != block.size()))
            return false;
    }
    // Sets the final length, which the loop leaves too short when the image ends in zeros. The
    // larger size wins, so the default of 0 keeps the image's own size and never cuts it.
    return out.resize(qMax(bytes, in.size()));
}

} // namespace steps
} // namespace screenshots
