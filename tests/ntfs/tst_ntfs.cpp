// The NTFS engine on volumes made by mkntfs and filled by ntfscp and ntfs-3g: what it lists
// against Sleuth Kit's fls, what it saves against ntfscat and icat, found partitions set up
// from their MFT, hand-damaged records that must end in an error or a partial tree, and
// records without an unnamed $DATA, empty only when no attribute list names one elsewhere.

#include "engine/fs/NTFSClass.h"
#include "engine/fs/NTFSRecord.h"
#include "engine/fs/NTFSRunList.h"
#include "tests/common/FailingSource.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/ElementTree.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HandPatch.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Stands for "not known" throughout these tests: a found partition's engine is built with it in
// place of the values it has yet to work out, a file whose data is lost has it as its size, and an
// element carrying it as id is not looked up by record number.
constexpr quint64 ALL_ONES = ~quint64(0);
// The default filter of scan(). The comparisons with fls need it, since that listing holds hidden,
// system and deleted files too.
constexpr quint16 SHOW_ALL = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;

// The engine for the boot sector at sector `start` of `image`; null when it cannot be read.
std::unique_ptr<NTFSClass> engineFromBoot(const QString& image, quint64 start = 0)
{
    QFile f(image);
    // Sector numbers in these tests count 512 bytes, so sector 2048 is byte 1048576 of the image.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(start * 512)))
        return nullptr;
    return ntfsEngineFromBootSector(f.read(512), start);
}

// One finished scan with everything it needs to stay alive. The elements reached through root()
// belong to the tree that the destructor frees, so a pointer taken from it must not outlive the
// Scan. Members go in reverse order, which destroys the engine before the harness it is attached
// to.
struct Scan {
    std::unique_ptr<EngineHarness> h;
    std::unique_ptr<NTFSClass> ntfs;
    // Starts as a failure value, so a scan that never ran cannot pass a comparison with 0.
    quint32 result = ~0u;
    // Null when no engine could be made; the tree stays owned by the Scan.
    STRUCTURE_ELEMENT* root() const { return ntfs ? ntfs->m_getRootElem_pSE() : nullptr; }
    ~Scan()
    {
        // The tree has to be freed here, in the destructor's body, while the engine that hands out
        // its root still exists. The call takes the address of a pointer, hence the local copy.
        if (ntfs) {
            STRUCTURE_ELEMENT* r = ntfs->m_getRootElem_pSE();
            AbstractFileSystemClass::m_freeElemTree_u32(&r);
        }
    }
};

// Builds harness and engine for a volume that starts at sector 0 of the image, then runs one of
// the two scans. Filter and scan type go into the status before the engine is attached and
// started. The scan's return value is kept in result for the caller to judge, because some tests
// expect an error.
std::unique_ptr<Scan> scan(const QString& image, quint16 filter = SHOW_ALL, bool advanced = false)
{
    auto s = std::make_unique<Scan>();
    s->h = std::make_unique<EngineHarness>(image);
    s->h->status.elemFilter_u16 = filter;
    s->h->status.partScanType_u8 = advanced ? 1 : 0;
    // Any equal pair of totals will do: the scan counts down from it, and listsWhatSleuthKitLists
    // checks that what is left never ends above the total.
    s->h->display.total_u64 = 1000;
    s->h->display.totalLeft_u64 = 1000;
    s->ntfs = engineFromBoot(image);
    // Without an engine the caller still gets a Scan, with result at ~0u and a null root.
    if (!s->ntfs)
        return s;
    s->h->attach(*s->ntfs);
    s->result = advanced ? s->ntfs->m_scanDetectedPartitionAdvanced_u32() : s->ntfs->m_scanDetectedPartitionSimple_u32();
    return s;
}

// Saves one element through the harness that belongs to the same scan; the bytes come back as the
// return value and the engine's code in result.
QByteArray save(Scan& s, STRUCTURE_ELEMENT* e, quint32* result) { return s.h->save(*s.ntfs, e, result); }

// One line of an fls listing. The record number is not held here, as it is the key under which
// readFls stores the entry.
struct FlsEntry {
    bool dir = false;
    bool deleted = false;
    quint64 size = 0;
    QString path;
};

// fls -r -p -l: "r/r 64-128-2:<TAB>path<TAB>4 times<TAB>size...", deleted with " * ".
QMultiHash<quint64, FlsEntry> readFls(const QString& path)
{
    // A multi-hash, because a file with hard links has a line for each of its names, all under the
    // same record number.
    QMultiHash<quint64, FlsEntry> entries;
    for (const QByteArray& raw : readFile(path).split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        // The size is the seventh field, after the head, the path and four times. Shorter lines,
        // such as the empty one after the last line break, are skipped.
        if (f.size() < 7)
            continue;
        QString head = f.at(0);
        FlsEntry e;
        // The star must be looked for before the next step strips it. "r/r * 64-128-2:" then
        // becomes "r/r 64-128-2", whose first word gives the type and whose last word gives the
        // record.
        e.deleted = head.contains(QLatin1String(" * "));
        head.remove(QLatin1Char('*')).remove(QLatin1Char(':'));
        const QStringList words = head.simplified().split(QLatin1Char(' '));
        // The letter after the slash decides, so "d/d" is a folder and "r/r" a file.
        e.dir = words.first().endsWith(QLatin1Char('d'));
        e.path = f.at(1);
        e.size = f.at(6).toULongLong();
        // Metadata files, named streams and Sleuth Kit's own folders are no user files.
        if (e.path.startsWith(QLatin1Char('$')) || e.path.contains(QLatin1Char(':')))
            continue;
        // The key is the part before the first hyphen: "64-128-2" is stored under record 64,
        // without attribute type and id.
        entries.insert(words.last().section(QLatin1Char('-'), 0, 0).toULongLong(), e);
    }
    return entries;
}

// The element of `path`; a file with several names (hard links) is listed under one of them,
// so the others are looked up by their record number in the fls listing.
STRUCTURE_ELEMENT* elementFor(STRUCTURE_ELEMENT* root, const QString& image, const QString& path)
{
    if (STRUCTURE_ELEMENT* e = findByPath(root, path))
        return e;
    const QMultiHash<quint64, FlsEntry> fls = readFls(image + QStringLiteral(".fls"));
    // Reached when the tree lists the file under another of its names. The path is turned into a
    // record number, and the tree is searched for that number. If a path stands in the listing for
    // more than one record, the loop goes on to the next one that has an element.
    for (auto it = fls.constBegin(); it != fls.constEnd(); ++it) {
        if (it.value().path != path)
            continue;
        // A depth-first walk with its own stack. Folders are passed through but never returned, so
        // the result is a file or null.
        QList<STRUCTURE_ELEMENT*> todo{root};
        while (!todo.isEmpty()) {
            STRUCTURE_ELEMENT* e = todo.takeLast();
            if (e->id_u64 == it.key() && !e->isDir_u8)
                return e;
            for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE)
                todo.append(c);
        }
    }
    return nullptr;
}

// Patches one MFT record of an image copy as the engine sees it (after the fix-up) and
// writes it back in its on-disk form.
struct RecordPatcher {
    // The whole image in memory. Patches change this copy, and the test writes it to a scratch
    // file afterwards.
    QByteArray image;
    quint32 recordSize = 0;

    // Sectors count from the start of the image. The change gets a pointer to the record's first
    // byte, so its offsets are offsets within the record. A record that would reach past the end
    // of the image is left alone and reported with false.
    bool patch(quint64 sector, const std::function<void(unsigned char*)>& change)
    {
        const qint64 at = qint64(sector * 512);
        if (at + recordSize > image.size())
            return false;
        patchNtfsRecord(reinterpret_cast<unsigned char*>(image.data() + at), change);
        return true;
    }
};

// Offset of the first attribute of `type` in a fixed-up record, or 0.
quint32 attributeAt(const unsigned char* rec, quint32 size, quint32 type, int nth = 0)
{
    // Bytes 20 and 21 of a record head hold, low byte first, the offset of its first attribute.
    ntfsrec::AttributeWalker w(ByteView(rec, size), quint32(rec[20] | rec[21] << 8));
    ntfsrec::Attribute a;
    while (w.next(&a)) {
        // The count goes down only on a matching type, because the second half is not evaluated
        // otherwise. With nth = 1 the first match lowers it to 0 and the second match is returned.
        if (a.type == type && nth-- == 0)
            return a.offset;
    }
    // Zero cannot be a real answer, as the record head lies there, so callers can use the result
    // as a condition.
    return 0;
}

} // namespace

// Qt Test runs each slot once per row that the slot of the same name with _data sets up. Tests
// that damage a volume change a copy in memory and write it to the scratch folder, so the fixtures
// stay intact for the tests that follow.
class TestNtfs : public QObject {
    Q_OBJECT

private slots:
    void bootSectorCodes_data();
    void bootSectorCodes();
    void bootSectorTest();
    void runListDecoding_data();
    void runListDecoding();
    void listsWhatSleuthKitLists_data();
    void listsWhatSleuthKitLists();
    void filterChoosesHiddenSystemAndDeleted_data();
    void filterChoosesHiddenSystemAndDeleted();
    void savesMatchNtfscat_data();
    void savesMatchNtfscat();
    void deletedFileIsSavedLikeIcat();
    void stopGivesPartialTree();
    void foundPartitionFromMftRecord_data();
    void foundPartitionFromMftRecord();
    void healthTellsMftFromMirror_data();
    void healthTellsMftFromMirror();
    void recordsOfNtfs30AreNumberedByTheirPlace_data();
    void recordsOfNtfs30AreNumberedByTheirPlace();
    void foreignSectorSizeIsRefused();
    void parentLoopsEndUnderUnknown();
    void damagedRecordsEndInErrorOrPartialTree_data();
    void damagedRecordsEndInErrorOrPartialTree();
    void lostExtensionRecord_data();
    void lostExtensionRecord();
    void fileWithoutDataIsEmptyOnlyWhenNothingNamesData_data();
    void fileWithoutDataIsEmptyOnlyWhenNothingNamesData();
    void dosOnlyNameNamesNothingInEitherScan_data();
    void dosOnlyNameNamesNothingInEitherScan();
    void folderNamedInAnExtensionRecord_data();
    void folderNamedInAnExtensionRecord();
    void unreadableMftRecordsAreSkipped_data();
    void unreadableMftRecordsAreSkipped();
};

