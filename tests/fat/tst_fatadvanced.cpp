// The FAT advanced scan on images made by mkfs.fat and mtools: a sound image lists as the
// simple scan does; images with a wiped FAT, folder entry, root or boot area bring their
// folders back (under "Unknown" where the parent is gone) and save their files; deleted files
// whose entries were taken come back by their headers; read faults, a stop and lost folders
// that point at each other end the scan cleanly.
#include "engine/fs/FATClass.h"
#include "engine/fs/RawFilesClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/raw/RawTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const quint16 ALL_ENTRIES = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;
constexpr quint64 NONE = ~quint64(0);

// Files put into an image (NAME.src beside NAME.img, damaged copies NAME-x.img share it).
QMap<QString, QString> sourceFiles(const QString& image)
{
    QString base = image.left(image.size() - 4);
    const int dash = base.lastIndexOf(QLatin1Char('-'));
    if (dash > base.lastIndexOf(QLatin1Char('/')))
        base = base.left(dash);
    QMap<QString, QString> out;
    const QString root = base + QStringLiteral(".src");
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), path);
    }
    return out;
}

// A device over a memory image whose reads touching [badFirst, badEnd) fail, or that gives
// nothing from badFirst on although it claims its whole size, as a drive that went away (a
// read that starts before badFirst gets the bytes before it); every read is reported to
// `onRead` first.
class FaultDevice : public platform::BlockDevice {
public:
    enum Mode { Fail, Empty };
    FaultDevice(QByteArray data, quint64 badFirst, quint64 badEnd, Mode mode, std::function<void(quint64, quint64)> onRead)
        : m_mem(std::move(data)), m_badFirst(badFirst), m_badEnd(badEnd), m_mode(mode), m_onRead(std::move(onRead))
    {
    }
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        const quint64 first = offset / 512;
        const quint64 end = (offset + length + 511) / 512;
        if (m_onRead)
            m_onRead(first, end);
        if (m_mode == Empty && end > m_badFirst)
            return first >= m_badFirst ? 0 : m_mem.readAt(offset, buffer, m_badFirst * 512 - offset, error);
        if (first < m_badEnd && end > m_badFirst) {
            *error = 5;
            return -1;
        }
        return m_mem.readAt(offset, buffer, length, error);
    }
    quint64 size() const override { return m_mem.size(); }

private:
    platform::MemoryDevice m_mem;
    quint64 m_badFirst;
    quint64 m_badEnd;
    Mode m_mode;
    std::function<void(quint64, quint64)> m_onRead;
};

struct Scan {
    std::unique_ptr<EngineHarness> h;
    std::unique_ptr<FATClass> engine;
    RawFilesClass raw;
    quint32 result = 0;
    STRUCTURE_ELEMENT* root() const { return engine->m_getRootElem_pSE(); }
    ~Scan()
    {
        if (engine) {
            STRUCTURE_ELEMENT* r = engine->m_getRootElem_pSE();
            AbstractFileSystemClass::m_freeElemTree_u32(&r);
        }
    }
};

struct Options {
    quint16 filter = ALL_ENTRIES;
    bool advanced = true;
    quint16 skip = 1;
    QString log;
    std::function<void(Scan&)> beforeScan;
};

std::unique_ptr<Scan> scan(const QString& image, const FatGeometry& g, const Options& o = Options())
{
    auto s = std::make_unique<Scan>();
    s->h = std::make_unique<EngineHarness>(image, o.log);
    s->h->status.elemFilter_u16 = o.filter;
    s->h->status.skipSectors_u16 = o.skip;
    s->raw.m_setStatusInfo_v(&s->h->status);
    s->engine = g.make();
    s->h->attach(*s->engine);
    s->engine->m_setRawFiles_v(&s->raw);
    if (o.beforeScan)
        o.beforeScan(*s);
    s->result = o.advanced ? s->engine->m_scanDetectedPartitionAdvanced_u32() : s->engine->m_scanDetectedPartitionSimple_u32();
    return s;
}

