#pragma once
// Small element trees made by hand for the dialog tests: the test owns the elements, and
// children are linked in the order they are added.

#include "engine/fs/StructureElement.h"

#include <QDateTime>
#include <QString>

#include <deque>

namespace dialogtest {

// A FILETIME (100 ns units since 1601-01-01 UTC) of a UTC moment.
inline quint64 fileTimeOf(const QDateTime& utc)
{
    static const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    return quint64(epoch.msecsTo(utc)) * 10000;
}

// A DOS date in the low 16 bits, as FAT and exFAT elements carry it.
inline quint64 dosDateOf(int year, int month, int day)
{
    return quint64(((year - 1980) << 9) | (month << 5) | day);
}

class TestTree {
public:
    TestTree()
    {
        root = make(QStringLiteral("ROOT"), true);
        root->isRoot_u8 = 1;
    }
    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    STRUCTURE_ELEMENT* root = nullptr;

    STRUCTURE_ELEMENT* folder(STRUCTURE_ELEMENT* parent, const QString& name)
    {
        return link(parent, make(name, true));
    }
    STRUCTURE_ELEMENT* file(STRUCTURE_ELEMENT* parent, const QString& name, quint64 size = 0,
                            quint64 writeTime = ~quint64(0))
    {
        STRUCTURE_ELEMENT* e = make(name, false);
        e->size_u64 = size;
        e->writeTime_u64 = writeTime;
        return link(parent, e);
    }

private:
    std::deque<STRUCTURE_ELEMENT> m_elements;

    STRUCTURE_ELEMENT* make(const QString& name, bool dir)
    {
        m_elements.emplace_back();
        STRUCTURE_ELEMENT* e = &m_elements.back();
        e->name_QS = name;
        e->isDir_u8 = dir ? 1 : 0;
        e->id_u64 = m_elements.size();
        return e;
    }
    static STRUCTURE_ELEMENT* link(STRUCTURE_ELEMENT* parent, STRUCTURE_ELEMENT* child)
    {
        linkChildLast(parent, child);
        return child;
    }
};

} // namespace dialogtest
