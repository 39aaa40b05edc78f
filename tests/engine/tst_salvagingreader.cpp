// The salvage policy on a disk in memory that fails as real sources do (a short read up to
// the bad sector, a whole request failed, or whole pages through a page cache that asks twice)
// and counts the requests that meet each bad sector: no readable sector is lost, a bad one is
// asked at most twice, a known one never again, and a stop ends the single reads. A disk that
// goes away is told apart from bad sectors and never asked again.
#include "engine/drive/SalvagingReader.h"
#include "platform/BlockDevice.h"

#include <QMap>
#include <QSet>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

constexpr quint64 SECTOR = 512;
constexpr quint64 PAGE = 4096;

enum class Failure { ShortRead, WholeRequest, PageCache };

QByteArray distinct(quint64 sectors)
{
    QByteArray b(int(sectors * SECTOR), 0);
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(1 + ((i / 512) * 13 + i % 241) % 255);
    return b;
}

class FakeDisk : public platform::BlockDevice {
public:
    FakeDisk(QByteArray bytes, QSet<quint64> bad, Failure failure, bool device)
        : m_bytes(std::move(bytes)), m_bad(std::move(bad)), m_failure(failure), m_device(device)
    {
    }

    qint64 readAt(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        int e = 0;
        const qint64 got = readUntilFailure(offset, buffer, length, &e);
        *error = e;
        return e != 0 ? -1 : got;
    }

    // From the first request that reaches `sector` on, the disk is gone: requests fail with
    // `error`, or, with error 0, hand over nothing as a disk that shrank to 0 does.
    void goAwayAt(quint64 sector, int error)
    {
        m_goneAt = sector;
        m_goneError = error;
    }
    quint64 currentSize() const override { return m_gone && m_goneError != ENXIO ? 0 : size(); }

    qint64 readUntilFailure(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        ++bufferedReads;
        if (goneFor(offset, length, error))
            return 0;
        if (m_failure != Failure::PageCache)
            return request(offset, buffer, length, m_failure, error);
        // The cache asks for the whole pages; a page that failed is asked again by itself.
        const quint64 from = offset / PAGE * PAGE, to = (offset + length + PAGE - 1) / PAGE * PAGE;
        const quint64 badAt = firstBad(from, to);
        if (badAt == NONE)
            return copy(offset, buffer, length, error);
        count(from, to);
        const quint64 page = badAt * SECTOR / PAGE * PAGE;
        count(page, page + PAGE);
        const quint64 good = page > offset ? page - offset : 0;
        copy(offset, buffer, good, error);
        *error = EIO;
        return qint64(good);
    }

    qint64 readDirect(quint64 offset, void* buffer, quint64 length, int* error) override
    {
        ++directReads;
        if (goneFor(offset, length, error))
            return 0;
        return request(offset, buffer, length, m_failure == Failure::ShortRead ? Failure::ShortRead : Failure::WholeRequest,
                       error);
    }

    bool isDevice() const override { return m_device; }
    quint64 size() const override { return quint64(m_bytes.size()); }

    quint64 mostHits() const
    {
        quint64 most = 0;
        for (quint64 n : hits)
            most = qMax(most, n);
        return most;
    }

    QMap<quint64, quint64> hits;
    int bufferedReads = 0;
    int directReads = 0;

    int requestsAfterGone = 0;

private:
    static constexpr quint64 NONE = ~quint64(0);

    bool goneFor(quint64 offset, quint64 length, int* error)
    {
        if (!m_gone && length > 0 && (offset + length - 1) / SECTOR >= m_goneAt)
            m_gone = true;
        if (!m_gone)
            return false;
        ++requestsAfterGone;
        *error = m_goneError;
        return true;
    }

    // The first bad sector in bytes [from, to), or NONE.
    quint64 firstBad(quint64 from, quint64 to) const
    {
        for (quint64 s = from / SECTOR; s * SECTOR < to; ++s)
            if (m_bad.contains(s))
                return s;
        return NONE;
    }
    void count(quint64 from, quint64 to)
    {
        for (quint64 s = from / SECTOR; s * SECTOR < to; ++s)
            if (m_bad.contains(s))
                ++hits[s];
    }
    qint64 copy(quint64 offset, void* buffer, quint64 length, int* error) const
    {
        *error = 0;
        const quint64 size = quint64(m_bytes.size());
        const quint64 n = offset >= size ? 0 : qMin(length, size - offset);
        std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
        return qint64(n);
    }
    qint64 request(quint64 offset, void* buffer, quint64 length, Failure failure, int* error)
    {
        const quint64 badAt = firstBad(offset, offset + length);
        if (badAt == NONE)
            return copy(offset, buffer, length, error);
        if (failure == Failure::WholeRequest) {
            count(offset, offset + length);
            *error = EIO;
            return 0;
        }
        ++hits[badAt];
        const quint64 good = badAt * SECTOR > offset ? badAt * SECTOR - offset : 0;
        copy(offset, buffer, good, error);
        *error = EIO;
        return qint64(good);
    }

