#include "engine/drive/SaveNames.h"

#include <QFile>

namespace savenames {

QString clean(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        const ushort u = c.unicode();
        switch (u) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            c = QLatin1Char('_');
            break;
        default:
            if (u < 0x20 || u == 0x7F)
                c = QLatin1Char('_');
        }
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out.prepend(QLatin1Char('_'));
    return out;
}

void split(const QString& name, QString* base, QString* extension)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        *base = name;
        extension->clear();
    } else {
        *base = name.left(dot);
        *extension = name.mid(dot + 1);
    }
}

namespace {

int bytes(const QString& s) { return QFile::encodeName(s).size(); }

// Drops characters from the end of `s` (never splitting a surrogate pair) until it fits.
QString fitTo(QString s, int maxBytes)
{
    while (!s.isEmpty() && bytes(s) > maxBytes) {
        s.chop(1);
        if (!s.isEmpty() && QChar(s.back()).isHighSurrogate())
            s.chop(1);
    }
    return s;
}

} // namespace

QString candidate(const QString& cleanName, int n, int maxBytes)
{
    QString base, extension;
    split(cleanName, &base, &extension);
    const QString suffix = n > 0 ? QStringLiteral("[%1]").arg(n) : QString();
    QString ext = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // The name as it stands (a trailing dot included) when it is the first try and fits.
    const QString whole = n == 0 ? cleanName : base + suffix + ext;
    if (bytes(whole) <= maxBytes)
        return whole;
    const int fixed = bytes(suffix);
    // Keep the extension whole where it leaves room for a few characters of the base.
    if (bytes(ext) + fixed + 4 > maxBytes)
        ext = fitTo(ext, maxBytes - fixed - 4);
    QString shortBase = fitTo(base, maxBytes - fixed - bytes(ext));
    if (shortBase.isEmpty())
        shortBase = QStringLiteral("_");
    return shortBase + suffix + ext;
}

} // namespace savenames
