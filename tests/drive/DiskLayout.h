#pragma once
// What the disk fixtures hold, read back from the files the fixture script keeps beside the
// images: the partition table as `sfdisk -d` wrote it, and the files put into each volume.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

struct TableEntry {
    quint64 start = 0;
    quint64 size = 0;
    int type = 0;
};

// The non-extended entries of an `sfdisk -d` dump, in the order the engine numbers them.
inline QList<TableEntry> sfdiskEntries(const QString& dumpPath)
{
    QList<TableEntry> entries;
    QFile f(dumpPath);
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    const QRegularExpression re(QStringLiteral("start=\\s*(\\d+), size=\\s*(\\d+), type=([0-9a-f]+)"));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const auto m = re.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        TableEntry e{m.captured(1).toULongLong(), m.captured(2).toULongLong(), m.captured(3).toInt(nullptr, 16)};
        if (e.type != 0x05 && e.type != 0x0F)
            entries << e;
    }
    return entries;
}

// "D|F<TAB>0<TAB>size<TAB>path" for every folder and file under `srcDir`, sorted; folders
// have size 0 as FAT stores them.
inline QStringList sourceLines(const QString& srcDir)
{
    QStringList lines;
    QDirIterator it(srcDir, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir root(srcDir);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        lines << QStringLiteral("%1\t0\t%2\t%3")
                     .arg(fi.isDir() ? QLatin1Char('D') : QLatin1Char('F'))
                     .arg(fi.isDir() ? 0 : fi.size())
                     .arg(root.relativeFilePath(fi.filePath()));
    }
    lines.sort();
    return lines;
}

// The sectors of the extended boot records of a disk image in chain order: where the MBR's
// extended entry points, then where each record's link entry points. Empty without a chain.
inline QList<quint64> extendedChain(const QString& imagePath)
{
    QList<quint64> chain;
    QFile f(imagePath);
    if (!f.open(QIODevice::ReadOnly))
        return chain;
    auto sectorAt = [&f](quint64 sector) { return f.seek(qint64(sector * 512)) ? f.read(512) : QByteArray(); };
    auto le32 = [](const QByteArray& s, int at) {
        return quint64(quint8(s[at])) | quint64(quint8(s[at + 1])) << 8 | quint64(quint8(s[at + 2])) << 16
               | quint64(quint8(s[at + 3])) << 24;
    };
    auto isLink = [](const QByteArray& s, int entry) {
        const char type = s[446 + entry * 16 + 4];
        return type == 0x05 || type == 0x0F;
    };
    const QByteArray mbr = sectorAt(0);
    if (mbr.size() < 512)
        return chain;
    quint64 extended = 0;
    for (int i = 0; i < 4 && extended == 0; ++i)
        if (isLink(mbr, i))
            extended = le32(mbr, 446 + i * 16 + 8);
    for (quint64 at = extended; at != 0 && !chain.contains(at);) {
        chain << at;
        const QByteArray ebr = sectorAt(at);
        at = ebr.size() == 512 && isLink(ebr, 1) ? extended + le32(ebr, 446 + 16 + 8) : 0;
    }
    return chain;
}
