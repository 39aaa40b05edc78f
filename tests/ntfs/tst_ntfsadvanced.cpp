// The sector-by-sector scan of the NTFS engine on a volume made by mkntfs and ntfs-3g: folders
// and files brought back from records wherever they lie, after their parent folder, the MFT's
// start or the boot sector were wiped; files whose records are gone found by their headers;
// saves by the record sectors the scan kept, against ntfscat and icat; record copies met
// twice; a device that fails in the middle of the sweep, and a failing disk under a record; and
// a stop.

#include "engine/fs/NTFSClass.h"
#include "engine/fs/NTFSRecord.h"
#include "engine/fs/RawFilesClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/ElementTree.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/FailingSource.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HandPatch.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr quint64 ALL_ONES = ~quint64(0);
constexpr quint16 SHOW_ALL = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;
constexpr quint16 WITH_RAW = SHOW_ALL | FILTER_RAW_PARTITION;

// One engine on one image with the drive's RAW search beside it.
struct Scan {
    std::unique_ptr<EngineHarness> h;
    std::unique_ptr<NTFSClass> ntfs;
    RawFilesClass raw;
    quint32 result = ~0u;

    Scan(const QString& image, std::unique_ptr<NTFSClass> engine, quint16 filter, quint8 scanType,
         const QString& logPath = QString())
        : h(std::make_unique<EngineHarness>(image, logPath)), ntfs(std::move(engine))
    {
        h->status.elemFilter_u16 = filter;
        h->status.partScanType_u8 = scanType;
        raw.m_setStatusInfo_v(&h->status);
        raw.m_setLogger_v(&h->logger);
        h->attach(*ntfs);
        ntfs->m_setRawFiles_v(&raw);
        const quint64 sectors = ntfs->m_getPartSize_u64() == ALL_ONES ? 1000 : ntfs->m_getPartSize_u64();
        h->display.total_u64 = sectors;
        h->display.totalLeft_u64 = sectors;
    }
    ~Scan()
    {
        STRUCTURE_ELEMENT* r = ntfs->m_getRootElem_pSE();
        AbstractFileSystemClass::m_freeElemTree_u32(&r);
    }
    STRUCTURE_ELEMENT* root() const { return ntfs->m_getRootElem_pSE(); }
    QByteArray save(STRUCTURE_ELEMENT* e, quint32* result) { return h->save(*ntfs, e, result); }
};

// `boot`: the boot sector when the image is no file (a virtual device).
std::unique_ptr<Scan> scan(const QString& image, bool advanced, quint16 filter = WITH_RAW, const QByteArray& boot = QByteArray(),
                           const QString& logPath = QString())
{
    auto s = std::make_unique<Scan>(image, ntfsEngineFromBootSector(boot.isEmpty() ? readFile(image).left(512) : boot), filter,
                                    advanced ? 1 : 0, logPath);
    s->result = advanced ? s->ntfs->m_scanDetectedPartitionAdvanced_u32() : s->ntfs->m_scanDetectedPartitionSimple_u32();
    return s;
}

// The file element of MFT record `id`, wherever the scan put it.
STRUCTURE_ELEMENT* fileById(STRUCTURE_ELEMENT* root, quint64 id)
{
    QList<STRUCTURE_ELEMENT*> all;
    collectElements(root, &all);
    for (STRUCTURE_ELEMENT* e : qAsConst(all)) {
        if (e->id_u64 == id && !e->isDir_u8 && !e->isRaw_u8)
            return e;
    }
    return nullptr;
}

STRUCTURE_ELEMENT* lastChild(STRUCTURE_ELEMENT* parent)
{
    STRUCTURE_ELEMENT* c = parent ? parent->firstChild_pSE : nullptr;
    while (c && c->next_pSE)
        c = c->next_pSE;
    return c;
}

// Offset of the first attribute of `type` in a fixed-up record, or 0.
quint32 attributeAt(const unsigned char* rec, quint32 size, quint32 type)
{
    ntfsrec::AttributeWalker w(ByteView(rec, size), quint32(rec[20] | rec[21] << 8));
    ntfsrec::Attribute a;
    while (w.next(&a)) {
        if (a.type == type)
            return a.offset;
    }
    return 0;
}

// Offset of the end marker of a fixed-up record.
quint32 endMarkerAt(const unsigned char* rec, quint32 size)
{
    quint32 at = quint32(rec[20] | rec[21] << 8);
    while (at + 8 <= size && ByteView(rec, size).le32(at) != 0xFFFFFFFF)
        at += ByteView(rec, size).le32(at + 4);
    return at;
}

