// Copies of drives, partitions and image files, byte for byte, into image files and onto loop
// devices; unreadable sectors, failing writes, stops, a source that goes away, and
// destinations that must be refused because they are the source or are in use.
#include "engine/drive/ImageThread.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/drive/LoggerClass.h"
#include "platform/BlockDevice.h"
#include "platform/WriteTarget.h"
#include "tests/common/BadSectors.h"
#include "tests/common/FailingSource.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr quint64 SECTOR = 512;
// The tables below rely on a chunk of 128 sectors (64 KiB): 640 sectors are five chunks and sector
// 300 lies in the third. With another chunk size, the sector numbers, progress strings and row
// names in the data functions have to change with it.
constexpr quint64 CHUNK = IMAGE_CHUNK_SIZE;
// Neither path needs to exist on disk: serveSource() and serveTarget() register factories under
// these two names, so a copy given them as paths reads from a PatternDevice and writes to a
// FaultyTarget.
const QString SOURCE_PATH = QStringLiteral("/halvorine-test/source.img");
const QString TARGET_PATH = QStringLiteral("/halvorine-test/target.img");

// Never 0, and different at every place, so a zeroed, stale or misplaced sector shows.
char patternByte(quint64 p)
{
    // The top byte of the product varies from byte to byte, and p >> 9 mixes in the sector number.
    // The + 1 keeps the product from being 0 at place 0, and the final | 1 makes the byte odd, so
    // it cannot be 0. For p = 0 the product is the constant itself: 0x9E ^ 0, then | 1, gives
    // 0x9F.
    const quint64 x = (p + 1) * 0x9E3779B97F4A7C15ull;
    return char(((x >> 56) ^ (p >> 9)) | 1);
}

// Returns the bytes a PatternDevice delivers for the same range, so it serves as the expected
// content of a copy. Tests also fill destinations with it from an odd offset such as 777: byte i
// is then patternByte(777 + i), and data that was left alone can be told from data that was
// copied.
QByteArray pattern(quint64 from, quint64 length)
{
    // The length goes through int, so one call has to stay below 2 GiB. The bytes start
    // uninitialized because the loop sets each of them.
    QByteArray out(int(length), Qt::Uninitialized);
    for (quint64 i = 0; i < length; ++i)
        out[int(i)] = patternByte(from + i);
    return out;
}

// A source of any size computed from a formula; chosen sectors fail to read, a hook sees
// every read (to stop a copy at a chosen place), and from sector `goneFrom` on the source is
// disconnected: reads stop short of it, and those that start there fail with ENXIO.
class PatternDevice : public platform::BlockDevice {
public:
    // `bad` and `goneFrom` are sector numbers while `size` is in bytes. The size need not be a
    // multiple of 512, which is how a partial last sector is made.
    PatternDevice(quint64 size, QSet<quint64> bad, std::function<void(quint64)> onRead, quint64 goneFrom)
        : m_size(size), m_bad(std::move(bad)), m_onRead(std::move(onRead)), m_goneFrom(goneFrom)
    {
    }
    // Answers like a device read: -1 with *error set, 0 at or after the end, else the number of
    // bytes, which can be less than asked for. The checks run in a fixed order: hook,
    // disconnection, end of the device, bad sectors.
    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        // The hook runs first, so it sees reads that are about to fail as well. It is called in
        // the thread that reads, so a test can act at a chosen offset while the copy is in the
        // middle of that request.
        if (m_onRead)
            m_onRead(offset);
        if (offset / SECTOR >= m_goneFrom) {
            *error = ENXIO;
            return -1;
        }
        if (offset >= m_size)
            return 0;
        // Neither subtraction can wrap: the two checks above returned for an offset at or past
        // m_size or m_goneFrom. With m_goneFrom = 259, a chunk read at sector 256 gives 3 sectors,
        // 1536 bytes, and the next read at sector 259 fails with ENXIO.
        const quint64 n = std::min({length, m_size - offset, m_goneFrom * SECTOR - offset});
        // Goes over each sector that the shortened range touches, including one touched only in
        // part. A bad sector beyond the end or beyond the disconnection is not met, because n was
        // cut down before.
        for (quint64 s = offset / SECTOR; s * SECTOR < offset + n; ++s)
            if (m_bad.contains(s)) {
                *error = EIO;
                // One bad sector fails the whole read and nothing is handed over, not even the
                // good bytes before it. The copy has to ask again in smaller pieces to find which
                // sector is at fault.
                return -1;
            }
        auto* out = static_cast<char*>(buffer);
        for (quint64 i = 0; i < n; ++i)
            out[i] = patternByte(offset + i);
        return qint64(n);
    }
    quint64 size() const override { return m_size; }

private:
    quint64 m_size;
    QSet<quint64> m_bad;
    std::function<void(quint64)> m_onRead;
    // A sector number, not a byte offset. The default in serveSource() is the largest 64-bit
    // number divided by SECTOR, so the multiplication by SECTOR in readAt() does not overflow.
    quint64 m_goneFrom;
};

// Shared between a test and the FaultyTarget that the copy opens. The test sets the failures
// before the copy starts and reads the outcome after the thread has ended, when the target object
// itself may be gone; the shared pointer keeps the state alive for both.
struct TargetState {
    QByteArray data;
    // When false, written bytes are counted as accepted but dropped, for copies far too large to
    // hold in memory.
    bool keep = true;
    // Set when a FaultyTarget is constructed, so a test can prove that a refused copy did not even
    // open its destination.
    bool opened = false;
    bool finished = false;
    bool failFinish = false;
    // Chunk numbers counted from 0, while the row names of the tests count from 1: "chunk 3" is
    // entry 2.
    QSet<quint64> failChunks;
    quint64 fullFrom = ~quint64(0); // no room from this byte on
};

// A destination in memory whose writes fail in chosen chunks, that can fill up, and whose
// flush can fail.
class FaultyTarget : public platform::WriteTarget {
public:
    explicit FaultyTarget(std::shared_ptr<TargetState> s) : m_s(std::move(s)) { m_s->opened = true; }
    // Accepts a write whole or refuses it whole; there is no short write. Data is kept at its own
    // offset, so a chunk written to the wrong place shows in the comparison.
    qint64 writeAt(quint64 offset, const void* data, quint64 length, int* error) override
    {
        // Judged by the chunk in which the write starts. A retry in single sectors inside that
        // chunk fails too, so a chunk listed here is lost whole, and the tests subtract a full
        // CHUNK from the written bytes for it.
        if (m_s->failChunks.contains(offset / CHUNK)) {
            *error = EIO;
            return -1;
        }
        // A write that would cross the limit is refused completely. The tests set the limit to a
        // chunk boundary, so the chunks before it are accepted in full.
        if (offset + length > m_s->fullFrom) {
            *error = ENOSPC;
            return -1;
        }
        if (m_s->keep) {
            // Growing up to the end of this write leaves a hole with undefined bytes where an
            // earlier chunk was refused. Tests must not compare the content of such a chunk.
            if (quint64(m_s->data.size()) < offset + length)
                m_s->data.resize(int(offset + length));
            std::memcpy(m_s->data.data() + offset, data, length);
        }
        return qint64(length);
    }
    // The largest possible number, so a check of the destination's size does not refuse the copy
    // and a shortage shows only through writeAt().
    quint64 capacity() const override { return ~quint64(0); }
    bool finish(int* error) override
    {
        // Recorded before the failure is reported, so `finished` says that the flush was
        // attempted, not that it succeeded.
        m_s->finished = true;
        if (m_s->failFinish)
            *error = EIO;
        return !m_s->failFinish;
    }

private:
    std::shared_ptr<TargetState> m_s;
};

// Registers a factory, not a device: each opening builds a new PatternDevice from the captured
// copies. The hook is copied as well, but what it captured by reference is not, so those locals
// have to live until the copy thread has ended.
void serveSource(quint64 size, QSet<quint64> bad = {}, std::function<void(quint64)> onRead = {},
                 quint64 goneFrom = ~quint64(0) / SECTOR)
{
    platform::registerVirtualDevice(SOURCE_PATH, [=] { return std::make_unique<PatternDevice>(size, bad, onRead, goneFrom); });
}

// Returns the state before any target exists. `opened` turns true once the factory has run, and
// the test can still change the failure settings until it starts the copy.
std::shared_ptr<TargetState> serveTarget()
{
    auto state = std::make_shared<TargetState>();
    platform::registerVirtualTarget(TARGET_PATH, [state] { return std::make_unique<FaultyTarget>(state); });
    return state;
}

// Builds the drive record that the tests hand to a copy. Start and count are in sectors.
// DRIVE_TYPE_PARTITION gets partition index 0; every other type, the RAW one included, gets
// PART_INDEX_DRIVE.
DRIVE_INFO record(quint8 type, const QString& path, quint64 start, quint64 count, quint8 driveIndex = 0)
{
    DRIVE_INFO d;
    d.driveType_u8 = type;
    d.driveIndex_u8 = driveIndex;
    d.partIndex_u8 = type == DRIVE_TYPE_PARTITION ? 0 : PART_INDEX_DRIVE;
    d.startSector_u64 = start;
    d.sectorCount_u64 = count;
    d.path_QS = path;
    return d;
}

// Writes a partition table from an sfdisk script into the image file `disk`.
bool partitionDisk(const QString& disk, const QByteArray& script)
{
    // The script goes in through standard input, and closing the write channel is what tells
    // sfdisk that it is complete. If the tool is missing, crashes or exits with an error, the
    // result is false, which the callers turn into a skipped test.
    QProcess sfdisk;
    sfdisk.start(QStringLiteral("sfdisk"), {QStringLiteral("-q"), disk});
    sfdisk.write(script);
    sfdisk.closeWriteChannel();
    return sfdisk.waitForFinished() && sfdisk.exitStatus() == QProcess::NormalExit && sfdisk.exitCode() == 0;
}

// What one copy left behind, taken after its thread has ended. bytesDone counts how far the copy
// came, `read` what the source really delivered and `written` what the destination accepted. One
// unreadable sector in 640 gives 327,680 done, 327,168 read and 327,680 written, since its zeros
// are written.
struct Copy {
    int result = -1; // -1: m_imageFinished did not come exactly once
    quint64 bytesDone = 0;
    quint64 read = 0;
    quint64 written = 0;
    QStringList progress; // "percent:sectors"
    QString errorText;
    quint64 total = 0;
    quint64 leftOut = 0;
    bool opened = false;
    int fullError = 0;
    // A sector of the drive, also when the source is a partition: for a partition at sector 1000
    // whose source goes after five chunks it is 1640.
    quint64 goneAt = 0;
    int faults = -1;
};

