// dialogs_search IMAGE [PART]: the search dialog's "*" over a scanned volume, as the user runs
// it: detection and a simple scan through the worker, the dialog given the scan's root (its
// total counted from the tree), Search pressed, and the clock stopped when the last hit is in
// the result list and the list has been painted. Prints
// "S <elements> <hits> <count ms> <search ms>". Run offscreen; never run by ctest.

#include "engine/drive/HardwareInterface.h"
#include "resources/AppResources.h"
#include "ui/recovery/SearchDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    initAppResources();
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialogs_search IMAGE [PART]\n");
        return 2;
    }
    const quint8 part = argc > 2 ? quint8(std::atoi(argv[2])) : 0;
    qputenv("HALVORINE_DRIVES", QByteArray(argv[1]));
    HardwareInterface hw;
    {
        QSignalSpy detected(&hw, &HardwareInterface::m_detectingDrivesFinished);
        if (hw.m_startGetDrives_u32() != 0 || !(detected.count() == 1 || detected.wait(600000)) || !hw.wait(600000)) {
            std::fprintf(stderr, "dialogs_search: detection failed\n");
            return 1;
        }
    }
    QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
    hw.m_setPartScanType_v(0);
    hw.m_setElemFilter_v(FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM);
    if (hw.m_startPartitionScan_u32(0, part, 0) != 0 || !(tree.count() == 1 || tree.wait(600000)) || !hw.wait(600000)) {
        std::fprintf(stderr, "dialogs_search: scan failed\n");
        return 1;
    }
    STRUCTURE_ELEMENT* root = tree.first().first().value<STRUCTURE_ELEMENT*>();
    if (!root) {
        std::fprintf(stderr, "dialogs_search: no tree\n");
        return 1;
    }

    auto* dialog = new SearchDialog;
    dialog->show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    dialog->m_setElements_v(&hw, root, nullptr);
    const qint64 countMs = clock.elapsed();
    QTreeView* view = dialog->findChild<QTreeView*>(QStringLiteral("SearchTreeView"));
    clock.restart();
    dialog->findChild<QPushButton*>(QStringLiteral("SearchStartPushButton"))->click();
    while (dialog->m_isSearching_b())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view->scrollToBottom(); // the last hit in view
    view->viewport()->repaint();
    const qint64 searchMs = clock.elapsed();
    quint64 elements = 0;
    hw.m_countElements_u32(root, elements);
    std::printf("S\t%llu\t%d\t%lld\t%lld\n", static_cast<unsigned long long>(elements), view->model()->rowCount(),
                static_cast<long long>(countMs), static_cast<long long>(searchMs));
    delete dialog;
    return 0;
}
