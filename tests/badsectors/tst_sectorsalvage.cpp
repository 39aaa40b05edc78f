// The sector reader on a failing disk: a read that meets unreadable sectors keeps every
// readable one, a sector that failed is not read again while the reader stays open, and on a
// block device (a loop device over the failing file) only the bad sectors fail, not the page
// cache's blocks around them.
#include "engine/drive/IOAccessClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/BadSectors.h"
#include "tests/common/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {


// `bytes` with the listed sectors zeroed.
QByteArray zeroed(QByteArray bytes, const QVector<quint64>& sectors)
{
    for (quint64 s : sectors) {
        const int at = int(s) * 512;
        if (at < bytes.size())
            bytes.replace(at, qMin(512, bytes.size() - at), QByteArray(qMin(512, bytes.size() - at), '\0'));
    }
    return bytes;
}

struct Reader {
    STATUS_INFO status;
    IOAccessClass io;
    explicit Reader(const QString& path)
    {
        io.m_setStatusInfo_v(&status);
        io.m_setPath_v(path);
    }
};

} // namespace

class SectorSalvageTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_image;
    // 300 whole sectors and 200 bytes of a 301st.
    const QByteArray m_bytes = distinctSectors(300 * 512 + 200);

private slots:
    void initTestCase()
    {
        m_image = m_dir.filePath(QStringLiteral("source.img"));
        QVERIFY(writeFile(m_image, m_bytes));
    }

    void salvageKeepsEveryReadableSector_data()
    {
        QTest::addColumn<QVector<quint64>>("bad");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("expectedRead");
        QTest::addColumn<QVector<quint64>>("expectedUnreadable");

        QTest::newRow("one in the middle") << QVector<quint64>{70} << quint64(10) << 128u * 512 << 128u * 512
                                           << QVector<quint64>{70};
        QTest::newRow("the first sector") << QVector<quint64>{10} << quint64(10) << 128u * 512 << 128u * 512
                                          << QVector<quint64>{10};
        QTest::newRow("a cluster and a straggler") << QVector<quint64>{40, 41, 42, 43, 60} << quint64(0) << 128u * 512
                                                   << 128u * 512 << QVector<quint64>{40, 41, 42, 43, 60};
        QTest::newRow("the last sector of the range") << QVector<quint64>{137} << quint64(10) << 128u * 512
                                                      << 128u * 512 << QVector<quint64>{137};
        QTest::newRow("the partial last sector of the source")
            << QVector<quint64>{300} << quint64(290) << 20u * 512 << 10u * 512 + 200 << QVector<quint64>{300};
        QTest::newRow("a byte count inside a bad sector") << QVector<quint64>{5} << quint64(4) << 700u << 700u
                                                          << QVector<quint64>{5};
        QTest::newRow("outside the range") << QVector<quint64>{9, 138} << quint64(10) << 128u * 512 << 128u * 512
                                           << QVector<quint64>{};
    }

    void salvageKeepsEveryReadableSector()
    {
        QFETCH(QVector<quint64>, bad);
        QFETCH(quint64, first);
        QFETCH(quint32, size);
        QFETCH(quint32, expectedRead);
        QFETCH(QVector<quint64>, expectedUnreadable);
        BadSectorDisk disk(m_image, bad);
        REQUIRE_READY(disk);
        Reader r(disk.path());
        QCOMPARE(r.io.m_openDrive_u32(), 0u);
        QByteArray buffer(int(size), '\x77');
        quint32 read = 0;
        QVector<quint64> unreadable;
        QCOMPARE(r.io.m_readSalvage_u32(first, size, buffer.data(), &read, &unreadable), 0u);
        QCOMPARE(read, expectedRead);
        QCOMPARE(unreadable, expectedUnreadable);
        QCOMPARE(r.status.errorCode_u32.load(), expectedUnreadable.isEmpty() ? 0u : quint32(ERR_READ));
        QByteArray expected = zeroed(m_bytes, expectedUnreadable).mid(int(first) * 512, int(expectedRead));
        expected.append(QByteArray(int(size - expectedRead), '\0'));
        QCOMPARE(buffer, expected);
        // Each bad sector was met by one read, and no read failed elsewhere.
        for (quint64 s : expectedUnreadable)
            QCOMPARE(disk.hits(s), 1u);
        QCOMPARE(disk.hits().size(), expectedUnreadable.size());

        // Read again while the reader stays open: same bytes, no new failing read.
        QByteArray again(int(size), '\x55');
        unreadable.clear();
        QCOMPARE(r.io.m_readSalvage_u32(first, size, again.data(), &read, &unreadable), 0u);
        QCOMPARE(again, expected);
        QCOMPARE(unreadable, expectedUnreadable);
        QCOMPARE(disk.mostHits(), expectedUnreadable.isEmpty() ? 0u : 1u);
    }

    void wholeReadsFailOnceAndTheMemoryLastsWhileOpen()
    {
        BadSectorDisk disk(m_image, {100});
        REQUIRE_READY(disk);
        Reader r(disk.path());
        QCOMPARE(r.io.m_openDrive_u32(), 0u);
        QByteArray buffer(64 * 512, '\0');
        quint32 read = 0;
        // A read that meets the bad sector fails, and so does every later read that covers it,
        // without a second failing read of it.
        for (quint64 at : {quint64(64), quint64(100), quint64(99), quint64(64)}) {
            r.io.m_setSector_v(at);
            QVERIFY(r.io.m_readDrive_u32(64 * 512, buffer.data(), &read) != 0);
            QCOMPARE(r.status.errorCode_u32.load(), quint32(ERR_READ));
        }
        QCOMPARE(disk.hits(100), 1u);
        QVERIFY(r.io.m_isUnreadable_b(100));
        // Its neighbours read whole.
        for (quint64 at : {quint64(36), quint64(101)}) {
            r.io.m_setSector_v(at);
            QCOMPARE(r.io.m_readDrive_u32(64 * 512, buffer.data(), &read), 0u);
            QCOMPARE(read, 64u * 512);
            QCOMPARE(buffer, m_bytes.mid(int(at) * 512, 64 * 512));
        }
        // A new operation opens the reader again and asks the disk again.
        r.io.m_closeDrive_u32();
        QVERIFY(!r.io.m_isUnreadable_b(100));
        QCOMPARE(r.io.m_openDrive_u32(), 0u);
        r.io.m_setSector_v(100);
        QVERIFY(r.io.m_readDrive_u32(512, buffer.data(), &read) != 0);
        QCOMPARE(disk.hits(100), 2u);
    }

    void blockDeviceLosesOnlyTheBadSector()
    {
        // Through the loop device the page cache fails whole blocks; the reader's retry past it
        // keeps every sector but the bad one.
        BadSectorDisk disk(m_image, {133});
        REQUIRE_READY(disk);
        LoopDevice loop(disk.path(), true);
        REQUIRE_READY(loop);
        {
            Reader r(loop.device());
            QCOMPARE(r.io.m_openDrive_u32(), 0u);
            QByteArray buffer(256 * 512, '\0');
            quint32 read = 0;
            QVector<quint64> unreadable;
            QCOMPARE(r.io.m_readSalvage_u32(0, 256 * 512, buffer.data(), &read, &unreadable), 0u);
            QCOMPARE(unreadable, QVector<quint64>{133});
            QCOMPARE(buffer, zeroed(m_bytes, {133}).left(256 * 512));
            // The sectors sharing a page with it read by themselves.
            for (quint64 at : {quint64(128), quint64(132), quint64(134), quint64(135)}) {
                r.io.m_setSector_v(at);
                QCOMPARE(r.io.m_readDrive_u32(512, buffer.data(), &read), 0u);
                QCOMPARE(buffer.left(512), m_bytes.mid(int(at) * 512, 512));
            }
        }
        QVERIFY(loop.detach());
    }

    void directReadFallsBackWhereRefused()
    {
        // tmpfs refuses O_DIRECT: the plain read serves the retry.
        QTemporaryDir shm(QStringLiteral("/dev/shm/halvorine-XXXXXX"));
        if (!shm.isValid())
            QSKIP("FIXTURE-MISSING: no /dev/shm here");
        const QString path = shm.filePath(QStringLiteral("disk.img"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_bytes.left(4 * 512 + 10));
        f.close();
        int error = 0;
        auto device = platform::openReadOnly(path, &error);
        QVERIFY(device);
        QByteArray buffer(3 * 512, '\0');
        QCOMPARE(device->readDirect(512, buffer.data(), 3 * 512 - 7, &error), qint64(3 * 512 - 7));
        QCOMPARE(error, 0);
        QCOMPARE(buffer.left(3 * 512 - 7), m_bytes.mid(512, 3 * 512 - 7));
        QCOMPARE(device->readDirect(4 * 512, buffer.data(), 512, &error), qint64(10));
        QCOMPARE(error, 0);
    }
};

QTEST_GUILESS_MAIN(SectorSalvageTest)
#include "tst_sectorsalvage.moc"
