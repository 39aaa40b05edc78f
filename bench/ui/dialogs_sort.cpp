// dialogs_sort [ROWS]: the element table (ElemsTableModel behind ElemsSortModel in a tree
// view) filled with one folder of ROWS elements (default 100,000: one folder in a hundred,
// names in scrambled order, sizes and FILETIMEs spread out), then sorted by each column in
// both orders as a click on the header does. Prints "F <rows> <fill ms> <cpu ms>" and one
// "C <column> <order> <ms> <cpu ms>" line per sort, the clock stopped after the view has
// painted.
// Run offscreen; never run by ctest.

#include "resources/AppResources.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/ElemsTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTreeView>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this process in ms: on a shared machine the wall clock also counts the waits
// for a core.
qint64 cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    initAppResources();
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

    QRandomGenerator random(1234);
    std::vector<STRUCTURE_ELEMENT> elements(static_cast<size_t>(rows));
    QVector<STRUCTURE_ELEMENT*> folder;
    const quint64 year2000 = 125911584000000000ull; // 2000-01-01 as a FILETIME
    for (int i = 0; i < rows; ++i) {
        STRUCTURE_ELEMENT& e = elements[static_cast<size_t>(i)];
        const quint32 n = random.bounded(quint32(rows) * 10);
        e.isDir_u8 = i % 100 == 0 ? 1 : 0;
        e.name_QS = e.isDir_u8 ? QStringLiteral("Folder %1").arg(n) : QStringLiteral("Document_%1.pdf").arg(n);
        if (i % 7 == 0)
            e.name_QS = e.name_QS.toLower();
        e.size_u64 = e.isDir_u8 ? ~quint64(0) : random.bounded(quint32(1) << 30);
        e.creationTime_u64 = year2000 + random.bounded(quint32(1) << 31) * 100000ull;
        e.writeTime_u64 = e.creationTime_u64 + random.bounded(quint32(1) << 30) * 10000ull;
        folder << &e;
    }

    ElemsTableModel model;
    ElemsSortModel proxy;
    proxy.setSourceModel(&model);
    proxy.setDynamicSortFilter(true);
    QTreeView view;
    view.setModel(&proxy);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setSortingEnabled(true);
    view.sortByColumn(0, Qt::AscendingOrder);
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    qint64 cpu = cpuMs();
    model.m_appendElements_v(folder);
    view.viewport()->repaint();
    std::printf("F\t%d\t%lld\t%lld\n", rows, static_cast<long long>(clock.elapsed()),
                static_cast<long long>(cpuMs() - cpu));
    for (int column = 0; column < ELEMS_COLUMN_COUNT; ++column) {
        for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            if (column == 0 && order == Qt::AscendingOrder)
                view.sortByColumn(1, Qt::AscendingOrder); // sorted already: sort by another first
            clock.restart();
            cpu = cpuMs();
            view.sortByColumn(column, order);
            view.viewport()->repaint();
            std::printf("C\t%d\t%s\t%lld\t%lld\n", column, order == Qt::AscendingOrder ? "asc" : "desc",
                        static_cast<long long>(clock.elapsed()), static_cast<long long>(cpuMs() - cpu));
        }
    }
    return 0;
}
