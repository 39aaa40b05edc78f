// The NTFS engine reads $MFT and file data in stretches of many clusters. On an image cut
// short inside such a stretch it must still take everything before the cut: the MFT walk
// lists every record that precedes it (and counts the ones past it as unreadable), and a save
// writes the clusters that precede it.

#include "engine/fs/NTFSClass.h"
#include "engine/fs/NTFSRecord.h"
#include "engine/fs/NTFSRunList.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/ElementTree.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"

#include <QSet>
#include <QtTest>

#include <memory>

namespace {

constexpr quint16 SHOW_ALL = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;

struct Scan {
    std::unique_ptr<EngineHarness> h;
    std::unique_ptr<NTFSClass> ntfs;
    STRUCTURE_ELEMENT* root() const { return ntfs ? ntfs->m_getRootElem_pSE() : nullptr; }
    ~Scan()
    {
        if (ntfs) {
            STRUCTURE_ELEMENT* r = ntfs->m_getRootElem_pSE();
            AbstractFileSystemClass::m_freeElemTree_u32(&r);
        }
    }
};

std::unique_ptr<Scan> scan(const QString& image)
{
    auto s = std::make_unique<Scan>();
    s->h = std::make_unique<EngineHarness>(image);
    s->h->status.elemFilter_u16 = SHOW_ALL;
    s->h->display.total_u64 = 1000;
    s->h->display.totalLeft_u64 = 1000;
    s->ntfs = ntfsEngineFromBootSector(readFile(image, 512), 0);
    if (s->ntfs) {
        s->h->attach(*s->ntfs);
        s->ntfs->m_scanDetectedPartitionSimple_u32();
    }
    return s;
}

// Record numbers of the files listed below the root.
QSet<quint64> fileRecords(STRUCTURE_ELEMENT* root)
{
    QList<STRUCTURE_ELEMENT*> all;
    collectElements(root, &all);
    QSet<quint64> ids;
    for (const STRUCTURE_ELEMENT* e : qAsConst(all)) {
        if (!e->isDir_u8)
            ids.insert(e->id_u64);
    }
    return ids;
}

// The first cluster and cluster count of the first run of the unnamed $DATA of record `id`.
bool firstDataRun(const QByteArray& image, NTFSClass& ntfs, quint64 id, EXTENT* run)
{
    const quint32 size = ntfs.m_getRecordSize_u32();
    QByteArray rec = image.mid(qint64(ntfs.m_recordToSector_u64(id) * 512), qint64(size));
    auto* r = reinterpret_cast<unsigned char*>(rec.data());
    if (rec.size() != qint64(size) || !ntfsrec::applyFixup(r, size))
        return false;
    const ByteView view(r, size);
    ntfsrec::AttributeWalker walker(view, view.le16(20));
    ntfsrec::Attribute a;
    while (walker.next(&a)) {
        if (a.type == ntfsrec::ATTR_DATA && a.nameLength == 0 && a.nonResident && a.runListValid) {
            QList<EXTENT> runs;
            NTFSRunList::decode(a.runList, &runs);
            if (runs.isEmpty())
                return false;
            *run = runs.first();
            return true;
        }
    }
    return false;
}

} // namespace

class TestNtfsReads : public QObject {
    Q_OBJECT
private slots:
    void walkTakesEveryRecordBeforeTheCut_data();
    void walkTakesEveryRecordBeforeTheCut();
    void saveWritesTheClustersBeforeTheCut_data();
    void saveWritesTheClustersBeforeTheCut();
};

void TestNtfsReads::walkTakesEveryRecordBeforeTheCut_data()
{
    QTest::addColumn<int>("cluster"); // of the first $MFT run, counted from its start
    QTest::addColumn<int>("bytes");   // of that cluster left on the image
    QTest::newRow("inside the first stretch") << 16 << 100;
    QTest::newRow("at a cluster boundary") << 5 << 0;
    QTest::newRow("inside the first cluster") << 0 << 3000;
}

