#pragma once
// Driving scan saves and loads through the worker in tests: detection, a partition scan, a
// save and a load, with every signal of the worker recorded in the order it arrived.

#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "tests/common/EngineHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <vector>

namespace scantest {

// Lets the queued signals of a finished operation arrive.
inline void drain(HardwareInterface& hw)
{
    hw.wait(600000);
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::processEvents();
}

// Every signal of the worker, in the order it arrived, with what it carried.
struct Events {
    QStringList order;
    QList<DRIVE_INFO*> drives;     // m_addDrive
    QList<DRIVE_INFO*> partitions; // m_addPartition
    QList<STRUCTURE_ELEMENT*> trees;
    bool loaded = false, saved = false;
    quint16 code = 0;
    DRIVE_INFO* record = nullptr;
    bool ok = false;
    quint32 saveResult = 0;
    quint8 operationAtEnd = 255, stoppedAtEnd = 255;
    quint8 progressAtStart = 255; // as a progress poll starting with the operation reads it
};

class Recorder {
public:
    explicit Recorder(HardwareInterface& hw) : m_hw(hw)
    {
        QObject::connect(&hw, &HardwareInterface::m_addDrive, &m_context, [this](DRIVE_INFO* d) {
            events.order << QStringLiteral("addDrive");
            events.drives << d;
        });
        QObject::connect(&hw, &HardwareInterface::m_addPartition, &m_context, [this](DRIVE_INFO* d) {
            events.order << QStringLiteral("addPartition");
            events.partitions << d;
        });
        QObject::connect(&hw, &HardwareInterface::m_buildTree, &m_context, [this](STRUCTURE_ELEMENT* root) {
            events.order << QStringLiteral("buildTree");
            events.trees << root;
        });
        QObject::connect(&hw, &HardwareInterface::m_loadingStructFinished, &m_context,
                         [this](quint16 code, DRIVE_INFO* record, bool ok) {
                             events.order << QStringLiteral("loadingStructFinished");
                             events.loaded = true;
                             events.code = code;
                             events.record = record;
                             events.ok = ok;
                             atEnd();
                         });
        QObject::connect(&hw, &HardwareInterface::m_savingStructFinished, &m_context, [this](quint32 result) {
            events.order << QStringLiteral("savingStructFinished");
            events.saved = true;
            events.saveResult = result;
            atEnd();
        });
    }
    void clear() { events = Events(); }
    Events events;

private:
    void atEnd()
    {
        events.operationAtEnd = m_hw.m_getOperation_u8();
        events.stoppedAtEnd = m_hw.m_getStopped_u8();
    }
    HardwareInterface& m_hw;
    QObject m_context;
};

// Detects the drives: `drives` as the physical ones (HALVORINE_DRIVES), then the image files.
inline bool detect(HardwareInterface& hw, const QString& drives, const QStringList& images = {})
{
    qputenv("HALVORINE_DRIVES", drives.toLocal8Bit());
    for (const QString& image : images)
        hw.m_addImageFile_v(image);
    if (hw.m_startGetDrives_u32() != 0)
        return false;
    drain(hw);
    return hw.m_getDriveCount_u8() > 0;
}

inline STRUCTURE_ELEMENT* scan(HardwareInterface& hw, quint8 drive, quint8 part, quint8 type, quint16 filter)
{
    Recorder r(hw);
    hw.m_setPartScanType_v(type);
    hw.m_setElemFilter_v(filter);
    if (hw.m_startPartitionScan_u32(drive, part, 0) != 0)
        return nullptr;
    drain(hw);
    return r.events.trees.value(0);
}

inline Events saveScan(HardwareInterface& hw, quint8 drive, quint8 part, const QString& path)
{
    Recorder r(hw);
    if (hw.m_startSaveStruct_u32(drive, part, path) == 0) {
        r.events.progressAtStart = hw.m_getProgress_u8();
        drain(hw);
    }
    return r.events;
}

inline Events loadScan(HardwareInterface& hw, const QString& path)
{
    Recorder r(hw);
    if (hw.m_startLoadStruct_u32(path) == 0) {
        r.events.progressAtStart = hw.m_getProgress_u8();
        drain(hw);
    }
    return r.events;
}

// Every stored field of every element below and including `root` ("path<TAB>fixed part in
// hex<TAB>extents"), sorted: equal lists mean the same elements, whatever their order.
inline QStringList elementDetails(const STRUCTURE_ELEMENT* root)
{
    QStringList lines;
    struct Item {
        const STRUCTURE_ELEMENT* elem;
        QString path;
    };
    std::vector<Item> stack;
    if (root)
        stack.push_back({root, QStringLiteral("/")});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        unsigned char fixed[STRUCTURE_ELEMENT_FIXED_SIZE];
        elementFixedToBytes(*item.elem, fixed);
        QString extents;
        for (const EXTENT& x : item.elem->extents_QL)
            extents += QStringLiteral("%1+%2 ").arg(x.start_u64).arg(x.length_u64);
        lines << item.path + QLatin1Char('\t')
                     + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(fixed), sizeof fixed).toHex())
                     + QLatin1Char('\t') + extents;
        for (const STRUCTURE_ELEMENT* c = item.elem->firstChild_pSE; c; c = c->next_pSE)
            stack.push_back({c, item.path + c->name_QS + QLatin1Char('/')});
    }
    lines.sort();
    return lines;
}

