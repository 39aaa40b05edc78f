// Saving files from sources that cannot give every byte. On a failing disk (sectors that fail
// with EIO, as an image file and as a block device, however the disk fails) a file is saved
// with only its unreadable sectors as zeros, counted and named in the save's results, the log
// and hvscan's output, and each bad sector is asked of the disk at most twice; a file none of
// whose sectors can be read is not saved. A compressed NTFS unit loses only the chunks stored
// in its bad sector. On an image cut short a FAT file keeps the bytes the image still holds,
// the rest as zeros. A drive that stops answering (pulled out, a share dropped, a disk that
// shrinks to nothing) ends the save at once: what was saved before stays, the file it left in
// is not saved, the rest is not tried. Cancel among bad sectors ends the save at once too.
#include "engine/drive/HardwareInterface.h"
#include "platform/BlockDevice.h"
#include "tests/common/BadSectors.h"
#include "tests/common/FailingSource.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"
#include "tests/common/TestFiles.h"
#include "tests/common/WorkerRun.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

// The first sector of the image at which `content` lies whole (it is stored in one piece); -1
// when it is not found.
qint64 sectorOf(const QByteArray& image, const QByteArray& content)
{
    const qint64 at = image.indexOf(content);
    return at < 0 || at % 512 ? -1 : at / 512;
}

// `bytes` with its sectors `sectors` (counted from the start of `bytes`) zeroed.
QByteArray zeroSectors(QByteArray bytes, const QVector<qint64>& sectors)
{
    for (const qint64 s : sectors) {
        const qint64 at = s * 512;
        const qint64 n = qMin<qint64>(512, bytes.size() - at);
        if (n > 0)
            bytes.replace(int(at), int(n), QByteArray(int(n), '\0'));
    }
    return bytes;
}

// A block device whose every read goes first through `beforeRead` (offset, length): a test
// changes the device beneath the reader there, as a disk that goes away does mid-read.
class InterceptedDevice : public platform::BlockDevice {
public:
    InterceptedDevice(std::unique_ptr<platform::BlockDevice> device, std::function<void(quint64, quint64)> beforeRead)
        : m_device(std::move(device)), m_beforeRead(std::move(beforeRead))
    {
    }
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        m_beforeRead(offset, length);
        return m_device->readAt(offset, buffer, length, error);
    }
    qint64 readUntilFailure(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        m_beforeRead(offset, length);
        return m_device->readUntilFailure(offset, buffer, length, error);
    }
    qint64 readDirect(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        m_beforeRead(offset, length);
        return m_device->readDirect(offset, buffer, length, error);
    }
    bool isDevice() const override { return m_device->isDevice(); }
    quint64 size() const override { return m_device->size(); }
    quint64 currentSize() const override { return m_device->currentSize(); }

private:
    std::unique_ptr<platform::BlockDevice> m_device;
    std::function<void(quint64, quint64)> m_beforeRead;
};

// How a drive goes away in the middle of a save.
enum class Leaving {
    Requests, // every request from then on fails, with the errno of the row
    CutShort  // a loop device whose file is cut short there, and whose size is read again
};

} // namespace

Q_DECLARE_METATYPE(Leaving)

