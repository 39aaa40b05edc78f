#pragma once
// Tri-state ticks over an element tree and the four selection counters that follow them.
// The elements hold the ticks (0 none, 1 partial, 2 ticked); the tree items, the element table
// and the search results only show them. No widgets: the tab and the search dialog change
// ticks through this class, a save sets its folders' states by the same rule, and tests drive
// it without a window.

#include "engine/fs/StructureElement.h"

#include <QtGlobal>

class ElementSelection {
public:
    // Where the counters live (the engine's display record in the program). Every element
    // that goes from unticked to ticked or partial adds itself, and the way back takes it off.
    class Counters {
    public:
        virtual ~Counters() = default;
        virtual void m_changeFolders_v(bool add) = 0;
        // One file: the file count, the selected size and the size left to save.
        virtual void m_changeFile_v(quint64 size, bool add) = 0;
        virtual void m_clear_v() = 0;
    };

    // The four counters held here; for callers that keep no engine.
    class Tally : public Counters {
    public:
        quint32 folders = 0;
        quint32 files = 0;
        quint64 size = 0;
        quint64 sizeLeft = 0;
        void m_changeFolders_v(bool add) override;
        void m_changeFile_v(quint64 size, bool add) override;
        void m_clear_v() override;
    };

    // Without counters only the ticks change (the search results: the tab recounts after).
    explicit ElementSelection(Counters* counters = nullptr) : m_counters(counters) {}

    // A click on elem's box: elem and everything below it take the tick, then every folder
    // above takes the state its children give it.
    void m_setTicked_v(STRUCTURE_ELEMENT* elem, bool ticked);
    // Everything below elem takes elem's state.
    void m_pushDown_v(STRUCTURE_ELEMENT* elem);
    // Every folder from `folder` up to the root takes the state its children give it.
    void m_updateAncestors_v(STRUCTURE_ELEMENT* folder);
    // The counters from scratch: root and every element below it that is ticked or partial.
    void m_recount_v(STRUCTURE_ELEMENT* root);

    // What a file in state 1 says about its folder. Ticking never makes one, but a scan file
    // may hold one: the window passes over it, a save's folder takes it as partial.
    enum class PartialFiles { Ignored, MakePartial };

    // The state a folder's children give it: 2 all ticked, 0 none, 1 mixed or a partial
    // sub-folder (and a folder with no counted child, which has nothing to tick).
    static quint8 m_childrenState_u8(const STRUCTURE_ELEMENT* folder,
                                     PartialFiles partialFiles = PartialFiles::Ignored);

    // A size the engine could not read counts as nothing rather than as 2^64 - 1 bytes.
    static quint64 m_countedSize_u64(const STRUCTURE_ELEMENT* file);

private:
    Counters* m_counters;

    void m_setState_v(STRUCTURE_ELEMENT* elem, quint8 state);
};
