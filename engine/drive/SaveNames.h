#pragma once
// Names of recovered files and folders on the target disk. Names come from a scanned disk and
// are untrusted: they are cleaned into single, harmless path components, made unique inside
// their folder the way the program always has (a.txt, a[1].txt, a[2].txt ...), and shortened
// to what the target file system takes, keeping the extension.

#include <QHash>
#include <QString>

#include <vector>

struct STRUCTURE_ELEMENT;

namespace savenames {

// Slash, backslash, colon, asterisk, question mark, double quote, less-than and greater-than
// signs, vertical bar, carriage return, NUL and other control characters become "_"; an
// empty name, "." and ".." become "_", "_." and "_..".
QString clean(const QString& name);

// Splits at the last ".": "archive.tar.gz" gives "archive.tar" and "gz"; "README" has no
// extension.
void split(const QString& name, QString* base, QString* extension);

// Candidate n for a cleaned name: n 0 is the name itself, n >= 1 is base + "[n]" + "." +
// extension. The base (then the extension) is shortened until the UTF-8 form fits maxBytes.
QString candidate(const QString& cleanName, int n, int maxBytes);

// The ticked children of a folder in the order they are saved, which decides who gets the
// plain name where names clash. Entries that take the same name on the target (case aside,
// as some targets ignore it) follow each other: the one that exists first, then deleted ones
// newest first. The order depends on the entries alone, never on the order the tree holds
// them in (a scan loaded from a file holds each folder's children reversed), so the same
// file gets the same name in every save.
std::vector<STRUCTURE_ELEMENT*> saveOrder(STRUCTURE_ELEMENT* firstChild);

// Remembers, per folder, the next number to try for each name, so a folder of many
// clashing names costs one try per file instead of a walk from [1] each time.
class UniqueNamer {
public:
    int firstTry(const QString& cleanName) const { return m_next.value(cleanName, 0); }
    void taken(const QString& cleanName, int n) { m_next.insert(cleanName, n + 1); }

private:
    QHash<QString, int> m_next;
};

} // namespace savenames