// A source that fails for every read touching one sector, or hands back nothing from that
// sector on as a drive that went away does (a read that starts before it gets the bytes
// before it), and that can set the stop flag once a read reaches a sector.
class FaultDevice : public platform::BlockDevice {
public:
    enum Fault { None, Error, Empty };
    FaultDevice(QByteArray data, Fault fault, quint64 badSector, STATUS_INFO* stopStatus = nullptr, quint64 stopSector = ALL_ONES)
        : m_data(std::move(data)), m_fault(fault), m_bad(badSector), m_stopStatus(stopStatus), m_stopAt(stopSector)
    {
    }
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        const quint64 first = offset / 512;
        const quint64 end = (offset + length + 511) / 512;
        if (m_stopStatus && end > m_stopAt)
            m_stopStatus->stopped_u8 = 1;
        if (m_fault != None && first <= m_bad && m_bad < end) {
            if (m_fault == Empty)
                length = (m_bad - first) * 512;
            else {
                *error = 5; // EIO
                return -1;
            }
        }
        if (offset >= quint64(m_data.size()))
            return 0;
        const quint64 n = std::min<quint64>(length, quint64(m_data.size()) - offset);
        std::memcpy(buffer, m_data.constData() + offset, n);
        return qint64(n);
    }
    quint64 size() const override { return quint64(m_data.size()); }

private:
    QByteArray m_data;
    Fault m_fault;
    quint64 m_bad;
    STATUS_INFO* m_stopStatus;
    quint64 m_stopAt;
};

// What the tests know about the pristine volume: its record size, and the MFT record number
// and record sector of each path.
struct Volume {
    QString image;
    QByteArray bytes;
    quint32 recordSize = 0;
    quint64 mftSector = 0;
    QHash<QString, quint64> ids;
    QHash<QString, quint64> recordSectors;
    QHash<quint64, quint64> sectorOf; // by record number
    QSet<quint64> files;              // record numbers of files

    // "a|b": the first of the paths, or of the paths that begin so (a file with many links is
    // listed under one of its names).
    quint64 id(const QString& path) const
    {
        for (const QString& p : path.split(QLatin1Char('|'))) {
            if (ids.contains(p))
                return ids.value(p);
            for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
                if (it.key().startsWith(p))
                    return it.value();
            }
        }
        return ALL_ONES;
    }
    qint64 recordOffset(const QString& path) const { return qint64(recordSectors.value(path) * 512); }
};

} // namespace

class TestNtfsAdvanced : public QObject {
    Q_OBJECT

private:
    QString m_startDir;
    Volume m_volume;
    QHash<QString, QString> m_variants;

    bool loadVolume();
    QString variant(const QString& name);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void findsWhatTheMftWalkFinds();
    void elementsComeBackAndSaveLikeNtfscat_data();
    void elementsComeBackAndSaveLikeNtfscat();
    void zeroedBootSectorIsSetUpFromTheMft();
    void partitionOfUnknownSizeGivesTheRootAlone();
    void rawFilesAreFoundByTheirHeaders_data();
    void rawFilesAreFoundByTheirHeaders();
    void recordCopiesMetTwice_data();
    void recordCopiesMetTwice();
    void recordIsBoundedByItsSize();
    void savingFollowsTheScanType();
    void readFailureMidSweep_data();
    void readFailureMidSweep();
    void unreadableRecordIsCountedAndTheRestListed_data();
    void unreadableRecordIsCountedAndTheRestListed();
    void stopEndsTheSweep();
    void stopClosesTheOpenRawFileWhereTheSearchEnded();
};

void TestNtfsAdvanced::initTestCase()
{
    // The RAW search reads its list from the current folder.
    m_startDir = QDir::currentPath();
    const QString dir = fixtures::scratchDir() + QStringLiteral("/raw");
    QVERIFY(QDir().mkpath(dir));
    QByteArray cfg("RAW_HEADERS_FILE");
    for (const char* s : {"GROUP", "Pictures", "JPEG", "jpg", "ffd8ff", "PNG", "png", "89504e470d0a1a0a", "GROUP",
                          "Documents", "PDF", "pdf", "255044462d"}) {
        cfg += s;
        cfg += '\0';
    }
    QVERIFY(writeFile(dir + QStringLiteral("/headers.cfg"), cfg));
    QVERIFY(QDir::setCurrent(dir));
}

void TestNtfsAdvanced::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
}

bool TestNtfsAdvanced::loadVolume()
{
    if (!m_volume.image.isEmpty())
        return true;
    QString why;
    const QString image = fixtures::file(QStringLiteral("ntfsadv"), QStringLiteral("adv.img"), &why);
    if (image.isEmpty())
        return false;
    auto s = scan(image, false, SHOW_ALL);
    QList<STRUCTURE_ELEMENT*> all;
    if (s->result != 0 || !collectElements(s->root(), &all))
        return false;
    m_volume.bytes = readFile(image);
    m_volume.recordSize = s->ntfs->m_getRecordSize_u32();
    m_volume.mftSector = s->ntfs->m_getMftCluster_u64() * s->ntfs->m_getClusterSectors_u32();
    for (STRUCTURE_ELEMENT* e : qAsConst(all)) {
        m_volume.ids.insert(pathOf(e), e->id_u64);
        m_volume.recordSectors.insert(pathOf(e), s->ntfs->m_recordToSector_u64(e->id_u64));
        m_volume.sectorOf.insert(e->id_u64, s->ntfs->m_recordToSector_u64(e->id_u64));
        if (!e->isDir_u8)
            m_volume.files.insert(e->id_u64);
    }
    m_volume.image = image;
    return true;
}

