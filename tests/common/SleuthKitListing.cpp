/*
 * Brings Sleuth Kit's listings into the line form of treeLines and checks saved files against
 * reference files. exfatNamesLines starts from sleuthKitLines and adds the deleted files missing
 * there, while filesNotSavedAsPutIn takes such lines, finds each file's element by path and
 * compares what the engine saves of it.
 */
#include "tests/common/SleuthKitListing.h"

#include "tests/common/EngineHarness.h"
#include "tests/common/TestFiles.h"

#include <QDir>
#include <QFileInfo>

QStringList sleuthKitLines(const QString& flsPath)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(readFile(flsPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // The fields are split by tabs: type first, path second, size seventh. Shorter lines have
        // no size to compare.
        if (f.size() < 7)
            continue;
        const QString path = f.at(1);
        // Only the start of the whole path is tested for "$", so such a name inside a folder stays
        // in the list.
        if (path.startsWith(QLatin1Char('$')) || path.contains(QLatin1String("(Volume Label Entry)")))
            continue;
        const QString kind = f.at(0).startsWith(QLatin1Char('d')) ? QStringLiteral("D") : QStringLiteral("F");
        const int deleted = f.at(0).contains(QLatin1String(" * ")) ? 1 : 0;
        lines << QStringLiteral("%1\t%2\t%3\t%4").arg(kind).arg(deleted).arg(f.at(6), path);
    }
    lines.sort();
    return lines;
}

QStringList exfatNamesLines(const QString& dir)
{
    const QDir d(dir);
    QStringList lines = sleuthKitLines(d.filePath(QStringLiteral("names.fls")));
    const QString deleted = QString::fromUtf8(readFile(d.filePath(QStringLiteral("names.deleted"))));
    for (const QString& path : deleted.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // names.deleted holds paths only, so the size comes from the reference copy.
        const qint64 size = QFileInfo(d.filePath(QStringLiteral("names.ref/") + path)).size();
        const QString line = QStringLiteral("F\t1\t%1\t%2").arg(size).arg(path);
        // A file Sleuth Kit already lists with the same size and deleted mark gives the same line
        // and must not appear twice.
        if (!lines.contains(line))
            lines << line;
    }
    lines.sort();
    return lines;
}

QStringList filesNotSavedAsPutIn(AbstractFileSystemClass& engine, STRUCTURE_ELEMENT* root, const QStringList& lines,
                                 const QString& refDir)
{
    QStringList wrong;
    for (const QString& line : lines) {
        // Takes everything from the fourth field on, so a tab within the path is kept.
        const QString path = line.section(QLatin1Char('\t'), 3);
        if (!line.startsWith(QLatin1Char('F')))
            continue;
        STRUCTURE_ELEMENT* elem = findByPath(root, path);
        quint32 result = 1;
        // The order counts: the element must exist before it is saved, and the save sets `result`
        // before that is tested. A file not found in the tree counts as wrong.
        if (!elem || saveToBytes(engine, elem, &result) != readFile(QDir(refDir).filePath(path)) || result != 0)
            wrong << path;
    }
    return wrong;
}
