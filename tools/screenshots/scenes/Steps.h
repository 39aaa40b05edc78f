#pragma once
// What the scenes of the dialogs and the copy tabs do as a user would: pick a drive or
// partition, scan it, open a folder, pick a row, open a modal dialog and act in it while it
// is on screen. Each step fails the scene with a reason (and returns false or null) when the
// window does not get where it should.

#include "ui/Prompter.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class AppWindow;
class QAbstractButton;
class QObject;
class QProgressBar;
class QTabWidget;
class QWidget;
class RecoveryWidget;

namespace screenshots {

class SceneContext;

namespace steps {

// Spins the event loop until `done` holds; false after `ms` milliseconds.
bool waitUntil(const std::function<bool()>& done, int ms = 30000);

// Presses and releases the mouse in the middle of `button`.
void click(QAbstractButton* button);

// The child of `parent` of type T by object name; fails the scene when there is none (also
// when `parent` is null).
template <typename T>
T* child(SceneContext& scene, QObject* parent, const char* name);
QObject* childObject(SceneContext& scene, QObject* parent, const char* name, const QMetaObject& type);

// Makes a row of the drive tree current: drive `drive`, or its partition `partition`.
bool selectDrive(SceneContext& scene, AppWindow& window, int drive, int partition = -1);

// Scans the partition selected in the drive tree with the tab's default options and waits
// until its element tree is shown; the Data Recovery tab, or null.
RecoveryWidget* scanSelected(SceneContext& scene, AppWindow& window);

// Opens the window on the scenes' disk ("scenes/files.img"), scans its partition
// `partition` and shows the folder at `folder` below "Root"; the Data Recovery tab, or null.
RecoveryWidget* openScannedFolder(SceneContext& scene, int partition, const QStringList& folder);

// Makes the folder at `path` below "Root" ({"Holiday 2023"}; empty for the root) current in
// the tab's element tree, which lists it in the table.
bool openFolder(SceneContext& scene, RecoveryWidget* tab, const QStringList& path);

// Makes the table row named `name` current.
bool selectTableRow(SceneContext& scene, RecoveryWidget* tab, const QString& name);

// Previews the table row named `name` with the Preview button and saves the preview window
// as `picture`.
bool previewRow(SceneContext& scene, RecoveryWidget* tab, const QString& name, const QString& picture);

// The fields of a filter or search dialog, by object name: the name pattern, and the date
// type with its two dates.
struct ConditionFields {
    const char* name;
    const char* dateType;
    const char* from;
    const char* to;
};
// Types `pattern` into the name field and sets the date row to "Between" `from` and `to`.
bool typeConditions(SceneContext& scene, QWidget* dialog, const ConditionFields& fields, const QString& pattern,
                    const QDate& from, const QDate& to);

// Runs `open`, which opens a modal dialog (at once or from the event loop); `shown` gets the
// dialog once it is on screen and ends it. A dialog `shown` leaves open is closed after it.
// False when no dialog came.
bool whileModal(SceneContext& scene, const std::function<void()>& open,
                const std::function<void(QWidget* dialog)>& shown);

// Runs `open`, then hands each of the next `count` message boxes that come to `shown` (with
// its number from 0), which ends it. Other modal dialogs in between, such as the progress of a
// tree being built, are left alone. False when fewer boxes came.
bool whileMessageBoxes(SceneContext& scene, const std::function<void()>& open, int count,
                       const std::function<void(QWidget* box, int n)>& shown);

// Makes main tab `index` of the window current with a click on its tab.
bool openMainTab(SceneContext& scene, AppWindow& window, int index);

// A copy tab's road from Destination: presses `start`, saves the question asked
// (<name>_question) and answers Yes, saves the window while the copy runs (<name>_progress)
// and once the tab shows its Summary (<name>_summary).
bool followCopy(SceneContext& scene, AppWindow& window, QTabWidget* tab, QAbstractButton* start,
                QProgressBar* progress, const QString& name);

// Answers the message box `dialog` with its button `button` (a QMessageBox::StandardButton).
void answer(QWidget* dialog, int button);

// The scenes' disk grown to 2 GiB in `folder`, a drive that takes a few seconds to copy, so
// that a copy can be seen running; empty when it cannot be made.
QString largeDisk(SceneContext& scene, const QString& folder);

// Ticks the whole element tree of the scanned tab, saves it into `folder` and pictures the
// report it ends with, its Details shown, as `picture`. False when no report came.
bool saveAndShowReport(SceneContext& scene, RecoveryWidget* tab, const QString& folder, const QString& picture);

// Qt's message boxes, and `folder` as the answer of every folder dialog; installed while it
// lives.
class FolderPrompter : public QtPrompter {
public:
    explicit FolderPrompter(const QString& folder) : m_folder(folder) { Prompter::install(this); }
    ~FolderPrompter() override { Prompter::install(nullptr); }
    QString existingFolder(QWidget*, const QString&, const QString&) override { return m_folder; }

private:
    QString m_folder;
};

// Qt's message boxes, and `file` as the answer of every open-file dialog; installed while it
// lives.
class OpenFilePrompter : public QtPrompter {
public:
    explicit OpenFilePrompter(const QString& file) : m_file(file) { Prompter::install(this); }
    ~OpenFilePrompter() override { Prompter::install(nullptr); }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return m_file; }

private:
    QString m_file;
};

// A copy of the image `from` at `to`, sparse where the image has zeros, extended (sparse) to
// `bytes` when that is larger; false when it cannot be written.
bool sparseCopy(const QString& from, const QString& to, qint64 bytes = 0);

} // namespace steps
} // namespace screenshots

template <typename T>
T* screenshots::steps::child(SceneContext& scene, QObject* parent, const char* name)
{
    return static_cast<T*>(childObject(scene, parent, name, T::staticMetaObject));
}
