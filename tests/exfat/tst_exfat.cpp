// The exFAT engine on volumes made by mkfs.exfat and filled through exfat-fuse, checked
// against Sleuth Kit's listing and the files put in, and on hand-patched and hand-built
// volumes with loops, broken entry sets and hostile trees.
#include "engine/fs/EXFATClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HandPatch.h"
#include "tests/common/SleuthKitListing.h"
#include "tests/common/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

// One engine on one image, its tree freed at the end.
struct Scan {
    // Declared before the engine, so it is built first and destroyed last: the engine is attached
    // to it and must not outlive it.
    EngineHarness h;
    std::unique_ptr<EXFATClass> engine;
    // Holds the scan's return code once run() was called. It is 0 before that too, so a check
    // without a run proves nothing.
    quint32 result = 0;

    // The boot sector comes from the image unless given.
    explicit Scan(const QString& image, quint16 filter = FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM,
                  const QByteArray& boot = QByteArray())
        : h(image, fixtures::scratchDir() + QStringLiteral("/exfat.log")), engine(exfatEngineFromBootSector(boot.isEmpty() ? readFile(image, 512) : boot))
    {
        // The filter has to be in place before run(), as it decides which elements the scan keeps.
        h.status.elemFilter_u16 = filter;
        h.attach(*engine);
    }
    void run() { result = engine->m_scanDetectedPartitionSimple_u32(); }
    STRUCTURE_ELEMENT* root() const { return engine->m_getRootElem_pSE(); }
    // The body runs before the members are destroyed, so engine and harness still exist while the
    // tree is freed. It also runs when a failed check leaves a test early. Elements obtained from
    // findByPath are invalid from here on.
    ~Scan()
    {
        STRUCTURE_ELEMENT* r = engine->m_getRootElem_pSE();
        AbstractFileSystemClass::m_freeElemTree_u32(&r);
    }
};

// A patched copy of an image, a device in memory for as long as it lives.
struct MemoryImage {
    QString path;
    MemoryImage(const QString& name, const QByteArray& bytes) : path(QStringLiteral("mem:") + name)
    {
        // The bytes are captured by value, so the caller may change or drop its array afterwards.
        // Each opening gets a device of its own.
        platform::registerVirtualDevice(path, [bytes] { return std::make_unique<platform::MemoryDevice>(bytes); });
    }
    // Declare a MemoryImage before the Scan that uses it: the scan is then destroyed first, while
    // the name is still registered.
    ~MemoryImage() { platform::unregisterVirtualDevice(path); }
};

// Takes the order of the walk out of the comparison, so that two lists differ only where their
// entries do. The lines are separated by tabs: field 1 is the deleted flag, and the path starts at
// field 3.
QStringList sortedTree(const STRUCTURE_ELEMENT* root)
{
    QStringList lines = treeLines(root);
    lines.sort();
    return lines;
}

