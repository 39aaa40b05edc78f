// Scan files are read as untrusted input: a saved file cut at every byte, and crafted files
// with counts, strings, check states and parent ids that lie, each end in a clean failure
// result (no crash, no hang, nothing leaked) and keep what could be read. Trees of any depth
// go through a file without recursion.
#include "tests/common/Fixtures.h"
#include "tests/scanfile/ScanFileTestSupport.h"

#include "engine/drive/ScanFileIO.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace scantest;

namespace {

// Builds scan files byte by byte and checks what loading them reports and leaves in the drive
// list. The helpers lay out magic, drive record, partition index, partition records and elements
// with the scanfile encoders, so a crafted file differs from a sound one just where a row alters
// it. Tests write such bytes, or a file made by saveScan, to a temporary directory, pass the path
// to loadScan and compare the returned Events and the HardwareInterface with the expected outcome.
// A sound file is loaded next to the broken ones, so that a loader refusing everything would fail
// too.
QByteArray u8(quint8 v) { return QByteArray(1, char(v)); }

// The fields are encoded by the engine's own driveRecordBytes, so the layout is not repeated here.
// Drive, partition and RAW records all go through it, told apart by type.
QByteArray record(quint8 type, quint16 partType, quint64 start, quint64 sectors, const QString& name, const QString& path)
{
    DRIVE_INFO info;
    info.driveType_u8 = type;
    info.driveIndex_u8 = 0;
    info.partType_u16 = partType;
    info.startSector_u64 = start;
    info.sectorCount_u64 = sectors;
    info.name_QS = name;
    info.path_QS = path;
    return scanfile::driveRecordBytes(info);
}

// Folders get a size of all ones, which the expected tree lines show as -1; files get 100. The
// parent id goes both into the element and to elementBytes as an argument, and the two must agree.
QByteArray element(bool dir, quint64 id, quint64 parentId, const QString& name, quint8 state = 0)
{
    STRUCTURE_ELEMENT e;
    e.isDir_u8 = dir ? 1 : 0;
    e.id_u64 = id;
    e.parentId_u64 = parentId;
    e.name_QS = name;
    e.checkState_u8 = state;
    e.size_u64 = dir ? ~quint64(0) : 100;
    return scanfile::elementBytes(e, parentId);
}

// The start of a file naming the image `image` as its drive.
QByteArray header(const QString& image, quint8 partition)
{
    // The last byte decides how the rest is read: 255 announces a whole drive with a partition
    // count next, any other value used here one partition with a scan type byte next.
    return QByteArray(scanfile::MAGIC, scanfile::MAGIC_SIZE) + record(DRIVE_TYPE_IMAGE, 0xFFFF, 0, 3000, QStringLiteral("fat12.img"), image)
           + u8(partition);
}

QByteArray fatPartition(const QString& image) { return record(DRIVE_TYPE_PARTITION, 0x01, 0, 3000, QStringLiteral("(FAT12)"), image); }

// Picks the part of the result that fits the code: tree lines for a partition file, otherwise
// partition names. value(0) gives a null pointer instead of failing when no tree was delivered,
// and a refused file yields the empty list its row expects.
QStringList linesOf(const Events& e)
{
    if (e.code == LOAD_STRUCT_PARTITION)
        return treeLines(e.trees.value(0));
    QStringList names;
    for (const DRIVE_INFO* p : e.partitions)
        names << p->name_QS;
    return names;
}

} // namespace

// Each test makes its own temporary directory and HardwareInterface, so no drive or load state
// passes from one row to the next. Qt Test runs the _data slot first and then the test once per
// row.
class ScanFileHostileTest : public QObject {
    Q_OBJECT

private slots:
    void everyCutOfASavedFileFailsCleanly_data()
    {
        QTest::addColumn<bool>("wholeDrive");
        QTest::newRow("one partition and its tree") << false;
        QTest::newRow("whole drive with a RAW tree") << true;
    }