// The cluster code is one byte: up to 0x80 it is the number of sectors, above that a negative
// power. 0xF8 is -8 as a signed byte, which gives 2^8 = 256 sectors or 128 KiB. The clusterBytes
// column feeds only the record size check, so it need not match the code in its row.
void TestNtfs::bootSectorCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("clusterBytes");
    QTest::addColumn<quint32>("sectors");
    QTest::addColumn<quint32>("recordBytes");
    QTest::newRow("8 sectors, 0xF6 record") << 8 << 4096u << 8u << 1024u;
    QTest::newRow("64 KiB clusters") << 0x80 << 65536u << 128u << 1024u;
    QTest::newRow("128 KiB clusters: 2^-v byte") << 0xF8 << 131072u << 256u << 1024u;
    QTest::newRow("2 MiB clusters") << 0xF4 << 4096u << 4096u << 1024u;
    // As a signed byte 255 would be -1, or 2 sectors, but it has to come out as 0. The
    // found-partition tests pass this value to the engine as the cluster code that is not known
    // yet.
    QTest::newRow("unknown 255") << 255 << 4096u << 0u << 1024u;
    QTest::newRow("not a power of two") << 3 << 4096u << 0u << 1024u;
    QTest::newRow("zero") << 0 << 4096u << 0u << 1024u;
}

void TestNtfs::bootSectorCodes()
{
    QFETCH(int, code);
    QFETCH(quint32, clusterBytes);
    QFETCH(quint32, sectors);
    QFETCH(quint32, recordBytes);
    QCOMPARE(NTFSClass::m_clusterSectors_u32(quint8(code)), sectors);
    // 0xF6 is -10 as a signed byte, so a record has 2^10 = 1024 bytes whatever the cluster size
    // is; that is why all rows expect the same number.
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(0xF6, clusterBytes), recordBytes);
    // Size codes: clusters when positive, 2^-v bytes when negative, else refused.
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(2, 4096), 8192u);
    // Only the low byte of the code counts. This one comes with zeros above it and the next one
    // with its sign extended, and both must be read as negative: 2^10 = 1024 here and 2^12 = 4096
    // there.
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(0x000000F6, 512), 1024u);
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(0xFFFFFFF4, 512), 4096u);
    // 0xEF is -17, and 2^17 = 131072 bytes is over the accepted range.
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(0xEF, 512), 0u);  // 128 KiB records
    // 0xF8 is -8, and 256 bytes would be less than a sector.
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(0xF8, 512), 0u);  // 256-byte records
    // Three clusters of 512 bytes give 1536, which is no power of two.
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(3, 512), 0u);     // 1536 bytes
    QCOMPARE(NTFSClass::m_sizeFromCode_u32(0, 4096), 0u);
    // No division by a zero record size.
    NTFSClass tiny(0, 1000, 8, 4, 8, 256, 4096);
    QCOMPARE(tiny.m_getRecordCount_u64(), quint64(0));
}

// The steps share one buffer, and each change stays in it for the next. Byte 1 is therefore put
// back to 0x52 before the sector size is changed, so that the second refusal can only come from
// the sector size.
void TestNtfs::bootSectorTest()
{
    REQUIRE_FIXTURE(image, "ntfs", "c4k.img");
    QByteArray boot = readFile(image).left(512);
    auto* s = reinterpret_cast<unsigned char*>(boot.data());
    QCOMPARE(NTFSClass::m_checkBootSector_u8(s), quint8(FS_NTFS));
    std::memcpy(s + 3, "MSWIN4.1", 8); // the OEM text is not looked at
    QCOMPARE(NTFSClass::m_checkBootSector_u8(s), quint8(FS_NTFS));
    s[1] = 0x58;
    QCOMPARE(NTFSClass::m_checkBootSector_u8(s), quint8(0));
    s[1] = 0x52;
    // Bytes 11 and 12 hold the bytes per sector. A sector size of 4096 is refused here, and
    // foreignSectorSizeIsRefused checks what a scan makes of such a volume.
    put16(s + 11, 4096);
    QCOMPARE(NTFSClass::m_checkBootSector_u8(s), quint8(0));
    QCOMPARE(NTFSClass::m_checkBootSector_u8(nullptr), quint8(0));
}

// A run starts with a header byte: its low nibble is the number of length bytes, its high nibble
// the number of offset bytes. The offset is signed and counts from the start of the previous run;
// a zero header ends the list. The expected extents are written as "start+length" in clusters.
void TestNtfs::runListDecoding_data()
{
    QTest::addColumn<QByteArray>("runs");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("extents");
    const quint64 s = NTFSRunList::SPARSE;
    // Header 21 means one length byte and two offset bytes: 0x18 = 24 clusters from 0x5634 =
    // 22068.
    QTest::newRow("two byte offset") << QByteArray::fromHex("2118345600") << int(NTFSRunList::Ok) << QString("22068+24");
    // The first run has 5 clusters at 0x1000 = 4096. The second has offset byte F0, which is -16,
    // so its 3 clusters start at 4080.
    QTest::newRow("negative offset") << QByteArray::fromHex("210500101103F000") << int(NTFSRunList::Ok)
                                     << QString("4096+5 4080+3");
    // Header 01 has no offset bytes, which makes 7 sparse clusters. They do not move the base for
    // the next run: its offset 1 counts from 32 and gives 33.
    QTest::newRow("sparse run") << QByteArray::fromHex("110420010711020100") << int(NTFSRunList::Ok)
                                << QString("32+4 %1+7 33+2").arg(s);
    // Nine offset bytes do not fit a 64-bit number, so the header is refused. The extent decoded
    // before it is kept, as in the other failing rows.
    QTest::newRow("nibble 9") << QByteArray::fromHex("1104209101") << int(NTFSRunList::BadHeader) << QString("32+4");
    // Header 31 asks for four more bytes and none are left.
    QTest::newRow("past its attribute") << QByteArray::fromHex("11042031") << int(NTFSRunList::Truncated) << QString("32+4");
    QTest::newRow("no end byte") << QByteArray::fromHex("110420") << int(NTFSRunList::Truncated) << QString("32+4");
    // C0 is -64, which counted from cluster 32 would lead to -32.
    QTest::newRow("below cluster 0") << QByteArray::fromHex("1104201101C000") << int(NTFSRunList::BadCluster)
                                     << QString("32+4");
}

void TestNtfs::runListDecoding()
{
    QFETCH(QByteArray, runs);
    QFETCH(int, result);
    QFETCH(QString, extents);
    QList<EXTENT> out;
    // Result and extents are compared separately, because a list that breaks off must report its
    // error and still hand over the runs before the break.
    QCOMPARE(int(NTFSRunList::decode(ByteView(runs.constData(), size_t(runs.size())), &out)), result);
    QStringList got;
    for (const EXTENT& e : out)
        got << QStringLiteral("%1+%2").arg(e.start_u64).arg(e.length_u64);
    QCOMPARE(got.join(QLatin1Char(' ')), extents);
}

// The cluster sizes put the record on either side of a cluster: a 1 KiB record spans two clusters
// of 512 bytes, shares one of 4 KiB with three others and one of 64 KiB with 63 others.
void TestNtfs::listsWhatSleuthKitLists_data()
{
    QTest::addColumn<QString>("image");
    QTest::newRow("4 KiB clusters") << "c4k.img";
    QTest::newRow("512-byte clusters, 1 KiB records") << "c512.img";
    QTest::newRow("64 KiB clusters") << "c64k.img";
}