QPair<quint32, QByteArray> saveToMemory(Scan& s, STRUCTURE_ELEMENT* elem)
{
    quint32 r = 0;
    const QByteArray bytes = s.h->save(*s.engine, elem, &r);
    return {r, bytes};
}

// Walks the tree without trusting it: every element once, every link consistent. The number
// of elements below the root, or -1 at the first broken link or element met twice.
int checkedCount(const STRUCTURE_ELEMENT* root)
{
    QSet<const STRUCTURE_ELEMENT*> seen{root};
    std::vector<const STRUCTURE_ELEMENT*> stack{root};
    while (!stack.empty()) {
        const STRUCTURE_ELEMENT* parent = stack.back();
        stack.pop_back();
        const STRUCTURE_ELEMENT* prev = nullptr;
        for (const STRUCTURE_ELEMENT* c = parent->firstChild_pSE; c; prev = c, c = c->next_pSE) {
            if (seen.contains(c) || c->parent_pSE != parent || c->prev_pSE != prev)
                return -1;
            seen.insert(c);
            stack.push_back(c);
        }
    }
    return seen.size() - 1;
}

QStringList childNames(const STRUCTURE_ELEMENT* parent)
{
    QStringList names;
    for (const STRUCTURE_ELEMENT* c = parent->firstChild_pSE; c; c = c->next_pSE)
        names << c->name_QS;
    return names;
}

const STRUCTURE_ELEMENT* lastChild(const STRUCTURE_ELEMENT* parent)
{
    const STRUCTURE_ELEMENT* c = parent->firstChild_pSE;
    while (c && c->next_pSE)
        c = c->next_pSE;
    return c;
}

// The signature list the RAW tests use, written into a scratch folder that becomes the
// current one (the search reads "headers.cfg" from there).
void useTestList()
{
    const QString dir = QDir(fixtures::scratchDir()).filePath(QStringLiteral("rawlist"));
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(QStringLiteral("headers.cfg")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(rawtest::cfg({"GROUP", "Pictures", "JPEG", "jpg", "ffd8ff", "PNG", "png", "89504e47", "GROUP", "Documents",
                          "PDF", "pdf", "255044462d"}));
    f.close();
    QVERIFY(QDir::setCurrent(dir));
}

// The RAW files below "RAW Files" as (first sector -> element).
QMap<quint64, STRUCTURE_ELEMENT*> rawFiles(STRUCTURE_ELEMENT* root)
{
    QMap<quint64, STRUCTURE_ELEMENT*> out;
    const STRUCTURE_ELEMENT* rawRoot = lastChild(root);
    if (!rawRoot || rawRoot->name_QS != QLatin1String("RAW Files"))
        return out;
    for (STRUCTURE_ELEMENT* g = rawRoot->firstChild_pSE; g; g = g->next_pSE)
        for (STRUCTURE_ELEMENT* f = g->firstChild_pSE; f; f = f->next_pSE)
            if (f->isRaw_u8 && !f->extents_QL.isEmpty())
                out.insert(f->extents_QL.first().start_u64, f);
    return out;
}

void putAt(QByteArray& image, quint64 sector, const QByteArray& bytes) { image.replace(int(sector * 512), bytes.size(), bytes); }

const QByteArray JPEG = QByteArray::fromHex("ffd8ffe000104a464946");
const QByteArray PNG = QByteArray::fromHex("89504e470d0a1a0a");

} // namespace

