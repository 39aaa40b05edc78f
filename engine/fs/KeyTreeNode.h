#pragma once
// A node of the key tree: an inner node with up to 255 ascending keys, each with the child
// linked under it, or an entry node that carries one element. It never owns elements.

#include <QVector>
#include <QtGlobal>

#include <cstddef>

struct STRUCTURE_ELEMENT;

struct KeyTreeNode {
    quint8 isEntry_u8 = 0;
    quint8 count_u8 = 0;
    KeyTreeNode* parent_p = nullptr;
    QVector<quint64> keys_QL;
    STRUCTURE_ELEMENT* elem_pSE = nullptr;
    QVector<KeyTreeNode*> children_QL;

    static constexpr int MAX_KEYS = 255;

    // Every indexed element has a node of its own: nodes come from a pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    static KeyTreeNode* makeEntry(STRUCTURE_ELEMENT* elem);

    quint64 key(int i) const { return keys_QL.at(i); }
    KeyTreeNode* child(int i) const { return children_QL.at(i); }
    quint64 takeKey(int i);
    KeyTreeNode* takeChild(int i);

    // Index of the child the descent takes for `key`: key 0 is never compared, so a key
    // below every key of the node goes to child 0.
    int descendIndex(quint64 key) const;

    // Ordered insertion of `child` under `key`, splitting full nodes upward.
    static void insert(KeyTreeNode* node, KeyTreeNode* child, quint64 key);
    // Destroys everything below `node`; the elements are left alone.
    static void clear(KeyTreeNode* node);
    // A new node with the keys and children at positions 127 to 254.
    static KeyTreeNode* splitUpper(KeyTreeNode* node);
    // A new node with all keys and children of `node`, which is left empty.
    static KeyTreeNode* moveAll(KeyTreeNode* node);

private:
    static void insertHere(KeyTreeNode* node, KeyTreeNode* child, quint64 key);
    static void insertAt(KeyTreeNode* node, int position, KeyTreeNode* child, quint64 key);
    static void insertBehind(KeyTreeNode* node, KeyTreeNode* sibling, KeyTreeNode* child, quint64 key);
};
