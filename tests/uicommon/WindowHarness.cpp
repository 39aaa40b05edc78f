/*
 * Sets up the application, opens the real window over image files and hands it back only once it
 * is idle. Failures come back as null, false or an empty string, so a test must check the result
 * before going on.
 */
#include "tests/uicommon/WindowHarness.h"

#include "app/AppWindow.h"
#include "app/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTest>

namespace windowtest {

void initApplication()
{
    QStandardPaths::setTestModeEnabled(true);
    // The QApplication must already exist: the cast gives null otherwise, and the next lines
    // dereference it.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    startup::setIdentity(*app);
    startup::applyLook(*app);
}

std::unique_ptr<AppWindow> openWindow(const QStringList& drives)
{
    qputenv("HALVORINE_DRIVES", drives.join(QLatin1Char(':')).toLocal8Bit());
    auto window = std::make_unique<AppWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !waitForIdle(*window))
        return nullptr;
    return window;
}

bool makeSparseDrive(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(bytes);
}

QString privateCopy(const QString& image, const QString& folder)
{
    QFile in(image);
    const QString path = QDir(folder).filePath(QFileInfo(image).fileName());
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    const QByteArray zeros(1 << 16, '\0');
    for (qint64 at = 0; !in.atEnd(); at = in.pos()) {
        const QByteArray block = in.read(zeros.size());
        // Blocks of zeros are skipped, not written; the seek past them leaves a hole that reads as
        // zeros.
        if (block != zeros.left(block.size()) && (!out.seek(at) || out.write(block) != block.size()))
            return QString();
    }
    // Restores the length when the image ends in zeros: of 200000 bytes, a zero tail of 3392 is
    // never written.
    return out.resize(in.size()) ? path : QString();
}

bool waitForIdle(AppWindow& window, int timeoutMs)
{
    HardwareInterface& engine = window.m_hardwareInterface();
    // Twice in a row: the end of one operation may start a deferred one.
    for (int quiet = 0, waited = 0; quiet < 2; waited += 10) {
        if (waited > timeoutMs)
            return false;
        QTest::qWait(10);
        // One busy poll starts the count again: idle, busy, idle, idle returns after the fourth.
        // The wait before it runs the event loop, which delivers queued signals.
        quiet = (window.m_isBusy_b() || engine.isRunning()) ? 0 : quiet + 1;
    }
    return true;
}

void pressAndDragOff(QAbstractButton* button)
{
    const QPoint inside = button->rect().center();
    const QPoint outside(button->width() + 40, button->height() + 40);
    auto send = [button](QEvent::Type type, const QPoint& at, Qt::MouseButton which, Qt::MouseButtons held) {
        QMouseEvent event(type, at, button->mapToGlobal(at), which, held, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    };
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    // A move changes no button but still reports the left one as held, which makes it a drag.
    send(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

} // namespace windowtest
