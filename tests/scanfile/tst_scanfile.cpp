// Scan files through the worker: a partition scan saved and loaded gives the same tree (each
// folder's children reversed, as the file's order is read back) and saves the same bytes; a
// whole drive's partitions and RAW trees come back; an NTFS partition without its boot
// sector comes back on its drive, its tree bare or full; a drive that is gone loads onto the
// placeholder, and so does one that stops answering while it is checked; a drive present is
// known as the stored one by serial and model or by path; a save that fails says so, and leaves
// the scan file it was to replace as it was. Names in any script come back as they were, and
// the Latin-1 names of older files still load. The signals of both operations are checked in
// order.
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"
#include "tests/scanfile/ScanFileTestSupport.h"

#include "engine/drive/DriveMatch.h"
#include "engine/drive/ScanFileIO.h"
#include "engine/fs/ByteView.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

using namespace scantest;

namespace {

constexpr quint16 kAllEntries = FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM;

bool saveFiles(HardwareInterface& hw, quint8 part, const QString& dir)
{
    if (!QDir().mkpath(dir) || hw.m_startRecovery_u32(0, part, dir) != 0)
        return false;
    drain(hw);
    return true;
}

int countElements(const STRUCTURE_ELEMENT* root)
{
    return root ? treeLines(root).size() + 1 : 0;
}

// The sectors of the blocks that the ext2 file system in `image` (1 KiB blocks) has free.
QVector<quint64> freeExt2Sectors(const QString& image)
{
    static const QRegularExpression line(QStringLiteral("^\\s+Free blocks: (.+)$"), QRegularExpression::MultilineOption);
    QVector<quint64> sectors;
    for (auto m = line.globalMatch(QString::fromLatin1(toolOutput(QStringLiteral("dumpe2fs"), {image}))); m.hasNext();) {
        for (const QString& range : m.next().captured(1).split(QStringLiteral(", "))) {
            const QStringList ends = range.trimmed().split(QLatin1Char('-'));
            for (quint64 block = ends.first().toULongLong(); block <= ends.last().toULongLong(); ++block)
                sectors << 2 * block << 2 * block + 1;
        }
    }
    return sectors;
}

// A worker on fat12.img whose log a test can read, and the scan file saved from it.
struct SavingWorker {
    QTemporaryDir logDir;
    HardwareInterface hw;

