// The Disk Image tab end to end on a partitioned disk image standing in for drive 0: images
// that equal the sectors they copy, a cancel, the destinations it must refuse (checked by the
// hashes of every file involved), a source gone after a new detection, and a source drive that
// goes away during the copy.
#include "ui/copy/ImageWidget.h"

#include "platform/WriteTarget.h"
#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/copyui/CopyTabHarness.h"
#include "tests/uicommon/OneTextTranslator.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowLanguage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeView>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>
#include <QtTest>

using namespace copyui;

namespace {

const QString NOT_ON_SOURCE = QStringLiteral("You cannot save image on source device.");

} // namespace

class ImageTabTest : public QObject {
    Q_OBJECT

    QString m_dir;
    QString m_source;

private slots:
    void initTestCase()
    {
        initAppResources();
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        m_dir = fixtures::scratchDir();
        m_source = QDir(m_dir).filePath(QStringLiteral("a.img"));
        QVERIFY(copyFile(disk, m_source));
    }

    void imageEqualsTheSectorsOfItsSource_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("whole drive") << int(PART_INDEX_DRIVE);
        QTest::newRow("partition 1") << 1;
    }

    void imageEqualsTheSectorsOfItsSource()
    {
        QFETCH(int, part);
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        DRIVE_INFO* source = part == PART_INDEX_DRIVE ? drives.drive(0) : drives.partition(0, quint8(part));
        QVERIFY(source);
        const quint64 first = part == PART_INDEX_DRIVE ? 0 : source->startSector_u64;
        const quint64 count = source->sectorCount_u64;

        ImageTab tab(drives.hw(), source, part == PART_INDEX_DRIVE ? nullptr : drives.drive(0));
        tab.choose(m_dir, QStringLiteral("copy"));
        const QString out = QDir(m_dir).filePath(QStringLiteral("copy.img"));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        QSignalSpy started(&tab.widget, &ImageWidget::m_startActivity);
        QSignalSpy stopped(&tab.widget, &ImageWidget::m_stopActivity);
        tab.create();
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].value<quint8>(), quint8(7));
        QVERIFY(stopped.wait(120000));
        QCOMPARE(stopped[0][0].value<quint8>(), quint8(7));

        QCOMPARE(prompter.calls.size(), 1);
        QCOMPARE(prompter.calls[0].title, QStringLiteral("Image start"));
        QCOMPARE(prompter.calls[0].defaultButton, QMessageBox::No);
        QVERIFY(prompter.calls[0].text.contains(out));

        QCOMPARE(QFileInfo(out).size(), qint64(count * 512));
        QCOMPARE(fileHash(out), QCryptographicHash::hash(fileBytes(m_source, qint64(first * 512), qint64(count * 512)),
                                                         QCryptographicHash::Sha256)
                                    .toHex());
        QCOMPARE(tab.widget.currentIndex(), 2);
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Image created successfully"));
        QCOMPARE(tab.text("sReadedValLabel"), QString::number(count));
        QCOMPARE(tab.text("dWritedValLabel"), QString::number(count));
        QCOMPARE(tab.text("sBadValLabel"), QStringLiteral("0"));
        QCOMPARE(tab.text("dBadValLabel"), QStringLiteral("0"));
        QCOMPARE(tab.text("dNameValLabel"), QStringLiteral("copy.img"));
        QCOMPARE(tab.text("dPathValLabel"), m_dir);
        QVERIFY(tab.text("dSizeValLabel").startsWith(QString::number(count) + QStringLiteral(" (")));
        if (part == PART_INDEX_DRIVE) {
            QCOMPARE(tab.text("sTypeLabel"), QStringLiteral("Cylinders:"));
            QCOMPARE(tab.text("sTypeValLabel"), QString::number(count / 16065));
            QVERIFY(!tab.child<QLabel>("sPartitionSizeLabel")->isVisibleTo(&tab.widget));
        } else {
            QCOMPARE(tab.text("sTypeLabel"), QStringLiteral("Partition type:"));
            QCOMPARE(tab.text("sStartValLabel"), QString::number(first));
            QCOMPARE(tab.text("sEndValLabel"), QString::number(first + count - 1));
            QCOMPARE(tab.text("sModelValLabel"), drives.drive(0)->name_QS);
            QVERIFY(tab.child<QLabel>("sPartitionSizeLabel")->isVisibleTo(&tab.widget));
        }
        QVERIFY(tab.widget.isTabEnabled(0));
        QVERIFY(tab.widget.isTabEnabled(2));
        QFile::remove(out);
    }

    // A failing block device: the image loses its one bad sector only, and the Summary counts it.
    void theSummaryCountsTheBadSectorsOfAFailingDisk()
    {
        const QString backing = QDir(m_dir).filePath(QStringLiteral("failing.img"));
        QVERIFY(writePatternFile(backing, 1 << 20, 'f'));
        BadSectorDisk disk(backing, {300});
        REQUIRE_READY(disk);
        LoopDevice loop(disk.path(), true);
        REQUIRE_READY(loop);
        Drives drives;
        QVERIFY(drives.detect({loop.device()}));
        ImageTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.copyTo(m_dir, QStringLiteral("failing-copy.img")));

        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Error occurred - read from source drive"));
        QCOMPARE(tab.text("sReadedValLabel"), QStringLiteral("2047"));
        QCOMPARE(tab.text("sBadValLabel"), QStringLiteral("1"));
        QCOMPARE(tab.text("dWritedValLabel"), QStringLiteral("2048"));
        const QString out = QDir(m_dir).filePath(QStringLiteral("failing-copy.img"));
        QByteArray expected = fileBytes(backing, 0, 1 << 20);
        expected.replace(300 * 512, 512, QByteArray(512, '\0'));
        QVERIFY(fileBytes(out, 0, 2 << 20) == expected);
        QFile::remove(out);
    }

    // The source drive goes away five chunks into the copy: a pulled USB disk whose requests
    // fail with ENXIO, a dropped share or FUSE source (ENOTCONN), each refused request taking
    // 100 ms as a disk's own retries do, or a block device whose disk is gone (its size drops to
    // 0). The copy ends at once; the Summary names the sector, counts what was really read and
    // written, and calls the image file incomplete; the file holds exactly the bytes read.
    void aDriveThatGoesAwayEndsTheImageWhereItWent_data()
    {
        addLeavingDriveRows(QStringLiteral("The image file %1 is incomplete: 320.00 KB of 4.00 MB written."),
                            QStringLiteral("O arquivo de imagem %1 está incompleto: 320,00 KB de 4,00 MB escritos."));
    }
    void aDriveThatGoesAwayEndsTheImageWhereItWent()
    {
        QFETCH(int, error);
        QFETCH(QString, language);
        QFETCH(QString, result);
        QFETCH(QString, incomplete);
        const WindowLanguage window(language);
        const quint64 goneAt = 640;
        const QString backing = QDir(m_dir).filePath(QStringLiteral("leaving.img"));
        QVERIFY(writePatternFile(backing, 4 << 20, 'v'));
        const QByteArray bytes = fileBytes(backing, 0, 4 << 20);
        LeavingDrive source(backing, error);
        REQUIRE_READY(source);
        Drives drives;
        QVERIFY(drives.detect({source.path()}));
        QVERIFY(source.goAwayAt(goneAt));
        ImageTab tab(drives.hw(), drives.drive(0));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(tab.copyTo(m_dir, QStringLiteral("leaving-copy.img")));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        const QString out = QDir(m_dir).filePath(QStringLiteral("leaving-copy.img"));
        QCOMPARE(tab.text("resultLabel"), result);
        QCOMPARE(tab.text("resultReasonLabel"), incomplete.arg(out));
        QCOMPARE(tab.text("sReadedValLabel"), QString::number(goneAt));
        QCOMPARE(tab.text("sBadValLabel"), QStringLiteral("0"));
        QCOMPARE(tab.text("dWritedValLabel"), QString::number(goneAt));
        QCOMPARE(tab.text("dBadValLabel"), QStringLiteral("0"));
        QVERIFY(tab.text("dSizeValLabel").startsWith(QString::number(goneAt) + QStringLiteral(" (")));
        // Neither padded to the drive's size nor cut short of what was read.
        QVERIFY(fileBytes(out, 0, 8 << 20) == bytes.left(int(goneAt * 512)));
        QVERIFY2(source.requestsAfterVanish() <= 2, qPrintable(QString::number(source.requestsAfterVanish())));
        QFile::remove(out);
    }

    void cancelStopsTheCopy()
    {
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.drive(0));
        const QString out = QDir(m_dir).filePath(QStringLiteral("cancelled.img"));
        HeldTarget held(out);
        tab.choose(m_dir, QStringLiteral("cancelled.img"));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        QSignalSpy stopped(&tab.widget, &ImageWidget::m_stopActivity);
        tab.create();
        // While the copy runs only the Progress step can be shown.
        QCOMPARE(tab.widget.currentIndex(), 1);
        QVERIFY(!tab.widget.isTabEnabled(0));
        QVERIFY(!tab.widget.isTabEnabled(2));
        QVERIFY(held.waitUntilHeld());
        tab.child<QPushButton>("cancelPushButton")->click();
        held.releaseLater(0);
        QVERIFY(stopped.wait(120000));
        QCOMPARE(stopped[0][0].value<quint8>(), quint8(7));
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Stopped by user"));
        // The Summary names the file left incomplete and says how much of it was written.
        QVERIFY(tab.child<QLabel>("resultReasonLabel")->isVisibleTo(&tab.widget));
        QCOMPARE(tab.text("resultReasonLabel"),
                 QStringLiteral("The image file %1 is incomplete: 64.00 KB of 64.00 MB written.").arg(out));
        QVERIFY(tab.widget.isTabEnabled(0));
    }

    // A destination that fills up ends the copy at once and says how much it holds.
    void aFullDestinationEndsTheCopyWithBothSizes()
    {
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.drive(0));
        const QString out = QDir(m_dir).filePath(QStringLiteral("full.img"));
        FullTarget full(out, 1 << 20);
        QVERIFY(tab.copyTo(m_dir, QStringLiteral("full.img")));
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("The destination is full: %L1 of %L2 bytes written.")
                                              .arg(quint64(1) << 20)
                                              .arg(quint64(64) << 20));
        QVERIFY(tab.text("resultReasonLabel").endsWith(QStringLiteral("The image file %1 is incomplete.").arg(out)));
        QCOMPARE(full.writes(), 17); // 16 chunks, then the one that found no room
    }

    void refusedDestinationsLeaveEveryFileUnchanged_data()
    {
        QTest::addColumn<QString>("place"); // where the destination folder is
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("sourcePart"); // the whole drive, or this partition of it

        const QString badName =
            QStringLiteral("File name for destination image file cannot contain \"/\" and cannot be \".\" or \"..\".");
        const int drive = PART_INDEX_DRIVE;
        QTest::newRow("the source file") << "scratch" << "a.img" << NOT_ON_SOURCE << drive;
        QTest::newRow("a link to the source") << "scratch" << "link.img" << NOT_ON_SOURCE << drive;
        QTest::newRow("a folder on a loop mount of the source") << "loop" << "inside.img" << NOT_ON_SOURCE << drive;
        // Another partition of the disk a partition source lies on is refused too: the disk
        // being recovered is never written.
        QTest::newRow("a folder on another partition of the source's disk") << "loop" << "inside.img" << NOT_ON_SOURCE << 1;
        QTest::newRow("an existing file, answered No") << "scratch" << "other.img" << "" << drive;
        QTest::newRow("a destination too small")
            << "tmpfs" << "big.img" << "Destination object too small: 1.00 MB free, 64.00 MB needed." << drive;
        QTest::newRow("no name") << "scratch" << "" << "Write file name for destination image file." << drive;
        QTest::newRow("dot") << "scratch" << "." << badName << drive;
        QTest::newRow("dot dot") << "scratch" << ".." << badName << drive;
        QTest::newRow("a slash") << "scratch" << "sub/x.img" << badName << drive;
    }

    void refusedDestinationsLeaveEveryFileUnchanged()
    {
        QFETCH(QString, place);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(int, sourcePart);

        const QString link = QDir(m_dir).filePath(QStringLiteral("link.img"));
        const QString other = QDir(m_dir).filePath(QStringLiteral("other.img"));
        QFile::remove(link);
        QVERIFY(QFile::link(m_source, link));
        QVERIFY(writePatternFile(other, 3 * 512, 'o'));
        QDir(m_dir).mkdir(QStringLiteral("sub"));

        Drives drives;
        QVERIFY(drives.detect({m_source}));
        Mounts mounts;
        QString folder = m_dir;
        if (place == QLatin1String("loop")) {
            // The Linux partition of the disk holds ext2; mounted read-only, so only the tab writes.
            folder = QDir(m_dir).filePath(QStringLiteral("loopmount"));
            QDir().mkpath(folder);
            const QString device = mounts.attach(m_source, 104448ull * 512, 8192ull * 512);
            if (device.isEmpty())
                QSKIP("FIXTURE-MISSING: no loop device can be attached here");
            if (!mounts.mount({QStringLiteral("-o"), QStringLiteral("ro"), device}, folder))
                QSKIP("FIXTURE-MISSING: cannot mount the ext2 partition of the disk image here");
        } else if (place == QLatin1String("tmpfs")) {
            folder = QDir(m_dir).filePath(QStringLiteral("small"));
            QDir().mkpath(folder);
            if (!mounts.mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=1m"), QStringLiteral("tmpfs")},
                              folder))
                QSKIP("FIXTURE-MISSING: cannot mount a small tmpfs here");
        }
        const QByteArray sourceHash = fileHash(m_source);
        const QByteArray otherHash = fileHash(other);
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

        ImageTab tab(drives.hw(), sourcePart == PART_INDEX_DRIVE ? drives.drive(0) : drives.partition(0, quint8(sourcePart)),
                     sourcePart == PART_INDEX_DRIVE ? nullptr : drives.drive(0));
        tab.choose(folder, name);
        ScriptedPrompter prompter;
        QSignalSpy started(&tab.widget, &ImageWidget::m_startActivity);
        tab.create();
        QTest::qWait(50);

        QCOMPARE(started.size(), 0);
        QCOMPARE(prompter.calls.size(), 1);
        if (message.isEmpty()) {
            // Asked, naming the file, with No as the default; the answer was No.
            QCOMPARE(prompter.calls[0].icon, QMessageBox::Question);
            QCOMPARE(prompter.calls[0].defaultButton, QMessageBox::No);
            QVERIFY(prompter.calls[0].text.contains(other));
        } else {
            QCOMPARE(prompter.calls[0].icon, QMessageBox::Warning);
            QCOMPARE(prompter.calls[0].title, QStringLiteral("Create image"));
            QCOMPARE(prompter.calls[0].text, message);
        }
        QCOMPARE(tab.widget.currentIndex(), 0);
        QCOMPARE(fileHash(m_source), sourceHash);
        QCOMPARE(fileHash(other), otherHash);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    }

    // A translated column title longer than its share of the folder list is shown whole; the
    // name column gives up the room.
    void longColumnTitlesAreShownWhole()
    {
        const OneTextTranslator titles("QFileSystemModel", "Size", QStringLiteral("Tamanho"));
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.drive(0));
        tab.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab.widget));
        auto* view = tab.child<QTreeView>("dirTreeView");
        QHeaderView* header = view->header();
        QCOMPARE(header->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Tamanho"));
        QVERIFY2(header->sectionSize(1) >= header->sectionSizeHint(1),
                 qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(1)).arg(header->sectionSizeHint(1))));
        QVERIFY(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) <= view->width() * 65 / 100 + 1);
    }

    // The folder list dates its files in the window's language, not the system's.
    void folderDatesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("date");
        QTest::newRow("English") << "en" << "12/18/26 3:04 PM";
        QTest::newRow("Portuguese") << "pt" << "18/12/2026 15:04";
    }
    void folderDatesFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, date);
        const WindowLanguage window(language);
        const QString file = QDir(m_dir).filePath(QStringLiteral("dated-%1.img").arg(language));
        QVERIFY(writePatternFile(file, 512, 'd'));
        {
            QFile dated(file);
            QVERIFY(dated.open(QIODevice::ReadWrite));
            QVERIFY(dated.setFileTime(QDateTime(QDate(2026, 12, 18), QTime(15, 4)), QFileDevice::FileModificationTime));
        }
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.drive(0));
        auto* model = qobject_cast<QFileSystemModel*>(tab.child<QTreeView>("dirTreeView")->model());
        QModelIndex index;
        QTRY_VERIFY((index = model->index(file)).isValid() && model->lastModified(index).isValid());
        const QString shown = index.sibling(index.row(), 3).data().toString();
        QFile::remove(file);
        QCOMPARE(shown, date);
    }

    // What the copy thread found wrong with the destination reaches the Summary in the
    // window's language, the system's error included.
    void theSummarySaysWhyInTheWindowsLanguage()
    {
        const WindowLanguage window(QStringLiteral("pt"));
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.drive(0));
        const QString out = QDir(m_dir).filePath(QStringLiteral("refused.img"));
        platform::registerVirtualTarget(out, [] { return std::unique_ptr<platform::WriteTarget>(); });
        const bool ended = tab.copyTo(m_dir, QStringLiteral("refused.img"));
        platform::unregisterVirtualTarget(out);
        QVERIFY(ended);
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Ocorreu um erro - não é possível abrir o arquivo de destino"));
        QCOMPARE(tab.text("resultReasonLabel"), QStringLiteral("%1: Erro de entrada/saída").arg(out));
    }

    void movingToProgressAsksLikeTheButton()
    {
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.drive(0));
        tab.choose(m_dir, QStringLiteral("viatab"));
        ScriptedPrompter prompter;
        QSignalSpy started(&tab.widget, &ImageWidget::m_startActivity);
        tab.widget.setCurrentIndex(1);
        QCOMPARE(prompter.calls.size(), 1);
        QCOMPARE(prompter.calls[0].text.contains(QStringLiteral("Proceed with image?")), true);
        QCOMPARE(started.size(), 0);
        QCOMPARE(tab.widget.currentIndex(), 0);
        QCOMPARE(tab.child<QLineEdit>("nameLineEdit")->text(), QStringLiteral("viatab"));
        QVERIFY(!QFile::exists(QDir(m_dir).filePath(QStringLiteral("viatab.img"))));
    }

    void presentationIsTheLocalPageAndStopsWithTheStep()
    {
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.partition(0, 1), drives.drive(0));
        tab.choose(m_dir, QStringLiteral("shown.img"));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        QSignalSpy stopped(&tab.widget, &ImageWidget::m_stopActivity);
        tab.create();
        QVERIFY(stopped.wait(120000));
        QFile::remove(QDir(m_dir).filePath(QStringLiteral("shown.img")));

        tab.widget.setCurrentIndex(1); // back from Summary: no question
        QCOMPARE(prompter.calls.size(), 1);
        auto* stack = tab.child<QStackedWidget>("ImageStackedWidget");
        auto* view = tab.child<QWebView>("ImageWebView");
        tab.child<QPushButton>("ImageFlashPushButton")->click();
        QCOMPARE(stack->currentWidget(), tab.child<QWidget>("ImageFlashPage"));
        QCOMPARE(view->page()->mainFrame()->requestedUrl(), QUrl(QStringLiteral("qrc:/web/presentation.html")));
        QVERIFY(!view->page()->settings()->testAttribute(QWebSettings::PluginsEnabled));
        tab.widget.setCurrentIndex(0);
        QCOMPARE(stack->currentWidget(), tab.child<QWidget>("ImagePage"));
        QCOMPARE(view->page()->mainFrame()->requestedUrl(), QUrl()); // a fresh page: the presentation is gone
    }

    // A detection frees every record; the tab must notice, whether or not the window handed
    // it a null source first (the sanitizer build shows any read of a freed record).
    void sourceGoneAfterDetectionIsRefused_data()
    {
        QTest::addColumn<bool>("handedNull");
        QTest::newRow("source handed back as null") << true;
        QTest::newRow("source left from before") << false;
    }

    void sourceGoneAfterDetectionIsRefused()
    {
        QFETCH(bool, handedNull);
        Drives drives;
        QVERIFY(drives.detect({m_source}));
        ImageTab tab(drives.hw(), drives.partition(0, 1), drives.drive(0));
        if (handedNull)
            tab.widget.m_setSourceDrive_v(nullptr, nullptr);
        QVERIFY(drives.detect({QDir(m_dir).filePath(QStringLiteral("missing.img"))}));
        QCOMPARE(drives.hw()->m_getDriveCount_u8(), quint8(0));

        tab.choose(m_dir, QStringLiteral("nothing"));
        ScriptedPrompter prompter;
        tab.create();
        QCOMPARE(prompter.messages(), QStringList{QStringLiteral("Select source device.")});
        QVERIFY(!QFile::exists(QDir(m_dir).filePath(QStringLiteral("nothing.img"))));
    }
};

QTEST_MAIN(ImageTabTest)
#include "tst_imagetab.moc"
