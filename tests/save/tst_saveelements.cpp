// Saving ticked elements through the worker: a FAT volume scanned and saved end to end, the
// order of the worker's signals, a tree of hostile names that must never write outside the
// chosen folder, RAW files cut to their size or failing part way, a target that fills up, and
// the times saved files get.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"
#include "tests/common/WorkerRun.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's run-time, whose header is not always installed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>

namespace {

bool waitIdle(HardwareInterface& hw)
{
    return hw.wait(60000);
}

// A small FAT12 image made here with mkfs.fat and mtools: `folders` are made in order, then
// every file of `files` is put in with its bytes (the path is the one on the image). Empty
// when a tool is missing or failed.
QString makeFatImage(const QString& dir, const QStringList& folders, const QMap<QString, QByteArray>& files)
{
    const QString image = dir + QStringLiteral("/made.img");
    QFile f(image);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(1500 * 1024))
        return QString();
    f.close();
    if (!runTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("12"), image}))
        return QString();
    for (const QString& folder : folders)
        if (!runTool(QStringLiteral("mmd"), {QStringLiteral("-i"), image, QStringLiteral("::/") + folder}))
            return QString();
    int n = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // The local copy has a short name: the long ones would not fit the host's file system.
        QFile local(dir + QStringLiteral("/put%1").arg(n++));
        if (!local.open(QIODevice::WriteOnly) || local.write(it.value()) != it.value().size())
            return QString();
        local.close();
        if (!runTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), image, local.fileName(), QStringLiteral("::/") + it.key()}))
            return QString();
    }
    return image;
}

// A ticked RAW file of `size` bytes from `sector` on, linked first below `parent`.
STRUCTURE_ELEMENT* addRawFile(STRUCTURE_ELEMENT* parent, const QString& name, quint64 sector, quint64 size)
{
    STRUCTURE_ELEMENT* e = nullptr;
    AbstractFileSystemClass::m_allocElem_u32(&e);
    e->name_QS = name;
    e->isRaw_u8 = 1;
    e->size_u64 = size;
    e->extents_QL.append(EXTENT{sector, size});
    e->checkState_u8 = 2;
    linkChildFirst(parent, e);
    return e;
}

// Bytes the heap holds now.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A source in memory that calls `onRead` at every read.
class WatchedDevice : public platform::MemoryDevice {
public:
    WatchedDevice(QByteArray data, std::function<void()> onRead) : MemoryDevice(std::move(data)), m_onRead(std::move(onRead)) {}
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        m_onRead();
        return MemoryDevice::readAt(offset, buffer, length, error);
    }

private:
    std::function<void()> m_onRead;
};

// Adds a RAW pseudo-partition over the first `sectors` sectors of `drive`, whose files are
// copied straight from sectors, with an empty root folder in *root; its index.
quint8 addRawPartition(HardDriveClass* drive, quint64 sectors, STRUCTURE_ELEMENT** root)
{
    DRIVE_INFO info;
    info.driveType_u8 = DRIVE_TYPE_RAW;
    info.driveIndex_u8 = 0;
    info.partIndex_u8 = drive->m_getPartitionCount_u8();
    info.startSector_u64 = 0;
    info.sectorCount_u64 = sectors;
    info.flags_u8 = DRIVE_FLAG_PRIMARY;
    *root = nullptr;
    const bool opened = drive->m_getIOAccess_p()->m_openDrive_u32() == 0;
    const bool made = opened && drive->m_initPartition_u32(&info, 1) == 0;
    drive->m_getIOAccess_p()->m_closeDrive_u32();
    if (!made)
        return 0;
    const quint8 p = quint8(drive->m_getPartitionCount_u8() - 1);
    AbstractFileSystemClass::m_allocElem_u32(root);
    (*root)->isDir_u8 = 1;
    (*root)->name_QS = QStringLiteral("RAW");
    drive->m_getPartition_pLDC(p)->m_setRootElem_v(*root);
    return p;
}

