#pragma once
// A failing disk for tests: badsectorfs (tests/common/badsectorfs) mounted in a private temporary
// folder shows an image file whose chosen 512-byte sectors fail with EIO, and a loop device
// over that file stands for a failing block device. Both undo themselves in their destructors
// and report why they cannot be set up, so that a test skips with the reason.
//
//     BadSectorDisk disk(image, {100, 101});      // reads of sectors 100 and 101 fail
//     REQUIRE_READY(disk);
//     ... read disk.path() ...
//     QCOMPARE(disk.hits(100), 1u);
//
//     LoopDevice loop(disk.path(), true);         // declared after the disk: detached first
//     REQUIRE_READY(loop);
//     ... read loop.device() ...

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include <functional>
#include <memory>

// `bytes` bytes that differ from sector to sector (and none is 0), so that a sector read from
// the wrong place or zero-filled shows.
QByteArray distinctSectors(int bytes);

class BadSectorDisk {
public:
    enum class Backing {
        Copy,   // the image is copied into the private folder: writes never reach it
        InPlace // the image itself backs the disk (writes go to it)
    };

    // How a read or write that meets a bad sector fails, as real sources do.
    enum class Failure {
        ShortRead,    // the good bytes before the bad sector are moved, the request stops there
        WholeRequest, // every request touching a bad sector fails whole with EIO
        PageCache     // whole requests fail, and the file is served through the page cache
    };
    // Every kind, for tables of cases; and a name for a data row.
    static QVector<Failure> allFailures();
    static const char* failureName(Failure failure);

    // Mounts `image` with reads failing at `badReads` and writes failing at `badWrites`.
    // `delayMs` makes every read that meets a bad sector take that long, as a disk's own
    // retries do.
    BadSectorDisk(const QString& image, const QVector<quint64>& badReads, const QVector<quint64>& badWrites = {},
                  Backing backing = Backing::Copy, int delayMs = 0, Failure failure = Failure::ShortRead);
    BadSectorDisk(const QString& image, const QVector<quint64>& badReads, Failure failure)
        : BadSectorDisk(image, badReads, {}, Backing::Copy, 0, failure)
    {
    }
    ~BadSectorDisk();
    BadSectorDisk(const BadSectorDisk&) = delete;
    BadSectorDisk& operator=(const BadSectorDisk&) = delete;

    bool isReady() const { return m_mounted; }
    // Why the disk could not be mounted (empty when it is).
    QString skipReason() const { return m_reason; }

    // The failing file and the file behind it.
    QString path() const;
    QString backingPath() const { return m_backing; }

    // Per bad sector, the requests that met it: those that failed there (with
    // WholeRequest and PageCache: every failed request that touched it) and those cut short
    // before it. Each costs a disk its error time.
    QMap<quint64, quint64> hits() const;
    quint64 hits(quint64 sector) const { return hits().value(sector); }
    // The most reads that met any one bad sector.
    quint64 mostHits() const;
    // Per bad sector, the reads answered with EIO there (with ShortRead: reads that started at
    // it).
    QMap<quint64, quint64> failedReads() const;
    quint64 failedReads(quint64 sector) const { return failedReads().value(sector); }
    quint64 mostFailedReads() const;
    // Per bad sector, the reads cut short at it (started before it, got the bytes before it).
    QMap<quint64, quint64> cutReads() const;
    // Per unwritable sector, the writes refused there (with WholeRequest and PageCache: every
    // failed write that touched it).
    QMap<quint64, quint64> failedWrites() const;
    // Sets every count back to 0.
    bool resetCounts();

    // The disk goes away, as a pulled USB disk or a dropped share does: every later request
    // fails with `error` (ENXIO, ENODEV, ENOTCONN, ESHUTDOWN or EIO), at once or from the first
    // request that reaches `sector` (that one included). The per-request delay applies to them.
    bool vanish(int error);
    bool vanishAt(quint64 sector, int error);
    bool hasVanished() const;
    // Requests refused since the disk went away: each would cost a real disk its error time.
    quint64 requestsAfterVanish() const;

