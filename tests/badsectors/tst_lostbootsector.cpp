// Partitions of the table whose file system cannot be read where it starts. A FAT32 volume
// whose boot sector is unreadable (its FSInfo too), wiped or left without a geometry is set up
// from its backup boot sector at sector 6, says so in the log, and lists and saves what the
// sound volume does. A volume of which nothing can be read ends its scan saying so, in the
// result and through hvscan, instead of showing an empty volume.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/FailingSource.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"
#include "tests/common/ImageDrive.h"
#include "tests/common/TestFiles.h"
#include "tests/common/WorkerRun.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The FAT32 partition of disk.img: FSInfo in its sector 1, the backup boot sector in sector 6.
constexpr quint8 FAT32_PART = 3;
constexpr quint64 FAT32_START = 30720;
// The FAT12 partition of disk.img.
constexpr quint8 FAT12_PART = 0;
constexpr quint64 FAT12_START = 2048;
constexpr quint64 FAT12_SECTORS = 8192;

// "path<TAB>md5" of every file below `folder`, sorted.
QStringList md5Listing(const QString& folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        files << QDir(folder).relativeFilePath(path) + QLatin1Char('\t')
                     + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex());
    }
    files.sort();
    return files;
}

// A drive detected as the program detects one, its partitions set up from their boot
// sectors, with a log that a test can read.
struct Disk {
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    HardDriveClass drive;
    QString logPath;

    explicit Disk(const QString& path)
    {
        static int made = 0;
        logPath = QDir(fixtures::scratchDir()).filePath(QStringLiteral("disk%1.log").arg(++made));
        status.logEnabled_u8 = 1;
        status.elemFilter_u16 = FILTER_DELETED;
        logger.m_setLogFile_u32(logPath, &status);
        setUpImageDrive(drive, path, status, display, logger);
    }

    bool detect() { return drive.m_initDrive_u32() == 0 && drive.m_detectPartitions_u32() == 0; }
    LogicalDriveClass* part(quint8 index) { return drive.m_getPartition_pLDC(index); }

    // The scan the worker runs for a partition of the table.
    quint32 scan(quint8 index, bool advanced)
    {
        status.partScanType_u8 = advanced ? 1 : 0;
        return part(index)->m_scanDetectedPartition_u32();
    }

    // Every file of the partition's tree saved as the Save button saves it.
    QStringList saveAll(quint8 index)
    {
        QTemporaryDir into;
        tickAll(part(index)->m_getRootElem_pSE());
        if (drive.m_saveElements_u32(index, into.path()) != 0)
            return {QStringLiteral("save failed")};
        return md5Listing(into.path());
    }

    // The log so far (the logger moves on to another file, which closes this one).
    QString log()
    {
        logger.m_setLogFile_u32(logPath + QStringLiteral(".rest"), &status);
        return QString::fromLatin1(readFile(logPath));
    }
};

// A copy of `image` in the scratch folder with `bytes` over the sectors from `sector` on.
QString patchedCopy(const QString& image, quint64 sector, const QByteArray& bytes)
{
    static int made = 0;
    QByteArray all = readFile(image);
    if (qint64(sector * 512) + bytes.size() > all.size())
        return QString();
    all.replace(int(sector * 512), bytes.size(), bytes);
    const QString path = QDir(fixtures::scratchDir()).filePath(QStringLiteral("patched%1.img").arg(++made));
    return writeFile(path, all) ? path : QString();
}

// True when no bad sector of `failing` (if any) was asked for more often than `kind` allows
// since the last call: each operation (detection, a scan, a save) has its own reader.
bool eachBadSectorAskedForAtMostTwice(FailingSource* failing, const FailingKind& kind)
{
    if (!failing)
        return true;
    const bool within = failing->disk().mostHits() <= kind.mostRequests();
    return failing->disk().resetCounts() && within;
}

// What a partition's scan lists and saves, simple and advanced.
struct Listing {
    QStringList tree[2];
    QStringList saved[2];
};

} // namespace