void TestNtfsReads::walkTakesEveryRecordBeforeTheCut()
{
    QFETCH(int, cluster);
    QFETCH(int, bytes);
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    auto pristine = scan(img);
    QVERIFY(pristine->root());
    const QList<EXTENT> runs = pristine->ntfs->m_getMftRuns_QL();
    QVERIFY(!runs.isEmpty() && runs.first().length_u64 > quint64(cluster) + 1);
    const quint64 clusterBytes = quint64(pristine->ntfs->m_getClusterSectors_u32()) * 512;
    const quint64 recordSize = pristine->ntfs->m_getRecordSize_u32();
    // The records wholly before the cut, the only ones the walk can read.
    const quint64 readable = (quint64(cluster) * clusterBytes + quint64(bytes)) / recordSize;
    quint64 records = 0;
    for (const EXTENT& run : runs)
        records += run.length_u64 * clusterBytes / recordSize;

    const QByteArray image = readFile(img);
    const QString cut = fixtures::scratchDir() + "/mft-cut.img";
    QVERIFY(writeFile(cut, image.left(qint64((runs.first().start_u64 + cluster) * clusterBytes + bytes))));
    auto s = scan(cut);
    QVERIFY(s->root());

    QSet<quint64> expected;
    for (quint64 id : fileRecords(pristine->root())) {
        if (id < readable)
            expected.insert(id);
    }
    QCOMPARE(fileRecords(s->root()), expected);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(quint64(s->h->display.unreadableRecords_u32), records - readable);
    // The reader's code for the short read of the cut cluster, as a one-cluster read gives it.
    QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_READ));
}

void TestNtfsReads::saveWritesTheClustersBeforeTheCut_data()
{
    QTest::addColumn<int>("cluster"); // of the file's first run
    QTest::addColumn<int>("bytes");   // of that cluster left on the image
    QTest::addColumn<bool>("whole");  // the save succeeds
    QTest::newRow("inside the run") << 5 << 1000 << false;
    QTest::newRow("at the run's first cluster") << 0 << 0 << false;
    // 50000 bytes end 848 bytes into cluster 12: only the two sectors that hold them are read.
    QTest::newRow("after the sectors of the last bytes") << 12 << 1024 << true;
    QTest::newRow("inside the sectors of the last bytes") << 12 << 600 << false;
}

void TestNtfsReads::saveWritesTheClustersBeforeTheCut()
{
    QFETCH(int, cluster);
    QFETCH(int, bytes);
    QFETCH(bool, whole);
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    auto pristine = scan(img);
    STRUCTURE_ELEMENT* big = findByPath(pristine->root(), "big.bin");
    QVERIFY(big && big->size_u64 == 50000);
    const QByteArray image = readFile(img);
    EXTENT run;
    QVERIFY(firstDataRun(image, *pristine->ntfs, big->id_u64, &run));
    const quint64 clusterBytes = quint64(pristine->ntfs->m_getClusterSectors_u32()) * 512;
    QVERIFY(run.length_u64 * clusterBytes >= big->size_u64); // one run: one stretch

    const QString cut = fixtures::scratchDir() + "/data-cut.img";
    QVERIFY(writeFile(cut, image.left(qint64((run.start_u64 + cluster) * clusterBytes + bytes))));
    auto s = scan(cut);
    STRUCTURE_ELEMENT* e = findByPath(s->root(), "big.bin");
    QVERIFY(e);
    s->h->status.errorCode_u32 = 0;
    quint32 result = ~0u;
    const QByteArray got = s->h->save(*s->ntfs, e, &result);
    const QByteArray content = toolOutput("ntfscat", {"-i", QString::number(big->id_u64), img});
    QCOMPARE(content.size(), 50000);
    if (whole) {
        QCOMPARE(result, 0u);
        QVERIFY(got == content);
        return;
    }
    QCOMPARE(result, quint32(ERR_READ_ON_SAVE));
    QCOMPARE(s->h->status.errorCode_u32.load(), quint32(ERR_READ));
    QVERIFY(got == content.left(qint64(cluster * clusterBytes)));
}

QTEST_GUILESS_MAIN(TestNtfsReads)
#include "tst_ntfsreads.moc"
