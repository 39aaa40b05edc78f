// Destinations that lie on the source through a FUSE mount: ntfs-3g on the image file itself,
// on a loop device over it, and on an image file that lies on the source disk. The guard
// recognises each, and the engine refuses to save files, previews or a scan file there whatever its caller did.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "platform/BlockDevice.h"
#include "platform/MountTable.h"
#include "platform/SourceGuard.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"
#include "tests/common/ImageDrive.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Mounts `source` (an image file or a block device) on `mountPoint` with ntfs-3g; false when
// FUSE is not usable here.
bool ntfsMount(const QString& source, const QString& mountPoint)
{
    QDir().mkpath(mountPoint);
    return runTool(QStringLiteral("ntfs-3g"), {source, mountPoint});
}

// The mount table's name for `path`, which need not be mounted yet.
QString tableName(const QString& path)
{
    const QFileInfo info(path);
    return QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
}

bool isMounted(const QString& mountPoint)
{
    QList<platform::MountEntry> mounts;
    if (!platform::readMountTable(&mounts))
        return false;
    const QString name = tableName(mountPoint);
    for (const platform::MountEntry& m : mounts)
        if (m.mountPoint == name)
            return true;
    return false;
}

// Unmounts and waits until the table no longer lists the mount: a FUSE driver lets go of
// what it mounted a moment after umount returns, and until then the file system under that
// image refuses to be unmounted.
bool unmount(const QString& mountPoint)
{
    for (int attempt = 0; attempt < 100 && isMounted(mountPoint); ++attempt) {
        if (!runTool(QStringLiteral("umount"), {mountPoint}))
            runTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
        if (isMounted(mountPoint))
            QThread::msleep(100);
    }
    return !isMounted(mountPoint);
}

// A loop device over an image file. Declared before the mounts over it, so that it is
// detached after they are gone; detach() waits until the kernel has let it go, so that no
// test leaves one behind over an image its temporary folder deletes.
struct LoopDevice {
    QString device;
    explicit LoopDevice(const QString& image)
    {
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &device))
            device.clear();
    }
    ~LoopDevice() { detach(); }
    bool attached() const
    {
        return QFileInfo::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(device).fileName()));
    }
    bool detach()
    {
        if (device.isEmpty())
            return true;
        for (int attempt = 0; attempt < 100 && attached(); ++attempt) {
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
            if (attached())
                QThread::msleep(100);
        }
        const bool gone = !attached();
        if (gone)
            device.clear();
        return gone;
    }
};

// A writable copy of an NTFS image in a scratch folder, mounted with ntfs-3g on the folder's
// "mnt" for as long as it lives.
struct MountedCopy {
    QTemporaryDir work;
    QString copy = work.filePath(QStringLiteral("src.img"));
    QString mnt = work.filePath(QStringLiteral("mnt"));
    bool mounted = false;
    explicit MountedCopy(const QString& image) { mounted = QFile::copy(image, copy) && ntfsMount(copy, mnt); }
    ~MountedCopy()
    {
        if (mounted)
            unmount(mnt);
    }
};

} // namespace