class LostBootSectorTest : public QObject {
    Q_OBJECT
    Listing m_sound;

private slots:
    void initTestCase()
    {
        QString why;
        const QString disk = fixtures::file(QStringLiteral("disk"), QStringLiteral("disk.img"), &why);
        if (disk.isEmpty())
            return; // the tests that need it skip
        Disk d(disk);
        QVERIFY(d.detect());
        QCOMPARE(d.part(FAT32_PART)->m_getDriveInfo_pDRV()->startSector_u64, FAT32_START);
        for (const bool advanced : {false, true}) {
            QCOMPARE(d.scan(FAT32_PART, advanced), 0u);
            m_sound.tree[advanced] = treeLines(d.part(FAT32_PART)->m_getRootElem_pSE());
            m_sound.saved[advanced] = d.saveAll(FAT32_PART);
        }
        // The sound volume gives back the five files put in, and the one deleted there.
        const QStringList put = md5Listing(QFileInfo(disk).dir().filePath(QStringLiteral("disk.p3.src")));
        QCOMPARE(put.size(), 5);
        for (const QString& file : qAsConst(put))
            QVERIFY2(m_sound.saved[0].contains(file), qPrintable(file));
        QCOMPARE(m_sound.saved[0].size(), 6);
    }

    void fat32WithoutItsBootSectorIsReadFromTheBackup_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QVector<quint64>>("unreadable"); // sectors of the volume
        QTest::addColumn<FailingKind>("kind");
        const FailingKind file{BadSectorDisk::Failure::ShortRead, false};
        const FailingKind loop{BadSectorDisk::Failure::WholeRequest, true};
        QTest::newRow("boot sector unreadable") << "unreadable" << QVector<quint64>{0} << file;
        QTest::newRow("boot sector unreadable, loop device") << "unreadable" << QVector<quint64>{0} << loop;
        QTest::newRow("boot sector and FSInfo unreadable") << "unreadable" << QVector<quint64>{0, 1} << file;
        QTest::newRow("boot sector zeroed") << "zeroed" << QVector<quint64>{} << file;
        QTest::newRow("boot sector without geometry") << "no FAT size" << QVector<quint64>{} << file;
    }
    void fat32WithoutItsBootSectorIsReadFromTheBackup()
    {
        QFETCH(QString, damage);
        QFETCH(QVector<quint64>, unreadable);
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        std::unique_ptr<FailingSource> failing;
        QString path;
        if (damage == QLatin1String("unreadable")) {
            QVector<quint64> bad;
            for (const quint64 s : unreadable)
                bad << FAT32_START + s;
            failing = std::make_unique<FailingSource>(disk, bad, kind);
            REQUIRE_READY(*failing);
            path = failing->path();
        } else {
            // Zeros, or the boot sector as it is but for a FAT size of 0 (still named FAT32).
            QByteArray boot = readFile(disk).mid(int(FAT32_START * 512), 512);
            if (damage == QLatin1String("zeroed"))
                boot.fill('\0');
            else
                boot.replace(36, 4, QByteArray(4, '\0'));
            path = patchedCopy(disk, FAT32_START, boot);
            QVERIFY(!path.isEmpty());
        }

        Disk d(path);
        QVERIFY(d.detect());
        QVERIFY(eachBadSectorAskedForAtMostTwice(failing.get(), kind));
        const DRIVE_INFO* info = d.part(FAT32_PART)->m_getDriveInfo_pDRV();
        QCOMPARE(info->name_QS, QStringLiteral("(FAT32)"));
        QCOMPARE(int(info->health_u8), 2);
        for (const bool advanced : {false, true}) {
            QCOMPARE(d.scan(FAT32_PART, advanced), 0u);
            QVERIFY(eachBadSectorAskedForAtMostTwice(failing.get(), kind));
            QCOMPARE(treeLines(d.part(FAT32_PART)->m_getRootElem_pSE()), m_sound.tree[advanced]);
            QCOMPARE(d.saveAll(FAT32_PART), m_sound.saved[advanced]);
            QVERIFY(eachBadSectorAskedForAtMostTwice(failing.get(), kind));
        }
        QVERIFY(d.log().contains(QStringLiteral("\r\n (LDC) INIT PARTITION, FAT BACKUP BOOT SECTOR 6 \r\n")));
    }

    // The scan found nothing because it could read nothing: the result says so, the tree is
    // the bare root. An advanced scan that finds the volume's folders without its boot
    // sectors has read something, and lists them.
    void scanThatCouldReadNothingSaysSo_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QVector<quint64>>("unreadable");
        QTest::addColumn<bool>("wipeFat12"); // the FAT12 partition zeroed whole
        QTest::addColumn<int>("part");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<quint32>("result");
        const QVector<quint64> bootSectors{FAT32_START, FAT32_START + 6};
        QVector<quint64> heap; // exfatadv base.img: the cluster heap, sectors 4096 to the end
        for (quint64 s = 4096; s < 16384; ++s)
            heap << s;
        const quint32 unreadable = ERR_FILE_SYSTEM_UNREADABLE;
        QTest::newRow("FAT32, both boot sectors unreadable, simple")
            << "disk" << "disk.img" << bootSectors << false << int(FAT32_PART) << false << unreadable;
        QTest::newRow("FAT32, both boot sectors unreadable, advanced")
            << "disk" << "disk.img" << bootSectors << false << int(FAT32_PART) << true << 0u;
        QTest::newRow("FAT12 wiped, simple") << "disk" << "disk.img" << QVector<quint64>{} << true << int(FAT12_PART) << false << unreadable;
        QTest::newRow("FAT12 wiped, advanced") << "disk" << "disk.img" << QVector<quint64>{} << true << int(FAT12_PART) << true << unreadable;
        QTest::newRow("exFAT heap unreadable, advanced") << "exfatadv" << "base.img" << heap << false << 0 << true << unreadable;
    }
    void scanThatCouldReadNothingSaysSo()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(QVector<quint64>, unreadable);
        QFETCH(bool, wipeFat12);
        QFETCH(int, part);
        QFETCH(bool, advanced);
        QFETCH(quint32, result);
        REQUIRE_FIXTURE(source, family, image);
        const FailingKind kind;
        std::unique_ptr<FailingSource> failing;
        QString path = source;
        if (wipeFat12) {
            path = patchedCopy(source, FAT12_START, QByteArray(int(FAT12_SECTORS * 512), '\0'));
            QVERIFY(!path.isEmpty());
        } else {
            failing = std::make_unique<FailingSource>(source, unreadable, kind);
            REQUIRE_READY(*failing);
            path = failing->path();
        }
        Disk d(path);
        QVERIFY(d.detect());
        QVERIFY(eachBadSectorAskedForAtMostTwice(failing.get(), kind));
        QCOMPARE(d.scan(quint8(part), advanced), result);
        QVERIFY(eachBadSectorAskedForAtMostTwice(failing.get(), kind));
        const STRUCTURE_ELEMENT* root = d.part(quint8(part))->m_getRootElem_pSE();
        QVERIFY(root);
        if (result == ERR_FILE_SYSTEM_UNREADABLE) {
            QVERIFY(!root->firstChild_pSE);
            QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_FILE_SYSTEM_UNREADABLE));
            QVERIFY(d.log().contains(QStringLiteral(" ERROR - FILE SYSTEM UNREADABLE \r\n")));
        } else {
            // The sweep found the folders of the volume by their "." entries.
            const QStringList tree = treeLines(root);
            QVERIFY2(tree.filter(QStringLiteral("/notes.txt")).size() == 1, qPrintable(tree.join(QLatin1Char('\n'))));
        }
    }

    void hvscanSaysTheFileSystemCouldNotBeRead()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        FailingSource failing(disk, {FAT32_START, FAT32_START + 6}, FailingKind());
        REQUIRE_READY(failing);
        const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH), {failing.path(), QStringLiteral("--part"), QString::number(FAT32_PART)});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.errors.contains(QStringLiteral("nothing of the file system on partition 3 could be read")), qPrintable(r.errors));
        QVERIFY(withPrefix(r.lines, QStringLiteral("E\t")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(LostBootSectorTest)
#include "tst_lostbootsector.moc"
