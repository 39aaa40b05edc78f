// The exFAT advanced scan on volumes made by mkfs.exfat and filled through exfat-fuse: what it
// lists against Sleuth Kit and the files put in, lost folders under "Unknown", deleted files
// found again by their headers, unreadable sectors (and unreadable folder sectors on a failing
// disk, in both scans), a source that ends early, a stop, and hand-patched entry sets and links
// that point back into their own content.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/EXFATClass.h"
#include "engine/fs/RawFilesClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/ExfatLayout.h"
#include "tests/common/FailingSource.h"
#include "tests/common/Fixtures.h"
#include "tests/common/ImageDrive.h"
#include "tests/common/SleuthKitListing.h"
#include "tests/common/TestFiles.h"
#include "tests/raw/RawTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr quint16 ALL = FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM;
constexpr quint64 NONE = ~quint64(0);

// A source over an image's bytes that fails reads touching some sectors, returns nothing from
// some byte on (while still reporting the full size), or asks the scan to stop once a read
// reaches a sector.
struct Faults {
    quint64 badFirst = NONE;
    quint64 badCount = 0;
    quint64 nothingFrom = NONE;
    quint64 stopAt = NONE;
    STATUS_INFO* const* status = nullptr; // where the scan's status record will be
    int* readsAfterNothing = nullptr;     // reads asked after the first that met nothingFrom
};

class FaultyDevice : public platform::BlockDevice {
public:
    FaultyDevice(QByteArray data, const Faults& faults) : m_data(std::move(data)), m_faults(faults) {}

    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        const quint64 end = offset + length;
        if (m_faults.status && *m_faults.status && m_faults.stopAt != NONE && end > m_faults.stopAt * 512)
            (*m_faults.status)->stopped_u8 = 1;
        if (m_faults.readsAfterNothing && m_metNothing)
            ++*m_faults.readsAfterNothing;
        m_metNothing = m_metNothing || end > m_faults.nothingFrom;
        if (m_faults.badCount && offset < (m_faults.badFirst + m_faults.badCount) * 512 && end > m_faults.badFirst * 512) {
            *error = EIO;
            return -1;
        }
        const quint64 limit = qMin<quint64>(quint64(m_data.size()), m_faults.nothingFrom);
        if (offset >= limit)
            return 0;
        const quint64 n = qMin(length, limit - offset);
        std::memcpy(buffer, m_data.constData() + offset, size_t(n));
        return qint64(n);
    }
    quint64 size() const override { return quint64(m_data.size()); }

private:
    QByteArray m_data;
    Faults m_faults;
    bool m_metNothing = false;
};

QString faultyPath(const QByteArray& data, const Faults& faults)
{
    static int number = 0;
    const QString path = QStringLiteral("mem:exfatadv-%1").arg(++number);
    platform::registerVirtualDevice(path, [data, faults] { return std::make_unique<FaultyDevice>(data, faults); });
    return path;
}

// One advanced scan of one image with the drive's RAW search handed over; its tree is freed
// at the end.
struct Scan {
    EngineHarness h;
    std::unique_ptr<EXFATClass> engine;
    RawFilesClass raw;
    quint32 result = 1;

    explicit Scan(const QString& image, bool withRaw = false, const QByteArray& boot = QByteArray(),
                  const QString& log = QString())
        : h(image, log), engine(exfatEngineFromBootSector(boot.isEmpty() ? readFile(image, 512) : boot))
    {
        h.status.elemFilter_u16 = ALL | (withRaw ? FILTER_RAW_PARTITION : 0);
        h.status.partScanType_u8 = 1;
        h.attach(*engine);
        raw.m_setStatusInfo_v(&h.status);
        engine->m_setRawFiles_v(&raw);
    }
    void run() { result = engine->m_scanDetectedPartitionAdvanced_u32(); }
    void run(bool advanced) { result = advanced ? engine->m_scanDetectedPartitionAdvanced_u32() : engine->m_scanDetectedPartitionSimple_u32(); }
    STRUCTURE_ELEMENT* root() const { return engine->m_getRootElem_pSE(); }
    STRUCTURE_ELEMENT* at(const QString& path) const { return findByPath(root(), path); }
    ~Scan()
    {
        STRUCTURE_ELEMENT* r = engine->m_getRootElem_pSE();
        AbstractFileSystemClass::m_freeElemTree_u32(&r);
    }
};

QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// The lines below `path` of a tree, with that prefix taken off.
QStringList subtree(const QStringList& lines, const QString& path)
{
    QStringList out;
    const QString prefix = path + QLatin1Char('/');
    for (const QString& line : lines) {
        const QString p = line.section(QLatin1Char('\t'), 3);
        if (p.startsWith(prefix))
            out << line.section(QLatin1Char('\t'), 0, 2) + QLatin1Char('\t') + p.mid(prefix.size());
    }
    out.sort();
    return out;
}

