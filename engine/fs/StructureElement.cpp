/*
 * Converts the fixed fields of an element to and from their byte form through one shared offset
 * table, and edits the raw links of the element tree. The link functions allocate and free
 * nothing, and the ones that insert overwrite the element's old sibling links, so it must be out
 * of any other list first.
 */
#include "engine/fs/StructureElement.h"

#include "engine/fs/ByteView.h"

namespace {

// The fixed part of an element in the scan file, both ways.
template <typename Element, typename Codec>
void elementFields(Element& e, Codec&& field)
{
    field(0, e.isDir_u8);
    field(1, e.isRoot_u8);
    field(2, e.isRaw_u8);
    field(3, e.isDeleted_u8);
    field(4, e.checkState_u8);
    // Offsets are packed without padding: five single bytes fill 0 to 4, this eight-byte field
    // takes 5 to 12, and the last one starts at 49 and ends the 57 bytes.
    field(5, e.size_u64);
    field(13, e.creationTime_u64);
    field(21, e.accessTime_u64);
    field(29, e.writeTime_u64);
    field(37, e.attributes_u32);
    field(41, e.id_u64);
    field(49, e.parentId_u64);
}

} // namespace

void elementFixedToBytes(const STRUCTURE_ELEMENT& e, unsigned char out[STRUCTURE_ELEMENT_FIXED_SIZE])
{
    elementFields(e, LeFieldWriter(out, STRUCTURE_ELEMENT_FIXED_SIZE));
}

void elementFixedFromBytes(STRUCTURE_ELEMENT& e, const unsigned char in[STRUCTURE_ELEMENT_FIXED_SIZE])
{
    elementFields(e, LeFieldReader(in, STRUCTURE_ELEMENT_FIXED_SIZE));
}

void linkChildFirst(STRUCTURE_ELEMENT* parent, STRUCTURE_ELEMENT* child)
{
    child->parent_pSE = parent;
    child->prev_pSE = nullptr;
    child->next_pSE = parent->firstChild_pSE;
    if (parent->firstChild_pSE)
        parent->firstChild_pSE->prev_pSE = child;
    parent->firstChild_pSE = child;
}

void linkChildLast(STRUCTURE_ELEMENT* parent, STRUCTURE_ELEMENT* child)
{
    child->parent_pSE = parent;
    child->next_pSE = nullptr;
    STRUCTURE_ELEMENT* last = parent->firstChild_pSE;
    if (!last) {
        child->prev_pSE = nullptr;
        parent->firstChild_pSE = child;
        return;
    }
    // Walks every sibling, so the cost grows with the number of children.
    while (last->next_pSE)
        last = last->next_pSE;
    last->next_pSE = child;
    child->prev_pSE = last;
}

void unlinkElement(STRUCTURE_ELEMENT* elem)
{
    // An element without a predecessor may head a pushSibling chain instead; that head variable is
    // not updated here, so the caller must advance it.
    if (elem->prev_pSE)
        elem->prev_pSE->next_pSE = elem->next_pSE;
    else if (elem->parent_pSE && elem->parent_pSE->firstChild_pSE == elem)
        elem->parent_pSE->firstChild_pSE = elem->next_pSE;
    if (elem->next_pSE)
        elem->next_pSE->prev_pSE = elem->prev_pSE;
    elem->prev_pSE = elem->next_pSE = elem->parent_pSE = nullptr;
}

void pushSibling(STRUCTURE_ELEMENT*& head, STRUCTURE_ELEMENT* elem)
{
    elem->prev_pSE = nullptr;
    elem->next_pSE = head;
    if (head)
        head->prev_pSE = elem;
    head = elem;
}
