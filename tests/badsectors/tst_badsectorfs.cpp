// The failing disk of the tests: badsectorfs serves the good bytes, fails the listed sectors,
// cuts reads and writes short before them or fails them whole, counts what failed, and a loop
// device over it fails only the listed sectors when read with O_DIRECT. It can also go away:
// every request from a chosen sector on fails with the chosen error, and a loop device over a
// file cut short shrinks when its size is read again.
#include "tests/common/BadSectors.h"
#include "tests/common/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {


struct Fd {
    int fd;
    explicit Fd(const QString& path, int flags) : fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC)) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// pread, or -errno.
qint64 readAt(int fd, void* buffer, size_t size, quint64 offset)
{
    const ssize_t got = ::pread(fd, buffer, size, off_t(offset));
    return got < 0 ? -errno : got;
}

} // namespace

class BadSectorFsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_image;
    // 20 whole sectors and 100 bytes of a 21st.
    const QByteArray m_bytes = distinctSectors(20 * 512 + 100);

private slots:
    void initTestCase()
    {
        m_image = m_dir.filePath(QStringLiteral("source.img"));
        QVERIFY(writeFile(m_image, m_bytes));
    }

    void readsFailOnlyAtListedSectors()
    {
        BadSectorDisk disk(m_image, {5, 9, 20});
        REQUIRE_READY(disk);
        QCOMPARE(QFileInfo(disk.path()).size(), qint64(m_bytes.size()));
        Fd file(disk.path(), O_RDONLY);
        QVERIFY(file.fd >= 0);
        std::vector<char> storage(8 * 512);
        char* buffer = storage.data();
        const auto bytes = [&](int n) { return QByteArray(buffer, n); };

        QCOMPARE(readAt(file.fd, buffer, 5 * 512, 0), qint64(5 * 512));
        QCOMPARE(bytes(5 * 512), m_bytes.left(5 * 512));
        QCOMPARE(readAt(file.fd, buffer, 512, 5 * 512), qint64(-EIO));
        // Starting good and running into sector 9: the good bytes before it.
        QCOMPARE(readAt(file.fd, buffer, 8 * 512, 6 * 512), qint64(3 * 512));
        QCOMPARE(bytes(3 * 512), m_bytes.mid(6 * 512, 3 * 512));
        QCOMPARE(readAt(file.fd, buffer, 512, 9 * 512 + 100), qint64(-EIO));
        QCOMPARE(readAt(file.fd, buffer, 4 * 512, 10 * 512), qint64(4 * 512));
        QCOMPARE(bytes(4 * 512), m_bytes.mid(10 * 512, 4 * 512));
        // The partial last sector is bad too; the one before it reads up to it.
        QCOMPARE(readAt(file.fd, buffer, 512, 20 * 512), qint64(-EIO));
        QCOMPARE(readAt(file.fd, buffer, 4 * 512, 19 * 512), qint64(512));

        const QMap<quint64, quint64> failed{{5, 1}, {9, 1}, {20, 1}};
        QCOMPARE(disk.failedReads(), failed);
        const QMap<quint64, quint64> cut{{9, 1}, {20, 1}};
        QCOMPARE(disk.cutReads(), cut);
        QCOMPARE(disk.hits(), (QMap<quint64, quint64>{{5, 1}, {9, 2}, {20, 2}}));
        QCOMPARE(disk.mostHits(), 2u);
        QVERIFY(disk.resetCounts());
        QVERIFY(disk.failedReads().isEmpty());
        QCOMPARE(readAt(file.fd, buffer, 512, 5 * 512), qint64(-EIO));
        QCOMPARE(disk.hits(5), 1u);
    }

    // As most drives do: a request that touches a bad sector fails whole, and counts for
    // every bad sector it touched.
    void wholeRequestsFailAtAnyBadSector()
    {
        BadSectorDisk disk(m_image, {5, 6, 9}, BadSectorDisk::Failure::WholeRequest);
        REQUIRE_READY(disk);
        Fd file(disk.path(), O_RDONLY);
        QVERIFY(file.fd >= 0);
        std::vector<char> buffer(8 * 512);
        QCOMPARE(readAt(file.fd, buffer.data(), 5 * 512, 0), qint64(5 * 512));
        QCOMPARE(QByteArray(buffer.data(), 5 * 512), m_bytes.left(5 * 512));
        QCOMPARE(readAt(file.fd, buffer.data(), 8 * 512, 0), qint64(-EIO));
        QCOMPARE(readAt(file.fd, buffer.data(), 512, 9 * 512), qint64(-EIO));
        QCOMPARE(readAt(file.fd, buffer.data(), 512, 10 * 512), qint64(512));
        QCOMPARE(disk.failedReads(), (QMap<quint64, quint64>{{5, 1}, {6, 1}, {9, 1}}));
        QVERIFY(disk.cutReads().isEmpty());
    }

    // Through the page cache, good pages still read and a bad one fails; the requests the
    // cache makes are what the disk sees.
    void pageCacheFailsOnlyThePagesOfBadSectors()
    {
        BadSectorDisk disk(m_image, {9}, BadSectorDisk::Failure::PageCache);
        REQUIRE_READY(disk);
        Fd file(disk.path(), O_RDONLY);
        QVERIFY(file.fd >= 0);
        std::vector<char> buffer(4096);
        QCOMPARE(readAt(file.fd, buffer.data(), 4096, 0), qint64(4096));
        QCOMPARE(QByteArray(buffer.data(), 4096), m_bytes.left(4096));
        QCOMPARE(readAt(file.fd, buffer.data(), 512, 9 * 512), qint64(-EIO));
        QCOMPARE(readAt(file.fd, buffer.data(), 512, 16 * 512), qint64(512));
        QCOMPARE(QByteArray(buffer.data(), 512), m_bytes.mid(16 * 512, 512));
        QVERIFY(disk.hits(9) >= 1);
    }

    // Cut short before an unwritable sector, or failed whole as a disk does (a loop device
    // takes a short write from its file for a whole one, so only the latter shows through it).
    void writesFailOnlyAtUnwritableSectors_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("cut short") << false;
        QTest::newRow("whole request") << true;
    }
    void writesFailOnlyAtUnwritableSectors()
    {
        QFETCH(bool, whole);
        BadSectorDisk disk(m_image, {3}, {3, 12}, BadSectorDisk::Backing::Copy, 0,
                           whole ? BadSectorDisk::Failure::WholeRequest : BadSectorDisk::Failure::ShortRead);
        REQUIRE_READY(disk);
        Fd file(disk.path(), O_RDWR);
        QVERIFY(file.fd >= 0);
        const std::vector<char> ones(3 * 512, '\x5a');
        QCOMPARE(::pwrite(file.fd, ones.data(), 512, 12 * 512), ssize_t(-1));
        QCOMPARE(errno, EIO);
        QCOMPARE(::pwrite(file.fd, ones.data(), 3 * 512, 10 * 512), whole ? ssize_t(-1) : ssize_t(2 * 512));
        if (whole)
            QCOMPARE(::pwrite(file.fd, ones.data(), 2 * 512, 10 * 512), ssize_t(2 * 512));
        QCOMPARE(::pwrite(file.fd, ones.data(), 512, 13 * 512), ssize_t(512));
        QCOMPARE(disk.failedWrites(), (QMap<quint64, quint64>{{12, whole ? 2u : 1u}}));
        ::close(file.fd);
        file.fd = -1;
        QVERIFY(disk.unmount());

        QFile backing(disk.backingPath());
        QVERIFY(backing.open(QIODevice::ReadOnly));
        QByteArray expected = m_bytes;
        expected.replace(10 * 512, 2 * 512, QByteArray(ones.data(), 2 * 512));
        expected.replace(13 * 512, 512, QByteArray(ones.data(), 512));
        QCOMPARE(backing.readAll(), expected);
        // The original image was copied, never written.
        QFile source(m_image);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(source.readAll(), m_bytes);
    }

    void loopDeviceFailsOnlyListedSectorsWhenReadDirect()
    {
        BadSectorDisk disk(m_image, {5});
        REQUIRE_READY(disk);
        LoopDevice loop(disk.path(), true);
        REQUIRE_READY(loop);
        Fd device(loop.device(), O_RDONLY | O_DIRECT);
        QVERIFY(device.fd >= 0);
        void* aligned = nullptr;
        QCOMPARE(::posix_memalign(&aligned, 4096, 4096), 0);
        std::unique_ptr<void, void (*)(void*)> hold(aligned, std::free);
        for (quint64 sector = 0; sector < 20; ++sector) {
            const qint64 got = readAt(device.fd, aligned, 512, sector * 512);
            if (sector == 5) {
                QCOMPARE(got, qint64(-EIO));
            } else {
                QCOMPARE(got, qint64(512));
                QCOMPARE(QByteArray(static_cast<const char*>(aligned), 512), m_bytes.mid(int(sector) * 512, 512));
            }
        }
        QVERIFY(disk.hits(5) >= 1);
        ::close(device.fd);
        device.fd = -1;
        QVERIFY(loop.detach());
        QVERIFY(disk.unmount());
    }

    void aDiskThatGoesAwayFailsEveryLaterRequest_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("ENXIO") << ENXIO;
        QTest::newRow("ENOTCONN") << ENOTCONN;
    }
    void aDiskThatGoesAwayFailsEveryLaterRequest()
    {
        QFETCH(int, error);
        BadSectorDisk disk(m_image, {});
        REQUIRE_READY(disk);
        QVERIFY(disk.vanishAt(12, error));
        Fd file(disk.path(), O_RDONLY);
        QVERIFY(file.fd >= 0);
        char buffer[512];
        QCOMPARE(readAt(file.fd, buffer, 512, 3 * 512), qint64(512));
        QVERIFY(!disk.hasVanished());
        QCOMPARE(readAt(file.fd, buffer, 512, 12 * 512), qint64(-error));
        QVERIFY(disk.hasVanished());
        // Gone for good, also before the sector that made it go.
        QCOMPARE(readAt(file.fd, buffer, 512, 0), qint64(-error));
        QCOMPARE(disk.requestsAfterVanish(), 2u);
    }

    void aLoopDeviceOverAFileCutShortShrinks()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cut.img"));
        QVERIFY(writeFile(file, distinctSectors(64 * 512)));
        LoopDevice loop(file, true);
        REQUIRE_READY(loop);
        Fd device(loop.device(), O_RDONLY);
        QVERIFY(device.fd >= 0);
        QVERIFY(QFile::resize(file, 0));
        QVERIFY(loop.refreshSize());
        char buffer[512];
        QCOMPARE(readAt(device.fd, buffer, 512, 10 * 512), qint64(0));
    }
};

QTEST_GUILESS_MAIN(BadSectorFsTest)
#include "tst_badsectorfs.moc"