// Runs a prepared copy to its end and collects everything the tests compare. The caller has set
// source and destination already, and whatever those pointers refer to must outlive this call.
Copy runCopy(ImageThread& t)
{
    // Both spies are attached before start(), or the signals of a short copy could be missed.
    // Their records are read after wait(), when the copy thread no longer adds to them.
    QSignalSpy finished(&t, &ImageThread::m_imageFinished);
    QSignalSpy progress(&t, &ImageThread::m_updateProgress);
    t.start();
    t.wait();
    Copy c;
    // With no finish signal, or more than one, `result` stays -1, which no row expects, so the
    // test fails at its first comparison.
    if (finished.size() == 1) {
        c.result = finished[0][0].value<quint8>();
        c.bytesDone = finished[0][1].value<quint64>();
    }
    for (const QList<QVariant>& args : progress)
        c.progress << QStringLiteral("%1:%2").arg(args[0].toUInt()).arg(args[1].toULongLong());
    c.read = t.m_getReadBytes_u64();
    c.written = t.m_getWrittenBytes_u64();
    c.errorText = t.m_getErrorText_QS();
    c.total = t.m_getTotalBytes_u64();
    c.leftOut = t.m_getLeftOutBytes_u64();
    c.opened = t.m_isDestinationOpened_b();
    c.fullError = t.m_getFullError_i();
    c.goneAt = t.m_getGoneAt_u64();
    c.faults = t.m_getFaults_u8();
    return c;
}

// The record is taken by value, and the thread gets a pointer to that copy. It stays valid because
// runCopy() returns only when the thread has ended. This makes it possible to pass a temporary
// from record().
Copy image(DRIVE_INFO source, const QString& imagePath, LoggerClass* logger = nullptr)
{
    ImageThread t;
    t.m_setSource_v(&source);
    t.m_setImagePath_v(imagePath);
    t.m_setLogger_v(logger);
    return runCopy(t);
}

// The same for a drive or partition as the destination. Without a HardwareInterface the copy has
// no drive list to consult; one test passes an empty one on purpose.
Copy clone(DRIVE_INFO source, DRIVE_INFO destination, HardwareInterface* hw = nullptr, LoggerClass* logger = nullptr)
{
    ImageThread t;
    t.m_setDestination_v(&destination);
    t.m_setSource_v(&source);
    t.m_setHardwareInterface_v(hw);
    t.m_setLogger_v(logger);
    return runCopy(t);
}

// Loop devices, mounts and swap areas set up by one test, undone in reverse order. Only what
// this test attached is ever detached.
class Setup {
public:
    // Runs on each way out of a test, also when QSKIP or a failed check returns early. The reverse
    // order matters: a file system has to be unmounted before the loop device below it is
    // detached. Tests declare their Setup after the QTemporaryDir, so this runs before the folder
    // is deleted.
    ~Setup()
    {
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
            (*it)();
    }
    // Offset and size are in bytes, and 0 leaves the option out, so the plain call covers the
    // whole file. The result is the device node, or an empty string when losetup fails; in that
    // case nothing is registered for undoing.
    QString attach(const QString& file, quint64 offset = 0, quint64 size = 0)
    {
        QStringList args{QStringLiteral("--find"), QStringLiteral("--show")};
        if (offset)
            args << QStringLiteral("--offset") << QString::number(offset);
        if (size)
            args << QStringLiteral("--sizelimit") << QString::number(size);
        QString dev;
        if (!runTool(QStringLiteral("losetup"), args << file, &dev) || dev.isEmpty())
            return QString();
        m_undo.push_back([dev] { runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), dev}); });
        return dev;
    }
    // A loop device over the partitioned image `file` whose first partition has a device node
    // (partx adds it when the kernel cannot read the table itself); empty when there is none.
    QString attachPartitioned(const QString& file)
    {
        QString dev;
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("-P"), QStringLiteral("--find"), QStringLiteral("--show"), file}, &dev)
            || dev.isEmpty())
            return QString();
        // Registered before the partition node is looked for, so the device is detached also when
        // this method ends up returning an empty string.
        m_undo.push_back([dev] { runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), dev}); });
        if (!QFile::exists(dev + QStringLiteral("p1")))
            runTool(QStringLiteral("partx"), {QStringLiteral("-a"), dev});
        return QFile::exists(dev + QStringLiteral("p1")) ? dev : QString();
    }
    bool mount(const QStringList& args, const QString& dir)
    {
        // The directory goes last on the command line, after the options and the source that the
        // caller gives. The unmount is registered only when the mount succeeded.
        if (!runTool(QStringLiteral("mount"), args + QStringList{dir}))
            return false;
        m_undo.push_back([dir] { runTool(QStringLiteral("umount"), {dir}); });
        return true;
    }
    bool swapon(const QString& dev)
    {
        if (!runTool(QStringLiteral("swapon"), {dev}))
            return false;
        m_undo.push_back([dev] { runTool(QStringLiteral("swapoff"), {dev}); });
        return true;
    }

private:
    std::vector<std::function<void()>> m_undo;
};

// Declares a variable in the calling test, so it cannot stand alone as the body of an `if`. QSKIP
// returns from the function it expands in, which is why this is a macro and not a helper.
// Arguments after the file name go on to attach() as offset and size in bytes.
#define REQUIRE_LOOP(var, setup, ...)                                                              \
    const QString var = (setup).attach(__VA_ARGS__);                                               \
    if (var.isEmpty())                                                                             \
        QSKIP("FIXTURE-MISSING: no loop device can be attached here");

} // namespace

