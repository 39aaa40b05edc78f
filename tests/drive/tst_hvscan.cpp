// hvscan on the disk fixtures: the partitions it lists, the files of every FAT partition
// against what was put in and against Sleuth Kit's fls, the files of NTFS volumes against
// fls and their saved bytes against ntfscat, saved bytes against the originals, the advanced
// scan with its RAW search on a damaged FAT volume, damaged images that must end with an
// error or a partial result, failing disks whose unreadable records and folder sectors are
// counted, and a drive that goes away during a scan.
#include "engine/fs/NTFSClass.h"
#include "tests/common/BadSectors.h"
#include "tests/common/ExfatLayout.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"
#include "tests/drive/DiskLayout.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>

namespace {

HvscanRun hvscan(const QStringList& args) { return runHvscan(QStringLiteral(HVSCAN_PATH), args); }

// Replaces, in the file at `path`, each `from` (found exactly once) by its `to` of equal length.
bool patchBytes(const QString& path, const QList<QPair<QByteArray, QByteArray>>& changes)
{
    QByteArray bytes = readFile(path);
    for (const auto& change : changes) {
        if (bytes.count(change.first) != 1 || change.first.size() != change.second.size())
            return false;
        bytes.replace(change.first, change.second);
    }
    return writeFile(path, bytes);
}

const quint64 kStarts[] = {2048, 10240, 20480, 30720};

} // namespace

class HvscanTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void listsThePartitionsOfTheDisk()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const HvscanRun r = hvscan({disk});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QCOMPARE(r.errors, QString()); // developer traces stay off unless asked for
        QCOMPARE(r.lines, (QStringList{
                              QStringLiteral("P\t0\t0x01 FAT12\t2048\t8192\t(FAT12)\t2"),
                              QStringLiteral("P\t1\t0x0C FAT32\t10240\t8192\t(FAT16)\t2"),
                              QStringLiteral("P\t2\t0x06 FAT16\t20480\t8192\t(FAT16)\t2"),
                              QStringLiteral("P\t3\t0x0B FAT32\t30720\t71680\t(FAT32)\t2"),
                              QStringLiteral("P\t4\t0x83 Linux native\t104448\t8192\t(Unknown)\t255"),
                          }));
        REQUIRE_FIXTURE(dump, "disk", "disk.sfdisk");
        const QList<TableEntry> table = sfdiskEntries(dump);
        QCOMPARE(table.size(), r.lines.size());
        for (int i = 0; i < table.size(); ++i) {
            const QStringList f = r.lines[i].split(QLatin1Char('\t'));
            QCOMPARE(f[3].toULongLong(), table[i].start);
            QCOMPARE(f[4].toULongLong(), table[i].size);
        }
    }

    void listsTheFilesOfEveryFatPartition_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("FAT12 primary") << 0;
        QTest::newRow("FAT16 in a 0x0C entry") << 1;
        QTest::newRow("FAT16 logical") << 2;
        QTest::newRow("FAT32 logical") << 3;
    }

    void listsTheFilesOfEveryFatPartition()
    {
        QFETCH(int, part);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        REQUIRE_FIXTURE(src, "disk", QStringLiteral("disk.p%1.src").arg(part));

        HvscanRun r = hvscan({disk, QStringLiteral("--part"), QString::number(part)});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QStringList listed = withPrefix(r.lines, QStringLiteral("E\t"));
        listed.sort();
        QCOMPARE(listed, sourceLines(src));

        // The deleted file shows only with the deleted filter, marked deleted.
        r = hvscan({disk, QStringLiteral("--part"), QString::number(part), QStringLiteral("--deleted")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        const QStringList deleted = withPrefix(r.lines, QStringLiteral("E\tF\t1\t"));
        QCOMPARE(deleted.size(), 1);
        QVERIFY2(deleted.first().startsWith(QLatin1String("2222\t")), qPrintable(deleted.first()));

        // Sleuth Kit sees the same allocated files and folders.
        QProcess fls;
        fls.start(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-o"),
                                          QString::number(kStarts[part]), disk});
        if (!fls.waitForFinished(60000) || fls.exitCode() != 0)
            QSKIP("FIXTURE-MISSING: fls is not available");
        QStringList fromFls;
        for (const QString& line : QString::fromUtf8(fls.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const int tab = line.indexOf(QLatin1Char('\t'));
            if (tab < 0 || line.contains(QLatin1String(" * ")) || !(line.startsWith(QLatin1String("r/r")) || line.startsWith(QLatin1String("d/d"))))
                continue;
            if (line.contains(QLatin1String("(Volume Label Entry)")))
                continue;
            fromFls << line.mid(tab + 1).toLower();
        }
        QStringList fromHvscan;
        for (const QString& l : withPrefix(hvscan({disk, QStringLiteral("--part"), QString::number(part)}).lines,
                                           QStringLiteral("E\t")))
            fromHvscan << l.section(QLatin1Char('\t'), 3).toLower();
        fromFls.sort();
        fromHvscan.sort();
        QCOMPARE(fromHvscan, fromFls);
    }

    void listsNtfsVolumesAsFlsDoes_data()
    {
        QTest::addColumn<QString>("image");
        QTest::newRow("4 KiB clusters") << "c4k.img";
        QTest::newRow("512-byte clusters") << "c512.img";
        QTest::newRow("64 KiB clusters") << "c64k.img";
    }

    void listsNtfsVolumesAsFlsDoes()
    {
        QFETCH(QString, image);
        REQUIRE_FIXTURE(path, "ntfs", image);
        REQUIRE_FIXTURE(flsPath, "ntfs", image + ".fls");
        // The fls -r -p -l oracle ("r/r 64-128-2:<TAB>path<TAB>4 times<TAB>size", deleted with
        // " * ") as E lines, with the record number of each path; metadata files and named
        // streams left out.
        QHash<QString, QString> expected;
        QHash<QString, QString> recordOf;
        QFile fls(flsPath);
        QVERIFY(fls.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(fls.readAll()).split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() < 7 || f[1].startsWith(QLatin1Char('$')) || f[1].contains(QLatin1Char(':')))
                continue;
            const QStringList head =
                QString(f[0]).remove(QLatin1Char('*')).remove(QLatin1Char(':')).simplified().split(QLatin1Char(' '));
            const bool dir = head.first().endsWith(QLatin1Char('d'));
            expected.insert(f[1], QStringLiteral("%1\t%2\t%3\t%4")
                                      .arg(QLatin1Char(dir ? 'D' : 'F'))
                                      .arg(f[0].contains(QLatin1String(" * ")) ? 1 : 0)
                                      .arg(dir ? QStringLiteral("-1") : f[6], f[1]));
            recordOf.insert(f[1], head.last().section(QLatin1Char('-'), 0, 0));
        }
        QVERIFY(!expected.isEmpty());

        const HvscanRun r = hvscan({path, QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--all")});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        // Every file and folder once, as fls has it under one of its names (a file with hard
        // links shows under one of them).
        QSet<QString> records;
        for (const QString& line : withPrefix(r.lines, QStringLiteral("E\t"))) {
            const QString p = line.section(QLatin1Char('\t'), 3);
            if (p.startsWith(QLatin1Char('$')))
                continue;
            QCOMPARE(line, expected.value(p));
            QVERIFY2(!records.contains(recordOf.value(p)), qPrintable(p));
            records.insert(recordOf.value(p));
        }
        const QList<QString> all = recordOf.values();
        QCOMPARE(records, QSet<QString>(all.begin(), all.end()));
    }

    void savesFilesByteForByte_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("subtree");
        QTest::addColumn<int>("files");
        QTest::newRow("FAT16 in a 0x0C entry") << 1 << QString() << 5;
        QTest::newRow("FAT32 logical") << 3 << QString() << 5;
        QTest::newRow("one folder of FAT12") << 0 << QStringLiteral("Photos") << 2;
    }

    void savesFilesByteForByte()
    {
        QFETCH(int, part);
        QFETCH(QString, subtree);
        QFETCH(int, files);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        REQUIRE_FIXTURE(src, "disk", QStringLiteral("disk.p%1.src").arg(part));

        const QString target = m_dir.filePath(QStringLiteral("save%1%2").arg(part).arg(subtree));
        QStringList args{disk, QStringLiteral("--part"), QString::number(part), QStringLiteral("--save"), target};
        if (!subtree.isEmpty())
            args << QStringLiteral("--path") << subtree;
        const HvscanRun r = hvscan(args);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QCOMPARE(r.errors, QString());
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")), QStringList{QStringLiteral("0\t%1\t0\t0").arg(files)});

        const QDir source(subtree.isEmpty() ? src : QDir(src).filePath(subtree));
        int compared = 0;
        QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString original = it.next();
            // The save keeps the folders above a chosen subtree, as the program's Save does.
            QFile a(original), b(QDir(target).filePath(QDir(src).relativeFilePath(original)));
            QVERIFY2(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly), qPrintable(b.fileName()));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(original));
            ++compared;
        }
        QCOMPARE(compared, files);
    }

    // Every file hvscan lists on an NTFS volume saves with the bytes ntfs-3g reads from it:
    // compressed, sparse, fragmented and resident files, and files with named streams beside
    // their data (only the unnamed one is saved).
    void savesNtfsFilesAsNtfscatReadsThem()
    {
        REQUIRE_FIXTURE(image, "ntfs", "c4k.img");
        if (QStandardPaths::findExecutable(QStringLiteral("ntfscat")).isEmpty())
            QSKIP("FIXTURE-MISSING: ntfscat is not available");
        const QString target = m_dir.filePath(QStringLiteral("ntfs-c4k"));
        const HvscanRun r = hvscan({image, QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--save"), target});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        QHash<QString, qint64> listed; // path: size, of every file the E lines show
        for (const QString& l : withPrefix(r.lines, QStringLiteral("E\tF\t0\t")))
            listed.insert(l.section(QLatin1Char('\t'), 1), l.section(QLatin1Char('\t'), 0, 0).toLongLong());
        QVERIFY(listed.size() >= 10);
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")), QStringList{QStringLiteral("0\t%1\t0\t0").arg(listed.size())});

        QSet<QString> saved;
        QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            saved.insert(QDir(target).relativeFilePath(it.next()));
        const QList<QString> paths = listed.keys();
        QCOMPARE(saved, QSet<QString>(paths.begin(), paths.end()));
        for (const QString& path : paths) {
            QProcess cat;
            cat.start(QStringLiteral("ntfscat"), {image, QLatin1Char('/') + path});
            QVERIFY2(cat.waitForFinished(60000) && cat.exitCode() == 0, qPrintable(path));
            const QByteArray expected = cat.readAllStandardOutput();
            QCOMPARE(qint64(expected.size()), listed.value(path));
            QFile file(QDir(target).filePath(path));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == expected, qPrintable(path));
        }
    }

    // The advanced scan with the RAW search of a FAT volume whose root was wiped: the folder
    // that hung from the root comes back under "Unknown" with its whole tree, the two files
    // left only as headers come back as RAW files, and all of them save with their bytes.
    void advancedRawScanFindsLostFoldersAndRawFiles_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("lost"); // the folder of the source that lost its parent
        QTest::newRow("FAT16, root wiped") << "fatadv16-noroot.img" << "keep";
    }

    void advancedRawScanFindsLostFoldersAndRawFiles()
    {
        QFETCH(QString, image);
        QFETCH(QString, lost);
        REQUIRE_FIXTURE(path, "fatadv", image);
        REQUIRE_FIXTURE(src, "fatadv", image.section(QLatin1Char('-'), 0, 0) + QStringLiteral(".src"));
        const QString target = m_dir.filePath(QStringLiteral("advanced-") + image);
        const HvscanRun r = hvscan({path, QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--advanced"),
                                    QStringLiteral("--raw"), QStringLiteral("--save"), target});
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.errors));
        const QStringList listed = withPrefix(r.lines, QStringLiteral("E\t"));

        // "Unknown" and then "RAW Files" end the root.
        QStringList top;
        for (const QString& l : listed)
            if (!l.section(QLatin1Char('\t'), 3).contains(QLatin1Char('/')))
                top << l;
        QVERIFY(top.size() >= 2);
        QCOMPARE(top.mid(top.size() - 2), (QStringList{QStringLiteral("D\t0\t-1\tUnknown"), QStringLiteral("D\t0\t-1\tRAW Files")}));

        // One folder under "Unknown", named after its cluster, holding the lost folder's tree.
        const QStringList found = listed.filter(QRegularExpression(QStringLiteral("^D\t0\t-1\tUnknown/[^/]+$")));
        QCOMPARE(found.size(), 1);
        const QString dir = found.first().section(QLatin1Char('\t'), 3);
        QVERIFY2(QRegularExpression(QStringLiteral("^Unknown/Dir\\d+$")).match(dir).hasMatch(), qPrintable(dir));
        QStringList below;
        for (const QString& l : listed) {
            const QString p = l.section(QLatin1Char('\t'), 3);
            if (p.startsWith(dir + QLatin1Char('/')))
                below << l.section(QLatin1Char('\t'), 0, 2) + QLatin1Char('\t') + p.mid(dir.size() + 1);
        }
        below.sort();
        QCOMPARE(below, sourceLines(QDir(src).filePath(lost)));

        // The two deleted files whose entries were taken by later ones are found by their
        // headers; each ends at the first zero sector after it.
        const QStringList raw = listed.filter(QRegularExpression(QStringLiteral("^F\t0\t\\d+\tRAW Files/")));
        const QHash<QString, QString> rawSource = {{QStringLiteral("RAW Files/Documents/FILE0.pdf"), QStringLiteral("doc.pdf")},
                                                   {QStringLiteral("RAW Files/Pictures/FILE0.jpg"), QStringLiteral("pic.jpg")}};
        QCOMPARE(raw.size(), rawSource.size());
        for (auto it = rawSource.cbegin(); it != rawSource.cend(); ++it) {
            QFile original(QDir(src).filePath(it.value()));
            QVERIFY(original.open(QIODevice::ReadOnly));
            const QByteArray bytes = original.readAll();
            const int sectors = (bytes.size() + 511) / 512;
            QVERIFY2(raw.contains(QStringLiteral("F\t0\t%1\t%2").arg(sectors * 512).arg(it.key())),
                     qPrintable(raw.join(QLatin1Char('\n'))));
            QFile saved(QDir(target).filePath(it.key()));
            QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
            QVERIFY2(saved.readAll() == bytes + QByteArray(sectors * 512 - bytes.size(), '\0'), qPrintable(it.key()));
        }

        // Everything listed was saved; the lost tree with the bytes that were put in.
        const int files = listed.filter(QRegularExpression(QStringLiteral("^F\t"))).size();
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")), QStringList{QStringLiteral("0\t%1\t0\t0").arg(files)});
        const QDir lostSource(QDir(src).filePath(lost));
        QDirIterator source(lostSource.path(), QDir::Files, QDirIterator::Subdirectories);
        while (source.hasNext()) {
            QFile a(source.next());
            QFile b(QDir(target).filePath(dir + QLatin1Char('/') + lostSource.relativeFilePath(a.fileName())));
            QVERIFY2(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly), qPrintable(b.fileName()));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(b.fileName()));
        }
    }

    // Names holding a tab (which would split the line's fields), a DEL or a backslash: each is
    // printed in a visible form that reads back unambiguously. The engines keep no backslash
    // in a name; a scan file may hold one.
    void controlCharactersOfNamesAreEscaped()
    {
        qputenv("MTOOLS_SKIP_CHECK", "1");
        const QString image = m_dir.filePath(QStringLiteral("names.img"));
        const QString file = m_dir.filePath(QStringLiteral("a_Q_b_R_c.txt"));
        const QString scan = m_dir.filePath(QStringLiteral("names.qvx"));
        QFile::remove(image);
        QVERIFY(writeFile(file, "x"));
        if (!runTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-C"), image, QStringLiteral("2048")})
            || !runTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), image, file, QStringLiteral("::/")}))
            QSKIP("FIXTURE-MISSING: mkfs.fat or mtools failed");
        // The long name's UTF-16 characters Q and R become a tab and a DEL.
        QVERIFY(patchBytes(image, {{QByteArray("a\0_\0Q\0", 6), QByteArray("a\0_\0\t\0", 6)},
                                   {QByteArray("_\0R\0_\0", 6), QByteArray("_\0\x7f\0_\0", 6)}}));
        HvscanRun run = hvscan({image, QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--save-scan"), scan});
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(withPrefix(run.lines, QStringLiteral("E\t")), QStringList{QStringLiteral("F\t0\t1\ta_\\x09_b_\\x7f_c.txt")});

        // The name as the scan file holds it (UTF-8), its DEL made a backslash.
        QVERIFY(patchBytes(scan, {{QByteArray("a_\t_b_\x7f_c.txt"), QByteArray("a_\t_b_\\_c.txt")}}));
        run = hvscan({QStringLiteral("--load-scan"), scan});
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(withPrefix(run.lines, QStringLiteral("E\t")), QStringList{QStringLiteral("F\t0\t1\ta_\\x09_b_\\\\_c.txt")});
    }

    void damagedImagesEndCleanly_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("partitions");
        QTest::newRow("chain that loops back") << "ebrloop.img" << 5;
        QTest::newRow("EBR without signature") << "ebrnosig.img" << 3;
        QTest::newRow("zeros in an NTFS entry") << "ntfszero.img" << 2;
        QTest::newRow("4096-byte sectors in a partition") << "sector4096.img" << 1;
        QTest::newRow("4096-byte sectors without table") << "volume4096.img" << 1;
        QTest::newRow("boot code that looks like an entry") << "vbrentries.img" << 1;
    }

    void damagedImagesEndCleanly()
    {
        QFETCH(QString, image);
        QFETCH(int, partitions);
        REQUIRE_FIXTURE(path, "disk", image);
        const HvscanRun list = hvscan({path});
        QVERIFY2(list.finished && list.exitCode == 0, qPrintable(list.errors));
        QCOMPARE(withPrefix(list.lines, QStringLiteral("P\t")).size(), partitions);
        // Every partition either scans or is refused with a message; none crashes or hangs.
        for (int i = 0; i < partitions; ++i) {
            const HvscanRun scan = hvscan({path, QStringLiteral("--part"), QString::number(i), QStringLiteral("--all")});
            QVERIFY2(scan.finished, qPrintable(image));
            QVERIFY2(scan.exitCode == 0 || (scan.exitCode == 1 && scan.errors.contains(QLatin1String("hvscan: "))),
                     qPrintable(scan.errors));
            QVERIFY2(!scan.errors.contains(QLatin1String("Sanitizer")) && !scan.errors.contains(QLatin1String("runtime error")),
                     qPrintable(scan.errors));
        }
    }

    // A failing disk: the scan lists all that it could read and says on a line of its own
    // what it could not read, and how much. What an advanced scan finds of the folders whose
    // entries were lost lies under "Unknown".
    void tellsWhatTheScanCouldNotRead_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("folder"); // of the bad exFAT sector: "grow" or the root
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("told");
        const QStringList advanced{QStringLiteral("--advanced")};
        QTest::newRow("MFT record, advanced scan") << "ntfsadv" << "adv.img" << QString() << advanced << "mft-records\t1";
        QTest::newRow("exFAT folder sector, simple scan")
            << "exfatadv" << "base.img" << "grow" << QStringList() << "folder-sectors\t1";
        QTest::newRow("exFAT folder sector, advanced scan")
            << "exfatadv" << "base.img" << "grow" << advanced << "folder-sectors\t1";
        QTest::newRow("exFAT root sector, simple scan")
            << "exfatadv" << "base.img" << "" << QStringList() << "folder-sectors\t1";
        QTest::newRow("exFAT root sector, advanced scan") << "exfatadv" << "base.img" << "" << advanced << "folder-sectors\t1";
    }

    void tellsWhatTheScanCouldNotRead()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(QString, folder);
        QFETCH(QStringList, options);
        QFETCH(QString, told);
        REQUIRE_FIXTURE(path, family, image);
        const QByteArray bytes = readFile(path);
        // The first sector of big.bin's MFT record, of the second cluster of "grow", or the
        // second sector of the root.
        quint64 bad = 0;
        QStringList lost;
        if (family == QLatin1String("ntfsadv")) {
            for (int at = 0; at + 1024 <= bytes.size() && bad == 0; at += 1024) {
                if (NTFSClass::m_getRecordName_QS(reinterpret_cast<const unsigned char*>(bytes.constData() + at))
                    == QLatin1String("big.bin"))
                    bad = quint64(at / 512);
            }
            lost << QStringLiteral("big.bin");
        } else {
            const QList<quint32> clusters = exfatFolderClusters(bytes, exfatFolderCluster(bytes, folder));
            QVERIFY(clusters.size() == 2 || folder.isEmpty());
            bad = folder.isEmpty() ? exfatClusterSector(bytes, clusters[0]) + 1 : exfatClusterSector(bytes, clusters[1]);
            lost = exfatSetsIn(bytes, folder, bad);
        }
        QVERIFY(bad > 0 && !lost.isEmpty());
        // What the lost entries held: themselves and, for a folder, all below it.
        auto isLost = [&lost](const QString& line) {
            const QString elem = line.section(QLatin1Char('\t'), 3);
            for (const QString& l : lost) {
                if (elem == l || elem.startsWith(l + QLatin1Char('/')))
                    return true;
            }
            return false;
        };
        const QStringList args = QStringList{QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--all")} + options;

        const HvscanRun sound = hvscan(QStringList{path} + args);
        QVERIFY2(sound.finished && sound.exitCode == 0, qPrintable(sound.errors));
        const QStringList soundLines = withPrefix(sound.lines, QStringLiteral("E\t"));
        QStringList expected;
        for (const QString& line : soundLines) {
            if (!isLost(line))
                expected << line;
        }
        QVERIFY(expected.size() <= soundLines.size() - lost.size());
        QCOMPARE(withPrefix(sound.lines, QStringLiteral("U\t")), QStringList());

        BadSectorDisk disk(path, {bad});
        REQUIRE_READY(disk);
        const HvscanRun failing = hvscan(QStringList{disk.path()} + args);
        QVERIFY2(failing.finished && failing.exitCode == 0, qPrintable(failing.errors));
        QCOMPARE(failing.errors, QString());
        QCOMPARE(withPrefix(failing.lines, QStringLiteral("U\t")), QStringList{told});
        QStringList listed = withPrefix(failing.lines, QStringLiteral("E\t"));
        if (options.contains(QStringLiteral("--advanced"))) {
            listed.erase(std::remove_if(listed.begin(), listed.end(),
                                        [&expected](const QString& line) {
                                            const QString elem = line.section(QLatin1Char('\t'), 3);
                                            return !expected.contains(line)
                                                   && (elem == QLatin1String("Unknown")
                                                       || elem.startsWith(QLatin1String("Unknown/")));
                                        }),
                         listed.end());
        }
        QCOMPARE(listed, expected);
    }

    // The drive goes away during the scan: hvscan lists what was read before, each element as
    // the intact drive has it (what the advanced scan keeps under "Unknown" aside), counts
    // nothing as unreadable, ends with the place where the drive went, says why and fails.
    void tellsThatTheDriveStoppedAnswering_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("error");
        QTest::newRow("exFAT, simple scan, ENXIO") << "exfatadv" << "base.img" << QStringList() << ENXIO;
        QTest::newRow("NTFS, advanced scan, ENOTCONN")
            << "ntfsadv" << "adv.img" << QStringList{QStringLiteral("--advanced")} << ENOTCONN;
    }
    void tellsThatTheDriveStoppedAnswering()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(QStringList, options);
        QFETCH(int, error);
        REQUIRE_FIXTURE(path, family, image);
        const QByteArray bytes = readFile(path);
        // The second cluster of "grow", which the simple scan reads after the root (a read further
        // on may reach the place first); the middle of the volume, which the advanced scan sweeps.
        const quint64 place = family == QLatin1String("exfatadv")
                                  ? exfatClusterSector(bytes, exfatFolderClusters(bytes, exfatFolderCluster(bytes, QStringLiteral("grow"))).value(1))
                                  : quint64(bytes.size()) / 512 / 2 + 37;
        const QStringList args = QStringList{QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--all")} + options;
        const HvscanRun sound = hvscan(QStringList{path} + args);
        QVERIFY2(sound.finished && sound.exitCode == 0, qPrintable(sound.errors));
        const QStringList soundLines = withPrefix(sound.lines, QStringLiteral("E\t"));

        BadSectorDisk disk(path, {});
        REQUIRE_READY(disk);
        QVERIFY(disk.vanishAt(place, error));
        const HvscanRun gone = hvscan(QStringList{disk.path()} + args);
        QVERIFY(gone.finished);
        QCOMPARE(gone.exitCode, 1);
        QVERIFY(!gone.lines.isEmpty());
        const QStringList last = gone.lines.last().split(QLatin1Char('\t'));
        QCOMPARE(last.value(0), QStringLiteral("G"));
        const quint64 goneAt = last.value(1).toULongLong();
        QVERIFY2(goneAt > 0 && goneAt < quint64(bytes.size()) / 512, qPrintable(gone.lines.last()));
        QVERIFY2(gone.errors.contains(
                     QStringLiteral("The drive stopped answering (it may have been disconnected) at sector %1.").arg(goneAt)),
                 qPrintable(gone.errors));
        QCOMPARE(withPrefix(gone.lines, QStringLiteral("U\t")), QStringList());
        const QStringList listed = withPrefix(gone.lines, QStringLiteral("E\t"));
        int kept = 0;
        for (const QString& line : listed) {
            const QString elem = line.section(QLatin1Char('\t'), 3);
            if (elem == QLatin1String("Unknown") || elem.startsWith(QLatin1String("Unknown/")))
                continue;
            QVERIFY2(soundLines.contains(line), qPrintable(line));
            ++kept;
        }
        QVERIFY(kept > 0);
        QVERIFY(disk.requestsAfterVanish() <= 4);
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no drive") << QStringList();
        QTest::newRow("missing file") << QStringList{QStringLiteral("/nonexistent/disk.img")};
        QTest::newRow("partition beyond the list") << QStringList{QStringLiteral("@disk"), QStringLiteral("--part"), QStringLiteral("9")};
        QTest::newRow("partition without engine") << QStringList{QStringLiteral("@disk"), QStringLiteral("--part"), QStringLiteral("4")};
        QTest::newRow("save without partition") << QStringList{QStringLiteral("@disk"), QStringLiteral("--save"), QStringLiteral("/tmp/x")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("@disk"), QStringLiteral("--frobnicate")};
    }

    void refusesBadArguments()
    {
        QFETCH(QStringList, args);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        args.replaceInStrings(QStringLiteral("@disk"), disk);
        const HvscanRun r = hvscan(args);
        QVERIFY(r.finished);
        QVERIFY(r.exitCode != 0);
        QVERIFY(r.errors.contains(QLatin1String("hvscan: ")));
    }
};

QTEST_GUILESS_MAIN(HvscanTest)
#include "tst_hvscan.moc"
