#pragma once
// The real main window for tests: settings kept away from the user's own, the program's
// identity, fonts and style, and fixture images standing in for drives.

#include <QString>
#include <QStringList>

#include <memory>

class AppWindow;
class QAbstractButton;
class QWidget;

namespace windowtest {

// Call once in initTestCase: test-mode settings and paths, the program's identity,
// resources, fonts and style.
void initApplication();

// Opens (and shows) the main window with `drives` as drives 0, 1, ... and waits until its
// first detection has ended. An entry may name a file that does not exist.
std::unique_ptr<AppWindow> openWindow(const QStringList& drives);

// Makes `path` an empty sparse file of `bytes` bytes, a drive that takes long to search;
// false when it cannot be made.
bool makeSparseDrive(const QString& path, qint64 bytes);

// A copy of `image` in `folder` (sparse, as the fixture is), so that no other test's mount
// of the fixture shows in the copy's partition names; empty when it cannot be made.
QString privateCopy(const QString& image, const QString& folder);

// Waits until no detection runs, the engine is idle and its signals have arrived.
bool waitForIdle(AppWindow& window, int timeoutMs = 30000);

// Presses `button`, drags the mouse off it and lets go there, as a user who changed their mind.
void pressAndDragOff(QAbstractButton* button);

// A child of `parent` by object name; null when there is none of that type.
template <typename T>
T* child(QWidget* parent, const char* name);

} // namespace windowtest

#include <QWidget>

template <typename T>
T* windowtest::child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}
