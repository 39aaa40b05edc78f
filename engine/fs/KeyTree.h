#pragma once
// An index of elements by unsigned 64-bit key (first cluster, MFT record number, element id),
// made for one scan or one file read. Equal keys may repeat; the last inserted is found
// first. It never frees or unlinks the elements it indexes.

#include "engine/fs/KeyTreeNode.h"

struct STRUCTURE_ELEMENT;

class KeyTree {
public:
    KeyTree();
    ~KeyTree();
    KeyTree(const KeyTree&) = delete;
    KeyTree& operator=(const KeyTree&) = delete;

    KeyTreeNode* root() const { return m_root; }

    void insert(KeyTreeNode* entry, quint64 key);
    void insert(STRUCTURE_ELEMENT* elem, quint64 key) { insert(KeyTreeNode::makeEntry(elem), key); }

    // The bottom node where `key` belongs; the root itself while the tree is empty.
    KeyTreeNode* leafFor(quint64 key) const;
    // The entry with the greatest key not above `key` (the smallest when all are greater);
    // null while the tree is empty.
    KeyTreeNode* find(quint64 key) const;
    // The element inserted last under exactly `key`, or null.
    STRUCTURE_ELEMENT* findExact(quint64 key) const;

    void clear();

private:
    KeyTreeNode* m_root;
};
