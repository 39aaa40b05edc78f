/*
 * Walks the element tree on a worker thread and passes matches to the caller through a
 * mutex-guarded list. Filter, start element and count are plain fields, so set them before the
 * thread starts. The stop flag is atomic and is checked before each step.
 */
#include "ui/recovery/SearchThreadClass.h"

#include <QMutexLocker>

SearchThreadClass::SearchThreadClass() = default;

void SearchThreadClass::m_setFilter_v(const QString& name, bool matchCase, quint32 sizeType, quint64 sizeFrom,
                                      quint64 sizeTo, quint32 dateType, const QDate& dateFrom, const QDate& dateTo)
{
    m_filter.m_set_v(name, matchCase, sizeType, sizeFrom, sizeTo, dateType, dateFrom, dateTo);
}

void SearchThreadClass::run()
{
    if (m_elemCount_u64 != 0)
        m_searchElems_v(m_start_pSE);
    emit m_searchFinished();
}

QVector<STRUCTURE_ELEMENT*> SearchThreadClass::m_takeResults_QV()
{
    QVector<STRUCTURE_ELEMENT*> out;
    QMutexLocker lock(&m_resultsMutex);
    // Swapping empties the list under a short lock, so no hit is delivered twice.
    out.swap(m_results);
    return out;
}

void SearchThreadClass::m_searchElems_v(STRUCTURE_ELEMENT* elem)
{
    if (!elem || m_filter.m_isNameEmpty_b())
        return;
    // An explicit stack of the next sibling to visit on each level: hostile disks nest
    // folders thousands deep.
    QVector<STRUCTURE_ELEMENT*> next{elem->firstChild_pSE};
    while (!next.isEmpty() && !m_stop_u8) {
        STRUCTURE_ELEMENT* k = next.last();
        if (!k) {
            next.removeLast();
            continue;
        }
        // Step to the sibling before descending, so the walk resumes there after the children.
        next.last() = k->next_pSE;
        if (m_filter.m_accepts_b(k)) {
            QMutexLocker lock(&m_resultsMutex);
            m_results.append(k);
        }
        if (k->isDir_u8 && k->firstChild_pSE)
            next.append(k->firstChild_pSE);
        ++m_visited_u64;
        // Called directly without a total, the walk still collects hits but reports no progress.
        if (m_elemCount_u64 == 0)
            continue;
        // A total below the elements walked would run past 100: the bar stays full.
        const auto percent = quint32(qMin(100.0, double(m_visited_u64) / double(m_elemCount_u64) * 100.0));
        // Signal only a changed whole percent: of 1000 elements, the 10th emits 1, the 11th to
        // 19th nothing.
        if (percent != m_lastPercent_u32) {
            m_lastPercent_u32 = percent;
            emit m_setProgress(int(percent));
        }
    }
}