// Copies of the volume with one kind of damage, made once.
QString TestNtfsAdvanced::variant(const QString& name)
{
    if (name == QLatin1String("pristine"))
        return m_volume.image;
    if (m_variants.contains(name))
        return m_variants.value(name);
    QByteArray img = m_volume.bytes;
    const qint64 rs = m_volume.recordSize;
    auto wipeRecord = [&](const QString& path) {
        std::fill(img.begin() + m_volume.recordOffset(path), img.begin() + m_volume.recordOffset(path) + rs, 0);
    };
    if (name == QLatin1String("lost-folder")) {
        wipeRecord(QStringLiteral("lost"));
    } else if (name == QLatin1String("mft-start")) {
        // Records 0 to 15: $MFT's own record and its runs are gone.
        const qint64 at = qint64(m_volume.mftSector) * 512;
        std::fill(img.begin() + at, img.begin() + at + 16 * rs, 0);
    } else if (name == QLatin1String("loop")) {
        // "lost" names its own subfolder "lost/inner" as parent.
        patchNtfsRecord(reinterpret_cast<unsigned char*>(img.data() + m_volume.recordOffset(QStringLiteral("lost"))), [&](unsigned char* rec) {
            const quint32 at = attributeAt(rec, quint32(rs), 0x30);
            unsigned char* content = rec + at + (rec[at + 20] | rec[at + 21] << 8);
            const quint64 inner = m_volume.id(QStringLiteral("lost/inner"));
            for (int i = 0; i < 6; ++i)
                content[i] = quint8(inner >> (8 * i));
        });
    } else if (name == QLatin1String("pictures")) {
        for (const char* path : {"pics/photo.jpg", "pics/image.png", "pics/paper.pdf"})
            wipeRecord(QString::fromLatin1(path));
    } else {
        return QString();
    }
    const QString path = fixtures::scratchDir() + QLatin1Char('/') + name + QStringLiteral(".img");
    if (!writeFile(path, img))
        return QString();
    m_variants.insert(name, path);
    return path;
}

#define REQUIRE_VOLUME()                                                                   \
    do {                                                                                   \
        REQUIRE_FIXTURE(adv_, "ntfsadv", "adv.img");                                       \
        QVERIFY(loadVolume());                                                             \
    } while (0)

void TestNtfsAdvanced::findsWhatTheMftWalkFinds()
{
    REQUIRE_VOLUME();
    auto simple = scan(m_volume.image, false);
    auto advanced = scan(m_volume.image, true);
    QCOMPARE(advanced->result, 0u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(advanced->root(), &all));
    const QStringList adv = treeLines(advanced->root());
    const QSet<QString> advSet(adv.begin(), adv.end());
    // Every user file and folder of the MFT walk, at its place, deleted ones included; the
    // system files ($MFT to $Extend) are the records the sweep passes over.
    int compared = 0;
    for (const QString& line : treeLines(simple->root())) {
        const QString path = line.section(QLatin1Char('\t'), 3);
        if (path.startsWith(QLatin1Char('$')))
            continue;
        QVERIFY2(advSet.contains(line), qPrintable(line));
        ++compared;
    }
    QVERIFY(compared > 15);
    QVERIFY(adv.contains(QStringLiteral("F\t1\t12288\tdocs/gone.bin")));
    QVERIFY(adv.contains(QStringLiteral("F\t1\t5000\tolddir/inner.txt")));
    // Nothing else but the children of the $Extend folder it passed over, and what the RAW
    // search found.
    for (const QString& line : adv) {
        const QString path = line.section(QLatin1Char('\t'), 3);
        if (!path.startsWith(QLatin1String("Unknown")) && !path.startsWith(QLatin1String("RAW Files")))
            QVERIFY2(treeLines(simple->root()).contains(line), qPrintable(line));
    }
    QVERIFY(findByPath(advanced->root(), "Unknown/Dir11"));
    // "RAW Files" comes last, after "Unknown"; the progress has gone through every sector.
    STRUCTURE_ELEMENT* last = lastChild(advanced->root());
    QVERIFY(last && last->name_QS == QLatin1String("RAW Files") && last->prev_pSE->name_QS == QLatin1String("Unknown"));
    QCOMPARE(quint64(advanced->h->display.totalLeft_u64), quint64(0));
    QCOMPARE(quint64(advanced->h->display.currentPosition_u64), advanced->ntfs->m_getPartSize_u64());
}

