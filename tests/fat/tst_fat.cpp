// The FAT engine on images made by mkfs.fat and mtools: listings against what was put in
// and against Sleuth Kit, saved bytes against the source files, and hand-patched images
// that must end with an error or a partial tree.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/FATClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/BadSectors.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/ElementTree.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/FailingSource.h"
#include "tests/common/Fixtures.h"
#include "tests/common/ImageDrive.h"
#include "tests/common/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <mutex>
#include <set>

namespace {

const quint16 ALL_ENTRIES = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;

// The engine's geometry from the boot sector at the start of `image`.
FatGeometry geometryOf(const QString& image) { return fatGeometryOf(readFile(image, 512)); }

// Files put into an image (NAME.src beside NAME.img), by path relative to the folder.
QMap<QString, QString> sourceFiles(const QString& image)
{
    QMap<QString, QString> out;
    const QString root = image.left(image.size() - 4) + QStringLiteral(".src");
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), path);
    }
    return out;
}

struct Listed {
    char type;
    bool deleted;
    QString path;
    bool operator<(const Listed& o) const
    {
        return std::tie(path, type, deleted) < std::tie(o.path, o.type, o.deleted);
    }
    bool operator==(const Listed& o) const { return type == o.type && deleted == o.deleted && path == o.path; }
};

// "D|F deleted size path" lines as (type, deleted, path).
std::set<Listed> engineListing(const STRUCTURE_ELEMENT* root)
{
    std::set<Listed> out;
    for (const QString& line : treeLines(root)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        out.insert({f[0] == QLatin1String("D") ? 'd' : 'r', f[1] == QLatin1String("1"), f[3]});
    }
    return out;
}

// fls -r -p, without the virtual files ($MBR, $FAT1, $OrphanFiles ...) and the label;
// inode numbers by lower-case path in *inodes. Empty when fls cannot run.
bool sleuthKitListing(const QString& image, std::set<Listed>* out, QMap<QString, QString>* inodes)
{
    QProcess p;
    p.start(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), image});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression re(QStringLiteral("^([a-zV-])/[a-zV-] (\\* )?(\\d+)(?:\\(realloc\\))?:\\t(.*)$"));
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (!m.hasMatch())
            continue;
        const QString path = m.captured(4);
        if (path.startsWith(QLatin1Char('$')) || path.contains(QLatin1String("(Volume Label Entry)")))
            continue;
        out->insert({m.captured(1) == QLatin1String("d") ? 'd' : 'r', !m.captured(2).isEmpty(), path});
        inodes->insert(path.toLower(), m.captured(3));
    }
    return true;
}

QByteArray icat(const QString& image, const QString& inode)
{
    QProcess p;
    p.start(QStringLiteral("icat"), {QStringLiteral("-r"), image, inode});
    if (!p.waitForFinished(60000))
        return QByteArray();
    return p.readAllStandardOutput();
}

// Saves `elem` into memory: (result, bytes).
QPair<quint32, QByteArray> saveToMemory(FATClass& engine, EngineHarness& h, STRUCTURE_ELEMENT* elem)
{
    quint32 r = 0;
    const QByteArray bytes = h.save(engine, elem, &r);
    return {r, bytes};
}

struct Scan {
    std::unique_ptr<EngineHarness> h;
    std::unique_ptr<FATClass> engine;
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

std::unique_ptr<Scan> scan(const QString& image, const FatGeometry& g, quint16 filter = ALL_ENTRIES, bool advanced = false)
{
    auto s = std::make_unique<Scan>();
    s->h = std::make_unique<EngineHarness>(image);
    s->h->status.elemFilter_u16 = filter;
    s->engine = g.make();
    s->h->attach(*s->engine);
    s->result = advanced ? s->engine->m_scanDetectedPartitionAdvanced_u32() : s->engine->m_scanDetectedPartitionSimple_u32();
    return s;
}

int countElements(const STRUCTURE_ELEMENT* root) { return treeLines(root).size(); }

// One file of a scan as the engine saves it: its path in the tree, the save's result, the
// bytes, and how many of its sectors went in as zeros.
struct SavedFile {
    QString path;
    quint32 result = 0;
    QByteArray bytes;
    quint64 zeroSectors = 0;
};

// Every file of a scan saved, with the reader opened once around them all as a save opens it.
QList<SavedFile> saveEveryFile(Scan& s)
{
    QList<SavedFile> out;
    s.h->io.m_openDrive_u32();
    std::vector<std::pair<STRUCTURE_ELEMENT*, QString>> folders{{s.root(), QString()}};
    while (!folders.empty()) {
        const auto folder = folders.back();
        folders.pop_back();
        for (STRUCTURE_ELEMENT* c = folder.first->firstChild_pSE; c; c = c->next_pSE) {
            const QString path = folder.second.isEmpty() ? c->name_QS : folder.second + QLatin1Char('/') + c->name_QS;
            if (c->isDir_u8) {
                folders.push_back({c, path});
                continue;
            }
            SavedFile f;
            f.path = path;
            f.bytes = saveToBytes(*s.engine, c, &f.result);
            f.zeroSectors = s.engine->m_getSaveReads().unreadableSectors;
            out << f;
        }
    }
    s.h->io.m_closeDrive_u32();
    return out;
}

// The absolute sectors of FAT-relative sectors `first` (of the first FAT) and `second` (of
// the second).
QVector<quint64> fatSectors(const FatGeometry& g, const QVector<int>& first, const QVector<int>& second)
{
    QVector<quint64> out;
    for (const int s : first)
        out << g.fatStart + quint64(s);
    for (const int s : second)
        out << g.fatStart + g.sectorsPerFat + quint64(s);
    return out;
}

// A device that counts reads per 512-byte sector, to see how often the FAT is read.
struct ReadCounter {
    std::mutex lock;
    QHash<quint64, int> reads;
};

class CountingDevice : public platform::BlockDevice {
public:
    CountingDevice(QByteArray data, std::shared_ptr<ReadCounter> counter) : m_mem(std::move(data)), m_counter(std::move(counter)) {}
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        {
            std::lock_guard<std::mutex> g(m_counter->lock);
            for (quint64 s = offset / 512; s < (offset + length + 511) / 512; ++s)
                m_counter->reads[s] += 1;
        }
        return m_mem.readAt(offset, buffer, length, error);
    }
    quint64 size() const override { return m_mem.size(); }

private:
    platform::MemoryDevice m_mem;
    std::shared_ptr<ReadCounter> m_counter;
};

} // namespace

