// recovery_tree [IMAGE PART]: times the Data Recovery tab on a large tree: building the tree
// view (m_buildTree to the end of the build), ticking and unticking the root, and filling
// the table with one folder of 100,000 elements; prints the peak memory of the process.
// With IMAGE and PART the tree is the engine's simple scan of that partition (for example
// the 1,000,000-file NTFS volume of bench/run.sh); without, a generated tree of 1,000
// folders of 1,000 files plus one folder of 100,000 files.

#include "engine/drive/HardwareInterface.h"
#include "resources/AppResources.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Reads the VmHWM line of the Linux status file, the highest resident memory so far; mid(6) cuts
// off the six characters of "VmHWM:". The figure never falls, so each later print includes the
// peaks of the steps before it. Without the file or the line the result is "?".
QString peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    return QStringLiteral("?");
}

// Runs the event loop by hand until the tab has no threads left and its model holds a row. Both
// are checked because the model may still be empty when no thread is running. Gives false after
// 600,000 ms, ten minutes.
bool waitBuilt(RecoveryWidget& tab)
{
    QElapsedTimer t;
    t.start();
    while (tab.m_hasThreads_b() || tab.m_getTreeModel()->rowCount() == 0) {
        if (t.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    initAppResources();
    HardwareInterface hw;
    // Owns the generated elements. It is declared before the tab, so it is destroyed after it and
    // the tab's pointers stay valid to the end.
    std::vector<std::unique_ptr<STRUCTURE_ELEMENT>> owned;
    STRUCTURE_ELEMENT* root = nullptr;
    QElapsedTimer clock;
    if (argc == 3) {
        qputenv("HALVORINE_DRIVES", argv[1]);
        // The spy is connected before the start, so a signal that comes early is still recorded.
        QSignalSpy detected(&hw, &HardwareInterface::m_detectingDrivesFinished);
        hw.m_startGetDrives_u32();
        detected.wait(600000);
        hw.wait();
        QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
        hw.m_setPartScanType_v(0);
        hw.m_setElemFilter_v(FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM);
        clock.start();
        // The wait runs only if the start returned 0. PART is cut to eight bits, and text that is
        // no number counts as 0.
        if (hw.m_startPartitionScan_u32(0, quint8(atoi(argv[2])), 0) != 0 || !tree.wait(600000)) {
            std::fprintf(stderr, "recovery_tree: scan failed\n");
            return 1;
        }
        hw.wait();
        root = tree.first().first().value<STRUCTURE_ELEMENT*>();
        std::printf("engine scan: %.2f s, peak %s\n", clock.elapsed() / 1000.0, qPrintable(peakMemory()));
    } else {
        // Each element is allocated on its own, so the pointers handed out stay good while the
        // vector grows. A folder gets size 0, a file 100 bytes.
        auto add = [&](STRUCTURE_ELEMENT* parent, const QString& name, bool dir) {
            owned.push_back(std::make_unique<STRUCTURE_ELEMENT>());
            STRUCTURE_ELEMENT* e = owned.back().get();
            e->name_QS = name;
            e->isDir_u8 = dir;
            e->size_u64 = dir ? 0 : 100;
            if (parent)
                linkChildFirst(parent, e);
            return e;
        };
        // The whole tree has 1 root + 1,000 folders + 1,000,000 files + 1 big folder + 100,000
        // files = 1,101,002 elements.
        root = add(nullptr, QString(), true);
        for (int d = 0; d < 1000; ++d) {
            STRUCTURE_ELEMENT* dir = add(root, QStringLiteral("folder%1").arg(d), true);
            for (int f = 0; f < 1000; ++f)
                add(dir, QStringLiteral("file%1.txt").arg(f), false);
        }
        STRUCTURE_ELEMENT* big = add(root, QStringLiteral("big"), true);
        for (int f = 0; f < 100000; ++f)
            add(big, QStringLiteral("f%1.dat").arg(f), false);
        std::printf("generated tree: peak %s\n", qPrintable(peakMemory()));
    }
    if (!root)
        return 1;

    RecoveryWidget tab;
    tab.m_setHardwareInterface_v(&hw);
    tab.resize(900, 620);
    tab.show();
    // Started after the window is shown, so setting up the tab is not counted.
    clock.start();
    tab.m_buildTree(root);
    if (!waitBuilt(tab))
        return 1;
    std::printf("tree build: %.3f s\n", clock.elapsed() / 1000.0);

    QStandardItem* rootItem = tab.m_getTreeModel()->item(0, 0);
    clock.start();
    // No events are processed between the clock's start and the print, so the time covers only
    // what runs inside setCheckState.
    rootItem->setCheckState(Qt::Checked);
    std::printf("tick root: %.3f s (%u files)\n", clock.elapsed() / 1000.0, hw.m_getSelectedFiles_u32());
    clock.start();
    rootItem->setCheckState(Qt::Unchecked);
    std::printf("untick root: %.3f s\n", clock.elapsed() / 1000.0);

    // The largest folder shown in the table.
    QStandardItem* largest = nullptr;
    // Starting at -1 lets even an empty folder be chosen, since 0 > -1. Among equals the first row
    // wins.
    int most = -1;
    for (int row = 0; row < rootItem->rowCount(); ++row) {
        // The count follows the element chain, not the rows of the tree item, so files count as
        // well as folders: 100,000 for the generated big folder.
        auto* e = rootItem->child(row, 0)->data(Qt::UserRole).value<STRUCTURE_ELEMENT*>();
        int n = 0;
        for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE)
            ++n;
        if (n > most) {
            most = n;
            largest = rootItem->child(row, 0);
        }
    }
    auto* view = tab.findChild<QTreeView*>(QStringLiteral("elemsTreeView"));
    clock.start();
    view->setCurrentIndex(largest->index());
    // Runs what the selection left queued, so that this work is timed too.
    QCoreApplication::processEvents();
    std::printf("table fill, %d elements: %.3f s\n", most, clock.elapsed() / 1000.0);
    std::printf("peak memory with the tree shown: %s\n", qPrintable(peakMemory()));
    return 0;
}
