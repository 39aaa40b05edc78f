#pragma once
// What Sleuth Kit lists of a fixture image, in the form of treeLines ("D|F<TAB>deleted<TAB>
// size<TAB>path"), to compare the scans with.

#include <QStringList>

// Sleuth Kit's "fls -r -p -l" listing in `flsPath`, without its virtual entries ("$..." and
// the volume label), sorted.
QStringList sleuthKitLines(const QString& flsPath);