class SaveFailingSourceTest : public QObject {
    Q_OBJECT

private slots:
    // One volume of each kind on a failing disk: big.bin (1,172 sectors) with one unreadable
    // sector in its middle and tail.bin with every one of its sectors unreadable. big.bin is
    // saved with that sector as zeros and every other byte as it was put in, and counts as
    // saved with damage; tail.bin is not saved at all and counts as failed; small.txt is saved
    // as it was. The worker and hvscan tell the same.
    void fileWithUnreadableSectorsIsSavedWithZeros_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all()) {
            const QByteArray name = kind.name();
            QTest::addRow("FAT16, %s", name.constData()) << QStringLiteral("fat16") << kind;
            QTest::addRow("exFAT, %s", name.constData()) << QStringLiteral("exfat") << kind;
            QTest::addRow("NTFS, %s", name.constData()) << QStringLiteral("ntfs") << kind;
        }
    }
    void fileWithUnreadableSectorsIsSavedWithZeros()
    {
        QFETCH(QString, volume);
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(image, "savefailing", volume + QStringLiteral(".img"));
        REQUIRE_FIXTURE(sources, "savefailing", volume + QStringLiteral(".src"));
        const QByteArray bytes = readFile(image);
        const QByteArray big = readFile(sources + QStringLiteral("/big.bin"));
        const QByteArray tail = readFile(sources + QStringLiteral("/tail.bin"));
        const QByteArray small = readFile(sources + QStringLiteral("/small.txt"));
        QCOMPARE(big.size(), 600000);
        const qint64 bigAt = sectorOf(bytes, big);
        const qint64 tailAt = sectorOf(bytes, tail);
        QVERIFY(bigAt > 0 && tailAt > 0);
        QVector<quint64> bad{quint64(bigAt + 585)};
        for (qint64 s = 0; s < (tail.size() + 511) / 512; ++s)
            bad << quint64(tailAt + s);
        FailingSource disk(image, bad, kind);
        REQUIRE_READY(disk);

        QTemporaryDir work;
        const QString log = work.filePath(QStringLiteral("app.log"));
        const QString target = work.filePath(QStringLiteral("saved"));
        QVERIFY(QDir().mkpath(target));
        {
            HardwareInterface hw;
            hw.m_setLogPath_v(log);
            hw.m_setLogEnabled_v(1);
            QVERIFY(detectThroughWorker(hw, disk.path()));
            hw.m_setPartScanType_v(0);
            hw.m_setElemFilter_v(0);
            STRUCTURE_ELEMENT* root = scanThroughWorker(hw, 0, 0);
            QVERIFY(root);
            tickAll(root->firstChild_pSE);
            QCOMPARE(hw.m_startRecovery_u32(0, 0, target), 0u);
            QVERIFY(hw.wait(workerrun::WAIT_MS));

            const QMap<QString, QByteArray> saved = filesBelow(target, true);
            QCOMPARE(saved.value(QStringLiteral("big.bin")), zeroSectors(big, {585}));
            QCOMPARE(saved.value(QStringLiteral("small.txt")), small);
            QVERIFY(!saved.contains(QStringLiteral("tail.bin")));
            QCOMPARE(hw.m_getDamagedFiles_u32(), 1u);
            QCOMPARE(hw.m_getFailedFiles_u32(), 1u);
            const QList<SAVE_FILE_RESULT> results = hw.m_getSaveResults_QL();
            QCOMPARE(results.size(), 2);
            for (const SAVE_FILE_RESULT& r : results) {
                if (r.saved()) {
                    QCOMPARE(r.path_QS.toLower(), QStringLiteral("big.bin"));
                    QCOMPARE(r.unreadableSectors_u64, quint64(1));
                    QCOMPARE(readFile(r.savedAs_QS), saved.value(QStringLiteral("big.bin")));
                } else {
                    QCOMPARE(r.path_QS.toLower(), QStringLiteral("tail.bin"));
                    QCOMPARE(int(r.outcome_u8), int(SAVE_FILE_RESULT::UNREADABLE));
                    QCOMPARE(r.unreadableSectors_u64, quint64(10));
                    QVERIFY(r.savedAs_QS.isEmpty());
                }
            }
            const QByteArray written = takeLog(hw, log);
            QVERIFY(written.contains(QStringLiteral("\r\n (HDC) SAVE FILE, UNREADABLE SECTORS FILLED WITH ZEROS 1 FILE %1 \r\n")
                                         .arg(results.first().saved() ? results.first().savedAs_QS : results.last().savedAs_QS)
                                         .toUtf8()));
            QVERIFY(written.contains("\r\n (HDC) SAVE ELEMENTS, FILES SAVED WITH UNREADABLE SECTORS 1 \r\n"));
            QVERIFY2(disk.disk().mostHits() <= kind.mostRequests(), qPrintable(QString::number(disk.disk().mostHits())));
        }
        // hvscan saves through the same reader: once is enough.
        if (kind.loopDevice || kind.failure != BadSectorDisk::Failure::ShortRead)
            return;

        const QString byTool = work.filePath(QStringLiteral("hvscan"));
        const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH), {disk.path(), QStringLiteral("--part"), QStringLiteral("0"),
                                                                    QStringLiteral("--save"), byTool});
        QVERIFY2(r.finished, qPrintable(r.errors));
        // Result 103 for tail.bin; 3 files saved (comp/text.txt too on NTFS), 1 failed, 1 damaged.
        const int files = volume == QLatin1String("ntfs") ? 3 : 2;
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")), QStringList{QStringLiteral("103\t%1\t1\t1").arg(files)});
        QVERIFY2(r.errors.contains(QRegularExpression(QStringLiteral("big.bin saved with 1 unreadable sectors filled with zeros"),
                                                      QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(r.errors));
        QCOMPARE(filesBelow(byTool, true).value(QStringLiteral("big.bin")), zeroSectors(big, {585}));
    }

    // A compressed NTFS file with one unreadable sector among the stored clusters of its
    // second compression unit (64 KiB of text in 3 clusters). The other units come out as
    // they were put in; of that unit, the 4,096-byte chunks stored in the bad sector, or all
    // from the one whose header lies in it on, are zeros and every other chunk is as it was.
    // A sector at the unit's start holds the first chunk's header: the whole unit is zeros.
    void compressedUnitLosesOnlyTheChunksInItsBadSector_data()
    {
        QTest::addColumn<int>("sectorInUnit");
        QTest::addColumn<bool>("wholeUnitLost");
        QTest::newRow("the unit's first sector") << 0 << true;
        QTest::newRow("a sector inside the unit") << 11 << false;
    }
    void compressedUnitLosesOnlyTheChunksInItsBadSector()
    {
        QFETCH(int, sectorInUnit);
        QFETCH(bool, wholeUnitLost);
        REQUIRE_FIXTURE(image, "savefailing", "ntfs.img");
        REQUIRE_FIXTURE(runs, "savefailing", "ntfs.comp.runs");
        REQUIRE_FIXTURE(source, "savefailing", "ntfs.src/comp/text.txt");
        const QByteArray text = readFile(source);
        // "VCN LCN LENGTH" of the stored runs: the second one starts the unit at VCN 16.
        const QList<QByteArray> second = readFile(runs).split('\n').value(1).split(' ');
        QCOMPARE(second.size(), 3);
        bool ok = false;
        QCOMPARE(second.at(0).toULongLong(&ok, 16), 16ull);
        const quint64 lcn = second.at(1).toULongLong(&ok, 16);
        QVERIFY(ok && second.at(2).toULongLong(nullptr, 16) > quint64(sectorInUnit) / 8);
        BadSectorDisk disk(image, {lcn * 8 + quint64(sectorInUnit)});
        REQUIRE_READY(disk);

        QTemporaryDir work;
        const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH),
                                      {disk.path(), QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--path"),
                                       QStringLiteral("comp/text.txt"), QStringLiteral("--save"), work.path()});
        QVERIFY2(r.finished, qPrintable(r.errors));
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")), QStringList{QStringLiteral("0\t1\t0\t1")});
        const QByteArray saved = readFile(work.filePath(QStringLiteral("comp/text.txt")));
        QCOMPARE(saved.size(), text.size());
        constexpr int unit = 65536, chunk = 4096;
        QVERIFY(saved.left(unit) == text.left(unit));
        QVERIFY(saved.mid(2 * unit) == text.mid(2 * unit));
        int lost = 0;
        for (int at = unit; at < 2 * unit; at += chunk) {
            const QByteArray got = saved.mid(at, chunk);
            if (got == QByteArray(chunk, '\0'))
                ++lost;
            else
                QVERIFY2(got == text.mid(at, chunk), qPrintable(QStringLiteral("chunk at %1 differs").arg(at)));
        }
        if (wholeUnitLost)
            QCOMPARE(lost, unit / chunk);
        else
            QVERIFY2(lost >= 1 && lost < unit / chunk, qPrintable(QString::number(lost)));
    }

    // A FAT32 volume with a bad sector in each FAT copy: the first FAT's holds chains, the
    // second FAT's only free entries. hvscan lists and saves exactly what it lists and saves
    // on the sound volume, and tells in a line of its own the FAT sector its scan could not
    // read.
    void fatSectorsLostInOneCopyAreToldAndCostNothing_data()
    {
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all())
            QTest::newRow(kind.name().constData()) << kind;
    }
    void fatSectorsLostInOneCopyAreToldAndCostNothing()
    {
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(image, "fat", "fat32.img");
        const QByteArray boot = readFile(image, 512);
        const quint64 fatStart = qFromLittleEndian<quint16>(boot.constData() + 14);
        const quint64 sectorsPerFat = qFromLittleEndian<quint32>(boot.constData() + 36);
        FailingSource source(image, {fatStart + 1, fatStart + sectorsPerFat + 100}, kind);
        REQUIRE_READY(source);

        QTemporaryDir work;
        auto run = [&work](const QString& drive, const QString& folder) {
            return runHvscan(QStringLiteral(HVSCAN_PATH), {drive, QStringLiteral("--part"), QStringLiteral("0"),
                                                           QStringLiteral("--save"), work.filePath(folder)});
        };
        const HvscanRun sound = run(image, QStringLiteral("sound"));
        QVERIFY2(sound.finished && sound.exitCode == 0, qPrintable(sound.errors));
        const HvscanRun failing = run(source.path(), QStringLiteral("failing"));
        QVERIFY2(failing.finished && failing.exitCode == 0, qPrintable(failing.errors));
        QCOMPARE(withPrefix(failing.lines, QStringLiteral("U\t")), QStringList{QStringLiteral("fat-sectors\t1")});
        QCOMPARE(withPrefix(sound.lines, QStringLiteral("U\t")), QStringList());
        QCOMPARE(withPrefix(failing.lines, QStringLiteral("E\t")), withPrefix(sound.lines, QStringLiteral("E\t")));
        QCOMPARE(withPrefix(failing.lines, QStringLiteral("S\t")), withPrefix(sound.lines, QStringLiteral("S\t")));
        const QMap<QString, QByteArray> saved = filesBelow(work.filePath(QStringLiteral("sound")));
        QVERIFY(saved.size() > 15);
        QCOMPARE(filesBelow(work.filePath(QStringLiteral("failing"))), saved);
        // Each of the three operations reads the FAT's first window once: the health check
        // that sets the partition up, the scan and the save.
        QVERIFY2(source.disk().mostHits() <= 3 * kind.mostRequests(), qPrintable(QString::number(source.disk().mostHits())));
    }

    // A FAT image cut short inside its last file (tail.bin, 5,000 bytes on 2 KiB clusters, in
    // one piece; its last cluster holds 904 bytes in two sectors). The bytes the image still
    // holds are saved and the missing ones are zeros: the file counts as saved with damage
    // once one of its bytes is gone, whole while none is. Damage is counted in sectors: cut
    // inside its first sector, no sector of it is left whole and it is not saved.
    void fatImageCutInsideAFileKeepsWhatItHolds_data()
    {
        QTest::addColumn<qint64>("present"); // bytes from the file's start that the image holds
        QTest::addColumn<QString>("summary"); // hvscan's S line
        QTest::newRow("at the last byte, inside its sector") << qint64(5000) << "0\t1\t0\t0";
        QTest::newRow("at the end of the last byte's sector") << qint64(5120) << "0\t1\t0\t0";
        QTest::newRow("a sector short of the cluster's end") << qint64(5632) << "0\t1\t0\t0";
        QTest::newRow("one byte before the last byte") << qint64(4999) << "0\t1\t0\t1";
        QTest::newRow("at the end of a sector of the last cluster") << qint64(4608) << "0\t1\t0\t1";
        QTest::newRow("inside its first cluster") << qint64(600) << "0\t1\t0\t1";
        QTest::newRow("inside its first sector") << qint64(100) << "103\t0\t1\t0";
        QTest::newRow("at its first byte") << qint64(0) << "103\t0\t1\t0";
    }
    void fatImageCutInsideAFileKeepsWhatItHolds()
    {
        QFETCH(qint64, present);
        QFETCH(QString, summary);
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        REQUIRE_FIXTURE(source, "savefailing", "fat16.src/tail.bin");
        const QByteArray bytes = readFile(image);
        const QByteArray tail = readFile(source);
        QCOMPARE(tail.size(), 5000);
        const qint64 at = bytes.indexOf(tail.left(512));
        QVERIFY(at > 0);

        QTemporaryDir work;
        const QString cut = work.filePath(QStringLiteral("cut.img"));
        QVERIFY(writeFile(cut, bytes.left(at + present)));
        const QString target = work.filePath(QStringLiteral("saved"));
        const HvscanRun r =
            runHvscan(QStringLiteral(HVSCAN_PATH), {cut, QStringLiteral("--part"), QStringLiteral("0"),
                                                    QStringLiteral("--path"), QStringLiteral("tail.bin"),
                                                    QStringLiteral("--save"), target});
        QVERIFY2(r.finished, qPrintable(r.errors));
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")), QStringList{summary});
        QMap<QString, QByteArray> expected;
        if (present >= 512) {
            const int kept = int(qMin<qint64>(present, tail.size()));
            expected.insert(QStringLiteral("tail.bin"), tail.left(kept) + QByteArray(tail.size() - kept, '\0'));
        }
        QCOMPARE(filesBelow(target), expected);
    }

    // The FAT32 fixture saved through the worker from a drive that stops answering inside
    // big.bin (200,000 bytes, third in the save's order): the two files saved before are
    // there with their bytes and unticked; big.bin is not saved, for the disconnection, and
    // nothing of it is left; the files after it are not tried and stay ticked. The save ends
    // at once, without asking the drive again, and the log says where the drive went and how
    // many files were not tried.
    void driveThatStopsAnsweringEndsTheSave_data()
    {
        QTest::addColumn<Leaving>("leaving");
        QTest::addColumn<int>("error");
        QTest::newRow("ENXIO, a disk pulled out") << Leaving::Requests << ENXIO;
        QTest::newRow("ENOTCONN, a share or FUSE source dropped") << Leaving::Requests << ENOTCONN;
        QTest::newRow("a loop device whose file is cut short") << Leaving::CutShort << 0;
    }
    void driveThatStopsAnsweringEndsTheSave()
    {
        QFETCH(Leaving, leaving);
        QFETCH(int, error);
        REQUIRE_FIXTURE(image, "fat", "fat32.img");
        REQUIRE_FIXTURE(sources, "fat", "fat32.src");
        const QByteArray bytes = readFile(image);
        const qint64 bigAt = sectorOf(bytes, readFile(sources + QStringLiteral("/big.bin")));
        QVERIFY(bigAt > 0);
        const quint64 goneFrom = quint64(bigAt) + 200;
        QTemporaryDir work;

        std::unique_ptr<BadSectorDisk> disk;
        std::unique_ptr<LoopDevice> loop;
        std::atomic<bool> armed{false};
        std::vector<std::unique_ptr<platform::BlockDevice>> handles;
        QString drive;
        const QString copy = work.filePath(QStringLiteral("copy.img"));
        if (leaving == Leaving::Requests) {
            disk = std::make_unique<BadSectorDisk>(image, QVector<quint64>{}, BadSectorDisk::Failure::WholeRequest);
            REQUIRE_READY(*disk);
            drive = disk->path();
        } else {
            QVERIFY(writeFile(copy, bytes));
            loop = std::make_unique<LoopDevice>(copy, true);
            REQUIRE_READY(*loop);
            // The first read that reaches the place, once armed, finds the device cut short
            // there. The handles are opened here: a device factory may not open another.
            for (int n = 0; n < 16; ++n) {
                int openError = 0;
                std::unique_ptr<platform::BlockDevice> device = platform::openReadOnly(loop->device(), &openError);
                QVERIFY(device);
                handles.push_back(std::make_unique<InterceptedDevice>(std::move(device), [&](quint64 offset, quint64 length) {
                    if (offset + length > goneFrom * 512 && armed.exchange(false)) {
                        QFile::resize(copy, qint64(goneFrom * 512));
                        loop->refreshSize();
                    }
                }));
            }
            drive = QStringLiteral("/virtual/cut-short-loop");
            platform::registerVirtualDevice(drive, [&]() -> std::unique_ptr<platform::BlockDevice> {
                if (handles.empty())
                    return nullptr;
                std::unique_ptr<platform::BlockDevice> next = std::move(handles.back());
                handles.pop_back();
                return next;
            });
        }
        auto unregister = qScopeGuard([&] { platform::unregisterVirtualDevice(drive); });

        const QString log = work.filePath(QStringLiteral("app.log"));
        const QString target = work.filePath(QStringLiteral("saved"));
        QVERIFY(QDir().mkpath(target));
        HardwareInterface hw;
        hw.m_setLogPath_v(log);
        hw.m_setLogEnabled_v(1);
        QMap<QString, STRUCTURE_ELEMENT*> tree;
        STRUCTURE_ELEMENT* root = scanAndTickEveryFile(hw, drive, &tree);
        QVERIFY(root);
        if (disk)
            QVERIFY(disk->vanishAt(goneFrom, error));
        else
            armed = true;
        QElapsedTimer took;
        took.start();
        QCOMPARE(hw.m_startRecovery_u32(0, 0, target), 0u);
        QVERIFY(hw.wait(workerrun::WAIT_MS));
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!armed);

        QCOMPARE(hw.m_getLastResult_u32(), quint32(ERR_DRIVE_GONE));
        const quint64 goneAt = hw.m_getDriveGoneAt_u64();
        QVERIFY2(goneAt >= quint64(bigAt) && goneAt <= goneFrom, qPrintable(QString::number(goneAt)));
        const QStringList before{QStringLiteral("a name of exactly twenty.x"), QStringLiteral("abcdefghi.txt")};
        const QMap<QString, QByteArray> put = filesBelow(sources, true);
        QMap<QString, QByteArray> expected;
        for (const QString& name : before)
            expected.insert(name, put.value(name));
        QCOMPARE(filesBelow(target, true), expected);
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            QVERIFY2(int(it.value()->checkState_u8) == (before.contains(it.key()) ? 0 : 2), qPrintable(it.key()));
        QCOMPARE(hw.m_getSavedFiles_u32(), 2u);
        QCOMPARE(hw.m_getFailedFiles_u32(), 1u);
        QCOMPARE(hw.m_getDamagedFiles_u32(), 0u);
        QCOMPARE(hw.m_getSelectedFiles_u32(), quint32(tree.size() - 2));
        const QList<SAVE_FILE_RESULT> results = hw.m_getSaveResults_QL();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().path_QS, QStringLiteral("big.bin"));
        QCOMPARE(int(results.first().outcome_u8), int(SAVE_FILE_RESULT::DRIVE_GONE));
        QCOMPARE(results.first().code_u32, quint32(ERR_DRIVE_GONE));
        QVERIFY(results.first().savedAs_QS.isEmpty());
        const QByteArray written = takeLog(hw, log);
        QVERIFY(written.contains("\r\n (HDC) SAVE FILE ERROR - THE DRIVE STOPPED ANSWERING \r\n"));
        QVERIFY(written.contains("\r\n (HDC) SAVE FILE NOT SAVED, THE DRIVE STOPPED ANSWERING FILE big.bin \r\n"));
        const QString end = QStringLiteral("\r\n (HDC) SAVE ELEMENTS ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1, FILES NOT TRIED %2 \r\n");
        QVERIFY(written.contains(end.arg(goneAt).arg(tree.size() - 3).toLatin1()));
        if (disk)
            QVERIFY2(disk->requestsAfterVanish() <= 2, qPrintable(QString::number(disk->requestsAfterVanish())));
    }

    // hvscan on a FAT16 volume whose drive stops answering inside big.bin, the first file it
    // saves: its S line counts the three files not saved, a G line names the sector, it says
    // so and fails, and nothing is left in the folder.
    void hvscanTellsTheDriveThatStoppedAnsweringAfterItsSaveLine()
    {
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        REQUIRE_FIXTURE(big, "savefailing", "fat16.src/big.bin");
        const qint64 bigAt = sectorOf(readFile(image), readFile(big));
        QVERIFY(bigAt > 0);
        BadSectorDisk disk(image, {}, BadSectorDisk::Failure::WholeRequest);
        REQUIRE_READY(disk);
        QVERIFY(disk.vanishAt(quint64(bigAt) + 585, ENXIO));
        QTemporaryDir work;
        const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH), {disk.path(), QStringLiteral("--part"), QStringLiteral("0"),
                                                                    QStringLiteral("--save"), work.path()});
        QVERIFY2(r.finished, qPrintable(r.errors));
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.lines.size() >= 2);
        QCOMPARE(r.lines.at(r.lines.size() - 2), QStringLiteral("S\t%1\t0\t3\t0").arg(ERR_DRIVE_GONE));
        const QStringList gone = r.lines.last().split(QLatin1Char('\t'));
        QCOMPARE(gone.first(), QStringLiteral("G"));
        const quint64 sector = gone.value(1).toULongLong();
        QVERIFY2(sector >= quint64(bigAt) && sector <= quint64(bigAt) + 585, qPrintable(r.lines.last()));
        QVERIFY2(r.errors.contains(
                     QStringLiteral("The drive stopped answering (it may have been disconnected) at sector %1.").arg(sector)),
                 qPrintable(r.errors));
        QCOMPARE(filesBelow(work.path()), (QMap<QString, QByteArray>()));
    }

    // Cancel while big.bin's unreadable sectors are read one by one, each failed request taking
    // 200 ms (about a minute for all of them): the save ends within a request or two, big.bin is
    // not saved (stopped, nothing of it left) and the files after it are not tried.
    void cancelAmongBadSectorsEndsTheSaveAtOnce()
    {
        REQUIRE_FIXTURE(image, "fat", "fat32.img");
        REQUIRE_FIXTURE(big, "fat", "fat32.src/big.bin");
        const qint64 bigAt = sectorOf(readFile(image), readFile(big));
        QVERIFY(bigAt > 0);
        QVector<quint64> bad;
        for (quint64 s = 20; s < 380; s += 3)
            bad << quint64(bigAt) + s;
        BadSectorDisk disk(image, bad, {}, BadSectorDisk::Backing::Copy, 200, BadSectorDisk::Failure::WholeRequest);
        REQUIRE_READY(disk);
        QTemporaryDir work;
        HardwareInterface hw;
        QMap<QString, STRUCTURE_ELEMENT*> tree;
        QVERIFY(scanAndTickEveryFile(hw, disk.path(), &tree));
        QVERIFY(disk.resetCounts());
        QCOMPARE(hw.m_startRecovery_u32(0, 0, work.path()), 0u);
        QTRY_VERIFY_WITH_TIMEOUT(disk.failedReads().size() >= 3, 30000);
        QElapsedTimer took;
        took.start();
        hw.m_setStopped_v(1);
        QVERIFY(hw.wait(workerrun::WAIT_MS));
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(hw.m_getSavedFiles_u32(), 2u);
        const QList<SAVE_FILE_RESULT> results = hw.m_getSaveResults_QL();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().path_QS, QStringLiteral("big.bin"));
        QCOMPARE(int(results.first().outcome_u8), int(SAVE_FILE_RESULT::STOPPED));
        QCOMPARE(filesBelow(work.path(), true).keys(),
                 (QStringList{QStringLiteral("a name of exactly twenty.x"), QStringLiteral("abcdefghi.txt")}));
        QCOMPARE(int(tree.value(QStringLiteral("hello.txt"))->checkState_u8), 2);
    }
};

QTEST_GUILESS_MAIN(SaveFailingSourceTest)
#include "tst_savefailingsource.moc"
