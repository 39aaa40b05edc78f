#pragma once
// Walks over an element tree for tests: where an element lies, and every element below a
// root found without trusting the tree to be one.

#include "engine/fs/StructureElement.h"

#include <QList>
#include <QString>

// The names from below the root down to `e`, joined by "/" (empty for the root).
QString pathOf(const STRUCTURE_ELEMENT* e);

// Every element below `root` into *out. False when the links do not make a tree: an element
// met twice, a child that names another parent, or one whose walk up does not reach `root`.
bool collectElements(STRUCTURE_ELEMENT* root, QList<STRUCTURE_ELEMENT*>* out);
