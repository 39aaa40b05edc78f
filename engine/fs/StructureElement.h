#pragma once
// One element of a scanned partition: the root, a folder, a file (existing, deleted or
// orphaned), "Unknown", "RAW Files", a RAW group or a RAW file. Elements form a tree through
// sibling, first-child and parent links; the engine of the partition owns the tree.

#include <QList>
#include <QMetaType>
#include <QString>

struct EXTENT {
    quint64 start_u64 = 0;
    quint64 length_u64 = 0;
};

struct STRUCTURE_ELEMENT {
    quint8 isDir_u8 = 0;
    quint8 isRoot_u8 = 0;
    quint8 isRaw_u8 = 0;
    quint8 isDeleted_u8 = 0;
    quint8 checkState_u8 = 0;
    quint64 size_u64 = ~quint64(0);
    quint64 creationTime_u64 = ~quint64(0);
    quint64 accessTime_u64 = ~quint64(0);
    quint64 writeTime_u64 = ~quint64(0);
    quint32 attributes_u32 = 0;
    quint64 id_u64 = ~quint64(0);
    quint64 parentId_u64 = ~quint64(0);
    QString name_QS;
    QList<EXTENT> extents_QL;
    STRUCTURE_ELEMENT* prev_pSE = nullptr;
    STRUCTURE_ELEMENT* next_pSE = nullptr;
    STRUCTURE_ELEMENT* firstChild_pSE = nullptr;
    STRUCTURE_ELEMENT* parent_pSE = nullptr;
};

// Fields 1 to 12 as stored in scan-structure files: 57 bytes, little-endian, in field order.
constexpr int STRUCTURE_ELEMENT_FIXED_SIZE = 57;
void elementFixedToBytes(const STRUCTURE_ELEMENT& elem, unsigned char out[STRUCTURE_ELEMENT_FIXED_SIZE]);
void elementFixedFromBytes(STRUCTURE_ELEMENT& elem, const unsigned char in[STRUCTURE_ELEMENT_FIXED_SIZE]);

// Links `child` in as the first child of `parent` (children end up in reverse order of finding).
void linkChildFirst(STRUCTURE_ELEMENT* parent, STRUCTURE_ELEMENT* child);
// Links `child` in as the last child of `parent` ("Unknown" and "RAW Files" stay last).
void linkChildLast(STRUCTURE_ELEMENT* parent, STRUCTURE_ELEMENT* child);
// Takes `elem` out of its parent's child list and its sibling chain; its own children stay.
void unlinkElement(STRUCTURE_ELEMENT* elem);
// Puts `elem` at the head of the sibling list that starts at `head` (an engine's chain of
// elements waiting for a parent); its parent link stays as it is.
void pushSibling(STRUCTURE_ELEMENT*& head, STRUCTURE_ELEMENT* elem);

Q_DECLARE_METATYPE(STRUCTURE_ELEMENT*)
