// The sector reader on a failing disk, as an image file and as a block device over it, in
// every way a read can fail: a read that meets unreadable sectors keeps every readable one,
// each bad sector is asked of the disk as few times as can be, and one that failed is not
// asked again while the reader stays open.
#include "engine/drive/IOAccessClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/FailingSource.h"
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

QString hitsText(const BadSectorDisk& disk)
{
    QStringList parts;
    const QMap<quint64, quint64> hits = disk.hits();
    for (auto it = hits.cbegin(); it != hits.cend(); ++it)
        parts << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return QStringLiteral("requests per bad sector: ") + parts.join(QLatin1Char(' '));
}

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
        QTest::addColumn<FailingKind>("kind");
        QTest::addColumn<QVector<quint64>>("bad");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("expectedRead");
        QTest::addColumn<QVector<quint64>>("expectedUnreadable");

        for (const FailingKind& kind : FailingKind::all()) {
            const auto row = [&](const char* name) { return &QTest::addRow("%s, %s", kind.name().constData(), name); };
            *row("one in the middle") << kind << QVector<quint64>{70} << quint64(10) << 128u * 512 << 128u * 512
                                      << QVector<quint64>{70};
            *row("a cluster and a straggler") << kind << QVector<quint64>{40, 41, 42, 43, 60} << quint64(0) << 128u * 512
                                              << 128u * 512 << QVector<quint64>{40, 41, 42, 43, 60};
            *row("the last sector of the range") << kind << QVector<quint64>{137} << quint64(10) << 128u * 512
                                                 << 128u * 512 << QVector<quint64>{137};
            if (kind.loopDevice)
                continue; // the rows above show the block device's path; it has no partial sector
            *row("the partial last sector of the source")
                << kind << QVector<quint64>{300} << quint64(290) << 20u * 512 << 10u * 512 + 200 << QVector<quint64>{300};
            *row("the first sector") << kind << QVector<quint64>{10} << quint64(10) << 128u * 512 << 128u * 512
                                     << QVector<quint64>{10};
            *row("a byte count inside a bad sector") << kind << QVector<quint64>{5} << quint64(4) << 700u << 700u
                                                     << QVector<quint64>{5};
            *row("outside the range") << kind << QVector<quint64>{9, 138} << quint64(10) << 128u * 512 << 128u * 512
                                      << QVector<quint64>{};
        }
    }

    void salvageKeepsEveryReadableSector()
    {
        QFETCH(FailingKind, kind);
        QFETCH(QVector<quint64>, bad);
        QFETCH(quint64, first);
        QFETCH(quint32, size);
        QFETCH(quint32, expectedRead);
        QFETCH(QVector<quint64>, expectedUnreadable);
        FailingSource source(m_image, bad, kind);
        REQUIRE_READY(source);
        Reader r(source.path());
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
        QVERIFY(buffer == expected);
        const quint64 most = source.disk().mostHits();
        QVERIFY2(most <= kind.mostRequests(), qPrintable(hitsText(source.disk())));

        // Read again while the reader stays open: same bytes, no new failing read.
        QByteArray again(int(size), '\x55');
        unreadable.clear();
        QCOMPARE(r.io.m_readSalvage_u32(first, size, again.data(), &read, &unreadable), 0u);
        QVERIFY(again == expected);
        QCOMPARE(unreadable, expectedUnreadable);
        QCOMPARE(source.disk().mostHits(), most);
    }

    void wholeReadsFailAndTheMemoryLastsWhileOpen_data()
    {
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all())
            QTest::newRow(kind.name().constData()) << kind;
    }
    void wholeReadsFailAndTheMemoryLastsWhileOpen()
    {
        QFETCH(FailingKind, kind);
        FailingSource source(m_image, {100}, kind);
        REQUIRE_READY(source);
        Reader r(source.path());
        QCOMPARE(r.io.m_openDrive_u32(), 0u);
        QByteArray buffer(64 * 512, '\0');
        quint32 read = 0;
        // A read that meets the bad sector fails, and so does every later read that covers it,
        // without asking the disk for it again.
        for (quint64 at : {quint64(64), quint64(100), quint64(99), quint64(64)}) {
            r.io.m_setSector_v(at);
            QVERIFY(r.io.m_readDrive_u32(64 * 512, buffer.data(), &read) != 0);
            QCOMPARE(r.status.errorCode_u32.load(), quint32(ERR_READ));
        }
        const quint64 hits = source.disk().hits(100);
        QVERIFY2(hits >= 1 && hits <= kind.mostRequests(), qPrintable(hitsText(source.disk())));
        QVERIFY(r.io.m_isUnreadable_b(100));
        // Its neighbours read whole, those sharing its page too.
        for (quint64 at : {quint64(36), quint64(101), quint64(96)}) {
            const quint32 size = at == 96 ? 4 * 512 : 64 * 512;
            r.io.m_setSector_v(at);
            QCOMPARE(r.io.m_readDrive_u32(size, buffer.data(), &read), 0u);
            QCOMPARE(read, size);
            QVERIFY(buffer.left(int(size)) == m_bytes.mid(int(at) * 512, int(size)));
        }
        QCOMPARE(source.disk().hits(100), hits);
        // A new operation opens the reader again and asks the disk again.
        r.io.m_closeDrive_u32();
        QVERIFY(!r.io.m_isUnreadable_b(100));
        QCOMPARE(r.io.m_openDrive_u32(), 0u);
        r.io.m_setSector_v(100);
        QVERIFY(r.io.m_readDrive_u32(512, buffer.data(), &read) != 0);
        QVERIFY(source.disk().hits(100) > hits);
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
