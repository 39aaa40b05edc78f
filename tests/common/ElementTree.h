#pragma once
// Walks over an element tree for tests: where an element lies, and every element below a
// root found without trusting the tree to be one.

#include "engine/fs/StructureElement.h"

#include <QList>
#include <QString>
#include <QStringList>

// The names from below the root down to `e`, joined by "/" (empty for the root).
QString pathOf(const STRUCTURE_ELEMENT* e);

// Every element below `root` into *out. False when the links do not make a tree: an element
// met twice, a child that names another parent, or one whose walk up does not reach `root`.
bool collectElements(STRUCTURE_ELEMENT* root, QList<STRUCTURE_ELEMENT*>* out);

// One line for each element below `root`: its path, size, and whether it is a folder and
// deleted; sorted, so that two trees compare whatever order their folders list children in.
// Empty for no root, or links that do not make a tree.
QStringList elementLines(STRUCTURE_ELEMENT* root);