// Compares in both directions by record number: what fls lists must be in the tree, and what the
// tree holds must be in fls. A file with several names has one element, so its path need only be
// among the names fls gives for that record.
void TestNtfs::listsWhatSleuthKitLists()
{
    QFETCH(QString, image);
    REQUIRE_FIXTURE(path, "ntfs", image);
    REQUIRE_FIXTURE(flsPath, "ntfs", image + ".fls");
    const QMultiHash<quint64, FlsEntry> fls = readFls(flsPath);
    // An empty listing would let the loop over it pass without checking anything.
    QVERIFY(!fls.isEmpty());
    auto s = scan(path);
    QCOMPARE(s->result, 0u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));
    QHash<quint64, STRUCTURE_ELEMENT*> byId;
    for (STRUCTURE_ELEMENT* e : qAsConst(all)) {
        // Elements with the unknown id would all fall on one key, so they are kept out of the
        // index.
        if (e->id_u64 != ALL_ONES)
            byId.insert(e->id_u64, e);
    }

    // Every file and folder fls lists is there, under one of its names, with its size.
    for (auto it = fls.constBegin(); it != fls.constEnd(); ++it) {
        STRUCTURE_ELEMENT* e = byId.value(it.key());
        QVERIFY2(e, qPrintable(it.value().path));
        QStringList names;
        for (const FlsEntry& f : fls.values(it.key()))
            names << f.path;
        QVERIFY2(names.contains(pathOf(e)), qPrintable(pathOf(e) + " not in " + names.join(',')));
        QCOMPARE(bool(e->isDir_u8), it.value().dir);
        QCOMPARE(bool(e->isDeleted_u8), it.value().deleted);
        // Sizes are compared for files only.
        if (!e->isDir_u8)
            QCOMPARE(e->size_u64, it.value().size);
    }
    // And nothing else below the root but the metadata files.
    for (STRUCTURE_ELEMENT* e : qAsConst(all)) {
        // Records below 16 are NTFS's own metadata files, and readFls drops paths that start with
        // a dollar sign. Both are left out here, or they would count as extra elements.
        if (e->id_u64 >= 16 && e->id_u64 != ALL_ONES && !pathOf(e).startsWith(QLatin1Char('$')))
            QVERIFY2(fls.contains(e->id_u64), qPrintable(pathOf(e)));
    }
    // On an intact volume every parent can be found, so nothing may end up in the folder for lost
    // ones.
    QVERIFY(!findByPath(s->root(), "Unknown"));
    // The counter is unsigned: taking off more than the total would wrap it round to a huge value,
    // which this comparison catches.
    QVERIFY(s->h->display.totalLeft_u64 <= s->h->display.total_u64);
    QVERIFY(s->h->display.fileCount_u32 > 0 && s->h->display.dirCount_u32 > 0);
}

// A file that is both hidden and system is listed as soon as one of its two flags is in the
// filter, as the "hidden+system" rows show, while a file with neither attribute does not depend on
// the filter.
void TestNtfs::filterChoosesHiddenSystemAndDeleted_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("listed");
    QTest::newRow("hidden with FILTER_HIDDEN") << int(FILTER_HIDDEN) << "hidden.txt" << true;
    QTest::newRow("hidden without") << int(FILTER_SYSTEM | FILTER_READONLY) << "hidden.txt" << false;
    QTest::newRow("hidden+system with FILTER_SYSTEM") << int(FILTER_SYSTEM) << "hidsys.txt" << true;
    QTest::newRow("hidden+system with neither") << int(FILTER_READONLY | FILTER_DELETED) << "hidsys.txt" << false;
    QTest::newRow("system without") << int(FILTER_HIDDEN) << "system.txt" << false;
    QTest::newRow("plain file always") << 0 << "small.txt" << true;
    QTest::newRow("deleted with FILTER_DELETED") << int(FILTER_DELETED) << "docs/gone.bin" << true;
    QTest::newRow("deleted without") << int(FILTER_HIDDEN | FILTER_SYSTEM) << "docs/gone.bin" << false;
    QTest::newRow("file of a deleted folder") << int(FILTER_DELETED) << "olddir/inner.txt" << true;
    // Its base record is left out; its extension records must not bring it back by a link name.
    QTest::newRow("hidden, names in extension records") << int(FILTER_SYSTEM) << "link_with" << false;
}

void TestNtfs::filterChoosesHiddenSystemAndDeleted()
{
    QFETCH(int, filter);
    QFETCH(QString, path);
    QFETCH(bool, listed);
    REQUIRE_FIXTURE(image, "ntfs", "c4k.img");
    auto s = scan(image, quint16(filter));
    QCOMPARE(s->result, 0u);
    // A tree line ends in a tab and the path, so the tab ties the match to the start of the path.
    // The end stays open: "link_with" matches any link name that begins like this.
    const QStringList lines = treeLines(s->root()).filter(QLatin1Char('\t') + path);
    QCOMPARE(!lines.isEmpty(), listed);
    // The root folder's own record never becomes an element.
    QVERIFY(!findByPath(s->root(), "."));
}

// The word "swapped" after an image name is not part of the file name. The test cuts it off to
// find the fixture and then makes the changed copy itself.
void TestNtfs::savesMatchNtfscat_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("path");
    QTest::newRow("resident") << "c4k.img" << "small.txt";
    QTest::newRow("non-resident with a named stream") << "c4k.img" << "big.bin";
    QTest::newRow("in a folder") << "c4k.img" << "docs/sub/data.bin";
    QTest::newRow("fragmented a") << "c4k.img" << "frag_a.bin";
    QTest::newRow("fragmented b") << "c4k.img" << "frag_b.bin";
    QTest::newRow("attribute list") << "c4k.img" << "linked.bin";
    QTest::newRow("named streams beside") << "c4k.img" << "streams.txt";
    QTest::newRow("compressed text") << "c4k.img" << "comp/text.txt";
    QTest::newRow("compressed mixed") << "c4k.img" << "comp/mixed.bin";
    QTest::newRow("compressed tiny") << "c4k.img" << "comp/tiny.txt";
    QTest::newRow("compressed folder, incompressible") << "c4k.img" << "comp/random.bin";
    QTest::newRow("sparse") << "c4k.img" << "sparse.bin";
    QTest::newRow("records over two clusters") << "c512.img" << "a/b/c/three.bin";
    QTest::newRow("512-byte clusters") << "c512.img" << "top.txt";
    QTest::newRow("64 KiB clusters") << "c64k.img" << "big64.bin";
    QTest::newRow("64 KiB, made by ntfs-3g") << "c64k.img" << "dir64/inside.bin";
    QTest::newRow("128 KiB clusters") << "c128k.img" << "big128.bin";
    QTest::newRow("data in extension records") << "adv.img" << "frag.bin";
    QTest::newRow("extension records out of VCN order") << "adv.img swapped" << "frag.bin";
}

void TestNtfs::savesMatchNtfscat()
{
    QFETCH(QString, image);
    QFETCH(QString, path);
    // adv.img is the volume of the advanced-scan tests, read here by the simple scan; in its
    // "swapped" copy the first two extension records that hold $DATA of the file trade
    // places, so that the MFT walk meets its fragments out of VCN order.
    const QString family = image.startsWith(QLatin1String("adv.img")) ? QStringLiteral("ntfsadv") : QStringLiteral("ntfs");
    REQUIRE_FIXTURE(original, family, image.section(QLatin1Char(' '), 0, 0));
    QString img = original;
    if (image.endsWith(QLatin1String(" swapped"))) {
        auto pristine = scan(original);
        const STRUCTURE_ELEMENT* file = findByPath(pristine->root(), path);
        QVERIFY(file);
        QByteArray bytes = readFile(original);
        const quint32 size = pristine->ntfs->m_getRecordSize_u32();
        QList<qint64> extensions;
        // Looks for the first two records that belong to the file and hold a $DATA attribute. The
        // position comes from the engine, so it is also right where $MFT is not in one piece.
        for (quint64 r = 0; r < pristine->ntfs->m_getRecordCount_u64() && extensions.size() < 2; ++r) {
            const qint64 at = qint64(pristine->ntfs->m_recordToSector_u64(r) * 512);
            QByteArray rec = bytes.mid(int(at), int(size));
            auto* p = reinterpret_cast<unsigned char*>(rec.data());
            // The 48 bits at offset 32 name the base record of an extension record. They do not
            // lie at the end of a sector, so they can be read before the fix-up is undone. The
            // length is checked first because mid() returns fewer bytes at the end of the image.
            const bool extension = rec.size() == int(size) && ByteView(p, size).le48(32) == file->id_u64;
            // The fix-up works in place, on the copy cut out above. The swap below moves the
            // records in their on-disk form, so they need no new fix-up.
            if (extension && ntfsrec::applyFixup(p, size) && attributeAt(p, size, 0x80))
                extensions << at;
        }
        QCOMPARE(extensions.size(), 2);
        const QByteArray first = bytes.mid(int(extensions[0]), int(size));
        bytes.replace(int(extensions[0]), int(size), bytes.mid(int(extensions[1]), int(size)));
        bytes.replace(int(extensions[1]), int(size), first);
        img = fixtures::scratchDir() + QStringLiteral("/swapped.img");
        QVERIFY(writeFile(img, bytes));
    }
    auto s = scan(img);
    STRUCTURE_ELEMENT* e = elementFor(s->root(), img, path);
    QVERIFY2(e, qPrintable(path));
    // The tool reads the unchanged volume. In the swapped copy the file's attribute list still
    // names the old places of the two records, so it cannot serve as the reference.
    const QByteArray expected = toolOutput("ntfscat", {"-i", QString::number(e->id_u64), original});
    QCOMPARE(quint64(expected.size()), e->size_u64);
    // The save counts down from this value. It is set to the file's size so that the check at the
    // end can ask for exactly 0.
    s->h->display.selectedSizeLeft_u64 = e->size_u64;
    quint32 result = ~0u;
    const QByteArray got = save(*s, e, &result);
    QCOMPARE(result, 0u);
    // The sizes come first, since a mismatch then prints two numbers; the comparison of the
    // contents prints none.
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QCOMPARE(quint64(s->h->display.selectedSizeLeft_u64), quint64(0));
    QCOMPARE(quint64(s->h->display.currentSizeLeft_u64), quint64(0));
}

// Covers a deleted file in a live folder, a file in a deleted folder and a small deleted file in
// the root. icat is given the record number, so it does not depend on how the path was put
// together.
void TestNtfs::deletedFileIsSavedLikeIcat()
{
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    auto s = scan(img);
    for (const char* path : {"docs/gone.bin", "olddir/inner.txt", "gone_small.txt"}) {
        STRUCTURE_ELEMENT* e = findByPath(s->root(), path);
        QVERIFY2(e && e->isDeleted_u8, path);
        quint32 result = ~0u;
        const QByteArray got = save(*s, e, &result);
        QCOMPARE(result, 0u);
        QVERIFY2(got == toolOutput("icat", {img, QString::number(e->id_u64)}), path);
    }
}

