// The sector reader: offsets, short reads at the end of a source, failures and their codes.
#include "engine/drive/IOAccessClass.h"
#include "platform/BlockDevice.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Drives IOAccessClass against a 4096-byte image file, against unusable paths, and against devices
// in memory that are registered under a name. A test hands the reader a status block and a path,
// opens it, sets a sector and reads; the outcome comes back as a return value, a byte count and an
// error code in the status block. The expected bytes come from pattern(), which also filled the
// image, so content can be checked at any offset. The image and a FIFO are made once in a
// temporary folder that lives as long as the test object.
class SectorReaderTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_image;

    // Mixes the sector number into the bytes so that a read from a wrong sector shows up. 512 is
    // no multiple of 251, so the ramp also shifts: sector 1 starts with 7 + 10 = 17, sector 2 with
    // 14 + 20 = 34.
    static QByteArray pattern(int bytes)
    {
        QByteArray b(bytes, 0);
        for (int i = 0; i < bytes; ++i)
            b[i] = char((i / 512) * 7 + i % 251);
        return b;
    }

private slots:
    void initTestCase()
    {
        m_image = m_dir.filePath(QStringLiteral("disk.img"));
        // Closed, and so flushed, when it goes out of scope here, before a test function opens the
        // image.
        QFile f(m_image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pattern(8 * 512));
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe.img"))).constData(), 0600), 0);
    }

    // An empty path stands for the image. Rows that expect 409 are decided at opening, so their
    // remaining columns go unused.
    void readsAtSectorOrReportsFailure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("open");
        QTest::addColumn<quint64>("sector");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<int>("retries");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<quint32>("bytesRead");
        QTest::addColumn<quint32>("error");

        const quint32 fail = quint32(-1);
        QTest::newRow("sector 2 is byte 1024") << QString() << true << quint64(2) << 512u << 1 << 0u << 512u << 0u;
        // Sector 6 starts at byte 3072 of 4096, so 1024 bytes are left: a short count, but still a
        // success.
        QTest::newRow("crossing end of file is short") << QString() << true << quint64(6) << 4096u << 1 << 0u << 1024u << 0u;
        QTest::newRow("past end reads nothing") << QString() << true << quint64(100) << 512u << 1 << 0u << 0u << 0u;
        // Here the test skips m_openDrive_u32, and the read itself has to report the failure.
        QTest::newRow("closed reader fails at seek") << QString() << false << quint64(0) << 512u << 1 << fail << 0u << 410u;
        QTest::newRow("retries 255 never reads") << QString() << true << quint64(0) << 512u << 255 << fail << 0u << 411u;
        // 2^54 * 512 is 2^63, one more than a signed 64-bit file offset can hold.
        QTest::newRow("offset past a file offset is a seek") << QString() << true << (quint64(1) << 54) << 512u << 1 << fail << 0u << 410u;
        // Multiplied by 512 this wraps around 64 bits, so the range has to be judged before the
        // product is used.
        QTest::newRow("all-ones sector overflows") << QString() << true << ~quint64(0) << 512u << 1 << fail << 0u << 410u;
        QTest::newRow("missing path") << QStringLiteral("/nonexistent/disk.img") << true << quint64(0) << 512u << 1 << fail << 0u << 409u;
        QTest::newRow("folder") << m_dir.path() << true << quint64(0) << 512u << 1 << fail << 0u << 409u;
        QTest::newRow("character device") << QStringLiteral("/dev/zero") << true << quint64(0) << 512u << 1 << fail << 0u << 409u;
        // Opening a FIFO must not wait for a writer.
        QTest::newRow("fifo without writer") << m_dir.filePath(QStringLiteral("pipe.img")) << true << quint64(0) << 512u << 1 << fail << 0u << 409u;
    }

    void readsAtSectorOrReportsFailure()
    {
        QFETCH(QString, path);
        QFETCH(bool, open);
        QFETCH(quint64, sector);
        QFETCH(quint32, size);
        QFETCH(int, retries);
        QFETCH(quint32, result);
        QFETCH(quint32, bytesRead);
        QFETCH(quint32, error);

        // Declared before the reader, so it is destroyed after it; the reader is given its
        // address.
        STATUS_INFO status;
        status.readRetries_u8 = quint8(retries);
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setPath_v(path.isEmpty() ? m_image : path);
        if (open) {
            const quint32 opened = reader.m_openDrive_u32();
            // 409 belongs to opening: the code is checked here and no read follows.
            if (error == 409) {
                QCOMPARE(opened, quint32(-1));
                QCOMPARE(status.errorCode_u32.load(), 409u);
                return;
            }
            QCOMPARE(opened, 0u);
        }
        // The fill byte and the odd start value of got make it visible when a successful read
        // leaves either untouched.
        QByteArray buf(int(size), char(0x5A));
        quint32 got = 12345;
        reader.m_setSector_v(sector);
        QCOMPARE(reader.m_readDrive_u32(size, buf.data(), &got), result);
        QCOMPARE(status.errorCode_u32.load(), error);
        if (result == 0) {
            QCOMPARE(got, bytesRead);
            const QByteArray all = pattern(8 * 512);
            // Past the end got is 0 and both sides are empty, so that row passes without comparing
            // any content.
            QCOMPARE(buf.left(int(got)), all.mid(int(sector * 512), int(got)));
            // Nothing stale behind a short read.
            QCOMPARE(buf.mid(int(got)), QByteArray(int(size - got), 0));
        }
    }

    void sectorDoesNotMoveAfterRead()
    {
        STATUS_INFO status;
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setPath_v(m_image);
        QCOMPARE(reader.m_openDrive_u32(), 0u);
        QByteArray a(512, 0), b(512, 0);
        quint32 got = 0;
        reader.m_setSector_v(3);
        QCOMPARE(reader.m_readDrive_u32(512, a.data(), &got), 0u);
        // No sector is set between the two reads, so equal content shows that the position stayed
        // at sector 3.
        QCOMPARE(reader.m_readDrive_u32(512, b.data(), &got), 0u);
        QCOMPARE(a, b);
        QByteArray two(1024, 0);
        // Sector 7 is the last one. m_readDrive_u32 would call a short read a success;
        // m_readExact_b must not.
        QVERIFY(!reader.m_readExact_b(7, 1024, two.data())); // one sector short
        QVERIFY(reader.m_readExact_b(7, 512, a.data()));
    }

    void nullArgumentsTouchNothing()
    {
        STATUS_INFO status;
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setPath_v(m_image);
        QCOMPARE(reader.m_openDrive_u32(), 0u);
        quint32 got = 0;
        char buf[512];
        QCOMPARE(reader.m_readDrive_u32(512, nullptr, &got), quint32(-1));
        QCOMPARE(reader.m_readDrive_u32(512, buf, nullptr), quint32(-1));
        // The refusal shows in the return value alone; the status block keeps its 0.
        QCOMPARE(status.errorCode_u32.load(), 0u);
    }

    void readsRegisteredMemoryDevice()
    {
        const QString name = QStringLiteral("mem:test");
        // The factory builds a device when the name is opened, so registering alone creates none.
        platform::registerVirtualDevice(name, [] { return std::make_unique<platform::MemoryDevice>(pattern(2048)); });
        STATUS_INFO status;
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setPath_v(name);
        QCOMPARE(reader.m_openDrive_u32(), 0u);
        QCOMPARE(reader.m_getSourceSize_u64(), quint64(2048));
        QByteArray buf(512, 0);
        QVERIFY(reader.m_readExact_b(1, 512, buf.data()));
        QCOMPARE(buf, pattern(2048).mid(512, 512));
        platform::unregisterVirtualDevice(name);
    }

    // A stand-in device that reads through another one (as the failing-disk wrappers of the
    // tests do) opens it from its factory.
    void aRegisteredDeviceMayOpenAnotherFromItsFactory()
    {
        const QString inner = QStringLiteral("mem:inner"), outer = QStringLiteral("mem:outer");
        platform::registerVirtualDevice(inner, [] { return std::make_unique<platform::MemoryDevice>(pattern(1024)); });
        // This runs while openReadOnly(outer) is still under way. A registry that held a plain
        // lock during the factory call would hang here.
        platform::registerVirtualDevice(outer, [inner] {
            int error = 0;
            return platform::openReadOnly(inner, &error);
        });
        int error = 0;
        const std::unique_ptr<platform::BlockDevice> device = platform::openReadOnly(outer, &error);
        QVERIFY(device);
        QCOMPARE(device->size(), quint64(1024));
        platform::unregisterVirtualDevice(outer);
        platform::unregisterVirtualDevice(inner);
    }

    void sourceIsOpenedReadOnly()
    {
        STATUS_INFO status;
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setPath_v(m_image);
        QCOMPARE(reader.m_openDrive_u32(), 0u);
        // Find the descriptor of the image and read its open flags from the kernel.
        int found = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            // The kernel gives the resolved path, so the image's path must be canonical too, or a
            // link in the temporary folder's path would hide the match.
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != QFileInfo(m_image).canonicalFilePath())
                continue;
            QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
            QVERIFY(info.open(QIODevice::ReadOnly));
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (line.startsWith("flags:")) {
                    // The kernel prints the flags in octal. The lowest two bits are the access
                    // mode: 0 read only, 1 write only, 2 both.
                    const int flags = line.mid(6).trimmed().toInt(nullptr, 8);
                    QCOMPARE(flags & 3, 0); // O_RDONLY
                    ++found;
                }
            }
        }
        // Without this count the test would pass even if no descriptor had matched.
        QCOMPARE(found, 1);
    }

    // A source that the OS hands descriptor 0 is as open as any other.
    void descriptorZeroIsAValidSource()
    {
        // A new descriptor takes the lowest free number, so with 0 closed the reader's open gets
        // 0. The copy lets standard input be put back.
        const int savedStdin = ::dup(0);
        QVERIFY(savedStdin >= 0);
        ::close(0);
        STATUS_INFO status;
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setPath_v(m_image);
        const quint32 opened = reader.m_openDrive_u32();
        // Looked up while the reader is still open, since the link is gone after closing.
        const QString zero = QFileInfo(QStringLiteral("/proc/self/fd/0")).symLinkTarget();
        QByteArray buf(512, 0);
        const bool readOk = reader.m_readExact_b(2, 512, buf.data());
        // Closed before dup2 reuses number 0, so the reader no longer owns it when standard input
        // returns.
        reader.m_closeDrive_u32();
        ::dup2(savedStdin, 0);
        ::close(savedStdin);
        // The checks wait until standard input is back, because a failing QCOMPARE returns at
        // once.
        QCOMPARE(opened, 0u);
        QCOMPARE(zero, QFileInfo(m_image).canonicalFilePath());
        QVERIFY(readOk);
        QCOMPARE(buf, pattern(8 * 512).mid(1024, 512));
    }
};

QTEST_GUILESS_MAIN(SectorReaderTest)
#include "tst_sectorreader.moc"
