// Drive detection: physical drives through HALVORINE_DRIVES, the user's image files, sizes,
// identity, and mounted volumes placed on their partitions by first sector.
#include "engine/drive/DriveDetection.h"
#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/Fixtures.h"
#include "tests/common/ImageDrive.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The worker's part of a detection: a drive list, its records and a log.
struct Detection {
    // The order of the members matters: detection is built from the list, the records and the
    // logger, so these are declared before it and outlive it.
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    QList<HardDriveClass*> drives;
    DriveDetection detection{drives, &status, &display, &logger};
    QString logPath;
    quint32 codeAfterInit = 0;

    explicit Detection(const QString& log) : logPath(log)
    {
        status.logEnabled_u8 = 1;
        logger.m_setLogFile_u32(logPath, &status);
    }
    // The drives are deleted in the destructor's body, while the logger and the records they were
    // set up with still exist; the members go only after it.
    ~Detection() { qDeleteAll(drives); }

    // The steps of a detection in the worker's order; the result of the first one.
    quint32 run(const QStringList& images)
    {
        const quint32 result = detection.m_initDrives_u32(images);
        // Kept at once, because the later steps work on the same status record and may replace the
        // code.
        codeAfterInit = status.errorCode_u32;
        // Identities are read only after a successful first step. The index passed is the drive's
        // position in the list.
        if (result == 0)
            for (int i = 0; i < drives.size(); ++i)
                detection.m_readDriveIdentity_u32(quint8(i));
        // Partitions have to be known before the letters are read, since a mounted volume is
        // matched to a partition already found on a drive. qAsConst keeps the range loop from
        // detaching the list.
        for (HardDriveClass* d : qAsConst(drives))
            d->m_detectPartitions_u32();
        detection.m_readPartitionLetters_u32();
        return result;
    }

    // "type driveIndex systemIndex sectors name serial partitions" for every drive.
    QStringList rows() const
    {
        // One line per drive makes a mismatch readable in the test output. For example "0 1 2
        // 24576 volume.img Unknown 1" is a physical drive, second in the list, with system index
        // 2, 24576 sectors, no known serial and one partition.
        QStringList out;
        for (HardDriveClass* d : drives) {
            const DRIVE_INFO* i = d->m_getDriveInfo_pDRV();
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                       .arg(int(i->driveType_u8))
                       .arg(int(i->driveIndex_u8))
                       .arg(int(i->systemIndex_u8))
                       .arg(i->sectorCount_u64)
                       .arg(i->name_QS, i->serial_QS)
                       .arg(int(d->m_getPartitionCount_u8()));
        }
        return out;
    }

    // The logger writes through a buffered file: moving it to another file closes this one.
    QString log()
    {
        // Whatever is logged after this goes to the ".rest" file, so call log() after the steps
        // whose lines are to be checked.
        logger.m_setLogFile_u32(logPath + QStringLiteral(".rest"), &status);
        QFile f(logPath);
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }
};

// True only if the program started, ended normally within 30 seconds and returned 0. On failure
// *output is left as it was, so a caller can tell from a string that is still empty that no device
// was made.
bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    // Trimming removes the line break after the name that losetup prints, so the text can be
    // passed on as an argument.
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

} // namespace

class DriveDetectionTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Gives each detection a log file of its own, so a line written for one row cannot satisfy the
    // check of another.
    int m_logs = 0;
    QByteArray m_savedDrives;

    QString nextLog() { return m_dir.filePath(QStringLiteral("log%1.txt").arg(++m_logs)); }

