#pragma once
// Names of scanned entries as the engines keep them: characters that no folder may hold are
// removed, and a name left empty (or "." / "..") becomes "Dir" or "File" plus the element id.

#include <QString>

namespace elementnames {

// Removes slash, backslash, colon, asterisk, question mark, double quote, less-than and
// greater-than signs, vertical bar and carriage return.
QString stripForbidden(const QString& name);

// True for names that can never name an element: empty, "." and "..".
bool isUnusable(const QString& name);

// "Dir1234" or "File1234".
QString fallback(bool isDir, quint64 id);

// stripForbidden, then fallback when the result is unusable.
QString clean(const QString& name, bool isDir, quint64 id);

} // namespace elementnames