void TestNtfs::stopGivesPartialTree()
{
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    EngineHarness h(img);
    auto ntfs = engineFromBoot(img);
    h.attach(*ntfs);
    // Set before the scan starts, so the scan meets the stop request at once. It still returns 0;
    // the stop is reported through the status, and the tree holds at least its root.
    h.status.stopped_u8 = 1;
    QCOMPARE(ntfs->m_scanDetectedPartitionSimple_u32(), 0u);
    QCOMPARE(quint32(h.status.errorCode_u32), quint32(ERR_STOPPED));
    STRUCTURE_ELEMENT* root = ntfs->m_getRootElem_pSE();
    // Record 5 is the root folder of an NTFS volume. The tree is freed by hand below because no
    // Scan owns it.
    QVERIFY(root && root->isRoot_u8 && root->id_u64 == 5);
    AbstractFileSystemClass::m_freeElemTree_u32(&root);
}

// Each row says from which of the two "$MFT" records the engine starts, whether the mirror may be
// used, and what is wiped beforehand. Starting from the copy without leave to use it must be
// refused, whether or not the real record is still there.
void TestNtfs::foundPartitionFromMftRecord_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("copy");      // 0: the $MFT record, 1: its copy in $MFTMirr
    QTest::addColumn<bool>("useMirror");
    // 1: record 0 of $MFT and the backup boot sector zeroed; 2: the copy of record 0 zeroed;
    // 3: as 2, with $MFT cut to the records its copy holds (as a fresh volume's is)
    QTest::addColumn<int>("wipe");
    QTest::addColumn<bool>("ok");
    QTest::newRow("8 KiB clusters, $MFT") << "found8k" << 0 << false << 0 << true;
    QTest::newRow("8 KiB clusters, $MFTMirr copy") << "found8k" << 1 << true << 0 << true;
    QTest::newRow("8 KiB clusters, copy refused") << "found8k" << 1 << false << 0 << false;
    QTest::newRow("4 KiB clusters, $MFT") << "found4k" << 0 << false << 0 << true;
    QTest::newRow("4 KiB clusters, $MFTMirr copy") << "found4k" << 1 << true << 0 << true;
    // With 8 KiB clusters the copy holds "$Bitmap" as well and no other record 0 is left.
    QTest::newRow("8 KiB clusters, $MFT start gone, copy") << "found8k" << 1 << true << 1 << true;
    QTest::newRow("8 KiB clusters, $MFT start gone, copy refused") << "found8k" << 1 << false << 1 << false;
    QTest::newRow("4 KiB clusters, $MFT start gone, copy") << "found4k" << 1 << true << 1 << true;
    QTest::newRow("4 KiB clusters, $MFT start gone, copy refused") << "found4k" << 1 << false << 1 << false;
    QTest::newRow("8 KiB clusters, copy gone, $MFT") << "found8k" << 0 << false << 2 << true;
    QTest::newRow("64 KiB clusters, $MFT") << "found64k" << 0 << false << 0 << true;
    QTest::newRow("64 KiB clusters, copy gone, $MFT") << "found64k" << 0 << false << 2 << true;
    // Nothing past the copy's records tells the two apart: the record stays the real $MFT.
    QTest::newRow("64 KiB clusters, copy gone, $MFT as long as its copy") << "found64k" << 0 << false << 3 << true;
}

void TestNtfs::foundPartitionFromMftRecord()
{
    QFETCH(QString, image);
    QFETCH(int, copy);
    QFETCH(bool, useMirror);
    QFETCH(int, wipe);
    QFETCH(bool, ok);
    const bool wipeMft = wipe == 1;
    REQUIRE_FIXTURE(intact, "ntfs", image + ".img");
    REQUIRE_FIXTURE(bitmapPath, "ntfs", image + ".bitmap");
    REQUIRE_FIXTURE(contentPath, "ntfs", image + ".bin");
    const quint64 bitmapBytes = readFile(bitmapPath).trimmed().toULongLong();
    QVERIFY(bitmapBytes > 0);
    // Sectors per cluster for each image: 64 KiB are 128 sectors, 8 KiB are 16 and 4 KiB are 8.
    const quint32 sectors = image == QLatin1String("found64k") ? 128 : image == QLatin1String("found8k") ? 16 : 8;

    // The sectors a whole-drive search takes for "$MFT": the record itself and its copy.
    QByteArray disk = readFile(intact);
    QList<quint64> hits;
    for (int at = 0; at + 512 <= disk.size(); at += 512) {
        const auto* sector = reinterpret_cast<const unsigned char*>(disk.constData() + at);
        if (NTFSClass::m_getRecordName_QS(sector) == QLatin1String("$MFT"))
            hits << quint64(at / 512);
    }
    // The hits are in disk order, and the rest of the test relies on it: index 0 is the real $MFT
    // record and index 1 its copy, which is also how the copy column picks one. A third hit or a
    // missing one would upset that.
    QCOMPARE(hits.size(), 2);
    QString img = intact;
    if (wipe >= 2) {
        const qint64 mirror = qint64(hits.at(1)) * 512;
        std::fill(disk.begin() + mirror, disk.begin() + mirror + 1024, 0);
    }
    if (wipe == 3) {
        // Sizes of $MFT's $DATA down to 64 records, and record 64 gone with them.
        const qint64 mft = qint64(hits.at(0)) * 512;
        bool cut = false;
        patchNtfsRecord(reinterpret_cast<unsigned char*>(disk.data() + mft), [&](unsigned char* rec) {
            const ByteView v(rec, 1024);
            // Walks the attributes by their lengths. A length of 0 ends the walk, which would
            // otherwise stay in place, and the limit of 64 bytes keeps the fields at offsets 48
            // and 56 inside the record.
            for (quint32 at = v.le16(20); at + 64 <= 1024 && v.le32(at + 4) > 0; at += v.le32(at + 4)) {
                // Type 0x80 is $DATA, and a 1 in byte 8 marks it as non-resident; only then do the
                // fields below hold sizes.
                if (v.le32(at) == 0x80 && rec[at + 8] == 1) {
                    // 64 records of 1024 bytes are 65536 bytes, exactly one cluster of 64 KiB. The
                    // run list is left as it was.
                    put32(rec + at + 48, 64 * 1024); // real size
                    put32(rec + at + 56, 64 * 1024); // initialised size
                    cut = true;
                    break;
                }
            }
        });
        QVERIFY(cut);
        std::fill(disk.begin() + mft + 64 * 1024, disk.begin() + mft + 65 * 1024, 0);
        // 8 MiB more in front, so the record could also lie where the copy would.
        disk.prepend(QByteArray(8 * 1024 * 1024, 0));
        // The hits were found before the bytes were put in front: 8 MiB are 16384 sectors. The
        // volume's start moves by the same amount, from 2048 to 18432.
        for (quint64& hit : hits)
            hit += 16384;
    }
    const quint64 volumeStart = wipe == 3 ? 2048 + 16384 : 2048;
    if (wipe >= 2) {
        img = fixtures::scratchDir() + QStringLiteral("/found-wiped.img");
        QVERIFY(writeFile(img, disk));
    }
    if (wipeMft) {
        const qint64 mft = qint64(hits.at(0)) * 512;
        // Only record 0 goes. The records after it stay, and the advanced scan further down has to
        // find them without it. The hits still fit, because nothing is put in front of the disk in
        // this case.
        std::fill(disk.begin() + mft, disk.begin() + mft + 1024, 0);
        // The volume ends 1 MiB before the disk does; its last sector is the backup boot sector.
        std::fill(disk.end() - 1024 * 1024 - 512, disk.end() - 1024 * 1024, 0);
        img = fixtures::scratchDir() + QStringLiteral("/found-wiped.img");
        QVERIFY(writeFile(img, disk));
    }
    const QString log = fixtures::scratchDir() + QStringLiteral("/found.log");
    EngineHarness h(img, log);
    h.status.useMftMirror_u8 = useMirror ? 1 : 0;
    h.status.elemFilter_u16 = SHOW_ALL;
    // Only the sector of the found record is known. Cluster size, volume length and the two $MFT
    // positions are passed as unknown, and m_initFoundPart_u32 has to work them out.
    NTFSClass ntfs(hits.at(copy), ALL_ONES, 255, ALL_ONES, ALL_ONES, ~0u, ~0u);
    h.attach(ntfs);
    DRIVE_INFO part;
    part.partIndex_u8 = 3;
    // The drive is opened around the direct calls to set-up, health check and saving, and closed
    // again before a scan is started. Keep to this pairing when adding calls.
    QVERIFY(h.io.m_openDrive_u32() == 0);
    const quint32 result = ntfs.m_initFoundPart_u32(&part);
    h.io.m_closeDrive_u32();
    // Checked before the refused rows return: the start of the volume must be known even when the
    // copy may not be used.
    QCOMPARE(part.startSector_u64, volumeStart);
    if (!ok) {
        QCOMPARE(result, ~0u);
        h.logger.m_setLogFile_u32(log + QStringLiteral(".rest"), &h.status); // closes and flushes
        QVERIFY(readFile(log).contains("\r\n (NC) INIT FOUND PART OK, DON'T USE MFT COPY \r\n"));
        return;
    }
    QCOMPARE(result, 0u);
    QCOMPARE(part.clusterSize_u32, sectors);
    // The volume's bitmap has one bit per cluster, so its bytes times 8 give the clusters. A
    // bitmap of 1000 bytes with 16 sectors per cluster stands for 128000 sectors.
    QCOMPARE(part.sectorCount_u64, bitmapBytes * 8 * sectors);
    QCOMPARE(part.name_QS, QStringLiteral("Partition 3 NTFS"));
    QCOMPARE(ntfs.m_getPartStart_u64(), volumeStart);
    QCOMPARE(ntfs.m_getRecordSize_u32(), 1024u);
    if (wipe == 3)
        return; // the file's record went with the cut

    QVERIFY(h.io.m_openDrive_u32() == 0);
    // 2 means that $MFT itself can be read, 1 that only its copy can. Losing the copy alone leaves
    // it at 2.
    QCOMPARE(ntfs.m_checkHealth_u8(), quint8(wipeMft ? 1 : 2));
    h.io.m_closeDrive_u32();
    // Without record 0 only the advanced scan finds the records; saves then go by record sector.
    h.status.partScanType_u8 = wipeMft ? 1 : 0;
    QCOMPARE(wipeMft ? ntfs.m_scanFoundPartitionAdvanced_u32() : ntfs.m_scanFoundPartitionSimple_u32(), 0u);
    STRUCTURE_ELEMENT* root = ntfs.m_getRootElem_pSE();
    if (wipeMft) {
        // The same listing as the intact volume's, set up from its own $MFT record.
        EngineHarness ih(intact);
        ih.status.elemFilter_u16 = SHOW_ALL;
        // A second engine on the untouched image gives the reference. The whole listing is
        // compared, so a record lost along with record 0 would show.
        NTFSClass whole(hits.at(0), ALL_ONES, 255, ALL_ONES, ALL_ONES, ~0u, ~0u);
        ih.attach(whole);
        DRIVE_INFO wholePart;
        QVERIFY(ih.io.m_openDrive_u32() == 0);
        QCOMPARE(whole.m_initFoundPart_u32(&wholePart), 0u);
        ih.io.m_closeDrive_u32();
        QCOMPARE(whole.m_scanFoundPartitionAdvanced_u32(), 0u);
        STRUCTURE_ELEMENT* wholeRoot = whole.m_getRootElem_pSE();
        const QStringList expected = treeLines(wholeRoot);
        // The lines are already copied out as text, so this tree can go before the comparison. It
        // has no Scan to free it.
        AbstractFileSystemClass::m_freeElemTree_u32(&wholeRoot);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(treeLines(root), expected);
    }
    STRUCTURE_ELEMENT* e = findByPath(root, "found.bin");
    QVERIFY(e);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    h.io.m_openDrive_u32();
    QCOMPARE(ntfs.m_saveFile_u32(&out, e), 0u);
    h.io.m_closeDrive_u32();
    QVERIFY(out.data() == readFile(contentPath));
    AbstractFileSystemClass::m_freeElemTree_u32(&root);
}

