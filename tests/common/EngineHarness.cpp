/*
 * Wires an engine to its records, reader and logger, saves elements into memory and lists or
 * searches the tree a scan built. EngineHarness::save opens the reader, lets saveToBytes run the
 * engine's save into a buffer, and closes the reader again. treeLines and findByPath need no
 * engine: they follow only the child and sibling links, which must be free of loops.
 */
#include "tests/common/EngineHarness.h"

#include "engine/fs/AbstractFileSystemClass.h"

#include <QBuffer>

#include <algorithm>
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

QByteArray EngineHarness::save(AbstractFileSystemClass& engine, STRUCTURE_ELEMENT* elem, quint32* result)
{
    io.m_openDrive_u32();
    const QByteArray bytes = saveToBytes(engine, elem, result);
    io.m_closeDrive_u32();
    return bytes;
}

QByteArray saveToBytes(AbstractFileSystemClass& engine, STRUCTURE_ELEMENT* elem, quint32* result)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    *result = engine.m_saveFile_u32(&out, elem);
    return bytes;
}

QStringList treeLines(const STRUCTURE_ELEMENT* root, ChildOrder order)
{
    QStringList lines;
    if (!root)
        return lines;
    struct Item {
        const STRUCTURE_ELEMENT* elem;
        QString prefix;
    };
    std::vector<Item> stack;
    // Children go on the stack so that they come off it in the order asked for.
    auto push = [&stack, order](const STRUCTURE_ELEMENT* parent, const QString& prefix) {
        // Marks where this folder's children begin, so that the reversal below leaves alone the
        // entries still waiting from other folders.
        const size_t first = stack.size();
        for (const STRUCTURE_ELEMENT* c = parent->firstChild_pSE; c; c = c->next_pSE)
            stack.push_back({c, prefix});
        // The stack gives back the last entry first: children a, b, c pushed as linked would come
        // off as c, b, a. Reversing them makes a come off first; for ChildOrder::Reversed the
        // plain push already does the job.
        if (order == ChildOrder::Linked)
            std::reverse(stack.begin() + std::ptrdiff_t(first), stack.end());
    };
    push(root, QString());
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const STRUCTURE_ELEMENT* e = item.elem;
        const QString path = item.prefix.isEmpty() ? e->name_QS : item.prefix + QLatin1Char('/') + e->name_QS;
        const QString size = e->size_u64 == ~quint64(0) ? QStringLiteral("-1") : QString::number(e->size_u64);
        // Size and path go in through one arg call, so a "%1" or the like inside a file name is
        // not taken for a place marker.
        lines << QStringLiteral("%1\t%2\t%3\t%4").arg(e->isDir_u8 ? QLatin1Char('D') : QLatin1Char('F')).arg(int(e->isDeleted_u8)).arg(size, path);
        push(e, path);
    }
    return lines;
}

STRUCTURE_ELEMENT* findByPath(STRUCTURE_ELEMENT* root, const QString& path)
{
    STRUCTURE_ELEMENT* at = root;
    // Empty parts are skipped, so an empty path gives the root itself. The first sibling with
    // exactly this name is taken, and once a part is not found the result stays null for the rest.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        STRUCTURE_ELEMENT* c = at ? at->firstChild_pSE : nullptr;
        while (c && c->name_QS != part)
            c = c->next_pSE;
        at = c;
    }
    return at;
}
