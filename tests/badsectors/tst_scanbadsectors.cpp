// The scans on a failing disk (badsectorfs), as an image file and as a block device, in each
// way a disk fails: a bad area in the middle of a volume costs each of its sectors at most two
// requests, and the scan lists what it lists on the intact volume. A disk that goes away in
// the middle of a scan (every later request failing with ENXIO or ENOTCONN, or a block device
// whose size drops to nothing) ends the scan at once, as a disconnection, with the tree read
// before it went and nothing counted as unreadable.
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/FailingSource.h"
#include "tests/common/Fixtures.h"
#include "tests/common/ImageDrive.h"
#include "tests/common/TestFiles.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// The volume at sector 0 of a drive, set up as detection sets it up, and scanned.
struct VolumeScan {
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    HardDriveClass drive;
    LogicalDriveClass* part = nullptr;
    quint32 result = ~0u;

    VolumeScan(const QString& path, bool advanced)
    {
        setUpImageDrive(drive, path, status, display, logger);
        status.partScanType_u8 = advanced ? 1 : 0;
        status.elemFilter_u16 = FILTER_DELETED;
        if (drive.m_initDrive_u32() == 0 && drive.m_detectPartitions_u32() == 0 && drive.m_getPartitionCount_u8() == 1)
            part = drive.m_getPartition_pLDC(0);
    }
    quint32 scan()
    {
        result = part ? part->m_scanDetectedPartition_u32() : ~0u;
        return result;
    }
    // The listing, or nothing when the scan made no tree.
    QStringList lines() const
    {
        const STRUCTURE_ELEMENT* root = part ? part->m_getRootElem_pSE() : nullptr;
        return root ? treeLines(root) << QStringLiteral("root") : QStringList();
    }
};

// An advanced scan of the volume at sector 0 of `path`, as the worker runs it; its listing,
// or nothing when it made no tree (a read error may fail the scan and still give one).
QStringList advancedScan(const QString& path, quint64* sectors = nullptr)
{
    VolumeScan v(path, true);
    if (!v.part)
        return {};
    if (sectors)
        *sectors = v.part->m_getSectorCount_u64();
    v.scan();
    return v.lines();
}

// An element as its line names it, without the folders above it: a scan that ended early
// may keep an element under "Unknown" that the whole scan puts under its folder.
QString leaf(const QString& line)
{
    return line.section(QLatin1Char('\t'), 0, 2) + QLatin1Char('\t') + line.section(QLatin1Char('\t'), 3).section(QLatin1Char('/'), -1);
}

struct Read {
    quint64 first;
    quint64 last;
};

// The volume in `image` scanned from memory, its reads of the scan alone (not of its set-up)
// recorded in order into *reads; from the read numbered `goneFrom` of the scan on, every
// read fails as it does on a disk that went away. The listing, as VolumeScan::lines.
QStringList scanFromMemory(const QString& image, bool advanced, QVector<Read>* reads, int goneFrom = -1)
{
    struct Script {
        bool scanning = false;
        int goneFrom = -1;
        QVector<Read> reads;
    };
    class ScriptedDevice : public platform::MemoryDevice {
    public:
        ScriptedDevice(QByteArray data, std::shared_ptr<Script> script) : MemoryDevice(std::move(data)), m_script(std::move(script)) {}
        qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
        {
            if (m_script->scanning && length > 0) {
                m_script->reads << Read{offset / 512, (offset + length - 1) / 512};
                if (m_script->goneFrom >= 0 && m_script->reads.size() > m_script->goneFrom) {
                    *error = ENXIO;
                    return -1;
                }
            }
            return MemoryDevice::readAt(offset, buffer, length, error);
        }

    private:
        std::shared_ptr<Script> m_script;
    };
    auto script = std::make_shared<Script>();
    script->goneFrom = goneFrom;
    const QString path = QStringLiteral("mem:scripted-") + QFileInfo(image).fileName();
    const QByteArray bytes = readFile(image);
    platform::registerVirtualDevice(path, [bytes, script] { return std::make_unique<ScriptedDevice>(bytes, script); });
    QStringList lines;
    {
        VolumeScan v(path, advanced);
        script->scanning = true;
        v.scan();
        lines = v.lines();
    }
    platform::unregisterVirtualDevice(path);
    if (reads)
        *reads = script->reads;
    return lines;
}

// Lines of elements as the intact disk has them: made-up folders ("Unknown", "Dir" and
// "File" with a number) stand for what a scan that ended early did not reach.
QStringList realLeaves(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const QString name = line.section(QLatin1Char('/'), -1).section(QLatin1Char('\t'), -1);
        if (line == QLatin1String("root") || name == QLatin1String("Unknown")
            || QRegularExpression(QStringLiteral("^(Dir|File)\\d+$")).match(name).hasMatch())
            continue;
        out << leaf(line);
    }
    out.sort();
    return out;
}

// Whether every line of `part` is in `whole`, as many times at least.
bool within(const QStringList& part, QStringList whole)
{
    for (const QString& line : part) {
        if (!whole.removeOne(line))
            return false;
    }
    return true;
}

// Where the disk goes away: half way through the partition, where the advanced scans sweep;
// at the median of the places the simple scans read; at the end of their largest read (the
// MFT of a small NTFS volume is one read).
enum class Place { PartitionMiddle, MedianRead, LargestReadEnd };

} // namespace

Q_DECLARE_METATYPE(Place)