void TestNtfs::healthTellsMftFromMirror_data()
{
    QTest::addColumn<bool>("wipeMft");
    QTest::addColumn<bool>("wipeMirror");
    QTest::addColumn<int>("health");
    QTest::newRow("intact") << false << false << 2;
    QTest::newRow("only the copy") << true << false << 1;
    QTest::newRow("neither") << true << true << 0;
}

void TestNtfs::healthTellsMftFromMirror()
{
    QFETCH(bool, wipeMft);
    QFETCH(bool, wipeMirror);
    QFETCH(int, health);
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    QByteArray disk = readFile(img);
    // Made from the intact image only to learn where $MFT and its copy start. The volume begins at
    // byte 0 of the file, so cluster number times cluster size is the offset to wipe.
    auto probe = engineFromBoot(img);
    const qint64 cb = qint64(probe->m_getClusterSectors_u32()) * 512;
    // Zeroing the first 512 bytes of record 0 is enough to make it unreadable as a record; its
    // second half and the records behind it stay.
    if (wipeMft)
        std::fill(disk.begin() + qint64(probe->m_getMftCluster_u64()) * cb, disk.begin() + qint64(probe->m_getMftCluster_u64()) * cb + 512, 0);
    if (wipeMirror)
        std::fill(disk.begin() + qint64(probe->m_getMftMirrCluster_u64()) * cb, disk.begin() + qint64(probe->m_getMftMirrCluster_u64()) * cb + 512, 0);
    const QString copy = fixtures::scratchDir() + "/health.img";
    QVERIFY(writeFile(copy, disk));
    EngineHarness h(copy);
    auto ntfs = engineFromBoot(copy);
    h.attach(*ntfs);
    h.io.m_openDrive_u32();
    QCOMPARE(int(ntfs->m_checkHealth_u8()), health);
    h.io.m_closeDrive_u32();
}

void TestNtfs::recordsOfNtfs30AreNumberedByTheirPlace_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::newRow("simple scan") << false;
    QTest::newRow("advanced scan") << true;
}

// NTFS 3.0 record heads carry no record number: each record is numbered by its place in $MFT.
// Both scans list the volume as they list its NTFS 3.1 twin, under the same record numbers,
// and every file saves as it was put in, streams.bin from the extension record that holds
// its content.
void TestNtfs::recordsOfNtfs30AreNumberedByTheirPlace()
{
    // The tree lines carry type, deleted flag, size and path but no record numbers, so equal
    // listings alone would not prove the numbering. For the files saved below, ids and extents are
    // compared with the twin's as well.
    QFETCH(bool, advanced);
    REQUIRE_FIXTURE(v31, "ntfs30", "v31.img");
    REQUIRE_FIXTURE(v30, "ntfs30", "v30.img");
    auto twin = scan(v31, SHOW_ALL, advanced);
    auto s = scan(v30, SHOW_ALL, advanced);
    QCOMPARE(twin->result, 0u);
    QCOMPARE(s->result, 0u);
    const QStringList lines = treeLines(s->root());
    QCOMPARE(lines, treeLines(twin->root()));
    // A deleted file of 3000 bytes must be in the listing; otherwise two trees that both lack it
    // would still be equal.
    QVERIFY(lines.contains(QStringLiteral("F\t1\t3000\tgone.txt")));
    // Cuts off ".img" and adds the folder of the original files, so "v31.img" leads to "v31.src/".
    const QString src = v31.left(v31.size() - 4) + QStringLiteral(".src/");
    // linked.bin is listed under one of its 81 names, whichever its records give first.
    QString linkedName = QStringLiteral("linked.bin");
    for (const STRUCTURE_ELEMENT* e = s->root()->firstChild_pSE; e; e = e->next_pSE)
        if (e->name_QS.startsWith(QLatin1String("link_with_a_rather_long_name_number_")))
            linkedName = e->name_QS;
    for (const char* path : {"docs/readme.txt", "docs/sub/data.bin", "big.bin", "linked.bin", "streams.bin"}) {
        // The tree is asked for the name it lists, but the content is compared with the source
        // file under its own name, which for linked.bin can differ.
        const QString listed = qstrcmp(path, "linked.bin") == 0 ? linkedName : QString::fromLatin1(path);
        STRUCTURE_ELEMENT* e = findByPath(s->root(), listed);
        const STRUCTURE_ELEMENT* t = findByPath(twin->root(), listed);
        QVERIFY2(e && t, qPrintable(listed));
        QCOMPARE(e->id_u64, t->id_u64);
        QCOMPARE(e->extents_QL.size(), t->extents_QL.size());
        for (int i = 0; i < e->extents_QL.size(); ++i) {
            QCOMPARE(e->extents_QL.at(i).start_u64, t->extents_QL.at(i).start_u64);
            QCOMPARE(e->extents_QL.at(i).length_u64, t->extents_QL.at(i).length_u64);
        }
        quint32 result = ~0u;
        QVERIFY2(save(*s, e, &result) == readFile(src + QString::fromLatin1(path)), path);
        QCOMPARE(result, 0u);
    }
}

void TestNtfs::foreignSectorSizeIsRefused()
{
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    QByteArray disk = readFile(img);
    put16(reinterpret_cast<unsigned char*>(disk.data()) + 11, 4096);
    const QString copy = fixtures::scratchDir() + "/sector4k.img";
    QVERIFY(writeFile(copy, disk));
    auto s = scan(copy);
    // Nothing of it can be read, and the scan says so.
    QCOMPARE(s->result, quint32(ERR_FILE_SYSTEM_UNREADABLE));
    QVERIFY(s->root() && !s->root()->firstChild_pSE);
}

