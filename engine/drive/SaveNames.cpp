#include "engine/drive/SaveNames.h"

#include "engine/fs/StructureElement.h"
#include "engine/fs/TimeCodes.h"

#include <QFile>

#include <algorithm>
#include <tuple>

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

namespace {

struct Ranked {
    QString group; // the name on the target, case folded
    QString name;  // the name on the target
    STRUCTURE_ELEMENT* elem;
};

// A missing time sorts as the oldest.
quint64 written(const STRUCTURE_ELEMENT* e)
{
    return e->writeTime_u64 == timecodes::MISSING_TIME ? 0 : e->writeTime_u64;
}

quint64 firstExtent(const STRUCTURE_ELEMENT* e)
{
    return e->extents_QL.isEmpty() ? 0 : e->extents_QL.first().start_u64;
}

bool savedBefore(const Ranked& a, const Ranked& b)
{
    if (a.group != b.group)
        return a.group < b.group;
    const STRUCTURE_ELEMENT* x = a.elem;
    const STRUCTURE_ELEMENT* y = b.elem;
    // Live first, then newest first; what is left only tells equal-looking entries apart.
    return std::make_tuple(x->isDeleted_u8, written(y), quint8(1 - x->isDir_u8), x->id_u64, a.name, x->size_u64,
                           x->creationTime_u64, x->attributes_u32, firstExtent(x))
        < std::make_tuple(y->isDeleted_u8, written(x), quint8(1 - y->isDir_u8), y->id_u64, b.name, y->size_u64,
                          y->creationTime_u64, y->attributes_u32, firstExtent(y));
}

} // namespace

std::vector<STRUCTURE_ELEMENT*> saveOrder(STRUCTURE_ELEMENT* firstChild)
{
    std::vector<Ranked> ranked;
    for (STRUCTURE_ELEMENT* e = firstChild; e; e = e->next_pSE) {
        if (e->checkState_u8 == 0)
            continue;
        const QString name = clean(e->name_QS);
        ranked.push_back({name.toCaseFolded(), name, e});
    }
    std::stable_sort(ranked.begin(), ranked.end(), savedBefore);
    std::vector<STRUCTURE_ELEMENT*> order;
    order.reserve(ranked.size());
    for (const Ranked& r : ranked)
        order.push_back(r.elem);
    return order;
}

} // namespace savenames
