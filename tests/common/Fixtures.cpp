/*
 * Finds fixture images and gives tests a place for their own files. A fixture is looked up in
 * steps, each with its own reason for skipping: the environment variable, the family's .skip file,
 * then the image itself.
 */
#include "tests/common/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace fixtures {

QString file(const QString& family, const QString& name, QString* why)
{
    const QString root = qEnvironmentVariable("HALVORINE_FIXTURES");
    if (root.isEmpty()) {
        *why = QStringLiteral("HALVORINE_FIXTURES is not set (run the tests through ctest)");
        return QString();
    }
    const QDir dir(QDir(root).filePath(family));
    QFile skip(dir.filePath(QStringLiteral(".skip")));
    // The mere presence of .skip rules out the whole family, even for images that exist; its text
    // becomes the reason.
    if (skip.open(QIODevice::ReadOnly)) {
        *why = family + QStringLiteral(": ") + QString::fromUtf8(skip.readAll()).trimmed();
        return QString();
    }
    const QString path = dir.filePath(name);
    if (!QFile::exists(path)) {
        *why = family + QStringLiteral(": ") + name + QStringLiteral(" was not made");
        return QString();
    }
    return path;
}

QString scratchDir()
{
    // Created on the first call and shared by all later ones in the same process, so file names
    // from different tests can collide.
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace fixtures
