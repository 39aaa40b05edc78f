#pragma once
// What Sleuth Kit lists of a fixture image, in the form of treeLines ("D|F<TAB>deleted<TAB>
// size<TAB>path"), to compare the scans with.

#include <QStringList>

class AbstractFileSystemClass;
struct STRUCTURE_ELEMENT;

// Sleuth Kit's "fls -r -p -l" listing in `flsPath`, without its virtual entries ("$..." and
// the volume label), sorted.
QStringList sleuthKitLines(const QString& flsPath);

// What a scan of the exFAT names image in `dir` lists, sorted: Sleuth Kit's listing, and the
// deleted files of names.deleted whole, of which Sleuth Kit has only those in the first
// cluster of their folder.
QStringList exfatNamesLines(const QString& dir);

// The files among `lines` (treeLines of the tree below `root`) that `engine` does not save
// with the bytes of the file at their path below `refDir`; the engine's reader is open.
QStringList filesNotSavedAsPutIn(AbstractFileSystemClass& engine, STRUCTURE_ELEMENT* root, const QStringList& lines,
                                 const QString& refDir);
