// NTFS times changed after the files were made, and NTFS volumes whose boot sector or first
// MFT records are gone: times come from $STANDARD_INFORMATION, $MFTMirr stands in for the
// records it keeps when the user allows it, and a scan that reads nothing says so.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/NTFSClass.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/search/SearchSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace searchtest;

namespace {

const quint16 ALL_ENTRIES = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;

// Converts an ISO 8601 text to the NTFS time form: 100-nanosecond steps counted from 1601-01-01
// UTC. 11644473600 is the number of seconds from that date to 1970-01-01. For
// "2015-06-17T10:20:30Z" the Unix time is 1434536430, the sum 13079010030 and the result
// 130790100300000000.
quint64 fileTime(const char* utc)
{
    // The text has to end in Z: without it Qt reads local time, and the expected values would
    // shift with the time zone of the machine.
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate);
    return (quint64(t.toSecsSinceEpoch()) + 11644473600ull) * 10000000ull;
}

// A scan of a bare NTFS image through its engine, kept with its harness.
struct NtfsScan {
    // Declared before the engine that is attached to it: members are destroyed in reverse order,
    // so the harness outlives the engine.
    EngineHarness h;
    std::unique_ptr<NTFSClass> engine;
    quint32 result = 0;
    NtfsScan(const QString& image, quint8 scanType, quint8 useMirror) : h(image), engine(ntfsEngineFromBootSector(readFile(image, 512)))
    {
        // The filter, scan type and mirror choice are set before the scan starts, since it runs
        // right here in the constructor.
        h.status.elemFilter_u16 = ALL_ENTRIES;
        h.status.partScanType_u8 = scanType;
        h.status.useMftMirror_u8 = useMirror;
        h.attach(*engine);
        // Scan type 0 runs the simple scan, any other value the advanced one. The result is
        // stored, not checked, because a test may expect the scan to fail.
        result = scanType ? engine->m_scanDetectedPartitionAdvanced_u32() : engine->m_scanDetectedPartitionSimple_u32();
    }
    // Frees the element tree while the engine still exists, as members go only after this body.
    // Elements found through root() must not be used once the scan is out of scope.
    ~NtfsScan()
    {
        STRUCTURE_ELEMENT* root = engine->m_getRootElem_pSE();
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
    }
    STRUCTURE_ELEMENT* root() const { return engine->m_getRootElem_pSE(); }
};

// The listing without the system files, whose records the damage may have taken.
QStringList userFiles(const STRUCTURE_ELEMENT* root)
{
    QStringList out;
    // Lines are split at tabs, and section 3 is the text from the fourth field on: "a, b, c, $MFT"
    // with tabs for the commas gives "$MFT" and is dropped.
    for (const QString& line : treeLines(root))
        if (!line.section(QLatin1Char('\t'), 3).startsWith(QLatin1Char('$')))
            out << line;
    // Sorted so that two scans compare equal even when they list the same entries in a different
    // order.
    out.sort();
    return out;
}

} // namespace

