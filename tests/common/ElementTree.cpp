/*
 * Turns element trees into text that tests can compare, after checking their links. elementLines
 * first has collectElements walk down the child lists and back up the parents, and builds lines
 * only when both agree. That order matters, since pathOf climbs the parent links with no guard
 * against a loop.
 */
#include "tests/common/ElementTree.h"

#include <QSet>
#include <QStringList>

QString pathOf(const STRUCTURE_ELEMENT* e)
{
    QStringList parts;
    for (; e && !e->isRoot_u8; e = e->parent_pSE)
        parts.prepend(e->name_QS);
    return parts.join(QLatin1Char('/'));
}

bool collectElements(STRUCTURE_ELEMENT* root, QList<STRUCTURE_ELEMENT*>* out)
{
    QSet<STRUCTURE_ELEMENT*> seen;
    QList<STRUCTURE_ELEMENT*> todo{root};
    while (!todo.isEmpty()) {
        STRUCTURE_ELEMENT* e = todo.takeLast();
        for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE) {
            if (seen.contains(c) || c->parent_pSE != e)
                return false;
            seen.insert(c);
            out->append(c);
            todo.append(c);
        }
    }
    for (STRUCTURE_ELEMENT* e : qAsConst(*out)) {
        int steps = 0;
        const STRUCTURE_ELEMENT* up = e;
        // A sound climb passes each element at most once, so the step limit is reached only when
        // the parent links go in a circle.
        while (up && up != root && steps++ <= out->size())
            up = up->parent_pSE;
        if (up != root)
            return false;
    }
    return true;
}

QStringList elementLines(STRUCTURE_ELEMENT* root)
{
    QList<STRUCTURE_ELEMENT*> elements;
    QStringList lines;
    if (!root || !collectElements(root, &elements))
        return lines;
    for (const STRUCTURE_ELEMENT* e : qAsConst(elements))
        lines << QStringLiteral("%1 %2 %3%4").arg(pathOf(e)).arg(e->size_u64).arg(e->isDir_u8).arg(e->isDeleted_u8);
    lines.sort();
    return lines;
}
