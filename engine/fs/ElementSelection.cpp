/*
 * Keeps the ticks of an element tree consistent upwards and downwards, and the counters in step
 * with them. A click sets one element, spreads its state to everything below, then works out each
 * folder above from its children. These changes go through one setter, which tells the counters
 * when an element enters or leaves the selection. A recount rebuilds the counters from the ticks
 * alone.
 */
#include "engine/fs/ElementSelection.h"

#include <vector>

void ElementSelection::Tally::m_changeFolders_v(bool add)
{
    folders = add ? folders + 1 : folders - 1;
}

// The values are unsigned, so a removal must take off the same size that was added, or they wrap
// below zero.
void ElementSelection::Tally::m_changeFile_v(quint64 n, bool add)
{
    files = add ? files + 1 : files - 1;
    size = add ? size + n : size - n;
    sizeLeft = add ? sizeLeft + n : sizeLeft - n;
}

void ElementSelection::Tally::m_clear_v()
{
    folders = files = 0;
    size = sizeLeft = 0;
}

quint64 ElementSelection::m_countedSize_u64(const STRUCTURE_ELEMENT* file)
{
    return file->size_u64 == ~quint64(0) ? 0 : file->size_u64;
}

// Children in states 2 and 0 give 1 as soon as both have been seen; the rest are not visited. A
// null folder gives 1, like an empty one.
quint8 ElementSelection::m_childrenState_u8(const STRUCTURE_ELEMENT* folder, PartialFiles partialFiles)
{
    quint32 unchecked = 0, checked = 0;
    for (const STRUCTURE_ELEMENT* c = folder ? folder->firstChild_pSE : nullptr; c; c = c->next_pSE) {
        if (c->checkState_u8 == 0)
            ++unchecked;
        else if (c->checkState_u8 == 2)
            ++checked;
        else if (c->isDir_u8 || (c->checkState_u8 == 1 && partialFiles == PartialFiles::MakePartial))
            return 1;
        if (unchecked && checked)
            return 1;
    }
    return checked ? 2 : unchecked ? 0 : 1;
}

// The one place an element's tick changes while counted.
void ElementSelection::m_setState_v(STRUCTURE_ELEMENT* elem, quint8 state)
{
    // Read before the overwrite. Only crossing zero counts: 0 to 1 adds the element, 1 to 2 leaves
    // the counters alone.
    const bool was = elem->checkState_u8 != 0;
    const bool is = state != 0;
    elem->checkState_u8 = state;
    if (!m_counters || was == is)
        return;
    if (elem->isDir_u8)
        m_counters->m_changeFolders_v(is);
    else
        m_counters->m_changeFile_v(m_countedSize_u64(elem), is);
}

void ElementSelection::m_setTicked_v(STRUCTURE_ELEMENT* elem, bool ticked)
{
    if (!elem)
        return;
    const quint8 state = ticked ? 2 : 0;
    if (elem->checkState_u8 != state) {
        m_setState_v(elem, state);
        m_pushDown_v(elem);
    }
    // Starts at the parent, because an empty folder worked out from its own children would turn
    // from ticked to partial.
    m_updateAncestors_v(elem->parent_pSE);
}

// A stack, not recursion: a damaged disk can nest folders thousands deep.
void ElementSelection::m_pushDown_v(STRUCTURE_ELEMENT* elem)
{
    if (!elem)
        return;
    const quint8 state = elem->checkState_u8;
    std::vector<STRUCTURE_ELEMENT*> stack{elem};
    while (!stack.empty()) {
        STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        for (STRUCTURE_ELEMENT* g = e->firstChild_pSE; g; g = g->next_pSE) {
            m_setState_v(g, state);
            if (g->isDir_u8)
                stack.push_back(g);
        }
    }
}

void ElementSelection::m_updateAncestors_v(STRUCTURE_ELEMENT* folder)
{
    // Goes from the bottom up, since each folder reads the state just given to the one below it.
    for (STRUCTURE_ELEMENT* p = folder; p; p = p->parent_pSE) {
        const quint8 state = m_childrenState_u8(p);
        if (state != p->checkState_u8)
            m_setState_v(p, state);
    }
}

void ElementSelection::m_recount_v(STRUCTURE_ELEMENT* root)
{
    if (!m_counters)
        return;
    m_counters->m_clear_v();
    if (!root)
        return;
    std::vector<STRUCTURE_ELEMENT*> stack{root};
    while (!stack.empty()) {
        STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        if (e->checkState_u8) {
            if (e->isDir_u8)
                m_counters->m_changeFolders_v(true);
            else
                m_counters->m_changeFile_v(m_countedSize_u64(e), true);
        }
        // Unticked folders are entered too, so a ticked element below one still counts.
        for (STRUCTURE_ELEMENT* g = e->firstChild_pSE; g; g = g->next_pSE)
            stack.push_back(g);
    }
}