class FatAdvancedTest : public QObject {
    Q_OBJECT
    QString m_startDir;

private slots:
    void initTestCase() { m_startDir = QDir::currentPath(); }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    // Where nothing is lost the advanced scan lists exactly what the simple scan lists,
    // deleted folders with their content included, and nothing ends under "Unknown".
    void soundImageListsAsTheSimpleScan_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT12") << QStringLiteral("fatadv") << QStringLiteral("fatadv12.img");
        QTest::newRow("FAT16") << QStringLiteral("fatadv") << QStringLiteral("fatadv16.img");
        QTest::newRow("FAT32") << QStringLiteral("fatadv") << QStringLiteral("fatadv32.img");
        QTest::newRow("FAT12 deleted tree") << QStringLiteral("fat") << QStringLiteral("fat12.img");
        QTest::newRow("FAT16 8 sectors deleted tree") << QStringLiteral("fat") << QStringLiteral("fat16s8.img");
        QTest::newRow("FAT32 deleted tree") << QStringLiteral("fat") << QStringLiteral("fat32.img");
    }
    void soundImageListsAsTheSimpleScan()
    {
        QFETCH(QString, family);
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, family, name);
        const FatGeometry g = fatGeometryOf(readFile(image));
        Options simple;
        simple.advanced = false;
        auto s = scan(image, g, simple);
        auto a = scan(image, g);
        QCOMPARE(a->result, 0u);
        QStringList want = treeLines(s->root());
        QStringList got = treeLines(a->root());
        want.sort();
        got.sort();
        QCOMPARE(got, want);
        QVERIFY(got.size() > 10);
        QCOMPARE(a->h->display.dirCount_u32.load(), s->h->display.dirCount_u32.load());
        QCOMPARE(a->h->display.fileCount_u32.load(), s->h->display.fileCount_u32.load());
        QCOMPARE(a->root()->id_u64, quint64(g.rootCluster));
        QCOMPARE(int(a->root()->isRoot_u8), 1);
    }

    // A wiped structure: what it held comes back, under its own path or under "Unknown" as
    // "Dir" + its first cluster, with names and sizes, and saves as it was put in. Without a
    // boot sector the cluster size and data start are guessed from the folders found.
    void wipedStructuresComeBack_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("lostFolder"); // the folder that ends under "Unknown"
        const QList<QStringList> damages = {
            {QStringLiteral("FAT wiped"), QStringLiteral("nofat"), QString()},
            {QStringLiteral("parent entry wiped"), QStringLiteral("noparent"), QStringLiteral("keep/lost")},
            {QStringLiteral("root wiped"), QStringLiteral("noroot"), QStringLiteral("keep")},
            {QStringLiteral("boot area wiped"), QStringLiteral("noboot"), QStringLiteral("keep")},
        };
        for (const char* base : {"fatadv12", "fatadv16", "fatadv32"}) {
            const QString b = QString::fromLatin1(base);
            for (const QStringList& d : damages)
                QTest::newRow(qPrintable(b + QLatin1Char(' ') + d[0])) << b << d[1] << d[2];
        }
    }
    void wipedStructuresComeBack()
    {
        QFETCH(QString, base);
        QFETCH(QString, damage);
        QFETCH(QString, lostFolder);
        REQUIRE_FIXTURE(sound, "fatadv", base + QStringLiteral(".img"));
        REQUIRE_FIXTURE(image, "fatadv", base + QLatin1Char('-') + damage + QStringLiteral(".img"));
        const QByteArray soundBytes = readFile(sound);
        const FatGeometry g = fatGeometryOf(soundBytes);
        Options simple;
        simple.advanced = false;
        auto ref = scan(sound, g, simple);

        const FatGeometry used = damage == QLatin1String("noboot") ? FatGeometry::none(0, quint64(soundBytes.size()) / 512) : g;
        auto s = scan(image, used);
        QCOMPARE(s->result, 0u);
        QVERIFY(checkedCount(s->root()) > 0);

        // Where each file of the sound image is expected now.
        QString lostAs;
        if (!lostFolder.isEmpty()) {
            const STRUCTURE_ELEMENT* folder = findByPath(ref->root(), lostFolder);
            QVERIFY(folder);
            lostAs = QStringLiteral("Unknown/Dir%1").arg(folder->id_u64);
            const STRUCTURE_ELEMENT* unknown = lastChild(s->root());
            QVERIFY(unknown);
            QCOMPARE(unknown->name_QS, QStringLiteral("Unknown"));
            QCOMPARE(unknown->parentId_u64, s->root()->id_u64);
            QCOMPARE(unknown->writeTime_u64, quint64(0));
            const STRUCTURE_ELEMENT* dir = findByPath(s->root(), lostAs);
            QVERIFY2(dir, qPrintable(childNames(unknown).join(QLatin1Char(','))));
            QCOMPARE(dir->parentId_u64, NONE);
            QCOMPARE(dir->id_u64, folder->id_u64);
            // The wiped entry no longer lists the folder where it was.
            QVERIFY(!findByPath(s->root(), lostFolder));
        } else {
            QVERIFY(!findByPath(s->root(), QStringLiteral("Unknown")));
        }
        const QMap<QString, QString> sources = sourceFiles(image);
        int checked = 0;
        for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) {
            QString path = it.key();
            if (path == QLatin1String("pic.jpg") || path == QLatin1String("doc.pdf"))
                continue; // deleted, their entries taken by later files
            if (!lostFolder.isEmpty()) {
                if (!path.startsWith(lostFolder + QLatin1Char('/')))
                    continue; // outside the lost folder: listed or gone, as the damage leaves it
                path = lostAs + path.mid(lostFolder.size());
            }
            STRUCTURE_ELEMENT* e = findByPath(s->root(), path);
            QVERIFY2(e, qPrintable(QStringLiteral("missing: ") + path));
            const QByteArray want = readFile(it.value());
            QCOMPARE(e->size_u64, quint64(want.size()));
            const auto saved = saveToMemory(*s, e);
            QVERIFY2(saved.first == 0, qPrintable(path + QStringLiteral(" result ") + QString::number(saved.first)));
            QVERIFY2(saved.second == want, qPrintable(QStringLiteral("content differs: ") + path));
            ++checked;
        }
        QVERIFY(checked >= (lostFolder == QLatin1String("keep/lost") ? 3 : 6));
    }

    // Files deleted and whose entries later files took are found by their headers; the
    // RAW search sits last under the root and counts its files; without the RAW bit there
    // is no "RAW Files".
    void deletedFilesComeBackByTheirHeaders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT12") << QStringLiteral("fatadv12.img");
        QTest::newRow("FAT16") << QStringLiteral("fatadv16.img");
        QTest::newRow("FAT32") << QStringLiteral("fatadv32.img");
    }
    void deletedFilesComeBackByTheirHeaders()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fatadv", name);
        useTestList();
        const QByteArray bytes = readFile(image);
        const FatGeometry g = fatGeometryOf(bytes);
        Options o;
        o.filter = ALL_ENTRIES | FILTER_RAW_PARTITION;
        auto s = scan(image, g, o);
        QCOMPARE(s->result, 0u);
        QVERIFY(!findByPath(s->root(), QStringLiteral("pic.jpg")) && !findByPath(s->root(), QStringLiteral("_ic.jpg")));
        const STRUCTURE_ELEMENT* rawRoot = lastChild(s->root());
        QVERIFY(rawRoot);
        QCOMPARE(rawRoot->name_QS, QStringLiteral("RAW Files"));
        QCOMPARE(rawRoot->parent_pSE, s->root());
        QVERIFY(!s->raw.m_getRootElem_pSE()); // handed over to the partition's tree

        const QMap<QString, QString> sources = sourceFiles(image);
        const QMap<quint64, STRUCTURE_ELEMENT*> found = rawFiles(s->root());
        for (const char* deleted : {"pic.jpg", "doc.pdf"}) {
            const QByteArray want = readFile(sources.value(QString::fromLatin1(deleted)));
            QVERIFY(!want.isEmpty());
            const int at = bytes.indexOf(want.left(512));
            QVERIFY(at > 0 && at % 512 == 0);
            STRUCTURE_ELEMENT* e = found.value(quint64(at) / 512);
            QVERIFY2(e, deleted);
            QVERIFY(e->name_QS.endsWith(QString::fromLatin1(deleted).section(QLatin1Char('.'), 1)));
            QVERIFY(e->size_u64 >= quint64(want.size()));
            QCOMPARE(e->extents_QL.first().length_u64, e->size_u64);
            QVERIFY(bytes.mid(at, int(e->size_u64)).startsWith(want));
        }
        // Every RAW file counts as a file, on top of the listed ones.
        Options plain;
        auto p = scan(image, g, plain);
        QCOMPARE(s->h->display.fileCount_u32.load(), p->h->display.fileCount_u32.load() + quint32(found.size()));
        QCOMPARE(lastChild(p->root())->name_QS == QLatin1String("RAW Files"), false);
        // The listed tree is the same with or without the RAW search.
        QStringList withRaw = treeLines(s->root()).filter(QRegularExpression(QStringLiteral("\t(?!RAW Files)[^\t]*$")));
        QStringList without = treeLines(p->root());
        withRaw.sort();
        without.sort();
        QCOMPARE(withRaw, without);
    }

    // The sweep ends with the partition, also when the partition table gives a size that
    // ends before the source does: a header right behind the partition belongs to whatever
    // follows, a header in its last sector is its own.
    void sweepEndsAtThePartitionEnd_data() { deletedFilesComeBackByTheirHeaders_data(); }
    void sweepEndsAtThePartitionEnd()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fatadv", name);
        useTestList();
        QByteArray bytes = readFile(image);
        const FatGeometry g = fatGeometryOf(bytes);
        QCOMPARE(g.partSize * 512, quint64(bytes.size()));
        putAt(bytes, g.partSize - 1, JPEG);
        QByteArray behind(64 * 1024, '\xEE');
        behind.replace(10 * 512, PNG.size(), PNG);
        bytes += behind;
        const QString path = QStringLiteral("/virtual/%1-followed").arg(name);
        platform::registerVirtualDevice(path, [bytes]() { return std::make_unique<platform::MemoryDevice>(bytes); });
        Options o;
        o.filter = ALL_ENTRIES | FILTER_RAW_PARTITION;
        auto s = scan(path, g, o);
        const QMap<quint64, STRUCTURE_ELEMENT*> found = rawFiles(s->root());
        QVERIFY(found.contains(g.partSize - 1));
        QCOMPARE(found.value(g.partSize - 1)->size_u64, quint64(512)); // closed by the end of the sweep
        QVERIFY(found.lastKey() < g.partSize);
        // Without a boot sector the partition starts where the engine was told it does.
        auto n = scan(path, FatGeometry::none(0, g.partSize), o);
        QVERIFY(rawFiles(n->root()).contains(g.partSize - 1));
        QVERIFY(rawFiles(n->root()).lastKey() < g.partSize);
        platform::unregisterVirtualDevice(path);
    }

    // A sector that cannot be read costs that sector (and the sectors the skip setting adds)
    // only: the headers right before and after it are found, the tree is whole, and a skip of
    // 0 does not hold the sweep on the bad sector. A source that reads as nothing from there
    // on has gone away: the scan ends there as a disconnection, keeping all it read before,
    // counting nothing as unreadable and asking nothing more.
    void readFaultsLoseOnlyTheBadSectors_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("badSectors");
        QTest::addColumn<int>("logged");
        QTest::newRow("read error") << int(FaultDevice::Fail) << 1 << 1 << 1;
        QTest::newRow("empty reads") << int(FaultDevice::Empty) << 1 << 4 << 0;
        QTest::newRow("skip 0") << int(FaultDevice::Fail) << 0 << 1 << 1;
        QTest::newRow("skip 3 over a bad sector") << int(FaultDevice::Fail) << 3 << 1 << 1;
    }
    void readFaultsLoseOnlyTheBadSectors()
    {
        QFETCH(int, mode);
        QFETCH(int, skip);
        QFETCH(int, badSectors);
        QFETCH(int, logged);
        REQUIRE_FIXTURE(image, "fatadv", QStringLiteral("fatadv16.img"));
        useTestList();
        QByteArray bytes = readFile(image);
        const FatGeometry g = fatGeometryOf(bytes);
        // Deep in the free part of the data area, in the middle of a 1 MiB read.
        const quint64 bad = g.dataStart + 5000;
        const quint64 badEnd = bad + quint64(badSectors);
        for (quint64 x = bad - 8; x < badEnd + 8; ++x)
            putAt(bytes, x, QByteArray(512, '\xEE'));
        putAt(bytes, bad - 1, JPEG);
        putAt(bytes, badEnd, PNG);
        const QString path = QStringLiteral("/virtual/fatadv16-faulty");
        // Reads that come after the first one that met the fault.
        auto afterFault = std::make_shared<int>(-1);
        platform::registerVirtualDevice(path, [bytes, bad, badEnd, mode, afterFault]() {
            return std::make_unique<FaultDevice>(bytes, bad, badEnd, FaultDevice::Mode(mode),
                                                 [bad, badEnd, afterFault](quint64 first, quint64 end) {
                                                     if (*afterFault >= 0 || (first < badEnd && end > bad))
                                                         ++*afterFault;
                                                 });
        });
        Options o;
        o.filter = ALL_ENTRIES | FILTER_RAW_PARTITION;
        o.skip = quint16(skip);
        o.log = QDir(fixtures::scratchDir()).filePath(QStringLiteral("faults.log"));
        auto s = scan(path, g, o);
        QCOMPARE(s->result, 0u);
        const QString log = QString::fromLatin1(readFile(o.log));
        int lines = 0;
        for (quint64 x = bad; x < badEnd + 8; ++x)
            lines += log.count(QStringLiteral(" (FC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 ").arg(x));
        QCOMPARE(lines, logged);
        QCOMPARE(log.count(QStringLiteral("CAN'T READ SECTOR")), logged);

        const QMap<quint64, STRUCTURE_ELEMENT*> found = rawFiles(s->root());
        QVERIFY(found.contains(bad - 1));
        // The file-system part of the tree, which lies before the fault, is untouched by it.
        auto sound = scan(image, g);
        QStringList got = treeLines(s->root()).filter(QRegularExpression(QStringLiteral("\t(?!RAW Files)[^\t]*$")));
        QStringList want = treeLines(sound->root());
        got.sort();
        want.sort();
        QCOMPARE(got, want);
        if (mode == FaultDevice::Empty) {
            QCOMPARE(s->h->status.goneAt_u64.load(), bad);
            QVERIFY(log.contains(QStringLiteral(" (IOAC) READ DRIVE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 ").arg(bad)));
            QCOMPARE(*afterFault, 0);
            // The file open at the place ends there; nothing behind it is searched.
            QCOMPARE(found.value(bad - 1)->size_u64, quint64(512));
            QVERIFY(found.lastKey() < bad);
            platform::unregisterVirtualDevice(path);
            return;
        }
        // The open file runs over the bad sectors up to the next header, or, when the skip
        // jumps over that header too, up to the end of the filler.
        const bool nextHeaderSearched = skip <= badSectors;
        QCOMPARE(found.contains(badEnd), nextHeaderSearched);
        QCOMPARE(found.value(bad - 1)->size_u64, ((nextHeaderSearched ? badEnd : badEnd + 8) - (bad - 1)) * 512);
        platform::unregisterVirtualDevice(path);
    }

    // A stop ends the sweep; the scan still returns 0 with what it found, "Unknown" and then
    // "RAW Files" last under the root, and the RAW file open at the stop ends where the
    // sweep stopped.
    void stopEndsTheSweepWithUnknownAndRawFiles()
    {
        REQUIRE_FIXTURE(image, "fatadv", QStringLiteral("fatadv16-noroot.img"));
        useTestList();
        QByteArray bytes = readFile(image);
        const FatGeometry g = fatGeometryOf(bytes);
        const quint64 stopAt = g.dataStart + 3 * 2048 + 100;
        const quint64 header = stopAt - 2100;
        for (quint64 x = header; x < stopAt + 8; ++x)
            putAt(bytes, x, QByteArray(512, '\xEE'));
        putAt(bytes, header, JPEG);
        const QString path = QStringLiteral("/virtual/fatadv16-stopped");
        auto status = std::make_shared<STATUS_INFO*>(nullptr);
        platform::registerVirtualDevice(path, [bytes, status, stopAt]() {
            return std::make_unique<FaultDevice>(bytes, 0, 0, FaultDevice::Fail, [status, stopAt](quint64 first, quint64 end) {
                if (*status && first <= stopAt && stopAt < end)
                    (*status)->stopped_u8 = 1;
            });
        });
        Options o;
        o.filter = ALL_ENTRIES | FILTER_RAW_PARTITION;
        o.beforeScan = [status](Scan& s) { *status = &s.h->status; };
        auto s = scan(path, g, o);
        *status = nullptr;
        QCOMPARE(s->result, 0u);
        QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_STOPPED));
        const QStringList names = childNames(s->root());
        QVERIFY(names.size() >= 2);
        QCOMPARE(names.mid(names.size() - 2), QStringList({QStringLiteral("Unknown"), QStringLiteral("RAW Files")}));
        QVERIFY(findByPath(s->root(), QStringLiteral("Unknown"))->firstChild_pSE);
        const QMap<quint64, STRUCTURE_ELEMENT*> found = rawFiles(s->root());
        QVERIFY(found.contains(header));
        const quint64 size = found.value(header)->size_u64;
        QVERIFY2(size > (stopAt - 2048 - header) * 512 && size <= (stopAt + 1 - header) * 512, qPrintable(QString::number(size)));
        QVERIFY(found.lastKey() <= stopAt);
        platform::unregisterVirtualDevice(path);

        // Stopped before it starts: a root and nothing read.
        Options early;
        early.beforeScan = [](Scan& s) { s.h->status.stopped_u8 = 1; };
        auto e = scan(image, g, early);
        QCOMPARE(e->result, 0u);
        QVERIFY(e->root());
        QCOMPARE(checkedCount(e->root()), 0);
    }

    // Lost folders that hold entries for each other, and a folder cluster that names the
    // root's cluster: the merge never hangs a folder into its own subtree and never doubles
    // the root; both stay under "Unknown".
    void lostFoldersNeverFormACycle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT16") << QStringLiteral("fatadv16");
        QTest::newRow("FAT32") << QStringLiteral("fatadv32");
    }
    void lostFoldersNeverFormACycle()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fatadv", name + QStringLiteral("-cycle.img"));
        const QString clustersFile = QString(image).replace(QStringLiteral(".img"), QStringLiteral(".clusters"));
        const QStringList clusters = QString::fromLatin1(readFile(clustersFile)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(clusters.size(), 3);
        const QString a = clusters.at(0).trimmed();
        const FatGeometry g = fatGeometryOf(readFile(image));
        // The folder cluster that names the root's cluster is lost under that name.
        const QString r = QString::number(g.rootCluster);
        auto s = scan(image, g);
        QCOMPARE(s->result, 0u);
        QVERIFY(checkedCount(s->root()) > 0);
        const QString lostA = QStringLiteral("Unknown/Dir") + a;
        const QStringList expected = {lostA + QStringLiteral("/AFILE.TXT"), lostA + QStringLiteral("/TOB/BFILE.TXT"),
                                      lostA + QStringLiteral("/TOB/TOA"),
                                      QStringLiteral("Unknown/Dir") + r + QStringLiteral("/ROOTDUP.TXT")};
        for (const QString& path : expected)
            QVERIFY2(findByPath(s->root(), path), qPrintable(path + QLatin1Char('\n') + treeLines(s->root()).join(QLatin1Char('\n'))));
        QVERIFY(!findByPath(s->root(), lostA + QStringLiteral("/TOB/TOA"))->firstChild_pSE);
        QVERIFY(!findByPath(s->root(), QStringLiteral("ROOTDUP.TXT")));
        QVERIFY(findByPath(s->root(), QStringLiteral("keep/lost/sub/d.txt")));
    }

    // Hand-patched and randomly damaged images end with a sound tree: loops, folders that
    // point up the tree, clusters outside the data area, 3,000 nested folders, and random
    // bytes over the metadata and the first clusters, with and without the FAT geometry.
    void hostileImagesEndCleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mustList");
        QTest::newRow("FAT16 loops") << QStringLiteral("fat16-loop.img") << QStringLiteral("hello.txt");
        QTest::newRow("FAT32 loops") << QStringLiteral("fat32-loop.img") << QStringLiteral("dir1/dir2/dir3/deep.txt");
        QTest::newRow("FAT16 up the tree") << QStringLiteral("fat16-grand.img") << QStringLiteral("dir1/dir2/dir3/deep.txt");
        QTest::newRow("FAT32 up the tree") << QStringLiteral("fat32-grand.img") << QStringLiteral("dir1/dir2/dir3/deep.txt");
        QTest::newRow("FAT32 clusters outside")
            << QStringLiteral("fat32-clusters.img") << QStringLiteral("dir1/file in dir1.bin");
        QTest::newRow("FAT16 nested 3000 deep") << QStringLiteral("fat16-deep.img") << QStringLiteral("hello.txt");
    }
    void hostileImagesEndCleanly()
    {
        QFETCH(QString, name);
        QFETCH(QString, mustList);
        REQUIRE_FIXTURE(image, "fat", name);
        const QByteArray bytes = readFile(image);
        const FatGeometry g = fatGeometryOf(bytes);
        auto s = scan(image, g);
        QCOMPARE(s->result, 0u);
        QVERIFY(checkedCount(s->root()) > 0);
        QVERIFY2(findByPath(s->root(), mustList), qPrintable(mustList));
        if (name == QLatin1String("fat16-deep.img")) {
            int depth = 0;
            for (const STRUCTURE_ELEMENT* at = findByPath(s->root(), QStringLiteral("DEEP")); at; ++depth) {
                const STRUCTURE_ELEMENT* next = nullptr;
                for (const STRUCTURE_ELEMENT* c = at->firstChild_pSE; c; c = c->next_pSE)
                    if (c->firstChild_pSE)
                        next = c;
                at = next;
            }
            QCOMPARE(depth, 2999);
        }

        quint32 seed = 777;
        auto random = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        const quint64 from = g.fatStart * 512;
        const quint64 to = std::min<quint64>(quint64(bytes.size()), (g.dataStart + 64ull * g.sectorsPerCluster) * 512);
        QByteArray work = bytes;
        for (int round = 0; round < 6; ++round) {
            std::vector<quint64> touched;
            for (int i = 0; i < 300; ++i) {
                touched.push_back(from + random() % (to - from));
                work[int(touched.back())] = char(random());
            }
            const QString path = QStringLiteral("/virtual/adv-damaged-%1-%2").arg(name).arg(round);
            platform::registerVirtualDevice(path, [shared = work]() { return std::make_unique<platform::MemoryDevice>(shared); });
            for (const FatGeometry& used : {g, FatGeometry::none(0, g.partSize)}) {
                auto d = scan(path, used);
                QCOMPARE(d->result, 0u);
                QVERIFY(checkedCount(d->root()) >= 0);
            }
            platform::unregisterVirtualDevice(path);
            for (const quint64 at : touched)
                work[int(at)] = bytes.at(int(at));
        }
    }
};

QTEST_GUILESS_MAIN(FatAdvancedTest)
#include "tst_fatadvanced.moc"