// A drive on a WatchedDevice whose RAW partition holds a chain of `depth` ticked folders,
// "level 1" to "level <depth>" (padded with "x" to `nameLength` characters), each one and the
// root holding the 512-byte file `fileName`.
class DeepTreeDrive {
    // Before the drive, which reports into them until it is gone.
    STATUS_INFO m_status;
    DISPLAY_INFO m_display;

public:
    DeepTreeDrive(int depth, int nameLength, const QString& fileName, std::function<void()> onRead)
        : m_source(QStringLiteral("/virtual/deep-tree-%1").arg(quintptr(this)))
    {
        platform::registerVirtualDevice(m_source, [onRead] {
            return std::make_unique<WatchedDevice>(QByteArray(64 * 512, 'd'), onRead);
        });
        drive.m_setStatusInfo_v(&m_status);
        drive.m_setDisplayInfo_v(&m_display);
        drive.m_setPath_v(m_source);
        drive.m_setDriveIndex_v(0);
        drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
        if (drive.m_initDrive_u32() != 0)
            return;
        STRUCTURE_ELEMENT* root = nullptr;
        partition = addRawPartition(&drive, 64, &root);
        for (STRUCTURE_ELEMENT* at = root; at;) {
            addRawFile(at, fileName, 0, 512);
            STRUCTURE_ELEMENT* dir = nullptr;
            if (m_levels < depth) {
                AbstractFileSystemClass::m_allocElem_u32(&dir);
                dir->name_QS = QStringLiteral("level %1").arg(++m_levels).leftJustified(nameLength, QLatin1Char('x'));
                dir->isDir_u8 = 1;
                dir->checkState_u8 = 2;
                linkChildFirst(at, dir);
            }
            at = dir;
        }
        m_made = root != nullptr;
    }
    ~DeepTreeDrive() { platform::unregisterVirtualDevice(m_source); }
    bool made() const { return m_made; }

    HardDriveClass drive;
    quint8 partition = 0;

private:
    QString m_source;
    int m_levels = 0;
    bool m_made = false;
};

} // namespace

class SaveElementsTest : public QObject {
    Q_OBJECT

    // Scans partition 0 of drive 0 through the worker and ticks everything; null on failure.
    static STRUCTURE_ELEMENT* scanAndTickAll(HardwareInterface& hw)
    {
        hw.m_setPartScanType_v(0);
        hw.m_setElemFilter_v(0);
        STRUCTURE_ELEMENT* root = scanThroughWorker(hw, 0, 0);
        if (root)
            tickAll(root->firstChild_pSE);
        return root;
    }

    // Detects `image` as drive 0 and scans its partition 0 with everything ticked: the drive,
    // with the tree's root in *root; null on failure.
    static HardDriveClass* scanImage(HardwareInterface& hw, const QString& image, STRUCTURE_ELEMENT** root)
    {
        *root = detectThroughWorker(hw, image) ? scanAndTickAll(hw) : nullptr;
        return *root ? hw.m_getDrive_pHDC(0) : nullptr;
    }

private slots:
    void initTestCase()
    {
        qputenv("MTOOLS_SKIP_CHECK", "1");
        qputenv("LC_ALL", "C.UTF-8");
    }

