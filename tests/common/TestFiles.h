#pragma once
// Whole-file reads and writes for tests that compare bytes with fixture files.

#include <QByteArray>
#include <QString>

// The file's bytes (at most `max` of them when it is not negative); empty when it cannot be read.
QByteArray readFile(const QString& path, qint64 max = -1);
// True when all of `bytes` went into the file, which is created or emptied first.
bool writeFile(const QString& path, const QByteArray& bytes);
