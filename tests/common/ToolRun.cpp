/*
 * Runs outside programs, waiting up to a minute for each, and builds a partitioned test disk with
 * them. runTool demands a clean exit, whereas toolOutput returns whatever was printed.
 */
#include "tests/common/ToolRun.h"

#include <QFile>
#include <QProcess>

bool runTool(const QString& program, const QStringList& args, QString* out)
{
    QProcess p;
    p.start(program, args);
    // The wait also fails when the program could not be started; `out` is left untouched on every
    // failure.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

QByteArray toolOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

bool makeGptDisk(const QString& path)
{
    QFile image(path);
    // The file needs its full size first, 16777216 bytes or 32768 sectors, for the partition to
    // fit.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(16 << 20))
        return false;
    image.close();
    QProcess sfdisk;
    sfdisk.start(QStringLiteral("sfdisk"), {QStringLiteral("-q"), path});
    sfdisk.write("label: gpt\nstart=2048, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
    // sfdisk reads its script up to the end of input, so it would keep waiting if the channel
    // stayed open.
    sfdisk.closeWriteChannel();
    if (!sfdisk.waitForFinished(60000) || sfdisk.exitStatus() != QProcess::NormalExit || sfdisk.exitCode() != 0)
        return false;
    // The offset matches the partition's start sector, and the last argument counts 1 KiB blocks:
    // 8192 of them are the partition's 16384 sectors.
    return runTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("16"), QStringLiteral("-s"),
                                                QStringLiteral("1"), QStringLiteral("--offset=2048"), path,
                                                QStringLiteral("8192")});
}
