#pragma once
// Runs an outside tool (Sleuth Kit, ntfs-3g's tools, losetup, mount) that a test uses as an
// oracle or to set something up. Neither function fails a test by itself.

#include <QByteArray>
#include <QString>
#include <QStringList>

// True when `program` ran and exited 0 within a minute; `out` then gets its standard output,
// trimmed.
bool runTool(const QString& program, const QStringList& args, QString* out = nullptr);
// The standard output of `program`, whatever its exit code (empty when it did not start).
QByteArray toolOutput(const QString& program, const QStringList& args);