QStringList without(const QStringList& lines, const QStringList& paths)
{
    QStringList out;
    for (const QString& line : lines) {
        const QString p = line.section(QLatin1Char('\t'), 3);
        bool drop = false;
        for (const QString& path : paths)
            drop = drop || p == path || p.startsWith(path + QLatin1Char('/'));
        if (!drop)
            out << line;
    }
    out.sort();
    return out;
}

QStringList referenceFiles(const QString& refDir, const QStringList& except = QStringList())
{
    QStringList files;
    QDirIterator it(refDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = QDir(refDir).relativeFilePath(it.next());
        bool skip = false;
        for (const QString& e : except)
            skip = skip || f.startsWith(e);
        if (!skip)
            files << f;
    }
    files.sort();
    return files;
}

// Every file of `refDir` (as `prefix` + its path in the tree below `root`) saves as it was put in.
void checkSavedFiles(AbstractFileSystemClass& engine, IOAccessClass& io, STRUCTURE_ELEMENT* root,
                     const QString& refDir, const QString& prefix, const QStringList& except = QStringList())
{
    QCOMPARE(io.m_openDrive_u32(), 0u);
    for (const QString& f : referenceFiles(refDir, except)) {
        STRUCTURE_ELEMENT* elem = findByPath(root, prefix + f);
        QVERIFY2(elem, qPrintable(prefix + f));
        quint32 result = 1;
        const QByteArray saved = saveToBytes(engine, elem, &result);
        QCOMPARE(result, 0u);
        QVERIFY2(saved == readFile(QDir(refDir).filePath(f)), qPrintable(f));
    }
    io.m_closeDrive_u32();
}

void checkSavedFiles(Scan& scan, const QString& refDir, const QString& prefix, const QStringList& except = QStringList())
{
    checkSavedFiles(*scan.engine, scan.h.io, scan.root(), refDir, prefix, except);
}

QStringList childNames(const STRUCTURE_ELEMENT* parent) { return rawtest::childNames(parent); }

// Every link of the tree agrees with its neighbours and the walk ends; the element count.
int checkLinks(const STRUCTURE_ELEMENT* root)
{
    int count = 0;
    std::vector<const STRUCTURE_ELEMENT*> stack{root};
    while (!stack.empty() && count < 1000000) {
        const STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        ++count;
        const STRUCTURE_ELEMENT* prev = nullptr;
        for (const STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE) {
            if (c->parent_pSE != e || c->prev_pSE != prev || c == e)
                return -1;
            prev = c;
            stack.push_back(c);
        }
    }
    return stack.empty() ? count : -1;
}

// The RAW file whose extent starts at `sector`, anywhere below "RAW Files".
STRUCTURE_ELEMENT* rawFileAt(STRUCTURE_ELEMENT* root, quint64 sector)
{
    return rawtest::fileAt(findByPath(root, QStringLiteral("RAW Files")), sector);
}

// Where the content of a file put in lies in the image: its first sector, or NONE.
quint64 sectorOf(const QByteArray& image, const QByteArray& content)
{
    const int at = image.indexOf(content);
    return at >= 0 && at % 512 == 0 ? quint64(at) / 512 : NONE;
}

QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        g_warnings << text;
}

} // namespace

class ExfatAdvancedTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_listDir;
    QString m_startDir;

    // Positions in base.img that the tests put their faults at.
    struct Layout {
        QByteArray image;
        quint64 heap = 0;
        quint32 sectorsPerCluster = 0;
        quint64 gz = NONE, png = NONE, bz2 = NONE, pad = NONE;
        quint64 docs = NONE, keep = NONE, many = NONE;
    };
    bool layout(Layout* l)
    {
        QString why;
        const QString image = fixtures::file(QStringLiteral("exfatadv"), QStringLiteral("base.img"), &why);
        if (image.isEmpty())
            return false;
        const QString ref = QFileInfo(image).dir().filePath(QStringLiteral("base.ref"));
        l->image = readFile(image);
        l->heap = qFromLittleEndian<quint32>(l->image.constData() + 88);
        l->sectorsPerCluster = quint32(1) << quint8(l->image.at(109));
        l->gz = sectorOf(l->image, readFile(ref + QStringLiteral("/raw/victim.gz")));
        l->png = sectorOf(l->image, readFile(ref + QStringLiteral("/raw/victim.png")));
        l->bz2 = sectorOf(l->image, readFile(ref + QStringLiteral("/raw/late.bz2")));
        l->pad = sectorOf(l->image, readFile(ref + QStringLiteral("/pad.bin")));
        Scan scan(image);
        scan.run();
        const auto sector = [&](const char* path) {
            const STRUCTURE_ELEMENT* e = scan.at(QLatin1String(path));
            return e ? l->heap + (e->id_u64 - 2) * l->sectorsPerCluster : NONE;
        };
        l->docs = sector("docs");
        l->keep = sector("keep");
        l->many = sector("many");
        return l->gz != NONE && l->png != NONE && l->bz2 != NONE && l->pad != NONE && l->docs != NONE
               && l->keep != NONE && l->many != NONE;
    }