void TestNtfs::parentLoopsEndUnderUnknown()
{
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    auto pristine = scan(img);
    STRUCTURE_ELEMENT* docs = findByPath(pristine->root(), "docs");
    STRUCTURE_ELEMENT* sub = findByPath(pristine->root(), "docs/sub");
    STRUCTURE_ELEMENT* deeper = findByPath(pristine->root(), "docs/sub/deeper");
    QVERIFY(docs && sub && deeper);
    // Records are located through the pristine scan and patched in a copy of the image; the
    // damaged copy is scanned only after all changes are in.
    RecordPatcher p{readFile(img), pristine->ntfs->m_getRecordSize_u32()};
    const quint32 size = p.recordSize;
    // Writes a new parent into each $FILE_NAME of the element's record, so that no second name
    // still leads to the old folder. The loop ends when attributeAt returns 0 because there is no
    // further name.
    auto setParent = [&](STRUCTURE_ELEMENT* e, quint64 parent) {
        return p.patch(pristine->ntfs->m_recordToSector_u64(e->id_u64), [&](unsigned char* rec) {
            for (int n = 0; quint32 at = attributeAt(rec, size, 0x30, n); ++n) {
                // Bytes 20 and 21 of a resident attribute give the offset of its content. That of
                // a name begins with the parent's record number in 6 bytes, low byte first; the
                // two bytes of sequence number after it are not touched.
                unsigned char* content = rec + at + (rec[at + 20] | rec[at + 21] << 8);
                for (int i = 0; i < 6; ++i)
                    content[i] = quint8(parent >> (8 * i));
            }
        });
    };
    // docs and docs/sub name each other as parent; docs/sub/deeper names itself.
    QVERIFY(setParent(docs, sub->id_u64));
    // One write for docs closes the first loop, as docs/sub already names docs as its parent. This
    // one makes a loop of a single folder.
    QVERIFY(setParent(deeper, deeper->id_u64));
    const QString copy = fixtures::scratchDir() + "/loops.img";
    QVERIFY(writeFile(copy, p.image));

    auto s = scan(copy);
    QCOMPARE(s->result, 0u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));
    STRUCTURE_ELEMENT* unknown = findByPath(s->root(), "Unknown");
    QVERIFY(unknown);
    // The folder for lost elements hangs directly below the root and is its last child.
    QVERIFY(unknown->parent_pSE == s->root() && !unknown->next_pSE);
    bool sawDeeper = false;
    bool sawLeaf = false;
    for (STRUCTURE_ELEMENT* e : qAsConst(all)) {
        sawDeeper |= pathOf(e) == QLatin1String("Unknown/deeper");
        sawLeaf |= pathOf(e) == QLatin1String("Unknown/deeper/leaf.txt");
    }
    QVERIFY(sawDeeper && sawLeaf);
    // The loop's files are still there, below "Unknown".
    QVERIFY(treeLines(s->root()).filter(QStringLiteral("Unknown/")).filter(QStringLiteral("data.bin")).size() == 1);
}

// Each damage is paired with a file that has the part it spoils: small.txt for resident content,
// linked.bin for an attribute list, the large files for run lists. Rows with saving 0 leave open
// whether a file remains, but if one is saved without error its content still has to be right.
void TestNtfs::damagedRecordsEndInErrorOrPartialTree_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("saving"); // 0 any result, 1 must fail, 2 must succeed
    QTest::newRow("fix-up count too large") << "big.bin" << "usa-count" << 1;
    QTest::newRow("fix-up array outside the record") << "big.bin" << "usa-offset" << 1;
    QTest::newRow("attribute length 0") << "big.bin" << "length-zero" << 0;
    QTest::newRow("attribute longer than the record") << "docs/readme.txt" << "length-huge" << 0;
    QTest::newRow("run list past its attribute") << "big.bin" << "runs-past-end" << 1;
    QTest::newRow("run header nibble 9") << "frag_a.bin" << "run-nibble" << 1;
    QTest::newRow("resident content past its attribute") << "small.txt" << "content-past-end" << 1;
    QTest::newRow("name longer than its attribute") << "hidden.txt" << "name-past-end" << 0;
    QTest::newRow("attribute's own name past the attribute") << "big.bin" << "attr-name-past-end" << 1;
    QTest::newRow("attribute list entry of length 0") << "linked.bin" << "list-entry-zero" << 0;
    QTest::newRow("encrypted data") << "big.bin" << "encrypted" << 1;
    QTest::newRow("initialised size below the size") << "docs/sub/data.bin" << "short-init" << 2;
}

void TestNtfs::damagedRecordsEndInErrorOrPartialTree()
{
    QFETCH(QString, path);
    QFETCH(QString, damage);
    QFETCH(int, saving);
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    auto pristine = scan(img);
    // linked.bin can be listed under another of its names, so a search by path alone may miss it.
    STRUCTURE_ELEMENT* target = elementFor(pristine->root(), img, path);
    QVERIFY(target);
    const quint64 id = target->id_u64;
    RecordPatcher p{readFile(img), pristine->ntfs->m_getRecordSize_u32()};
    const quint32 size = p.recordSize;
    const quint64 sector = pristine->ntfs->m_recordToSector_u64(id);
    const quint64 clusterBytes = quint64(pristine->ntfs->m_getClusterSectors_u32()) * 512;

    bool patched = false;
    // These two fields are written straight into the on-disk form, because the patch helper needs
    // them itself to put the fix-up back. A count of 0x7FFF stands for 65534 bytes of array, and
    // the offset 0x3FF8 is 16376; both lie far outside a record of 1 KiB.
    if (damage == QLatin1String("usa-count") || damage == QLatin1String("usa-offset")) {
        auto* rec = reinterpret_cast<unsigned char*>(p.image.data() + sector * 512);
        put16(rec + (damage == QLatin1String("usa-count") ? 6 : 4), damage == QLatin1String("usa-count") ? 0x7FFF : 0x3FF8);
        patched = true;
    } else if (damage == QLatin1String("list-entry-zero")) {
        // The list of linked.bin lives in a cluster of its own: zero the length of entry 2.
        QByteArray rec = p.image.mid(qint64(sector * 512), qint64(size));
        QVERIFY(ntfsrec::applyFixup(reinterpret_cast<unsigned char*>(rec.data()), size));
        const auto* r = reinterpret_cast<const unsigned char*>(rec.constData());
        const quint32 at = attributeAt(r, size, 0x20);
        QVERIFY(at && r[at + 8]);
        QList<EXTENT> runs;
        // The walker is set on the attribute itself and told to begin at offset 0, so its first
        // step returns the list attribute with its run list.
        ntfsrec::AttributeWalker w(ByteView(r + at, size - at), 0);
        ntfsrec::Attribute a;
        QVERIFY(w.next(&a));
        NTFSRunList::decode(a.runList, &runs);
        QVERIFY(!runs.isEmpty());
        unsigned char* list = reinterpret_cast<unsigned char*>(p.image.data() + runs.first().start_u64 * clusterBytes);
        // Bytes 4 and 5 of a list entry are its length, which leads to the next entry. With a
        // first entry of 32 bytes the zero goes to offset 36, and a reader that moves on by this
        // length would never get past it.
        const quint16 first = quint16(list[4] | list[5] << 8);
        put16(list + first + 4, 0);
        patched = true;
    } else {
        patched = p.patch(sector, [&](unsigned char* rec) {
            if (damage == QLatin1String("length-zero")) {
                // Hits the first attribute of the record, whichever it is, so none of the
                // attributes behind it can be reached by its length.
                put32(rec + (rec[20] | rec[21] << 8) + 4, 0);
            } else if (damage == QLatin1String("length-huge")) {
                put32(rec + attributeAt(rec, size, 0x30) + 4, 0x10000);
            } else if (damage == QLatin1String("runs-past-end") || damage == QLatin1String("run-nibble")) {
                const quint32 at = attributeAt(rec, size, 0x80);
                const quint32 length = quint32(rec[at + 4] | rec[at + 5] << 8);
                if (damage == QLatin1String("runs-past-end")) {
                    // The run list now begins two bytes before the end of the attribute. Header
                    // 0x44 asks for four length and four offset bytes, but only one byte is left.
                    put16(rec + at + 32, quint16(length - 2));
                    rec[at + length - 2] = 0x44;
                    rec[at + length - 1] = 0x01;
                } else {
                    // Overwrites the first header of the run list; a high nibble of 9 is the same
                    // error as in the "nibble 9" row of runListDecoding_data.
                    rec[at + (rec[at + 32] | rec[at + 33] << 8)] = 0x91;
                }
            } else if (damage == QLatin1String("content-past-end")) {
                put32(rec + attributeAt(rec, size, 0x80) + 16, 0xFFFF);
            } else if (damage == QLatin1String("name-past-end")) {
                const quint32 at = attributeAt(rec, size, 0x30);
                // Byte 64 of the name's content is its length in characters. 255 characters take
                // 510 bytes, more than the attribute has.
                rec[at + (rec[at + 20] | rec[at + 21] << 8) + 64] = 255;
            } else if (damage == QLatin1String("attr-name-past-end")) {
                // The unnamed $DATA gets a name of 4 characters that starts 4 bytes before its end.
                const quint32 at = attributeAt(rec, size, 0x80);
                rec[at + 9] = 4;
                put16(rec + at + 10, quint16((rec[at + 4] | rec[at + 5] << 8) - 4));
            } else if (damage == QLatin1String("short-init")) {
                // The initialised size is a 64-bit field at offset 56, written here in two halves.
                put32(rec + attributeAt(rec, size, 0x80) + 56, 5000);
                put32(rec + attributeAt(rec, size, 0x80) + 60, 0);
            } else if (damage == QLatin1String("encrypted")) {
                const quint32 at = attributeAt(rec, size, 0x80);
                // Adds the encrypted flag to the attribute's flags and keeps the others.
                put16(rec + at + 12, quint16(rec[at + 12] | rec[at + 13] << 8 | 0x4000));
            }
        });
    }
    QVERIFY(patched);
    const QString copy = fixtures::scratchDir() + "/damaged-" + damage + ".img";
    QVERIFY(writeFile(copy, p.image));

    auto s = scan(copy);
    // Damage to a single record must not turn the whole scan into a failure.
    QCOMPARE(s->result, 0u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));
    QVERIFY(findByPath(s->root(), "docs/sub/data.bin")); // the rest of the volume is still read
    STRUCTURE_ELEMENT* e = nullptr;
    // Looked up by record number, as the damage may have cost the file its name or its place in
    // the tree.
    for (STRUCTURE_ELEMENT* x : qAsConst(all)) {
        if (x->id_u64 == id && !x->isDir_u8)
            e = x;
    }
    if (!e || e->size_u64 == ALL_ONES)
        return; // the damaged record gave no file: a partial tree
    // Clears what the scan may have left in the status, so that the save is judged by its own
    // result.
    s->h->status.errorCode_u32 = 0;
    quint32 result = ~0u;
    const QByteArray got = save(*s, e, &result);
    if (saving == 1)
        QVERIFY2(result != 0, qPrintable(damage));
    if (saving == 2)
        QCOMPARE(result, 0u);
    // Also holds for rows where any result is allowed: a save that reports success must deliver
    // the content of the undamaged file.
    if (result == 0 && damage != QLatin1String("short-init"))
        QVERIFY(got == toolOutput("ntfscat", {"-i", QString::number(id), img}));
    if (damage == QLatin1String("short-init")) {
        // Past the initialised size the file reads as zeros, whatever its clusters hold.
        QCOMPARE(got.size(), 20000);
        QVERIFY(got.left(5000) == toolOutput("ntfscat", {"-i", QString::number(id), img}).left(5000));
        QVERIFY(got.mid(5000) == QByteArray(15000, '\0'));
    }
}