inline void setStates(STRUCTURE_ELEMENT* root, bool pattern)
{
    std::vector<STRUCTURE_ELEMENT*> stack{root};
    int n = 0;
    while (!stack.empty()) {
        STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        e->checkState_u8 = pattern ? quint8(e->isDir_u8 ? 1 : (n++ % 3 == 0 ? 2 : 0)) : 2;
        for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE)
            stack.push_back(c);
    }
}

// The files below `dir` as "folder/name<TAB>bytes in hex", sorted. Which of two equal names
// gets the "[n]" that makes it unique does not follow the sibling order, so it is kept.
inline QStringList savedFiles(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString rel = QDir(dir).relativeFilePath(path);
        out << rel + QLatin1Char('\t') + QString::fromLatin1(f.readAll().toHex());
    }
    out.sort();
    return out;
}

inline STRUCTURE_ELEMENT* newElem(STRUCTURE_ELEMENT* parent, const QString& name, bool dir, quint64 id, quint64 parentId)
{
    STRUCTURE_ELEMENT* e = nullptr;
    AbstractFileSystemClass::m_allocElem_u32(&e);
    e->name_QS = name;
    e->isDir_u8 = dir ? 1 : 0;
    e->id_u64 = id;
    e->parentId_u64 = parentId;
    if (parent)
        linkChildFirst(parent, e);
    return e;
}

// A RAW tree as the header search leaves it: "RAW Files", its groups, and files with one extent.
inline STRUCTURE_ELEMENT* rawTree(const QList<int>& filesPerGroup)
{
    STRUCTURE_ELEMENT* root = newElem(nullptr, QStringLiteral("RAW Files"), true, ~quint64(0), 0);
    quint64 running = 0;
    for (int g = 0; g < filesPerGroup.size(); ++g) {
        STRUCTURE_ELEMENT* group = newElem(root, QStringLiteral("Group %1").arg(g), true, quint64(g), ~quint64(0));
        for (int f = 0; f < filesPerGroup[g]; ++f) {
            STRUCTURE_ELEMENT* file =
                newElem(group, QStringLiteral("f%1.jpg").arg(running), false, running, quint64(g));
            file->isRaw_u8 = 1;
            file->size_u64 = 1000 + running;
            file->extents_QL.append(EXTENT{100 + running * 4, 1000 + running});
            ++running;
        }
    }
    return root;
}

// Appends a RAW pseudo-partition holding `root` to `drive`, as a drive search does.
inline bool addRawPartition(HardDriveClass* drive, STRUCTURE_ELEMENT* root)
{
    DRIVE_INFO info;
    info.driveType_u8 = DRIVE_TYPE_RAW;
    info.driveIndex_u8 = 0;
    info.startSector_u64 = 0;
    info.sectorCount_u64 = 1000;
    info.health_u8 = 2;
    info.flags_u8 = DRIVE_FLAG_PRIMARY;
    drive->m_getIOAccess_p()->m_openDrive_u32();
    const bool added = drive->m_initPartition_u32(&info, 1) == 0;
    drive->m_getIOAccess_p()->m_closeDrive_u32();
    if (!added)
        return false;
    LogicalDriveClass* part = drive->m_getPartition_pLDC(quint8(drive->m_getPartitionCount_u8() - 1));
    part->m_getDriveInfo_pDRV()->name_QS = QStringLiteral("Partition %1 RAW").arg(info.partIndex_u8);
    part->m_setRootElem_v(root);
    return true;
}

inline int depthOf(const STRUCTURE_ELEMENT* root)
{
    int depth = 0;
    for (const STRUCTURE_ELEMENT* e = root; e && e->firstChild_pSE; e = e->firstChild_pSE)
        ++depth;
    return depth;
}

} // namespace scantest
