// Preview files of elements of a FAT volume made by mtools and of RAW files carved from an
// image: the kind a name asks for, the 64 KiB cap, pictures turned into watermarked PNGs,
// pictures that must be refused, RAW copies that stop at their cap or at the end of the drive,
// a file on a failing disk that loses only its bad sector, a file the disk left while it was
// copied, and the answer arriving through the worker object's event loop.
#include "engine/drive/HardwareInterface.h"
#include "tests/common/FailingSource.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"
#include "tests/search/SearchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace searchtest;

namespace {

QStringList previewFiles()
{
    return QDir(HardDriveClass::m_previewFolder_QS()).entryList(QDir::Files | QDir::Hidden);
}

STRUCTURE_ELEMENT* childNamed(STRUCTURE_ELEMENT* parent, const QString& name)
{
    for (STRUCTURE_ELEMENT* c = parent ? parent->firstChild_pSE : nullptr; c; c = c->next_pSE)
        if (c->name_QS.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SearchDrive> m_volume;
    STRUCTURE_ELEMENT* m_root = nullptr;
    QString m_src;

    struct Answer {
        quint32 result = 0;
        QString path;
        int kind = -1;
        int answers = 0;
    };

    // A preview of `elem` on `drive`, partition `part`, with what viewFile told.
    static Answer preview(SearchDrive& d, quint8 part, const STRUCTURE_ELEMENT& elem)
    {
        QSignalSpy spy(&d.drive, &HardDriveClass::viewFile);
        Answer a;
        a.result = d.drive.m_savePreviewFile_u32(part, elem);
        a.answers = spy.count();
        if (!spy.isEmpty()) {
            a.path = spy.first().at(0).toString();
            a.kind = spy.first().at(1).toInt();
        }
        return a;
    }

    // The first sector of notes.txt on `image`, 0 when it is not there.
    quint64 notesSector(const QString& image) const
    {
        const qint64 at = readFile(image).indexOf(readFile(m_src + QStringLiteral("/notes.txt")).left(4096));
        return at > 0 && at % 512 == 0 ? quint64(at / 512) : 0;
    }

    // The volume of `d` set up and scanned as detection and the Scan button do: its notes.txt.
    static STRUCTURE_ELEMENT* scannedNotes(SearchDrive& d)
    {
        if (!d.init() || d.drive.m_detectPartitions_u32() != 0 || d.count() != 1)
            return nullptr;
        d.drive.m_setRaw_u32(0);
        LogicalDriveClass* part = d.drive.m_getPartition_pLDC(0);
        return part->m_scanDetectedPartition_u32() == 0 ? childNamed(part->m_getRootElem_pSE(), QStringLiteral("notes.txt")) : nullptr;
    }

    STRUCTURE_ELEMENT* element(const QString& name)
    {
        STRUCTURE_ELEMENT* e = childNamed(m_root, name);
        if (!e)
            qWarning("no element %s", qPrintable(name));
        return e;
    }

private slots:
    void initTestCase()
    {
        QString why;
        const QString image = fixtures::file(QStringLiteral("search"), QStringLiteral("preview.img"), &why);
        if (image.isEmpty())
            return;
        m_src = image.left(image.size() - 4) + QStringLiteral(".src");
        m_volume = std::make_unique<SearchDrive>(image);
        QVERIFY(m_volume->init());
        QCOMPARE(m_volume->drive.m_detectPartitions_u32(), 0u);
        QCOMPARE(m_volume->count(), 1);
        m_volume->drive.m_setRaw_u32(0);
        QCOMPARE(m_volume->drive.m_getPartition_pLDC(0)->m_scanDetectedPartition_u32(), 0u);
        m_root = m_volume->drive.m_getPartition_pLDC(0)->m_getRootElem_pSE();
        QVERIFY(m_root);
    }

    void kindAndContentFollowTheName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shownAs");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bytes");
        QTest::newRow("no ending") << "README" << "README" << 2 << 3000;
        QTest::newRow("upper-case text ending") << "README" << "notes.TXT" << 1 << 3000;
        QTest::newRow("name that is only the ending") << "README" << ".txt" << 2 << 3000;
        QTest::newRow("one-letter ending") << "README" << "main.c" << 1 << 3000;
        QTest::newRow("longest text ending") << "README" << "x.readme" << 1 << 3000;
        QTest::newRow("other ending") << "README" << "archive.tar.gz" << 2 << 3000;
        QTest::newRow("text over 64 KiB") << "notes.txt" << "notes.txt" << 1 << 65536;
        QTest::newRow("binary over 64 KiB") << "notes.txt" << "notes.dat" << 2 << 65536;
    }
    void kindAndContentFollowTheName()
    {
        QFETCH(QString, file);
        QFETCH(QString, shownAs);
        QFETCH(int, kind);
        QFETCH(int, bytes);
        if (!m_volume)
            QSKIP("FIXTURE-MISSING: search: preview.img was not made");
        STRUCTURE_ELEMENT* e = element(file);
        QVERIFY(e);
        STRUCTURE_ELEMENT copy = *e;
        copy.name_QS = shownAs;
        m_volume->status.stopped_u8 = 1; // left set by the last operation
        const Answer a = preview(*m_volume, 0, copy);
        QCOMPARE(a.result, 0u);
        QCOMPARE(a.answers, 1);
        QCOMPARE(a.kind, kind);
        QCOMPARE(readFile(a.path), readFile(m_src + QLatin1Char('/') + file).left(bytes));
        // A private file in a private folder.
        QCOMPARE(QFileInfo(a.path).absolutePath(), QDir(HardDriveClass::m_previewFolder_QS()).absolutePath());
        QCOMPARE(QFileInfo(a.path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QCOMPARE(QFileInfo(HardDriveClass::m_previewFolder_QS()).permissions()
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        QVERIFY(!m_volume->drive.m_getIOAccess_p()->m_isOpen_b());
        QFile::remove(a.path);
    }

    void pictureBecomesAWatermarkedPng()
    {
        if (!m_volume)
            QSKIP("FIXTURE-MISSING: search: preview.img was not made");
        STRUCTURE_ELEMENT* e = element(QStringLiteral("pic.png"));
        QVERIFY(e);
        const Answer a = preview(*m_volume, 0, *e);
        QCOMPARE(a.result, 0u);
        QCOMPARE(a.kind, 0);
        QImageReader reader(a.path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage shown = reader.read();
        QCOMPARE(shown.size(), QSize(100, 100));
        // The opaque half stays blue under the faint watermark; the transparent half is white.
        const QColor blue = shown.pixelColor(10, 50), white = shown.pixelColor(90, 50);
        QCOMPARE(blue.alpha(), 255);
        QVERIFY2(blue.blue() > 200 && blue.red() < 60 && blue.green() < 60, qPrintable(blue.name()));
        QCOMPARE(white.alpha(), 255);
        QVERIFY2(white.red() > 200 && white.green() > 200 && white.blue() > 200, qPrintable(white.name()));
        // The 64 x 64 watermark's faint stripes reach into the last, partly covered tile.
        QCOMPARE(white, QColor(Qt::white));
        const QColor striped = shown.pixelColor(96, 96);
        QVERIFY2(striped.red() < 250 && striped.red() > 200, qPrintable(striped.name()));
        QFile::remove(a.path);
    }

    void refusedPictureLeavesNoFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("bytes named .png") << "fake.png";
        QTest::newRow("30000 x 30000 pixels") << "huge.png";
    }
    void refusedPictureLeavesNoFile()
    {
        QFETCH(QString, file);
        if (!m_volume)
            QSKIP("FIXTURE-MISSING: search: preview.img was not made");
        STRUCTURE_ELEMENT* e = element(file);
        QVERIFY(e);
        const QStringList before = previewFiles();
        const Answer a = preview(*m_volume, 0, *e);
        QCOMPARE(a.result, quint32(-1));
        QCOMPARE(a.answers, 1);
        QCOMPARE(a.kind, 255);
        QCOMPARE(a.path, QString());
        QCOMPARE(m_volume->status.errorCode_u32.load(), quint32(ERR_PREVIEW_EMPTY));
        QCOMPARE(previewFiles(), before);
    }

    void badPartitionIndexIsRefused()
    {
        if (!m_volume)
            QSKIP("FIXTURE-MISSING: search: preview.img was not made");
        STRUCTURE_ELEMENT* e = element(QStringLiteral("README"));
        QVERIFY(e);
        const QStringList before = previewFiles();
        const Answer a = preview(*m_volume, 1, *e);
        QCOMPARE(a.result, quint32(-1));
        QCOMPARE(a.kind, 255);
        QCOMPARE(m_volume->status.errorCode_u32.load(), quint32(ERR_BAD_PART_INDEX));
        QCOMPARE(previewFiles(), before);
    }

    // A text file with a bad sector in its first 64 KiB, on a failing disk as an image file and
    // as a block device: the preview holds every other byte, and the disk was asked for the bad
    // sector at most twice.
    void previewOnAFailingDiskLosesOnlyTheBadSector_data()
    {
        QTest::addColumn<FailingKind>("kind");
        for (const FailingKind& kind : FailingKind::all())
            QTest::newRow(kind.name().constData()) << kind;
    }
    void previewOnAFailingDiskLosesOnlyTheBadSector()
    {
        QFETCH(FailingKind, kind);
        REQUIRE_FIXTURE(image, "search", "preview.img");
        const QByteArray notes = readFile(m_src + QStringLiteral("/notes.txt"));
        const quint64 at = notesSector(image);
        QVERIFY(at > 0);
        FailingSource failing(image, {at + 20}, kind);
        REQUIRE_READY(failing);
        SearchDrive d(failing.path());
        STRUCTURE_ELEMENT* e = scannedNotes(d);
        QVERIFY(e);
        // The scan read nothing of the file, but a file's page cache reads ahead on its own.
        QVERIFY(failing.disk().resetCounts());
        const Answer a = preview(d, 0, *e);
        QCOMPARE(a.result, 0u);
        QCOMPARE(a.kind, 1);
        QByteArray expected = notes.left(65536);
        expected.replace(20 * 512, 512, QByteArray(512, '\0'));
        QVERIFY(readFile(a.path) == expected);
        QVERIFY2(failing.disk().mostHits() <= kind.mostRequests(), qPrintable(QString::number(failing.disk().mostHits())));
        QFile::remove(a.path);
    }

    // The disk goes away while a text file is copied for its preview (20 sectors into it), or
    // before the preview begins: no preview, no file left behind, the code and the place of the
    // disconnection for the window, at once and without asking the disk again.
    void previewOfAFileTheDiskLeftFails_data()
    {
        QTest::addColumn<VanishingSource::Way>("way");
        QTest::addColumn<bool>("before");
        for (const VanishingSource::Way way : VanishingSource::all())
            QTest::addRow("%s inside the file", VanishingSource::name(way)) << way << false;
        QTest::newRow("ENOTCONN before the preview") << VanishingSource::Way::Enotconn << true;
    }
    void previewOfAFileTheDiskLeftFails()
    {
        QFETCH(VanishingSource::Way, way);
        QFETCH(bool, before);
        REQUIRE_FIXTURE(image, "search", "preview.img");
        const quint64 at = notesSector(image);
        QVERIFY(at > 0);
        const quint64 place = at + 20;
        VanishingSource source(image, before ? ~quint64(0) : place, way);
        REQUIRE_READY(source);
        SearchDrive d(source.path());
        STRUCTURE_ELEMENT* e = scannedNotes(d);
        QVERIFY(e);
        if (before)
            QVERIFY(source.vanish());
        const QStringList files = previewFiles();
        d.status.stopped_u8 = 1; // left set by the last operation
        QElapsedTimer clock;
        clock.start();
        const Answer a = preview(d, 0, *e);
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(a.result, quint32(ERR_DRIVE_GONE));
        QCOMPARE(d.status.errorCode_u32.load(), quint32(ERR_DRIVE_GONE));
        QCOMPARE(a.answers, 1);
        QCOMPARE(a.kind, 255);
        QVERIFY(a.path.isEmpty());
        QCOMPARE(previewFiles(), files);
        const quint64 goneAt = d.status.goneAt_u64;
        QVERIFY2(before ? goneAt <= at : goneAt > at && goneAt <= place,
                 qPrintable(QString::number(goneAt)));
        QVERIFY2(source.requestsAfterVanish() <= 2, qPrintable(QString::number(source.requestsAfterVanish())));
    }

    // A preview that fails before it reads anything (here: a partition that is not there) does
    // not take the last operation's disconnection for its own.
    void previewThatFailsEarlyForgetsAnEarlierDisconnection()
    {
        REQUIRE_FIXTURE(image, "search", "preview.img");
        SearchDrive d(image);
        STRUCTURE_ELEMENT* e = scannedNotes(d);
        QVERIFY(e);
        d.status.goneAt_u64 = 1234; // left by the last operation
        const Answer a = preview(d, 200, *e);
        QVERIFY(a.result != 0);
        QCOMPARE(d.status.goneAt_u64.load(), ~quint64(0));
    }

    void rawPreviewStopsAtItsCapOrTheDriveEnd_data()
    {
        QTest::addColumn<quint64>("sector");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bytes"); // -1: a picture
        QTest::addColumn<quint64>("driveSectors"); // carve.img's, then zeros
        QTest::addColumn<quint64>("readEnd");
        QTest::newRow("picture of unbounded size") << quint64(300) << "FILE0.png" << 0 << -1 << quint64(4096) << quint64(4096);
        QTest::newRow("text of unbounded size") << quint64(300) << "FILE0.txt" << 1 << 65536 << quint64(4096) << quint64(428);
        QTest::newRow("file running past the drive's end")
            << quint64(4090) << "FILE0.bin" << 2 << 6 * 512 << quint64(4096) << quint64(4096);
        // 64 MiB of it and no sector more, on a drive that holds more.
        QTest::newRow("picture on a drive beyond its cap")
            << quint64(300) << "FILE0.png" << 0 << -1 << quint64(140000) << quint64(300 + 131072);
    }
    void rawPreviewStopsAtItsCapOrTheDriveEnd()
    {
        QFETCH(quint64, sector);
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(int, bytes);
        QFETCH(quint64, driveSectors);
        QFETCH(quint64, readEnd);
        REQUIRE_FIXTURE(image, "raw", "carve.img");
        QByteArray disk = readFile(image);
        QVERIFY(quint64(disk.size()) <= driveSectors * 512);
        disk.append(QByteArray(int(driveSectors * 512 - quint64(disk.size())), '\0'));
        VirtualDrive v(QStringLiteral("/virtual/preview-raw"), disk);
        SearchDrive d(v.path, 0);
        d.status.elemFilter_u16 = FILTER_RAW_DRIVE;
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        QCOMPARE(d.count(), 1);
        // A RAW file of the search, moved and grown beyond anything the drive holds.
        STRUCTURE_ELEMENT* pictures = childNamed(d.drive.m_getPartition_pLDC(0)->m_getRootElem_pSE(), "Pictures");
        QVERIFY(pictures && pictures->firstChild_pSE);
        STRUCTURE_ELEMENT raw = *pictures->firstChild_pSE;
        QCOMPARE(int(raw.isRaw_u8), 1);
        raw.name_QS = name;
        raw.size_u64 = quint64(1) << 40;
        raw.extents_QL = {EXTENT{sector, raw.size_u64}};
        v.probe->readEnd = 0;
        const Answer a = preview(d, 0, raw);
        QCOMPARE(a.result, 0u);
        QCOMPARE(a.kind, kind);
        if (bytes < 0) {
            QCOMPARE(QImage(a.path).size(), QSize(40, 30));
        } else {
            QCOMPARE(readFile(a.path), disk.mid(int(sector) * 512, bytes));
        }
        QCOMPARE(v.probe->readEnd, readEnd * 512);
        QFile::remove(a.path);
    }

    // A deleted picture whose entry claims 4 GiB on a 100 MiB volume: the copy, made in
    // the window's thread, ends at the picture cap instead of reading to the volume's end.
    void hugePictureOfADamagedEntryStopsAtTheCap()
    {
        if (!m_volume)
            QSKIP("FIXTURE-MISSING: search: preview.img was not made");
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("big.img"));
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(100) << 20));
        }
        if (!runTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("16"), image})
            || !runTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), image, m_src + QStringLiteral("/pic.png"),
                                                  QStringLiteral("::/pic.png")})
            || !runTool(QStringLiteral("mdel"), {QStringLiteral("-i"), image, QStringLiteral("::/pic.png")}))
            QSKIP("FIXTURE-MISSING: mkfs.fat or mtools failed");
        VirtualDrive v(QStringLiteral("/virtual/preview-big"), readFile(image));
        SearchDrive d(v.path);
        d.status.elemFilter_u16 = FILTER_DELETED;
        QVERIFY(d.init());
        QCOMPARE(d.drive.m_detectPartitions_u32(), 0u);
        d.drive.m_setRaw_u32(0);
        QCOMPARE(d.drive.m_getPartition_pLDC(0)->m_scanDetectedPartition_u32(), 0u);
        STRUCTURE_ELEMENT* pic = d.drive.m_getPartition_pLDC(0)->m_getRootElem_pSE()->firstChild_pSE;
        while (pic && !(pic->isDeleted_u8 && pic->name_QS.endsWith(QStringLiteral("ic.png"))))
            pic = pic->next_pSE;
        QVERIFY(pic);
        STRUCTURE_ELEMENT damaged = *pic;
        damaged.prev_pSE = damaged.next_pSE = damaged.firstChild_pSE = damaged.parent_pSE = nullptr;
        damaged.size_u64 = 0xFFFFFFFF;
        v.probe->readEnd = 0;
        const Answer a = preview(d, 0, damaged);
        QCOMPARE(a.kind, 0);
        QCOMPARE(QImage(a.path).size(), QSize(100, 100));
        QVERIFY2(v.probe->readEnd <= (quint64(65) << 20), qPrintable(QString::number(v.probe->readEnd)));
        QFile::remove(a.path);
    }

    void workerPreviewArrivesFromTheEventLoop()
    {
        REQUIRE_FIXTURE(image, "search", "preview.img");
        qputenv("HALVORINE_DRIVES", image.toLocal8Bit());
        HardwareInterface hw;
        QSignalSpy detected(&hw, &HardwareInterface::m_detectingDrivesFinished);
        QCOMPARE(hw.m_startGetDrives_u32(), 0u);
        QVERIFY(detected.wait(60000) || detected.count() == 1);
        QVERIFY(hw.wait(60000));
        QSignalSpy tree(&hw, &HardwareInterface::m_buildTree);
        QCOMPARE(hw.m_startPartitionScan_u32(0, 0, 0), 0u);
        QVERIFY(tree.wait(60000) || tree.count() == 1);
        QVERIFY(hw.wait(60000));
        STRUCTURE_ELEMENT* notes = childNamed(tree.first().first().value<STRUCTURE_ELEMENT*>(), "notes.txt");
        QVERIFY(notes);

        QSignalSpy shown(&hw, &HardwareInterface::m_preview);
        QCOMPARE(hw.m_savePreviewFile_u32(0, 0, *notes), 0u);
        QCOMPARE(shown.count(), 0);
        QVERIFY(shown.wait(10000));
        QCOMPARE(shown.count(), 1);
        const QString path = shown.first().at(0).toString();
        QCOMPARE(shown.first().at(1).toInt(), 1);
        QCOMPARE(QFileInfo(path).size(), qint64(65536));
        QFile::remove(path);

        // A second preview gets one answer too.
        QCOMPARE(hw.m_savePreviewFile_u32(0, 0, *notes), 0u);
        QVERIFY(shown.wait(10000));
        QTest::qWait(50);
        QCOMPARE(shown.count(), 2);
        QFile::remove(shown.last().at(0).toString());

        // A drive that does not exist: no answer at all.
        QCOMPARE(hw.m_savePreviewFile_u32(1, 0, *notes), quint32(-1));
        QCOMPARE(hw.m_getErrorCode_u32(), quint32(ERR_BAD_DRIVE_INDEX));
        QTest::qWait(50);
        QCOMPARE(shown.count(), 2);
    }
};

QTEST_GUILESS_MAIN(PreviewTest)
#include "tst_preview.moc"
