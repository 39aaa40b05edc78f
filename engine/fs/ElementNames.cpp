/*
 * Stateless helpers that make a scanned name usable: clean() strips it, tests what is left and, if
 * that fails, builds a name from the id.
 */
#include "engine/fs/ElementNames.h"

namespace elementnames {

QString stripForbidden(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        switch (c.unicode()) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': case '\r':
            // NUL is not dropped here; EXFATEntrySetParser::finish cuts the name at the first one
            // before calling clean().
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

bool isUnusable(const QString& name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

QString fallback(bool isDir, quint64 id)
{
    return (isDir ? QStringLiteral("Dir") : QStringLiteral("File")) + QString::number(id);
}

QString clean(const QString& name, bool isDir, quint64 id)
{
    const QString stripped = stripForbidden(name);
    return isUnusable(stripped) ? fallback(isDir, id) : stripped;
}

} // namespace elementnames
