#pragma once
// What the Data Recovery tab tests share: a tab on a real engine, drives detected from image
// files, waiting for the tab's work to end, and finding widgets and tree items by name.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardwareInterface.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "ui/recovery/FoundPartModel.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QList>
#include <QSortFilterProxyModel>
#include <QStandardItem>
#include <QString>
#include <QtTest>

#include <functional>
#include <memory>

// Spins the event loop until `done` holds; false after `ms`.
bool waitUntil(const std::function<bool()>& done, int ms = 60000);

// The engine with `images` standing in for drives 0, 1, ...; the records of the last
// detection in the order the engine announced them (a drive, then its partitions).
struct EngineOnImages {
    HardwareInterface hw;
    QList<DRIVE_INFO*> records;
    bool detect(const QStringList& images);
    DRIVE_INFO* partition(quint8 drive, quint8 index) const;
    DRIVE_INFO* drive(quint8 drive) const;
};

// A tab as the main window sets it up: engine, settings, the two default presets. It counts
// the activity signals it emits.
struct TabOnEngine {
    explicit TabOnEngine(HardwareInterface* hw);
    HardwareInterface* hw;
    std::unique_ptr<RecoveryWidget> tab;
    QList<int> started, stopped;
    int refreshes = 0;
    template <class T> T* widget(const char* name) const { return tab->findChild<T*>(QString::fromLatin1(name)); }
    // Waits until the tab has no operation, no thread and no running engine.
    bool waitIdle(int ms = 60000);
    // Scans `part` through the Scan button with the Options preset `preset`, to the end.
    bool scan(DRIVE_INFO* part, const char* preset = "DeletedPartRadioButton");
    QStandardItem* treeItem(const QString& path) const; // "Root/Photos/Summer 2015"
    int pageAt(int position) const;
    // The models behind the views, found by the views' object names.
    QSortFilterProxyModel* table() const;
    FoundPartModel* found() const;
};

// Declares the prompter that answers for the user, the engine with the images that follow as
// its drives ({disk, wiped}), and the tab on it, as most tests begin; a failed detection ends
// the test. A macro, so that QVERIFY can end the test and the three stay plain locals.
#define TAB_ON_IMAGES(prompter, engine, tab, ...) \
    ScriptedPrompter prompter;                    \
    EngineOnImages engine;                        \
    QVERIFY(engine.detect(__VA_ARGS__));          \
    TabOnEngine tab(&engine.hw)