void TestNtfs::lostExtensionRecord_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<int>("type"); // of the attribute the zeroed extension record held
    for (bool advanced : {false, true}) {
        const char* scan = advanced ? "advanced" : "simple";
        // The file is still there, under "Unknown", and saved whole.
        QTest::addRow("%s: the record of its name", scan) << advanced << 0x30;
        // A middle extent of its data is unknown: no save may fill it with zeros.
        QTest::addRow("%s: a record of its data", scan) << advanced << 0x80;
    }
}

// Finds an extension record of frag.bin that holds the wanted attribute type, zeroes it and scans
// the copy. A lost name moves the file to "Unknown", while lost data has to make the save fail.
void TestNtfs::lostExtensionRecord()
{
    QFETCH(bool, advanced);
    QFETCH(int, type);
    REQUIRE_FIXTURE(img, "ntfsadv", "adv.img");
    auto pristine = scan(img);
    const STRUCTURE_ELEMENT* file = findByPath(pristine->root(), "frag.bin");
    QVERIFY(file);
    const quint64 id = file->id_u64;
    QByteArray bytes = readFile(img);
    const quint32 size = pristine->ntfs->m_getRecordSize_u32();
    qint64 lost = -1;
    for (quint64 r = 0; r < pristine->ntfs->m_getRecordCount_u64() && lost < 0; ++r) {
        const qint64 at = qint64(pristine->ntfs->m_recordToSector_u64(r) * 512);
        QByteArray rec = bytes.mid(int(at), int(size));
        auto* p = reinterpret_cast<unsigned char*>(rec.data());
        // The copy in rec is what the fix-up changes; the untouched bytes of the image keep their
        // on-disk form.
        if (rec.size() == int(size) && ByteView(p, size).le48(32) == id && ntfsrec::applyFixup(p, size) &&
            attributeAt(p, size, quint32(type)))
            lost = at;
    }
    QVERIFY(lost >= 0);
    bytes.replace(int(lost), int(size), QByteArray(int(size), '\0'));
    const QString copy = fixtures::scratchDir() + QStringLiteral("/lost-extension.img");
    QVERIFY(writeFile(copy, bytes));

    auto s = scan(copy, SHOW_ALL, advanced);
    QCOMPARE(s->result, 0u);
    // With its name gone the file is listed as "File" and its record number. The damage to its
    // data leaves the name alone, so it is still found by path.
    STRUCTURE_ELEMENT* e = findByPath(s->root(), type == 0x30 ? QStringLiteral("Unknown/File%1").arg(id) : QStringLiteral("frag.bin"));
    QVERIFY(e);
    QCOMPARE(e->id_u64, id);
    QCOMPARE(e->isDeleted_u8, quint8(0));
    quint32 result = ~0u;
    const QByteArray got = save(*s, e, &result);
    if (type == 0x80) {
        // The error is the whole point here: writing a file with a gap and reporting success would
        // hide the loss.
        QCOMPARE(result, quint32(ERR_READ_ON_SAVE));
        return;
    }
    QCOMPARE(result, 0u);
    QVERIFY(got == toolOutput("ntfscat", {"-i", QString::number(id), img}));
}

void TestNtfs::fileWithoutDataIsEmptyOnlyWhenNothingNamesData_data()
{
    QTest::addColumn<quint32>("type");      // what the resident $DATA of small.txt becomes
    QTest::addColumn<quint32>("listNames"); // for an attribute list: the type its entry names
    QTest::addColumn<bool>("empty");        // else the size stays unknown and saving fails
    QTest::newRow("no data, no list") << 0x100u << 0u << true;
    QTest::newRow("list naming only a name") << 0x20u << 0x30u << true;
    // The data lives in a record that is gone: nothing may claim the file is empty.
    QTest::newRow("list naming data elsewhere") << 0x20u << 0x80u << false;
}

// Retypes the resident $DATA of small.txt in place, so the record keeps its layout but has no
// $DATA of its own. The result then depends on whether an attribute list in the record names data
// elsewhere.
void TestNtfs::fileWithoutDataIsEmptyOnlyWhenNothingNamesData()
{
    QFETCH(quint32, type);
    QFETCH(quint32, listNames);
    QFETCH(bool, empty);
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    auto pristine = scan(img);
    STRUCTURE_ELEMENT* target = findByPath(pristine->root(), "small.txt");
    QVERIFY(target);
    const quint64 id = target->id_u64;
    RecordPatcher p{readFile(img), pristine->ntfs->m_getRecordSize_u32()};
    QVERIFY(p.patch(pristine->ntfs->m_recordToSector_u64(id), [&](unsigned char* rec) {
        const quint32 at = attributeAt(rec, p.recordSize, 0x80);
        put32(rec + at, type);
        if (type != 0x20)
            return;
        // One list entry of 32 bytes: type, length, no name, VCN 0, record 40.
        unsigned char* entry = rec + at + (rec[at + 20] | rec[at + 21] << 8);
        // The list entry takes the place of the old content, so the attribute must have room for
        // 32 bytes. The entry's name offset is 26, right behind its fixed fields, and the last
        // write sets the content length at offset 16 of the attribute to match.
        memset(entry, 0, 32);
        put32(entry, listNames);
        put16(entry + 4, 32);
        entry[7] = 26;
        put32(entry + 16, 40);
        put32(rec + at + 16, 32);
    }));
    const QString copy = fixtures::scratchDir() + QStringLiteral("/nodata-%1-%2.img").arg(type).arg(listNames);
    QVERIFY(writeFile(copy, p.image));

    auto s = scan(copy);
    QCOMPARE(s->result, 0u);
    STRUCTURE_ELEMENT* e = findByPath(s->root(), "small.txt");
    QVERIFY(e);
    // An unknown size must not be shown as 0, or the user would take a lost file for an empty one.
    QCOMPARE(e->size_u64, empty ? 0 : ALL_ONES);
    quint32 result = ~0u;
    const QByteArray got = save(*s, e, &result);
    // Saving succeeds exactly when the file is known to be empty; in neither case may any bytes be
    // written.
    QCOMPARE(result == 0, empty);
    QVERIFY(got.isEmpty());
}

void TestNtfs::dosOnlyNameNamesNothingInEitherScan_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<quint8>("nameSpace"); // of the only $FILE_NAME of small.txt
    QTest::addColumn<bool>("listed");
    for (bool advanced : {false, true}) {
        const char* scan = advanced ? "advanced" : "simple";
        QTest::addRow("%s, Win32 name", scan) << advanced << quint8(1) << true;
        QTest::addRow("%s, Win32 and DOS name", scan) << advanced << quint8(3) << true;
        QTest::addRow("%s, DOS name only", scan) << advanced << quint8(2) << false;
    }
}

void TestNtfs::dosOnlyNameNamesNothingInEitherScan()
{
    QFETCH(bool, advanced);
    QFETCH(quint8, nameSpace);
    QFETCH(bool, listed);
    REQUIRE_FIXTURE(img, "ntfs", "c4k.img");
    auto pristine = scan(img);
    const STRUCTURE_ELEMENT* target = findByPath(pristine->root(), "small.txt");
    QVERIFY(target);
    RecordPatcher p{readFile(img), pristine->ntfs->m_getRecordSize_u32()};
    QVERIFY(p.patch(pristine->ntfs->m_recordToSector_u64(target->id_u64), [&](unsigned char* rec) {
        const quint32 at = attributeAt(rec, p.recordSize, 0x30);
        // Makes sure that the record has exactly one name, since a second one would still list the
        // file. On failure the macro leaves just this lambda, before the byte is changed.
        QVERIFY(at != 0 && attributeAt(rec, p.recordSize, 0x30, 1) == 0);
        // Byte 65 of the name's content is its name space, right behind the length of the name: 1
        // is Win32, 2 is DOS and 3 is both.
        rec[at + (rec[at + 20] | rec[at + 21] << 8) + 65] = nameSpace;
    }));
    const QString copy = fixtures::scratchDir() + QStringLiteral("/namespace-%1-%2.img").arg(advanced).arg(nameSpace);
    QVERIFY(writeFile(copy, p.image));

    auto s = scan(copy, SHOW_ALL, advanced);
    QCOMPARE(s->result, 0u);
    QCOMPARE(findByPath(s->root(), "small.txt") != nullptr, listed);
    // Nothing else takes its place: the record has no name to list it by.
    QCOMPARE(treeLines(s->root()).size(), treeLines(scan(img, SHOW_ALL, advanced)->root()).size() - (listed ? 0 : 1));
}

