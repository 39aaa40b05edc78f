#include "engine/fs/KeyTreeNode.h"

#include "engine/fs/RecordPool.h"

#include <algorithm>

void* KeyTreeNode::operator new(std::size_t size)
{
    void* p = size == sizeof(KeyTreeNode) ? RecordPool<sizeof(KeyTreeNode)>::instance().allocate() : ::operator new(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void KeyTreeNode::operator delete(void* p, std::size_t size) noexcept
{
    if (size == sizeof(KeyTreeNode))
        RecordPool<sizeof(KeyTreeNode)>::instance().release(p);
    else
        ::operator delete(p);
}

KeyTreeNode* KeyTreeNode::makeEntry(STRUCTURE_ELEMENT* elem)
{
    auto* n = new KeyTreeNode;
    n->isEntry_u8 = 1;
    n->elem_pSE = elem;
    return n;
}

quint64 KeyTreeNode::takeKey(int i)
{
    const quint64 k = keys_QL.at(i);
    keys_QL.remove(i);
    --count_u8;
    return k;
}

KeyTreeNode* KeyTreeNode::takeChild(int i)
{
    KeyTreeNode* c = children_QL.at(i);
    children_QL.remove(i);
    return c;
}

int KeyTreeNode::descendIndex(quint64 key) const
{
    // Positions 1..n-1 are in ascending order; key 0 may be stale and is skipped.
    const int n = count_u8;
    if (n <= 1)
        return 0;
    auto first = keys_QL.constBegin() + 1;
    auto last = keys_QL.constBegin() + n;
    auto it = std::upper_bound(first, last, key);
    return int(it - keys_QL.constBegin()) - 1;
}

void KeyTreeNode::insertAt(KeyTreeNode* node, int position, KeyTreeNode* child, quint64 key)
{
    // A node that fills up takes room for all its keys at once: grown one step at a time,
    // its lists left a trail of freed blocks behind every insertion, which made each later
    // allocation of the scan slower and the heap larger.
    if (node->keys_QL.size() == node->keys_QL.capacity()) {
        node->keys_QL.reserve(MAX_KEYS);
        node->children_QL.reserve(MAX_KEYS);
    }
    node->keys_QL.insert(position, key);
    node->children_QL.insert(position, child);
    ++node->count_u8;
    child->parent_p = node;
}

void KeyTreeNode::insertHere(KeyTreeNode* node, KeyTreeNode* child, quint64 key)
{
    // A key equal to existing ones goes behind them, so the last inserted is found first.
    const int n = node->count_u8;
    auto it = std::upper_bound(node->keys_QL.constBegin(), node->keys_QL.constBegin() + n, key);
    insertAt(node, int(it - node->keys_QL.constBegin()), child, key);
}

KeyTreeNode* KeyTreeNode::splitUpper(KeyTreeNode* node)
{
    auto* upper = new KeyTreeNode;
    const int keep = 127;
    const int n = node->count_u8;
    upper->keys_QL = node->keys_QL.mid(keep, n - keep);
    upper->children_QL = node->children_QL.mid(keep, n - keep);
    upper->count_u8 = quint8(n - keep);
    node->keys_QL.resize(keep);
    node->children_QL.resize(keep);
    // Keys that arrive in ascending order (MFT records, clusters) never come back to the
    // lower half: it gives back the room it no longer needs.
    node->keys_QL.squeeze();
    node->children_QL.squeeze();
    node->count_u8 = quint8(keep);
    for (KeyTreeNode* c : qAsConst(upper->children_QL))
        c->parent_p = upper;
    return upper;
}

KeyTreeNode* KeyTreeNode::moveAll(KeyTreeNode* node)
{
    auto* moved = new KeyTreeNode;
    moved->keys_QL.swap(node->keys_QL);
    moved->children_QL.swap(node->children_QL);
    moved->count_u8 = node->count_u8;
    node->count_u8 = 0;
    for (KeyTreeNode* c : qAsConst(moved->children_QL))
        c->parent_p = moved;
    return moved;
}

// Puts `child` right behind `sibling` in `node`. A split-off half always belongs directly
// behind the node it came from; placing it by comparing keys could put it in front when the
// recorded key of that node has gone stale.
void KeyTreeNode::insertBehind(KeyTreeNode* node, KeyTreeNode* sibling, KeyTreeNode* child, quint64 key)
{
    if (node->count_u8 < MAX_KEYS) {
        insertAt(node, node->children_QL.indexOf(sibling) + 1, child, key);
        return;
    }
    KeyTreeNode* holder = node;
    if (!node->parent_p) {
        // The root stays the same object: its content moves one level down first.
        holder = moveAll(node);
        insertAt(node, 0, holder, holder->keys_QL.at(0));
    }
    KeyTreeNode* upper = splitUpper(holder);
    KeyTreeNode* half = upper->children_QL.contains(sibling) ? upper : holder;
    insertAt(half, half->children_QL.indexOf(sibling) + 1, child, key);
    insertBehind(holder->parent_p, holder, upper, upper->keys_QL.at(0));
}

void KeyTreeNode::insert(KeyTreeNode* node, KeyTreeNode* child, quint64 key)
{
    if (node->count_u8 < MAX_KEYS) {
        insertHere(node, child, key);
        return;
    }
    KeyTreeNode* holder = node;
    if (!node->parent_p) {
        holder = moveAll(node);
        insertAt(node, 0, holder, holder->keys_QL.at(0));
    }
    KeyTreeNode* upper = splitUpper(holder);
    if (key >= upper->keys_QL.at(0))
        insertHere(upper, child, key);
    else
        insertHere(holder, child, key);
    insertBehind(holder->parent_p, holder, upper, upper->keys_QL.at(0));
}

void KeyTreeNode::clear(KeyTreeNode* node)
{
    if (node->isEntry_u8) {
        node->elem_pSE = nullptr;
        return;
    }
    for (KeyTreeNode*& c : node->children_QL) {
        clear(c);
        delete c;
        c = nullptr;
    }
    node->children_QL.clear();
    node->keys_QL.clear();
    node->count_u8 = 0;
    node->parent_p = nullptr;
}