    void scannedFatVolumeSavesByteIdentical()
    {
        REQUIRE_FIXTURE(image, "fat", "fat16.img");
        const QString src = image.left(image.size() - 4) + QStringLiteral(".src");
        HardwareInterface hw;
        QVERIFY(detectThroughWorker(hw, image));
        QCOMPARE(hw.m_getDriveCount_u8(), quint8(1));
        QVERIFY(hw.m_getPartitionCount_u8(0) >= 1);

        QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
        hw.m_setPartScanType_v(0);
        hw.m_setElemFilter_v(0); // live files only
        QCOMPARE(hw.m_startPartitionScan_u32(0, 0, 0), 0u);
        QVERIFY(tree.wait(60000));
        QVERIFY(waitIdle(hw));
        QCOMPARE(hw.m_getOperation_u8(), quint8(OPERATION_NONE));
        QCOMPARE(hw.m_getStopped_u8(), quint8(1));
        auto* root = tree.first().first().value<STRUCTURE_ELEMENT*>();
        QVERIFY(root);
        tickAll(root->firstChild_pSE);

        QTemporaryDir target;
        QSignalSpy finished(&hw, &QThread::finished);
        QCOMPARE(hw.m_startRecovery_u32(0, 0, target.path()), 0u);
        QVERIFY(finished.wait(60000) || finished.count() == 1);
        QCOMPARE(hw.m_getFailedFiles_u32(), 0u);

        // Every live file that was put in comes back with its bytes (the .src folder keeps the
        // deleted ones too; they were not listed).
        const QMap<QString, QByteArray> saved = filesBelow(target.path(), true);
        const QMap<QString, QByteArray> put = filesBelow(src, true);
        QVERIFY(!saved.isEmpty());
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            QVERIFY2(put.contains(it.key()), qPrintable(it.key()));
            QVERIFY2(put.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        QVERIFY(saved.contains(QStringLiteral("dir1/dir2/dir3/deep.txt")));
        QVERIFY(saved.contains(QStringLiteral("upper.txt")));
        // A FAT element carries a date only: the file gets that day at 00:00 UTC.
        const QDateTime modified = QFileInfo(target.filePath(QStringLiteral("hello.txt"))).lastModified().toUTC();
        QCOMPARE(modified.time(), QTime(0, 0));
        QCOMPARE(modified.date(), QFileInfo(src + QStringLiteral("/hello.txt")).lastModified().toUTC().date());
        // Saved elements are unticked.
        QCOMPARE(int(findByPath(root, QStringLiteral("hello.txt"))->checkState_u8), 0);

        // Saving again into the same folder makes new names, never overwrites.
        tickAll(root->firstChild_pSE);
        QCOMPARE(hw.m_startRecovery_u32(0, 0, target.path()), 0u);
        QVERIFY(hw.wait(60000));
        QVERIFY(QFile::exists(target.filePath(QStringLiteral("hello[1].txt"))));
        QVERIFY(QFile::exists(target.filePath(QStringLiteral("dir1/dir2/dir3/deep[1].txt"))));
    }

    void badPartitionStillEndsTheScan()
    {
        REQUIRE_FIXTURE(image, "fat", "fat16.img");
        HardwareInterface hw;
        QVERIFY(detectThroughWorker(hw, image));
        QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
        QCOMPARE(hw.m_startPartitionScan_u32(0, 200, 0), 0u);
        QVERIFY(tree.wait(60000) || tree.count() == 1);
        QVERIFY(!tree.first().first().value<STRUCTURE_ELEMENT*>());
        QVERIFY(hw.wait(60000));
        QCOMPARE(hw.m_getStopped_u8(), quint8(1));
        QCOMPARE(hw.m_getProgress_u8(), quint8(100));
        QCOMPARE(hw.m_startPartitionScan_u32(7, 0, 0), quint32(-1)); // no drive 7
        QCOMPARE(hw.m_getErrorCode_u32(), 417u);
    }

    void startersRefuseWhileBusyAndKeepAnEarlyCancel()
    {
        REQUIRE_FIXTURE(image, "fat", "fat32s8.img");
        HardwareInterface hw;
        QVERIFY(detectThroughWorker(hw, image));
        hw.m_setPartScanType_v(0);
        QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
        QCOMPARE(hw.m_startPartitionScan_u32(0, 0, 0), 0u);
        hw.m_setStopped_v(1); // cancel at once: must not be cleared by the worker
        const quint32 second = hw.m_startGetDrives_u32();
        QVERIFY(tree.wait(60000) || tree.count() == 1);
        QVERIFY(hw.wait(60000));
        if (second == 0) // the scan had already ended: nothing to refuse
            QSKIP("the scan ended before the second start");
        QCOMPARE(second, quint32(-1));
        // The scan saw the cancel: it ended stopped rather than reading the whole volume.
        QCOMPARE(hw.m_getErrorCode_u32(), quint32(ERR_STOPPED));
    }

    // Names longer than the target file system takes are shortened, the extension kept; a
    // folder's content must arrive inside its shortened folder.
    void longNamesFromARealVolumeAreShortened()
    {
        QTemporaryDir work;
        const QString longDir = QString(127, QChar(0xE9)) + QStringLiteral("ddd"); // 257 bytes
        // 258 bytes; mtools cuts long names at 131 characters.
        const QString longFile = QString(127, QChar(0xE9)) + QStringLiteral(".txt");
        const QByteArray inside = QByteArray("inside the long folder\n").repeated(40);
        const QByteArray loose = QByteArray("a file with a long name\n").repeated(300);
        const QString image = makeFatImage(work.path(), {longDir},
                                           {{longDir + QStringLiteral("/g.txt"), inside}, {longFile, loose}});
        if (image.isEmpty())
            QSKIP("FIXTURE-MISSING: mkfs.fat or mtools failed");
        HardwareInterface hw;
        QVERIFY(detectThroughWorker(hw, image));
        STRUCTURE_ELEMENT* root = scanAndTickAll(hw);
        QVERIFY(root);
        QVERIFY(findByPath(root, longDir + QStringLiteral("/g.txt")));

        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(hw.m_startRecovery_u32(0, 0, target), 0u);
        QVERIFY(waitIdle(hw));
        QCOMPARE(hw.m_getFailedFiles_u32(), 0u);
        QMap<QString, QByteArray> expected;
        expected.insert(QString(127, QChar(0xE9)) + QStringLiteral("d/g.txt"), inside);
        expected.insert(QString(125, QChar(0xE9)) + QStringLiteral(".txt"), loose);
        QCOMPARE(filesBelow(target), expected);
    }

    // A folder whose name a file already holds in the target is saved under the next numbered
    // name, as a file is, with everything inside it. A folder that cannot be made at all (a
    // read-only target) loses every ticked file below it: each one counts as failed, and the
    // save says it could not create.
    void foldersClashingWithFilesOrUnmadeLoseNothingUnreported()
    {
        QTemporaryDir work;
        const QMap<QString, QByteArray> files = {
            {QStringLiteral("Top File.txt"), QByteArray(700, 't')},
            {QStringLiteral("Keep Me/one.txt"), QByteArray(10, '1')},
            {QStringLiteral("Keep Me/two.txt"), QByteArray(3000, '2')},
            {QStringLiteral("Keep Me/Sub Dir/three.txt"), QByteArray(5, '3')},
        };
        const QString image = makeFatImage(work.path(), {QStringLiteral("Keep Me"), QStringLiteral("Keep Me/Sub Dir"),
                                                         QStringLiteral("Hollow Dir")}, files);
        if (image.isEmpty())
            QSKIP("FIXTURE-MISSING: mkfs.fat or mtools failed");
        HardwareInterface hw;
        STRUCTURE_ELEMENT* root = nullptr;
        HardDriveClass* drive = scanImage(hw, image, &root);
        QVERIFY(drive && root);

        const QString readOnly = work.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(readOnly));
        {
            SmallTmpfs unwritable(readOnly, QStringLiteral("64k,ro"));
            if (!unwritable.mounted())
                QSKIP("FIXTURE-MISSING: cannot mount a small tmpfs here");
            // Three ticked files in the one folder, 1 for the empty folder the user ticked and
            // the file at the top.
            hw.m_setStopped_v(0); // the scan left it set; the drive is called here without the worker
            QCOMPARE(drive->m_saveElements_u32(0, readOnly), quint32(ERR_CANT_CREATE_FILE));
            QCOMPARE(drive->m_getFailedFiles_u32(), 5u);
            QCOMPARE(hw.m_getFailedFiles_u32(), 5u);
            QCOMPARE(int(findByPath(root, QStringLiteral("Keep Me/two.txt"))->checkState_u8), 2);
            // Each file that was not written is named, the empty folder by itself.
            QStringList notWritten;
            for (const SAVE_FILE_RESULT& r : drive->m_getSaveResults_QL()) {
                QCOMPARE(int(r.outcome_u8), int(SAVE_FILE_RESULT::NOT_WRITTEN));
                QCOMPARE(r.reason_QS, QString::fromLocal8Bit(strerror(EROFS))); // the system's words
                notWritten << r.path_QS.toLower();
            }
            notWritten.sort();
            QCOMPARE(notWritten, QStringList({"hollow dir", "keep me/one.txt", "keep me/sub dir/three.txt",
                                              "keep me/two.txt", "top file.txt"}));
        }

        // What failed stayed ticked; the files planted in the target are left as they are.
        const QString blocked = work.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked));
        QVERIFY(writeFile(blocked + QStringLiteral("/Keep Me"), "planted"));
        QVERIFY(writeFile(blocked + QStringLiteral("/Hollow Dir"), "planted"));
        QCOMPARE(drive->m_saveElements_u32(0, blocked), 0u);
        QCOMPARE(drive->m_getFailedFiles_u32(), 0u);
        QMap<QString, QByteArray> expected;
        expected.insert(QStringLiteral("Keep Me"), "planted");
        expected.insert(QStringLiteral("Hollow Dir"), "planted");
        expected.insert(QStringLiteral("Top File.txt"), files.value(QStringLiteral("Top File.txt")));
        for (const QString& path : files.keys())
            if (path.startsWith(QLatin1String("Keep Me/")))
                expected.insert(QStringLiteral("Keep Me[1]") + path.mid(7), files.value(path));
        QCOMPARE(filesBelow(blocked), expected);
        QVERIFY(QFileInfo(blocked + QStringLiteral("/Hollow Dir[1]")).isDir());
    }

    // Names from a scanned disk are untrusted: whatever they hold, every file lands inside the
    // target folder, nothing is written through a planted link, and nothing is overwritten.
    void hostileNamesStayInsideTheTarget()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        HardwareInterface hw;
        QVERIFY(detectThroughWorker(hw, image));
        HardDriveClass* drive = hw.m_getDrive_pHDC(0);
        QVERIFY(drive);

        // Every name below reaches the save path as it stands.
        STRUCTURE_ELEMENT* root = nullptr;
        const quint8 p = addRawPartition(drive, 8, &root);
        QVERIFY(root);
        auto addFile = [](STRUCTURE_ELEMENT* parent, const QString& name, quint64 sector) {
            return addRawFile(parent, name, sector, 1024);
        };
        auto addDir = [](STRUCTURE_ELEMENT* parent, const QString& name) {
            STRUCTURE_ELEMENT* e = nullptr;
            AbstractFileSystemClass::m_allocElem_u32(&e);
            e->name_QS = name;
            e->isDir_u8 = 1;
            e->checkState_u8 = 2;
            linkChildFirst(parent, e);
            return e;
        };
        const QStringList names = {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("a/b"),
                                   QStringLiteral("../../escape"), QStringLiteral("x") + QChar(0) + QStringLiteral("y"),
                                   QString(300, QLatin1Char('n')) + QStringLiteral(".txt"), QStringLiteral("planted"),
                                   QStringLiteral("same"), QStringLiteral("same")};
        for (int i = 0; i < names.size(); ++i)
            addFile(root, names[i], quint64(i % 4) * 2);
        STRUCTURE_ELEMENT* up = addDir(root, QStringLiteral(".."));
        addFile(up, QStringLiteral("inside-dotdot.txt"), 0);
        STRUCTURE_ELEMENT* linked = addDir(root, QStringLiteral("linkdir"));
        addFile(linked, QStringLiteral("through-link.txt"), 0);

        QTemporaryDir base;
        const QString target = base.filePath(QStringLiteral("target"));
        const QString outside = base.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(target) && QDir().mkpath(outside));
        QVERIFY(QFile::link(outside + QStringLiteral("/victim"), target + QStringLiteral("/planted")));
        QVERIFY(QFile::link(outside, target + QStringLiteral("/linkdir")));

        QCOMPARE(hw.m_startRecovery_u32(0, p, target), 0u);
        QVERIFY(hw.wait(60000));

        QVERIFY2(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty(),
                 "something was written outside the target");
        QCOMPARE(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 2);
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/victim")));
        const QMap<QString, QByteArray> saved = filesBelow(target);
        QVERIFY(saved.contains(QStringLiteral("planted[1]")));
        QVERIFY(saved.contains(QStringLiteral("same")) && saved.contains(QStringLiteral("same[1]")));
        QVERIFY(saved.contains(QStringLiteral("a_b")));
        QVERIFY(saved.contains(QStringLiteral("_../inside-dotdot.txt")));
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            QCOMPARE(it.value().size(), 1024);
            for (const QString& part : it.key().split(QLatin1Char('/')))
                QVERIFY2(QFile::encodeName(part).size() <= 255, qPrintable(part));
        }
        // The folder's name is held by the planted link, which is left alone: the folder takes
        // the next numbered name, as the file did.
        QVERIFY(saved.contains(QStringLiteral("linkdir[1]/through-link.txt")));
        QCOMPARE(hw.m_getFailedFiles_u32(), 0u);
    }

    // RAW files come out at exactly their size with the bytes of their sectors, whether the
    // last sector or the last block is cut. A file whose read fails part way (it runs past the
    // end of the image) counts as failed, is not left behind half written, stays ticked, and
    // the save answers with the read error.
    void rawFilesSaveExactBytesAndAFailedReadLeavesNothing()
    {
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        const QByteArray bytes = readFile(image);
        QCOMPARE(bytes.size(), 3000 * 512);
        HardwareInterface hw;
        QTemporaryDir work;
        const QString log = work.filePath(QStringLiteral("app.log"));
        hw.m_setLogPath_v(log);
        hw.m_setLogEnabled_v(1);
        QVERIFY(detectThroughWorker(hw, image));
        HardDriveClass* drive = hw.m_getDrive_pHDC(0);
        QVERIFY(drive);
        STRUCTURE_ELEMENT* root = nullptr;
        const quint8 p = addRawPartition(drive, 3000, &root);
        QVERIFY(root);
        // Sectors 51 to 499 hold file data: no byte there is left to chance.
        addRawFile(root, QStringLiteral("thousand.bin"), 60, 1000);
        addRawFile(root, QStringLiteral("blocks.bin"), 100, 64 * 1024 + 1000);
        // The first 64 KiB block reads, the second runs past sector 3000.
        STRUCTURE_ELEMENT* cut = addRawFile(root, QStringLiteral("cut.bin"), 2800, 200 * 1024);

        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        hw.m_setStopped_v(0); // detection left it set; the drive is called here without the worker
        QCOMPARE(drive->m_saveElements_u32(p, target), quint32(ERR_READ_ON_SAVE));
        QCOMPARE(drive->m_getFailedFiles_u32(), 1u);
        QMap<QString, QByteArray> expected;
        expected.insert(QStringLiteral("thousand.bin"), bytes.mid(60 * 512, 1000));
        expected.insert(QStringLiteral("blocks.bin"), bytes.mid(100 * 512, 64 * 1024 + 1000));
        QCOMPARE(filesBelow(target), expected);
        QCOMPARE(int(cut->checkState_u8), 2);
        QVERIFY(takeLog(hw, log).contains("\r\n (HDC) SAVE FILE, PARTIAL FILE REMOVED cut.bin \r\n"));
    }

    // A tree 1,000 folders deep with names of 200 characters and a file in each: every file is
    // saved, where the process may open only 128 files, and the heap the save takes grows with
    // the depth, not its square (the whole paths of all levels at once would be some 200 MB).
    void deepTreeSavesWithMemoryAndHandlesLinearInItsDepth()
    {
        constexpr int depth = 1000;
        size_t most = 0;
        int reads = 0;
        DeepTreeDrive deep(depth, 200, QStringLiteral("file.bin"), [&] {
            most = std::max(most, heapInUse());
            ++reads;
        });
        QVERIFY(deep.made());
        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        // Paths this deep are beyond what QDir removes, and rm takes seconds on a disk: the tree
        // goes with a file system in memory where one can be mounted.
        SmallTmpfs memory(target, QStringLiteral("64m"));
        auto removeTarget = qScopeGuard([&] {
            if (!memory.mounted())
                runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), target});
        });
        struct rlimit files {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
        const rlimit before = files;
        files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 128);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &files), 0);
        auto restoreLimit = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &before); });
        const size_t base = heapInUse();
        most = base;
        reads = 0;
        const quint32 result = deep.drive.m_saveElements_u32(deep.partition, target);
        restoreLimit.dismiss();
        setrlimit(RLIMIT_NOFILE, &before);

        QCOMPARE(result, 0u);
        QCOMPARE(deep.drive.m_getSavedFiles_u32(), quint32(depth + 1));
        QCOMPARE(reads, depth + 1);
        QVERIFY2(most - base < 16 * 1024 * 1024, qPrintable(QString::number(most - base)));
        QString found;
        QVERIFY(runTool(QStringLiteral("find"), {target, QStringLiteral("-name"), QStringLiteral("file.bin"),
                                                 QStringLiteral("-size"), QStringLiteral("512c"), QStringLiteral("-printf"),
                                                 QStringLiteral("x")},
                        &found));
        QCOMPARE(found.size(), depth + 1);
    }

    // A folder the save closed while it was deeper down is opened again on the way back, but
    // not when its subfolder was moved out of it meanwhile: the files still to come in it and
    // above it, up to a folder still open, are reported as not written, nothing is written
    // elsewhere, and the rest is saved.
    void folderMovedAwayDuringTheSaveLosesOnlyWhatWasLeftInIt()
    {
        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        bool moved = false;
        // At the first read, the deepest file's: level 3 goes up beside level 1.
        DeepTreeDrive deep(40, 8, QStringLiteral("zz.bin"), [&] {
            if (!moved)
                moved = QDir(target).rename(QStringLiteral("level 1x/level 2x/level 3x"), QStringLiteral("moved"));
        });
        QVERIFY(deep.made());
        QCOMPARE(deep.drive.m_saveElements_u32(deep.partition, target), quint32(ERR_CANT_CREATE_FILE));
        QVERIFY(moved);
        QCOMPARE(deep.drive.m_getSavedFiles_u32(), 39u);
        QStringList lost;
        for (const SAVE_FILE_RESULT& r : deep.drive.m_getSaveResults_QL()) {
            QCOMPARE(int(r.outcome_u8), int(SAVE_FILE_RESULT::NOT_WRITTEN));
            lost << r.path_QS;
        }
        QCOMPARE(lost, (QStringList{QStringLiteral("level 1x/level 2x/zz.bin"), QStringLiteral("level 1x/zz.bin")}));
        const QMap<QString, QByteArray> saved = filesBelow(target);
        QCOMPARE(saved.size(), 39);
        QVERIFY(saved.contains(QStringLiteral("zz.bin")));
        QVERIFY(saved.contains(QStringLiteral("moved/zz.bin")));
    }

    // A target that fills up while a file's content is written: that file counts as failed,
    // is removed rather than left half written, stays ticked, and the save answers with the
    // write error. The space it took is free again for the files saved after it.
    void targetThatFillsUpFailsTheFileAndRemovesIt()
    {
        QTemporaryDir work;
        // Listed in the reverse order they are put in: Charlie is saved before the big file,
        // Alpha after it.
        const QMap<QString, QByteArray> files = {
            {QStringLiteral("Alpha.txt"), QByteArray(24 * 1024, 'a')},
            {QStringLiteral("Big File.bin"), QByteArray(200 * 1024, 'b')},
            {QStringLiteral("Charlie.txt"), QByteArray(24 * 1024, 'c')},
        };
        const QString image = makeFatImage(work.path(), {}, files);
        if (image.isEmpty())
            QSKIP("FIXTURE-MISSING: mkfs.fat or mtools failed");
        HardwareInterface hw;
        const QString log = work.filePath(QStringLiteral("app.log"));
        hw.m_setLogPath_v(log);
        hw.m_setLogEnabled_v(1);
        STRUCTURE_ELEMENT* root = nullptr;
        HardDriveClass* drive = scanImage(hw, image, &root);
        QVERIFY(drive && root);

        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        SmallTmpfs full(target, QStringLiteral("64k"));
        if (!full.mounted())
            QSKIP("FIXTURE-MISSING: cannot mount a small tmpfs here");
        hw.m_setStopped_v(0); // the scan left it set; the drive is called here without the worker
        QCOMPARE(drive->m_saveElements_u32(0, target), quint32(ERR_WRITE));
        QCOMPARE(drive->m_getFailedFiles_u32(), 1u);
        QCOMPARE(hw.m_getFailedFiles_u32(), 1u);
        QMap<QString, QByteArray> expected = files;
        expected.remove(QStringLiteral("Big File.bin"));
        QCOMPARE(filesBelow(target), expected);
        QCOMPARE(int(findByPath(root, QStringLiteral("Big File.bin"))->checkState_u8), 2);
        QCOMPARE(int(findByPath(root, QStringLiteral("Alpha.txt"))->checkState_u8), 0);
        // Told as a full destination, not as a file that could not be read.
        QCOMPARE(drive->m_getSaveResults_QL().size(), 1);
        const SAVE_FILE_RESULT bigFile = drive->m_getSaveResults_QL().first();
        QCOMPARE(int(bigFile.outcome_u8), int(SAVE_FILE_RESULT::DESTINATION_FULL));
        QCOMPARE(bigFile.path_QS, QStringLiteral("Big File.bin"));
        QCOMPARE(bigFile.code_u32, quint32(ERR_WRITE));
        QVERIFY(bigFile.savedAs_QS.isEmpty());
        const QByteArray written = takeLog(hw, log);
        QVERIFY(written.contains("\r\n (FC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n"));
        QVERIFY(written.contains("\r\n (HDC) SAVE FILE, PARTIAL FILE REMOVED Big File.bin \r\n"));
    }

    // A preview that the disk holding the preview folder cannot take whole is no preview: a
    // text or a picture cut short there would read as a shorter file, or a damaged one.
    void previewCutShortOrUnreadIsNoPreview()
    {
        QTemporaryDir work;
        const QMap<QString, QByteArray> files = {
            {QStringLiteral("notes.txt"), QByteArray("a line of recovered text\n").repeated(2500)},
            {QStringLiteral("short.txt"), QByteArray("fits whole\n")},
        };
        const QString image = makeFatImage(work.path(), {}, files);
        if (image.isEmpty())
            QSKIP("FIXTURE-MISSING: mkfs.fat or mtools failed");
        HardwareInterface hw;
        STRUCTURE_ELEMENT* root = nullptr;
        HardDriveClass* drive = scanImage(hw, image, &root);
        QVERIFY(drive && root);
        const QString previews = HardDriveClass::m_previewFolder_QS();
        QVERIFY(!previews.isEmpty() && QDir().mkpath(previews));
        SmallTmpfs full(previews, QStringLiteral("16k"));
        if (!full.mounted())
            QSKIP("FIXTURE-MISSING: cannot mount a small tmpfs here");

        QSignalSpy shown(drive, &HardDriveClass::viewFile);
        QCOMPARE(drive->m_savePreviewFile_u32(0, *findByPath(root, QStringLiteral("notes.txt"))), quint32(-1));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.last().at(0).toString(), QString());
        QCOMPARE(shown.last().at(1).toInt(), int(HardDriveClass::PREVIEW_ERROR));
        QVERIFY(QDir(previews).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // A file of which not a byte can be read is no preview either, not an empty file.
        STRUCTURE_ELEMENT* far = nullptr;
        const quint8 p = addRawPartition(drive, 8, &far);
        QVERIFY(far);
        addRawFile(far, QStringLiteral("past the end.txt"), quint64(1) << 40, 1024);
        QCOMPARE(drive->m_savePreviewFile_u32(p, *far->firstChild_pSE), quint32(-1));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.last().at(1).toInt(), int(HardDriveClass::PREVIEW_ERROR));
        QVERIFY(QDir(previews).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // A preview that fits is shown as before.
        QCOMPARE(drive->m_savePreviewFile_u32(0, *findByPath(root, QStringLiteral("short.txt"))), 0u);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.last().at(1).toInt(), int(HardDriveClass::PREVIEW_TEXT));
        QCOMPARE(readFile(shown.last().at(0).toString()), files.value(QStringLiteral("short.txt")));
    }

    // Only a valid element time reaches the saved file: a DOS date that is no date (all zero,
    // month 13, 31 February) leaves the time the file got when it was written. A FILETIME
    // comes to the file whole, to its last 100 ns, before 1970 as after.
    void savedFileTakesOnlyAValidTime_data()
    {
        QTest::addColumn<quint64>("time");
        QTest::addColumn<QDateTime>("expected"); // invalid: about now
        QTest::addColumn<int>("nanoseconds");
        const auto dos = [](int year, int month, int day) {
            return quint64(((year - 1980) << 9) | (month << 5) | day);
        };
        const auto fileTime = [](const QDateTime& when, quint64 ticks) {
            return quint64(when.toSecsSinceEpoch() + 11644473600LL) * 10000000 + ticks;
        };
        const QDateTime june2015(QDate(2015, 6, 20), QTime(0, 0), Qt::UTC);
        const QDateTime jan2016(QDate(2016, 1, 2), QTime(3, 4, 5), Qt::UTC);
        const QDateTime may1960(QDate(1960, 5, 6), QTime(7, 8, 9), Qt::UTC);
        QTest::newRow("valid DOS date") << dos(2015, 6, 20) << june2015 << 0;
        QTest::newRow("zero") << quint64(0) << QDateTime() << 0;
        QTest::newRow("month 13") << dos(2015, 13, 20) << QDateTime() << 0;
        QTest::newRow("31 February") << dos(2019, 2, 31) << QDateTime() << 0;
        QTest::newRow("FILETIME") << fileTime(jan2016, 1234567) << jan2016 << 123456700;
        QTest::newRow("FILETIME before 1970") << fileTime(may1960, 1) << may1960 << 100;
    }
    void savedFileTakesOnlyAValidTime()
    {
        QFETCH(quint64, time);
        QFETCH(QDateTime, expected);
        QFETCH(int, nanoseconds);
        REQUIRE_FIXTURE(image, "fat", "fat12.img");
        HardwareInterface hw;
        QVERIFY(detectThroughWorker(hw, image));
        HardDriveClass* drive = hw.m_getDrive_pHDC(0);
        QVERIFY(drive);
        STRUCTURE_ELEMENT* root = nullptr;
        const quint8 p = addRawPartition(drive, 8, &root);
        QVERIFY(root);
        STRUCTURE_ELEMENT* e = addRawFile(root, QStringLiteral("dated.bin"), 0, 512);
        e->writeTime_u64 = e->accessTime_u64 = time;

        QTemporaryDir target;
        hw.m_setStopped_v(0);
        QCOMPARE(drive->m_saveElements_u32(p, target.path()), 0u);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target.filePath(QStringLiteral("dated.bin"))).constData(), &st), 0);
        if (expected.isValid()) {
            for (const struct timespec& t : {st.st_mtim, st.st_atim}) {
                QCOMPARE(qint64(t.tv_sec), expected.toSecsSinceEpoch());
                QCOMPARE(int(t.tv_nsec), nanoseconds);
            }
        } else {
            QVERIFY2(qAbs(qint64(st.st_mtim.tv_sec) - QDateTime::currentSecsSinceEpoch()) < 600,
                     qPrintable(QString::number(qint64(st.st_mtim.tv_sec))));
        }
    }
};

QTEST_GUILESS_MAIN(SaveElementsTest)
#include "tst_saveelements.moc"