class FatEngineTest : public QObject {
    Q_OBJECT

private slots:
    void bootSectorNamesItsType_data()
    {
        QTest::addColumn<QByteArray>("jump");
        QTest::addColumn<int>("at");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<int>("type");
        QTest::newRow("FAT16 layout") << QByteArray("\xEB\x3C\x90", 3) << 54 << QByteArray("FAT16   ") << 2;
        QTest::newRow("FAT12 layout") << QByteArray("\xEB\x3C\x90", 3) << 54 << QByteArray("FAT12   ") << 1;
        QTest::newRow("plain FAT is FAT12") << QByteArray("\xEB\x3C\x90", 3) << 54 << QByteArray("FAT     ") << 1;
        QTest::newRow("FAT32 layout") << QByteArray("\xEB\x58\x90", 3) << 82 << QByteArray("FAT32   ") << 4;
        QTest::newRow("jump 0 FAT32") << QByteArray("\xEB\x00\x90", 3) << 82 << QByteArray("FAT32   ") << 4;
        QTest::newRow("FAT12 behind FAT32 jump") << QByteArray("\xEB\x58\x90", 3) << 54 << QByteArray("FAT12   ") << 0;
        QTest::newRow("no short jump") << QByteArray("\xE9\x3C\x90", 3) << 54 << QByteArray("FAT16   ") << 0;
    }

    void bootSectorNamesItsType()
    {
        QFETCH(QByteArray, jump);
        QFETCH(int, at);
        QFETCH(QByteArray, label);
        QFETCH(int, type);
        QByteArray s(512, '\0');
        s.replace(0, 3, jump);
        s.replace(at, label.size(), label);
        s[510] = char(0x55);
        s[511] = char(0xAA);
        QCOMPARE(int(FATClass::m_checkBootSector_u8(reinterpret_cast<const unsigned char*>(s.constData()))), type);
    }

