#pragma once
// What an engine needs around it in a test: the status and progress records, a logger and
// a sector reader on an image file, plus a flat listing of an element tree.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/StructureElement.h"

#include <QByteArray>

#include <QStringList>

class AbstractFileSystemClass;

struct EngineHarness {
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    IOAccessClass io;

    // Points the reader at `image` (not opened: scans open it themselves). With a log path,
    // every engine line goes there, which helps when a test fails.
    explicit EngineHarness(const QString& image, const QString& logPath = QString());

    // Hands the records, the reader and the logger to an engine (any class with the four setters).
    template <typename Engine>
    void attach(Engine& engine)
    {
        engine.m_setDisplayInfo_v(&display);
        engine.m_setIOAccess_v(&io);
        engine.m_setStatusInfo_v(&status);
        engine.m_setLogger_v(&logger);
    }

    // What `engine` saves of `elem`, with the reader opened around the save as the drive layer
    // opens it; the save's result in *result.
    QByteArray save(AbstractFileSystemClass& engine, STRUCTURE_ELEMENT* elem, quint32* result);
};

// What `engine` saves of `elem` through a reader its caller has opened; the result in *result.
QByteArray saveToBytes(AbstractFileSystemClass& engine, STRUCTURE_ELEMENT* elem, quint32* result);

// The order treeLines visits the children of a folder in: as linked, or reversed, which is
// what a tree looks like after it went through a scan file once.
enum class ChildOrder { Linked, Reversed };

// One line per element below `root`, depth first, children in `order`:
// "D|F<TAB>deleted<TAB>size<TAB>path" with the path joined by "/" from the root (the root
// itself is not listed; a size of all ones prints as -1).
QStringList treeLines(const STRUCTURE_ELEMENT* root, ChildOrder order = ChildOrder::Linked);

// The element at `path` below `root` ("a/b/c.txt"), or null.
STRUCTURE_ELEMENT* findByPath(STRUCTURE_ELEMENT* root, const QString& path);