void TestNtfsAdvanced::elementsComeBackAndSaveLikeNtfscat_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("original"); // the path on the pristine volume
    // Where the advanced scan must put it ({lost}: the folder's id; a trailing "*": any path
    // that begins so).
    QTest::addColumn<QString>("expected");
    QTest::newRow("resident") << "pristine" << "small.txt" << "small.txt";
    QTest::newRow("non-resident") << "pristine" << "big.bin" << "big.bin";
    QTest::newRow("in a folder") << "pristine" << "docs/readme.txt" << "docs/readme.txt";
    QTest::newRow("data in extension records, sparse") << "pristine" << "frag.bin" << "frag.bin";
    QTest::newRow("names in extension records") << "pristine" << "linked.bin|docs/link_with_" << "";
    QTest::newRow("deleted file") << "pristine" << "docs/gone.bin" << "docs/gone.bin";
    QTest::newRow("deleted resident file") << "pristine" << "gone_small.txt" << "gone_small.txt";
    QTest::newRow("file of a deleted folder") << "pristine" << "olddir/inner.txt" << "olddir/inner.txt";
    QTest::newRow("wiped parent: file") << "lost-folder" << "lost/a.txt" << "Unknown/Dir{lost}/a.txt";
    QTest::newRow("wiped parent: resident file") << "lost-folder" << "lost/tiny.txt" << "Unknown/Dir{lost}/tiny.txt";
    QTest::newRow("wiped parent: subfolder's file") << "lost-folder" << "lost/inner/b.bin" << "Unknown/Dir{lost}/inner/b.bin";
    QTest::newRow("parents naming each other: file") << "loop" << "lost/a.txt" << "Unknown/*";
    QTest::newRow("parents naming each other: subfolder's file") << "loop" << "lost/inner/b.bin" << "Unknown/*";
    QTest::newRow("wiped MFT start: file") << "mft-start" << "docs/readme.txt" << "docs/readme.txt";
    QTest::newRow("wiped MFT start: extension records") << "mft-start" << "frag.bin" << "frag.bin";
    QTest::newRow("wiped MFT start: deleted file") << "mft-start" << "docs/gone.bin" << "docs/gone.bin";
    QTest::newRow("wiped MFT start: folder") << "mft-start" << "lost/inner/b.bin" << "lost/inner/b.bin";
}

void TestNtfsAdvanced::elementsComeBackAndSaveLikeNtfscat()
{
    QFETCH(QString, damage);
    QFETCH(QString, original);
    QFETCH(QString, expected);
    REQUIRE_VOLUME();
    const QString image = variant(damage);
    QVERIFY(!image.isEmpty());
    const quint64 id = m_volume.id(original);
    QVERIFY2(id != ALL_ONES, qPrintable(original));
    expected.replace(QStringLiteral("{lost}"), QString::number(m_volume.id(QStringLiteral("lost"))));

    auto s = scan(image, true);
    QCOMPARE(s->result, 0u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));
    STRUCTURE_ELEMENT* e = fileById(s->root(), id);
    QVERIFY2(e, qPrintable(original));
    if (expected.endsWith(QLatin1Char('*')))
        QVERIFY2(pathOf(e).startsWith(expected.chopped(1)), qPrintable(pathOf(e)));
    else if (!expected.isEmpty())
        QCOMPARE(pathOf(e), expected);
    // Each record of the file is kept as {sector, number}, the base record's first.
    QVERIFY(!e->extents_QL.isEmpty());
    QCOMPARE(e->extents_QL.first().length_u64, id);
    QCOMPARE(e->extents_QL.first().start_u64, m_volume.sectorOf.value(id));

    const bool deleted = e->isDeleted_u8;
    const QByteArray want = deleted ? toolOutput("icat", {m_volume.image, QString::number(id)})
                                    : toolOutput("ntfscat", {"-i", QString::number(id), m_volume.image});
    QCOMPARE(e->size_u64, quint64(want.size()));
    s->h->display.selectedSizeLeft_u64 = e->size_u64;
    quint32 result = ~0u;
    const QByteArray got = s->save(e, &result);
    QCOMPARE(result, 0u);
    QCOMPARE(got.size(), want.size());
    QVERIFY(got == want);
    QCOMPARE(quint64(s->h->display.selectedSizeLeft_u64), quint64(0));
}

void TestNtfsAdvanced::zeroedBootSectorIsSetUpFromTheMft()
{
    // found4k.img: a volume 1 MiB into a disk, its boot sector wiped; a whole-drive search
    // finds it by the record named "$MFT", and the sweep then reads the partition.
    REQUIRE_FIXTURE(img, "ntfs", "found4k.img");
    REQUIRE_FIXTURE(contentPath, "ntfs", "found4k.bin");
    const QByteArray disk = readFile(img);
    quint64 hit = ALL_ONES;
    for (int at = 0; at + 512 <= disk.size() && hit == ALL_ONES; at += 512) {
        if (NTFSClass::m_getRecordName_QS(reinterpret_cast<const unsigned char*>(disk.constData() + at)) == QLatin1String("$MFT"))
            hit = quint64(at / 512);
    }
    QVERIFY(hit != ALL_ONES);
    Scan s(img, std::make_unique<NTFSClass>(hit, ALL_ONES, 255, ALL_ONES, ALL_ONES, ~0u, ~0u), WITH_RAW, 1);
    DRIVE_INFO part;
    QVERIFY(s.h->io.m_openDrive_u32() == 0);
    QCOMPARE(s.ntfs->m_initFoundPart_u32(&part), 0u);
    s.h->io.m_closeDrive_u32();
    QCOMPARE(part.startSector_u64, quint64(2048));

    QCOMPARE(s.ntfs->m_scanFoundPartitionAdvanced_u32(), 0u);
    STRUCTURE_ELEMENT* e = findByPath(s.root(), "found.bin");
    QVERIFY(e);
    QVERIFY(!e->extents_QL.isEmpty() && e->extents_QL.first().start_u64 > 2048);
    quint32 result = ~0u;
    QVERIFY(s.save(e, &result) == readFile(contentPath));
    QCOMPARE(result, 0u);
    // The sweep ends where the partition does.
    QCOMPARE(quint64(s.h->display.currentPosition_u64), 2048 + part.sectorCount_u64);
}

