#pragma once
// What the tests of the Disk Image and Drive Clone tabs share: an engine that detects image
// files standing in for drives, the two tabs with the widgets a user touches, a copy held in
// its first write, file hashes, patterned files, and loop devices and mounts that a test sets
// up and takes down again.

#include "engine/drive/HardwareInterface.h"
#include "tests/common/BadSectors.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "ui/copy/CloneWidget.h"
#include "ui/copy/ImageWidget.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QLabel>
#include <QSemaphore>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QTreeView;

namespace copyui {

// The engine with `paths` as drives 0, 1, ... (through HALVORINE_DRIVES); detection has
// finished when detect() returns true.
class Drives {
public:
    ~Drives();
    bool detect(const QStringList& paths);
    HardwareInterface* hw() { return m_hw.get(); }
    DRIVE_INFO* drive(quint8 index) { return m_hw->m_getDriveInfo_pDRV(index, PART_INDEX_DRIVE); }
    DRIVE_INFO* partition(quint8 drive, quint8 index) { return m_hw->m_getDriveInfo_pDRV(drive, index); }

private:
    std::unique_ptr<HardwareInterface> m_hw = std::make_unique<HardwareInterface>();
};

// The child widget of `parent` called `name`; a test without it cannot go on.
template <class T>
T* widgetNamed(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}
inline QString labelText(QWidget* parent, const char* name) { return widgetNamed<QLabel>(parent, name)->text(); }

// The Disk Image tab with the engine and a source, and the few widgets a user touches.
struct ImageTab {
    ImageTab(HardwareInterface* hw, DRIVE_INFO* source, DRIVE_INFO* drive = nullptr);
    template <class T>
    T* child(const char* name)
    {
        return widgetNamed<T>(&widget, name);
    }
    void choose(const QString& folder, const QString& name);
    QString text(const char* label) { return labelText(&widget, label); }
    void create();
    // Images into `name` in `folder`, Yes to the question, and waits for the end.
    bool copyTo(const QString& folder, const QString& name);

    ImageWidget widget;
};

// The Drive Clone tab with the engine and a source, and its list of destinations.
struct CloneTab {
    CloneTab(HardwareInterface* hw, DRIVE_INFO* source, DRIVE_INFO* drive = nullptr);
    QTreeView* list();
    // The paths of the offered drives, and of the partitions under them as "path#index".
    QStringList offered();
    // Makes the row of `record` current; false when it is not listed.
    bool choose(const DRIVE_INFO* record);
    QString text(const char* label) { return labelText(&widget, label); }
    void clone();
    // Clones onto `destination`, Yes to the question, and waits for the end; false when it is
    // not listed or the clone did not end.
    bool cloneOnto(const DRIVE_INFO* destination);

    CloneWidget widget;
};

// SHA-256 of a file's bytes (of the file a link points to); empty when it cannot be read.
QByteArray fileHash(const QString& path);
// The bytes of `path` from `offset`, `length` of them.
QByteArray fileBytes(const QString& path, qint64 offset, qint64 length);
// A file of `size` bytes that differ from sector to sector and from `seed` to `seed`.
bool writePatternFile(const QString& path, qint64 size, char seed);
// Copies `from` to `to`, replacing `to`.
bool copyFile(const QString& from, const QString& to);

// Loop devices and mounts of one test, undone in reverse order when it ends; only what this
// object set up is ever detached or unmounted.
class Mounts {
public:
    ~Mounts();
    // A loop device over `file` (from byte `offset`, `size` bytes when not 0); empty when none.
    QString attach(const QString& file, quint64 offset = 0, quint64 size = 0);
    bool mount(const QStringList& args, const QString& dir);

private:
    std::vector<std::function<void()>> m_undo;
};

// A loop device over the plain file `file` whose disk goes away at a chosen place of a copy,
// as a disk pulled out does: at the first read at or past the byte given to goAwayAt, the file
// is emptied and the device's size read again (losetup -c), so that from then on the device
// is 0 bytes long. Every read reaches the real device; a thin layer served under the device's
// path only watches where they go, so that the disk leaves while the copy waits for a read.
class VanishingLoop {
public:
    explicit VanishingLoop(const QString& file);
    ~VanishingLoop();
    VanishingLoop(const VanishingLoop&) = delete;
    VanishingLoop& operator=(const VanishingLoop&) = delete;