    bool start(const QString& image)
    {
        hw.m_setLogPath_v(logDir.filePath(QStringLiteral("app.log")));
        hw.m_setLogEnabled_v(1);
        return detect(hw, image);
    }
    // A scan of the volume saved into `file`: listing deleted entries or not gives two files
    // of different bytes.
    Events scanAndSave(bool deleted, const QString& file)
    {
        if (!scan(hw, 0, 0, 0, deleted ? kAllEntries : 0))
            return Events();
        return saveScan(hw, 0, 0, file);
    }
    QByteArray log()
    {
        hw.m_setLogPath_v(logDir.filePath(QStringLiteral("other.log"))); // closes (flushes) app.log
        return readFile(logDir.filePath(QStringLiteral("app.log")));
    }
};

// What a save that could not be completed must leave: a failure in the result, the code and
// the log, the earlier file in `folder` as it was and nothing else new there.
void checkEarlierFileKept(SavingWorker& w, const Events& failed, const QString& folder, const QStringList& before,
                          const QByteArray& earlier)
{
    QCOMPARE(failed.saveResult, quint32(-1));
    QCOMPARE(w.hw.m_getErrorCode_u32(), quint32(ERR_WRITE));
    QVERIFY(w.log().contains("\r\n (HDC) SAVE SCAN PROGRESS ERROR - CAN'T WRITE DESTINATION FILE \r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    QVERIFY(readFile(QDir(folder).filePath(QStringLiteral("scan.qvx"))) == earlier);
}

} // namespace

class ScanFileTest : public QObject {
    Q_OBJECT

private slots:
    void partitionScanComesBackWithTheSameTreeAndBytes_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("scanType");
        QTest::newRow("FAT12 volume") << "fat" << "fat12.img" << 0 << 0;
        QTest::newRow("FAT32 volume") << "fat" << "fat32.img" << 0 << 0;
        QTest::newRow("FAT16 volume, advanced scan") << "fat" << "fat16.img" << 0 << 1;
        QTest::newRow("FAT32 logical partition of a disk") << "disk" << "disk.img" << 3 << 0;
        // Names in Japanese, Greek, Cyrillic, accented Latin, with an en dash and emoji.
        QTest::newRow("exFAT volume with names in several scripts") << "exfatnames" << "names.img" << 0 << 0;
        QTest::newRow("exFAT volume with names in several scripts, advanced scan") << "exfatnames" << "names.img" << 0 << 1;
    }

    void partitionScanComesBackWithTheSameTreeAndBytes()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(int, part);
        QFETCH(int, scanType);
        REQUIRE_FIXTURE(path, family, image);
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, path));
        STRUCTURE_ELEMENT* root = scan(hw, 0, quint8(part), quint8(scanType), kAllEntries);
        QVERIFY(root);

        // What the scan itself saves, then ticks a user might have left.
        setStates(root, false);
        QVERIFY(saveFiles(hw, quint8(part), work.filePath(QStringLiteral("a"))));
        const QStringList bytesBefore = savedFiles(work.filePath(QStringLiteral("a")));
        QVERIFY(bytesBefore.size() > 5);
        setStates(root, true);
        const QStringList lines = treeLines(root);
        const QStringList reversed = treeLines(root, ChildOrder::Reversed);
        const QStringList details = elementDetails(root);
        QVERIFY(lines.size() > 5);

        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        const Events saved = saveScan(hw, 0, quint8(part), file);
        QCOMPARE(saved.order, QStringList{QStringLiteral("savingStructFinished")});
        QCOMPARE(saved.saveResult, 2u);
        QCOMPARE(saved.operationAtEnd, quint8(OPERATION_NONE));
        QCOMPARE(saved.stoppedAtEnd, quint8(1));
        // The scan and the save before it left a full bar; a poll must not read it as the end.
        QCOMPARE(saved.progressAtStart, quint8(0));

        hw.m_setPartScanType_v(quint8(1 - scanType)); // the file brings its own scan type back
        const Events loaded = loadScan(hw, file);
        QCOMPARE(loaded.order, (QStringList{QStringLiteral("addDrive"), QStringLiteral("addDrive"), QStringLiteral("buildTree"),
                                            QStringLiteral("loadingStructFinished")}));
        QCOMPARE(loaded.code, quint16(LOAD_STRUCT_PARTITION));
        QVERIFY(loaded.ok);
        QCOMPARE(loaded.operationAtEnd, quint8(OPERATION_NONE));
        QCOMPARE(loaded.stoppedAtEnd, quint8(1));
        QCOMPARE(loaded.progressAtStart, quint8(0));
        QCOMPARE(hw.m_getStatusInfo_pSI()->partScanType_u8, quint8(scanType));
        QCOMPARE(hw.m_getDriveCount_u8(), quint8(1));
        QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(1));
        QCOMPARE(loaded.drives, (QList<DRIVE_INFO*>{hw.m_getDriveInfo_pDRV(0, 255), hw.m_getDriveInfo_pDRV(0, 0)}));
        QCOMPARE(loaded.record, hw.m_getDriveInfo_pDRV(0, 0));
        QCOMPARE(hw.m_getDriveInfo_pDRV(0, 255)->path_QS, path);
        QCOMPARE(int(loaded.record->partIndex_u8), 0);
        STRUCTURE_ELEMENT* back = loaded.trees.value(0);
        QVERIFY(back);
        QCOMPARE(treeLines(back), reversed);
        QCOMPARE(elementDetails(back), details); // times, ids, attributes, ticks, extents

        setStates(back, false);
        QVERIFY(saveFiles(hw, 0, work.filePath(QStringLiteral("b"))));
        QCOMPARE(savedFiles(work.filePath(QStringLiteral("b"))), bytesBefore);

        // Through a file a second time, every folder has its first order again.
        const QString again = work.filePath(QStringLiteral("again.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, again).saveResult, 2u);
        const Events second = loadScan(hw, again);
        QVERIFY(second.ok);
        QCOMPARE(treeLines(second.trees.value(0)), lines);
    }

    // An NTFS partition without its boot sector: a table entry whose scan read nothing (a
    // bare root), and a volume the search found through the copy at its end. The file is
    // valid; loading it gives the partition back on the drive, with its tree.
    void ntfsPartitionWithoutBootSectorComesBack_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("zeroCopy"); // the copy at the partition's end zeroed as well
        QTest::addColumn<bool>("search");   // the partition found by the search, not the table
        QTest::newRow("table entry, copy at its end") << "damaged" << "ntfs-noboot-disk.img" << false << false;
        QTest::newRow("table entry, copy gone too") << "damaged" << "ntfs-noboot-disk.img" << true << false;
        QTest::newRow("found through its copy") << "ntfs" << "found8k.img" << false << true;
    }
    void ntfsPartitionWithoutBootSectorComesBack()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(bool, zeroCopy);
        QFETCH(bool, search);
        REQUIRE_FIXTURE(original, family, image);
        QTemporaryDir work;
        const QString disk = work.filePath(QStringLiteral("disk.img"));
        QByteArray bytes = readFile(original);
        if (zeroCopy) // the volume fills the partition at 2048: its copy is the partition's last sector
            bytes.replace((2048 + 16384 - 1) * 512, 512, QByteArray(512, '\0'));
        QVERIFY(writeFile(disk, bytes));

        HardwareInterface hw;
        QVERIFY(detect(hw, disk));
        if (search) {
            hw.m_setFsMask_v(FS_NTFS);
            QVERIFY(hw.m_startDriveScan_u32(0, ~quint64(0), ~quint64(0)) == 0);
            drain(hw);
            QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(1));
        }
        Recorder scanned(hw);
        hw.m_setElemFilter_v(0);
        QCOMPARE(hw.m_startPartitionScan_u32(0, 0, search ? 1 : 0), 0u);
        drain(hw);
        STRUCTURE_ELEMENT* root = scanned.events.trees.value(0);
        QVERIFY(root);
        QCOMPARE(root->firstChild_pSE != nullptr, search);
        const QStringList lines = treeLines(root, ChildOrder::Reversed);

        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, file).saveResult, 2u);
        const Events loaded = loadScan(hw, file);
        QCOMPARE(loaded.code, quint16(LOAD_STRUCT_PARTITION));
        QVERIFY(loaded.ok);
        QCOMPARE(loaded.record->startSector_u64, quint64(2048));
        QCOMPARE(treeLines(loaded.trees.value(0)), lines);
        if (!search)
            return;
        STRUCTURE_ELEMENT* found = findByPath(loaded.trees.value(0), QStringLiteral("found.bin"));
        QVERIFY(found);
        found->checkState_u8 = 2;
        QVERIFY(saveFiles(hw, 0, work.filePath(QStringLiteral("out"))));
        QCOMPARE(hw.m_getFailedFiles_u32(), 0u);
        QVERIFY(readFile(work.filePath(QStringLiteral("out/found.bin")))
                == readFile(QFileInfo(original).dir().filePath(QStringLiteral("found8k.bin"))));

        // The search's result as a whole-drive file keeps the partition too.
        const QString drive = work.filePath(QStringLiteral("drive.qvx"));
        QCOMPARE(saveScan(hw, 0, 255, drive).saveResult, 0u);
        const Events whole = loadScan(hw, drive);
        QVERIFY(whole.ok);
        QCOMPARE(whole.partitions.size(), 1);
        QCOMPARE(whole.partitions.first()->startSector_u64, quint64(2048));
        QCOMPARE(whole.partitions.first()->partType_u16, quint16(0x07));
    }

    // The layout, byte by byte, of a file with one partition.
    void onePartitionFileHasTheDocumentedLayout()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        STRUCTURE_ELEMENT* root = scan(hw, 0, 0, 1, 0);
        QVERIFY(root);
        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, file).saveResult, 2u);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const ByteView v(bytes.constData(), size_t(bytes.size()));

        QVERIFY(v.equals(0, "VIPJD1.0", 8));
        unsigned char fixed[DRIVE_INFO_FIXED_SIZE];
        const DRIVE_INFO* drive = hw.m_getDriveInfo_pDRV(0, 255);
        driveInfoFixedToBytes(*drive, fixed);
        QVERIFY(v.equals(8, reinterpret_cast<const char*>(fixed), sizeof fixed));
        size_t at = 8 + DRIVE_INFO_FIXED_SIZE;
        auto text = [&]() {
            const size_t start = at;
            while (v.has(at, 1) && v.u8(at) != 0)
                ++at;
            ++at;
            return QString::fromUtf8(bytes.mid(int(start), int(at - start - 1)));
        };
        QCOMPARE(text(), drive->name_QS);
        QCOMPARE(text(), drive->serial_QS);
        QCOMPARE(text(), drive->path_QS);
        QCOMPARE(text(), drive->label_QS);
        QCOMPARE(text(), drive->letter_QS);
        QCOMPARE(int(v.u8(at++)), 0); // partition index
        QCOMPARE(int(v.u8(at++)), 1); // advanced scan
        const DRIVE_INFO* partition = hw.m_getDriveInfo_pDRV(0, 0);
        driveInfoFixedToBytes(*partition, fixed);
        QVERIFY(v.equals(at, reinterpret_cast<const char*>(fixed), sizeof fixed));
        at += DRIVE_INFO_FIXED_SIZE;
        QCOMPARE(text(), partition->name_QS);
        for (int i = 0; i < 4; ++i)
            text();
        QCOMPARE(qint64(v.be64(at)), qint64(treeLines(root).size() + 1)); // every element, the root included
        at += 8;
        unsigned char elem[STRUCTURE_ELEMENT_FIXED_SIZE];
        elementFixedToBytes(*root, elem);
        QVERIFY(v.equals(at, reinterpret_cast<const char*>(elem), sizeof elem));
        at += STRUCTURE_ELEMENT_FIXED_SIZE;
        QCOMPARE(text(), root->name_QS);
        QCOMPARE(qint32(v.be32(at)), qint32(root->extents_QL.size()));
        // The first child follows the root; names are stored as UTF-8.
        at += 4 + 16 * size_t(root->extents_QL.size());
        elementFixedToBytes(*root->firstChild_pSE, elem);
        QVERIFY(v.equals(at, reinterpret_cast<const char*>(elem), sizeof elem));
        QVERIFY(bytes.contains(QStringLiteral("\u65e5\u672c\u8a9e.txt").toUtf8() + '\0')); // "日本語.txt"
    }

    // Strings are read as UTF-8 when all of them is UTF-8, else as the Latin-1 of files
    // written before; what is written reads back the same.
    void stringsAreUtf8ElseLatin1_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("plain name.txt") << QStringLiteral("plain name.txt");
        QTest::newRow("Latin-1 accents") << QByteArray("Cr\xE8me br\xFBl\xE9" "e") << QStringLiteral("Cr\u00E8me br\u00FBl\u00E9e");
        QTest::newRow("UTF-8 Japanese and en dash") << QByteArray("\xE5\x86\x99\xE7\x9C\x9F \xE2\x80\x93 1")
                                                    << QStringLiteral("\u5199\u771F \u2013 1");
        QTest::newRow("UTF-8 emoji") << QByteArray("\xF0\x9F\x8E\x89.png") << QString::fromUtf8("\xF0\x9F\x8E\x89.png");
        QTest::newRow("overlong form") << QByteArray("a\xC0\xAF") << QStringLiteral("a\u00C0\u00AF");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("\u00ED\u00A0\u0080");
        QTest::newRow("sequence cut short") << QByteArray("x\xE5\x86") << QStringLiteral("x\u00E5\u0086");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\u00F4\u0090\u0080\u0080");
    }
    void stringsAreUtf8ElseLatin1()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        auto read = [](const QByteArray& bytes) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            scanfile::Reader reader(&buffer, 0);
            QString out;
            return reader.string(&out) && reader.bytesLeft() == 1 ? out : QStringLiteral("<failed>");
        };
        QCOMPARE(read(stored + QByteArray("\0x", 2)), text);
        QCOMPARE(read(scanfile::textBytes(text) + 'x'), text);
    }

    void longStringsAreCutAtACharacter()
    {
        // 3 bytes a character: the longest string a file may hold ends inside one.
        const QString text(scanfile::MAX_STRING_SIZE, QChar(0x5199));
        const QByteArray bytes = scanfile::textBytes(text);
        QVERIFY(bytes.size() <= scanfile::MAX_STRING_SIZE + 1);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        scanfile::Reader reader(&buffer, 0);
        QString back;
        QVERIFY(reader.string(&back));
        QCOMPARE(back, text.left(scanfile::MAX_STRING_SIZE / 3));
    }

    void latin1NamesOfOlderFilesStillLoad()
    {
        // A file written when strings were one byte a character: its names come back as they were.
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        auto latin1 = [](const QString& text) { return text.toLatin1() + '\0'; };
        auto record = [&](const DRIVE_INFO& info) {
            unsigned char fixed[DRIVE_INFO_FIXED_SIZE];
            driveInfoFixedToBytes(info, fixed);
            return QByteArray(reinterpret_cast<const char*>(fixed), sizeof fixed) + latin1(info.name_QS)
                   + latin1(info.serial_QS) + latin1(info.path_QS) + latin1(info.label_QS) + latin1(info.letter_QS);
        };
        auto element = [&](const STRUCTURE_ELEMENT& e) {
            unsigned char fixed[STRUCTURE_ELEMENT_FIXED_SIZE];
            elementFixedToBytes(e, fixed);
            return QByteArray(reinterpret_cast<const char*>(fixed), sizeof fixed) + latin1(e.name_QS) + scanfile::be32Bytes(0);
        };
        STRUCTURE_ELEMENT* root = newElem(nullptr, QString(), true, 2, ~quint64(0));
        root->isRoot_u8 = 1;
        STRUCTURE_ELEMENT* folder = newElem(root, QStringLiteral("Gr\u00F6\u00DFe \u00BD"), true, 7, 2);
        STRUCTURE_ELEMENT* inner = newElem(folder, QStringLiteral("na\u00EFve fa\u00E7ade.bin"), false, 9, 7);
        STRUCTURE_ELEMENT* file = newElem(root, QStringLiteral("Cr\u00E8me br\u00FBl\u00E9e.txt"), false, 8, 2);
        const QStringList expected = treeLines(root);
        QByteArray bytes = QByteArray(scanfile::MAGIC, scanfile::MAGIC_SIZE) + record(*hw.m_getDriveInfo_pDRV(0, 255));
        bytes += QByteArray("\0\0", 2); // partition 0, simple scan
        bytes += record(*hw.m_getDriveInfo_pDRV(0, 0)) + scanfile::be64Bytes(4);
        for (const STRUCTURE_ELEMENT* e : {root, folder, inner, file})
            bytes += element(*e);
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
        QVERIFY(bytes.contains("Cr\xE8me"));
        const QString path = work.filePath(QStringLiteral("old.qvx"));
        QVERIFY(writeFile(path, bytes));

        const Events loaded = loadScan(hw, path);
        QVERIFY(loaded.ok);
        QCOMPARE(treeLines(loaded.trees.value(0)), expected);
    }

    void partitionScanLoadsOntoThePlaceholderWhenItsDriveIsGone()
    {
        REQUIRE_FIXTURE(image, "fat", "fat16.img");
        REQUIRE_FIXTURE(other, "fat", "fat12.img");
        QTemporaryDir work;
        const QString copy = work.filePath(QStringLiteral("gone.img"));
        QVERIFY(QFile::copy(image, copy));
        HardwareInterface hw;
        QVERIFY(detect(hw, copy));
        STRUCTURE_ELEMENT* root = scan(hw, 0, 0, 0, FILTER_DELETED);
        QVERIFY(root);
        const QStringList reversed = treeLines(root, ChildOrder::Reversed);
        const QStringList details = elementDetails(root);
        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, file).saveResult, 2u);
        QVERIFY(QFile::remove(copy));

        // The drive present now answers to the same fallback names ("Drive 0", "Unknown") as
        // the one that is gone, and a file called "Virtual Drive" holds a readable volume:
        // neither may stand in for the missing drive.
        qputenv("HALVORINE_DRIVES", other.toLocal8Bit());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        QVERIFY(QFile::copy(image, QStringLiteral("Virtual Drive")));
        const Events loaded = loadScan(hw, file);
        QDir::setCurrent(previous);

        QCOMPARE(loaded.code, quint16(LOAD_STRUCT_PARTITION));
        QVERIFY(!loaded.ok);
        QCOMPARE(int(hw.m_getLoadIncomplete_u8()), 0); // the file was read whole
        QCOMPARE(hw.m_getDriveCount_u8(), quint8(1));
        const DRIVE_INFO* drive = hw.m_getDriveInfo_pDRV(0, 255);
        QCOMPARE(drive->path_QS, QStringLiteral("Virtual Drive"));
        QCOMPARE(int(drive->systemIndex_u8), 255);
        QCOMPARE(int(drive->driveType_u8), int(DRIVE_TYPE_PHYSICAL));
        QCOMPARE(loaded.drives.value(0), hw.m_getDriveInfo_pDRV(0, 255));
        QVERIFY(loaded.record);
        QCOMPARE(loaded.record->name_QS, QStringLiteral("(FAT16)"));
        QCOMPARE(treeLines(loaded.trees.value(0)), reversed);
        QCOMPARE(elementDetails(loaded.trees.value(0)), details);
        QVERIFY(hw.m_getDrive_pHDC(0)->m_getIOAccess_p()->m_openDrive_u32() != 0);

        // Saving from a tree without its drive writes nothing.
        setStates(loaded.trees.value(0), false);
        QVERIFY(saveFiles(hw, 0, work.filePath(QStringLiteral("out"))));
        QVERIFY(savedFiles(work.filePath(QStringLiteral("out"))).isEmpty());
    }

    // The rule a load applies to each drive present. The image drives of the tests above have
    // the fallback names and are found by their path; real serials and models come from
    // hardware, and only they may find a drive that moved.
    void loadedDriveIsKnownBySerialAndModelElseByPath_data()
    {
        QTest::addColumn<QString>("storedModel");
        QTest::addColumn<QString>("storedSerial");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("same");
        const QString wd = QStringLiteral("WDC WD10EZEX-08WN4A0"), serial = QStringLiteral("WD-WCC6Y1234567");
        const QString other = QStringLiteral("/dev/sdb"); // the stored path is /dev/sda
        QTest::newRow("same serial and model, moved") << wd << serial << wd << serial << other << true;
        QTest::newRow("other serial, same path") << wd << serial << wd << "WD-WCC6Y7654321" << "/dev/sda" << false;
        QTest::newRow("other model") << wd << serial << "WDC WD20EZRZ-00Z5HB0" << serial << other << false;
        QTest::newRow("model like a fallback, moved") << "Drive 0 Pro" << serial << "Drive 0 Pro" << serial << other << true;
        QTest::newRow("fallback names, same path") << "Drive 0" << "Unknown" << "Drive 0" << "Unknown" << "/dev/sda" << true;
        QTest::newRow("fallback names, other path") << "Drive 0" << "Unknown" << "Drive 0" << "Unknown" << other << false;
        QTest::newRow("fallback model, real serial") << "Drive 12" << serial << "Drive 12" << serial << other << false;
        QTest::newRow("real model, fallback serial") << wd << "Unknown" << wd << "Unknown" << other << false;
        QTest::newRow("no serial, same path") << wd << "" << wd << "" << "/dev/sda" << true;
        QTest::newRow("no model") << "" << serial << "" << serial << other << false;
    }
    void loadedDriveIsKnownBySerialAndModelElseByPath()
    {
        QFETCH(QString, storedModel);
        QFETCH(QString, storedSerial);
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, path);
        QFETCH(bool, same);
        DRIVE_INFO stored;
        stored.driveType_u8 = DRIVE_TYPE_PHYSICAL;
        stored.name_QS = storedModel;
        stored.serial_QS = storedSerial;
        stored.path_QS = QStringLiteral("/dev/sda");
        QCOMPARE(drivematch::isSameDrive(stored, serial, model, path), same);
    }

    void wholeDriveComesBackWithItsPartitionsAndRawTrees()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        QTemporaryDir work;
        const QString copy = work.filePath(QStringLiteral("disk.img"));
        QVERIFY(QFile::copy(disk, copy));
        HardwareInterface hw;
        QVERIFY(detect(hw, QString(), {copy})); // an image file, no physical drive
        HardDriveClass* drive = hw.m_getDrive_pHDC(0);
        QCOMPARE(int(drive->m_getDriveType_u8()), int(DRIVE_TYPE_IMAGE));
        QCOMPARE(int(drive->m_getPartitionCount_u8()), 5);

        // As a drive search leaves them: a RAW pseudo-partition that found nothing, one with
        // three groups and ten files, and a region added behind them.
        STRUCTURE_ELEMENT* raw = rawTree({4, 3, 3});
        const QStringList rawLines = treeLines(raw, ChildOrder::Reversed);
        QVERIFY(addRawPartition(drive, rawTree({})));
        QVERIFY(addRawPartition(drive, raw));
        DRIVE_INFO region = *hw.m_getDriveInfo_pDRV(0, 2);
        drive->m_getIOAccess_p()->m_openDrive_u32();
        QCOMPARE(drive->m_initPartition_u32(&region, 1), 0u);
        drive->m_getIOAccess_p()->m_closeDrive_u32();
        QList<DRIVE_INFO> before;
        for (quint8 i = 0; i < drive->m_getPartitionCount_u8(); ++i)
            before << *hw.m_getDriveInfo_pDRV(0, i);
        QCOMPARE(before.size(), 8);

        const QString file = work.filePath(QStringLiteral("drive.qvx"));
        const Events saved = saveScan(hw, 0, 255, file);
        QCOMPARE(saved.saveResult, 0u);
        QCOMPARE(saved.order, QStringList{QStringLiteral("savingStructFinished")});

        const Events loaded = loadScan(hw, file);
        QStringList expected;
        for (int i = 0; i < 8; ++i)
            expected << QStringLiteral("addPartition");
        for (int i = 0; i < 7; ++i) // the drive and its partitions, RAW pseudo-partitions aside
            expected << QStringLiteral("addDrive");
        expected << QStringLiteral("loadingStructFinished");
        QCOMPARE(loaded.order, expected);
        QCOMPARE(loaded.code, quint16(LOAD_STRUCT_DRIVE));
        QVERIFY(loaded.ok);
        QCOMPARE(loaded.record, hw.m_getDriveInfo_pDRV(0, 255));
        QCOMPARE(loaded.drives.first(), loaded.record);
        QCOMPARE(loaded.drives.last(), hw.m_getDriveInfo_pDRV(0, 7));
        QCOMPARE(loaded.record->path_QS, copy);
        QCOMPARE(int(loaded.record->systemIndex_u8), 254);
        for (int i = 0; i < 8; ++i) {
            const DRIVE_INFO* p = loaded.partitions[i];
            QCOMPARE(p, hw.m_getFoundPartition_pDRV(quint8(i))); // a copy of the engine's record
            QCOMPARE(p->name_QS, hw.m_getDriveInfo_pDRV(0, quint8(i))->name_QS);
            QCOMPARE(int(p->partIndex_u8), i);
            QCOMPARE(int(p->driveIndex_u8), 0);
            QCOMPARE(p->driveType_u8, before[i].driveType_u8);
            QCOMPARE(p->partType_u16, before[i].partType_u16);
            QCOMPARE(p->startSector_u64, before[i].startSector_u64);
            QCOMPARE(p->sectorCount_u64, before[i].sectorCount_u64);
            QCOMPARE(p->path_QS, copy);
        }
        QCOMPARE(loaded.partitions[6]->name_QS, QStringLiteral("Partition 6 RAW"));
        LogicalDriveClass* rich = hw.m_getDrive_pHDC(0)->m_getPartition_pLDC(6);
        QCOMPARE(countElements(rich->m_getRootElem_pSE()), 14); // the file counts the 10 files
        QCOMPARE(treeLines(rich->m_getRootElem_pSE()), rawLines);
        QVERIFY(!hw.m_getDrive_pHDC(0)->m_getPartition_pLDC(5)->m_getRootElem_pSE());

        // Without the image: the partitions come back by name, the RAW trees whole.
        QVERIFY(QFile::remove(copy));
        const Events gone = loadScan(hw, file);
        QCOMPARE(gone.code, quint16(LOAD_STRUCT_DRIVE));
        QVERIFY(!gone.ok);
        QCOMPARE(gone.record->path_QS, QStringLiteral("Virtual Drive"));
        QCOMPARE(gone.drives, QList<DRIVE_INFO*>{gone.record});
        QCOMPARE(gone.partitions.size(), 8);
        for (int i : {0, 1, 2, 3, 4, 7}) {
            QCOMPARE(gone.partitions[i]->name_QS, before[i].name_QS);
            QCOMPARE(int(gone.partitions[i]->partIndex_u8), 255);
        }
        QCOMPARE(int(hw.m_getPartitionCount_u8(0)), 2);
        QCOMPARE(treeLines(hw.m_getDrive_pHDC(0)->m_getPartition_pLDC(1)->m_getRootElem_pSE()), rawLines);
    }

    // Folders kept under "Unknown" name a parent that is not in the tree, and "RAW Files" names
    // none: both are stored under the folder that holds them and come back there.
    void foldersUnderUnknownAndRawFilesComeBack()
    {
        REQUIRE_FIXTURE(image, "fat", "fat32.img");
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        STRUCTURE_ELEMENT* root = scan(hw, 0, 0, 0, 0);
        QVERIFY(root);
        QVERIFY(root->id_u64 != 0);
        STRUCTURE_ELEMENT* unknown = newElem(nullptr, QStringLiteral("Unknown"), true, ~quint64(0), root->id_u64);
        linkChildLast(root, unknown);
        STRUCTURE_ELEMENT* orphan = newElem(unknown, QStringLiteral("orphan"), true, 777, 555);
        newElem(orphan, QStringLiteral("inside.txt"), false, 778, 777);
        newElem(unknown, QStringLiteral("lost.txt"), false, 779, 556);
        STRUCTURE_ELEMENT* raw = rawTree({2, 1});
        linkChildLast(root, raw);
        const QStringList reversed = treeLines(root, ChildOrder::Reversed);

        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, file).saveResult, 2u);
        const Events loaded = loadScan(hw, file);
        QVERIFY(loaded.ok);
        QCOMPARE(treeLines(loaded.trees.value(0)), reversed);
    }

    void failedSavesAreReportedAsFailures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("drive");
        QTest::addColumn<int>("part");
        QTest::addColumn<quint32>("code");
        QTest::newRow("disk full") << "/dev/full" << 0 << 0 << 105u;
        QTest::newRow("disk full, whole drive") << "/dev/full" << 0 << 255 << 105u;
        QTest::newRow("folder missing") << "missing/scan.qvx" << 0 << 0 << 102u;
        QTest::newRow("no such partition") << "scan.qvx" << 0 << 9 << 418u;
        QTest::newRow("no such drive") << "scan.qvx" << 5 << 0 << 417u;
    }

    void failedSavesAreReportedAsFailures()
    {
        QFETCH(QString, target);
        QFETCH(int, drive);
        QFETCH(int, part);
        QFETCH(quint32, code);
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        if (target.startsWith(QLatin1String("/dev/")) && !QFile::exists(target))
            QSKIP("no /dev/full here");
        QTemporaryDir work;
        const QString path = target.startsWith(QLatin1Char('/')) ? target : work.filePath(target);
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        QVERIFY(scan(hw, 0, 0, 0, kAllEntries));
        const Events saved = saveScan(hw, quint8(drive), quint8(part), path);
        QCOMPARE(saved.order, QStringList{QStringLiteral("savingStructFinished")});
        QCOMPARE(saved.saveResult, quint32(-1));
        QCOMPARE(hw.m_getErrorCode_u32(), code);
        QCOMPARE(saved.operationAtEnd, quint8(OPERATION_NONE));
        if (!target.startsWith(QLatin1Char('/')))
            QVERIFY(!QFile::exists(path));
    }

    // The new scan file does not fit beside the earlier one: the earlier stays whole.
    void saveIntoAFullFolderKeepsTheEarlierScanFile()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        SmallTmpfs folder(work.path(), QStringLiteral("256k"));
        if (!folder.mounted())
            QSKIP("FIXTURE-MISSING: cannot mount a tmpfs here");
        SavingWorker w;
        QVERIFY(w.start(image));
        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(w.scanAndSave(false, file).saveResult, 2u);
        const QByteArray earlier = readFile(file);
        QVERIFY(earlier.startsWith(scanfile::MAGIC));
        // The folder filled up to its last byte.
        QFile filler(work.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        const QStringList before = QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        checkEarlierFileKept(w, w.scanAndSave(true, file), work.path(), before, earlier);
        // Room again: the same save goes through and replaces it, with nothing left beside it.
        QVERIFY(QFile::remove(filler.fileName()));
        QCOMPARE(w.scanAndSave(true, file).saveResult, 2u);
        QVERIFY(readFile(file).size() > earlier.size());
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("scan.qvx")});
    }

    // A scan file chosen through a symbolic link: the file it names gets the scan, the link stays.
    void saveThroughALinkReplacesTheFileItNames()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        const QString real = work.filePath(QStringLiteral("real.qvx"));
        const QString link = work.filePath(QStringLiteral("link.qvx"));
        QVERIFY(writeFile(real, "earlier"));
        QVERIFY(QFile::link(QStringLiteral("real.qvx"), link));
        SavingWorker w;
        QVERIFY(w.start(image));
        QCOMPARE(w.scanAndSave(false, link).saveResult, 2u);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(readFile(real).startsWith(scanfile::MAGIC));
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::System), (QStringList{QStringLiteral("link.qvx"), QStringLiteral("real.qvx")}));
    }

    // The disk under the folder takes the new file's bytes into the cache and then refuses to
    // write them (ext2 on a loop device over a disk whose free blocks fail every write): only
    // making the copy durable before it replaces the earlier file finds that out.
    void saveOntoADiskThatRefusesWritesKeepsTheEarlierScanFile()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        const QString ext = work.filePath(QStringLiteral("ext2.img"));
        const QString mnt = work.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mnt));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("4M"), ext})
            || !runTool(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("1024"), ext})
            || !runTool(QStringLiteral("dumpe2fs"), {QStringLiteral("-V")}) || !runTool(QStringLiteral("debugfs"), {QStringLiteral("-V")}))
            QSKIP("FIXTURE-MISSING: mkfs.ext2, dumpe2fs or debugfs is not available");
        SavingWorker w;
        QVERIFY(w.start(image));
        const QString file = mnt + QStringLiteral("/scan.qvx");
        QByteArray earlier;
        {
            LoopDevice sound(ext, false);
            REQUIRE_READY(sound);
            if (!runTool(QStringLiteral("mount"), {sound.device(), mnt}))
                QSKIP("FIXTURE-MISSING: cannot mount ext2 here");
            QCOMPARE(w.scanAndSave(false, file).saveResult, 2u);
            earlier = readFile(file);
            QVERIFY(runTool(QStringLiteral("umount"), {mnt}));
        }
        const QVector<quint64> free = freeExt2Sectors(ext);
        QVERIFY(free.size() > 1000);
        BadSectorDisk disk(ext, {}, free);
        REQUIRE_READY(disk);
        {
            LoopDevice failing(disk.path(), false);
            REQUIRE_READY(failing);
            QVERIFY(runTool(QStringLiteral("mount"), {failing.device(), mnt}));
            const QStringList before = QDir(mnt).entryList(QDir::Files | QDir::Hidden | QDir::System);
            checkEarlierFileKept(w, w.scanAndSave(true, file), mnt, before, earlier);
            QVERIFY(runTool(QStringLiteral("umount"), {mnt}));
        }
        QVERIFY(!disk.failedWrites().isEmpty());
        // What the disk holds now: the earlier file, and no copy beside it.
        const QString onDisk = disk.backingPath();
        QVERIFY(toolOutput(QStringLiteral("debugfs"), {QStringLiteral("-R"), QStringLiteral("cat /scan.qvx"), onDisk}) == earlier);
        const QString names = QString::fromLatin1(toolOutput(QStringLiteral("debugfs"), {QStringLiteral("-R"), QStringLiteral("ls -p /"), onDisk}));
        QVERIFY2(names.contains(QStringLiteral("/scan.qvx/")) && !names.contains(QStringLiteral(".tmp")), qPrintable(names));
    }

    // A scan or search stopped before its end (by the user, or by a drive that went away) marks
    // its file so, in the reserved fields of the header's drive record, and comes back partial;
    // one that ran to its end leaves those fields as files always had them, and comes back
    // whole. A tree read from a file cut short is as partial, and carries the same mark into
    // the file it is saved in again.
    void stoppedScansComeBackPartial_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("gone");     // the stop: the drive went away half way
        QTest::addColumn<bool>("cutShort"); // the file is loaded without its last byte
        QTest::newRow("partition scan, stopped") << false << true << false << false;
        QTest::newRow("partition scan, drive gone") << false << true << true << false;
        QTest::newRow("partition scan, to its end") << false << false << false << false;
        QTest::newRow("partition scan, its file cut short") << false << false << false << true;
        QTest::newRow("drive search, stopped") << true << true << false << false;
        QTest::newRow("drive search, drive gone") << true << true << true << false;
        QTest::newRow("drive search, to its end") << true << false << false << false;
    }
    void stoppedScansComeBackPartial()
    {
        QFETCH(bool, search);
        QFETCH(bool, stop);
        QFETCH(bool, gone);
        QFETCH(bool, cutShort);
        REQUIRE_FIXTURE(image, "disk", "disk.img");
        std::unique_ptr<BadSectorDisk> failing;
        QString disk = image;
        if (gone) {
            failing = std::make_unique<BadSectorDisk>(image, QVector<quint64>{});
            REQUIRE_READY(*failing);
            disk = failing->path();
        }
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, QString(), {disk}));
        hw.m_setPartScanType_v(1);
        if (gone) {
            const DRIVE_INFO* part = hw.m_getDriveInfo_pDRV(0, 1);
            const quint64 place = search ? hw.m_getSectorCount_u64(0) / 2 : part->startSector_u64 + part->sectorCount_u64 / 2;
            QVERIFY(failing->vanishAt(place, ENXIO));
        }
        QCOMPARE(search ? hw.m_startDriveScan_u32(0, 0, ~quint64(0)) : hw.m_startPartitionScan_u32(0, 1, 0), 0u);
        if (stop && !gone)
            hw.m_setStopped_v(1); // before the worker's first look at the flag
        drain(hw);
        const quint64 at = hw.m_getSearchStoppedAt_u64(0);
        QCOMPARE(search ? at != ~quint64(0) : hw.m_getScanStopped_u8(0, 1) == 1, stop);
        QCOMPARE(hw.m_getDriveGoneAt_u64() != ~quint64(0), gone);
        if (gone) {
            QCOMPARE(hw.m_getLastResult_u32(), quint32(ERR_DRIVE_GONE));
            if (search)
                QCOMPARE(at, hw.m_getDriveGoneAt_u64());
        }

        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, search ? 255 : 1, file).saveResult, search ? 0u : 2u);
        const QByteArray bytes = readFile(file);
        QVERIFY(bytes.size() > scanfile::MAGIC_SIZE + DRIVE_INFO_FIXED_SIZE);
        DRIVE_INFO header;
        driveInfoFixedFromBytes(header, reinterpret_cast<const unsigned char*>(bytes.constData()) + scanfile::MAGIC_SIZE);
        QCOMPARE(header.reserved2_u64, stop ? scanfile::STOPPED_MARK : ~quint64(0));
        QCOMPARE(header.reserved1_u64, stop && search ? at : ~quint64(0));

        if (cutShort)
            QVERIFY(QFile::resize(file, bytes.size() - 1));
        const Events loaded = loadScan(hw, file);
        QCOMPARE(int(loaded.code), int(search ? LOAD_STRUCT_DRIVE : LOAD_STRUCT_PARTITION));
        // A drive still gone loads the file as an absent drive's, which is not whole either.
        if (!gone)
            QCOMPARE(loaded.ok, !cutShort);
        if (search)
            QCOMPARE(hw.m_getSearchStoppedAt_u64(0), at);
        else
            QCOMPARE(hw.m_getScanStopped_u8(0, 0) == 1, stop || cutShort);
        if (!cutShort)
            return;
        const QString again = work.filePath(QStringLiteral("again.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, again).saveResult, 2u);
        driveInfoFixedFromBytes(header, reinterpret_cast<const unsigned char*>(readFile(again).constData())
                                            + scanfile::MAGIC_SIZE);
        QCOMPARE(header.reserved2_u64, scanfile::STOPPED_MARK);
        QCOMPARE(loadScan(hw, again).ok, true);
        QCOMPARE(int(hw.m_getScanStopped_u8(0, 0)), 1);
    }

    // The drive a scan file names is there but stops answering while its partitions are set
    // up again: the load does not wait on it and loads as for an absent drive, onto the
    // placeholder, every tree whole, and the log says why.
    void driveThatStopsAnsweringWhileItIsCheckedLoadsAsAbsent_data()
    {
        QTest::addColumn<int>("part"); // 255: the whole drive
        QTest::newRow("one partition") << 3;
        QTest::newRow("whole drive") << 255;
    }
    void driveThatStopsAnsweringWhileItIsCheckedLoadsAsAbsent()
    {
        QFETCH(int, part);
        REQUIRE_FIXTURE(image, "disk", "disk.img");
        BadSectorDisk disk(image, {});
        REQUIRE_READY(disk);
        QTemporaryDir work;
        HardwareInterface hw;
        const QString log = work.filePath(QStringLiteral("app.log"));
        hw.m_setLogEnabled_v(1);
        hw.m_setLogPath_v(log);
        QVERIFY(detect(hw, QString(), {disk.path()}));
        const int partitions = hw.m_getPartitionCount_u8(0);
        QVERIFY(partitions > 3);
        QStringList reversed;
        if (part != 255) {
            STRUCTURE_ELEMENT* root = scan(hw, 0, quint8(part), 0, kAllEntries);
            QVERIFY(root);
            reversed = treeLines(root, ChildOrder::Reversed);
        }
        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, quint8(part), file).saveResult, part == 255 ? 0u : 2u);

        QVERIFY(disk.vanish(ENXIO));
        QElapsedTimer clock;
        clock.start();
        const Events loaded = loadScan(hw, file);
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(int(loaded.code), int(part == 255 ? LOAD_STRUCT_DRIVE : LOAD_STRUCT_PARTITION));
        QVERIFY(!loaded.ok);
        QCOMPARE(hw.m_getAbsentDrivePath_QS(), disk.path());
        QCOMPARE(hw.m_getDriveInfo_pDRV(0, 255)->path_QS, QStringLiteral("Virtual Drive"));
        QVERIFY(hw.m_getDriveGoneAt_u64() != ~quint64(0));
        QVERIFY2(disk.requestsAfterVanish() <= 2, qPrintable(QString::number(disk.requestsAfterVanish())));
        if (part == 255) {
            QCOMPARE(loaded.partitions.size(), partitions);
        } else {
            QCOMPARE(treeLines(loaded.trees.value(0)), reversed);
        }
        hw.m_setLogPath_v(work.filePath(QStringLiteral("next.log")));
        QVERIFY(readFile(log).contains(
            QStringLiteral(" (HI) SEARCH LOADED DRIVE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 ").arg(hw.m_getDriveGoneAt_u64()).toLatin1()));
    }

    void filesThatCannotBeOpenedOrAreNoScanFilesChangeNothing()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        DRIVE_INFO* drive = hw.m_getDriveInfo_pDRV(0, 255);
        const Events missing = loadScan(hw, work.filePath(QStringLiteral("nothing.qvx")));
        QCOMPARE(missing.order, QStringList{QStringLiteral("loadingStructFinished")});
        QCOMPARE(missing.code, quint16(423));
        QVERIFY(!missing.record && !missing.ok);
        QCOMPARE(missing.stoppedAtEnd, quint8(1));
        // A FIFO would keep the worker waiting for a writer.
        const QString fifo = work.filePath(QStringLiteral("pipe.qvx"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Events pipe = loadScan(hw, fifo);
        QCOMPARE(pipe.order, QStringList{QStringLiteral("loadingStructFinished")});
        QCOMPARE(pipe.code, quint16(423));
        const Events notScan = loadScan(hw, image);
        QCOMPARE(notScan.order, QStringList{QStringLiteral("loadingStructFinished")});
        QCOMPARE(notScan.code, quint16(0xFFFF));
        QVERIFY(!notScan.record && !notScan.ok);
        QCOMPARE(hw.m_getDriveInfo_pDRV(0, 255), drive);
    }

    // A load reads its whole file before it replaces the drive list, and the drives it
    // replaces live until the final signal has been taken: the window still shows their
    // records until then.
    void replacedDrivesOutliveTheLoadsFinalSignal()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, image));
        QVERIFY(scan(hw, 0, 0, 0, 0));
        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, file).saveResult, 2u);
        HardDriveClass* old = hw.m_getDrive_pHDC(0);
        QObject context;
        bool alive = true, aliveAtEnd = false;
        QObject::connect(old, &QObject::destroyed, &context, [&alive] { alive = false; });
        QObject::connect(&hw, &HardwareInterface::m_loadingStructFinished, &context, [&] { aliveAtEnd = alive; });
        const Events loaded = loadScan(hw, file);
        QVERIFY(loaded.ok);
        QVERIFY(aliveAtEnd);
        QVERIFY(!alive);
        QVERIFY(hw.m_getDrive_pHDC(0) != old);
    }
};

QTEST_GUILESS_MAIN(ScanFileTest)
#include "tst_scanfile.moc"