void TestNtfsAdvanced::partitionOfUnknownSizeGivesTheRootAlone()
{
    // A table entry whose boot sector is zeros gets an engine without geometry.
    REQUIRE_VOLUME();
    QByteArray img = m_volume.bytes;
    std::fill(img.begin(), img.begin() + 512, 0);
    const QString path = fixtures::scratchDir() + QStringLiteral("/noboot.img");
    QVERIFY(writeFile(path, img));
    Scan s(path, std::make_unique<NTFSClass>(0, ALL_ONES, 255, ALL_ONES, ALL_ONES, ~0u, ~0u), WITH_RAW, 1);
    QCOMPARE(s.ntfs->m_scanDetectedPartitionAdvanced_u32(), 0u);
    const QStringList lines = treeLines(s.root());
    QCOMPARE(lines, QStringList({"D\t0\t-1\tRAW Files", "D\t0\t-1\tRAW Files/Documents", "D\t0\t-1\tRAW Files/Pictures"}));
}

void TestNtfsAdvanced::rawFilesAreFoundByTheirHeaders_data()
{
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("extension");
    QTest::newRow("jpeg") << "pics/photo.jpg" << "Pictures" << "jpg";
    QTest::newRow("png") << "pics/image.png" << "Pictures" << "png";
    QTest::newRow("pdf") << "pics/paper.pdf" << "Documents" << "pdf";
}

void TestNtfsAdvanced::rawFilesAreFoundByTheirHeaders()
{
    QFETCH(QString, original);
    QFETCH(QString, group);
    QFETCH(QString, extension);
    REQUIRE_VOLUME();
    const quint64 id = m_volume.id(original);
    const QByteArray content = toolOutput("ntfscat", {"-i", QString::number(id), m_volume.image});
    QVERIFY(content.size() > 4096);
    // Where the file's clusters lie: the only sector that starts as it does.
    const qint64 at = m_volume.bytes.indexOf(content.left(512));
    QVERIFY(at > 0 && at % 4096 == 0 && m_volume.bytes.indexOf(content.left(512), at + 1) < 0);
    const QString image = variant(QStringLiteral("pictures"));

    auto s = scan(image, true);
    QCOMPARE(s->result, 0u);
    QVERIFY(!fileById(s->root(), id)); // its record is gone
    STRUCTURE_ELEMENT* folder = findByPath(s->root(), "RAW Files/" + group);
    QVERIFY(folder);
    STRUCTURE_ELEMENT* found = nullptr;
    for (STRUCTURE_ELEMENT* f = folder->firstChild_pSE; f; f = f->next_pSE) {
        if (!f->extents_QL.isEmpty() && f->extents_QL.first().start_u64 == quint64(at / 512))
            found = f;
    }
    QVERIFY(found && found->isRaw_u8);
    QVERIFY(found->name_QS.endsWith(QLatin1Char('.') + extension));
    // It runs from its header to the zeros after its last sector.
    QCOMPARE(found->size_u64, quint64(content.size() + 511) / 512 * 512);
    QCOMPARE(found->extents_QL.first().length_u64, found->size_u64);
    QVERIFY(m_volume.bytes.mid(at, content.size()) == content);
    QVERIFY(s->h->display.fileCount_u32 > 3);
    STRUCTURE_ELEMENT* last = lastChild(s->root());
    QVERIFY(last && last->name_QS == QLatin1String("RAW Files"));

    // Without FILTER_RAW_PARTITION no sector goes to the search.
    auto off = scan(image, true, SHOW_ALL);
    QCOMPARE(off->result, 0u);
    QVERIFY(!findByPath(off->root(), "RAW Files"));
}

void TestNtfsAdvanced::recordCopiesMetTwice_data()
{
    QTest::addColumn<QString>("original");
    QTest::addColumn<bool>("beforeMft"); // the copy lies before the MFT (met first) or after it
    QTest::addColumn<bool>("copyInUse");
    QTest::addColumn<bool>("copyTaken"); // whose sector the element keeps
    QTest::addColumn<bool>("listDeleted");
    QTest::newRow("older deleted copy met first") << "big.bin" << true << false << false << true;
    QTest::newRow("older deleted copy met first, deleted not listed") << "big.bin" << true << false << false << false;
    QTest::newRow("older deleted copy met after") << "big.bin" << false << false << false << true;
    QTest::newRow("second copy in use, met first") << "big.bin" << true << true << true << true;
    QTest::newRow("second copy in use, met after") << "big.bin" << false << true << false << true;
    QTest::newRow("folder, older deleted copy met first") << "docs" << true << false << false << true;
    QTest::newRow("folder, older deleted copy met after") << "docs" << false << false << false << true;
}

