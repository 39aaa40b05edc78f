#include "tests/common/SleuthKitListing.h"

#include "tests/common/TestFiles.h"


QStringList sleuthKitLines(const QString& flsPath)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(readFile(flsPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 7)
            continue;
        const QString path = f.at(1);
        if (path.startsWith(QLatin1Char('$')) || path.contains(QLatin1String("(Volume Label Entry)")))
            continue;
        const QString kind = f.at(0).startsWith(QLatin1Char('d')) ? QStringLiteral("D") : QStringLiteral("F");
        const int deleted = f.at(0).contains(QLatin1String(" * ")) ? 1 : 0;
        lines << QStringLiteral("%1\t%2\t%3\t%4").arg(kind).arg(deleted).arg(f.at(6), path);
    }
    lines.sort();
    return lines;
}