// Gives paths relative to refDir with forward slashes, the form findByPath takes, so one string
// finds both the reference file and the scanned element. Folders are not returned, only the files
// in them.
QStringList referenceFiles(const QString& refDir)
{
    QStringList files;
    QDirIterator it(refDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(refDir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The row name is also the stem of the fixture names: the tests add .img for the volume, .ref for
// the folder of the files put in and .fls for the listing.
void addImageRows()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"c512", "c4k", "c32k", "c128k"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

// Most tests follow one path: get a fixture, run a Scan on it, then compare the tree or save files
// from it. The source is opened again after a scan before clusters are read or content is saved.
// Tests that need damage beyond the ready-made images patch a copy of the bytes and register it as
// a MemoryImage, so the fixture on disk stays as it was.
class ExfatTest : public QObject {
    Q_OBJECT

private slots:
    void listsWhatSleuthKitLists_data() { addImageRows(); }
    void listsWhatSleuthKitLists()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "exfat", name + QStringLiteral(".img"));
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        // Cutting four characters drops ".img", so c4k.img is checked against c4k.fls beside it.
        QCOMPARE(sortedTree(scan.root()), sleuthKitLines(image.left(image.size() - 4) + QStringLiteral(".fls")));
        // The contiguous folder spans several clusters and every entry of it is listed.
        STRUCTURE_ELEMENT* many = findByPath(scan.root(), QStringLiteral("many"));
        QVERIFY(many);
        QVERIFY(many->attributes_u32 & EXFATClass::ATTR_NO_FAT_CHAIN);
        // Guards the test itself: a folder of one cluster would be listed in full even by an
        // engine that never went on to the next cluster.
        QVERIFY(many->size_u64 > scan.engine->m_getSectorsPerCluster_u32() * 512);
    }

    void namesInEveryScriptAndDeletedFoldersComeBackWhole()
    {
        // Deleted folders keep every file put in where their clusters lie one behind the
        // other, and stop where another folder, content or a live file lies behind them.
        REQUIRE_FIXTURE(image, "exfatnames", "names.img");
        const QDir dir = QFileInfo(image).dir();
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        // The expected lines come from the image's folder, not from the scan, and serve twice: for
        // the listing and for the saved content.
        const QStringList expected = exfatNamesLines(dir.path());
        QCOMPARE(sortedTree(scan.root()), expected);
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        // Returns the files whose content differs, so an empty list is success.
        QCOMPARE(filesNotSavedAsPutIn(*scan.engine, scan.root(), expected, dir.filePath(QStringLiteral("names.ref"))),
                 QStringList());
    }

    void deletedEntriesFollowTheFilter()
    {
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        // Filter 0 leaves out the deleted entries, and live ones must still come through.
        Scan scan(image, 0);
        scan.run();
        for (const QString& line : treeLines(scan.root()))
            QVERIFY2(line.split(QLatin1Char('\t')).at(1) == QLatin1String("0"), qPrintable(line));
        // A live file must be there, otherwise an empty tree would pass the loop above.
        QVERIFY(findByPath(scan.root(), QStringLiteral("frag/C")));
        QVERIFY(!findByPath(scan.root(), QStringLiteral("deleted.bin")));
        QVERIFY(!findByPath(scan.root(), QStringLiteral("olddir")));
    }

    void savesFilesAsTheyWerePutIn_data() { addImageRows(); }
    void savesFilesAsTheyWerePutIn()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "exfat", name + QStringLiteral(".img"));
        REQUIRE_FIXTURE(refDir, "exfat", name + QStringLiteral(".ref"));
        Scan scan(image);
        scan.run();
        // Live files (one fragmented, several without FAT chain) and deleted contiguous ones.
        const QStringList files = referenceFiles(refDir);
        // Makes sure that the reference set really holds the fragmented file and a deleted one, as
        // the loop below is only as good as its list.
        QVERIFY(files.contains(QStringLiteral("frag/C")));
        QVERIFY(files.contains(QStringLiteral("deleted.bin")));
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        quint64 total = 0;
        for (const QString& f : files)
            total += quint64(QFileInfo(QDir(refDir).filePath(f)).size());
        // The harness plays the part of the caller here: it sets the sum of all sizes, and each
        // save takes its share off. Only if every file is counted exactly once does the total end
        // at 0.
        scan.h.display.selectedSizeLeft_u64 = total;
        for (const QString& f : files) {
            STRUCTURE_ELEMENT* elem = findByPath(scan.root(), f);
            QVERIFY2(elem, qPrintable(f));
            // Starts at a failure value, so a save that never sets it cannot pass as a success.
            quint32 result = 1;
            const QByteArray saved = saveToBytes(*scan.engine, elem, &result);
            QCOMPARE(result, 0u);
            QVERIFY2(saved == readFile(QDir(refDir).filePath(f)), qPrintable(f));
            // Checked per file, since an error in one file's count could be evened out by another
            // in the total.
            QCOMPARE(scan.h.display.currentSizeLeft_u64.load(), 0ull);
        }
        QCOMPARE(scan.h.display.selectedSizeLeft_u64.load(), 0ull);
    }

    void fragmentedFileFollowsItsChain()
    {
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        Scan scan(image);
        scan.run();
        STRUCTURE_ELEMENT* c = findByPath(scan.root(), QStringLiteral("frag/C"));
        QVERIFY(c);
        QVERIFY(!(c->attributes_u32 & EXFATClass::ATTR_NO_FAT_CHAIN));
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        // Only the first cluster is put in; m_readClusters_u32 adds the rest of the chain to the
        // same list.
        QList<quint32> chain{quint32(c->id_u64)};
        QCOMPARE(scan.engine->m_readClusters_u32(chain), 0u);
        // Rounds up to whole clusters of 4096 bytes: 4096 bytes need one, 4097 need two.
        QCOMPARE(quint64(chain.size()), (c->size_u64 + 4095) / 4096);
        bool gap = false;
        for (int i = 1; i < chain.size(); ++i)
            gap = gap || chain.at(i) != chain.at(i - 1) + 1;
        // Without a gap the chain would equal a plain run of clusters, and the test would not show
        // that the FAT was followed.
        QVERIFY(gap);
    }

    void liveFileWithABrokenChainIsNotFilledFromOtherFiles_data()
    {
        QTest::addColumn<quint32>("link");
        QTest::newRow("free entry") << 0u;
        QTest::newRow("end of chain") << 0xFFFFFFFFu;
        QTest::newRow("bad cluster") << 0xFFFFFFF7u;
        // Clusters of the heap are numbered from 2, so 1 is not a valid link although it is
        // neither free nor an end mark.
        QTest::newRow("cluster 1") << 1u;
    }
    void liveFileWithABrokenChainIsNotFilledFromOtherFiles()
    {
        // frag/C fills the place of a deleted file, then goes on behind B: its chain broken at
        // that gap would lead into B's clusters.
        QFETCH(quint32, link);
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        QByteArray bytes = readFile(image);
        {
            // The sound volume is scanned first, only to learn where the chain jumps; the scope
            // ends it before the patched copy is opened.
            Scan good(image);
            good.run();
            QCOMPARE(good.h.io.m_openDrive_u32(), 0u);
            const STRUCTURE_ELEMENT* c = findByPath(good.root(), QStringLiteral("frag/C"));
            QVERIFY(c);
            QList<quint32> chain{quint32(c->id_u64)};
            QCOMPARE(good.engine->m_readClusters_u32(chain), 0u);
            // Finds the first index whose cluster does not follow its predecessor. For a chain 10,
            // 11, 12, 40 the gap is 3, and the entry patched below is that of cluster 12, the last
            // one before the jump.
            int gap = 1;
            while (gap < chain.size() && chain.at(gap) == chain.at(gap - 1) + 1)
                ++gap;
            QVERIFY(gap < chain.size());
            // The boot sector holds the start of the FAT at byte 80, counted in sectors, hence the
            // factor 512.
            const quint64 fat = quint64(qFromLittleEndian<quint32>(bytes.constData() + 80)) * 512;
            // A FAT entry is 4 bytes wide and is found by its cluster number, so the entry of
            // cluster 12 lies 48 bytes into the FAT.
            put32(reinterpret_cast<unsigned char*>(bytes.data()) + fat + 4 * chain.at(gap - 1), link);
        }
        const MemoryImage memory(QStringLiteral("exfat-brokenchain"), bytes);
        // The boot sector is handed over because memory.path is a registered name and not a file
        // on disk.
        Scan scan(memory.path, FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM, bytes.left(512));
        scan.run();
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        STRUCTURE_ELEMENT* c = findByPath(scan.root(), QStringLiteral("frag/C"));
        QVERIFY(c);
        scan.h.display.selectedSizeLeft_u64 = c->size_u64;
        quint32 result = 0;
        saveToBytes(*scan.engine, c, &result);
        // The save has to fail visibly: a success would mean that the missing part was taken from
        // neighbouring clusters.
        QCOMPARE(result, quint32(ERR_READ_ON_SAVE));
        // A failed save must still take the whole file off the total, or the progress of a longer
        // selection would never reach its end.
        QCOMPARE(scan.h.display.selectedSizeLeft_u64.load(), 0ull);
    }

    void filesWithoutFatChainIgnoreTheFat()
    {
        // Every file without FAT chain that spans clusters gets a FAT entry leading into
        // frag/C's chain: it must still be saved from its consecutive clusters.
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        REQUIRE_FIXTURE(refDir, "exfat", "c4k.ref");
        const QStringList files = referenceFiles(refDir);
        QByteArray bytes = readFile(image);
        const quint64 fat = quint64(qFromLittleEndian<quint32>(bytes.constData() + 80)) * 512;
        QStringList patched;
        {
            Scan good(image);
            good.run();
            const quint32 into = quint32(findByPath(good.root(), QStringLiteral("frag/C"))->id_u64);
            for (const QString& f : files) {
                const STRUCTURE_ELEMENT* e = findByPath(good.root(), f);
                // A file of one cluster has no next link to follow, so patching its entry would
                // test nothing. References that the scan does not find are passed over.
                if (e && (e->attributes_u32 & EXFATClass::ATTR_NO_FAT_CHAIN) && e->size_u64 > 4096) {
                    put32(reinterpret_cast<unsigned char*>(bytes.data()) + fat + 4 * e->id_u64, into);
                    patched << f;
                }
            }
        }
        // Proves that at least this file was patched, as an empty list would let the loop below
        // pass without a single save.
        QVERIFY(patched.contains(QStringLiteral("docs/sub/deeper/nested.bin")));
        const MemoryImage memory(QStringLiteral("exfat-nofatchain"), bytes);
        Scan scan(memory.path, FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM, bytes.left(512));
        scan.run();
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        for (const QString& f : qAsConst(patched)) {
            quint32 result = 1;
            const QByteArray saved = saveToBytes(*scan.engine, findByPath(scan.root(), f), &result);
            QCOMPARE(result, 0u);
            QVERIFY2(saved == readFile(QDir(refDir).filePath(f)), qPrintable(f));
        }
    }

    void chainLoopsEndAndKeepTheTree()
    {
        // Root chain to itself, C's chain back to its start, "many" as a two-cluster FAT loop,
        // "docs" linked to cluster 1: the same tree and the same content as the sound volume.
        REQUIRE_FIXTURE(sound, "exfat", "c4k.img");
        REQUIRE_FIXTURE(image, "exfat", "loop.img");
        REQUIRE_FIXTURE(refDir, "exfat", "c4k.ref");
        Scan good(sound);
        good.run();
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        // The loops do not fail the scan, whose result is 0, but they leave their trace in the
        // status block.
        QCOMPARE(scan.h.status.errorCode_u32.load(), quint32(ERR_INVALID_ADDRESS));
        QCOMPARE(sortedTree(scan.root()), sortedTree(good.root()));
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        quint32 result = 1;
        const QByteArray c = saveToBytes(*scan.engine, findByPath(scan.root(), QStringLiteral("frag/C")), &result);
        QCOMPARE(result, 0u);
        QVERIFY(c == readFile(QDir(refDir).filePath(QStringLiteral("frag/C"))));
        // The volume with its heap cut off gives the same value 2, while 1 is expected where the
        // FAT cannot be used.
        QCOMPARE(scan.engine->m_checkHealth_u8(), quint8(2));
    }

    void brokenEntrySetsAreRefusedOrRenamed()
    {
        REQUIRE_FIXTURE(sound, "exfat", "c4k.img");
        REQUIRE_FIXTURE(image, "exfat", "sets.img");
        REQUIRE_FIXTURE(refDir, "exfat", "c4k.ref");
        Scan good(sound);
        good.run();
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        const QStringList lines = treeLines(scan.root());
        // Three entries go missing: docs/small.txt and two files of "many". Renamed entries keep
        // their line, so they do not change the count.
        QCOMPARE(lines.size(), treeLines(good.root()).size() - 3);
        // A set whose secondary count runs past the folder's end is not listed.
        QVERIFY(!findByPath(scan.root(), QStringLiteral("docs/small.txt")));
        QVERIFY(findByPath(scan.root(), QStringLiteral("docs/sub/deeper/nested.bin")));
        // "..", "." and an empty name become names of their own.
        for (const QString& line : lines) {
            // Taking everything from field 3 on keeps a path whole, even one that contains a tab.
            for (const QString& part : line.section(QLatin1Char('\t'), 3).split(QLatin1Char('/'))) {
                QVERIFY2(part != QLatin1String(".") && part != QLatin1String("..") && !part.isEmpty(), qPrintable(line));
            }
        }
        const STRUCTURE_ELEMENT* frag = findByPath(good.root(), QStringLiteral("frag"));
        const STRUCTURE_ELEMENT* twenty = findByPath(good.root(), QStringLiteral("twenty_chars_name.tx"));
        // The replacement name is built from the element's id, which keeps it stable between
        // scans. The ids are taken from the sound volume, where both elements still have their
        // real names.
        QVERIFY(findByPath(scan.root(), QStringLiteral("Dir%1/C").arg(frag->id_u64)));
        QVERIFY(findByPath(scan.root(), QStringLiteral("File%1").arg(twenty->id_u64)));
        QVERIFY(findByPath(scan.root(), QStringLiteral("File0")));
        // Of "many", the set whose count leaves out its last name entry and the one cut off by
        // the next file entry are not listed; every other entry of the folder is.
        auto manyLines = [](const STRUCTURE_ELEMENT* root) {
            QStringList out;
            for (const QString& line : sortedTree(root)) {
                if (line.section(QLatin1Char('\t'), 3).startsWith(QLatin1String("many/")))
                    out << line;
            }
            return out;
        };
        const QStringList before = manyLines(good.root());
        QStringList many;
        for (const QString& line : before) {
            // Builds the expected list from the sound volume by leaving out the two damaged sets.
            if (!line.endsWith(QLatin1String("_1.dat")) && !line.endsWith(QLatin1String("_2.dat")))
                many << line;
        }
        // Makes sure that the two endings matched exactly two files; a broader match would hide
        // further losses.
        QCOMPARE(many.size(), before.size() - 2);
        QCOMPARE(manyLines(scan.root()), many);
        // Past the valid data length the content reads as zeros; the size stays the data length.
        STRUCTURE_ELEMENT* nested = findByPath(scan.root(), QStringLiteral("docs/sub/deeper/nested.bin"));
        const QByteArray expected = readFile(QDir(refDir).filePath(QStringLiteral("docs/sub/deeper/nested.bin")));
        // The size must not shrink to the 1000 valid bytes, since the saved file is expected in
        // full length.
        QCOMPARE(nested->size_u64, quint64(expected.size()));
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        quint32 result = 1;
        const QByteArray saved = saveToBytes(*scan.engine, nested, &result);
        QCOMPARE(result, 0u);
        QCOMPARE(saved.size(), expected.size());
        QVERIFY(saved.left(1000) == expected.left(1000));
        // Whatever the clusters hold behind byte 1000 is not the file's content and must not reach
        // the output.
        QVERIFY(saved.mid(1000) == QByteArray(expected.size() - 1000, '\0'));
    }

    void crossedFoldersAreReadOnce()
    {
        REQUIRE_FIXTURE(sound, "exfat", "c4k.img");
        REQUIRE_FIXTURE(image, "exfat", "crossed.img");
        Scan good(sound);
        good.run();
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        // "docs/sub/deeper" points at "docs": listed, but not read again.
        const STRUCTURE_ELEMENT* deeper = findByPath(scan.root(), QStringLiteral("docs/sub/deeper"));
        QVERIFY(deeper);
        QVERIFY(!deeper->firstChild_pSE);
        // The deleted "olddir" points at "docs/sub": the existing folder keeps its content.
        const STRUCTURE_ELEMENT* olddir = findByPath(scan.root(), QStringLiteral("olddir"));
        QVERIFY(olddir && olddir->isDeleted_u8);
        QVERIFY(!olddir->firstChild_pSE);
        // The two folders themselves are still listed. What is missing is the content they had in
        // the sound volume, nested.bin among it.
        QCOMPARE(treeLines(scan.root()).size(), treeLines(good.root()).size() - 2);
    }

    void deepAndCrossLinkedTreesEnd()
    {
        REQUIRE_FIXTURE(image, "exfat", "hostile.img");
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        int depth = 0;
        // Steps down through first children in a loop and counts "deep" itself, so the test needs
        // no stack for the 20000 levels.
        for (const STRUCTURE_ELEMENT* e = findByPath(scan.root(), QStringLiteral("deep")); e; e = e->firstChild_pSE)
            ++depth;
        QCOMPARE(depth, 20000);
        // Every level of "fan" shares one cluster: it is read once, its other links stay empty.
        const STRUCTURE_ELEMENT* fan = findByPath(scan.root(), QStringLiteral("fan"));
        QVERIFY(fan);
        // That is 20056 folders, the levels of "deep" included. If each link of "fan" were
        // followed, the number would multiply from level to level.
        QCOMPARE(scan.h.display.dirCount_u32.load(), 20000u + 1 + 11 * 5);
    }

    void stopEndsTheScanWithTheRoot()
    {
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        Scan scan(image);
        // Set before the scan begins, so the engine meets the stop at its first check.
        scan.h.status.stopped_u8 = 1;
        scan.run();
        QCOMPARE(scan.result, 0u);
        QVERIFY(scan.root());
        // A stop is not a failed scan: the return value stays 0 and only the status block tells of
        // it.
        QCOMPARE(scan.h.status.errorCode_u32.load(), quint32(ERR_STOPPED));
    }

    // The kind selects the damage done in the test body. Rows with result -1 are refused before
    // any output; the others fail or stop once the save is under way.
    void saveRefusesBadRequests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<quint32>("error");
        const quint32 fail = quint32(-1);
        QTest::newRow("no output") << QStringLiteral("frag/C") << 0 << fail << quint32(ERR_MISSING_ARGUMENT);
        QTest::newRow("size all ones") << QStringLiteral("frag/C") << 1 << fail << quint32(ERR_INVALID_SIZE);
        QTest::newRow("stopped") << QStringLiteral("frag/C") << 2 << quint32(ERR_STOPPED) << quint32(ERR_STOPPED);
        QTest::newRow("output refuses") << QStringLiteral("frag/C") << 3 << quint32(ERR_WRITE) << 0u;
        QTest::newRow("first cluster 1") << QStringLiteral("frag/C") << 4 << quint32(ERR_READ_ON_SAVE) << 0u;
        QTest::newRow("past the heap") << QStringLiteral("deleted.bin") << 5 << quint32(ERR_READ_ON_SAVE) << 0u;
        // A damaged entry: a data length beyond the heap with 1000 valid bytes.
        QTest::newRow("1 TiB, 1000 bytes valid") << QStringLiteral("frag/C") << 6 << fail << quint32(ERR_INVALID_SIZE);
        QTest::newRow("heap and a cluster, 1000 bytes valid")
            << QStringLiteral("frag/C") << 7 << fail << quint32(ERR_INVALID_SIZE);
    }
    void saveRefusesBadRequests()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(quint32, result);
        QFETCH(quint32, error);
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        STRUCTURE_ELEMENT* elem = findByPath(scan.root(), path);
        QVERIFY(elem);
        // Clears what the scan may have left, so the code compared below is the save's own.
        scan.h.status.errorCode_u32 = 0;
        QByteArray bytes;
        QBuffer out(&bytes);
        // A buffer opened for reading only refuses each write, which stands for a full or broken
        // target.
        out.open(kind == 3 ? QIODevice::ReadOnly : QIODevice::WriteOnly);
        if (kind == 1)
            elem->size_u64 = ~quint64(0);
        if (kind == 2)
            scan.h.status.stopped_u8 = 1;
        // The valid cluster numbers start at 2, so the first read already has no place to go.
        if (kind == 4)
            elem->id_u64 = 1;
        // The file starts somewhere inside the heap, so with the size of the whole heap it must
        // run past the end.
        if (kind == 5)
            elem->size_u64 = quint64(scan.engine->m_getPartSize_u64()) * 512;
        if (kind == 6 || kind == 7) {
            // One cluster more than the heap holds, the smallest excess in whole clusters; 1 TiB
            // is the gross case.
            const quint64 heapAndOne = (scan.engine->m_getPartSize_u64() + scan.engine->m_getSectorsPerCluster_u32()) * 512;
            elem->size_u64 = kind == 6 ? quint64(1) << 40 : heapAndOne;
            // With only 1000 valid bytes the reads themselves would succeed, and the rest would be
            // filled with zeros. The refusal must therefore come from the data length.
            elem->extents_QL = {EXTENT{0, 1000}};
        }
        // All ones is no usable size, so it must not enter the total as if it were one.
        scan.h.display.selectedSizeLeft_u64 = elem->size_u64 == ~quint64(0) ? 0 : elem->size_u64;
        QCOMPARE(scan.engine->m_saveFile_u32(kind == 0 ? nullptr : &out, elem), result);
        QCOMPARE(scan.h.status.errorCode_u32.load(), error);
        // Refused up front means that not a single byte was written.
        if (result == quint32(-1))
            QCOMPARE(bytes.size(), 0);
        if (result == ERR_READ_ON_SAVE || result == ERR_WRITE)
            QCOMPARE(scan.h.display.selectedSizeLeft_u64.load(), 0ull);
    }

    void bootSectorTest_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<quint8>("expected");
        // Offset -1 leaves the sector untouched; this row shows that the others fail because of
        // their one changed byte.
        QTest::newRow("as made") << -1 << 0 << quint8(FS_EXFAT);
        // EB 52 90 is the jump of an NTFS boot sector, while exFAT has 76 in the middle.
        QTest::newRow("jump EB 52 90") << 1 << 0x52 << quint8(0);
        QTest::newRow("no AA55") << 511 << 0 << quint8(0);
        // Byte 108 is the sector size as a power of two: 12 means 4096 bytes, and only 512-byte
        // sectors are accepted.
        QTest::newRow("4096-byte sectors") << 108 << 12 << quint8(0);
        // Byte 109 is the number of sectors per cluster as a power of two: 2^16 * 512 bytes are 32
        // MiB, the largest size accepted. One step more doubles it to 64 MiB.
        QTest::newRow("32 MiB clusters") << 109 << 16 << quint8(FS_EXFAT);
        QTest::newRow("64 MiB clusters") << 109 << 17 << quint8(0);
        // A shift this wide is undefined for an integer in C++, so the value has to be rejected
        // before it is used.
        QTest::newRow("shift 255") << 109 << 255 << quint8(0);
    }
    void bootSectorTest()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(quint8, expected);
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        QByteArray boot = readFile(image, 512);
        if (offset >= 0)
            boot[offset] = char(value);
        QCOMPARE(EXFATClass::m_checkBootSector_u8(reinterpret_cast<const unsigned char*>(boot.constData())), expected);
    }

    void unusableGeometryListsNothingAndReadsNothing_data()
    {
        QTest::addColumn<quint32>("sectorsPerCluster");
        QTest::addColumn<quint64>("clusterCount");
        QTest::addColumn<quint32>("fatLength");
        QTest::newRow("shift 25") << (quint32(1) << 25) << quint64(512) << 16u;
        QTest::newRow("not a power of two") << 255u << quint64(512) << 16u;
        QTest::newRow("made without boot sector") << 255u << ~quint64(0) << 0xFFFFu;
        QTest::newRow("no FAT") << 8u << quint64(512) << 0u;
    }
    void unusableGeometryListsNothingAndReadsNothing()
    {
        QFETCH(quint32, sectorsPerCluster);
        QFETCH(quint64, clusterCount);
        QFETCH(quint32, fatLength);
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        EngineHarness h(image);
        // Built directly from numbers, because such values would not come out of a boot sector
        // that passes the check.
        EXFATClass engine(4096, 2048, clusterCount, 5, fatLength, sectorsPerCluster, 255);
        h.attach(engine);
        QVERIFY(!engine.m_hasGeometry_b());
        QCOMPARE(engine.m_scanDetectedPartitionSimple_u32(), quint32(ERR_FILE_SYSTEM_UNREADABLE));
        STRUCTURE_ELEMENT* root = engine.m_getRootElem_pSE();
        // Even a refused volume gets a root element, so callers can show and free a tree without a
        // special case.
        QVERIFY(root && !root->firstChild_pSE);
        QCOMPARE(h.status.errorCode_u32.load(), quint32(ERR_FILE_SYSTEM_UNREADABLE));
        QCOMPARE(h.io.m_openDrive_u32(), 0u);
        QCOMPARE(engine.m_checkHealth_u8(), quint8(1));
        // An ordinary cluster number and size, so that only the geometry can be the reason for the
        // refusal.
        STRUCTURE_ELEMENT file;
        file.id_u64 = 6;
        file.size_u64 = 5000;
        quint32 result = 0;
        saveToBytes(engine, &file, &result);
        QCOMPARE(result, 120u);
        // Freed by hand, as no Scan owns this engine.
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
    }

    void progressTotalNeverWraps_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<quint64>("heapSectors");
        QTest::addColumn<quint64>("total");
        // 1000000 sectors are 512000000 bytes, and 40 percent of that are 204800000.
        QTest::newRow("40 percent") << 40 << quint64(1000000) << quint64(204800000);
        // A value of 0, like 255 below, says nothing about the use, so the whole heap is taken as
        // the total.
        QTest::newRow("mkfs writes 0") << 0 << quint64(1000000) << quint64(512000000);
        QTest::newRow("not known") << 255 << quint64(1000000) << quint64(512000000);
        // One percent of 100 sectors is one sector, so the total is 512 and not 0.
        QTest::newRow("1 percent of a small volume") << 1 << quint64(100) << quint64(512);
        // The size in bytes does not fit into 64 bits; the total stops at the largest value
        // instead of wrapping to a small one.
        QTest::newRow("huge heap") << 100 << ~quint64(0) << ~quint64(0);
    }
    void progressTotalNeverWraps()
    {
        QFETCH(int, percent);
        QFETCH(quint64, heapSectors);
        QFETCH(quint64, total);
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        QByteArray boot = readFile(image, 512);
        // The percentage in use is stored in byte 112 of the boot sector.
        boot[112] = char(percent);
        EngineHarness h(image);
        std::unique_ptr<EXFATClass> engine = exfatEngineFromBootSector(boot);
        h.attach(*engine);
        // Replaces the size from the boot sector after the engine is built but before the scan
        // works out its total.
        engine->m_setPartSize_v(heapSectors);
        QCOMPARE(engine->m_scanDetectedPartitionSimple_u32(), 0u);
        QCOMPARE(h.display.total_u64.load(), total);
        // The counter is unsigned: taking off more than is left would wrap it to a huge number,
        // which this comparison catches.
        QVERIFY(h.display.totalLeft_u64.load() <= total);
        STRUCTURE_ELEMENT* root = engine->m_getRootElem_pSE();
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
    }

    void truncatedSourceFailsReadsNotTheEngine_data()
    {
        QTest::addColumn<int>("keepBytes");
        QTest::addColumn<quint8>("health");
        QTest::newRow("FAT cut off") << 1024 * 1024 << quint8(1);
        // Three clusters of 4 KiB remain behind the 2 MiB mark, so the FAT can still be read but
        // the root folder cannot.
        QTest::newRow("heap cut off at the root") << 2 * 1024 * 1024 + 12 * 1024 << quint8(2);
    }
    void truncatedSourceFailsReadsNotTheEngine()
    {
        QFETCH(int, keepBytes);
        QFETCH(quint8, health);
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        const MemoryImage memory(QStringLiteral("exfat-truncated"), readFile(image).left(keepBytes));
        // The geometry comes from the full image, so the engine expects more than the source can
        // deliver.
        Scan scan(memory.path, FILTER_DELETED, readFile(image, 512));
        scan.run();
        QCOMPARE(scan.result, quint32(ERR_FILE_SYSTEM_UNREADABLE));
        QVERIFY(scan.root());
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        QCOMPARE(scan.engine->m_checkHealth_u8(), health);
    }

    // A boot sector whose root cluster field is damaged: the scan says that nothing could be
    // read (the advanced scan finds the folders), rather than listing an empty volume.
    void unreadableRootIsAnErrorNotAnEmptyVolume_data()
    {
        QTest::addColumn<quint32>("rootCluster");
        QTest::newRow("cluster 0") << 0u;
        // The number itself looks like a valid cluster and is wrong only when compared with the
        // size of the heap.
        QTest::newRow("past the heap") << 0x00FFFFFFu;
    }
    void unreadableRootIsAnErrorNotAnEmptyVolume()
    {
        QFETCH(quint32, rootCluster);
        REQUIRE_FIXTURE(image, "exfat", "c4k.img");
        QByteArray bytes = readFile(image);
        // The first cluster of the root folder is stored at byte 96. The boot sector given to the
        // scan is cut from the patched bytes, so engine and source carry the same damage.
        put32(reinterpret_cast<unsigned char*>(bytes.data()) + 96, rootCluster);
        const MemoryImage memory(QStringLiteral("exfat-noroot"), bytes);
        Scan scan(memory.path, FILTER_DELETED, bytes.left(512));
        scan.run();
        QCOMPARE(scan.result, quint32(ERR_FILE_SYSTEM_UNREADABLE));
        QCOMPARE(scan.h.status.errorCode_u32.load(), quint32(ERR_FILE_SYSTEM_UNREADABLE));
        // The root must exist but stay empty; the error code is what tells this from an empty
        // volume.
        QVERIFY(scan.root() && !scan.root()->firstChild_pSE);
    }
};

QTEST_GUILESS_MAIN(ExfatTest)
#include "tst_exfat.moc"