    // Unmounts (also done by the destructor); false when the file system stayed mounted.
    bool unmount();

private:
    // The counts of stats columns `columns` added up, per sector, where not 0.
    QMap<quint64, quint64> counts(std::initializer_list<int> columns) const;
    bool control(const QByteArray& command);
    // The fields of the control file: "vanished", 0 or 1, and the requests refused since.
    QList<QByteArray> controlFields() const;

    QTemporaryDir m_dir;
    QString m_mountPoint;
    QString m_backing;
    QProcess m_daemon;
    bool m_mounted = false;
    QString m_reason;
};

class LoopDevice {
public:
    // Attaches a loop device over `file`, read-only or writable.
    LoopDevice(const QString& file, bool readOnly);
    // Unmounts whatever is still mounted from the device, detaches it and waits until it is
    // gone.
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool isReady() const { return !m_device.isEmpty(); }
    QString skipReason() const { return m_reason; }
    // "/dev/loopN".
    QString device() const { return m_device; }
    // Drops the device's page cache (after its file was changed behind it).
    void flush() const;
    // Re-reads the size of the backing file (losetup -c): after the file was cut short, the
    // device shrinks as a disk that went away does (to 0 when the file was emptied).
    bool refreshSize() const;

    // Detaches now (also done by the destructor); false when the device did not go away.
    bool detach();

private:
    QString m_device;
    QString m_reason;
};

// A source opened under a name of its own, over the image file or device at `path`, that
// calls `trip` once, just before it passes on the first read that reaches `sector`: a test
// makes a drive go away at a chosen place of an operation (cuts a loop device's file and has
// the device re-read its size, say). Every read and every size asked goes to the real source.
class TripSource {
public:
    TripSource(const QString& path, quint64 sector, std::function<void()> trip);
    ~TripSource();
    TripSource(const TripSource&) = delete;
    TripSource& operator=(const TripSource&) = delete;

    // What the program opens.
    QString path() const { return m_name; }
    bool tripped() const { return *m_tripped; }

private:
    QString m_name;
    std::shared_ptr<bool> m_tripped;
};

// A drive that goes away at a chosen sector, as real ones do: badsectorfs failing every
// request from the first that reaches the sector with ENXIO (a pulled USB disk) or ENOTCONN (a
// share or FUSE source that lost its connection); or a loop device over a plain copy of the
// image whose file is cut to nothing and whose size is read again just before the first read
// that reaches the sector (a block device whose disk is gone: its size drops to nothing).
class VanishingSource {
public:
    enum class Way { Enxio, Enotconn, LoopCut };
    static QVector<Way> all();
    static const char* name(Way way);

    VanishingSource(const QString& image, quint64 sector, Way way);
    VanishingSource(const VanishingSource&) = delete;
    VanishingSource& operator=(const VanishingSource&) = delete;

    bool isReady() const;
    QString skipReason() const;
    // What the program opens.
    QString path() const;
    // Goes away now, wherever the reads are.
    bool vanish();
    bool hasVanished() const;
    // Requests that reached badsectorfs after the drive went, each of which a real disk makes
    // wait; none reach the cut file of a loop device.
    quint64 requestsAfterVanish() const;

private:
    Way m_way;
    QTemporaryDir m_dir;
    std::unique_ptr<BadSectorDisk> m_disk;
    std::unique_ptr<LoopDevice> m_loop;
    std::unique_ptr<TripSource> m_trip;
    bool m_cut = false;
};
Q_DECLARE_METATYPE(VanishingSource::Way)

// Skips the test with the reason when a BadSectorDisk or LoopDevice could not be set up.
#define REQUIRE_READY(thing)                                                                      \
    do {                                                                                          \
        if (!(thing).isReady())                                                                   \
            QSKIP(qPrintable(QStringLiteral("FIXTURE-MISSING: ") + (thing).skipReason()));       \
    } while (0)