void TestNtfsAdvanced::recordCopiesMetTwice()
{
    QFETCH(QString, original);
    QFETCH(bool, beforeMft);
    QFETCH(bool, copyInUse);
    QFETCH(bool, copyTaken);
    QFETCH(bool, listDeleted);
    REQUIRE_VOLUME();
    const quint64 id = m_volume.id(original);
    const qint64 rs = m_volume.recordSize;
    // Free space: the unused rest of the boot area, and clusters near the volume's end.
    const qint64 copyAt = beforeMft ? 8 * 512 : qint64(m_volume.bytes.size()) - 64 * 512;
    QVERIFY(copyAt < qint64(m_volume.mftSector) * 512 || !beforeMft);
    QByteArray img = m_volume.bytes;
    QVERIFY(img.mid(copyAt, rs) == QByteArray(int(rs), '\0'));
    img.replace(int(copyAt), int(rs), m_volume.bytes.mid(m_volume.recordOffset(original), rs));
    patchNtfsRecord(reinterpret_cast<unsigned char*>(img.data() + copyAt), [&](unsigned char* rec) {
        if (copyInUse)
            return;
        rec[22] &= ~1; // not in use any more, under an older name of the same length
        const quint32 name = attributeAt(rec, quint32(rs), 0x30);
        unsigned char* content = rec + name + (rec[name + 20] | rec[name + 21] << 8);
        put16(content + 66, 'B');
    });
    const QString path = fixtures::scratchDir() + QStringLiteral("/copies.img");
    QVERIFY(writeFile(path, img));

    auto s = scan(path, true, listDeleted ? WITH_RAW : quint16(WITH_RAW & ~FILTER_DELETED));
    QCOMPARE(s->result, 0u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));
    const bool folder = original == QLatin1String("docs");
    int elements = 0;
    for (STRUCTURE_ELEMENT* e : qAsConst(all))
        elements += e->id_u64 == id && bool(e->isDir_u8) == folder;
    QCOMPARE(elements, 1);
    // The copy in use gives name, state, size (once) and record sector alike.
    STRUCTURE_ELEMENT* e = findByPath(s->root(), original);
    QVERIFY(e);
    QCOMPARE(int(e->isDeleted_u8), 0);
    if (folder) {
        QVERIFY(findByPath(s->root(), "docs/readme.txt"));
        return;
    }
    QCOMPARE(e->size_u64, quint64(50000));
    QCOMPARE(e->extents_QL.size(), 1);
    QCOMPARE(e->extents_QL.first().start_u64, copyTaken ? quint64(copyAt / 512) : m_volume.recordSectors.value(original));
    quint32 result = ~0u;
    QVERIFY(s->save(e, &result) == toolOutput("ntfscat", {"-i", QString::number(id), m_volume.image}));
    QCOMPARE(result, 0u);
}

void TestNtfsAdvanced::recordIsBoundedByItsSize()
{
    // A copy of small.txt's record under a new number, its end marker replaced by an
    // attribute that reaches the record's end, and behind the record an unnamed $DATA that a
    // walk bounded by the read would take for the file's.
    REQUIRE_VOLUME();
    const quint32 rs = m_volume.recordSize;
    const qint64 copyAt = qint64(m_volume.bytes.size()) - 64 * 512;
    QByteArray img = m_volume.bytes;
    QVERIFY(img.mid(copyAt, int(rs) + 512) == QByteArray(int(rs) + 512, '\0'));
    img.replace(int(copyAt), int(rs), m_volume.bytes.mid(m_volume.recordOffset(QStringLiteral("small.txt")), rs));
    auto* rec = reinterpret_cast<unsigned char*>(img.data() + copyAt);
    patchNtfsRecord(rec, [&](unsigned char* r) {
        put32(r + 44, 9000);
        const quint32 name = attributeAt(r, rs, 0x30);
        unsigned char* content = r + name + (r[name + 20] | r[name + 21] << 8);
        put16(content + 66, 'B'); // "Bmall.txt"
        const quint32 end = endMarkerAt(r, rs);
        QVERIFY(end + 24 <= rs);
        std::fill(r + end, r + rs, 0);
        put32(r + end, 0x40);
        put32(r + end + 4, rs - end);
    });
    unsigned char* behind = rec + rs;
    put32(behind, 0x80);
    put32(behind + 4, 24 + 4000);
    put32(behind + 16, 4000);
    put16(behind + 20, 24);
    const QString path = fixtures::scratchDir() + QStringLiteral("/bounded.img");
    QVERIFY(writeFile(path, img));

    auto s = scan(path, true);
    QCOMPARE(s->result, 0u);
    STRUCTURE_ELEMENT* e = fileById(s->root(), 9000);
    QVERIFY(e);
    QCOMPARE(e->name_QS, QStringLiteral("Bmall.txt"));
    QCOMPARE(e->size_u64, findByPath(s->root(), "small.txt")->size_u64);
    QCOMPARE(e->extents_QL.size(), 1);
}

void TestNtfsAdvanced::savingFollowsTheScanType()
{
    REQUIRE_VOLUME();
    const QString image = variant(QStringLiteral("mft-start"));
    auto s = scan(image, true);
    const quint64 id = m_volume.id(QStringLiteral("frag.bin"));
    STRUCTURE_ELEMENT* e = fileById(s->root(), id);
    QVERIFY(e && e->extents_QL.size() > 1);
    const QByteArray want = toolOutput("ntfscat", {"-i", QString::number(id), m_volume.image});

    // A scan loaded from a file: a fresh engine that never walked the MFT (which it could not
    // find here anyway) saves by the record sectors the element carries.
    STRUCTURE_ELEMENT loaded = *e;
    loaded.parent_pSE = loaded.prev_pSE = loaded.next_pSE = loaded.firstChild_pSE = nullptr;
    Scan fresh(image, ntfsEngineFromBootSector(readFile(image).left(512)), SHOW_ALL, 1);
    quint32 result = ~0u;
    QVERIFY(fresh.save(&loaded, &result) == want);
    QCOMPARE(result, 0u);

    // In advanced mode an element without record sectors has nothing to start from.
    loaded.extents_QL.clear();
    fresh.h->display.selectedSizeLeft_u64 = loaded.size_u64;
    QVERIFY(fresh.save(&loaded, &result).isEmpty());
    QCOMPARE(result, quint32(ERR_READ_ON_SAVE));
    QCOMPARE(quint64(fresh.h->display.selectedSizeLeft_u64), quint64(0));
}

