/*
 * Runs the tool to its end or the time limit, then collects its output for withPrefix to pick
 * lines from.
 */
#include "tests/common/HvscanRun.h"

#include <QProcess>

HvscanRun runHvscan(const QString& program, const QStringList& args, int timeoutMs, const QString& workingDir)
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    HvscanRun r;
    // False after a failed start, a timeout or a crash, and exitCode tells nothing then. A process
    // still running is killed when `p` is destroyed.
    r.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList withPrefix(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            out << l.mid(prefix.size());
    return out;
}
