#pragma once
// The search worker: walks the element tree below a start element, depth first in list order,
// and collects every element that passes the name, size and date conditions. Hits wait in a
// list that the dialog takes in batches; the worker never sleeps and never touches widgets.

#include "ui/recovery/ElemsSortModel.h"

#include <QMutex>
#include <QThread>
#include <QVector>

#include <atomic>

class SearchThreadClass : public QThread {
    Q_OBJECT
public:
    SearchThreadClass();

    // The same arguments and storing rules as ElemsSortModel::m_setFilter_v (sizes in KB).
    void m_setFilter_v(const QString& name, bool matchCase, quint32 sizeType, quint64 sizeFrom, quint64 sizeTo,
                       quint32 dateType, const QDate& dateFrom, const QDate& dateTo);
    void m_setStartElem_v(STRUCTURE_ELEMENT* start) { m_start_pSE = start; }
    // The progress total; with 0 nothing is searched.
    void m_setElemCount_v(quint64 count) { m_elemCount_u64 = count; }
    void m_stop_v() { m_stop_u8 = 1; }
    // Searches the descendants of `elem` (never `elem` itself) on the calling thread.
    void m_searchElems_v(STRUCTURE_ELEMENT* elem);
    // The hits found since the last call, in the order of the walk.
    QVector<STRUCTURE_ELEMENT*> m_takeResults_QV();

signals:
    void m_searchFinished();
    void m_setProgress(int percent);

protected:
    void run() override;

private:
    ElemFilter m_filter;
    STRUCTURE_ELEMENT* m_start_pSE = nullptr;
    quint64 m_elemCount_u64 = 0;
    quint64 m_visited_u64 = 0;
    quint32 m_lastPercent_u32 = 0;
    std::atomic<quint8> m_stop_u8{0};
    QMutex m_resultsMutex;
    QVector<STRUCTURE_ELEMENT*> m_results;
};