    void images_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("FAT12 1 sector") << QStringLiteral("fat12.img") << 1;
        QTest::newRow("FAT16 1 sector") << QStringLiteral("fat16.img") << 2;
        QTest::newRow("FAT16 8 sectors") << QStringLiteral("fat16s8.img") << 2;
        QTest::newRow("FAT32 1 sector") << QStringLiteral("fat32.img") << 4;
        QTest::newRow("FAT32 8 sectors") << QStringLiteral("fat32s8.img") << 4;
    }

    // Names, deleted flags and folders as Sleuth Kit lists them; every file put in is there
    // with its size, and saves byte-identical (deleted ones too, where mtools left their
    // clusters alone), also against icat.
    void listsAndSavesWhatWasPutIn_data() { images_data(); }
    void listsAndSavesWhatWasPutIn()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        REQUIRE_FIXTURE(image, "fat", name);
        const FatGeometry g = geometryOf(image);
        QCOMPARE(int(g.fatType), type);
        auto s = scan(image, g);
        QCOMPARE(s->result, 0u);
        QVERIFY(s->root());

        const std::set<Listed> ours = engineListing(s->root());
        std::set<Listed> theirs;
        QMap<QString, QString> inodes;
        if (sleuthKitListing(image, &theirs, &inodes)) {
            std::set<Listed> onlyOurs, onlyTheirs;
            std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::inserter(onlyOurs, onlyOurs.end()));
            std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::inserter(onlyTheirs, onlyTheirs.end()));
            QStringList diff;
            for (const Listed& l : onlyOurs)
                diff << QStringLiteral("engine only: %1 %2 %3").arg(l.type).arg(l.deleted).arg(l.path);
            for (const Listed& l : onlyTheirs)
                diff << QStringLiteral("fls only: %1 %2 %3").arg(l.type).arg(l.deleted).arg(l.path);
            QVERIFY2(diff.isEmpty(), qPrintable(diff.join(QLatin1Char('\n'))));
        }

        // The names the deleted entries of the fixture keep: a short name loses its first
        // letter, a long name (checksum intact) is whole.
        const QMap<QString, QString> deletedAs = {
            {QStringLiteral("deleted.txt"), QStringLiteral("_eleted.txt")},
            {QStringLiteral("gone/a.txt"), QStringLiteral("_one/_.txt")},
            {QStringLiteral("gone/inner/b.txt"), QStringLiteral("_one/_nner/_.txt")},
            {QStringLiteral("fragR.bin"), QStringLiteral("fragR.bin")},
        };
        const QMap<QString, QString> sources = sourceFiles(image);
        QVERIFY(sources.size() >= 20);
        for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) {
            const bool deleted = deletedAs.contains(it.key());
            QString path = deleted ? deletedAs.value(it.key()) : it.key();
            STRUCTURE_ELEMENT* e = findByPath(s->root(), path);
            QVERIFY2(e, qPrintable(QStringLiteral("missing: ") + path));
            const QByteArray want = readFile(it.value());
            QCOMPARE(int(e->isDeleted_u8), int(deleted));
            QCOMPARE(e->size_u64, quint64(want.size()));
            const auto saved = saveToMemory(*s->engine, *s->h, e);
            QVERIFY2(saved.first == 0, qPrintable(path + QStringLiteral(" result ") + QString::number(saved.first)));
            QVERIFY2(saved.second == want, qPrintable(QStringLiteral("content differs: ") + path));
            const QString inode = inodes.value(path.toLower());
            // icat for the files whose clusters are not in one piece or not in the FAT any more
            if (!inode.isEmpty() && !want.isEmpty() && (deleted || path.startsWith(QLatin1String("frag"))))
                QVERIFY2(icat(image, inode) == saved.second, qPrintable(QStringLiteral("icat differs: ") + path));
        }
        // Deleted entries stay out without the deleted filter; the rest is unchanged.
        auto live = scan(image, g, FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM);
        int deletedCount = 0;
        for (const Listed& l : ours)
            deletedCount += l.deleted;
        QVERIFY(deletedCount >= 6);
        QCOMPARE(countElements(live->root()), int(ours.size()) - deletedCount);
        QCOMPARE(live->h->display.fileCount_u32.load() + live->h->display.dirCount_u32.load(), quint32(countElements(live->root())));
        QCOMPARE(live->h->display.totalLeft_u64.load(), quint64(0));
    }

    void healthOfSoundAndLoopingFats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("health");
        QTest::newRow("FAT12") << QStringLiteral("fat12.img") << 2;
        QTest::newRow("FAT16") << QStringLiteral("fat16.img") << 2;
        QTest::newRow("FAT32") << QStringLiteral("fat32s8.img") << 2;
        QTest::newRow("FAT32 root chain loops at cluster 2") << QStringLiteral("fat32-loop.img") << 1;
    }
    void healthOfSoundAndLoopingFats()
    {
        QFETCH(QString, name);
        QFETCH(int, health);
        REQUIRE_FIXTURE(image, "fat", name);
        EngineHarness h(image);
        auto engine = geometryOf(image).make();
        h.attach(*engine);
        QCOMPARE(h.io.m_openDrive_u32(), 0u);
        QCOMPARE(int(engine->m_checkHealth_u8()), health);
        h.io.m_closeDrive_u32();
    }

    // Every FAT sector is read at most once by a whole scan, and once by a save.
    void fatWindowsAreReadOncePerOperation()
    {
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat32.img"));
        const FatGeometry g = geometryOf(image);
        auto counter = std::make_shared<ReadCounter>();
        const QByteArray bytes = readFile(image);
        const QString path = QStringLiteral("/virtual/fat32-counted.img");
        platform::registerVirtualDevice(path, [bytes, counter]() { return std::make_unique<CountingDevice>(bytes, counter); });
        auto s = scan(path, g);
        QCOMPARE(s->result, 0u);
        QVERIFY(countElements(s->root()) > 20);
        auto maxFatReads = [&]() {
            int most = 0;
            for (auto it = counter->reads.constBegin(); it != counter->reads.constEnd(); ++it)
                if (it.key() >= g.fatStart && it.key() < g.fatStart + g.sectorsPerFat)
                    most = std::max(most, it.value());
            return most;
        };
        QCOMPARE(maxFatReads(), 1);
        counter->reads.clear();
        STRUCTURE_ELEMENT* big = findByPath(s->root(), QStringLiteral("big.bin"));
        QVERIFY(big);
        QCOMPARE(saveToMemory(*s->engine, *s->h, big).first, 0u);
        QCOMPARE(maxFatReads(), 1);
        platform::unregisterVirtualDevice(path);
    }

    void saveEdgeCases()
    {
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat16.img"));
        const FatGeometry g = geometryOf(image);
        auto s = scan(image, g);
        STRUCTURE_ELEMENT* empty = findByPath(s->root(), QStringLiteral("empty.txt"));
        STRUCTURE_ELEMENT* hello = findByPath(s->root(), QStringLiteral("hello.txt"));
        STRUCTURE_ELEMENT* big = findByPath(s->root(), QStringLiteral("big.bin"));
        QVERIFY(empty && hello && big);
        const QMap<QString, QString> src = sourceFiles(image);

        // An empty file (first cluster 0) is listed, and saves as nothing.
        QCOMPARE(empty->id_u64, quint64(0));
        auto r = saveToMemory(*s->engine, *s->h, empty);
        QCOMPARE(r.first, 0u);
        QVERIFY(r.second.isEmpty());

        // A chain shorter than the size: what the chain holds, then 106.
        STRUCTURE_ELEMENT longer = *hello;
        longer.size_u64 = 3 * 512;
        r = saveToMemory(*s->engine, *s->h, &longer);
        QCOMPARE(r.first, 106u);
        QCOMPARE(r.second.size(), 512);

        // Stopped: 6 and nothing more.
        s->h->status.stopped_u8 = 1;
        r = saveToMemory(*s->engine, *s->h, big);
        QCOMPARE(r.first, 6u);
        QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_STOPPED));
        s->h->status.stopped_u8 = 0;

        // No output device, no size.
        QCOMPARE(s->engine->m_saveFile_u32(nullptr, big), ~quint32(0));
        QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_MISSING_ARGUMENT));
        STRUCTURE_ELEMENT noSize = *hello;
        noSize.size_u64 = ~quint64(0);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QCOMPARE(s->engine->m_saveFile_u32(&out, &noSize), ~quint32(0));
        QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_INVALID_SIZE));

        // Cluster size 0: 120, nothing written.
        FatGeometry zero = g;
        zero.sectorsPerCluster = 0;
        auto engine0 = zero.make();
        s->h->attach(*engine0);
        r = saveToMemory(*engine0, *s->h, big);
        QCOMPARE(r.first, 120u);
        QVERIFY(r.second.isEmpty());

        // An image cut short in the middle of a file (big.bin lies in one piece): the bytes
        // before the cut are saved, those after it are zeros, counted as unreadable sectors.
        const QByteArray whole = readFile(image);
        const QByteArray bigSource = readFile(src.value(QStringLiteral("big.bin")));
        const int present = 3 * 512 + 100;
        const quint64 cut = (g.dataStart + (big->id_u64 - 2) * g.sectorsPerCluster) * 512 + present;
        const QString cutPath = QStringLiteral("/virtual/fat16-cut.img");
        platform::registerVirtualDevice(cutPath, [part = whole.left(int(cut))]() { return std::make_unique<platform::MemoryDevice>(part); });
        {
            EngineHarness cutHarness(cutPath);
            auto cutEngine = g.make();
            cutHarness.attach(*cutEngine);
            r = saveToMemory(*cutEngine, cutHarness, big);
            QCOMPARE(r.first, 0u);
            QVERIFY(r.second == bigSource.left(present) + QByteArray(bigSource.size() - present, '\0'));
            QCOMPARE(cutEngine->m_getSaveReads().unreadableSectors, quint64((bigSource.size() + 511) / 512 - present / 512));
        }
        platform::unregisterVirtualDevice(cutPath);

        // Without FAT geometry the content follows the first cluster on the disk.
        FatGeometry noFat = g;
        noFat.sectorsPerFat = ~quint32(0);
        noFat.fatStart = ~quint64(0);
        auto engineN = noFat.make();
        s->h->attach(*engineN);
        r = saveToMemory(*engineN, *s->h, big);
        QCOMPARE(r.first, 0u);
        QVERIFY(r.second == readFile(src.value(QStringLiteral("big.bin"))));
        // ... but never past the partition: a size beyond it ends with 106.
        STRUCTURE_ELEMENT huge = *big;
        huge.size_u64 = 0xFFFFFFFFull;
        r = saveToMemory(*engineN, *s->h, &huge);
        QCOMPARE(r.first, 106u);
        QVERIFY(quint64(r.second.size()) <= g.partSize * 512);
    }

    // Boot-sector values that would divide by zero, allocate without bound or read outside
    // the partition: the scan still ends with a root, saves and the health check fail.
    void hostileGeometryIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint64>("value");
        QTest::addColumn<bool>("fatUsable");
        // Not one sector of the root could be read: the FAT12/16 root region can be, whatever
        // the FAT, and then ends at entries the geometry makes garbage.
        QTest::addColumn<bool>("nothingRead");
        QTest::newRow("no sectors per cluster") << QStringLiteral("fat16.img") << QStringLiteral("spc") << quint64(0) << false << false;
        QTest::newRow("FAT of 0 sectors") << QStringLiteral("fat16.img") << QStringLiteral("spf") << quint64(0) << false << false;
        QTest::newRow("FAT larger than the partition") << QStringLiteral("fat32.img") << QStringLiteral("spf") << quint64(0xFFFFFFF0) << false << true;
        QTest::newRow("data before the FAT") << QStringLiteral("fat16.img") << QStringLiteral("dataStart") << quint64(0) << false << true;
        QTest::newRow("root region larger than the gap") << QStringLiteral("fat16.img") << QStringLiteral("rootDirSectors") << quint64(0xFFFE) << false << true;
        QTest::newRow("partition of one sector") << QStringLiteral("fat32.img") << QStringLiteral("partSize") << quint64(1) << false << true;
        QTest::newRow("unknown FAT type") << QStringLiteral("fat16.img") << QStringLiteral("fatType") << quint64(3) << false << false;
        QTest::newRow("root cluster past the end") << QStringLiteral("fat32.img") << QStringLiteral("rootCluster") << quint64(0x0FFFFFF5) << true << true;
        QTest::newRow("root cluster 1") << QStringLiteral("fat32.img") << QStringLiteral("rootCluster") << quint64(1) << true << true;
        QTest::newRow("root cluster an end mark") << QStringLiteral("fat32.img") << QStringLiteral("rootCluster") << quint64(0x0FFFFFF8) << true << true;
        QTest::newRow("root cluster a bad mark") << QStringLiteral("fat32.img") << QStringLiteral("rootCluster") << quint64(0x0FFFFFF7) << true << true;
        // 0 stands for the first cluster after the last data cluster of the image.
        QTest::newRow("root cluster just past the last") << QStringLiteral("fat32.img") << QStringLiteral("rootCluster") << quint64(0) << true << true;
        QTest::newRow("FAT start past the image") << QStringLiteral("fat32.img") << QStringLiteral("fatStart") << quint64(1) << false << true;
    }
    void hostileGeometryIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QFETCH(quint64, value);
        QFETCH(bool, fatUsable);
        QFETCH(bool, nothingRead);
        REQUIRE_FIXTURE(image, "fat", name);
        FatGeometry g = geometryOf(image);
        const FatGeometry sound = g;
        if (field == QLatin1String("spc"))
            g.sectorsPerCluster = quint8(value);
        else if (field == QLatin1String("spf"))
            g.sectorsPerFat = quint32(value);
        else if (field == QLatin1String("dataStart"))
            g.dataStart = value;
        else if (field == QLatin1String("rootDirSectors"))
            g.rootDirSectors = quint16(value);
        else if (field == QLatin1String("partSize"))
            g.partSize = value;
        else if (field == QLatin1String("fatType"))
            g.fatType = quint8(value);
        else if (field == QLatin1String("rootCluster"))
            g.rootCluster = value != 0 ? quint32(value) : quint32((sound.partSize - sound.dataStart) / sound.sectorsPerCluster + 2);
        else if (field == QLatin1String("fatStart"))
            g.fatStart = value << 40;
        // Served through a device that notes every sector asked for: on a large disk a read
        // past this volume would succeed and bring in someone else's bytes.
        const QByteArray bytes = readFile(image);
        auto counter = std::make_shared<ReadCounter>();
        const QString path = QStringLiteral("/virtual/hostile-") + QString::fromLatin1(QTest::currentDataTag());
        platform::registerVirtualDevice(path, [bytes, counter]() { return std::make_unique<CountingDevice>(bytes, counter); });
        auto s = scan(path, g);
        QVERIFY(s->root());
        QCOMPARE(int(s->root()->isRoot_u8), 1);
        // A root that lies nowhere in the volume lists nothing, and the scan says that nothing
        // of the file system could be read rather than show an empty volume.
        QCOMPARE(s->result, nothingRead ? quint32(ERR_FILE_SYSTEM_UNREADABLE) : 0u);
        if (nothingRead) {
            QVERIFY(!s->root()->firstChild_pSE);
            QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_FILE_SYSTEM_UNREADABLE));
        }

        // A file of the sound image, saved through the broken geometry: an error, never a
        // crash or bytes from outside the file system. A bad root cluster spoils the root
        // listing only.
        auto soundScan = scan(image, sound);
        STRUCTURE_ELEMENT* big = findByPath(soundScan->root(), QStringLiteral("big.bin"));
        QVERIFY(big);
        const auto r = saveToMemory(*s->engine, *s->h, big);
        QCOMPARE(r.first == 0, fatUsable);
        if (fatUsable)
            QCOMPARE(countElements(s->root()), 0);
        s->h->io.m_openDrive_u32();
        QCOMPARE(int(s->engine->m_checkHealth_u8()), fatUsable ? 2 : 1);
        s->h->io.m_closeDrive_u32();
        platform::unregisterVirtualDevice(path);
        const quint64 imageSectors = quint64(bytes.size()) / 512;
        for (auto it = counter->reads.constBegin(); it != counter->reads.constEnd(); ++it)
            QVERIFY2(it.key() < imageSectors, qPrintable(QStringLiteral("read at sector %1").arg(it.key())));
    }

    // Hand-patched images: every one ends with a tree (partial where the damage is) and
    // the errors the damage deserves, quickly.
    void loopingChainsEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT16") << QStringLiteral("fat16-loop.img");
        QTest::newRow("FAT32") << QStringLiteral("fat32-loop.img");
    }
    void loopingChainsEnd()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fat", name);
        const FatGeometry g = geometryOf(image);
        auto s = scan(image, g);
        QCOMPARE(s->result, 0u);
        // The folder whose chain points at itself still shows its first cluster.
        QVERIFY(findByPath(s->root(), QStringLiteral("dir1/dir2/dir3/deep.txt")));
        QVERIFY(findByPath(s->root(), QStringLiteral("hello.txt")));
        STRUCTURE_ELEMENT* looped = findByPath(s->root(), QStringLiteral("dir1/file in dir1.bin"));
        QVERIFY(looped);
        // A short loop, and on FAT32 one that comes back to the middle of a chain of 6,000
        // clusters.
        QList<STRUCTURE_ELEMENT*> files = {looped};
        if (STRUCTURE_ELEMENT* large = findByPath(s->root(), QStringLiteral("dir1/large.bin")))
            files << large;
        QCOMPARE(files.size(), name.startsWith(QLatin1String("fat32")) ? 2 : 1);
        // Both loops start behind the clusters the size needs: the files are saved whole.
        const QMap<QString, QString> sources = sourceFiles(QString(image).replace(QStringLiteral("-loop"), QString()));
        for (STRUCTURE_ELEMENT* e : files) {
            const auto r = saveToMemory(*s->engine, *s->h, e);
            QCOMPARE(r.first, 0u);
            QVERIFY(r.second == readFile(sources.value(QStringLiteral("dir1/") + e->name_QS)));
        }
        // Each chain ends once it comes back to a cluster of its own, with the list holding
        // the chain's clusters: a bound by the FAT's entry count alone would list tens of
        // thousands. The files, the folder pointing at itself and on FAT32 the root.
        const quint64 clusterBytes = quint64(g.sectorsPerCluster) * 512;
        QList<QPair<quint32, int>> chains; // first cluster, clusters in the chain
        for (STRUCTURE_ELEMENT* e : files)
            chains << qMakePair(quint32(e->id_u64), int((e->size_u64 + clusterBytes - 1) / clusterBytes));
        chains << qMakePair(quint32(findByPath(s->root(), QStringLiteral("dir1/dir2"))->id_u64), 1);
        if (g.rootCluster != 0)
            chains << qMakePair(g.rootCluster, 1);
        QCOMPARE(s->h->io.m_openDrive_u32(), 0u);
        for (const auto& chain : qAsConst(chains)) {
            QList<quint32> clusters{chain.first};
            s->h->status.errorCode_u32 = 0;
            QCOMPARE(s->engine->m_readClusters_u32(clusters), ~quint32(0));
            QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_INVALID_ADDRESS));
            QCOMPARE(clusters.size(), chain.second);
        }
        s->h->io.m_closeDrive_u32();
    }

    void foldersPointingUpAreNotEntered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT16") << QStringLiteral("fat16-grand.img");
        QTest::newRow("FAT32") << QStringLiteral("fat32-grand.img");
    }
    void foldersPointingUpAreNotEntered()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fat", name);
        auto s = scan(image, geometryOf(image));
        QCOMPARE(s->result, 0u);
        STRUCTURE_ELEMENT* dir3 = findByPath(s->root(), QStringLiteral("dir1/dir2/dir3"));
        QVERIFY(dir3);
        QVERIFY(dir3->firstChild_pSE && !dir3->firstChild_pSE->next_pSE);
        QCOMPARE(dir3->firstChild_pSE->name_QS, QStringLiteral("deep.txt"));
        QVERIFY(!findByPath(s->root(), QStringLiteral("dir1/dir2/self")));
        QVERIFY(!findByPath(s->root(), QStringLiteral("dir1/dir2/rootlink")));
        // The rest of the tree is whole.
        const QString soundImage = QString(image).replace(QStringLiteral("-grand"), QString());
        auto sound = scan(soundImage, geometryOf(soundImage));
        QCOMPARE(countElements(s->root()), countElements(sound->root()));
    }

    void clustersOutsideTheDataAreaAreNeverRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT16") << QStringLiteral("fat16-clusters.img");
        QTest::newRow("FAT32") << QStringLiteral("fat32-clusters.img");
    }
    void clustersOutsideTheDataAreaAreNeverRead()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fat", name);
        auto s = scan(image, geometryOf(image));
        QCOMPARE(s->result, 0u);
        // Listed, but its content lies past the last cluster.
        STRUCTURE_ELEMENT* beyond = findByPath(s->root(), QStringLiteral("dir1/BEYOND.BIN"));
        QVERIFY(beyond);
        auto r = saveToMemory(*s->engine, *s->h, beyond);
        QCOMPARE(r.first, quint32(ERR_READ_ON_SAVE));
        QVERIFY(r.second.isEmpty());
        for (const char* file : {"dir1/ZERO.BIN", "dir1/ONE.BIN"}) {
            STRUCTURE_ELEMENT* e = findByPath(s->root(), QString::fromLatin1(file));
            QVERIFY(e);
            r = saveToMemory(*s->engine, *s->h, e);
            QCOMPARE(r.first, quint32(ERR_READ_ON_SAVE));
            QVERIFY(r.second.isEmpty());
        }
        // A bad-cluster mark ends the chain after two clusters.
        STRUCTURE_ELEMENT* marked = findByPath(s->root(), QStringLiteral("Long file name with spaces.txt"));
        QVERIFY(marked);
        r = saveToMemory(*s->engine, *s->h, marked);
        QCOMPARE(r.first, 106u);
        const QByteArray want = readFile(sourceFiles(QString(image).replace(QStringLiteral("-clusters"), QString()))
                                              .value(QStringLiteral("Long file name with spaces.txt")));
        QCOMPARE(r.second.size(), 2 * 512);
        QVERIFY(r.second == want.left(2 * 512));
        // A cluster of 2^31 or more is no entry: the folder ends there.
        QVERIFY(!findByPath(s->root(), QStringLiteral("dir1/HIGH.BIN")));
        QVERIFY(!findByPath(s->root(), QStringLiteral("dir1/AFTER.TXT")));
        QVERIFY(findByPath(s->root(), QStringLiteral("dir1/file in dir1.bin")));
        // A chain that leaves the data area.
        STRUCTURE_ELEMENT* big = findByPath(s->root(), QStringLiteral("big.bin"));
        QVERIFY(big);
        s->h->status.errorCode_u32 = 0;
        r = saveToMemory(*s->engine, *s->h, big);
        QCOMPARE(r.first, quint32(ERR_READ_ON_SAVE));
        QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_READ_ON_SAVE));
    }

    // A long name "..", an empty one, or one whose checksum belongs to another entry is not
    // used; the short name stands. A short name starting with 0x05 is live and starts
    // with 0xE5, "Õ" in code page 850.
    void longNamesThatDoNotBelongAreDropped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT16") << QStringLiteral("fat16-names.img");
        QTest::newRow("FAT32") << QStringLiteral("fat32-names.img");
    }
    void longNamesThatDoNotBelongAreDropped()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fat", name);
        auto s = scan(image, geometryOf(image));
        QCOMPARE(s->result, 0u);
        QStringList names;
        for (const STRUCTURE_ELEMENT* c = s->root()->firstChild_pSE; c; c = c->next_pSE)
            names << c->name_QS;
        for (const char* prefix : {"ANAMEO~", "LONGFI~", "ABCDEF~"}) {
            const QStringList hits = names.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QString::fromLatin1(prefix))));
            QVERIFY2(hits.size() == 1, qPrintable(names.join(QLatin1Char(','))));
        }
        QVERIFY(!names.contains(QStringLiteral("..")));
        QVERIFY(!names.contains(QStringLiteral("Long file name with spaces.txt")));
        STRUCTURE_ELEMENT* upper = findByPath(s->root(), QStringLiteral("\u00D5PPER.TXT"));
        QVERIFY2(upper, qPrintable(names.join(QLatin1Char(','))));
        QCOMPARE(int(upper->isDeleted_u8), 0);
        QVERIFY(findByPath(s->root(), QStringLiteral("Ünïcödé naïve.txt")));
    }

    // 3,000 nested folders, each holding two entries for the next one: read without
    // recursion on the call stack, and each folder entered once.
    void deepCrossLinkedTreeEnds()
    {
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat16-deep.img"));
        auto s = scan(image, geometryOf(image));
        QCOMPARE(s->result, 0u);
        const STRUCTURE_ELEMENT* at = findByPath(s->root(), QStringLiteral("DEEP"));
        QVERIFY(at);
        int depth = 0;
        for (;;) {
            int children = 0;
            const STRUCTURE_ELEMENT* next = nullptr;
            for (const STRUCTURE_ELEMENT* c = at->firstChild_pSE; c; c = c->next_pSE, ++children)
                if (c->firstChild_pSE)
                    next = c;
            if (children == 0)
                break;
            QCOMPARE(children, 2);
            ++depth;
            if (!next)
                break;
            at = next;
        }
        QCOMPARE(depth, 2999);
        QVERIFY(findByPath(s->root(), QStringLiteral("hello.txt")));
    }

    // The first sector of a folder's cluster starts with "." and ".."; the root's does not.
    void directoryClusterStartIsRecognised()
    {
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat32.img"));
        const FatGeometry g = geometryOf(image);
        auto s = scan(image, g);
        const QByteArray bytes = readFile(image);
        auto firstSector = [&](quint64 cluster) {
            return reinterpret_cast<const unsigned char*>(bytes.constData()) + (g.dataStart + (cluster - 2) * g.sectorsPerCluster) * 512;
        };
        STRUCTURE_ELEMENT* dir2 = findByPath(s->root(), QStringLiteral("dir1/dir2"));
        QVERIFY(dir2);
        QCOMPARE(int(FATClass::m_checkDirCluster_u8(firstSector(dir2->id_u64))), 1);
        QCOMPARE(int(FATClass::m_checkDirCluster_u8(firstSector(g.rootCluster))), 0);
        QByteArray plain(reinterpret_cast<const char*>(firstSector(dir2->id_u64)), 512);
        plain[11] = 0x20; // "." without the folder bit
        QCOMPARE(int(FATClass::m_checkDirCluster_u8(reinterpret_cast<const unsigned char*>(plain.constData()))), 0);
    }

    // Random bytes over the FAT and the folders of a real image: every scan ends with a
    // tree and every listed file saves or fails, without a crash (run it under the
    // sanitizers) or a hang.
    void randomDamageEndsCleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT12") << QStringLiteral("fat12.img");
        QTest::newRow("FAT16") << QStringLiteral("fat16.img");
        QTest::newRow("FAT32") << QStringLiteral("fat32.img");
    }
    void randomDamageEndsCleanly()
    {
        QFETCH(QString, name);
        REQUIRE_FIXTURE(image, "fat", name);
        const FatGeometry g = geometryOf(image);
        const QByteArray sound = readFile(image);
        // The metadata area and the first clusters, where the folders of the fixture lie.
        const quint64 from = g.fatStart * 512;
        const quint64 to = std::min<quint64>(quint64(sound.size()), (g.dataStart + 64ull * g.sectorsPerCluster) * 512);
        quint32 seed = 12345;
        auto random = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        QByteArray work = sound;
        for (int round = 0; round < 40; ++round) {
            // One working copy, damaged and mended in place: copying a 40 MB image for
            // every round costs more than the scans.
            char* bytes = work.data();
            std::vector<quint64> touched;
            for (int i = 0; i < 200; ++i) {
                touched.push_back(from + random() % (to - from));
                bytes[touched.back()] = char(random());
            }
            const QString path = QStringLiteral("/virtual/damaged-%1-%2").arg(name).arg(round);
            platform::registerVirtualDevice(path, [shared = work]() { return std::make_unique<platform::MemoryDevice>(shared); });
            auto s = scan(path, g);
            QCOMPARE(s->result, 0u);
            QVERIFY(s->root());
            QStringList files;
            for (const QString& line : treeLines(s->root()))
                if (line.startsWith(QLatin1Char('F')))
                    files << line.section(QLatin1Char('\t'), 3);
            for (const QString& f : files.mid(0, 30)) {
                STRUCTURE_ELEMENT* e = findByPath(s->root(), f);
                if (!e)
                    continue; // two entries of one name: the path finds the first
                const auto r = saveToMemory(*s->engine, *s->h, e);
                if (r.first == 0)
                    QCOMPARE(quint64(r.second.size()), e->size_u64);
                else
                    QVERIFY(quint64(r.second.size()) <= e->size_u64);
            }
            s->h->io.m_openDrive_u32();
            const quint8 health = s->engine->m_checkHealth_u8();
            QVERIFY(health == 1 || health == 2);
            s->h->io.m_closeDrive_u32();
            platform::unregisterVirtualDevice(path);
            s.reset();
            bytes = work.data();
            for (const quint64 at : touched)
                bytes[at] = sound.at(int(at));
        }
    }

    // Names kept as 8.3 only are stored upper case; byte 12 tells which part was lower case.
    void shortNamesKeepTheCaseTheirEntrySays_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("both parts lower") << QStringLiteral("lower.txt") << false;
        QTest::newRow("no flag") << QStringLiteral("UPPER.TXT") << false;
        QTest::newRow("base name lower") << QStringLiteral("base.TXT") << false;
        QTest::newRow("extension lower") << QStringLiteral("EXT.txt") << false;
        QTest::newRow("deleted, first letter lost") << QStringLiteral("_one.txt") << true;
    }
    void shortNamesKeepTheCaseTheirEntrySays()
    {
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("case.img"));
        auto s = scan(image, geometryOf(image));
        const STRUCTURE_ELEMENT* e = findByPath(s->root(), name);
        QVERIFY2(e, qPrintable(treeLines(s->root()).join(QLatin1Char('\n'))));
        QCOMPARE(e->name_QS, name);
        QCOMPARE(bool(e->isDeleted_u8), deleted);
        QCOMPARE(countElements(s->root()), 5);
        std::set<Listed> theirs;
        QMap<QString, QString> inodes;
        if (sleuthKitListing(image, &theirs, &inodes))
            QVERIFY(theirs == engineListing(s->root()));
    }

    // Names that fit 8.3 with letters beyond ASCII are short entries only, in code page 850:
    // listed and saved under the names that were put in, by both scans.
    void shortNamesAreReadInTheOemCodePage_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("simple scan") << false;
        QTest::newRow("advanced scan") << true;
    }
    void shortNamesAreReadInTheOemCodePage()
    {
        QFETCH(bool, advanced);
        REQUIRE_FIXTURE(image, "fatoem", QStringLiteral("oem.img"));
        // What mtools wrote: code page 850 bytes, no long name; 0x05 stands for 0xE5 ("Õ").
        const QByteArray disk = readFile(image);
        for (const char* entry : {"C\xD6RCULO PNG\x20\x18", "BIN\xB5RIO BIN\x20\x18", "A\x80\xC7O    TXT\x20\x00",
                                  "\x05LA     TXT\x20\x18", "M\xE9SICAS    \x10\x08", "\xE5" "A\x80\xC7    TXT\x20\x18"})
            QVERIFY2(disk.contains(QByteArray(entry, 13)), entry);

        auto s = scan(image, geometryOf(image), ALL_ENTRIES, advanced);
        QCOMPARE(s->result, 0u);
        std::set<Listed> want{{'d', false, QStringLiteral("músicas")}, {'r', true, QStringLiteral("_açã.txt")}};
        const QMap<QString, QString> sources = sourceFiles(image);
        QCOMPARE(sources.size(), 6);
        for (auto it = sources.constBegin(); it != sources.constEnd(); ++it)
            want.insert({'r', false, it.key()});
        const std::set<Listed> ours = engineListing(s->root());
        QStringList listed;
        for (const Listed& l : ours)
            listed << l.path;
        QVERIFY2(ours == want, qPrintable(listed.join(QLatin1Char(','))));
        for (const SavedFile& f : saveEveryFile(*s)) {
            if (f.path.startsWith(QLatin1Char('_')))
                continue; // deleted: its clusters may have gone to a later file
            QCOMPARE(f.result, 0u);
            QVERIFY2(f.bytes == readFile(sources.value(f.path)), qPrintable(f.path));
        }
    }

    // Saved into a folder, the files carry the names that were put in.
    void shortNamesInTheOemCodePageNameTheSavedFiles()
    {
        REQUIRE_FIXTURE(image, "fatoem", QStringLiteral("oem.img"));
        STATUS_INFO status;
        DISPLAY_INFO display;
        LoggerClass logger;
        HardDriveClass drive;
        status.fsMask_u16 = FS_FAT12 | FS_FAT16 | FS_FAT32;
        setUpImageDrive(drive, image, status, display, logger);
        QCOMPARE(drive.m_initDrive_u32(), 0u);
        QCOMPARE(drive.m_detectPartitions_u32(), 0u);
        QCOMPARE(int(drive.m_getPartitionCount_u8()), 1);
        LogicalDriveClass* volume = drive.m_getPartition_pLDC(0);
        QCOMPARE(volume->m_scanDetectedPartition_u32(), 0u);
        QList<STRUCTURE_ELEMENT*> all;
        QVERIFY(collectElements(volume->m_getRootElem_pSE(), &all));
        for (STRUCTURE_ELEMENT* e : all)
            e->checkState_u8 = 2;
        QTemporaryDir target;
        QCOMPARE(drive.m_saveElements_u32(0, target.path()), 0u);
        const QMap<QString, QString> sources = sourceFiles(image);
        QStringList saved;
        QDirIterator it(target.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QDir(target.path()).relativeFilePath(path);
            saved << name;
            QVERIFY2(readFile(path) == readFile(sources.value(name)), qPrintable(name));
        }
        saved.sort();
        QCOMPARE(saved, sources.keys());
    }

    // A deleted folder keeps no chain. Its entries fill 26 clusters one behind the other, and
    // its files' freed content lies behind those: every file comes back, nothing of the
    // content is taken for entries.
    void deletedFolderGoesOnBehindItsFirstCluster_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("simple scan") << false;
        QTest::newRow("advanced scan") << true;
    }
    void deletedFolderGoesOnBehindItsFirstCluster()
    {
        QFETCH(bool, advanced);
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("deldir.img"));
        auto s = scan(image, geometryOf(image), ALL_ENTRIES, advanced);
        QCOMPARE(s->result, 0u);
        STRUCTURE_ELEMENT* folder = findByPath(s->root(), QStringLiteral("Photos/2021 Holiday"));
        QVERIFY(folder);
        QVERIFY(folder->isDeleted_u8);

        const QString src = image.left(image.size() - 4) + QStringLiteral(".src/");
        const QStringList put = QDir(src + QStringLiteral("Photos/2021 Holiday")).entryList(QDir::Files);
        QCOMPARE(put.size(), 82);
        QStringList children;
        for (const STRUCTURE_ELEMENT* c = folder->firstChild_pSE; c; c = c->next_pSE)
            children << c->name_QS;
        QCOMPARE(children.size(), put.size());
        s->h->io.m_openDrive_u32();
        for (const QString& name : put) {
            STRUCTURE_ELEMENT* e = findByPath(folder, name);
            QVERIFY2(e, qPrintable(QStringLiteral("missing: ") + name));
            QVERIFY(e->isDeleted_u8);
            quint32 result = 0;
            QCOMPARE(saveToBytes(*s->engine, e, &result), readFile(src + QStringLiteral("Photos/2021 Holiday/") + name));
            QCOMPARE(result, 0u);
        }
        STRUCTURE_ELEMENT* kept = findByPath(s->root(), QStringLiteral("Photos/kept.txt"));
        QVERIFY(kept && !kept->isDeleted_u8);
        quint32 result = 0;
        QCOMPARE(saveToBytes(*s->engine, kept, &result), readFile(src + QStringLiteral("Photos/kept.txt")));
        s->h->io.m_closeDrive_u32();

        // Never fewer than Sleuth Kit.
        std::set<Listed> theirs;
        QMap<QString, QString> inodes;
        if (sleuthKitListing(image, &theirs, &inodes)) {
            const std::set<Listed> ours = engineListing(s->root());
            int inFolder = 0;
            for (const Listed& l : theirs) {
                if (!l.path.startsWith(QLatin1String("Photos/")))
                    continue;
                QVERIFY2(ours.count(l), qPrintable(QStringLiteral("fls only: ") + l.path));
                inFolder += l.path.startsWith(QLatin1String("Photos/2021 Holiday/"));
            }
            QVERIFY(inFolder <= put.size());
        }
    }

    // One unreadable sector in a folder costs the entries in it: those in the sectors before
    // and after it (with their subfolders) are listed, and the sector is counted. The folder:
    // the fixed root of FAT16, the root cluster of a FAT32 volume of 8 sectors a cluster;
    // its second sector holds the entries from the Japanese name to fragR.bin.
    void unreadableFolderSectorCostsOnlyItsEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("advanced");
        QTest::newRow("FAT16 root, simple scan") << QStringLiteral("fat16.img") << false;
        QTest::newRow("FAT16 root, advanced scan") << QStringLiteral("fat16.img") << true;
        QTest::newRow("FAT32 root cluster, simple scan") << QStringLiteral("fat32s8.img") << false;
    }
    void unreadableFolderSectorCostsOnlyItsEntries()
    {
        QFETCH(QString, name);
        QFETCH(bool, advanced);
        REQUIRE_FIXTURE(image, "fat", name);
        const FatGeometry g = geometryOf(image);
        const quint64 folderStart = g.fatType == 4 ? g.dataStart + quint64(g.rootCluster - 2) * g.sectorsPerCluster
                                                   : g.dataStart - g.rootDirSectors;
        BadSectorDisk disk(image, {folderStart + 1});
        REQUIRE_READY(disk);

        const QSet<QString> kept = {QStringLiteral("dir1"), QStringLiteral("_one"), QStringLiteral("Ünïcödé folder"),
                                    QStringLiteral("hello.txt"), QStringLiteral("UPPER.TXT"),
                                    QStringLiteral("Long file name with spaces.txt"), QStringLiteral("Ünïcödé naïve.txt"),
                                    QStringLiteral("fragQ.bin"), QStringLiteral("Unknown"), QStringLiteral("RAW Files")};
        auto sound = scan(image, g, ALL_ENTRIES, advanced);
        // fragQ.bin's long name lies in the unreadable sector, its short entry behind it.
        QStringList want;
        for (const QString& line : treeLines(sound->root()))
            if (kept.contains(line.section(QLatin1Char('\t'), 3).section(QLatin1Char('/'), 0, 0)))
                want << QString(line).replace(QStringLiteral("\tfragQ.bin"), QStringLiteral("\tFRAGQ.BIN"));
        QVERIFY(want.size() >= 15);

        auto failing = scan(disk.path(), g, ALL_ENTRIES, advanced);
        QCOMPARE(failing->result, 0u);
        QCOMPARE(treeLines(failing->root()), want);
        QCOMPARE(failing->h->display.unreadableDirSectors_u32.load(), 1u);
        QCOMPARE(sound->h->display.unreadableDirSectors_u32.load(), 0u);
    }

    // A FAT sector that one copy lost is read from the other: the scan lists what it lists on
    // the sound volume, every file (deleted ones too) saves as it does there, no sector as
    // zeros, and the scan counts the FAT sectors it could not read. The FAT is read in 64 KiB
    // windows: the cases put the bad sectors of both copies into the same window, on sectors
    // that hold only free entries (a whole window lost would have cost every chain in it)
    // and on sectors that hold chains. A FAT12 entry there lies across two sectors.
    void fatSectorLostInOneCopyCostsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVector<int>>("first");  // bad sectors of the first FAT, from its start
        QTest::addColumn<QVector<int>>("second"); // of the second FAT
        QTest::addColumn<bool>("used");           // whether they hold chains
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<quint32>("told"); // FAT sectors the scan counts
        QTest::addColumn<FailingKind>("kind");
        struct Case {
            const char* title;
            const char* name;
            QVector<int> first, second;
            bool used, advanced;
            quint32 told;
        };
        const Case cases[] = {
            {"FAT32, free entries in both copies", "fat32.img", {100}, {110}, false, false, 1},
            {"FAT32, free entries in both copies, advanced scan", "fat32.img", {100}, {110}, false, true, 1},
            {"FAT16 with one FAT, free entries", "fat16f1.img", {40}, {}, false, false, 1},
            {"FAT32, chains in the first copy", "fat32.img", {1, 2}, {}, true, false, 2},
            {"FAT32, chains in the second copy", "fat32.img", {}, {1}, true, false, 0},
            {"FAT12, chains in the first copy", "fat12.img", {1}, {}, true, false, 1},
        };
        for (const Case& c : cases)
            for (const FailingKind& kind : FailingKind::all())
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(c.title), QLatin1String(kind.name()))))
                    << QString::fromLatin1(c.name) << c.first << c.second << c.used << c.advanced << c.told << kind;
    }
    void fatSectorLostInOneCopyCostsNothing()
    {
        QFETCH(QString, name);
        QFETCH(QVector<int>, first);
        QFETCH(QVector<int>, second);
        QFETCH(bool, used);
        QFETCH(bool, advanced);
        QFETCH(quint32, told);
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(image, "fat", name);
        const FatGeometry g = geometryOf(image);
        const QVector<quint64> bad = fatSectors(g, first, second);
        const QByteArray bytes = readFile(image);
        for (const quint64 sector : bad) {
            const bool holdsChains = bytes.mid(int(sector * 512), 512).count('\0') != 512;
            QVERIFY2(holdsChains == used, qPrintable(QString::number(sector)));
        }
        FailingSource source(image, bad, kind);
        REQUIRE_READY(source);
        BadSectorDisk& disk = source.disk();

        auto sound = scan(image, g, ALL_ENTRIES, advanced);
        auto failing = scan(source.path(), g, ALL_ENTRIES, advanced);
        QCOMPARE(failing->result, 0u);
        QCOMPARE(treeLines(failing->root()), treeLines(sound->root()));
        QCOMPARE(failing->h->display.unreadableFatSectors_u32.load(), told);
        QCOMPARE(sound->h->display.unreadableFatSectors_u32.load(), 0u);
        QVERIFY2(disk.mostHits() <= kind.mostRequests(), qPrintable(QString::number(disk.mostHits())));

        QVERIFY(disk.resetCounts());
        const QList<SavedFile> want = saveEveryFile(*sound);
        const QList<SavedFile> got = saveEveryFile(*failing);
        QVERIFY(want.size() > 15);
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            QCOMPARE(got[i].path, want[i].path);
            QCOMPARE(got[i].result, want[i].result);
            QVERIFY2(got[i].bytes == want[i].bytes, qPrintable(got[i].path));
            QCOMPARE(got[i].zeroSectors, quint64(0));
        }
        QVERIFY2(disk.mostHits() <= kind.mostRequests(), qPrintable(QString::number(disk.mostHits())));
    }

    // A FAT sector that every copy lost leaves the entries in it unknown: the one file whose
    // chain runs through it (dir1/large.bin, 6,144 clusters) is saved with the clusters known
    // up to there and zeros after, counted as unreadable sectors; nothing else changes.
    void fatSectorLostInEveryCopyCostsOnlyItsChain_data()
    {
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all())
            QTest::newRow(kind.name().constData()) << kind;
    }
    void fatSectorLostInEveryCopyCostsOnlyItsChain()
    {
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat32.img"));
        const FatGeometry g = geometryOf(image);
        auto sound = scan(image, g);
        STRUCTURE_ELEMENT* large = findByPath(sound->root(), QStringLiteral("dir1/large.bin"));
        QVERIFY(large);
        // The chain from the sound FAT, up to the first cluster whose entry lies in the bad sector.
        const QByteArray bytes = readFile(image);
        const int sector = int((large->id_u64 + 3000) / 128);
        auto entry = [&](quint32 c) {
            const char* at = bytes.constData() + g.fatStart * 512 + quint64(c) * 4;
            return qFromLittleEndian<quint32>(at) & 0x0FFFFFFF;
        };
        quint64 known = 1;
        for (quint32 c = quint32(large->id_u64); c / 128 != quint32(sector); c = entry(c))
            ++known;
        const QByteArray put = readFile(sourceFiles(image).value(QStringLiteral("dir1/large.bin")));
        QVERIFY(known * 512 < quint64(put.size()));
        const QByteArray expected = put.left(int(known * 512)) + QByteArray(put.size() - int(known * 512), '\0');

        FailingSource source(image, fatSectors(g, {sector}, {sector}), kind);
        REQUIRE_READY(source);
        auto failing = scan(source.path(), g);
        QCOMPARE(treeLines(failing->root()), treeLines(sound->root()));
        const QList<SavedFile> want = saveEveryFile(*sound);
        const QList<SavedFile> got = saveEveryFile(*failing);
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            QCOMPARE(got[i].path, want[i].path);
            QCOMPARE(got[i].result, want[i].result);
            if (got[i].path == QLatin1String("dir1/large.bin")) {
                QVERIFY(got[i].bytes == expected);
                QCOMPARE(got[i].zeroSectors, quint64(put.size() / 512) - known + 1);
            } else {
                QVERIFY2(got[i].bytes == want[i].bytes, qPrintable(got[i].path));
                QCOMPARE(got[i].zeroSectors, quint64(0));
            }
        }
        // The scan's and the save's.
        const quint64 most = source.disk().mostHits();
        QVERIFY2(most <= 2 * kind.mostRequests(), qPrintable(QString::number(most)));
    }

    void stopRequestEndsTheScanWithAPartialTree()
    {
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat32.img"));
        EngineHarness h(image);
        h.status.elemFilter_u16 = ALL_ENTRIES;
        h.status.stopped_u8 = 1;
        auto engine = geometryOf(image).make();
        h.attach(*engine);
        QCOMPARE(engine->m_scanDetectedPartitionSimple_u32(), 0u);
        STRUCTURE_ELEMENT* root = engine->m_getRootElem_pSE();
        QVERIFY(root);
        QCOMPARE(h.status.errorCode_u32.load(), quint32(ERR_STOPPED));
        QVERIFY(countElements(root) <= 1);
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
    }
};

QTEST_GUILESS_MAIN(FatEngineTest)
#include "tst_fat.moc"
