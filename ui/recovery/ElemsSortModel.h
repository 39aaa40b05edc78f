#pragma once
// The proxy of the element table and of the search results: folders before files in either
// order, names in the user's collation, sizes and times as numbers; and the table's filter by
// name pattern, size and date. ElemFilter holds those conditions; the search applies the
// same ones while it walks the tree.

#include "engine/fs/StructureElement.h"

#include <QCollator>
#include <QDate>
#include <QRegExp>
#include <QSortFilterProxyModel>

#include <optional>
#include <vector>

// Size and date filter types: the indexes of the filter and search dialogs' combo boxes.
enum : quint32 {
    SIZE_FILTER_ALL = 0,
    SIZE_FILTER_EQUAL = 1,
    SIZE_FILTER_SMALLER = 2,
    SIZE_FILTER_LARGER = 3,
    SIZE_FILTER_BETWEEN = 4,
};
enum : quint32 {
    DATE_FILTER_ALL = 0,
    DATE_FILTER_ON = 1,
    DATE_FILTER_AFTER = 2,
    DATE_FILTER_BEFORE = 3,
    DATE_FILTER_BETWEEN = 4,
};

// A name pattern (wildcards, whole name), a size condition on files and a date condition on
// the modified day. Bounds are inclusive; sizes are kept in bytes.
class ElemFilter {
public:
    // Sizes in KB; for "Between" the bounds and the dates are put in order, for the other
    // types the second bound and date keep their previous values.
    void m_set_v(const QString& name, bool matchCase, quint32 sizeType, quint64 sizeFromKB, quint64 sizeToKB,
                 quint32 dateType, const QDate& dateFrom, const QDate& dateTo);
    // Whether `elem` passes: its whole name matches (an empty pattern passes nothing), a file
    // passes the size test (folders always do), and its day passes the date test.
    bool m_accepts_b(const STRUCTURE_ELEMENT* elem) const;
    bool m_isNameEmpty_b() const { return m_name.isEmpty(); }

    // The day of an element time as the table's date columns show it; a missing time or an
    // impossible date gives the null date, which is earlier than every day.
    static QDate m_elementDay(quint64 time);

    QString m_name;
    QRegExp m_nameRegExp;
    quint32 m_sizeFilter_u32 = SIZE_FILTER_ALL;
    quint64 m_sizeFrom_u64 = 0;
    quint64 m_sizeTo_u64 = 0;
    quint32 m_dateFilter_u32 = DATE_FILTER_ALL;
    QDate m_dateFrom;
    QDate m_dateTo;

private:
    bool m_matchesAll_b = false; // the pattern is made of asterisks only
};

class ElemsSortModel : public QSortFilterProxyModel {
public:
    explicit ElemsSortModel(QObject* parent = nullptr);

    quint8 m_isFilterEnabled_u8() const { return m_filterEnabled_u8; }
    void m_setFilterEnabled_v(bool enabled) { m_filterEnabled_u8 = enabled ? 1 : 0; }
    // Stores a filter (sizes in KB). Neither setter re-filters the rows already shown: the
    // caller refills the table.
    void m_setFilter_v(const QString& name, bool matchCase, quint32 sizeType, quint64 sizeFrom, quint64 sizeTo,
                       quint32 dateType, const QDate& dateFrom, const QDate& dateTo);
    const ElemFilter& m_filter() const { return m_filter_; }

    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // What a sort needs of a source row, taken from its element once: a sort of 100,000 rows
    // compares each row some 30 times, and small records side by side keep those compares in
    // the cache where the elements, spread over the heap, would not.
    struct RowKey {
        quint64 size = 0;
        quint64 created = 0;
        quint64 modified = 0;
        quint32 rank = 0; // of the name among the ranked rows
        quint8 isDir = 0;
        quint8 fetched = 0;
    };
    const RowKey& rowKey(int sourceRow) const;
    const STRUCTURE_ELEMENT* sourceElement(int sourceRow) const;
    const QCollatorSortKey& nameKey(int sourceRow) const;
    // Ranks the names of all rows once, so that sorts by name compare numbers; rows appended
    // later are compared by their collation keys until the next ranking.
    void rankNames() const;
    void forgetRows() const;

    quint8 m_filterEnabled_u8 = 0;
    ElemFilter m_filter_;
    QCollator m_collator;
    // The source as an element table, when it is one: rows read without a QVariant.
    const class ElemsTableModel* m_table = nullptr;
    mutable std::vector<RowKey> m_rowKeys;
    mutable std::vector<std::optional<QCollatorSortKey>> m_nameKeys;
    mutable int m_rankedRows = 0;
    mutable int m_fetchedRows = 0;
    QList<QMetaObject::Connection> m_sourceConnections;
};