void TestNtfs::folderNamedInAnExtensionRecord_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<bool>("found");       // set up from its MFT, the boot sector wiped
    QTest::addColumn<bool>("nameFirst");   // the record of the name trades places with the base record
    for (bool advanced : {false, true}) {
        const char* scan = advanced ? "advanced" : "simple";
        QTest::addRow("%s", scan) << advanced << false << false;
        QTest::addRow("%s, name record met first", scan) << advanced << false << true;
        QTest::addRow("%s, found partition", scan) << advanced << true << false;
    }
}

// Works on a folder whose name lies in an extension record and not in its base record. The name
// has to find its way to the folder in both scans, in either order of the two records, and on a
// partition set up from its MFT.
void TestNtfs::folderNamedInAnExtensionRecord()
{
    QFETCH(bool, advanced);
    QFETCH(bool, found);
    QFETCH(bool, nameFirst);
    REQUIRE_FIXTURE(img, "ntfs", "dirlist.img");
    REQUIRE_FIXTURE(flsPath, "ntfs", "dirlist.img.fls");
    const QMultiHash<quint64, FlsEntry> fls = readFls(flsPath);
    quint64 bigId = ALL_ONES;
    for (auto it = fls.constBegin(); it != fls.constEnd(); ++it) {
        if (it.value().path == QLatin1String("big"))
            bigId = it.key();
    }
    QVERIFY(bigId != ALL_ONES);

    QByteArray bytes = readFile(img);
    if (nameFirst) {
        // The scans meet the records in the order they lie: put the one holding the folder's
        // name where its base record was, and the base record in its place.
        auto engine = engineFromBoot(img);
        QVERIFY(engine);
        const quint32 size = engine->m_getRecordSize_u32();
        // Record positions are counted straight from the start of $MFT, which holds as long as the
        // records touched here lie in its first piece.
        const qint64 mft = qint64(engine->m_getMftCluster_u64() * engine->m_getClusterSectors_u32() * 512);
        qint64 named = -1;
        // Starts behind the base record, so the name record found lies after it and the swap
        // brings it in front.
        for (quint64 r = bigId + 1; r < bigId + 64 && named < 0; ++r) {
            QByteArray rec = bytes.mid(int(mft + qint64(r * size)), int(size));
            auto* p = reinterpret_cast<unsigned char*>(rec.data());
            if (ByteView(p, size).le48(32) == bigId && ntfsrec::applyFixup(p, size) && attributeAt(p, size, 0x30))
                named = mft + qint64(r * size);
        }
        QVERIFY(named >= 0);
        const qint64 base = mft + qint64(bigId * size);
        const QByteArray baseRecord = bytes.mid(int(base), int(size));
        bytes.replace(int(base), int(size), bytes.mid(int(named), int(size)));
        bytes.replace(int(named), int(size), baseRecord);
    }
    if (found) {
        bytes.prepend(QByteArray(1024 * 1024, '\0'));
        // Wipes the megabyte in front and the 512 bytes behind it, which are the volume's boot
        // sector. The partition can then be found only through its records, and its start must
        // come out as sector 2048.
        std::fill(bytes.begin(), bytes.begin() + 1024 * 1024 + 512, '\0');
    }
    const QString copy = fixtures::scratchDir() + QStringLiteral("/dirlist-%1%2%3.img").arg(advanced).arg(found).arg(nameFirst);
    QVERIFY(writeFile(copy, bytes));

    std::unique_ptr<Scan> s;
    if (found) {
        quint64 mftRecord = ALL_ONES;
        for (int at = 0; at + 512 <= bytes.size() && mftRecord == ALL_ONES; at += 512) {
            if (NTFSClass::m_getRecordName_QS(reinterpret_cast<const unsigned char*>(bytes.constData() + at)) == QLatin1String("$MFT"))
                mftRecord = quint64(at / 512);
        }
        // Put together by hand, because scan() needs a boot sector to build the engine. Holding it
        // in a Scan still leaves the freeing of the tree to the destructor.
        s = std::make_unique<Scan>();
        s->h = std::make_unique<EngineHarness>(copy);
        s->h->status.elemFilter_u16 = SHOW_ALL;
        s->h->status.partScanType_u8 = advanced ? 1 : 0;
        s->ntfs = std::make_unique<NTFSClass>(mftRecord, ALL_ONES, 255, ALL_ONES, ALL_ONES, ~0u, ~0u);
        s->h->attach(*s->ntfs);
        DRIVE_INFO part;
        QVERIFY(s->h->io.m_openDrive_u32() == 0);
        QCOMPARE(s->ntfs->m_initFoundPart_u32(&part), 0u);
        s->h->io.m_closeDrive_u32();
        QCOMPARE(part.startSector_u64, quint64(2048));
        s->result = advanced ? s->ntfs->m_scanFoundPartitionAdvanced_u32() : s->ntfs->m_scanFoundPartitionSimple_u32();
    } else {
        s = scan(copy, SHOW_ALL, advanced);
    }
    QCOMPARE(s->result, 0u);
    QList<STRUCTURE_ELEMENT*> all;
    QVERIFY(collectElements(s->root(), &all));

    // The folder and every entry fls lists in it, live and deleted, at their paths.
    int inBig = 0;
    for (const FlsEntry& f : fls) {
        const STRUCTURE_ELEMENT* e = findByPath(s->root(), f.path);
        QVERIFY2(e, qPrintable(f.path));
        QCOMPARE(bool(e->isDir_u8), f.dir);
        QCOMPARE(bool(e->isDeleted_u8), f.deleted);
        if (!f.dir)
            QCOMPARE(e->size_u64, f.size);
        inBig += f.path.startsWith(QLatin1String("big/"));
    }
    // Guards against a fixture whose folder is nearly empty, with which the loop above would prove
    // little.
    QVERIFY(inBig > 12);
    // This is how a folder without a known name would be listed, so its absence shows that the
    // name was matched to the folder.
    QVERIFY(!findByPath(s->root(), QStringLiteral("Unknown/Dir%1").arg(bigId)));
    // Each folder once: no second element of its record as a file, and no file counted for it.
    quint32 files = 0;
    for (const STRUCTURE_ELEMENT* e : qAsConst(all)) {
        QVERIFY2(e->id_u64 != bigId || e->isDir_u8, qPrintable(pathOf(e)));
        files += !e->isDir_u8;
    }
    // The counter shown to the user must agree with the files in the tree. An extension record
    // counted as a file of its own would make it too high.
    QCOMPARE(quint32(s->h->display.fileCount_u32), files);
}

// The sector numbers count within a record, so 0 is its first half and 1 its second. One bad half
// is enough to lose a 1 KiB record, and with 512-byte clusters that half is a cluster of its own.
void TestNtfs::unreadableMftRecordsAreSkipped_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QStringList>("lost");    // files whose records get unreadable sectors
    QTest::addColumn<QList<int>>("sectors"); // which sectors of each record fail
    QTest::addColumn<FailingKind>("kind");
    // However the disk fails: a read that fails whole must not cost the records beside it.
    for (const FailingKind& kind : FailingKind::filesOnly()) {
        const QByteArray name = kind.name();
        QTest::addRow("4 KiB clusters, one sector, %s", name.constData())
            << "c4k.img" << QStringList{"docs/readme.txt"} << QList<int>{0} << kind;
        QTest::addRow("4 KiB clusters, two records wholly, %s", name.constData())
            << "c4k.img" << QStringList{"small.txt", "docs/sub/data.bin"} << QList<int>{0, 1} << kind;
        QTest::addRow("512-byte clusters, second half of a record, %s", name.constData())
            << "c512.img" << QStringList{"a/b/two.txt"} << QList<int>{1} << kind;
    }
}

// Takes the listing of the intact volume, removes the files whose records are to fail, and expects
// exactly the rest from a disk with those sectors unreadable.
void TestNtfs::unreadableMftRecordsAreSkipped()
{
    QFETCH(QString, image);
    QFETCH(QStringList, lost);
    QFETCH(QList<int>, sectors);
    QFETCH(FailingKind, kind);
    REQUIRE_FIXTURE(img, "ntfs", image);
    auto pristine = scan(img);
    QCOMPARE(pristine->result, 0u);
    // Everything but the files whose records cannot be read, the records after them included.
    QStringList expected = treeLines(pristine->root());
    QVector<quint64> bad;
    for (const QString& path : lost) {
        const STRUCTURE_ELEMENT* e = findByPath(pristine->root(), path);
        QVERIFY2(e, qPrintable(path));
        const quint64 first = pristine->ntfs->m_recordToSector_u64(e->id_u64);
        for (int at : sectors)
            bad << first + quint64(at);
        const int before = expected.size();
        // The path is the fourth field of a tree line and is compared whole, so no other file is
        // dropped by a partial match.
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [&](const QString& line) { return line.section(QLatin1Char('\t'), 3) == path; }),
                       expected.end());
        // One line must go per lost file; otherwise the expected listing would be wrong before the
        // scan has even run.
        QCOMPARE(expected.size(), before - 1);
    }
    FailingSource disk(img, bad, kind);
    REQUIRE_READY(disk);
    auto s = scan(disk.path());
    QCOMPARE(s->result, 0u);
    QCOMPARE(treeLines(s->root()), expected);
    // Records are counted, not sectors: two records with both sectors bad make 2, not 4.
    QCOMPARE(quint32(s->h->display.unreadableRecords_u32), quint32(lost.size()));
    // Limits how often the same spot may be asked for again, since repeated requests for bad
    // sectors can make a scan of a failing disk very slow.
    QVERIFY(disk.disk().mostHits() <= kind.mostRequests());
}

// Runs the tests with a core application only, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestNtfs)
#include "tst_ntfs.moc"