    // Saves a real scan, then loads each proper prefix of it into the same HardwareInterface, so
    // that damage left by one failed load would show in a later one.
    void everyCutOfASavedFileFailsCleanly()
    {
        QFETCH(bool, wholeDrive);
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, QString(), {image}));
        quint8 part = 0;
        if (wholeDrive) {
            QVERIFY(addRawPartition(hw.m_getDrive_pHDC(0), rawTree({2, 1})));
            // 255 in place of a partition index makes saveScan write the whole drive.
            part = 255;
        } else {
            QVERIFY(scan(hw, 0, 0, 0, 0));
        }
        const QString full = work.filePath(QStringLiteral("full.qvx"));
        // A successful save is expected to give 0 for a whole drive and 2 for one partition; the
        // later tests rely on the same two values.
        QCOMPARE(saveScan(hw, 0, part, full).saveResult, wholeDrive ? 0u : 2u);
        QFile f(full);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        // Guards the loop below: with a very short file it would pass while cutting little more
        // than the header.
        QVERIFY(bytes.size() > 200);

        const QString cut = work.filePath(QStringLiteral("cut.qvx"));
        // Lengths run from 0, the empty file, to one byte short of the whole. The complete file is
        // loaded after the loop, where it must succeed.
        for (int length = 0; length < bytes.size(); ++length) {
            QFile out(cut);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes.left(length));
            // Closing flushes the buffered bytes; loadScan opens the file by its path and would
            // otherwise see fewer than length bytes.
            out.close();
            const Events e = loadScan(hw, cut);
            const QByteArray where = QByteArray::number(length);
            QVERIFY2(e.loaded, where);
            QVERIFY2(!e.ok, where);
            // An early cut is not recognised as a scan file and gives 0xFFFF; a later one is
            // recognised and gives the structure code of its kind, still marked as failed.
            QVERIFY2(e.code == 0xFFFF || e.code == (wholeDrive ? LOAD_STRUCT_DRIVE : LOAD_STRUCT_PARTITION), where);
            if (e.code == 0xFFFF)
                QVERIFY2(!e.record, where);
            // The detected drive must be neither dropped nor added a second time, whichever way
            // the load failed.
            QVERIFY2(hw.m_getDriveCount_u8() == 1, where);
        }
        const Events whole = loadScan(hw, full);
        QVERIFY(whole.ok);
    }

    // Code 0xFFFF means the file was not taken for a scan file. A structure code with ok false and
    // lines that are not empty means the load failed but kept the elements read before the fault.
    void craftedFilesFailCleanly_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("lines");
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat12.img"));

        // One partition: the root, a.txt, folder d holding b.txt.
        const QByteArray one = header(image, 0) + u8(0) + fatPartition(image);
        // Elements find their parents by id: a.txt and d name 0, the root's id, and b.txt names 7,
        // the id of d.
        const QByteArray root = element(true, 0, ~quint64(0), QStringLiteral("root"));
        const QByteArray a = element(false, 5, 0, QStringLiteral("a.txt"));
        const QByteArray d = element(true, 7, 0, QStringLiteral("d"));
        const QByteArray b = element(false, 9, 7, QStringLiteral("b.txt"));
        const QByteArray four = root + a + d + b;
        // Siblings come back in the reverse of their file order: a.txt is written before d but
        // listed after it. The root has no line of its own.
        const QStringList tree = {QStringLiteral("D\t0\t-1\td"), QStringLiteral("F\t0\t100\td/b.txt"), QStringLiteral("F\t0\t100\ta.txt")};
        auto count = [](qint64 n) { return scanfile::be64Bytes(n); };
        // An element without extents ends in its four-byte extent count, so overwriting the last
        // four bytes of a.txt changes that count and nothing else.
        auto withExtents = [&](qint32 n) {
            QByteArray x = a;
            x.replace(x.size() - 4, 4, scanfile::be32Bytes(n));
            return x;
        };
        // Takes its element by value, so root and d stay sound for the other rows. Byte 4 of an
        // element is its check state.
        auto withState = [](QByteArray e, quint8 state) {
            e[4] = char(state);
            return e;
        };
        // Held as an int because the code column is declared as int and Qt Test requires row
        // values of exactly the column's type.
        const int partition = LOAD_STRUCT_PARTITION;
        QTest::newRow("sound file") << one + count(4) + four << partition << true << tree;
        QTest::newRow("wrong magic") << QByteArray("VIPJD1.1") + one.mid(8) + count(4) + four << 0xFFFF << false << QStringList();
        QTest::newRow("header strings never end")
            << QByteArray(scanfile::MAGIC, 8) + QByteArray(44, '\x01') + QByteArray(70000, 'A') << 0xFFFF << false << QStringList();
        QTest::newRow("header without partition index") << header(image, 0).chopped(1) << 0xFFFF << false << QStringList();
        // 2^62 times a record size of 4 bytes or more exceeds 64 bits, so a size check by plain
        // multiplication would wrap. The four elements present are still kept.
        QTest::newRow("element count beyond the file") << one + count(qint64(1) << 62) + four << partition << false << tree;
        QTest::newRow("negative element count") << one + count(-1) + four << partition << false << QStringList();
        QTest::newRow("fewer elements than counted") << one + count(5) + four << partition << false << tree;
        // The fault sits in a.txt, the first element after the root, so nothing is listed, though
        // d and b.txt behind it are sound.
        QTest::newRow("extent count beyond the file")
            << one + count(4) + root + withExtents(0x7FFFFFFF) + d + b << partition << false << QStringList();
        QTest::newRow("negative extent count") << one + count(4) + root + withExtents(-3) + d + b << partition << false << QStringList();
        // Reading ends at d: a.txt before it stays, while b.txt is lost with the folder that would
        // hold it.
        QTest::newRow("check state 3") << one + count(4) + root + a + withState(d, 3) + b << partition << false
                                       << QStringList{QStringLiteral("F\t0\t100\ta.txt")};
        QTest::newRow("check state 255 on the root") << one + count(4) + withState(root, 255) + a + d + b << partition << false
                                                     << QStringList();
        QTest::newRow("name runs to the end of the file")
            << one + count(4) + root + a + d + b.left(STRUCTURE_ELEMENT_FIXED_SIZE + 3) << partition << false
            << QStringList{QStringLiteral("D\t0\t-1\td"), QStringLiteral("F\t0\t100\ta.txt")};
        // An unknown parent is no load failure: b.txt names 99, is left out, and the load still
        // reports success.
        QTest::newRow("parent that was never read")
            << one + count(4) + root + a + d + element(false, 9, 99, QStringLiteral("b.txt")) << partition << true
            << QStringList{QStringLiteral("D\t0\t-1\td"), QStringLiteral("F\t0\t100\ta.txt")};
        // x is its own parent: hung under the root, and what names it stays under it.
        QTest::newRow("folders naming themselves and each other")
            << one + count(4) + root + element(true, 1, 1, QStringLiteral("x")) + element(true, 2, 1, QStringLiteral("y"))
                   + element(true, 1, 2, QStringLiteral("z"))
            << partition << true
            << QStringList{QStringLiteral("D\t0\t-1\tx"), QStringLiteral("D\t0\t-1\tx/y"), QStringLiteral("D\t0\t-1\tx/y/z")};
        QTest::newRow("partition of a type without an engine")
            << header(image, 0) + u8(0) + record(DRIVE_TYPE_PARTITION, 0x83, 0, 3000, QStringLiteral("(Unknown)"), image)
                   + count(4) + four
            << partition << false << QStringList();

        // Whole drive: the FAT12 volume and a RAW pseudo-partition with one group and two files.
        const QByteArray drive = header(image, 255);
        const QByteArray raw = record(DRIVE_TYPE_RAW, 0xFFFF, 0, 3000, QStringLiteral("Partition 1 RAW"), image);
        // The group has id 0 and the root all ones, so f0.jpg with id 0 and parent 0 belongs to
        // the group and is not its own parent.
        const QByteArray rawTree = element(true, ~quint64(0), 0, QStringLiteral("RAW Files"))
                                   + element(true, 0, ~quint64(0), QStringLiteral("Group 0"))
                                   + element(false, 0, 0, QStringLiteral("f0.jpg")) + element(false, 1, 0, QStringLiteral("f1.jpg"));
        // The FAT12 record stores the name "(FAT12)" but is listed under a newly made name; the
        // RAW partition keeps its stored one.
        const QStringList names = {QStringLiteral("Partition 0 FAT12"), QStringLiteral("Partition 1 RAW")};
        const int driveCode = LOAD_STRUCT_DRIVE;
        // A RAW tree's count covers its files alone: 2 for f0.jpg and f1.jpg, although four
        // elements follow. A partition's count includes the root and folders.
        QTest::newRow("sound drive file") << drive + u8(2) + fatPartition(image) + raw + count(2) + rawTree << driveCode << true
                                          << names;
        QTest::newRow("partition count beyond the file")
            << drive + u8(255) + fatPartition(image) + raw + count(2) + rawTree << driveCode << false << names;
        QTest::newRow("RAW element count beyond the file")
            << drive + u8(2) + fatPartition(image) + raw + count(qint64(1) << 40) + rawTree << driveCode << false << names;
        QTest::newRow("negative RAW element count")
            << drive + u8(2) + fatPartition(image) + raw + count(-7) + rawTree << driveCode << false << names;
        // Nothing past the header can be read: no scan file, and nothing is replaced.
        QTest::newRow("partition record cut short")
            << drive + u8(2) + fatPartition(image).left(50) << 0xFFFF << false << QStringList();
        QTest::newRow("drive file without partition count") << drive << 0xFFFF << false << QStringList();
        QTest::newRow("partition file without scan type") << header(image, 0) << 0xFFFF << false << QStringList();
    }

    void craftedFilesFailCleanly()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        QFETCH(bool, ok);
        QFETCH(QStringList, lines);
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral("crafted.qvx"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        // Starts without drives, so a count of 0 after a refused file shows that the load added
        // none.
        HardwareInterface hw;
        const Events e = loadScan(hw, path);
        QVERIFY(e.loaded);
        QCOMPARE(int(e.code), code);
        QCOMPARE(e.ok, ok);
        QCOMPARE(linesOf(e), lines);
        if (code == 0xFFFF)
            QCOMPARE(int(hw.m_getDriveCount_u8()), 0); // the drive list is left as it was
        else // the drive is here: what failed is the file
            QCOMPARE(int(hw.m_getLoadIncomplete_u8()), ok ? 0 : 1);
    }

    // A folder that names itself as its parent would drop everything below it: the load keeps
    // it under the root with all it holds, says how many there were, and a save writes the
    // repaired tree. Both trees a file holds, a partition's and a RAW one, are read this way.
    void aFolderThatIsItsOwnParentIsKeptUnderTheRoot_data()
    {
        QTest::addColumn<bool>("wholeDrive");
        QTest::newRow("partition tree") << false;
        QTest::newRow("RAW tree") << true;
    }
    void aFolderThatIsItsOwnParentIsKeptUnderTheRoot()
    {
        QFETCH(bool, wholeDrive);
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral("loop.qvx"));
        // Root, folder d (its own parent) holding folder e holding b.txt, and a.txt beside d.
        const QByteArray elements = element(true, 0, ~quint64(0), QStringLiteral("root"))
                                    + element(true, 7, 7, QStringLiteral("d")) + element(true, 8, 7, QStringLiteral("e"))
                                    + element(false, 9, 8, QStringLiteral("b.txt")) + element(false, 5, 0, QStringLiteral("a.txt"));
        // The same five elements are announced as 2 in the RAW file, for b.txt and a.txt, and as 5
        // in the partition file.
        QByteArray file;
        if (wholeDrive)
            file = header(image, 255) + u8(1) + record(DRIVE_TYPE_RAW, 0xFFFF, 0, 3000, QStringLiteral("Partition 0 RAW"), image)
                   + scanfile::be64Bytes(2) + elements;
        else
            file = header(image, 0) + u8(0) + fatPartition(image) + scanfile::be64Bytes(5) + elements;
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();

        HardwareInterface hw;
        const Events e = loadScan(hw, path);
        QCOMPARE(int(e.code), int(wholeDrive ? LOAD_STRUCT_DRIVE : LOAD_STRUCT_PARTITION));
        QVERIFY(e.ok);
        // Just d is repaired. Folder e names d by its id 7 and follows it, so it needs no change
        // and is not counted.
        QCOMPARE(hw.m_getLoadRehungFolders_u32(), 1u);
        STRUCTURE_ELEMENT* root = hw.m_getDrive_pHDC(0)->m_getPartition_pLDC(0)->m_getRootElem_pSE();
        const QStringList lines = {QStringLiteral("D\t0\t-1\td"), QStringLiteral("D\t0\t-1\td/e"),
                                   QStringLiteral("F\t0\t100\td/e/b.txt"), QStringLiteral("F\t0\t100\ta.txt")};
        // Loading turns the order of siblings round, so the first load is listed reversed to match
        // the file; saving and loading again turns it back, and the last comparison uses the
        // default order.
        QCOMPARE(treeLines(root, ChildOrder::Reversed), lines);

        const QString again = work.filePath(QStringLiteral("again.qvx"));
        QCOMPARE(saveScan(hw, 0, wholeDrive ? 255 : 0, again).saveResult, wholeDrive ? 0u : 2u);
        const Events reloaded = loadScan(hw, again);
        QVERIFY(reloaded.ok);
        // Zero shows both that the saved file holds a proper parent for d and that the counter
        // starts anew with each load.
        QCOMPARE(hw.m_getLoadRehungFolders_u32(), 0u);
        QCOMPARE(treeLines(hw.m_getDrive_pHDC(0)->m_getPartition_pLDC(0)->m_getRootElem_pSE()), lines);
    }

    void deepTreesGoThroughAFileWithoutRecursion()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        STRUCTURE_ELEMENT* root = scan(hw, 0, 0, 0, 0);
        QVERIFY(root);
        // One stack frame per level would not fit: at 100 bytes a frame, 200000 levels take 20 MB,
        // more than the usual 8 MB main stack on Linux.
        constexpr int depth = 200000;
        // Parents are looked up by id on loading, so each level needs its own: the chain uses
        // 1000000 to 1199999.
        STRUCTURE_ELEMENT* at = newElem(root, QStringLiteral("deep"), true, 1000000, root->id_u64);
        for (int i = 1; i < depth; ++i)
            at = newElem(at, QStringLiteral("d"), true, quint64(1000000 + i), at->id_u64);
        newElem(at, QStringLiteral("bottom.txt"), false, 5, at->id_u64);

        const QString file = work.filePath(QStringLiteral("deep.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, file).saveResult, 2u);
        const Events e = loadScan(hw, file);
        QVERIFY(e.ok);
        STRUCTURE_ELEMENT* top = findByPath(e.trees.value(0), QStringLiteral("deep"));
        QVERIFY(top);
        // The folder "deep" and the 199999 below it make up the depth; a link lost in saving or
        // loading would give a smaller number.
        QCOMPARE(depthOf(top), depth);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ScanFileHostileTest)
#include "tst_scanfilehostile.moc"