    bool isReady() const { return m_loop.isReady(); }
    QString skipReason() const { return m_loop.skipReason(); }
    QString device() const { return m_loop.device(); }
    void goAwayAt(quint64 byte);

    struct Trigger;

private:
    QString m_file;
    LoopDevice m_loop;
    std::shared_ptr<Trigger> m_trigger;
};

// A source drive, standing for the file `file`, that goes away during a copy: a failing disk
// (badsectorfs) whose every request from a chosen sector on fails with `error` (ENXIO,
// ENOTCONN), each refusal taking 100 ms as a disk's own retries do; or, for `error` 0, a
// VanishingLoop over the file.
class LeavingDrive {
public:
    LeavingDrive(const QString& file, int error);
    bool isReady() const { return m_disk ? m_disk->isReady() : m_loop->isReady(); }
    QString skipReason() const { return m_disk ? m_disk->skipReason() : m_loop->skipReason(); }
    // What the engine opens as the drive.
    QString path() const { return m_disk ? m_disk->path() : m_loop->device(); }
    // From now on the drive goes away at the first read of sector `sector` or beyond.
    bool goAwayAt(quint64 sector);
    // The requests refused after it went (each would cost a real disk its error time); 0 for
    // the loop device, whose emptied file refuses nothing.
    quint64 requestsAfterVanish() const { return m_disk ? m_disk->requestsAfterVanish() : 0; }

private:
    int m_error;
    std::unique_ptr<BadSectorDisk> m_disk;
    std::unique_ptr<VanishingLoop> m_loop;
};

// The rows of a table of drives that go away at sector 640 of a copy, with the columns
// "error" (for LeavingDrive), "language", and "result" and "incomplete": the Summary's texts
// in that language, `incomplete` and `incompletePt` the tab's note that its destination is
// incomplete (320.00 KB of 4.00 MB written).
void addLeavingDriveRows(const QString& incomplete, const QString& incompletePt);

// A destination served from memory at `path` (it wins over a file of that name) whose first
// write waits until releaseLater() lets it go: a copy that is surely still running when the
// test acts on it.
class HeldTarget {
public:
    explicit HeldTarget(const QString& path);
    ~HeldTarget();
    // Lets the held write go after `ms` milliseconds, from another thread, so that the test
    // can block its own thread on the copy meanwhile.
    void releaseLater(int ms);
    // Waits until the copy is held in its first write; false after 30 s.
    bool waitUntilHeld();

private:
    QString m_path;
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_held = std::make_shared<QSemaphore>();
    std::thread m_releaser;
};

// A destination served from memory at `path` that takes `room` bytes, then fails every write
// with ENOSPC; it counts the writes it was asked for.
class FullTarget {
public:
    FullTarget(const QString& path, quint64 room);
    ~FullTarget();
    int writes() const { return *m_writes; }

private:
    QString m_path;
    std::shared_ptr<std::atomic<int>> m_writes = std::make_shared<std::atomic<int>>(0);
};

// A copy of drive 0 started through the tab's button, the question answered Yes, and held in
// its first write: on the Disk Image tab into the image file `target`, or on the Drive Clone
// tab onto drive 1, the file `target` patterned from `seed` and as large as the source.
struct HeldCopy {
    enum Tab { Image, Clone };
    bool start(Tab tab, const QString& source, const QString& target, char seed = 'h');
    CopyTabWidget& widget();
    QString text(const char* label) { return labelText(&widget(), label); }

    Drives drives;
    // The drive detections the tab asked for; a clone asks once it has written.
    int detectionsAsked = 0;
    std::unique_ptr<ImageTab> image;
    std::unique_ptr<CloneTab> clone;
    std::unique_ptr<HeldTarget> held;
    ScriptedPrompter prompter;
};

} // namespace copyui
