#include "tests/common/EngineHarness.h"

#include <vector>

EngineHarness::EngineHarness(const QString& image, const QString& logPath)
{
    status.logEnabled_u8 = logPath.isEmpty() ? 0 : 1;
    if (!logPath.isEmpty())
        logger.m_setLogFile_u32(logPath, &status);
    io.m_setPath_v(image);
    io.m_setStatusInfo_v(&status);
    io.m_setLogger_v(&logger);
}

QStringList treeLines(const STRUCTURE_ELEMENT* root)
{
    QStringList lines;
    if (!root)
        return lines;
    struct Item {
        const STRUCTURE_ELEMENT* elem;
        QString prefix;
    };
    std::vector<Item> stack;
    std::vector<Item> level;
    for (const STRUCTURE_ELEMENT* c = root->firstChild_pSE; c; c = c->next_pSE)
        level.push_back({c, QString()});
    for (auto it = level.rbegin(); it != level.rend(); ++it)
        stack.push_back(*it);
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        const STRUCTURE_ELEMENT* e = item.elem;
        const QString path = item.prefix.isEmpty() ? e->name_QS : item.prefix + QLatin1Char('/') + e->name_QS;
        const QString size = e->size_u64 == ~quint64(0) ? QStringLiteral("-1") : QString::number(e->size_u64);
        lines << QStringLiteral("%1\t%2\t%3\t%4").arg(e->isDir_u8 ? QLatin1Char('D') : QLatin1Char('F')).arg(int(e->isDeleted_u8)).arg(size, path);
        std::vector<Item> children;
        for (const STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE)
            children.push_back({c, path});
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return lines;
}

STRUCTURE_ELEMENT* findByPath(STRUCTURE_ELEMENT* root, const QString& path)
{
    STRUCTURE_ELEMENT* at = root;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        STRUCTURE_ELEMENT* c = at ? at->firstChild_pSE : nullptr;
        while (c && c->name_QS != part)
            c = c->next_pSE;
        at = c;
    }
    return at;
}