void TestNtfsAdvanced::readFailureMidSweep_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("read error") << int(FaultDevice::Error);
    QTest::newRow("read of zero bytes") << int(FaultDevice::Empty);
}

void TestNtfsAdvanced::readFailureMidSweep()
{
    QFETCH(int, fault);
    REQUIRE_VOLUME();
    // The bad sector holds the start of readme.txt's record, in the middle of the MFT.
    const quint64 bad = m_volume.recordSectors.value(QStringLiteral("docs/readme.txt"));
    const QString path = QStringLiteral("/virtual/ntfsadv-fault-%1.img").arg(fault);
    const QByteArray bytes = m_volume.bytes;
    platform::registerVirtualDevice(path, [bytes, fault, bad]() {
        return std::make_unique<FaultDevice>(bytes, FaultDevice::Fault(fault), bad);
    });
    const QString log = fixtures::scratchDir() + QStringLiteral("/fault.log");
    auto s = scan(path, true, WITH_RAW, bytes.left(512), log);
    platform::unregisterVirtualDevice(path);
    if (fault == FaultDevice::Empty) {
        // Nothing from the sector on: the drive went away there. The scan ends as a stopped
        // one does, with every file whose record lies before the place and none behind it,
        // and counts nothing as unreadable.
        QCOMPARE(s->result, 0u);
        QCOMPARE(s->h->status.goneAt_u64.load(), bad);
        QCOMPARE(quint32(s->h->display.unreadableRecords_u32), 0u);
        int before = 0;
        for (const quint64 id : qAsConst(m_volume.files)) {
            const quint64 sector = m_volume.sectorOf.value(id);
            if (id <= 15)
                continue;
            QVERIFY2((fileById(s->root(), id) != nullptr) == (sector < bad), qPrintable(QString::number(id)));
            before += sector < bad ? 1 : 0;
        }
        QVERIFY(before > 5);
        s.reset(); // closes the log
        const QByteArray lines = readFile(log);
        QVERIFY(lines.contains(QStringLiteral("\r\n (IOAC) READ DRIVE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 ").arg(bad).toLatin1()));
        QVERIFY(!lines.contains("CAN'T READ SECTOR"));
        QVERIFY(!lines.contains("CAN'T READ RECORD"));
        return;
    }
    QCOMPARE(s->result, ~0u); // a read failed; the tree is complete as far as read, and says so
    QCOMPARE(quint32(s->h->display.unreadableRecords_u32), 1u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));
    QVERIFY(!fileById(s->root(), m_volume.id(QStringLiteral("docs/readme.txt"))));
    // The records right before and after the bad sector are still searched.
    int neighbours = 0;
    for (const QString& p : m_volume.recordSectors.keys()) {
        const quint64 sector = m_volume.recordSectors.value(p);
        if ((sector == bad - 2 || sector == bad + 2) && m_volume.ids.value(p) > 15) {
            QVERIFY2(findByPath(s->root(), p), qPrintable(p));
            ++neighbours;
        }
    }
    QCOMPARE(neighbours, 2);
    QVERIFY(findByPath(s->root(), "frag.bin"));
    QVERIFY(findByPath(s->root(), "lost/inner/b.bin"));
    QCOMPARE(quint64(s->h->display.totalLeft_u64), quint64(0));
    s.reset(); // closes the log
    const QByteArray lines = readFile(log);
    QVERIFY(lines.contains(QStringLiteral("\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ SECTOR %1 \r\n").arg(bad).toLatin1()));
    QVERIFY(lines.contains(QStringLiteral("\r\n (NC) SCAN DETECTED PART ADVANCED ERROR - CAN'T READ RECORD %1 \r\n")
                               .arg(m_volume.id(QStringLiteral("docs/readme.txt")))
                               .toLatin1()));
    QVERIFY(lines.endsWith("\r\n (NC) SCAN DETECTED PART ADVANCED OK 4294967295 \r\n"));
}

// A bad sector in the MFT record of big.bin on a failing disk: the scan lists everything else
// and counts the record, whichever of its sectors fails, however the disk fails, read as a
// file or as a block device; a bad sector costs only the requests it must.
void TestNtfsAdvanced::unreadableRecordIsCountedAndTheRestListed_data()
{
    QTest::addColumn<int>("sectorInRecord");
    QTest::addColumn<FailingKind>("kind");
    for (const FailingKind& kind : FailingKind::all()) {
        QTest::addRow("first sector, %s", kind.name().constData()) << 0 << kind;
        QTest::addRow("second sector, %s", kind.name().constData()) << 1 << kind;
    }
}