// Qt Test runs each private slot as a test, once for every row that the slot of the same name with
// _data provides. Rows share nothing through this class: each builds its own folder, source and
// thread, and the registrations made under the two virtual paths are dropped in cleanup().
class CopyThreadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Makes mtools skip its consistency checks, which can reject small hand-made disk images
        // that are otherwise usable.
        qputenv("MTOOLS_SKIP_CHECK", "1");
        // sfdisk, losetup, mkfs and similar tools often live in these folders, which are not on
        // the path of an ordinary user. Child processes inherit the extended value.
        qputenv("PATH", qgetenv("PATH") + ":/sbin:/usr/sbin");
    }
    void cleanup()
    {
        // Runs after every row, failed ones included. Hooks registered by a row refer to locals
        // that are gone by now, so the registrations must not survive into the next row.
        platform::unregisterVirtualDevice(SOURCE_PATH);
        platform::unregisterVirtualTarget(TARGET_PATH);
    }

    void imagesHoldTheSourceRegion_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<QStringList>("progress");
        const QStringList none;
        QTest::newRow("0 sectors") << int(DRIVE_TYPE_IMAGE) << quint64(0) << quint64(0) << none;
        QTest::newRow("100 sectors, one short chunk") << int(DRIVE_TYPE_IMAGE) << quint64(0) << quint64(100) << QStringList{"100:100"};
        QTest::newRow("128 sectors, one chunk") << int(DRIVE_TYPE_PHYSICAL) << quint64(0) << quint64(128) << QStringList{"100:128"};
        // Progress is expected after chunk 1 and again after chunk 5, with nothing for chunks 2 to
        // 4 and no extra report at the end. So four chunks give the single entry 128 of 512
        // sectors, 25 percent.
        QTest::newRow("512 sectors, 4 chunks") << int(DRIVE_TYPE_IMAGE) << quint64(0) << quint64(512) << QStringList{"25:128"};
        QTest::newRow("640 sectors, 5 chunks") << int(DRIVE_TYPE_IMAGE) << quint64(0) << quint64(640) << QStringList{"20:128", "100:640"};
        // The percentage is rounded down: 128 of 300 sectors is 42.67 and shows as 42. In the next
        // row 128 of 129 is 99.2 and shows as 99, not yet 100.
        QTest::newRow("partition at sector 777") << int(DRIVE_TYPE_PARTITION) << quint64(777) << quint64(300) << QStringList{"42:128"};
        QTest::newRow("RAW pseudo-partition at 1000") << int(DRIVE_TYPE_RAW) << quint64(1000) << quint64(129) << QStringList{"99:128"};
    }
    void imagesHoldTheSourceRegion()
    {
        QFETCH(int, type);
        QFETCH(quint64, start);
        QFETCH(quint64, count);
        QFETCH(QStringList, progress);
        // The source is larger than every region copied from it, so a copy that started at the
        // wrong sector or ran past its count would still read valid bytes, and the content
        // comparison would catch it.
        serveSource(2048 * SECTOR);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("copy.img"));
        const Copy c = image(record(quint8(type), SOURCE_PATH, start, count), out);
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QCOMPARE(c.bytesDone, count * SECTOR);
        QCOMPARE(c.read, count * SECTOR);
        QCOMPARE(c.written, count * SECTOR);
        QCOMPARE(c.progress, progress);
        // This matters for the row with 0 sectors: the copy succeeds and leaves an empty image
        // file, not none.
        QVERIFY(QFile::exists(out));
        QVERIFY(readFile(out) == pattern(start * SECTOR, count * SECTOR));
    }

    // A real disk made by sfdisk and mkfs.fat: the drive and its partition are imaged exactly,
    // and the partition image is a file system that mtools reads back.
    void imagesOfARealDiskAndPartition()
    {
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("disk.img"));
        const QString content = dir.filePath(QStringLiteral("hello.txt"));
        QVERIFY(writeFile(content, pattern(0, 5000)));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("6M"), disk}))
            QSKIP("FIXTURE-MISSING: truncate is not available");
        // The three tools have to agree on the place of the partition: sector 2048 is 1 MiB, which
        // mkfs.fat takes as a sector number and mcopy as @@1M. The 4096 blocks of 1 KiB for
        // mkfs.fat are the 8192 sectors given to sfdisk.
        if (!partitionDisk(disk, "label: dos\nstart=2048,size=8192,type=6\n")
            || !runTool(QStringLiteral("mkfs.fat"), {QStringLiteral("--offset=2048"), disk, QStringLiteral("4096")})
            || !runTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), disk + QStringLiteral("@@1M"), content, QStringLiteral("::HELLO.TXT")}))
            QSKIP("FIXTURE-MISSING: sfdisk, mkfs.fat or mtools is not available");
        const QByteArray bytes = readFile(disk);

        const QString whole = dir.filePath(QStringLiteral("whole.img"));
        Copy c = image(record(DRIVE_TYPE_IMAGE, disk, 0, quint64(bytes.size()) / SECTOR), whole);
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QVERIFY(readFile(whole) == bytes);

        const QString part = dir.filePath(QStringLiteral("part.img"));
        c = image(record(DRIVE_TYPE_PARTITION, disk, 2048, 8192), part);
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QVERIFY(readFile(part) == bytes.mid(2048 * 512, 8192 * 512));
        const QString back = dir.filePath(QStringLiteral("back.txt"));
        // No @@ offset here: an image of the partition starts with the boot sector, so mtools
        // finds the file system at byte 0. Reading the file back shows that the image works as a
        // file system by itself.
        QVERIFY(runTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), part, QStringLiteral("::HELLO.TXT"), back}));
        QVERIFY(readFile(back) == readFile(content));
    }

    void unreadableSectorsBecomeCountedZeros_data()
    {
        QTest::addColumn<quint64>("count");
        QTest::addColumn<QList<quint64>>("bad");
        QTest::newRow("one sector in chunk 3") << quint64(640) << QList<quint64>{300};
        // Sectors 256 to 383 are exactly the third chunk, so this row covers a chunk of which
        // nothing can be read.
        QTest::newRow("all of chunk 3") << quint64(640) << [] {
            QList<quint64> l;
            for (quint64 s = 256; s < 384; ++s)
                l << s;
            return l;
        }();
        // Bad sectors at both ends of a single short chunk of 100 sectors, to catch errors of one
        // at either edge.
        QTest::newRow("first and last sector") << quint64(100) << QList<quint64>{0, 99};
        QTest::newRow("scattered over chunks 1 and 5") << quint64(640) << QList<quint64>{5, 7, 600, 639};
    }
    void unreadableSectorsBecomeCountedZeros()
    {
        QFETCH(quint64, count);
        QFETCH(QList<quint64>, bad);
        serveSource(count * SECTOR, QSet<quint64>(bad.begin(), bad.end()));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("copy.img"));
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        Copy c;
        {
            LoggerClass logger;
            QVERIFY(logger.m_setLogFile_u32(dir.filePath(QStringLiteral("app.log")), &status));
            // Runs inside the block so that the logger is destroyed before the log file is read
            // below.
            c = image(record(DRIVE_TYPE_IMAGE, SOURCE_PATH, 0, count), out, &logger);
        }
        QCOMPARE(c.result, int(IMAGE_RESULT_READ_ERROR));
        QCOMPARE(c.bytesDone, count * SECTOR);
        QCOMPARE(c.written, count * SECTOR);
        // Only sectors that could not be read separate the two counts. With the four scattered
        // sectors the difference is 2048 bytes, and divided by 512 that is 4.
        QCOMPARE((c.bytesDone - c.read) / SECTOR, quint64(bad.size())); // the summary's bad sectors
        QByteArray expected = pattern(0, count * SECTOR);
        for (quint64 s : bad)
            std::memset(expected.data() + s * SECTOR, 0, SECTOR);
        QVERIFY(readFile(out) == expected);
        const QString log = QString::fromLatin1(readFile(dir.filePath(QStringLiteral("app.log"))));
        QVERIFY2(log.contains(QStringLiteral(" (IT) COPY %1 SECTORS NOT READ, WRITTEN AS ZEROS ").arg(bad.size())),
                 qPrintable(log));
    }

    // A failing disk, as an image file and as a block device over it, failing in each way a
    // real one does: the image loses its bad sectors only, and each is asked of the disk at
    // most twice (once more where a layer below the program asks again by itself).
    void anImageOfAFailingDiskLosesOnlyItsBadSectors_data()
    {
        QTest::addColumn<FailingKind>("kind");
        QTest::addColumn<QVector<quint64>>("bad");
        for (const FailingKind& kind : FailingKind::all()) {
            const QByteArray name = kind.name();
            // Sector 300 is in the page of sectors 296 to 303, if pages are 4096 bytes, so it has
            // readable neighbours on both sides that must not be lost with it.
            QTest::addRow("%s, one sector inside a page", name.constData()) << kind << QVector<quint64>{300};
            // The first chunk ends with sector 127, so the area falls into two requests: three bad
            // sectors at the end of one chunk and two at the start of the next.
            QTest::addRow("%s, a cluster across a chunk boundary", name.constData())
                << kind << QVector<quint64>{125, 126, 127, 128, 129};
            // Both areas lie in the chunk of sectors 1024 to 1151. After the first one the copy
            // has to go back to reading data, or the good sectors from 1032 to 1099 would become
            // zeros.
            QTest::addRow("%s, two bad areas in a chunk", name.constData())
                << kind << QVector<quint64>{1030, 1031, 1100, 1101, 1102};
        }
    }
    void anImageOfAFailingDiskLosesOnlyItsBadSectors()
    {
        QFETCH(FailingKind, kind);
        QFETCH(QVector<quint64>, bad);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        QVERIFY(writeFile(src, pattern(0, 2048 * SECTOR)));
        FailingSource source(src, bad, kind);
        REQUIRE_READY(source);

        const QString out = dir.filePath(QStringLiteral("copy.img"));
        const Copy c = image(record(DRIVE_TYPE_PHYSICAL, source.path(), 0, 2048), out);
        QCOMPARE(c.result, int(IMAGE_RESULT_READ_ERROR));
        QCOMPARE(c.bytesDone, 2048 * SECTOR);
        QCOMPARE((c.bytesDone - c.read) / SECTOR, quint64(bad.size())); // the summary's bad sectors
        // The expectation is taken from the plain file below the failing disk, which can still be
        // read completely.
        QByteArray expected = readFile(src);
        for (quint64 s : bad)
            std::memset(expected.data() + s * SECTOR, 0, SECTOR);
        QVERIFY(readFile(out) == expected);
        QVERIFY2(source.disk().mostHits() <= kind.mostRequests(), qPrintable(QString::number(source.disk().mostHits())));
    }

    // A copy can meet several failures; the result names the one that leaves it incomplete in
    // the most important way, whichever came last, and the faults keep every one. An end before
    // the last sector comes first, then what the destination did not keep, then unreadable
    // source sectors.
    void theResultNamesTheMostImportantFault_data()
    {
        // Both chunk lists count from 0, but `endChunk` and the row names count from 1. In rows
        // with an `end`, the listed chunks have to lie before the ending chunk, because the test
        // subtracts their losses from what was copied up to there.
        QTest::addColumn<QList<quint64>>("badReadChunks");
        QTest::addColumn<QList<quint64>>("badWriteChunks");
        QTest::addColumn<bool>("failFinish");
        QTest::addColumn<quint64>("endChunk"); // the chunk where `end` ends the copy; 0: none
        QTest::addColumn<QString>("end");      // "stop", "full" or "gone"
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("faults");
        const QList<quint64> none;
        const int R = COPY_FAULT_READ, W = COPY_FAULT_WRITE;
        QTest::newRow("read in chunk 3, write in chunk 7") << QList<quint64>{2} << QList<quint64>{6} << false << quint64(0) << "" << int(IMAGE_RESULT_WRITE_ERROR) << (R | W);
        QTest::newRow("write in chunk 3, read in chunk 7") << QList<quint64>{6} << QList<quint64>{2} << false << quint64(0) << "" << int(IMAGE_RESULT_WRITE_ERROR) << (R | W);
        QTest::newRow("read and write in one chunk") << QList<quint64>{4} << QList<quint64>{4} << false << quint64(0) << "" << int(IMAGE_RESULT_WRITE_ERROR) << (R | W);
        QTest::newRow("write in chunk 2 only") << none << QList<quint64>{1} << false << quint64(0) << "" << int(IMAGE_RESULT_WRITE_ERROR) << W;
        QTest::newRow("read in chunk 2 only") << QList<quint64>{1} << none << false << quint64(0) << "" << int(IMAGE_RESULT_READ_ERROR) << R;
        QTest::newRow("flush fails after a clean copy") << none << none << true << quint64(0) << "" << int(IMAGE_RESULT_WRITE_ERROR) << W;
        QTest::newRow("flush fails after a read error") << QList<quint64>{9} << none << true << quint64(0) << "" << int(IMAGE_RESULT_WRITE_ERROR) << (R | W);
        QTest::newRow("write in chunk 2, then a stop") << none << QList<quint64>{1} << false << quint64(5) << "stop" << int(IMAGE_RESULT_STOPPED) << (W | COPY_FAULT_STOPPED);
        QTest::newRow("read and write, a stop, a failed flush") << QList<quint64>{1} << QList<quint64>{2} << true << quint64(5) << "stop" << int(IMAGE_RESULT_STOPPED) << (R | W | COPY_FAULT_STOPPED);
        // The faults hold the full destination but no write fault: a chunk refused for lack of
        // room is not counted as a failed write.
        QTest::newRow("read in chunk 2, then the destination full") << QList<quint64>{1} << none << false << quint64(6) << "full" << int(IMAGE_RESULT_DESTINATION_FULL) << (R | COPY_FAULT_FULL);
        QTest::newRow("write in chunk 2, then the source gone") << none << QList<quint64>{1} << false << quint64(6) << "gone" << int(IMAGE_RESULT_SOURCE_GONE) << (W | COPY_FAULT_GONE);
        QTest::newRow("read and write, then the source gone") << QList<quint64>{3} << QList<quint64>{2} << false << quint64(6) << "gone" << int(IMAGE_RESULT_SOURCE_GONE) << (R | W | COPY_FAULT_GONE);
    }
    void theResultNamesTheMostImportantFault()
    {
        QFETCH(QList<quint64>, badReadChunks);
        QFETCH(QList<quint64>, badWriteChunks);
        QFETCH(bool, failFinish);
        QFETCH(quint64, endChunk);
        QFETCH(QString, end);
        QFETCH(int, result);
        QFETCH(int, faults);
        const quint64 chunks = 10;
        QSet<quint64> bad;
        // One sector, the fourth of its chunk, is made bad, so each listed chunk costs 512 bytes
        // of reading and no more. Chunk 2 gets bad sector 2 * 128 + 3 = 259.
        for (quint64 k : badReadChunks)
            bad << k * (CHUNK / SECTOR) + 3;
        ImageThread t;
        // With endChunk = 5 this is 4 * CHUNK. For rows without an end, endChunk is 0 and the
        // subtraction wraps to a huge number; that does no harm because endAt is used only when
        // `end` names a way to end.
        const quint64 endAt = (endChunk - 1) * CHUNK; // the first byte of the ending chunk
        serveSource(chunks * CHUNK, bad,
                    [&](quint64 offset) {
                        if (end == QLatin1String("stop") && offset == endAt)
                            t.m_stop_v();
                    },
                    end == QLatin1String("gone") ? endAt / SECTOR : ~quint64(0) / SECTOR);
        auto target = serveTarget();
        target->failChunks = QSet<quint64>(badWriteChunks.begin(), badWriteChunks.end());
        target->failFinish = failFinish;
        if (end == QLatin1String("full"))
            target->fullFrom = endAt;

        DRIVE_INFO source = record(DRIVE_TYPE_IMAGE, SOURCE_PATH, 0, chunks * CHUNK / SECTOR);
        t.m_setSource_v(&source);
        t.m_setImagePath_v(TARGET_PATH);
        const Copy c = runCopy(t);
        QCOMPARE(c.result, result);
        QCOMPARE(c.faults, faults);
        QVERIFY(target->finished);
        // A stop completes its chunk, and so does a destination found full; a source gone gives
        // nothing of it.
        const quint64 done = end.isEmpty() ? chunks * CHUNK : end == QLatin1String("gone") ? endAt : endChunk * CHUNK;
        // A destination full at chunk 6 shows the difference: the chunk was read, so `done` is 6
        // chunks, but nothing of it was accepted, so `kept` is 5. After a stop or a lost source
        // the two are equal.
        const quint64 kept = end == QLatin1String("full") ? endAt : done;
        QCOMPARE(c.bytesDone, done);
        // A bad read costs one sector and a refused write a whole chunk, because FaultyTarget
        // refuses each retry inside that chunk too. Sectors that could not be read still count as
        // written, since zeros took their place.
        QCOMPARE(c.read, done - quint64(badReadChunks.size()) * SECTOR);
        QCOMPARE(c.written, kept - quint64(badWriteChunks.size()) * CHUNK);
        // Chunks after a failure land at their own places.
        for (quint64 k = 0; k < kept / CHUNK; ++k) {
            // Chunks with a failure are left out: a refused one has undefined bytes in the target,
            // and one with a bad sector holds zeros there.
            if (badWriteChunks.contains(k) || badReadChunks.contains(k))
                continue;
            QVERIFY2(target->data.mid(int(k * CHUNK), int(CHUNK)) == pattern(k * CHUNK, CHUNK), qPrintable(QString::number(k)));
        }
    }

    // A failing source copied onto a failing destination, the two failures in either order, on
    // the FUSE disk: the copy holds every other sector, and its result names the destination's
    // failure, which the copy could have been spared, while the faults keep both.
    void aWriteFailureOutranksAReadFailureInEitherOrder_data()
    {
        QTest::addColumn<quint64>("unreadable");
        QTest::addColumn<quint64>("unwritable");
        // Sector 300 lies in the third chunk and 1500 in the twelfth, so the two failures fall
        // into different chunks and the rows differ just in which one the copy meets first.
        QTest::newRow("write fails first") << quint64(1500) << quint64(300);
        QTest::newRow("read fails first") << quint64(300) << quint64(1500);
    }
    void aWriteFailureOutranksAReadFailureInEitherOrder()
    {
        QFETCH(quint64, unreadable);
        QFETCH(quint64, unwritable);
        const quint64 sectors = 2048;
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QString dst = dir.filePath(QStringLiteral("dst.img"));
        QVERIFY(writeFile(src, pattern(0, sectors * SECTOR)));
        QVERIFY(writeFile(dst, pattern(777, sectors * SECTOR)));
        BadSectorDisk source(src, {unreadable});
        REQUIRE_READY(source);
        BadSectorDisk destination(dst, {}, {unwritable}, BadSectorDisk::Backing::Copy, 0, BadSectorDisk::Failure::WholeRequest);
        REQUIRE_READY(destination);

        const Copy c = clone(record(DRIVE_TYPE_IMAGE, source.path(), 0, sectors),
                             record(DRIVE_TYPE_IMAGE, destination.path(), 0, sectors, 1));
        QCOMPARE(c.result, int(IMAGE_RESULT_WRITE_ERROR));
        QCOMPARE(c.faults, int(COPY_FAULT_READ | COPY_FAULT_WRITE));
        QCOMPARE(c.bytesDone, sectors * SECTOR);
        // The two counts are equal for different reasons: `read` lacks the unreadable sector,
        // which was written as zeros, and `written` lacks the sector that the destination refused.
        QCOMPARE(c.read, (sectors - 1) * SECTOR);
        QCOMPARE(c.written, (sectors - 1) * SECTOR);
        QByteArray expected = pattern(0, sectors * SECTOR);
        std::memset(expected.data() + unreadable * SECTOR, 0, SECTOR);
        // The refused sector must still hold what was there before. The destination was filled
        // from offset 777, so its byte i is patternByte(777 + i), and for sector 300 the old
        // content starts at 777 + 153,600.
        expected.replace(int(unwritable * SECTOR), int(SECTOR), pattern(777 + unwritable * SECTOR, SECTOR));
        QVERIFY(readFile(destination.backingPath()) == expected);
    }

    // No room left: the copy ends at the chunk that found it, without reading on.
    void aFullDestinationEndsTheCopyAtOnce_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("no space left on a small tmpfs") << ENOSPC;
        QTest::newRow("file too large under a file-size limit") << EFBIG;
    }
    void aFullDestinationEndsTheCopyAtOnce()
    {
        QFETCH(int, error);
        QTemporaryDir dir;
        Setup setup;
        if (error == ENOSPC
            && !setup.mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=64k"), QStringLiteral("tmpfs")}, dir.path()))
            QSKIP("FIXTURE-MISSING: cannot mount a small tmpfs here");
        // 64 MiB is far more than either limit lets through, so a copy that kept on reading after
        // the failure would show clearly in `lastRead`.
        const quint64 size = quint64(64) << 20;
        quint64 lastRead = 0;
        serveSource(size, {}, [&](quint64 offset) { lastRead = std::max(lastRead, offset); });
        const QString out = dir.filePath(QStringLiteral("copy.img"));

        // A file-size limit makes the write past it fail with EFBIG instead of a signal.
        constexpr rlim_t LIMIT = 100000;
        struct rlimit before {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // The order counts: the signal is ignored before the limit is lowered, and the limit is
        // raised again before the handler comes back. Otherwise a write over the limit could end
        // the whole test program.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (error == EFBIG) {
            struct rlimit limited = before;
            // Only the soft limit is lowered, so an ordinary process may raise it again
            // afterwards.
            limited.rlim_cur = LIMIT;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        }
        // The limit applies to the whole process. No check stands between this call and the lines
        // that restore it, because a failing check returns at once and would leave the limit in
        // force for later tests.
        const Copy c = image(record(DRIVE_TYPE_IMAGE, SOURCE_PATH, 0, size / SECTOR), out);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_FULL));
        QCOMPARE(c.total, size);
        QVERIFY2(c.written > 0 && c.written <= 128 * 1024, qPrintable(QString::number(c.written)));
        if (error == EFBIG)
            QCOMPARE(c.written, quint64(LIMIT));
        QCOMPARE(quint64(QFileInfo(out).size()), c.written);
        QVERIFY(readFile(out) == pattern(0, c.written));
        // No read may start a full chunk or more beyond the written data. With the limit at
        // 100,000 the last read starts at 65,536, and the next one, at 131,072, must not happen.
        QVERIFY2(lastRead < c.written + CHUNK, qPrintable(QString::number(lastRead)));
        // The chunk that found no room counts as done in full although only part of it, or
        // nothing, was written: 65,536 + 65,536 = 131,072 bytes here against 100,000 written.
        QCOMPARE(c.bytesDone, lastRead + CHUNK);
        QCOMPARE(c.fullError, error);
    }

    // A drive or image file of 1,000 or 1,048,676 bytes counts 1 or 2,048 sectors; its image
    // holds every byte, the partial sector as it is.
    void anImageHoldsAPartialLastSector_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::newRow("1000 bytes") << quint64(1000);
        QTest::newRow("1 MiB and 100 bytes") << quint64(1048676);
    }
    void anImageHoldsAPartialLastSector()
    {
        QFETCH(quint64, bytes);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        QVERIFY(writeFile(src, pattern(0, bytes)));
        const QString out = dir.filePath(QStringLiteral("copy.img"));
        // The division drops the partial sector from the record: 1000 bytes give a count of 1 and
        // leave 488 bytes over. The copy has to find the rest from the size of the device itself.
        const Copy c = image(record(DRIVE_TYPE_IMAGE, src, 0, bytes / SECTOR), out);
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QCOMPARE(c.bytesDone, bytes);
        QCOMPARE(c.read, bytes);
        QCOMPARE(c.written, bytes);
        QCOMPARE(c.leftOut, quint64(0));
        QVERIFY(readFile(out) == readFile(src));
    }

    // A clone writes the partial sector where the destination has room for it, and otherwise
    // says how many bytes it left out; it never writes past a destination partition.
    void aCloneWritesAPartialLastSectorWhereItFits_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<quint64>("loopSectors"); // 0: the whole destination file
        QTest::addColumn<bool>("fits");
        // The destination file is 3 MiB, which is 6144 sectors, so with the whole file attached
        // the 100 extra bytes have room after sector 2047.
        QTest::newRow("larger drive") << int(DRIVE_TYPE_PHYSICAL) << quint64(0) << quint64(6144) << quint64(0) << true;
        QTest::newRow("drive of its whole sectors") << int(DRIVE_TYPE_PHYSICAL) << quint64(0) << quint64(2048) << quint64(2048) << false;
        QTest::newRow("partition one sector larger") << int(DRIVE_TYPE_PARTITION) << quint64(3000) << quint64(2049) << quint64(0) << true;
        // Here the device goes on after the partition, so a write of the last 100 bytes would
        // succeed and damage what follows. The limit has to come from the partition's sector
        // count, not from the device.
        QTest::newRow("partition of its whole sectors") << int(DRIVE_TYPE_PARTITION) << quint64(3000) << quint64(2048) << quint64(0) << false;
    }
    void aCloneWritesAPartialLastSectorWhereItFits()
    {
        QFETCH(int, type);
        QFETCH(quint64, start);
        QFETCH(quint64, count);
        QFETCH(quint64, loopSectors);
        QFETCH(bool, fits);
        const quint64 bytes = 1048676, tail = 100;
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QString dst = dir.filePath(QStringLiteral("dst.img"));
        QVERIFY(writeFile(src, pattern(0, bytes)));
        QVERIFY(writeFile(dst, pattern(54321, 3 << 20)));
        const QByteArray before = readFile(dst);
        Setup setup;
        // A loopSectors of 0 makes the size argument 0, and attach() then sets no limit. With 2048
        // the device ends exactly after the last whole sector of the source.
        REQUIRE_LOOP(loop, setup, dst, 0, loopSectors * SECTOR);

        const Copy c = clone(record(DRIVE_TYPE_IMAGE, src, 0, bytes / SECTOR), record(quint8(type), loop, start, count));
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        // Leaving the tail out is not an error: the result above stays OK, and the 100 bytes are
        // reported through this count alone.
        QCOMPARE(c.leftOut, fits ? quint64(0) : tail);
        QCOMPARE(c.written, fits ? bytes : bytes - tail);
        QCOMPARE(c.read, c.written);
        QByteArray expected = before;
        // Replaces just the bytes counted as written. Where the tail fits, the remaining 412 bytes
        // of its sector have to keep their old content, so padding with zeros would fail the
        // comparison.
        expected.replace(int(start * SECTOR), int(c.written), readFile(src).left(int(c.written)));
        QVERIFY(readFile(dst) == expected);
    }

    // A destination sector that refuses writes costs that sector only: the rest of its chunk
    // is written all the same.
    void anUnwritableSectorCostsOnlyItself_data()
    {
        QTest::addColumn<int>("failure");
        for (const BadSectorDisk::Failure failure : BadSectorDisk::allFailures())
            QTest::newRow(BadSectorDisk::failureName(failure)) << int(failure);
    }
    void anUnwritableSectorCostsOnlyItself()
    {
        QFETCH(int, failure);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QString dst = dir.filePath(QStringLiteral("dst.img"));
        QVERIFY(writeFile(src, pattern(0, 640 * SECTOR)));
        QVERIFY(writeFile(dst, pattern(777, 640 * SECTOR)));
        BadSectorDisk disk(dst, {}, {300}, BadSectorDisk::Backing::Copy, 0, BadSectorDisk::Failure(failure));
        REQUIRE_READY(disk);

        const Copy c = clone(record(DRIVE_TYPE_IMAGE, src, 0, 640), record(DRIVE_TYPE_IMAGE, disk.path(), 0, 640));
        QCOMPARE(c.result, int(IMAGE_RESULT_WRITE_ERROR));
        QCOMPARE(c.bytesDone, 640 * SECTOR);
        // Sector 300 is in the middle of a chunk, so 639 sectors prove that the other 127 of that
        // chunk were written after the failure.
        QCOMPARE(c.written, 639 * SECTOR); // the summary's write errors: 1
        QByteArray expected = readFile(src);
        expected.replace(300 * SECTOR, SECTOR, pattern(777 + 300 * SECTOR, SECTOR));
        QVERIFY(readFile(disk.backingPath()) == expected);
        // The write of the sector alone counts as one refusal. Where the disk fails whole
        // requests, the write of its chunk before that is a second one. More would mean pointless
        // repetition.
        QVERIFY(disk.failedWrites().value(300) >= 1 && disk.failedWrites().value(300) <= 2);
    }

    // A block device whose sectors refuse writes: each refusal is found with its chunk, not at
    // the final flush (which would lose whole cache blocks around it), and costs that sector
    // only, or the device's block where it writes no less. The disk fails a request that
    // touches such a sector whole, as drives do: a loop device takes a short write from its
    // file for a complete one, and nothing above it could tell.
    void aCloneOntoAFailingBlockDeviceCountsEveryUnwrittenSector_data()
    {
        QTest::addColumn<quint64>("sourceBytes");
        QTest::addColumn<int>("type");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<QVector<quint64>>("unwritable");
        QTest::addColumn<int>("blockSize"); // of the loop device
        QTest::addColumn<quint64>("lostBytes");
        QTest::newRow("drive, two sectors") << quint64(8 << 20) << int(DRIVE_TYPE_PHYSICAL) << quint64(0)
                                            << QVector<quint64>{300, 2000} << 512 << 2 * SECTOR;
        // A source of 2 MiB has 4096 sectors, so the partition's copied range runs from 1001 to
        // 1001 + 4096 - 1 = 5096, and both its ends refuse writes.
        QTest::newRow("partition, its first and last sector") << quint64(2 << 20) << int(DRIVE_TYPE_PARTITION) << quint64(1001)
                                                              << QVector<quint64>{1001, 5096} << 512 << 2 * SECTOR;
        // Sector 2048 receives only the last 100 bytes of the source. Losing it costs 100 bytes,
        // and sector 7 costs 512, so 612 are missing.
        QTest::newRow("partial last sector unwritable") << quint64((1 << 20) + 100) << int(DRIVE_TYPE_PHYSICAL) << quint64(0)
                                                        << QVector<quint64>{7, 2048} << 512 << SECTOR + 100;
        // The device writes at least 8 sectors at a time. Sector 300 takes the block 296 to 303
        // with it and sector 2000 the block 2000 to 2007, so 8192 bytes are lost.
        QTest::newRow("4096-byte blocks") << quint64(8 << 20) << int(DRIVE_TYPE_PHYSICAL) << quint64(0)
                                          << QVector<quint64>{300, 2000} << 4096 << 2 * 4096ull;
    }
    void aCloneOntoAFailingBlockDeviceCountsEveryUnwrittenSector()
    {
        QFETCH(quint64, sourceBytes);
        QFETCH(int, type);
        QFETCH(quint64, start);
        QFETCH(QVector<quint64>, unwritable);
        QFETCH(int, blockSize);
        QFETCH(quint64, lostBytes);
        const quint64 deviceBytes = 12 << 20;
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QString dst = dir.filePath(QStringLiteral("dst.img"));
        QVERIFY(writeFile(src, pattern(0, sourceBytes)));
        QVERIFY(writeFile(dst, pattern(4242, deviceBytes)));
        BadSectorDisk disk(dst, {}, unwritable, BadSectorDisk::Backing::Copy, 0, BadSectorDisk::Failure::WholeRequest);
        REQUIRE_READY(disk);
        QString loop;
        // losetup is called directly because Setup::attach() has no way to set the block size.
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), QStringLiteral("--sector-size"),
                                                 QString::number(blockSize), disk.path()},
                     &loop)
            || loop.isEmpty())
            QSKIP("FIXTURE-MISSING: no loop device can be attached here");
        // Created after `disk`, so it runs first on the way out: the loop device has to let go of
        // its file before the failing disk that provides the file is taken down.
        const auto detach = qScopeGuard([&] { runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}); });

        const quint64 sectors = sourceBytes / SECTOR;
        // The partition is one sector larger than the source, while a drive destination gets the
        // full 24,576 sectors of the device.
        const quint64 destinationSectors = type == DRIVE_TYPE_PARTITION ? sectors + 1 : deviceBytes / SECTOR;
        const Copy c = clone(record(DRIVE_TYPE_IMAGE, src, 0, sectors), record(quint8(type), loop, start, destinationSectors));
        QCOMPARE(c.result, int(IMAGE_RESULT_WRITE_ERROR));
        QCOMPARE(c.bytesDone, sourceBytes);
        QCOMPARE(c.read, sourceBytes);
        QCOMPARE(c.written, sourceBytes - lostBytes);
        QVERIFY2(c.errorText.isEmpty(), qPrintable(c.errorText)); // nothing was left for the final flush

        // Every byte but those of the refused blocks is the source's.
        const QByteArray source = readFile(src);
        const QByteArray after = readFile(disk.backingPath());
        const quint64 block = quint64(blockSize);
        for (quint64 at = 0; at < sourceBytes; at += SECTOR) {
            const quint64 sector = start + at / SECTOR;
            // Two sectors share a fate when they fall into the same device block. With 4096-byte
            // blocks sector 303 gives 303 * 512 / 4096 = 37, as sector 300 does, and sector 304
            // gives 38. With 512-byte blocks only the listed sector itself matches.
            const bool refused = std::any_of(unwritable.begin(), unwritable.end(),
                                             [&](quint64 s) { return s * SECTOR / block == sector * SECTOR / block; });
            // The last step can be shorter than a sector: in the row with the partial last sector
            // it covers 100 bytes.
            const int length = int(std::min(SECTOR, sourceBytes - at));
            if (!refused)
                QVERIFY2(after.mid(int(start * SECTOR + at), length) == source.mid(int(at), length), qPrintable(QString::number(sector)));
        }
        for (quint64 s : unwritable) {
            QVERIFY(after.mid(int(s * SECTOR), int(SECTOR)) == pattern(4242 + s * SECTOR, SECTOR));
            // The chunk that met it, and the write of its own block.
            const quint64 refused = disk.failedWrites().value(s);
            QVERIFY2(refused >= 1 && refused <= 2, qPrintable(QString::number(refused)));
        }
    }

    // The data went into a file no one can find any more: never a success.
    void anImageFileGoneDuringTheCopyIsAWriteError_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("removed") << "removed";
        QTest::newRow("replaced by another file") << "replaced";
        QTest::newRow("renamed away") << "renamed";
    }
    void anImageFileGoneDuringTheCopyIsAWriteError()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("copy.img"));
        // Acts while the third chunk is being read, when the image file is open and holds two
        // chunks. On Linux the open file goes on accepting writes after its name is gone, so no
        // write fails and the copy has to notice by looking at the path.
        serveSource(5 * CHUNK, {}, [&](quint64 offset) {
            if (offset != 2 * CHUNK)
                return;
            if (what == QLatin1String("renamed"))
                QFile::rename(out, dir.filePath(QStringLiteral("moved.img")));
            else
                QFile::remove(out);
            if (what == QLatin1String("replaced"))
                writeFile(out, "another file");
        });
        const Copy c = image(record(DRIVE_TYPE_IMAGE, SOURCE_PATH, 0, 5 * CHUNK / SECTOR), out);
        // The copy still runs through all its chunks; the missing file turns the result into a
        // write error, and the text names the path the user chose.
        QCOMPARE(c.result, int(IMAGE_RESULT_WRITE_ERROR));
        QCOMPARE(c.bytesDone, 5 * CHUNK);
        QVERIFY2(c.errorText.contains(out) && c.errorText.contains(QStringLiteral("removed or replaced")),
                 qPrintable(c.errorText));
        // The file that took the name belongs to someone else, so the copy must neither write to
        // it nor delete it.
        if (what == QLatin1String("replaced"))
            QCOMPARE(readFile(out), QByteArray("another file"));
    }

    // A stop ends the copy after the chunk in progress; one that comes during the last chunk
    // leaves nothing undone, and the copy is complete.
    void stopsEndTheCopyAfterTheChunk_data()
    {
        QTest::addColumn<int>("stopInChunk"); // 0: before the start
        QTest::addColumn<quint64>("bytesDone");
        QTest::addColumn<int>("result");
        // The stop is requested before start(), so starting the thread must not forget an earlier
        // request.
        QTest::newRow("before the thread runs") << 0 << quint64(0) << int(IMAGE_RESULT_STOPPED);
        QTest::newRow("in chunk 3") << 3 << 3 * CHUNK << int(IMAGE_RESULT_STOPPED);
        QTest::newRow("in the last chunk") << 5 << 5 * CHUNK << int(IMAGE_RESULT_OK);
    }
    void stopsEndTheCopyAfterTheChunk()
    {
        QFETCH(int, stopInChunk);
        QFETCH(quint64, bytesDone);
        QFETCH(int, result);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("copy.img"));
        // The file exists beforehand to show when the destination is opened: a copy cancelled
        // before it starts must not have truncated it.
        QVERIFY(writeFile(out, "an older image that a cancelled copy leaves alone"));
        ImageThread t;
        serveSource(5 * CHUNK, {}, [&](quint64 offset) {
            // The chunk number counts from 1: for 3 the hook fires at offset 2 * CHUNK, during the
            // read of the third chunk. That chunk is still finished, so 3 * CHUNK bytes are done.
            if (stopInChunk > 0 && offset == quint64(stopInChunk - 1) * CHUNK)
                t.m_stop_v();
        });
        DRIVE_INFO source = record(DRIVE_TYPE_IMAGE, SOURCE_PATH, 0, 5 * CHUNK / SECTOR);
        t.m_setSource_v(&source);
        t.m_setImagePath_v(out);
        if (stopInChunk == 0)
            t.m_stop_v();
        const Copy c = runCopy(t);
        QCOMPARE(c.result, result);
        QCOMPARE(c.bytesDone, bytesDone);
        QCOMPARE(c.opened, stopInChunk != 0); // the tab tells "nothing written" from "incomplete"
        if (stopInChunk == 0)
            QCOMPARE(readFile(out), QByteArray("an older image that a cancelled copy leaves alone"));
        else
            QVERIFY(readFile(out) == pattern(0, bytesDone));
    }

    // A stop in the last chunk that keeps sectors of it from being read is a stop, not a
    // complete copy with read errors.
    void aStopThatLeavesSectorsUnreadIsAStop()
    {
        const quint64 bad = 4 * CHUNK / SECTOR + 10; // sector 10 of the last chunk
        ImageThread t;
        serveSource(5 * CHUNK, {bad}, [&](quint64 offset) {
            // The chunk is first read from its own start at sector 512. A read that starts exactly
            // at sector 522 comes only when the copy is narrowing down the failure, so the stop
            // arrives in the middle of that search.
            if (offset == bad * SECTOR)
                t.m_stop_v();
        });
        auto target = serveTarget();
        DRIVE_INFO source = record(DRIVE_TYPE_IMAGE, SOURCE_PATH, 0, 5 * CHUNK / SECTOR);
        t.m_setSource_v(&source);
        t.m_setImagePath_v(TARGET_PATH);
        const Copy c = runCopy(t);
        QCOMPARE(c.result, int(IMAGE_RESULT_STOPPED));
        // The chunk counts as done although part of it was not read. The stop therefore shows in
        // the result and the read count, not in how far the copy came.
        QCOMPARE(c.bytesDone, 5 * CHUNK);
        QVERIFY(c.read < 5 * CHUNK - SECTOR); // more than the bad sector was left unread
    }

    // A source that goes away five chunks into the copy: a pulled USB disk whose requests fail
    // with ENXIO, a dropped share or FUSE source (ENOTCONN), each refused request taking 100 ms
    // as a disk's own retries do, or a block device whose disk is gone (its file emptied and
    // its size read again, so that it is 0 bytes long). The copy ends at once and names the
    // sector; an image holds exactly the bytes read before, a clone destination keeps its own
    // bytes after them; the data written is flushed; the copy is never complete.
    void aSourceThatGoesAwayEndsTheCopyWhereItWent_data()
    {
        QTest::addColumn<bool>("clone");
        QTest::addColumn<int>("error"); // of every request from the sector on; 0: a loop device emptied
        QTest::addColumn<quint64>("start"); // of the source partition; 0: the whole drive
        QTest::newRow("image, ENXIO") << false << ENXIO << quint64(0);
        QTest::newRow("image, ENOTCONN") << false << ENOTCONN << quint64(0);
        QTest::newRow("image of a partition, ENXIO") << false << ENXIO << quint64(1000);
        QTest::newRow("clone, ENXIO") << true << ENXIO << quint64(0);
        QTest::newRow("clone of a partition, ENOTCONN") << true << ENOTCONN << quint64(1000);
        QTest::newRow("image, loop device emptied") << false << 0 << quint64(0);
        QTest::newRow("clone of a partition, loop device emptied") << true << 0 << quint64(1000);
    }
    void aSourceThatGoesAwayEndsTheCopyWhereItWent()
    {
        QFETCH(bool, clone);
        QFETCH(int, error);
        QFETCH(quint64, start);
        const quint64 driveSectors = 8192;
        // Five whole chunks after the start, so no request straddles the place: the fifth chunk
        // ends just before it. For the loop rows it also has to be a point at which progress is
        // reported, which is after chunks 1 and 5.
        const quint64 goneAt = start + 5 * CHUNK / SECTOR; // a drive sector
        const quint64 kept = 5 * CHUNK;
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QString dst = dir.filePath(QStringLiteral("dst.img"));
        const QByteArray bytes = pattern(0, driveSectors * SECTOR);
        const QByteArray before = pattern(777, driveSectors * SECTOR);
        QVERIFY(writeFile(src, bytes));
        if (clone)
            QVERIFY(writeFile(dst, before));
        std::unique_ptr<BadSectorDisk> disk;
        std::unique_ptr<LoopDevice> loop;
        if (error) {
            disk = std::make_unique<BadSectorDisk>(src, QVector<quint64>{}, QVector<quint64>{}, BadSectorDisk::Backing::Copy, 100);
            REQUIRE_READY(*disk);
            QVERIFY(disk->vanishAt(goneAt, error));
        } else {
            loop = std::make_unique<LoopDevice>(src, true);
            REQUIRE_READY(*loop);
        }

        // The count reaches to the end of the drive, 8192 sectors or 7192 for the partition at
        // 1000, so much is left to copy when the source goes.
        DRIVE_INFO source = record(start ? DRIVE_TYPE_PARTITION : DRIVE_TYPE_PHYSICAL, disk ? disk->path() : loop->device(),
                                   start, driveSectors - start);
        DRIVE_INFO destination = record(DRIVE_TYPE_IMAGE, dst, 0, driveSectors, 1);
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        Copy c;
        qint64 ms = 0;
        {
            LoggerClass logger;
            QVERIFY(logger.m_setLogFile_u32(dir.filePath(QStringLiteral("app.log")), &status));
            ImageThread t;
            t.m_setSource_v(&source);
            t.m_setLogger_v(&logger);
            if (clone)
                t.m_setDestination_v(&destination);
            else
                t.m_setImagePath_v(dst);
            if (loop) {
                // In the copy thread, between two chunks: the disk goes while the copy waits.
                QObject::connect(
                    &t, &ImageThread::m_updateProgress, &t,
                    [&](quint32, quint64 done) {
                        // `done` counts sectors from the start of the source. The direct
                        // connection runs this in the copy thread, so the copy does not go on
                        // until the file is emptied and the loop device has taken over its new
                        // size. A queued call would come at no certain chunk.
                        if (start + done == goneAt && QFile::resize(src, 0))
                            loop->refreshSize();
                    },
                    Qt::DirectConnection);
            }
            QElapsedTimer clock;
            clock.start();
            c = runCopy(t);
            ms = clock.elapsed();
        }
        QCOMPARE(c.result, int(IMAGE_RESULT_SOURCE_GONE));
        QCOMPARE(c.goneAt, goneAt);
        QCOMPARE(c.bytesDone, kept);
        QCOMPARE(c.read, kept);
        QCOMPARE(c.written, kept);
        const QByteArray copied = bytes.mid(int(start * SECTOR), int(kept));
        if (clone) {
            const QByteArray after = readFile(dst);
            // A clone destination has a size of its own, so it must neither shrink to the copied
            // length nor grow.
            QCOMPARE(after.size(), before.size());
            QVERIFY(after.left(int(kept)) == copied);
            QVERIFY(after.mid(int(kept)) == before.mid(int(kept)));
        } else {
            QVERIFY(readFile(dst) == copied); // neither padded nor cut short
        }
        // Only the failing disk counts refused requests; for a loop device the value is 0 and the
        // check below has nothing to test.
        const quint64 refused = disk ? disk->requestsAfterVanish() : 0;
        QVERIFY2(refused <= 2, qPrintable(QString::number(refused)));
        // After the fifth chunk of the whole drive 7552 sectors remain. Asking for each of them at
        // 100 ms would take more than 12 minutes, so this limit separates an immediate end from a
        // sector-by-sector search.
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
        const QString log = QString::fromLatin1(readFile(dir.filePath(QStringLiteral("app.log"))));
        QVERIFY2(log.contains(QStringLiteral(" (IT) COPY ENDS - SOURCE STOPPED ANSWERING AT SECTOR %1 AFTER %2 OF %3 BYTES ")
                                  .arg(goneAt)
                                  .arg(kept)
                                  .arg((driveSectors - start) * SECTOR)),
                 qPrintable(log));
    }

    // What was written before the source went is flushed as after any copy; a flush that fails
    // then is told beside the disconnection, which still names the end.
    void aCopyWhoseSourceWentFlushesWhatItWrote_data()
    {
        QTest::addColumn<bool>("failFinish");
        QTest::newRow("flushed") << false;
        QTest::newRow("flush fails") << true;
    }
    void aCopyWhoseSourceWentFlushesWhatItWrote()
    {
        QFETCH(bool, failFinish);
        // Sector 259 is inside a chunk: the read at sector 256 comes back with 3 sectors and the
        // next one fails. Those 3 sectors have to reach the target, so the copy ends at 259 * 512
        // = 132,608 bytes and not at a chunk boundary.
        const quint64 goneAt = 2 * CHUNK / SECTOR + 3; // three sectors into chunk 3
        serveSource(5 * CHUNK, {}, {}, goneAt);
        auto target = serveTarget();
        target->failFinish = failFinish;
        const Copy c = image(record(DRIVE_TYPE_IMAGE, SOURCE_PATH, 0, 5 * CHUNK / SECTOR), TARGET_PATH);
        QCOMPARE(c.result, int(IMAGE_RESULT_SOURCE_GONE));
        QCOMPARE(c.goneAt, goneAt);
        QCOMPARE(c.bytesDone, goneAt * SECTOR);
        QCOMPARE(c.written, goneAt * SECTOR);
        QVERIFY(target->finished);
        QVERIFY(target->data == pattern(0, goneAt * SECTOR));
        // The lost source alone leaves no error text; text appears only when the flush failed too.
        // The result is the same in both rows.
        QCOMPARE(c.errorText.isEmpty(), !failFinish);
    }

    // Cancel while the copy reads a bad area sector by sector, each failing read taking 200 ms:
    // the copy ends within one failing request, not after the whole area.
    void aCancelInABadAreaEndsWithinOneFailingRequest()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        QVERIFY(writeFile(src, pattern(0, 2048 * SECTOR)));
        // One hundred bad sectors at 200 ms each take at least 20 seconds to go through, which
        // leaves ample time to cancel in the middle of the area.
        QVector<quint64> bad;
        for (quint64 s = 300; s < 400; ++s)
            bad << s;
        BadSectorDisk disk(src, bad, {}, BadSectorDisk::Backing::Copy, 200);
        REQUIRE_READY(disk);
        const auto failed = [&] {
            quint64 n = 0;
            for (quint64 hits : disk.hits())
                n += hits;
            return n;
        };
        DRIVE_INFO source = record(DRIVE_TYPE_PHYSICAL, disk.path(), 0, 2048);
        ImageThread t;
        t.m_setSource_v(&source);
        t.m_setImagePath_v(dir.filePath(QStringLiteral("copy.img")));
        QSignalSpy finished(&t, &ImageThread::m_imageFinished);
        t.start();
        // Three failed reads show that the copy has entered the bad area. runCopy() cannot be used
        // here because it waits for the end, while this test has to act during the copy.
        QTRY_VERIFY_WITH_TIMEOUT(failed() >= 3, 30000);
        QElapsedTimer clock;
        clock.start();
        t.m_stop_v();
        // Counted after the stop request, so a read that failed just before it is already
        // included. The one request that may still be running then accounts for the + 1 below.
        const quint64 atStop = failed();
        QVERIFY(t.wait(30000));
        const qint64 ms = clock.elapsed();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].value<quint8>(), quint8(IMAGE_RESULT_STOPPED));
        QVERIFY2(failed() <= atStop + 1, qPrintable(QStringLiteral("%1 then %2").arg(atStop).arg(failed())));
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
    }

    void destroyingARunningCopyStopsIt()
    {
        QSemaphore reading;
        // At 1 TiB the copy cannot finish before the object is deleted, so the test does not
        // depend on timing.
        serveSource(quint64(1) << 40, {}, [&](quint64 offset) {
            if (offset == CHUNK)
                reading.release();
        });
        auto target = serveTarget();
        // Keeping the data would fill memory until the copy is stopped.
        target->keep = false;
        DRIVE_INFO source = record(DRIVE_TYPE_PHYSICAL, SOURCE_PATH, 0, (quint64(1) << 40) / SECTOR);
        auto* t = new ImageThread;
        QSignalSpy finished(t, &ImageThread::m_imageFinished);
        t->m_setSource_v(&source);
        t->m_setImagePath_v(TARGET_PATH);
        t->start();
        // Waits until the hook has seen the read of the second chunk, so the deletion really meets
        // a copy in progress.
        reading.acquire();
        delete t; // would abort the program if the thread were still running
        // The spy outlives the thread object, and the one record in it shows that the copy ended
        // in the regular way, with its signal and flush, before the object was gone.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].value<quint8>(), quint8(IMAGE_RESULT_STOPPED));
        QVERIFY(target->finished);
    }

    void inputThatCannotBeCopiedIsRefused_data()
    {
        QTest::addColumn<QString>("sourcePath"); // empty: no source record
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<QString>("imageName"); // empty: a clone onto the memory target
        QTest::addColumn<quint64>("destinationCount");
        QTest::addColumn<int>("result");
        const QString src = SOURCE_PATH;
        QTest::newRow("no source") << QString() << quint64(0) << quint64(10) << "copy.img" << quint64(0) << int(IMAGE_RESULT_WRONG_INPUT);
        QTest::newRow("no destination") << src << quint64(0) << quint64(10) << "" << quint64(0) << int(IMAGE_RESULT_WRONG_INPUT);
        // One sector short is enough for a refusal: 9 against 10.
        QTest::newRow("destination smaller than source") << src << quint64(0) << quint64(10) << "" << quint64(9) << int(IMAGE_RESULT_WRONG_INPUT);
        QTest::newRow("source does not open") << "/halvorine-test/missing.img" << quint64(0) << quint64(10) << "copy.img" << quint64(0) << int(IMAGE_RESULT_SOURCE_OPEN_ERROR);
        // The source has 300 sectors, so sector 301 is beyond its end. This is found before the
        // image file is created, as the check for an empty folder below shows.
        QTest::newRow("start beyond the source") << src << quint64(301) << quint64(10) << "copy.img" << quint64(0) << int(IMAGE_RESULT_READ_ERROR);
        QTest::newRow("image folder missing") << src << quint64(0) << quint64(10) << "no/such/folder/copy.img" << quint64(0) << int(IMAGE_RESULT_DESTINATION_OPEN_ERROR);
        // The name resolves to the temporary folder itself, which cannot be opened as a file to
        // write.
        QTest::newRow("image name is a folder") << src << quint64(0) << quint64(10) << "." << quint64(0) << int(IMAGE_RESULT_DESTINATION_OPEN_ERROR);
    }
    void inputThatCannotBeCopiedIsRefused()
    {
        QFETCH(QString, sourcePath);
        QFETCH(quint64, start);
        QFETCH(quint64, count);
        QFETCH(QString, imageName);
        QFETCH(quint64, destinationCount);
        QFETCH(int, result);
        serveSource(300 * SECTOR);
        auto target = serveTarget();
        QTemporaryDir dir;
        DRIVE_INFO source = record(DRIVE_TYPE_PARTITION, sourcePath, start, count);
        DRIVE_INFO destination = record(DRIVE_TYPE_PHYSICAL, TARGET_PATH, 0, destinationCount, 1);
        ImageThread t;
        if (!sourcePath.isEmpty())
            t.m_setSource_v(&source);
        // Three cases: a clone when there is a count but no image name, an image when there is a
        // name, and no destination at all when there is neither.
        if (imageName.isEmpty() && destinationCount)
            t.m_setDestination_v(&destination);
        else if (!imageName.isEmpty())
            t.m_setImagePath_v(dir.filePath(imageName));
        const Copy c = runCopy(t);
        QCOMPARE(c.result, result);
        QCOMPARE(c.bytesDone, quint64(0));
        QVERIFY(!target->opened);
        // A refused copy must not leave an empty image file behind, whatever the reason for the
        // refusal.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The device holds less than the record claims: what exists is copied, then a read error.
    void sourcesLargerThanTheirDeviceEndWithAReadError_data()
    {
        QTest::addColumn<quint64>("deviceBytes");
        QTest::addColumn<int>("type");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<quint64>("copied");
        // The record claims sectors 200 to 399 but the device ends after 299, so 100 sectors can
        // be copied.
        QTest::newRow("partition past the end") << 300 * SECTOR << int(DRIVE_TYPE_PARTITION) << quint64(200) << quint64(200) << 100 * SECTOR;
        // The count is the largest 64-bit number, so its size in bytes does not fit into 64 bits.
        // The copy has to go by what the device delivers.
        QTest::newRow("size not determined") << 300 * SECTOR << int(DRIVE_TYPE_IMAGE) << quint64(0) << ~quint64(0) << 300 * SECTOR;
        // The start is 2^55 - 1, whose byte offset is 2^64 - 512. Adding 5 sectors wraps past 0,
        // and a copy that missed this would read from the beginning of the device.
        QTest::newRow("start near 2^64 bytes") << 300 * SECTOR << int(DRIVE_TYPE_PARTITION) << (~quint64(0) / SECTOR) << quint64(5) << quint64(0);
        // This record counts the partial sector as a whole one, so 412 of its bytes do not exist:
        // 300 sectors are copied and the rest is a read error. A record with 300 sectors would
        // have the 100 bytes as its tail instead.
        QTest::newRow("last sector partial") << 300 * SECTOR + 100 << int(DRIVE_TYPE_IMAGE) << quint64(0) << quint64(301) << 300 * SECTOR;
    }
    void sourcesLargerThanTheirDeviceEndWithAReadError()
    {
        QFETCH(quint64, deviceBytes);
        QFETCH(int, type);
        QFETCH(quint64, start);
        QFETCH(quint64, count);
        QFETCH(quint64, copied);
        serveSource(deviceBytes);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("copy.img"));
        const Copy c = image(record(quint8(type), SOURCE_PATH, start, count), out);
        QCOMPARE(c.result, int(IMAGE_RESULT_READ_ERROR));
        QCOMPARE(c.bytesDone, copied);
        if (copied)
            QVERIFY(readFile(out) == pattern(start * SECTOR, copied));
    }

    void clonesOntoLoopDevicesAreExact()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QString dst = dir.filePath(QStringLiteral("dst.img"));
        QVERIFY(writeFile(src, pattern(0, 4 << 20)));
        QVERIFY(writeFile(dst, pattern(12345, 6 << 20)));
        Setup setup;
        REQUIRE_LOOP(dstLoop, setup, dst);
        const QByteArray before = readFile(dst);

        // A whole image-file drive onto a whole loop drive.
        Copy c = clone(record(DRIVE_TYPE_IMAGE, src, 0, 8192), record(DRIVE_TYPE_PHYSICAL, dstLoop, 0, 12288));
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QCOMPARE(c.written, quint64(4 << 20));
        QByteArray after = readFile(dst);
        QVERIFY(after.left(4 << 20) == readFile(src));
        QVERIFY(after.mid(4 << 20) == before.mid(4 << 20));

        // A partition onto a partition: only the destination's own sectors change.
        QVERIFY(writeFile(dst, before));
        runTool(QStringLiteral("blockdev"), {QStringLiteral("--flushbufs"), dstLoop}); // the file changed behind the loop
        // The destination partition has 100 sectors more than the source. Sectors 6000 to 8999
        // change, and those from 9000 on must stay as they were, although the partition goes on to
        // 9099.
        c = clone(record(DRIVE_TYPE_PARTITION, src, 2048, 3000), record(DRIVE_TYPE_PARTITION, dstLoop, 6000, 3100));
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        after = readFile(dst);
        QVERIFY(after.mid(6000 * 512, 3000 * 512) == readFile(src).mid(2048 * 512, 3000 * 512));
        QVERIFY(after.left(6000 * 512) == before.left(6000 * 512));
        QVERIFY(after.mid(9000 * 512) == before.mid(9000 * 512));

        // A loop drive as the source, into an image file.
        REQUIRE_LOOP(srcLoop, setup, src);
        const QString out = dir.filePath(QStringLiteral("fromloop.img"));
        c = image(record(DRIVE_TYPE_PHYSICAL, srcLoop, 0, 8192), out);
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QVERIFY(readFile(out) == readFile(src));

        // A partition that does not fit on its device is refused before anything is written.
        QVERIFY(writeFile(dst, before));
        runTool(QStringLiteral("blockdev"), {QStringLiteral("--flushbufs"), dstLoop});
        // The range would end at sector 14,000, but the device has 12,288. Writing until the end
        // came would already have damaged the destination, so the check has to come first.
        c = clone(record(DRIVE_TYPE_PARTITION, src, 0, 3000), record(DRIVE_TYPE_PARTITION, dstLoop, 11000, 3000));
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_OPEN_ERROR));
        QVERIFY(readFile(dst) == before);
    }

    // The drive index of a destination that the engine does not list is never walked.
    void aDestinationDriveTheEngineDoesNotKnowIsNotWalked()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QString dst = dir.filePath(QStringLiteral("dst.img"));
        QVERIFY(writeFile(src, pattern(0, 256 * SECTOR)));
        QVERIFY(writeFile(dst, QByteArray(512 * SECTOR, '\0')));
        // Its drive list is left empty, so the index 7 given to the destination below matches no
        // entry. The copy has to go on without the list and say so in the log.
        HardwareInterface hw;
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        Copy c;
        {
            LoggerClass logger;
            QVERIFY(logger.m_setLogFile_u32(dir.filePath(QStringLiteral("app.log")), &status));
            c = clone(record(DRIVE_TYPE_IMAGE, src, 0, 256), record(DRIVE_TYPE_IMAGE, dst, 0, 512, 7), &hw, &logger);
        }
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QVERIFY(readFile(dst).left(256 * SECTOR) == readFile(src));
        const QString log = QString::fromLatin1(readFile(dir.filePath(QStringLiteral("app.log"))));
        QVERIFY2(log.contains(QStringLiteral(" (IT) CLONE DESTINATION DRIVE 7 NOT IN THE DRIVE LIST ")), qPrintable(log));
    }

    void destinationsOnTheSourceAreRefused()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        const QByteArray original = pattern(0, 4 << 20);
        QVERIFY(writeFile(src, original));
        Setup setup;
        REQUIRE_LOOP(whole, setup, src);
        // Covers 2 MiB from 1 MiB on, that is sectors 2048 to 6143 of the source file. Device
        // names and paths differ from the source in this case, so the overlap can be found only by
        // following the loop device to its file.
        REQUIRE_LOOP(part, setup, src, 1 << 20, 2 << 20);
        const DRIVE_INFO imageDrive = record(DRIVE_TYPE_IMAGE, src, 0, 8192);
        const DRIVE_INFO loopDrive = record(DRIVE_TYPE_PHYSICAL, whole, 0, 8192);

        struct Case {
            const char* what;
            DRIVE_INFO source;
            DRIVE_INFO destination; // path empty: an image to `imagePath`
            QString imagePath;
        };
        const QList<Case> cases{
            {"loop device over the source image", imageDrive, record(DRIVE_TYPE_PHYSICAL, whole, 0, 8192), {}},
            {"partition of the source image's loop", imageDrive, record(DRIVE_TYPE_PARTITION, whole, 4096, 2048), {}},
            {"loop over a part of the source image", imageDrive, record(DRIVE_TYPE_PHYSICAL, part, 0, 4096), {}},
            {"the source drive itself", loopDrive, record(DRIVE_TYPE_PHYSICAL, whole, 0, 8192), {}},
            {"another loop over the source drive's file", loopDrive, record(DRIVE_TYPE_PHYSICAL, part, 0, 4096), {}},
            {"the image file behind the source drive", loopDrive, record(DRIVE_TYPE_IMAGE, src, 0, 8192), {}},
            {"image onto the source image", imageDrive, DRIVE_INFO(), src},
            {"image onto the file behind the source drive", loopDrive, DRIVE_INFO(), src},
        };
        for (const Case& k : cases) {
            // An empty destination path selects an image file as the destination, with the name in
            // imagePath; otherwise the case is a clone.
            const Copy c = k.destination.path_QS.isEmpty() ? image(k.source, k.imagePath) : clone(k.source, k.destination);
            QVERIFY2(c.result == IMAGE_RESULT_DESTINATION_IS_SOURCE, k.what);
            QVERIFY2(c.bytesDone == 0 && c.written == 0, k.what);
            // Compared after each case and not once at the end, so a failure names the case that
            // wrote to the source.
            QVERIFY2(readFile(src) == original, k.what);
        }

        // A file system on a source disk: no file in it may be written, not even through a
        // loop device; a loop over a file beside a source image may.
        const QString ext = dir.filePath(QStringLiteral("ext.img"));
        const QString mnt = dir.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mnt));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), ext})
            || !runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), ext}))
            QSKIP("FIXTURE-MISSING: mkfs.ext4 is not available");
        REQUIRE_LOOP(extLoop, setup, ext);
        if (!setup.mount({extLoop}, mnt))
            QSKIP("FIXTURE-MISSING: cannot mount an ext4 loop device here");
        const QString inner = mnt + QStringLiteral("/inner.img");
        const QString other = mnt + QStringLiteral("/other.img");
        QVERIFY(writeFile(inner, QByteArray(1 << 20, '\0')));
        QVERIFY(writeFile(other, pattern(99, 1 << 20)));
        REQUIRE_LOOP(innerLoop, setup, inner);
        const QString copy = mnt + QStringLiteral("/copy.img");
        // The new image would be a file inside the file system stored in ext.img, so each chunk
        // written would change the source while it is being read. The path of the copy gives no
        // hint of that; the mount and its loop device have to be followed.
        Copy c = image(record(DRIVE_TYPE_IMAGE, ext, 0, 32768), copy);
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_IS_SOURCE));
        c = image(record(DRIVE_TYPE_PHYSICAL, extLoop, 0, 32768), copy);
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_IS_SOURCE));
        QVERIFY(!QFile::exists(copy));
        // The chain has two steps: the inner loop device writes to inner.img, and that file lies
        // on the file system of the source device.
        c = clone(record(DRIVE_TYPE_PHYSICAL, extLoop, 0, 2048), record(DRIVE_TYPE_PHYSICAL, innerLoop, 0, 2048));
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_IS_SOURCE));
        QVERIFY(readFile(inner) == QByteArray(1 << 20, '\0'));
        // Both files are on the same file system but are separate, so this copy has to be allowed.
        // It guards against a check that refuses whatever shares a disk with the source.
        c = clone(record(DRIVE_TYPE_IMAGE, other, 0, 2048), record(DRIVE_TYPE_PHYSICAL, innerLoop, 0, 2048));
        QCOMPARE(c.result, int(IMAGE_RESULT_OK));
        QVERIFY(readFile(inner) == readFile(other));

        // The other way round: raw writes onto the disk whose file system holds a source image.
        runTool(QStringLiteral("sync"), {QStringLiteral("-f"), mnt}); // nothing left for the file system to write
        const QByteArray extBefore = readFile(ext);
        // The source file is stored on the disk to be overwritten. That disk is mounted too, and
        // the expected result names the overlap with the source, not the use of the destination.
        c = clone(record(DRIVE_TYPE_IMAGE, other, 0, 2048), record(DRIVE_TYPE_PHYSICAL, extLoop, 0, 32768));
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_IS_SOURCE));
        QVERIFY(c.bytesDone == 0 && c.written == 0);
        QVERIFY(readFile(ext) == extBefore);
    }

    void destinationsInUseAreRefused()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        QVERIFY(writeFile(src, pattern(0, 1 << 20)));
        const DRIVE_INFO source = record(DRIVE_TYPE_IMAGE, src, 0, 2048);
        Setup setup;

        const QString ext = dir.filePath(QStringLiteral("ext.img"));
        const QString mnt = dir.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mnt));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("4M"), ext})
            || !runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), ext}))
            QSKIP("FIXTURE-MISSING: mkfs.ext4 is not available");
        REQUIRE_LOOP(extLoop, setup, ext);
        // Mounted read-only, so the file system does not change its image by itself and the byte
        // comparisons below can show that the copy wrote nothing.
        if (!setup.mount({QStringLiteral("-o"), QStringLiteral("ro"), extLoop}, mnt))
            QSKIP("FIXTURE-MISSING: cannot mount an ext4 loop device here");
        const QByteArray extBefore = readFile(ext);

        Copy c = clone(source, record(DRIVE_TYPE_PHYSICAL, extLoop, 0, 8192));
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_OPEN_ERROR));
        QVERIFY2(c.errorText.contains(QStringLiteral("mounted on ") + mnt), qPrintable(c.errorText));
        // The refusal holds for a part of the mounted device as well: sectors 100 to 4099 lie
        // inside the file system.
        c = clone(source, record(DRIVE_TYPE_PARTITION, extLoop, 100, 4000));
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_OPEN_ERROR));
        // The file behind the mounted loop device, cloned onto as an image-file drive.
        c = clone(source, record(DRIVE_TYPE_IMAGE, ext, 0, 8192));
        // The path here is an ordinary file that is not itself mounted; the copy has to find the
        // loop device that uses it.
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_OPEN_ERROR));
        QVERIFY2(c.errorText.contains(QStringLiteral("mounted")), qPrintable(c.errorText));
        QVERIFY(readFile(ext) == extBefore);

        const QString swap = dir.filePath(QStringLiteral("swap.img"));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("2M"), swap})
            || !runTool(QStringLiteral("mkswap"), {swap}))
            QSKIP("FIXTURE-MISSING: mkswap is not available");
        REQUIRE_LOOP(swapLoop, setup, swap);
        if (!setup.swapon(swapLoop))
            QSKIP("FIXTURE-MISSING: swapon is not allowed here");
        // Read after swapon, so that anything the kernel did to the area when enabling it is
        // already part of the reference.
        const QByteArray swapBefore = readFile(swap);
        c = clone(source, record(DRIVE_TYPE_PHYSICAL, swapLoop, 0, 4096));
        QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_OPEN_ERROR));
        QVERIFY2(c.errorText.contains(QStringLiteral("swap")), qPrintable(c.errorText));
        QVERIFY(readFile(swap) == swapBefore);
    }

    // A mounted partition keeps its whole disk from being cloned onto, as a drive or through
    // the partition's own sectors.
    void disksWithAMountedPartitionAreRefused()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src.img"));
        QVERIFY(writeFile(src, pattern(0, 1 << 20)));
        const DRIVE_INFO source = record(DRIVE_TYPE_IMAGE, src, 0, 2048);
        const QString disk = dir.filePath(QStringLiteral("disk.img"));
        const QString mnt = dir.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mnt));
        // The partition covers sectors 2048 to 10,239 of a disk with 12,288, so the whole drive
        // and the partition are different destinations.
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("6M"), disk})
            || !partitionDisk(disk, "label: dos\nstart=2048,size=8192,type=83\n"))
            QSKIP("FIXTURE-MISSING: sfdisk is not available");
        Setup setup;
        const QString loop = setup.attachPartitioned(disk);
        if (loop.isEmpty())
            QSKIP("FIXTURE-MISSING: no partitioned loop device can be attached here");
        const QString part = loop + QStringLiteral("p1");
        if (!runTool(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), part}))
            QSKIP("FIXTURE-MISSING: mkfs.ext2 is not available");
        if (!setup.mount({QStringLiteral("-o"), QStringLiteral("ro"), part}, mnt))
            QSKIP("FIXTURE-MISSING: cannot mount a loop partition here");
        const QByteArray before = readFile(disk);

        // Both records name the node of the whole disk, which is not mounted itself; the second
        // reaches the partition by its sector range. The mount belongs to the partition's own
        // node, so a check of the given path alone would find nothing.
        for (const DRIVE_INFO& destination : {record(DRIVE_TYPE_PHYSICAL, loop, 0, 12288), record(DRIVE_TYPE_PARTITION, loop, 2048, 8192)}) {
            const Copy c = clone(source, destination);
            QCOMPARE(c.result, int(IMAGE_RESULT_DESTINATION_OPEN_ERROR));
            QVERIFY(c.bytesDone == 0 && c.written == 0);
            // The message has to name the partition that is mounted and its folder, since that is
            // what the user must unmount, not the disk that was chosen.
            QVERIFY2(c.errorText.contains(QStringLiteral("%1 is mounted on %2").arg(part, mnt)), qPrintable(c.errorText));
        }
        QVERIFY(readFile(disk) == before);
    }
};

QTEST_GUILESS_MAIN(CopyThreadTest)
#include "tst_copythread.moc"
