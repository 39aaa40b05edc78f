#include "ui/recovery/ElemsSortModel.h"

#include "engine/fs/TimeCodes.h"
#include "ui/DisplayNames.h"
#include "ui/recovery/ElemsTableModel.h"

namespace {

// The pattern the toolkit's wildcard matcher is given for a name pattern as typed. A run of
// asterisks matches what one does, and the matcher takes time that grows steeply with the
// run's length (minutes for a few thousand); an asterisk after a backslash stands for itself
// there, so it starts no run. A bracket without its partner, which the matcher takes for a
// broken pattern that passes nothing, stands for itself, as in a shell: long names may hold
// brackets. A set is read as the matcher reads it: an optional "^", then a "]" right there
// belongs to the set, which ends at the next "]".
QString wildcardPattern(const QString& name)
{
    QString out;
    out.reserve(name.size());
    bool inRun = false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('*')) {
            if (!inRun)
                out.append(c);
            inRun = inRun || i == 0 || name.at(i - 1) != QLatin1Char('\\');
            continue;
        }
        inRun = false;
        if (c == QLatin1Char('[')) {
            int from = i + 1;
            if (from < name.size() && name.at(from) == QLatin1Char('^'))
                ++from;
            if (from < name.size() && name.at(from) == QLatin1Char(']'))
                ++from;
            const int close = name.indexOf(QLatin1Char(']'), from);
            if (close < 0) {
                out.append(QLatin1String("[[]"));
            } else {
                out.append(name.midRef(i, close - i + 1));
                i = close;
            }
        } else if (c == QLatin1Char(']')) {
            out.append(QLatin1String("[]]"));
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

void ElemFilter::m_set_v(const QString& name, bool matchCase, quint32 sizeType, quint64 sizeFromKB,
                         quint64 sizeToKB, quint32 dateType, const QDate& dateFrom, const QDate& dateTo)
{
    m_name = name;
    const QString pattern = wildcardPattern(name);
    m_nameRegExp = QRegExp(pattern, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive, QRegExp::Wildcard);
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
    m_table = qobject_cast<const ElemsTableModel*>(source);
    if (!source)
        return;
    // The row cache must be gone before the proxy places new or moved rows; rows appended at
    // the end leave the rows before them where they were, and a new check mark changes
    // nothing a sort looks at.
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
                                   [this](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                                       if (roles != QVector<int>{Qt::CheckStateRole})
                                           forgetRows();
                                   });
}

void ElemsSortModel::forgetRows() const
{
    m_rowKeys.clear();
    m_nameKeys.clear();
    m_rankedRows = 0;
    m_fetchedRows = 0;
}

bool ElemsSortModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!m_filterEnabled_u8)
        return true;
    // The source is flat: the row is taken at the top level.
    return m_filter_.m_accepts_b(sourceElement(sourceRow));
}

const STRUCTURE_ELEMENT* ElemsSortModel::sourceElement(int sourceRow) const
{
    return m_table ? m_table->m_rowElement_pSE(sourceRow)
                   : ElemsTableModel::m_elementAt_pSE(sourceModel()->index(sourceRow, 0));
}

const ElemsSortModel::RowKey& ElemsSortModel::rowKey(int sourceRow) const
{
    RowKey& k = m_rowKeys[size_t(sourceRow)];
    if (!k.fetched) {
        k.fetched = 1;
        if (const STRUCTURE_ELEMENT* e = sourceElement(sourceRow)) {
            k.isDir = e->isDir_u8 ? 1 : 0;
            k.size = e->size_u64;
            k.created = e->creationTime_u64;
            k.modified = e->writeTime_u64;
        }
    }
    return k;
}

const QCollatorSortKey& ElemsSortModel::nameKey(int sourceRow) const
{
    std::optional<QCollatorSortKey>& key = m_nameKeys[size_t(sourceRow)];
    if (!key) {
        // The display text of the name column, which for an element table is the name.
        const STRUCTURE_ELEMENT* e = m_table ? m_table->m_rowElement_pSE(sourceRow) : nullptr;
        const QString name = e ? displaynames::elementName(e) : sourceModel()->index(sourceRow, 0).data(Qt::DisplayRole).toString();
        key = m_collator.sortKey(name.toUpper());
    }
    return *key;
}

void ElemsSortModel::rankNames() const
{
    const int rows = int(m_rowKeys.size());
    std::vector<int> order(size_t(rows), 0);
    for (int row = 0; row < rows; ++row) {
        order[size_t(row)] = row;
        nameKey(row);
    }
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return m_nameKeys[size_t(a)]->compare(*m_nameKeys[size_t(b)]) < 0; });
    quint32 rank = 0;
    for (int i = 0; i < rows; ++i) {
        if (i > 0 && m_nameKeys[size_t(order[size_t(i - 1)])]->compare(*m_nameKeys[size_t(order[size_t(i)])]) < 0)
            ++rank;
        m_rowKeys[size_t(order[size_t(i)])].rank = rank;
    }
    m_rankedRows = rows;
}

bool ElemsSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int column = left.column();
    const int rows = sourceModel()->rowCount();
    if (m_rowKeys.size() < size_t(rows)) {
        m_rowKeys.resize(size_t(rows));
        m_nameKeys.resize(size_t(rows));
    }
    // Many rows not read yet (a fill): read them in row order, which is the order the engine
    // made the elements in, rather than in the random order of the compares.
    if (rows - m_fetchedRows > qMax(64, m_fetchedRows / 8)) {
        for (int row = m_fetchedRows; row < rows; ++row)
            rowKey(row);
        m_fetchedRows = rows;
    }
    const RowKey& a = rowKey(left.row());
    const RowKey& b = rowKey(right.row());
    if (a.isDir != b.isDir) {
        // Folders first in both orders: a descending sort shows the greater rows first.
        return sortOrder() == Qt::AscendingOrder ? a.isDir : !a.isDir;
    }
    switch (column) {
    case ELEMS_COLUMN_SIZE:
        return a.size < b.size;
    case ELEMS_COLUMN_CREATED:
        return a.created < b.created;
    case ELEMS_COLUMN_MODIFIED:
        return a.modified < b.modified;
    default:
        break;
    }
    // Names: rank them all when many rows have no rank yet (a fill, a first sort).
    const int unranked = rows - m_rankedRows;
    if ((left.row() >= m_rankedRows || right.row() >= m_rankedRows) && unranked > qMax(64, m_rankedRows / 8))
        rankNames();
    if (left.row() < m_rankedRows && right.row() < m_rankedRows)
        return a.rank < b.rank;
    return nameKey(left.row()).compare(nameKey(right.row())) < 0;
}