void TestNtfsAdvanced::unreadableRecordIsCountedAndTheRestListed()
{
    QFETCH(int, sectorInRecord);
    QFETCH(FailingKind, kind);
    REQUIRE_VOLUME();
    auto sound = scan(m_volume.image, true, SHOW_ALL);
    QCOMPARE(sound->result, 0u);
    QCOMPARE(quint32(sound->h->display.unreadableRecords_u32), 0u);
    const QString big = QStringLiteral("big.bin");
    QVERIFY(findByPath(sound->root(), big));
    QStringList expected = treeLines(sound->root());
    QVERIFY(expected.removeAll(QStringLiteral("F\t0\t50000\t") + big) == 1);

    const quint64 bad = m_volume.recordSectors.value(big) + quint64(sectorInRecord);
    FailingSource disk(m_volume.image, {bad}, kind);
    REQUIRE_READY(disk);
    auto s = scan(disk.path(), true, SHOW_ALL, m_volume.bytes.left(512));
    QCOMPARE(s->result, ~0u); // a read failed; the tree is complete as far as read
    QCOMPARE(treeLines(s->root()), expected);
    QCOMPARE(quint32(s->h->display.unreadableRecords_u32), 1u);
    QVERIFY(disk.disk().hits(bad) >= 1);
    QVERIFY2(disk.disk().mostHits() <= kind.mostRequests(), qPrintable(QString::number(disk.disk().mostHits())));
}

void TestNtfsAdvanced::stopEndsTheSweep()
{
    REQUIRE_VOLUME();
    // The stop comes with the read that reaches the clusters behind the MFT.
    const quint64 stopAt = 4096;
    const QString path = QStringLiteral("/virtual/ntfsadv-stop.img");
    const QByteArray bytes = m_volume.bytes;
    EngineHarness* harness = nullptr;
    const QString log = fixtures::scratchDir() + QStringLiteral("/stop.log");
    auto s = std::make_unique<Scan>(path, ntfsEngineFromBootSector(bytes.left(512)), WITH_RAW, 1, log);
    harness = s->h.get();
    platform::registerVirtualDevice(path, [bytes, harness, stopAt]() {
        return std::make_unique<FaultDevice>(bytes, FaultDevice::None, 0, &harness->status, stopAt);
    });
    s->result = s->ntfs->m_scanDetectedPartitionAdvanced_u32();
    platform::unregisterVirtualDevice(path);
    QCOMPARE(s->result, 0u);
    QCOMPARE(quint32(s->h->status.errorCode_u32), quint32(ERR_STOPPED));
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));
    // What lies before the stop is there, with "Unknown" and "RAW Files" last.
    QVERIFY(findByPath(s->root(), "docs/readme.txt"));
    STRUCTURE_ELEMENT* last = lastChild(s->root());
    QVERIFY(last && last->name_QS == QLatin1String("RAW Files") && last->prev_pSE->name_QS == QLatin1String("Unknown"));
    QVERIFY(quint64(s->h->display.currentPosition_u64) < 2 * stopAt);
    QVERIFY(quint64(s->h->display.totalLeft_u64) > 0);
    s.reset(); // closes the log
    const QByteArray lines = readFile(log);
    QVERIFY(lines.contains("\r\n (NC) SCAN DETECTED PART ADVANCED CURRENT SECTOR 0 PART END 32768 \r\n"));
    QVERIFY(lines.contains("\r\n (NC) SCAN DETECTED PART ADVANCED STOPPED \r\n"));
    QVERIFY(lines.endsWith("\r\n (NC) SCAN DETECTED PART ADVANCED OK 0 \r\n"));
}

void TestNtfsAdvanced::stopClosesTheOpenRawFileWhereTheSearchEnded()
{
    // A header 8 sectors before the end of the first 1 MiB read, filler behind it, and a stop
    // that comes with the second read: the open file ends at the first sector not searched.
    QByteArray img(3000 * 512, '\xEE');
    img.replace(2040 * 512, 3, QByteArray::fromHex("ffd8ff"));
    STATUS_INFO* status = nullptr;
    const QString path = QStringLiteral("/virtual/ntfsadv-rawstop.img");
    auto s = std::make_unique<Scan>(path, std::make_unique<NTFSClass>(0, 3000, 8, 4, 8, 1024, 4096), WITH_RAW, 1);
    status = &s->h->status;
    platform::registerVirtualDevice(path, [img, status]() {
        return std::make_unique<FaultDevice>(img, FaultDevice::None, 0, status, 2048);
    });
    s->result = s->ntfs->m_scanDetectedPartitionAdvanced_u32();
    platform::unregisterVirtualDevice(path);
    QCOMPARE(s->result, 0u);
    STRUCTURE_ELEMENT* f = findByPath(s->root(), "RAW Files/Pictures/FILE0.jpg");
    QVERIFY(f);
    QCOMPARE(f->size_u64, quint64(8 * 512));
    QCOMPARE(f->extents_QL.first().start_u64, quint64(2040));
    QCOMPARE(f->extents_QL.first().length_u64, quint64(8 * 512));
}

QTEST_GUILESS_MAIN(TestNtfsAdvanced)
#include "tst_ntfsadvanced.moc"