class SaveOnSourceTest : public QObject {
    Q_OBJECT

private slots:
    void fuseMountOfTheImageIsOnTheSource()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("ntfs.img"));
        MountedCopy m(image);
        if (!m.mounted)
            QSKIP("FIXTURE-MISSING: ntfs-3g cannot mount here");
        QVERIFY(platform::folderIsOnSource(m.mnt, m.copy));
        QVERIFY(platform::folderIsOnSource(m.mnt + QStringLiteral("/not/made/yet"), m.copy));
        QVERIFY(!platform::folderIsOnSource(m.work.path(), m.copy));
        QVERIFY(!platform::folderIsOnSource(m.mnt, image));
    }

    void fuseMountOfALoopOverTheImageIsOnTheSource()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("ntfs.img"));
        QTemporaryDir work;
        const QString copy = work.filePath(QStringLiteral("src.img"));
        QVERIFY(QFile::copy(image, copy));
        LoopDevice loop(copy);
        if (loop.device.isEmpty())
            QSKIP("FIXTURE-MISSING: no loop device");
        const QString mnt = work.filePath(QStringLiteral("mnt"));
        if (!ntfsMount(loop.device, mnt))
            QSKIP("FIXTURE-MISSING: ntfs-3g cannot mount a loop device here");
        auto unmountLater = qScopeGuard([&] { unmount(mnt); });
        QVERIFY(platform::folderIsOnSource(mnt, copy));
        QVERIFY(platform::folderIsOnSource(mnt, loop.device));
        QVERIFY(unmount(mnt));
        QVERIFY(loop.detach());
    }

    // The image mounted through FUSE lies in a file system on the source drive.
    void fuseMountOfAFileOnTheSourceDiskIsOnTheSource()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("ntfs.img"));
        QTemporaryDir work;
        const QString outer = work.filePath(QStringLiteral("disk.img"));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("24M"), outer})
            || !runTool(QStringLiteral("/sbin/mkfs.ext4"), {QStringLiteral("-q"), outer}))
            QSKIP("FIXTURE-MISSING: mkfs.ext4 is not available");
        LoopDevice loop(outer);
        if (loop.device.isEmpty())
            QSKIP("FIXTURE-MISSING: no loop device");
        const QString disk = work.filePath(QStringLiteral("disk"));
        QDir().mkpath(disk);
        if (!runTool(QStringLiteral("mount"), {loop.device, disk}))
            QSKIP("FIXTURE-MISSING: cannot mount an ext4 loop device here");
        auto unmountDisk = qScopeGuard([&] { unmount(disk); });
        const QString inner = disk + QStringLiteral("/inner.img");
        QVERIFY(QFile::copy(image, inner));
        const QString mnt = work.filePath(QStringLiteral("mnt"));
        if (!ntfsMount(inner, mnt))
            QSKIP("FIXTURE-MISSING: ntfs-3g cannot mount here");
        auto unmountInner = qScopeGuard([&] { unmount(mnt); });
        QVERIFY(platform::folderIsOnSource(mnt, loop.device));
        QVERIFY(platform::folderIsOnSource(mnt, outer));
        QVERIFY(!platform::folderIsOnSource(work.path(), loop.device));
        QVERIFY(unmount(mnt));
        QVERIFY(unmount(disk));
        QVERIFY(loop.detach());
    }

    // A device registered under a path is checked like the file there: writing over that
    // file would change the source all the same.
    void registeredDeviceIsCheckedLikeItsPath()
    {
        QTemporaryDir work;
        const QString image = work.filePath(QStringLiteral("disk.img"));
        QVERIFY(writeFile(image, QByteArray(4096, '\0')));
        platform::registerVirtualDevice(image, [] { return std::make_unique<platform::MemoryDevice>(QByteArray(4096, '\0')); });
        auto unregister = qScopeGuard([&] { platform::unregisterVirtualDevice(image); });
        QVERIFY(platform::destinationTouchesSource(image, image));
        QVERIFY(!platform::destinationTouchesSource(work.filePath(QStringLiteral("copy.img")), image));
        QVERIFY(!platform::folderIsOnSource(work.path(), image));
    }

    // Saving the deleted files of a volume into a mount of that same volume would overwrite
    // the clusters of files not yet saved; previews are refused there too.
    void engineRefusesToWriteIntoAMountOfTheSource()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("ntfs.img"));
        MountedCopy m(image);
        if (!m.mounted)
            QSKIP("FIXTURE-MISSING: ntfs-3g cannot mount here");
        const QString& mnt = m.mnt;
        const QStringList before = QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        STATUS_INFO status;
        DISPLAY_INFO display;
        LoggerClass logger;
        status.logEnabled_u8 = 1;
        logger.m_setLogFile_u32(m.work.filePath(QStringLiteral("app.log")), &status);
        status.elemFilter_u16 = FILTER_DELETED;
        HardDriveClass drive;
        setUpImageDrive(drive, m.copy, status, display, logger);
        QCOMPARE(drive.m_initDrive_u32(), 0u);
        QCOMPARE(drive.m_detectPartitions_u32(), 0u);
        LogicalDriveClass* part = drive.m_getPartition_pLDC(0);
        QCOMPARE(part->m_scanDetectedPartition_u32(), 0u);
        STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
        STRUCTURE_ELEMENT* gone = findByPath(root, QStringLiteral("gone.txt"));
        QVERIFY(gone && gone->isDeleted_u8);
        gone->checkState_u8 = 2;
        root->checkState_u8 = 1;

        QCOMPARE(drive.m_saveElements_u32(0, mnt), quint32(ERR_DESTINATION_ON_SOURCE));
        QCOMPARE(status.errorCode_u32.load(), quint32(ERR_DESTINATION_ON_SOURCE));
        QCOMPARE(gone->checkState_u8, quint8(2));

        qputenv("XDG_CACHE_HOME", QFile::encodeName(mnt + QStringLiteral("/cache")));
        auto restoreCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
        QSignalSpy view(&drive, &HardDriveClass::viewFile);
        QCOMPARE(drive.m_savePreviewFile_u32(0, *gone), ~quint32(0));
        QCOMPARE(view.count(), 1);
        QCOMPARE(view.first().at(1).value<quint8>(), quint8(HardDriveClass::PREVIEW_ERROR));
        QCOMPARE(status.errorCode_u32.load(), quint32(ERR_DESTINATION_ON_SOURCE));

        // A scan file would land in the same free space.
        status.errorCode_u32 = 0;
        QCOMPARE(drive.m_saveScanResult_u32(0, mnt + QStringLiteral("/scan.qvx")), ~quint32(0));
        QCOMPARE(status.errorCode_u32.load(), quint32(ERR_DESTINATION_ON_SOURCE));

        // hvscan must not even make the folder it was asked to save into.
        const HvscanRun run = runHvscan(QStringLiteral(HVSCAN_PATH),
                                        {m.copy, QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--deleted"),
                                         QStringLiteral("--save"), mnt + QStringLiteral("/recovered")});
        QVERIFY(run.finished);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.errors.contains(QLatin1String("could overwrite what is to be recovered")), qPrintable(run.errors));

        QCOMPARE(QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        logger.m_setLogFile_u32(m.work.filePath(QStringLiteral("other.log")), &status);
        const QByteArray log = readFile(m.work.filePath(QStringLiteral("app.log")));
        QVERIFY(log.contains("(HDC) SAVE ELEMENTS ERROR - DESTINATION ON SOURCE DRIVE"));
        QVERIFY(log.contains("(HDC) SAVE PREVIEW FILE ERROR - PREVIEW FOLDER ON SOURCE DRIVE"));
        QVERIFY(log.contains("(HDC) SAVE SCAN PROGRESS ERROR - DESTINATION ON SOURCE DRIVE"));
    }
};

QTEST_GUILESS_MAIN(SaveOnSourceTest)
#include "tst_saveonsource.moc"
