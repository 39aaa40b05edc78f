/*
 * Reads and writes whole files; an empty array may mean an empty file as well as one that could
 * not be opened.
 */
#include "tests/common/TestFiles.h"

#include <QFile>

QByteArray readFile(const QString& path, qint64 max)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return max < 0 ? f.readAll() : f.read(max);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