    QByteArray m_bytes;
    QSet<quint64> m_bad;
    Failure m_failure;
    bool m_device;
    quint64 m_goneAt = NONE;
    int m_goneError = 0;
    bool m_gone = false;
};

QByteArray zeroed(QByteArray bytes, const QVector<quint64>& sectors)
{
    for (quint64 s : sectors)
        std::memset(bytes.data() + s * SECTOR, 0, SECTOR);
    return bytes;
}

const char* failureName(Failure f)
{
    return f == Failure::ShortRead ? "short read" : f == Failure::WholeRequest ? "whole request" : "page cache";
}

} // namespace

Q_DECLARE_METATYPE(Failure)

class SalvagingReaderTest : public QObject {
    Q_OBJECT

    static void addFailureRows(const std::function<void(const QByteArray&, Failure, bool)>& add)
    {
        for (const Failure f : {Failure::ShortRead, Failure::WholeRequest, Failure::PageCache})
            for (const bool device : {false, true})
                add(QByteArray(failureName(f)) + (device ? ", device" : ", file"), f, device);
    }

private slots:
    // A source read from end to end in chunks, as the copy and the search read it.
    void everyReadableSectorIsKeptAndEachBadOneAskedAtMostTwice_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("device");
        QTest::addColumn<QVector<quint64>>("bad");
        QTest::addColumn<quint64>("chunk");
        const QVector<QPair<const char*, QVector<quint64>>> layouts{
            {"one in a chunk", {300}},
            {"the first sector", {0}},
            {"the last sector", {1023}},
            {"a cluster across chunks", {125, 126, 127, 128, 129, 130}},
            {"two in one chunk, far apart", {260, 380}},
            {"two bad areas close together", {600, 601, 602, 620, 621}},
            {"a bad area longer than a chunk", {}},
        };
        addFailureRows([&](const QByteArray& kind, Failure f, bool device) {
            for (const auto& layout : layouts) {
                QVector<quint64> bad = layout.second;
                if (bad.isEmpty())
                    for (quint64 s = 400; s < 700; ++s)
                        bad << s;
                for (const quint64 chunk : {quint64(128), quint64(8)})
                    QTest::addRow("%s, %s, %llu-sector reads", kind.constData(), layout.first,
                                  static_cast<unsigned long long>(chunk))
                        << f << device << bad << chunk;
            }
        });
    }
    void everyReadableSectorIsKeptAndEachBadOneAskedAtMostTwice()
    {
        QFETCH(Failure, failure);
        QFETCH(bool, device);
        QFETCH(QVector<quint64>, bad);
        QFETCH(quint64, chunk);
        const quint64 sectors = 1024;
        const QByteArray bytes = distinct(sectors);
        FakeDisk disk(bytes, QSet<quint64>(bad.cbegin(), bad.cend()), failure, device);
        SalvagingReader reader(disk);
        QVector<quint64> reported;
        reader.setOnUnreadable([&](quint64 s, int error) {
            QCOMPARE(error, EIO);
            reported << s;
        });
        QByteArray out(bytes.size(), '\x55');
        QVector<quint64> unreadable;
        quint64 arrived = 0;
        for (quint64 at = 0; at < sectors; at += chunk) {
            const SalvagingReader::Result r = reader.read(at, out.data() + at * SECTOR, chunk * SECTOR);
            QCOMPARE(r.held, chunk * SECTOR);
            QVERIFY(!r.stopped);
            unreadable += r.unreadable;
            arrived += r.arrived;
        }
        QCOMPARE(unreadable, bad);
        QCOMPARE(reported, bad);
        QCOMPARE(arrived, (sectors - quint64(bad.size())) * SECTOR);
        QVERIFY(out == zeroed(bytes, bad));
        // Through a file's page cache the first failure is the cache's: it asked twice for the
        // page before the reader knew of any trouble.
        quint64 firstPageEnd = 0;
        if (failure == Failure::PageCache && !device)
            firstPageEnd = (bad.first() / 8 + 1) * 8;
        for (const quint64 s : bad)
            QVERIFY2(disk.hits.value(s) <= (s < firstPageEnd ? 3u : 2u),
                     qPrintable(QStringLiteral("sector %1 asked %2 times").arg(s).arg(disk.hits.value(s))));
        // A disk is read past the cache from the start, a file from its first failure on.
        if (device)
            QCOMPARE(disk.bufferedReads, 0);
        else
            QCOMPARE(disk.bufferedReads, int(qMin(bad.first() / chunk + 1, sectors / chunk)));

        // The memory lasts: the same reads again ask for no bad sector.
        const QMap<quint64, quint64> before = disk.hits;
        QByteArray again(bytes.size(), '\x66');
        for (quint64 at = 0; at < sectors; at += 100)
            reader.read(at, again.data() + at * SECTOR, qMin<quint64>(100, sectors - at) * SECTOR);
        QCOMPARE(disk.hits, before);
        QVERIFY(again == out);
    }

    // A read that ends at the first unreadable sector leaves the rest of what the failed read
    // covered in doubt: a later read of it asks for the second bad sector alone, not in a
    // larger read that would fail on it again.
    void aReadThatStopsAtTheFirstBadSectorLeavesTheRestInDoubt_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("device");
        addFailureRows([](const QByteArray& kind, Failure f, bool device) { QTest::newRow(kind.constData()) << f << device; });
    }
    void aReadThatStopsAtTheFirstBadSectorLeavesTheRestInDoubt()
    {
        QFETCH(Failure, failure);
        QFETCH(bool, device);
        const QByteArray bytes = distinct(256);
        FakeDisk disk(bytes, {40, 90}, failure, device);
        SalvagingReader reader(disk);
        QByteArray out(128 * SECTOR, '\0');
        SalvagingReader::Result r = reader.read(0, out.data(), 128 * SECTOR, SalvagingReader::AtUnreadable::Stop);
        QCOMPARE(r.unreadable, QVector<quint64>{40});
        QCOMPARE(r.held, 40 * SECTOR);
        QVERIFY(out.left(40 * SECTOR) == bytes.left(40 * SECTOR));
        QVERIFY(!reader.isUnreadable(90));
        QVERIFY(reader.meetsUnreadable(30, 11) && !reader.meetsUnreadable(30, 10) && !reader.meetsUnreadable(41, 100));
        // Cluster by cluster, as a walk that met a failure goes on.
        for (quint64 at = 48; at < 128; at += 8) {
            r = reader.read(at, out.data(), 8 * SECTOR);
            QCOMPARE(r.unreadable, at == 88 ? QVector<quint64>{90} : QVector<quint64>{});
        }
        QVERIFY(disk.hits.value(90) <= 2);
        QVERIFY(disk.hits.value(40) <= (failure == Failure::PageCache && !device ? 3u : 2u));
    }

    void aStopEndsTheSingleReads()
    {
        const QByteArray bytes = distinct(256);
        FakeDisk disk(bytes, {10}, Failure::WholeRequest, false);
        SalvagingReader reader(disk);
        QByteArray out(128 * SECTOR, '\x55');
        int asked = 0;
        // Stopped after the fifth single read.
        const SalvagingReader::Result r = reader.read(0, out.data(), 128 * SECTOR, SalvagingReader::AtUnreadable::ReadOn,
                                                      [&] { return ++asked > 5; });
        QVERIFY(r.stopped);
        QCOMPARE(r.arrived, 5 * SECTOR);
        QCOMPARE(r.error, EIO);
        QVERIFY(r.unreadable.isEmpty());
        QVERIFY(out.left(5 * SECTOR) == bytes.left(5 * SECTOR));
        QVERIFY(out.mid(5 * SECTOR) == QByteArray(123 * SECTOR, '\0'));
        QCOMPARE(disk.hits.value(10), 1u);
    }

    void aDiskThatWentAwayIsNeverAskedAgain_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("device");
        // ENXIO: the error alone tells it (the size still reads as before). EIO: only the size
        // that dropped tells it from a bad sector. 0: the disk hands over nothing inside its size.
        for (const Failure f : {Failure::ShortRead, Failure::WholeRequest, Failure::PageCache})
            for (const int error : {ENXIO, ENODEV, ENOTCONN, ESHUTDOWN, EIO, 0})
                QTest::newRow(QByteArray(failureName(f)) + ", errno " + QByteArray::number(error)) << f << error << (error == 0);
    }
    void aDiskThatWentAwayIsNeverAskedAgain()
    {
        QFETCH(Failure, failure);
        QFETCH(int, error);
        QFETCH(bool, device);
        const QByteArray bytes = distinct(256);
        // A bad sector before the disk goes: it stays a bad sector.
        FakeDisk disk(bytes, {20}, failure, device);
        disk.goAwayAt(100, error);
        SalvagingReader reader(disk);
        int goneCalls = 0;
        reader.setOnGone([&](quint64, int) { ++goneCalls; });
        QByteArray first(64 * SECTOR, '\x55');
        const SalvagingReader::Result before = reader.read(0, first.data(), 64 * SECTOR);
        QVERIFY(!before.gone);
        QCOMPARE(before.unreadable, QVector<quint64>{20});
        QByteArray out(136 * SECTOR, '\x55');
        const SalvagingReader::Result r = reader.read(64, out.data(), 136 * SECTOR);
        QVERIFY(r.gone);
        QVERIFY(reader.isGone());
        QCOMPARE(goneCalls, 1);
        QCOMPARE(reader.goneError(), error == 0 ? ENXIO : error);
        // Every sector before the place it went is kept, nothing after is made up.
        QVERIFY(reader.goneAt() >= 64 && reader.goneAt() <= 100);
        QCOMPARE(r.held, (reader.goneAt() - 64) * SECTOR);
        QVERIFY(out.left(int(r.held)) == bytes.mid(64 * SECTOR, int(r.held)));
        QVERIFY(out.mid(int(r.held)) == QByteArray(out.size() - int(r.held), '\0'));
        // What a larger read met before the disk went is read alone: a few requests, not one per sector.
        QVERIFY2(disk.requestsAfterGone <= 2, qPrintable(QString::number(disk.requestsAfterGone)));
        const int asked = disk.requestsAfterGone;
        QByteArray again(8 * SECTOR, '\x55');
        const SalvagingReader::Result later = reader.read(30, again.data(), 8 * SECTOR);
        QVERIFY(later.gone);
        QCOMPARE(later.held, 0u);
        QVERIFY(again == QByteArray(8 * SECTOR, '\0'));
        QCOMPARE(disk.requestsAfterGone, asked);
        QCOMPARE(goneCalls, 1);
    }

    void aBadSectorOnADiskStillThereIsNoDisconnection()
    {
        FakeDisk disk(distinct(64), {10}, Failure::WholeRequest, true);
        SalvagingReader reader(disk);
        QByteArray out(64 * SECTOR, '\x55');
        const SalvagingReader::Result r = reader.read(0, out.data(), 64 * SECTOR);
        QVERIFY(!r.gone);
        QVERIFY(!reader.isGone());
        QCOMPARE(r.held, 64 * SECTOR);
        QCOMPARE(r.unreadable, QVector<quint64>{10});
    }

    void theEndOfTheSourceEndsTheRead_data()
    {
        QTest::addColumn<QVector<quint64>>("bad");
        QTest::addColumn<quint64>("held");
        QTest::newRow("readable to the end") << QVector<quint64>{} << quint64(10 * SECTOR + 200);
        QTest::newRow("a bad sector before the end") << QVector<quint64>{295} << quint64(10 * SECTOR + 200);
        // The unreadable partial sector counts only with the bytes the source holds.
        QTest::newRow("the partial last sector bad") << QVector<quint64>{300} << quint64(10 * SECTOR + 200);
    }
    void theEndOfTheSourceEndsTheRead()
    {
        QFETCH(QVector<quint64>, bad);
        QFETCH(quint64, held);
        QByteArray bytes = distinct(301);
        bytes.chop(312);
        FakeDisk disk(bytes, QSet<quint64>(bad.cbegin(), bad.cend()), Failure::WholeRequest, false);
        SalvagingReader reader(disk);
        QByteArray out(20 * SECTOR, '\x55');
        const SalvagingReader::Result r = reader.read(290, out.data(), 20 * SECTOR);
        QCOMPARE(r.held, held);
        QCOMPARE(r.unreadable, bad);
        QByteArray expected = zeroed(bytes + QByteArray(312, '\0'), bad).mid(290 * SECTOR);
        expected.append(QByteArray(out.size() - expected.size(), '\0'));
        QVERIFY(out == expected);
    }
};

QTEST_GUILESS_MAIN(SalvagingReaderTest)
#include "tst_salvagingreader.moc"