private slots:
    // The tests overwrite this variable for the whole process; the value from outside is kept here
    // and put back when all of them have run.
    void initTestCase() { m_savedDrives = qgetenv("HALVORINE_DRIVES"); }
    void cleanupTestCase() { qputenv("HALVORINE_DRIVES", m_savedDrives); }

    void drivesAndImagesAreListed_data()
    {
        QTest::addColumn<QString>("physical"); // ":"-separated fixture names, "-" for a missing file
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("logLine");

        // An image file named as a physical drive is known by its file name; a device without
        // identity answers to the fallback model.
        const QString disk = QStringLiteral("0 0 0 131072 disk.img Unknown 5");
        // Image drives have type 2 and system indexes that count down from 254, while the drive
        // index runs on from the physical drives. Here two physical drives take 0 and 1, so the
        // image becomes drive 2 with system index 254.
        QTest::newRow("two drives and an image")
            << "disk.img:volume.img" << QStringList{QStringLiteral("ntfszero.img")} << 0u
            << QStringList{disk, QStringLiteral("0 1 1 24576 volume.img Unknown 1"),
                           QStringLiteral("2 2 254 24576 ntfszero.img Unknown 2")}
            << "INITIALIZE DRIVES OK, 3 DRIVES DETECTED TOTAL";
        // The missing path uses up system index 1 but no drive index, so volume.img is drive 1
        // with system index 2.
        QTest::newRow("a gap of one keeps probing")
            << "disk.img:-:volume.img" << QStringList() << 0u
            << QStringList{disk, QStringLiteral("0 1 2 24576 volume.img Unknown 1")} << "2 DETECTED";
        // The device holds 1 << 20 zero bytes, and 1048576 / 512 gives the 2048 sectors expected
        // here. With no partition table in it, the partition count is 0.
        QTest::newRow("a device without identity")
            << "/virtual/blank-disk" << QStringList() << 0u
            << QStringList{QStringLiteral("0 0 0 2048 Drive 0 Unknown 0")} << "1 DETECTED";
        // Positions 1 to 5 are missing, which ends the probe before volume.img at position 6 is
        // tried. The row before shows that a single miss does not.
        QTest::newRow("five misses end the probe")
            << "disk.img:-:-:-:-:-:volume.img" << QStringList() << 0u << QStringList{disk} << "1 DETECTED";
        // A missing image also uses up its system index: "-" would have had 254, so volume.img
        // gets 253 and readonly.img 252, while the drive indexes still start at 0. The result is 0
        // because images were found, although the log reports that no physical drive was.
        QTest::newRow("images without physical drives")
            << "" << QStringList{QStringLiteral("-"), QStringLiteral("volume.img"), QStringLiteral("readonly.img")} << 0u
            << QStringList{QStringLiteral("2 0 253 24576 volume.img Unknown 1"),
                           QStringLiteral("2 1 252 24576 readonly.img Unknown 1")}
            << "NO DRIVES DETECTED";
        // The same copy on a read-only mount, where a write open fails for root too.
        QTest::newRow("image on a read-only mount")
            << "" << QStringList{QStringLiteral("rofs/readonly.img")} << 0u
            << QStringList{QStringLiteral("2 0 254 24576 readonly.img Unknown 1")} << "INITIALIZE DRIVES OK, 1 DRIVES DETECTED TOTAL";
        // A file without content has no sectors to offer, so it is logged and skipped without
        // failing the detection: the result stays 0 and the physical drive is listed.
        QTest::newRow("empty image is left out")
            << "disk.img" << QStringList{QStringLiteral("empty.img")} << 0u << QStringList{disk} << "EMPTY IMAGE";
        // The one row in which the first step fails: neither a physical drive nor an image was
        // found, so run() skips the identities.
        QTest::newRow("nothing at all") << "" << QStringList() << quint32(-1) << QStringList() << "NO DRIVES DETECTED";
    }

    void drivesAndImagesAreListed()
    {
        QFETCH(QString, physical);
        QFETCH(QStringList, images);
        QFETCH(quint32, result);
        QFETCH(QStringList, rows);
        QFETCH(QString, logLine);

        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const QDir fixtures = QFileInfo(disk).dir();
        // A read-only copy and an empty file: both made here, beside nothing of the fixture.
        const QString readOnly = m_dir.filePath(QStringLiteral("readonly.img"));
        // m_dir lasts for the whole test class, so the first row makes these files and the later
        // rows find them. The check is needed because QFile::copy() refuses to overwrite an
        // existing file.
        if (!QFile::exists(readOnly)) {
            QVERIFY(QFile::copy(fixtures.filePath(QStringLiteral("volume.img")), readOnly));
            QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            QFile empty(m_dir.filePath(QStringLiteral("empty.img")));
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        // "rofs/": a copy in a folder bind-mounted read-only for this row alone. (A read-only
        // loop device does not do: root opens one for writing, only its writes fail.)
        QString roMount;
        // Set up before anything is mounted, so a skip or a failed check further down still
        // unmounts. While roMount is empty there is nothing to undo.
        auto unmount = qScopeGuard([&] {
            if (!roMount.isEmpty())
                run(QStringLiteral("umount"), {roMount});
        });
        if (images.contains(QStringLiteral("rofs/readonly.img"))) {
            const QString source = m_dir.filePath(QStringLiteral("rofs-source"));
            const QString mount = m_dir.filePath(QStringLiteral("rofs"));
            QVERIFY(QDir().mkpath(source) && QDir().mkpath(mount));
            const QString copy = source + QStringLiteral("/readonly.img");
            QVERIFY(QFile::exists(copy) || QFile::copy(readOnly, copy));
            // Two steps: the bind makes the folder visible a second time, and the remount puts the
            // read-only flag on that second view alone, so the source folder stays writable.
            if (!run(QStringLiteral("mount"), {QStringLiteral("--bind"), source, mount}))
                QSKIP("FIXTURE-MISSING: cannot bind-mount a folder here");
            // Noted before the remount, so that the guard also removes the bind mount when the
            // remount fails and the row is skipped.
            roMount = mount;
            if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), mount}))
                QSKIP("FIXTURE-MISSING: cannot make a bind mount read-only here");
            QFile image(mount + QStringLiteral("/readonly.img"));
            // Proves the precondition of the row: if the image could still be opened for writing,
            // the row would pass without testing the read-only case.
            QVERIFY2(!image.open(QIODevice::ReadWrite), "the image on the read-only mount opens for writing");
        }
        platform::registerVirtualDevice(QStringLiteral("/virtual/blank-disk"), [] {
            return std::unique_ptr<platform::BlockDevice>(new platform::MemoryDevice(QByteArray(1 << 20, '\0')));
        });
        // The registration is global, so it is withdrawn even when a failed comparison leaves the
        // function early.
        auto unregister = qScopeGuard([] { platform::unregisterVirtualDevice(QStringLiteral("/virtual/blank-disk")); });
        // Turns the short names of the rows into paths. Virtual names pass unchanged, "-" becomes
        // a path in m_dir where no file is ever made, the files made above come from m_dir, and
        // the rest are fixtures.
        auto resolve = [&](const QString& name) {
            if (name.startsWith(QLatin1String("/virtual/")))
                return name;
            if (name == QLatin1String("-"))
                return m_dir.filePath(QStringLiteral("missing.img"));
            if (name == QLatin1String("readonly.img") || name == QLatin1String("empty.img") || name.startsWith(QLatin1String("rofs/")))
                return m_dir.filePath(name);
            return fixtures.filePath(name);
        };
        QStringList physicalPaths;
        // Skipping empty parts matters for the rows without physical drives: splitting "" would
        // otherwise give one empty name, and physicalPaths would not be empty.
        for (const QString& name : physical.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            physicalPaths << resolve(name);
        QStringList imagePaths;
        for (const QString& name : images)
            imagePaths << resolve(name);
        // Set in each row, also to an empty value, so that the list of the previous row does not
        // remain in force. It has to be in place before run() probes the drives.
        qputenv("HALVORINE_DRIVES", physicalPaths.join(QLatin1Char(':')).toLocal8Bit());

        Detection d(nextLog());
        QCOMPARE(d.run(imagePaths), result);
        QCOMPARE(d.rows(), rows);
        QVERIFY2(d.log().contains(logLine), qPrintable(logLine));
        for (HardDriveClass* drive : qAsConst(d.drives)) {
            // For a physical drive the system index is its position in HALVORINE_DRIVES, gaps
            // included: in "disk.img:-:volume.img" the index 2 leads to volume.img. value()
            // returns an empty string for an index outside the list, which fails the comparison
            // instead of stopping the program.
            if (drive->m_getDriveType_u8() == DRIVE_TYPE_IMAGE)
                QVERIFY(imagePaths.contains(drive->m_getPath_QS()));
            else
                QCOMPARE(drive->m_getPath_QS(), physicalPaths.value(drive->m_getSystemIndex_u8()));
        }
        // The first step leaves this code even where images were found and it returned 0, so the
        // code alone does not tell a failed detection.
        if (physicalPaths.isEmpty())
            QCOMPARE(d.codeAfterInit, quint32(ERR_NO_DRIVE));
    }

    // A source that cannot be opened fails the drive's set-up: a missing file, and a
    // registered device that yields nothing.
    void failedOpenIsAFailure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("logLine");
        const QString missing = m_dir.filePath(QStringLiteral("missing.img"));
        QTest::newRow("missing image file") << missing << int(DRIVE_TYPE_IMAGE) << "INIT IMAGE DRIVE ERROR - CAN'T OPEN FILE";
        QTest::newRow("device that opens to nothing")
            << QStringLiteral("/virtual/opens-to-nothing") << int(DRIVE_TYPE_IMAGE) << "INIT IMAGE DRIVE ERROR - CAN'T OPEN FILE";
        // The same missing file as in the first row, but set up as a physical drive it fails at
        // reading the geometry and logs a different line.
        QTest::newRow("missing physical drive") << missing << int(DRIVE_TYPE_PHYSICAL) << "INIT DRIVE ERROR - CAN'T READ GEOMETRY";
    }

    void failedOpenIsAFailure()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        QFETCH(QString, logLine);
        // The factory hands back a null pointer: the name is known, yet opening it gives no
        // device.
        platform::registerVirtualDevice(QStringLiteral("/virtual/opens-to-nothing"),
                                        [] { return std::unique_ptr<platform::BlockDevice>(); });
        auto unregister = qScopeGuard([] { platform::unregisterVirtualDevice(QStringLiteral("/virtual/opens-to-nothing")); });

        Detection d(nextLog());
        // Declared after d, so it is destroyed before the status, display and logger of d that it
        // is set up with.
        HardDriveClass drive;
        setUpImageDrive(drive, path, d.status, d.display, d.logger);
        drive.m_setDriveType_v(quint8(type));
        // Each code is checked straight after its call, because m_initDrive_u32() replaces
        // ERR_OPEN with the more general ERR_DRIVE_INIT.
        QCOMPARE(drive.m_initDriveAccess_u32(), quint32(-1));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_OPEN));
        QCOMPARE(drive.m_initDrive_u32(), quint32(-1));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_DRIVE_INIT));
        const QString log = d.log();
        QVERIFY(log.contains(QLatin1String("INIT DRIVE ACCESS ERROR - CAN'T OPEN DRIVE")));
        QVERIFY2(log.contains(logLine), qPrintable(logLine));
    }

    void ataTextsAreSwappedPerWord()
    {
        // Each pair of bytes changes places: "BC" becomes "CB" and "DA" becomes "AD", which gives
        // "CBAD". With a count of 6 the two spaces are trimmed off; with 7 the 'x' has no partner
        // and is dropped. The array has no terminating zero, so the count alone limits the
        // reading.
        const unsigned char text[] = {'B', 'C', 'D', 'A', ' ', ' ', 'x'};
        QCOMPARE(DriveDetection::m_swapAtaString_QS(text, 4), QStringLiteral("CBAD"));
        QCOMPARE(DriveDetection::m_swapAtaString_QS(text, 6), QStringLiteral("CBAD"));
        // An odd count stops at the last whole word.
        QCOMPARE(DriveDetection::m_swapAtaString_QS(text, 7), QStringLiteral("CBAD"));
    }

    void mountedPartitionGetsItsMountPointAndLabel_data()
    {
        QTest::addColumn<bool>("throughLoopDevice");
        QTest::newRow("drive given as the image file") << false;
        QTest::newRow("drive given as a loop device") << true;
    }

    void mountedPartitionGetsItsMountPointAndLabel()
    {
        QFETCH(bool, throughLoopDevice);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        // The ext2 volume of the Linux partition (start 104448), mounted read-only through a
        // loop device of its own; a loop device of the whole image stands for the drive.
        QString partLoop, diskLoop;
        // The offset is 104448 * 512 = 53477376 bytes and the size 8192 * 512 = 4194304 bytes, so
        // the loop device covers just this partition. It is read-only (-r), which keeps the
        // fixture unchanged, and --show prints the name of the device chosen by -f.
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-r"), QStringLiteral("-o"), QString::number(104448 * 512),
                                             QStringLiteral("--sizelimit"), QString::number(8192 * 512),
                                             QStringLiteral("-f"), QStringLiteral("--show"), disk},
                 &partLoop))
            QSKIP("FIXTURE-MISSING: no loop device here");
        const QString mountPoint = m_dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mountPoint);
        // A failure is only noted here; the skip waits until the guard below exists, so that the
        // loop device already made is released.
        const bool mounted = run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-o"),
                                                           QStringLiteral("ro"), partLoop, mountPoint});
        if (throughLoopDevice)
            run(QStringLiteral("losetup"), {QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("--show"), disk},
                &diskLoop);
        // The order matters: the volume is unmounted first, because its loop device is in use
        // until then. The loop device of the whole image exists only in the second row.
        auto cleanup = qScopeGuard([&] {
            if (mounted)
                run(QStringLiteral("umount"), {mountPoint});
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), partLoop});
            if (!diskLoop.isEmpty())
                run(QStringLiteral("losetup"), {QStringLiteral("-d"), diskLoop});
        });
        if (!mounted || (throughLoopDevice && diskLoop.isEmpty()))
            QSKIP("FIXTURE-MISSING: cannot mount ext2 through a loop device here");

        qputenv("HALVORINE_DRIVES", (throughLoopDevice ? diskLoop : disk).toLocal8Bit());
        Detection d(nextLog());
        QCOMPARE(d.run({}), 0u);
        QCOMPARE(d.drives.size(), 1);
        HardDriveClass* drive = d.drives.first();
        QCOMPARE(int(drive->m_getPartitionCount_u8()), 5);
        for (quint8 i = 0; i < drive->m_getPartitionCount_u8(); ++i) {
            const DRIVE_INFO* p = drive->m_getPartition_pLDC(i)->m_getDriveInfo_pDRV();
            // The first sector identifies the partition: it is the offset at which the loop device
            // was set up. The other four must stay without a mount point, which shows that the
            // volume is not given to a wrong partition.
            if (p->startSector_u64 == 104448) {
                // Both sides are brought to one form: canonicalFilePath() resolves symbolic links
                // in the temporary path, and cleanPath() removes a trailing slash.
                QCOMPARE(QDir::cleanPath(p->letter_QS), QDir::cleanPath(QFileInfo(mountPoint).canonicalFilePath()));
                QCOMPARE(p->label_QS, QStringLiteral("LINUXPART"));
                QCOMPARE(p->name_QS, QStringLiteral("LINUXPART(Unknown)"));
            } else {
                QVERIFY(p->letter_QS.isEmpty());
            }
        }
    }
};

// No widgets are used here, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(DriveDetectionTest)
#include "tst_drivedetection.moc"
