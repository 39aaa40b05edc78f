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
    KeyTreeNode* entry = find(key);
    if (!entry)
        return nullptr;
    KeyTreeNode* bottom = entry->parent_p;
    const int i = bottom->children_QL.indexOf(entry);
    return (i >= 0 && bottom->key(i) == key) ? entry->elem_pSE : nullptr;
}

void KeyTree::clear()
{
    KeyTreeNode::clear(m_root);
}
