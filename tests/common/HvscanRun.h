#pragma once
// Runs the hvscan tool as a user would and keeps what it printed, for the tests that check
// the program end to end through it. It starts the process only; it checks nothing.

#include <QString>
#include <QStringList>

struct HvscanRun {
    bool finished = false; // ended by itself within the time, not crashed
    int exitCode = -1;
    QStringList lines; // standard output, one entry a non-empty line
    QString errors;    // standard error
};

// Runs `program` (tests get hvscan's path as HVSCAN_PATH) with `args`; an empty `workingDir`
// keeps the test's own folder.
HvscanRun runHvscan(const QString& program, const QStringList& args, int timeoutMs = 120000,
                    const QString& workingDir = QString());

// The lines of `lines` that start with `prefix` ("S\t" for the save line), without it.
QStringList withPrefix(const QStringList& lines, const QString& prefix);