class ScanBadSectorsTest : public QObject {
    Q_OBJECT

private slots:
    void advancedScanAsksForEachBadSectorAtMostTwice_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all()) {
            const QByteArray name = kind.name();
            QTest::addRow("FAT16, %s", name.constData()) << "fatadv" << "fatadv16.img" << kind;
            QTest::addRow("FAT32, %s", name.constData()) << "fatadv" << "fatadv32.img" << kind;
            QTest::addRow("exFAT, %s", name.constData()) << "exfatadv" << "base.img" << kind;
            QTest::addRow("NTFS, %s", name.constData()) << "ntfsadv" << "adv.img" << kind;
        }
    }

    void advancedScanAsksForEachBadSectorAtMostTwice()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(path, family, image);
        quint64 sectors = 0;
        const QStringList intact = advancedScan(path, &sectors);
        QVERIFY(!intact.isEmpty());
        // 300 bad sectors from an odd place past the middle, where the sweep reads file data.
        QVector<quint64> bad;
        for (quint64 s = sectors / 2 + 37; s < sectors / 2 + 337; ++s)
            bad << s;
        FailingSource failing(path, bad, kind);
        REQUIRE_READY(failing);
        const QStringList scanned = advancedScan(failing.path());
        QCOMPARE(failing.disk().hits().size(), bad.size());
        QVERIFY2(failing.disk().mostHits() <= kind.mostRequests(), qPrintable(QString::number(failing.disk().mostHits())));
        QCOMPARE(scanned, intact);
    }

    // The disk goes away at a place the scan reaches (a column says where). The scan ends there
    // at once, says so and where, counts no sector as unreadable and asks the disk for next to
    // nothing after it went; it keeps what it read before: every element it lists is as the
    // intact disk has it, and it lists at least what it lists when every read from the one
    // that reaches the place fails.
    void driveThatGoesAwayEndsTheScan_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<Place>("where");
        QTest::addColumn<VanishingSource::Way>("way");
        for (const VanishingSource::Way way : VanishingSource::all()) {
            const char* name = VanishingSource::name(way);
            QTest::addRow("FAT16, simple, %s", name) << "fatadv" << "fatadv16.img" << false << Place::MedianRead << way;
            QTest::addRow("exFAT, simple, %s", name) << "exfatadv" << "base.img" << false << Place::MedianRead << way;
            QTest::addRow("NTFS, simple, %s", name) << "ntfs" << "c4k.img" << false << Place::LargestReadEnd << way;
            QTest::addRow("FAT16, advanced, %s", name) << "fatadv" << "fatadv16.img" << true << Place::PartitionMiddle << way;
            QTest::addRow("exFAT, advanced, %s", name) << "exfatadv" << "base.img" << true << Place::PartitionMiddle << way;
            QTest::addRow("NTFS, advanced, %s", name) << "ntfs" << "c4k.img" << true << Place::PartitionMiddle << way;
        }
    }

    void driveThatGoesAwayEndsTheScan()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(bool, advanced);
        QFETCH(Place, where);
        QFETCH(VanishingSource::Way, way);
        REQUIRE_FIXTURE(path, family, image);
        QVector<Read> reads;
        const QStringList sound = scanFromMemory(path, advanced, &reads);
        QVERIFY(sound.size() > 5 && reads.size() >= 2);
        quint64 place = 0;
        if (where == Place::PartitionMiddle) {
            place = VolumeScan(path, advanced).part->m_getSectorCount_u64() / 2 + 37;
        } else if (where == Place::MedianRead) {
            QVector<quint64> firsts;
            for (const Read& r : qAsConst(reads))
                firsts << r.first;
            std::sort(firsts.begin(), firsts.end());
            place = firsts.at(firsts.size() / 2);
        } else {
            const auto largest = std::max_element(reads.begin(), reads.end(),
                                                  [](const Read& a, const Read& b) { return a.last - a.first < b.last - b.first; });
            place = largest->last;
        }
        // The disk goes when a read first reaches the place: where that read starts, or inside
        // it where the read is served in several requests.
        const auto met = std::find_if(reads.begin(), reads.end(), [place](const Read& r) { return r.last >= place; });
        QVERIFY(met != reads.end());
        const quint64 goesFrom = met->first;
        const quint64 goesTo = std::max(place, met->first);
        const QStringList before = realLeaves(scanFromMemory(path, advanced, nullptr, int(met - reads.begin())));

        VanishingSource source(path, place, way);
        REQUIRE_READY(source);
        VolumeScan gone(source.path(), advanced);
        QVERIFY(gone.part);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(gone.scan(), quint32(ERR_DRIVE_GONE));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        const quint64 goneAt = gone.status.goneAt_u64;
        QVERIFY2(goneAt >= goesFrom && goneAt <= goesTo, qPrintable(QStringLiteral("%1 %2 %3").arg(goneAt).arg(goesFrom).arg(goesTo)));
        QVERIFY(source.hasVanished());
        QVERIFY2(source.requestsAfterVanish() <= 4, qPrintable(QString::number(source.requestsAfterVanish())));
        QCOMPARE(gone.display.unreadableDirSectors_u32.load(), 0u);
        QCOMPARE(gone.display.unreadableFatSectors_u32.load(), 0u);
        QCOMPARE(gone.display.unreadableRecords_u32.load(), 0u);
        const QStringList kept = realLeaves(gone.lines());
        QStringList soundLeaves = realLeaves(sound);
        QVERIFY(within(kept, soundLeaves));
        QVERIFY2(within(before, kept), qPrintable(QStringLiteral("%1 of %2").arg(kept.size()).arg(before.size())));
        // The MFT of the small NTFS volume is one read: what the disk gave of it before it
        // went is kept where the read reaches the program in parts (the loop device hands over
        // the sectors before the place; badsectorfs fails the read whole).
        QVERIFY(where == Place::LargestReadEnd ? way != VanishingSource::Way::LoopCut || !kept.isEmpty() : !before.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ScanBadSectorsTest)
#include "tst_scanbadsectors.moc"
