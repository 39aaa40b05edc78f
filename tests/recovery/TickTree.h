#pragma once
// Generated element trees for the tick tests, and what the selection counters must say about
// them, counted from the elements.

#include "engine/drive/HardwareInterface.h"
#include "engine/fs/ElementSelection.h"
#include "engine/fs/StructureElement.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

namespace ticktree {

struct Counts {
    quint32 folders = 0, files = 0;
    quint64 size = 0;
    bool operator==(const Counts& o) const { return folders == o.folders && files == o.files && size == o.size; }
};

inline char* toString(const Counts& c)
{
    return QTest::toString(QStringLiteral("%1 folders, %2 files, %3 bytes").arg(c.folders).arg(c.files).arg(c.size));
}

// What the counters must say, counted from the elements; false when a folder's state does not
// follow from its children.
inline bool countElements(STRUCTURE_ELEMENT* root, Counts* out)
{
    std::vector<STRUCTURE_ELEMENT*> stack{root};
    bool consistent = true;
    while (!stack.empty()) {
        STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        if (e->checkState_u8) {
            if (e->isDir_u8)
                ++out->folders;
            else {
                ++out->files;
                out->size += e->size_u64;
            }
        }
        if (e->isDir_u8 && e->firstChild_pSE && e->checkState_u8 != ElementSelection::m_childrenState_u8(e))
            consistent = false;
        for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE)
            stack.push_back(c);
    }
    return consistent;
}

inline Counts counters(HardwareInterface& hw)
{
    Counts c;
    c.folders = hw.m_getSelectedFolders_u32();
    c.files = hw.m_getSelectedFiles_u32();
    c.size = hw.m_getSelectedSize_u64();
    return c;
}

// A generated element tree, freed with the object.
struct Tree {
    std::vector<STRUCTURE_ELEMENT*> all;
    STRUCTURE_ELEMENT* root = nullptr;
    STRUCTURE_ELEMENT* add(STRUCTURE_ELEMENT* parent, const QString& name, bool dir, quint64 id)
    {
        auto* e = new STRUCTURE_ELEMENT;
        e->name_QS = name;
        e->isDir_u8 = dir;
        e->id_u64 = id;
        e->size_u64 = dir ? 0 : id * 37 % 5000;
        if (parent)
            linkChildLast(parent, e);
        all.push_back(e);
        return e;
    }
    ~Tree()
    {
        for (STRUCTURE_ELEMENT* e : all)
            delete e;
    }
};

inline void grow(Tree& tree, STRUCTURE_ELEMENT* folder, int depth, QRandomGenerator& random, quint64& id)
{
    const int children = depth > 4 ? 0 : int(random.bounded(1, 6));
    for (int i = 0; i < children; ++i) {
        const bool dir = random.bounded(3) == 0;
        ++id;
        STRUCTURE_ELEMENT* child = tree.add(folder, QStringLiteral("e%1").arg(id), dir, id);
        if (dir)
            grow(tree, child, depth + 1, random, id);
    }
}

// A root with at least `count` elements below it, folders at most five deep.
inline void growRandomly(Tree& tree, size_t count, QRandomGenerator& random)
{
    quint64 id = 5;
    tree.root = tree.add(nullptr, QString(), true, id);
    while (tree.all.size() < count)
        grow(tree, tree.root, 0, random, id);
}

} // namespace ticktree