class NtfsDamageTest : public QObject {
    Q_OBJECT

private slots:
    // Gives six rows: a live file, a folder and a deleted file, each with both scan types, so the
    // two scans must agree on the times.
    void timesComeFromStandardInformation_data()
    {
        QTest::addColumn<int>("scanType");
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint64>("written");
        QTest::addColumn<quint64>("accessed");
        // All bits set marks a row whose access time is not compared; the test looks for the same
        // value.
        const quint64 any = ~quint64(0);
        for (int type : {0, 1}) {
            const char* scan = type ? "advanced" : "simple";
            QTest::addRow("%s: file", scan) << type << "old.txt" << fileTime("2015-06-17T10:20:30Z") << fileTime("2016-01-02T03:04:05Z");
            QTest::addRow("%s: folder", scan) << type << "olddir" << fileTime("2014-03-04T05:06:07Z") << any;
            QTest::addRow("%s: deleted file", scan) << type << "gone.txt" << fileTime("2013-09-10T11:12:13Z") << any;
        }
    }
    void timesComeFromStandardInformation()
    {
        QFETCH(int, scanType);
        QFETCH(QString, path);
        QFETCH(quint64, written);
        QFETCH(quint64, accessed);
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("ntfs.img"));
        NtfsScan s(image, quint8(scanType), 0);
        QCOMPARE(s.result, 0u);
        const STRUCTURE_ELEMENT* e = findByPath(s.root(), path);
        QVERIFY(e);
        QCOMPARE(e->writeTime_u64, written);
        if (accessed != ~quint64(0))
            QCOMPARE(e->accessTime_u64, accessed);
    }

    // Saved through the program's own save path, the file keeps its modification time.
    void savedFileKeepsItsModificationTime()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("ntfs.img"));
        // These three are declared before the drive that is set up with them, so they are
        // destroyed after it.
        STATUS_INFO status;
        DISPLAY_INFO display;
        LoggerClass logger;
        HardDriveClass drive;
        setUpImageDrive(drive, image, status, display, logger);
        QCOMPARE(drive.m_initDrive_u32(), 0u);
        QCOMPARE(drive.m_detectPartitions_u32(), 0u);
        LogicalDriveClass* part = drive.m_getPartition_pLDC(0);
        QVERIFY(part);
        QCOMPARE(part->m_scanDetectedPartition_u32(), 0u);
        STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
        STRUCTURE_ELEMENT* old = findByPath(root, QStringLiteral("old.txt"));
        QVERIFY(old);
        // The save call below takes only a partition index and a target folder, so the choice must
        // be marked in the tree first: 2 on the file itself, 1 on the root above it.
        old->checkState_u8 = 2;
        root->checkState_u8 = 1;
        QTemporaryDir target;
        QCOMPARE(drive.m_saveElements_u32(0, target.path()), 0u);
        const QFileInfo saved(target.filePath(QStringLiteral("old.txt")));
        // Must match to the millisecond, and is the same moment the table above expects as write
        // time of old.txt.
        QCOMPARE(saved.lastModified().toUTC(), QDateTime(QDate(2015, 6, 17), QTime(10, 20, 30), Qt::UTC));
        QVERIFY(readFile(saved.filePath()) == readFile(QFileInfo(image).dir().filePath(QStringLiteral("ntfs.src/old.txt"))));
    }

    void mirrorStandsInForTheFirstRecords_data()
    {
        QTest::addColumn<quint8>("useMirror");
        QTest::newRow("mirror used") << quint8(1);
        QTest::newRow("mirror not used") << quint8(0);
    }
    void mirrorStandsInForTheFirstRecords()
    {
        QFETCH(quint8, useMirror);
        REQUIRE_FIXTURE(intact, "damaged", QStringLiteral("ntfs.img"));
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("ntfs-nomft.img"));
        NtfsScan s(image, 0, useMirror);
        // With the mirror off the scan must report the error and leave a root without children;
        // there is nothing to compare after that.
        if (!useMirror) {
            QCOMPARE(s.result, quint32(ERR_FILE_SYSTEM_UNREADABLE));
            QVERIFY(!s.root()->firstChild_pSE);
            return;
        }
        QCOMPARE(s.result, 0u);
        // The undamaged image, scanned without the mirror, supplies the expected listing.
        NtfsScan reference(intact, 0, 0);
        QCOMPARE(userFiles(s.root()), userFiles(reference.root()));
        // Starts as a failure value, so a save that never sets it cannot pass as 0.
        quint32 result = 1;
        const QByteArray saved = s.h.save(*s.engine, findByPath(s.root(), QStringLiteral("olddir/inside.bin")), &result);
        QCOMPARE(result, 0u);
        QVERIFY(saved == readFile(QFileInfo(image).dir().filePath(QStringLiteral("ntfs.src/olddir/inside.bin"))));
    }

    // Through the worker, as the Data Recovery tab scans: the result tells it nothing was read.
    void partitionWithoutBootSectorReportsItUnreadable()
    {
        REQUIRE_FIXTURE(disk, "damaged", QStringLiteral("ntfs-noboot-disk.img"));
        // Set before the drive detection starts, which is to find the disk image through it.
        qputenv("HALVORINE_DRIVES", disk.toLocal8Bit());
        QTemporaryDir dir;
        HardwareInterface hw;
        hw.m_setLogPath_v(dir.filePath(QStringLiteral("app.log")));
        hw.m_setLogEnabled_v(1);
        // The spy is connected before the start, so the signal has a receiver from the beginning.
        QSignalSpy detected(&hw, &HardwareInterface::m_detectingDrivesFinished);
        QCOMPARE(hw.m_startGetDrives_u32(), 0u);
        // Waits for the signal and then for hw itself, up to 60 seconds each, so that the
        // partition scan is not started while the detection is still running.
        QVERIFY(detected.wait(60000) && hw.wait(60000));
        QCOMPARE(hw.m_getPartitionCount_u8(0), quint8(1));
        hw.m_setElemFilter_v(ALL_ENTRIES);
        QSignalSpy built(&hw, &HardwareInterface::m_buildTree);
        QCOMPARE(hw.m_startPartitionScan_u32(0, 0, 0), 0u);
        QVERIFY(built.wait(60000) && hw.wait(60000));
        QCOMPARE(hw.m_getLastResult_u32(), quint32(ERR_FILE_SYSTEM_UNREADABLE));
        hw.m_setLogPath_v(dir.filePath(QStringLiteral("other.log")));
        const QByteArray log = readFile(dir.filePath(QStringLiteral("app.log")));
        QVERIFY(log.contains("(NC) SCAN DETECTED PART SIMPLE ERROR - FILE SYSTEM UNREADABLE"));
        // The error line alone is not enough: a scan that logged the failure and then success as
        // well must not pass.
        QVERIFY(!log.contains("(NC) SCAN DETECTED PART SIMPLE OK"));
    }

    // The whole-drive search finds the partition again (by the $MFT record in $MFTMirr and
    // by the boot sector copy at its end); its scan reads the records from $MFTMirr only
    // when the user allows it.
    void foundPartitionUsesTheMirrorWhenAllowed_data() { mirrorStandsInForTheFirstRecords_data(); }
    void foundPartitionUsesTheMirrorWhenAllowed()
    {
        QFETCH(quint8, useMirror);
        REQUIRE_FIXTURE(disk, "damaged", QStringLiteral("ntfs-noboot-disk.img"));
        SearchDrive d(disk, FS_NTFS, 1);
        d.status.useMftMirror_u8 = useMirror;
        QVERIFY(d.init());
        d.search();
        // Counts the hits checked in the loop; without it a search that finds nothing would pass
        // untested.
        int scanned = 0;
        for (int i = 0; i < d.count(); ++i) {
            // Only hits starting at sector 2048 are the partition under test; others are left
            // unscanned.
            if (d.info(i)->startSector_u64 != 2048)
                continue;
            ++scanned;
            d.status.elemFilter_u16 = 0;
            LogicalDriveClass* part = d.drive.m_getPartition_pLDC(quint8(i));
            const quint32 result = part->m_scanFoundPartition_u32();
            // Looked up after the scan, whose tree it searches. A file inside a folder shows that
            // more than the root was read.
            STRUCTURE_ELEMENT* readme = findByPath(part->m_getRootElem_pSE(), QStringLiteral("docs/readme.txt"));
            if (useMirror) {
                QCOMPARE(result, 0u);
                QVERIFY(readme);
            } else {
                QCOMPARE(result, quint32(ERR_FILE_SYSTEM_UNREADABLE));
                QVERIFY(!readme);
            }
        }
        // More than one hit at this sector is accepted, and each has then met the same
        // expectations.
        QVERIFY(scanned >= 1);
    }
};

QTEST_GUILESS_MAIN(NtfsDamageTest)
#include "tst_ntfsdamage.moc"
