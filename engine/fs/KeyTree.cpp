#include "engine/fs/KeyTree.h"

KeyTree::KeyTree() : m_root(new KeyTreeNode) {}

KeyTree::~KeyTree()
{
    KeyTreeNode::clear(m_root);
    delete m_root;
}

void KeyTree::insert(KeyTreeNode* entry, quint64 key)
{
    KeyTreeNode::insert(leafFor(key), entry, key);
}

KeyTreeNode* KeyTree::leafFor(quint64 key) const
{
    KeyTreeNode* node = m_root;
    if (node->count_u8 == 0)
        return node;
    while (!node->child(0)->isEntry_u8)
        node = node->child(node->descendIndex(key));
    return node;
}

KeyTreeNode* KeyTree::find(quint64 key) const
{
    KeyTreeNode* node = m_root;
    if (node->count_u8 == 0)
        return nullptr;
    while (!node->isEntry_u8) {
        if (node->count_u8 == 0)
            return nullptr;
        node = node->child(node->descendIndex(key));
    }
    return node;
}

STRUCTURE_ELEMENT* KeyTree::findExact(quint64 key) const
{
    // The descent of find(), keeping the position taken in the bottom node: the key under
    // which the entry was linked sits there, with no search of the node for the entry.
    KeyTreeNode* node = m_root;
    KeyTreeNode* bottom = nullptr;
    int i = 0;
    while (!node->isEntry_u8) {
        if (node->count_u8 == 0)
            return nullptr;
        bottom = node;
        i = node->descendIndex(key);
        node = node->child(i);
    }
    return bottom->key(i) == key ? node->elem_pSE : nullptr;
}

void KeyTree::clear()
{
    KeyTreeNode::clear(m_root);
}