private slots:
    void initTestCase()
    {
        // The RAW search reads its list from the current folder.
        QVERIFY(m_listDir.isValid());
        m_startDir = QDir::currentPath();
        QFile list(m_listDir.filePath(QStringLiteral("headers.cfg")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(rawtest::cfg({"GROUP", "Archives", "gzip", "gz", "1f8b08", "bzip2", "bz2", "425a68", "GROUP",
                                 "Pictures", "PNG", "png", "89504e470d0a1a0a"}));
        list.close();
        QVERIFY(QDir::setCurrent(m_listDir.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    void listsWhatSleuthKitLists_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("fls");
        QTest::addColumn<QString>("ref");
        for (const char* name : {"c512", "c4k", "c32k", "c128k"}) {
            const QString n = QString::fromLatin1(name);
            QTest::newRow(name) << "exfat" << n + ".img" << n + ".fls" << n + ".ref";
        }
        // Folders met before the folder that lists them, one of several clusters without FAT
        // chain, one whose FAT chain runs backwards.
        QTest::newRow("moved and grown folders") << "exfatadv" << "base.img" << "base.fls" << "base.ref";
        QTest::newRow("chain running backwards") << "exfatadv" << "backchain.img" << "base.fls" << "base.ref";
    }
    void listsWhatSleuthKitLists()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(QString, fls);
        QFETCH(QString, ref);
        REQUIRE_FIXTURE(path, family, image);
        const QDir dir = QFileInfo(path).dir();
        Scan scan(path);
        scan.run();
        QCOMPARE(scan.result, 0u);
        QCOMPARE(sorted(treeLines(scan.root())), sleuthKitLines(dir.filePath(fls)));
        QCOMPARE(scan.h.status.errorCode_u32.load(), 0u);
        checkSavedFiles(scan, dir.filePath(ref), QString(), QStringList{QStringLiteral("raw/")});
    }

    void namesInEveryScriptAndDeletedFoldersComeBackWhole()
    {
        // As the simple scan lists them: names as put in, deleted folders whole where their
        // clusters lie one behind the other. What lies behind content or a live file is found
        // only as lost folders.
        REQUIRE_FIXTURE(image, "exfatnames", QStringLiteral("names.img"));
        const QDir dir = QFileInfo(image).dir();
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        const QStringList expected = exfatNamesLines(dir.path());
        QCOMPARE(without(treeLines(scan.root()), {QStringLiteral("Unknown")}), expected);
        QCOMPARE(scan.h.io.m_openDrive_u32(), 0u);
        QCOMPARE(filesNotSavedAsPutIn(*scan.engine, scan.root(), expected, dir.filePath(QStringLiteral("names.ref"))),
                 QStringList());
    }

    void lostFoldersComeBackUnderUnknown_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("lost");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("entry set of keep zeroed") << "noparent.img" << QStringList{"keep"} << QStringList{"keep"};
        // The root's own files go with it; "many" spans three clusters that nothing ties together.
        QTest::newRow("root directory zeroed") << "noroot.img" << QStringList{"docs", "keep", "zdest"} << QStringList{};
    }
    void lostFoldersComeBackUnderUnknown()
    {
        QFETCH(QString, image);
        QFETCH(QStringList, lost);
        QFETCH(QStringList, gone);
        REQUIRE_FIXTURE(sound, "exfatadv", QStringLiteral("base.img"));
        REQUIRE_FIXTURE(path, "exfatadv", image);
        const QString ref = QFileInfo(sound).dir().filePath(QStringLiteral("base.ref"));
        Scan good(sound);
        good.run();
        const QStringList goodLines = treeLines(good.root());
        Scan scan(path);
        scan.run();
        QCOMPARE(scan.result, 0u);
        QVERIFY(checkLinks(scan.root()) > 0);
        const QStringList lines = treeLines(scan.root());

        // "Unknown" is the root's last child, a folder under the root's cluster.
        STRUCTURE_ELEMENT* unknown = scan.at(QStringLiteral("Unknown"));
        QVERIFY(unknown);
        QVERIFY(!unknown->next_pSE && unknown->isDir_u8 && unknown->parent_pSE == scan.root());
        QCOMPARE(unknown->parentId_u64, scan.root()->id_u64);
        QCOMPARE(unknown->writeTime_u64, 0ull);
        for (const QString& folder : lost) {
            const STRUCTURE_ELEMENT* was = good.at(folder);
            QVERIFY(was);
            const QString dirName = QStringLiteral("Unknown/Dir%1").arg(was->id_u64);
            const STRUCTURE_ELEMENT* dir = scan.at(dirName);
            QVERIFY2(dir, qPrintable(dirName));
            QCOMPARE(dir->id_u64, was->id_u64);
            QCOMPARE(subtree(lines, dirName), subtree(goodLines, folder));
            checkSavedFiles(scan, QDir(ref).filePath(folder), dirName + QLatin1Char('/'));
        }
        if (gone.isEmpty()) {
            QCOMPARE(childNames(scan.root()), QStringList{QStringLiteral("Unknown")});
        } else {
            // Everything else stands where it stood.
            QCOMPARE(without(lines, QStringList{QStringLiteral("Unknown")}), without(goodLines, gone));
        }
    }

    // A zeroed FAT: what lies in one run of clusters stays where it was, and only the second
    // cluster of "grow", tied to its first by the FAT alone, ends under "Unknown". A zeroed boot
    // sector: the engine has no geometry, but the drive search finds the volume again by its
    // backup boot sector, and the found partition scans to the same tree.
    void zeroedFatOrBootSector_data()
    {
        QTest::addColumn<bool>("zeroFat");
        QTest::newRow("FAT zeroed") << true;
        QTest::newRow("boot sector zeroed") << false;
    }
    void zeroedFatOrBootSector()
    {
        QFETCH(bool, zeroFat);
        REQUIRE_FIXTURE(sound, "exfatadv", QStringLiteral("base.img"));
        const QString ref = QFileInfo(sound).dir().filePath(QStringLiteral("base.ref"));
        QByteArray image = readFile(sound);
        Scan good(sound);
        good.run();
        const QStringList goodLines = treeLines(good.root());
        const QStringList except{QStringLiteral("raw/"), QStringLiteral("grow/")};

        if (zeroFat) {
            const quint32 fat = qFromLittleEndian<quint32>(image.constData() + 80);
            const quint32 fatLength = qFromLittleEndian<quint32>(image.constData() + 84);
            const quint64 grow = good.at(QStringLiteral("grow"))->id_u64;
            const quint32 second = qFromLittleEndian<quint32>(image.constData() + fat * 512 + grow * 4);
            image.replace(int(fat * 512), int(fatLength * 512), QByteArray(int(fatLength * 512), '\0'));
            Scan scan(faultyPath(image, Faults()), false, image.left(512));
            scan.run();
            QCOMPARE(scan.result, 0u);
            QVERIFY(checkLinks(scan.root()) > 0);
            const QStringList lines = treeLines(scan.root());
            const QString rest = QStringLiteral("Unknown/Dir%1").arg(second);
            QCOMPARE(childNames(scan.at(QStringLiteral("Unknown"))), QStringList{rest.mid(8)});
            QCOMPARE(sorted(subtree(lines, QStringLiteral("grow")) + subtree(lines, rest)),
                     subtree(goodLines, QStringLiteral("grow")));
            QCOMPARE(without(lines, {QStringLiteral("Unknown"), QStringLiteral("grow")}),
                     without(goodLines, {QStringLiteral("grow")}));
            checkSavedFiles(scan, ref, QString(), except);
            return;
        }

        image.replace(0, 512, QByteArray(512, '\0'));
        STATUS_INFO status;
        DISPLAY_INFO display;
        LoggerClass logger;
        HardDriveClass drive;
        setUpImageDrive(drive, faultyPath(image, Faults()), status, display, logger);
        status.fsMask_u16 = FS_EXFAT;
        QCOMPARE(drive.m_initDrive_u32(), 0u);
        QCOMPARE(drive.m_driveScan_u32(~quint64(0), ~quint64(0)), 0u);
        QCOMPARE(int(drive.m_getPartitionCount_u8()), 1);
        LogicalDriveClass* part = drive.m_getPartition_pLDC(0);
        QCOMPARE(part->m_getDriveInfo_pDRV()->startSector_u64, 0ull);
        QCOMPARE(part->m_getSectorCount_u64(), quint64(image.size()) / 512);
        status.partScanType_u8 = 1;
        status.elemFilter_u16 = ALL;
        QCOMPARE(part->m_scanFoundPartition_u32(), 0u);
        QCOMPARE(treeLines(part->m_getRootElem_pSE()), goodLines);
        checkSavedFiles(*part->m_getEngine_p(), *drive.m_getIOAccess_p(), part->m_getRootElem_pSE(), ref, QString(),
                        except);
    }

    void deletedFilesAreFoundByTheirHeaders()
    {
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        const QString ref = QFileInfo(image).dir().filePath(QStringLiteral("base.ref/raw"));
        const QByteArray bytes = readFile(image);
        Scan scan(image, true);
        scan.run();
        QCOMPARE(scan.result, 0u);
        const QStringList lines = treeLines(scan.root());
        // Their entry sets are gone: nothing lists them by name.
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QLatin1String("victim")) && !line.contains(QLatin1String("late")), qPrintable(line));

        STRUCTURE_ELEMENT* rawRoot = scan.at(QStringLiteral("RAW Files"));
        QVERIFY(rawRoot && !rawRoot->next_pSE && rawRoot->parent_pSE == scan.root());
        const struct {
            const char* file;
            const char* group;
            const char* ext;
        } victims[] = {{"victim.gz", "Archives", "gz"}, {"victim.png", "Pictures", "png"}, {"late.bz2", "Archives", "bz2"}};
        for (const auto& v : victims) {
            const QByteArray content = readFile(ref + QLatin1Char('/') + QLatin1String(v.file));
            const quint64 sector = sectorOf(bytes, content);
            QVERIFY2(sector != NONE, v.file);
            const STRUCTURE_ELEMENT* found = rawFileAt(scan.root(), sector);
            QVERIFY2(found, v.file);
            QCOMPARE(found->parent_pSE->name_QS, QLatin1String(v.group));
            QVERIFY(found->name_QS.endsWith(QLatin1Char('.') + QLatin1String(v.ext)));
            // The file ends at the zero sector behind its last one.
            const quint64 rounded = (quint64(content.size()) + 511) / 512 * 512;
            QCOMPARE(bytes.mid(int(sector * 512 + rounded), 8), QByteArray(8, '\0'));
            QCOMPARE(found->size_u64, rounded);
            QCOMPARE(found->extents_QL.first().length_u64, rounded);
            const QByteArray carved = bytes.mid(int(sector * 512), int(rounded));
            QVERIFY(carved.startsWith(content));
            QVERIFY(carved.mid(content.size()) == QByteArray(int(rounded) - content.size(), '\0'));
        }
        QCOMPARE(int(scan.h.display.fileCount_u32.load()), int(lines.filter(QRegularExpression(QStringLiteral("^F"))).size()));
        QVERIFY(scan.raw.m_getGroups_QL().isEmpty());
    }

    void entrySetsAreTakenByTheirShape()
    {
        // "crafted": a gzip header in its first sector, noise in the second, entry sets from
        // the third: a whole one, one without names before an unused entry, one without names
        // before the next set, one named in Japanese only, and a folder pointing at itself.
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("crafted.img"));
        Scan scan(image, true);
        scan.run();
        QCOMPARE(scan.result, 0u);
        STRUCTURE_ELEMENT* crafted = scan.at(QStringLiteral("crafted"));
        QVERIFY(crafted);
        QCOMPARE(sorted(childNames(crafted)), sorted({QStringLiteral("named.txt"), QStringLiteral("FILE1234"),
                                                      QStringLiteral("next.txt"), QStringLiteral("\u65e5\u672c")}));
        QCOMPARE(scan.at(QStringLiteral("crafted/FILE1234"))->id_u64, 1234ull);
        // The sectors in front of the sets went to the header search.
        const quint64 sector = scan.engine->m_getHeapStart_u64() + (crafted->id_u64 - 2) * scan.engine->m_getSectorsPerCluster_u32();
        const STRUCTURE_ELEMENT* gz = rawFileAt(scan.root(), sector);
        QVERIFY(gz);
        QVERIFY(gz->name_QS.endsWith(QLatin1String(".gz")));
    }

    void rawSearchRunsOnlyWhenAskedAndLoaded_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("listThere");
        QTest::addColumn<int>("rawFiles");
        QTest::newRow("not asked") << false << true << -1;
        QTest::newRow("no signature list") << true << false << -1;
        QTest::newRow("asked") << true << true << 3;
    }
    void rawSearchRunsOnlyWhenAskedAndLoaded()
    {
        QFETCH(bool, asked);
        QFETCH(bool, listThere);
        QFETCH(int, rawFiles);
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        QTemporaryDir empty;
        if (!listThere)
            QVERIFY(QDir::setCurrent(empty.path()));
        Scan scan(image, asked);
        scan.run();
        QDir::setCurrent(m_listDir.path());
        QCOMPARE(scan.result, 0u);
        const STRUCTURE_ELEMENT* rawRoot = scan.at(QStringLiteral("RAW Files"));
        if (rawFiles < 0) {
            QVERIFY(!rawRoot);
        } else {
            QVERIFY(rawRoot);
            int files = 0;
            for (const STRUCTURE_ELEMENT* g = rawRoot->firstChild_pSE; g; g = g->next_pSE)
                files += childNames(g).size();
            QCOMPARE(files, rawFiles);
        }
        if (!listThere)
            QCOMPARE(scan.h.status.errorCode_u32.load(), quint32(ERR_OPEN));
        QVERIFY(scan.raw.m_getGroups_QL().isEmpty());
    }

    void readFailuresCostOnlyTheBadSectors_data()
    {
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("skip");
        QTest::newRow("sector before a header") << "gz" << -1 << 1 << 1;
        QTest::newRow("sector inside a RAW file") << "gz" << 1 << 1 << 1;
        QTest::newRow("three sectors before a header") << "gz" << -3 << 3 << 1;
        QTest::newRow("skip of three ending before a header") << "gz" << -4 << 1 << 3;
        QTest::newRow("second sector of a folder cluster") << "docs" << 1 << 1 << 1;
        // A skip that is no whole number of clusters must not shift the cluster numbers.
        QTest::newRow("heap start, skip of five") << "heap" << 1 << 1 << 5;
        QTest::newRow("heap start, skip of zero") << "heap" << 1 << 1 << 0;
        QTest::newRow("later cluster of a folder") << "many2" << 2 << 1 << 1;
    }
    void readFailuresCostOnlyTheBadSectors()
    {
        QFETCH(QString, anchor);
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(int, skip);
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        Layout l;
        QVERIFY(layout(&l));
        Scan good(image, true);
        good.run();
        const STRUCTURE_ELEMENT* goodGz = rawFileAt(good.root(), l.gz);
        QVERIFY(goodGz);

        const quint64 base = anchor == QLatin1String("gz")     ? l.gz
                             : anchor == QLatin1String("docs") ? l.docs
                             : anchor == QLatin1String("heap") ? l.heap
                                                               : l.many + l.sectorsPerCluster;
        Faults faults;
        faults.badFirst = quint64(qint64(base) + offset);
        faults.badCount = quint64(count);
        Scan scan(faultyPath(l.image, faults), true, l.image.left(512));
        scan.h.status.skipSectors_u16 = quint16(skip);
        scan.run();
        QCOMPARE(scan.result, 0u);
        QVERIFY(!scan.at(QStringLiteral("Unknown")));
        const STRUCTURE_ELEMENT* gz = rawFileAt(scan.root(), l.gz);
        QVERIFY(gz);
        QCOMPARE(gz->size_u64, goodGz->size_u64);

        const QStringList goodLines = without(treeLines(good.root()), {QStringLiteral("RAW Files")});
        const QStringList lines = without(treeLines(scan.root()), {QStringLiteral("RAW Files")});
        if (anchor != QLatin1String("many2")) {
            QCOMPARE(lines, goodLines);
            return;
        }
        // The sets in the bad sector are lost (one cut by it keeps the name it has), the rest
        // of the folder is not.
        int missing = 0;
        int cut = 0;
        for (const QString& line : goodLines) {
            if (!lines.contains(line)) {
                QVERIFY2(line.contains(QLatin1String("\tmany/")), qPrintable(line));
                ++missing;
            }
        }
        for (const QString& line : lines) {
            if (!goodLines.contains(line)) {
                QVERIFY2(line.contains(QLatin1String("\tmany/")), qPrintable(line));
                ++cut;
            }
        }
        QVERIFY2(missing >= 1 && missing <= 4 && cut <= 1, qPrintable(QStringLiteral("%1 %2").arg(missing).arg(cut)));
    }

    // One unreadable sector of a folder on a failing disk costs the entry sets that touch it;
    // the rest of the folder, its subfolders and what the advanced scan finds of lost ones are
    // listed, and the sector is counted; however the disk fails, and read as a file or as a
    // block device. A bad sector costs only the requests it must.
    void unreadableFolderSectorCostsOnlyItsSets_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("folder"); // empty: the root
        QTest::addColumn<int>("clusterIndex");
        QTest::addColumn<int>("sectorInCluster");
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all()) {
            for (const bool advanced : {false, true}) {
                const char* scan = advanced ? "advanced" : "simple";
                QTest::addRow("first sector of a second cluster, %s, %s", scan, kind.name().constData())
                    << advanced << QStringLiteral("grow") << 1 << 0 << kind;
                QTest::addRow("second root sector, %s, %s", scan, kind.name().constData())
                    << advanced << QString() << 0 << 1 << kind;
            }
        }
    }
    void unreadableFolderSectorCostsOnlyItsSets()
    {
        QFETCH(bool, advanced);
        QFETCH(QString, folder);
        QFETCH(int, clusterIndex);
        QFETCH(int, sectorInCluster);
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        const QByteArray bytes = readFile(image);
        Scan sound(image);
        sound.run(advanced);
        QCOMPARE(sound.result, 0u);
        const QList<quint32> clusters = exfatFolderClusters(bytes, exfatFolderCluster(bytes, folder));
        QVERIFY(clusters.size() > clusterIndex);
        const quint64 bad = exfatClusterSector(bytes, clusters[clusterIndex]) + quint64(sectorInCluster);
        const QStringList lost = exfatSetsIn(bytes, folder, bad);
        bool wholly = true; // every lost set lies in the bad sector alone
        for (const ExfatEntrySet& set : exfatEntrySets(bytes, clusters))
            wholly = wholly && (!set.sectors.contains(bad) || set.sectors.size() == 1);
        QVERIFY(lost.size() >= 4);

        FailingSource disk(image, {bad}, kind);
        REQUIRE_READY(disk);
        Scan failing(disk.path(), false, bytes.left(512));
        failing.run(advanced);
        QCOMPARE(failing.result, 0u);
        QCOMPARE(failing.h.display.unreadableDirSectors_u32.load(), 1u);
        QCOMPARE(sound.h.display.unreadableDirSectors_u32.load(), 0u);
        QVERIFY(disk.disk().hits(bad) >= 1);
        QVERIFY2(disk.disk().mostHits() <= kind.mostRequests(), qPrintable(QString::number(disk.disk().mostHits())));

        const QStringList soundLines = treeLines(sound.root());
        const QStringList expected = without(soundLines, lost);
        const QStringList lines = sorted(treeLines(failing.root()));
        if (!advanced || wholly) {
            QCOMPARE(lines, expected);
            return;
        }
        // All the rest is listed as on the sound disk; what the advanced scan finds of the
        // folders whose sets were lost lies under "Unknown", and nowhere else.
        int found = 0;
        for (const QString& line : lines) {
            if (expected.contains(line))
                continue;
            const QString path = line.section(QLatin1Char('\t'), 3);
            QVERIFY2(path == QLatin1String("Unknown") || path.startsWith(QLatin1String("Unknown/")), qPrintable(line));
            ++found;
        }
        QCOMPARE(lines.size(), expected.size() + found);
        QVERIFY(found > 10);
    }

    // A folder whose only cluster cannot be read at all: the folder is listed (its set lies in
    // the root), empty, and every sector of the cluster is counted, in both scans, although
    // the advanced scan never meets a start of entries there.
    void whollyUnreadableFolderIsCounted_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("simple") << false;
        QTest::newRow("advanced") << true;
    }
    void whollyUnreadableFolderIsCounted()
    {
        QFETCH(bool, advanced);
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        const QByteArray bytes = readFile(image);
        const QList<quint32> docs = exfatFolderClusters(bytes, exfatFolderCluster(bytes, QStringLiteral("docs")));
        QCOMPARE(docs.size(), 1);
        const quint32 spc = quint32(1) << quint8(bytes.at(109));
        QVector<quint64> bad;
        for (quint32 i = 0; i < spc; ++i)
            bad << exfatClusterSector(bytes, docs.first()) + i;
        FailingSource disk(image, bad, FailingKind());
        REQUIRE_READY(disk);
        Scan failing(disk.path(), false, bytes.left(512));
        failing.run(advanced);
        QCOMPARE(failing.result, 0u);
        QCOMPARE(failing.h.display.unreadableDirSectors_u32.load(), spc);
        const STRUCTURE_ELEMENT* folder = failing.at(QStringLiteral("docs"));
        QVERIFY(folder && folder->isDir_u8 && !folder->firstChild_pSE);
        QVERIFY(failing.at(QStringLiteral("keep/inner/i1.txt")));
    }

    // The source claims its full size but gives nothing from the large file on: it went away
    // there. The sweep ends as a disconnection, keeps what it read before, counts nothing as
    // unreadable and asks the source for nothing more.
    void sourceThatStopsDeliveringEndsTheSweep()
    {
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        Layout l;
        QVERIFY(layout(&l));
        QVERIFY(l.docs < l.pad && l.keep < l.pad && l.many < l.pad);
        Faults faults;
        faults.nothingFrom = l.pad * 512;
        int asked = 0;
        faults.readsAfterNothing = &asked;
        const QString log = m_listDir.filePath(QStringLiteral("nothing.log"));
        {
            Scan scan(faultyPath(l.image, faults), true, l.image.left(512), log);
            scan.run();
            QCOMPARE(scan.result, 0u);
            QCOMPARE(scan.h.status.goneAt_u64.load(), l.pad);
            QCOMPARE(scan.h.display.unreadableDirSectors_u32.load(), 0u);
            QCOMPARE(asked, 0);
            Scan good(image);
            good.run();
            for (const char* folder : {"docs", "keep"})
                QCOMPARE(subtree(treeLines(scan.root()), QLatin1String(folder)), subtree(treeLines(good.root()), QLatin1String(folder)));
            // "many" lies before the place too, but the cluster its last sets run into was to be
            // read after the drive went.
            const QStringList many = subtree(treeLines(scan.root()), QStringLiteral("many"));
            const QStringList allMany = subtree(treeLines(good.root()), QStringLiteral("many"));
            QVERIFY(!many.isEmpty() && many.size() < allMany.size());
            for (const QString& line : many)
                QVERIFY2(allMany.contains(line), qPrintable(line));
            QVERIFY(rawFileAt(scan.root(), l.gz));
            QVERIFY(rawFileAt(scan.root(), l.png));
            QVERIFY(!rawFileAt(scan.root(), l.bz2));
        }
        const QByteArray lines = readFile(log);
        QVERIFY(lines.contains(QStringLiteral(" (IOAC) READ DRIVE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 ").arg(l.pad).toLatin1()));
        QVERIFY(!lines.contains("CAN'T READ SECTOR"));
    }

    void stopEndsTheSweepKeepingWhatWasFound_data()
    {
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("stopped before the sweep") << true;
        QTest::newRow("stopped at the late victim") << false;
    }
    void stopEndsTheSweepKeepingWhatWasFound()
    {
        QFETCH(bool, beforeStart);
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("noparent.img"));
        Layout l;
        QVERIFY(layout(&l));
        const QByteArray bytes = readFile(image);
        // The device stops the scan once a read reaches the late victim.
        STATUS_INFO* status = nullptr;
        Faults faults;
        faults.stopAt = l.bz2;
        faults.status = &status;
        const QString path = faultyPath(bytes, faults);
        Scan scan(path, true, bytes.left(512));
        status = &scan.h.status;
        scan.h.status.stopped_u8 = beforeStart ? 1 : 0;
        scan.run();
        platform::unregisterVirtualDevice(path);
        QCOMPARE(scan.result, 0u);
        QCOMPARE(scan.h.status.errorCode_u32.load(), quint32(ERR_STOPPED));
        QVERIFY(checkLinks(scan.root()) > 0);
        QStringList last = childNames(scan.root());
        QCOMPARE(last.last(), QStringLiteral("RAW Files"));
        if (beforeStart) {
            QCOMPARE(last, QStringList{QStringLiteral("RAW Files")});
            return;
        }
        // What lay before the stop is there, with the orphans under "Unknown" and the files
        // found by their headers; what lay behind it is not.
        QCOMPARE(last.at(last.size() - 2), QStringLiteral("Unknown"));
        const QString keepDir = QStringLiteral("Unknown/Dir%1").arg((l.keep - l.heap) / l.sectorsPerCluster + 2);
        QVERIFY(scan.at(keepDir + QStringLiteral("/inner/i1.txt")));
        QVERIFY(scan.at(QStringLiteral("docs/sub/c.bin")));
        QVERIFY(rawFileAt(scan.root(), l.gz));
        QVERIFY(rawFileAt(scan.root(), l.png));
        QVERIFY(!rawFileAt(scan.root(), l.bz2));
        const STRUCTURE_ELEMENT* zdest = scan.at(QStringLiteral("zdest"));
        QVERIFY(zdest && !zdest->firstChild_pSE);
    }

    void linksBackIntoTheirOwnContentStayATree()
    {
        // "docs" lost with a FAT chain back to its first cluster; "keep/inner/back" pointing
        // at "keep", which is lost too.
        REQUIRE_FIXTURE(sound, "exfatadv", QStringLiteral("base.img"));
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("hostile.img"));
        Scan good(sound);
        good.run();
        Scan scan(image);
        scan.run();
        QCOMPARE(scan.result, 0u);
        QVERIFY(checkLinks(scan.root()) > 0);
        const QStringList lines = treeLines(scan.root());
        const QString docs = QStringLiteral("Unknown/Dir%1").arg(good.at(QStringLiteral("docs"))->id_u64);
        const QString keep = QStringLiteral("Unknown/Dir%1").arg(good.at(QStringLiteral("keep"))->id_u64);
        QCOMPARE(subtree(lines, docs), subtree(treeLines(good.root()), QStringLiteral("docs")));
        QStringList keepLines = subtree(treeLines(good.root()), QStringLiteral("keep"));
        keepLines << QStringLiteral("D\t0\t4096\tinner/back");
        keepLines.sort();
        QCOMPARE(subtree(lines, keep), keepLines);
        QVERIFY(!scan.at(keep + QStringLiteral("/inner/back"))->firstChild_pSE);
    }

    void sweepStaysInsideTheHeap()
    {
        // A partition size from outside reaches past the heap into a gzip file behind it.
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        REQUIRE_FIXTURE(refDir, "exfatadv", QStringLiteral("base.ref"));
        QByteArray disk = readFile(image);
        const quint64 behind = quint64(disk.size()) / 512;
        disk += readFile(refDir + QStringLiteral("/raw/victim.gz"));
        disk.append(QByteArray(1024 * 1024, '\0'));
        Scan scan(faultyPath(disk, Faults()), true, disk.left(512));
        scan.engine->m_setPartSize_v(quint64(disk.size()) / 512);
        QCOMPARE(scan.engine->m_scanFoundPartitionAdvanced_u32(), 0u);
        QVERIFY(scan.at(QStringLiteral("docs/sub/c.bin")));
        QVERIFY(!rawFileAt(scan.root(), behind));
    }

    void logLinesAreWrittenWhole()
    {
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("noparent.img"));
        const QString log = fixtures::scratchDir() + QStringLiteral("/exfatadv.log");
        g_warnings.clear();
        QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        {
            Scan scan(image, true, QByteArray(), log);
            scan.run();
            QCOMPARE(scan.result, 0u);
        }
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
        const QByteArray text = readFile(log);
        // The root's cluster is parsed from its fourth entry, behind label, bitmap and up-case.
        for (const char* line : {"\r\n (EC) SCAN DETECTED PART ADVANCED \r\n", "\r\n (EC) READ SEQUENCE OFFSET 96 \r\n",
                                 "\r\n (EC) ADD ELEMS NOT LISTED, CREATE PARENT \r\n", "\r\n (EC) ADD RAW OK \r\n",
                                 "\r\n (EC) SCAN DETECTED PART ADVANCED, RAW FILE ADDED \r\n",
                                 "\r\n (EC) SCAN DETECTED PART ADVANCED OK \r\n"})
            QVERIFY2(text.contains(line), line);
        QVERIFY(!text.contains("%1") && !text.contains("%2"));
    }
};

QTEST_GUILESS_MAIN(ExfatAdvancedTest)
#include "tst_exfatadvanced.moc"
