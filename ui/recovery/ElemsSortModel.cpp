#include "ui/recovery/ElemsSortModel.h"

#include "engine/fs/TimeCodes.h"
#include "ui/recovery/ElemsTableModel.h"

void ElemFilter::m_set_v(const QString& name, bool matchCase, quint32 sizeType, quint64 sizeFromKB,
                         quint64 sizeToKB, quint32 dateType, const QDate& dateFrom, const QDate& dateTo)
{
    m_name = name;
    m_nameRegExp = QRegExp(name, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive, QRegExp::Wildcard);
    m_matchesAll_b = !name.isEmpty() && name.count(QLatin1Char('*')) == name.size();

    m_sizeFilter_u32 = sizeType;
    if (sizeType == SIZE_FILTER_BETWEEN) {
        m_sizeFrom_u64 = qMin(sizeFromKB, sizeToKB) * 1024;
        m_sizeTo_u64 = qMax(sizeFromKB, sizeToKB) * 1024;
    } else {
        m_sizeFrom_u64 = sizeFromKB * 1024;
    }

    m_dateFilter_u32 = dateType;
    if (dateType == DATE_FILTER_BETWEEN) {
        m_dateFrom = qMin(dateFrom, dateTo);
        m_dateTo = qMax(dateFrom, dateTo);
    } else {
        m_dateFrom = dateFrom;
    }
}

QDate ElemFilter::m_elementDay(quint64 time)
{
    // The same conversion as the date text of the table (the engine's date text), so that
    // "On" the shown day accepts the element whatever the time zone.
    return timecodes::elementTime(time).date();
}

bool ElemFilter::m_accepts_b(const STRUCTURE_ELEMENT* elem) const
{
    if (!elem || m_name.isEmpty())
        return false;
    if (!m_matchesAll_b && !m_nameRegExp.exactMatch(elem->name_QS))
        return false;
    if (!elem->isDir_u8) {
        const quint64 size = elem->size_u64;
        switch (m_sizeFilter_u32) {
        case SIZE_FILTER_EQUAL:
            if (size != m_sizeFrom_u64)
                return false;
            break;
        case SIZE_FILTER_SMALLER:
            if (size > m_sizeFrom_u64)
                return false;
            break;
        case SIZE_FILTER_LARGER:
            if (size < m_sizeFrom_u64)
                return false;
            break;
        case SIZE_FILTER_BETWEEN:
            if (size < m_sizeFrom_u64 || size > m_sizeTo_u64)
                return false;
            break;
        default:
            break;
        }
    }
    if (m_dateFilter_u32 == DATE_FILTER_ALL)
        return true;
    const QDate day = m_elementDay(elem->writeTime_u64);
    switch (m_dateFilter_u32) {
    case DATE_FILTER_ON:
        return day == m_dateFrom;
    case DATE_FILTER_AFTER:
        return day >= m_dateFrom;
    case DATE_FILTER_BEFORE:
        return day <= m_dateFrom;
    case DATE_FILTER_BETWEEN:
        return m_dateFrom <= day && day <= m_dateTo;
    default:
        return true;
    }
}

ElemsSortModel::ElemsSortModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void ElemsSortModel::m_setFilter_v(const QString& name, bool matchCase, quint32 sizeType, quint64 sizeFrom,
                                   quint64 sizeTo, quint32 dateType, const QDate& dateFrom, const QDate& dateTo)
{
    m_filter_.m_set_v(name, matchCase, sizeType, sizeFrom, sizeTo, dateType, dateFrom, dateTo);
}

void ElemsSortModel::setSourceModel(QAbstractItemModel* source)
{
    for (const QMetaObject::Connection& c : qAsConst(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    forgetRows();
    QSortFilterProxyModel::setSourceModel(source);
    if (!source)
        return;
    // The row cache must be gone before the proxy places new or moved rows; rows appended at
    // the end leave the rows before them where they were.
    auto forget = [this] { forgetRows(); };
    m_sourceConnections << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                   [this, source](const QModelIndex&, int first, int) {
                                       if (first < source->rowCount())
                                           forgetRows();
                                   })
                        << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget)
                        << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, forget)
                        << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, forget)
                        << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, forget)
                        << connect(source, &QAbstractItemModel::dataChanged, this,
                                   [this](const QModelIndex& from, const QModelIndex& to) {
                                       const int last = qMin(to.row(), int(m_entries.size()) - 1);
                                       for (int row = from.row(); row <= last; ++row)
                                           m_entries[size_t(row)].valid = false;
                                   });
}

bool ElemsSortModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!m_filterEnabled_u8)
        return true;
    // The source is flat: the row is taken at the top level.
    return m_filter_.m_accepts_b(ElemsTableModel::m_elementAt_pSE(sourceModel()->index(sourceRow, 0)));
}

const ElemsSortModel::SortEntry& ElemsSortModel::entry(int sourceRow) const
{
    SortEntry& e = m_entries[size_t(sourceRow)];
    if (!e.valid) {
        e.valid = true;
        e.elem = ElemsTableModel::m_elementAt_pSE(sourceModel()->index(sourceRow, 0));
        e.nameKey.reset();
    }
    return e;
}

const QCollatorSortKey& ElemsSortModel::nameKey(int sourceRow) const
{
    SortEntry& e = m_entries[size_t(sourceRow)];
    if (!e.nameKey)
        e.nameKey = m_collator.sortKey(sourceModel()->index(sourceRow, 0).data(Qt::DisplayRole).toString().toUpper());
    return *e.nameKey;
}

bool ElemsSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int rows = sourceModel()->rowCount();
    if (m_entries.size() < size_t(rows))
        m_entries.resize(size_t(rows));
    static const STRUCTURE_ELEMENT noElement;
    const STRUCTURE_ELEMENT* a = entry(left.row()).elem;
    const STRUCTURE_ELEMENT* b = entry(right.row()).elem;
    if (!a)
        a = &noElement;
    if (!b)
        b = &noElement;
    if (bool(a->isDir_u8) != bool(b->isDir_u8)) {
        // Folders first in both orders: a descending sort shows the greater rows first.
        const bool leftIsDir = a->isDir_u8;
        return sortOrder() == Qt::AscendingOrder ? leftIsDir : !leftIsDir;
    }
    switch (left.column()) {
    case ELEMS_COLUMN_SIZE:
        return a->size_u64 < b->size_u64;
    case ELEMS_COLUMN_CREATED:
        return a->creationTime_u64 < b->creationTime_u64;
    case ELEMS_COLUMN_MODIFIED:
        return a->writeTime_u64 < b->writeTime_u64;
    default:
        return nameKey(left.row()).compare(nameKey(right.row())) < 0;
    }
}
