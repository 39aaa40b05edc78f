// The Drive Clone tab end to end on image files standing in for drives: clones that write
// exactly the source's sectors where they belong, destinations that are never offered (every
// other path of the source), refusals that leave both drives unchanged, sources and rows gone
// after a new detection, the destination as named when the window closes during a clone, a
// destination that refuses sectors, and a source drive that goes away during the clone.
#include "ui/copy/CloneWidget.h"

#include "engine/drive/ImageThread.h"
#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/ToolRun.h"
#include "tests/copyui/CopyTabHarness.h"
#include "tests/uicommon/OneTextTranslator.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowLanguage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <cerrno>
#include <memory>

using namespace copyui;

namespace {

constexpr qint64 DISK_SIZE = 64 << 20; // the fixture disk

} // namespace

class CloneTabTest : public QObject {
    Q_OBJECT

    QString m_dir;
    QString m_disk;
    QString m_source;

    QString path(const char* name) const { return QDir(m_dir).filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        initAppResources();
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        m_disk = disk;
        m_dir = fixtures::scratchDir();
        m_source = path("a.img");
        QVERIFY(copyFile(disk, m_source));
        QCOMPARE(QFileInfo(m_source).size(), DISK_SIZE);
    }

    void cloneWritesTheSourceSectorsAndNothingElse_data()
    {
        QTest::addColumn<bool>("ontoPartition");
        QTest::newRow("drive onto a larger drive") << false;
        QTest::newRow("partition onto a partition of another disk") << true;
    }

    void cloneWritesTheSourceSectorsAndNothingElse()
    {
        QFETCH(bool, ontoPartition);
        const QString target = path("b.img");
        // Another disk with the same table (partition 0 of the source goes onto partition 1
        // of it, whose content differs), or a larger drive holding a pattern.
        if (ontoPartition)
            QVERIFY(copyFile(m_disk, target));
        else
            QVERIFY(writePatternFile(target, DISK_SIZE + (16 << 20), 'b'));
        Drives drives;
        QVERIFY(drives.detect({m_source, target}));
        DRIVE_INFO* source = ontoPartition ? drives.partition(0, 0) : drives.drive(0);
        DRIVE_INFO* destination = ontoPartition ? drives.partition(1, 1) : drives.drive(1);
        QVERIFY(source && destination);
        const qint64 from = ontoPartition ? qint64(source->startSector_u64) * 512 : 0;
        const qint64 to = ontoPartition ? qint64(destination->startSector_u64) * 512 : 0;
        const qint64 length = qint64(source->sectorCount_u64) * 512;
        QByteArray wanted = fileBytes(target, 0, QFileInfo(target).size());
        wanted.replace(int(to), int(length), fileBytes(m_source, from, length));

        CloneTab tab(drives.hw(), source, ontoPartition ? drives.drive(0) : nullptr);
        QVERIFY(tab.choose(destination));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        QSignalSpy started(&tab.widget, &CloneWidget::m_startActivity);
        QSignalSpy stopped(&tab.widget, &CloneWidget::m_stopActivity);
        QSignalSpy refresh(&tab.widget, &CloneWidget::m_refreshDriveList);
        tab.clone();
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].value<quint8>(), quint8(8));
        QVERIFY(stopped.wait(120000));
        QCOMPARE(stopped[0][0].value<quint8>(), quint8(8));
        QCOMPARE(refresh.size(), 1);

        // The question named what is overwritten, with No as the default.
        QCOMPARE(prompter.calls.size(), 1);
        const ScriptedPrompter::Call& asked = prompter.calls[0];
        QCOMPARE(asked.title, QStringLiteral("Clone start"));
        QCOMPARE(asked.defaultButton, QMessageBox::No);
        const DRIVE_INFO* device = drives.drive(1);
        QVERIFY(asked.text.contains(QStringLiteral("Model: ") + device->name_QS));
        QVERIFY(asked.text.contains(QStringLiteral("Serial number: ") + device->serial_QS));
        QVERIFY(asked.text.contains(QStringLiteral("Path: ") + target));
        QVERIFY(asked.text.contains(QStringLiteral("Size: %1 (").arg(destination->sectorCount_u64)));
        QCOMPARE(asked.text.contains(QStringLiteral("Partition: ") + destination->name_QS), ontoPartition);

        QCOMPARE(fileHash(target), QCryptographicHash::hash(wanted, QCryptographicHash::Sha256).toHex());
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Drive clone created successfully"));
        QCOMPARE(tab.text("sReadedValLabel"), QString::number(length / 512));
        QCOMPARE(tab.text("dWritedValLabel"), QString::number(length / 512));
        QCOMPARE(tab.text("sBadValLabel"), QStringLiteral("0"));
        QCOMPARE(tab.text("dBadValLabel"), QStringLiteral("0"));
        QCOMPARE(tab.text("dModelValLabel"), device->name_QS);
        if (ontoPartition) {
            QCOMPARE(tab.text("dTypeLabel"), QStringLiteral("Partition type:"));
            QCOMPARE(tab.text("dStartValLabel"), QString::number(destination->startSector_u64));
            QCOMPARE(tab.text("dEndValLabel"),
                     QString::number(destination->startSector_u64 + destination->sectorCount_u64 - 1));
        } else {
            QCOMPARE(tab.text("dTypeLabel"), QStringLiteral("Cylinders:"));
        }
        QCOMPARE(tab.widget.currentIndex(), 2);
    }

    // A destination drive that refuses two sectors: the Summary counts them as not written, and
    // every other sector holds the source's.
    void theSummaryCountsTheSectorsTheDestinationRefused()
    {
        const QString target = path("b.img");
        QVERIFY(writePatternFile(target, DISK_SIZE, 'w'));
        const QVector<quint64> refused{300, 2000};
        BadSectorDisk disk(target, {}, refused, BadSectorDisk::Backing::Copy, 0, BadSectorDisk::Failure::WholeRequest);
        REQUIRE_READY(disk);
        LoopDevice loop(disk.path(), false);
        REQUIRE_READY(loop);
        Drives drives;
        QVERIFY(drives.detect({m_source, loop.device()}));
        CloneTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.cloneOnto(drives.drive(1)));

        const qint64 sectors = DISK_SIZE / 512;
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Error occurred - write to destination file"));
        QCOMPARE(tab.text("sReadedValLabel"), QString::number(sectors));
        QCOMPARE(tab.text("sBadValLabel"), QStringLiteral("0"));
        QCOMPARE(tab.text("dWritedValLabel"), QString::number(sectors - refused.size()));
        QCOMPARE(tab.text("dBadValLabel"), QString::number(refused.size()));
        QByteArray wanted = fileBytes(m_source, 0, DISK_SIZE);
        const QByteArray before = fileBytes(target, 0, DISK_SIZE);
        for (quint64 s : refused)
            wanted.replace(int(s * 512), 512, before.mid(int(s * 512), 512));
        QCOMPARE(fileHash(disk.backingPath()), QCryptographicHash::hash(wanted, QCryptographicHash::Sha256).toHex());
    }

    // A failing source cloned onto a drive that refuses a sector (the FUSE disk under both): the
    // refusal is met first, then an unreadable sector, or the source goes away. The headline
    // names what left the copy incomplete in the most important way (the destination's failure,
    // which the copy could have been spared; an end before the last sector before that), and
    // the Summary tells the other failure too, in the window's language.
    void theHeadlineNamesTheWorstFailureAndTheSummaryTheOther_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("gone"); // the source goes away at sector 640
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("notes"); // %1: the destination
        QTest::newRow("English, a sector unreadable") << "en" << false << "Error occurred - write to destination file"
                                                      << QStringList{"Sectors that could not be read from the source: 1. "
                                                                     "The copy holds zeros in their place."};
        QTest::newRow("Portuguese, a sector unreadable")
            << "pt" << false << "Ocorreu um erro - falha na escrita no destino"
            << QStringList{"Setores que não puderam ser lidos da origem: 1. A cópia tem zeros no lugar deles."};
        QTest::newRow("English, the source gone")
            << "en" << true << "The drive stopped answering (it may have been disconnected) at sector 640."
            << QStringList{"The destination %1 is incomplete: 319.50 KB of 1.00 MB written.",
                           "Sectors that could not be written to the destination: 1."};
    }
    void theHeadlineNamesTheWorstFailureAndTheSummaryTheOther()
    {
        QFETCH(QString, language);
        QFETCH(bool, gone);
        QFETCH(QString, result);
        QFETCH(QStringList, notes);
        const WindowLanguage window(language);
        const qint64 size = 1 << 20;
        const quint64 unreadable = 1500, unwritable = 300, goneAt = 640;
        const QString backing = path("failing.img");
        const QString target = path("b.img");
        QVERIFY(writePatternFile(backing, size, 'r'));
        QVERIFY(writePatternFile(target, size, 'w'));
        std::unique_ptr<BadSectorDisk> failing;
        std::unique_ptr<LeavingDrive> leaving;
        if (gone) {
            leaving = std::make_unique<LeavingDrive>(backing, ENXIO);
            REQUIRE_READY(*leaving);
        } else {
            failing = std::make_unique<BadSectorDisk>(backing, QVector<quint64>{unreadable});
            REQUIRE_READY(*failing);
        }
        BadSectorDisk destination(target, {}, {unwritable}, BadSectorDisk::Backing::Copy, 0,
                                  BadSectorDisk::Failure::WholeRequest);
        REQUIRE_READY(destination);
        LoopDevice loop(destination.path(), false);
        REQUIRE_READY(loop);
        Drives drives;
        QVERIFY(drives.detect({gone ? leaving->path() : failing->path(), loop.device()}));
        if (gone)
            QVERIFY(leaving->goAwayAt(goneAt));
        CloneTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.cloneOnto(drives.drive(1)));

        QCOMPARE(tab.text("resultLabel"), result);
        const QString named = QStringLiteral("%1 (%2)").arg(drives.drive(1)->name_QS, loop.device());
        QCOMPARE(tab.text("resultReasonLabel").split(QLatin1Char('\n')), notes.replaceInStrings(QStringLiteral("%1"), named));
        QCOMPARE(tab.text("sBadValLabel"), QStringLiteral("%1").arg(gone ? 0 : 1));
        QCOMPARE(tab.text("dBadValLabel"), QStringLiteral("1"));
        // Every other sector the source gave is on the destination; after where the source
        // went, the destination keeps its own.
        const qint64 copied = gone ? qint64(goneAt * 512) : size;
        const QByteArray before = fileBytes(target, 0, size);
        QByteArray wanted = fileBytes(backing, 0, copied) + before.mid(int(copied));
        if (!gone)
            wanted.replace(int(unreadable * 512), 512, QByteArray(512, '\0'));
        wanted.replace(int(unwritable * 512), 512, before.mid(int(unwritable * 512), 512));
        QCOMPARE(fileHash(destination.backingPath()), QCryptographicHash::hash(wanted, QCryptographicHash::Sha256).toHex());
    }

    // The source drive goes away five chunks into the clone (every request failing with ENXIO
    // or ENOTCONN, each taking 100 ms; or a block device whose disk is gone, its size dropping
    // to 0): the clone ends at once, the Summary names the sector with the true figures and
    // calls the destination incomplete, and the destination holds the source's sectors up to
    // there and its own bytes after them, never zeros.
    void aDriveThatGoesAwayEndsTheCloneWhereItWent_data()
    {
        addLeavingDriveRows(QStringLiteral(" is incomplete: 320.00 KB of 4.00 MB written."),
                            QStringLiteral(" está incompleto: 320,00 KB de 4,00 MB escritos."));
    }
    void aDriveThatGoesAwayEndsTheCloneWhereItWent()
    {
        QFETCH(int, error);
        QFETCH(QString, language);
        QFETCH(QString, result);
        QFETCH(QString, incomplete);
        const WindowLanguage window(language);
        const quint64 goneAt = 640;
        const qint64 size = 4 << 20;
        const QString backing = path("leaving.img");
        const QString target = path("b.img");
        QVERIFY(writePatternFile(backing, size, 'v'));
        QVERIFY(writePatternFile(target, size, 'w'));
        const QByteArray bytes = fileBytes(backing, 0, size);
        const QByteArray before = fileBytes(target, 0, size);
        LeavingDrive source(backing, error);
        REQUIRE_READY(source);
        Drives drives;
        QVERIFY(drives.detect({source.path(), target}));
        QVERIFY(source.goAwayAt(goneAt));
        CloneTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.choose(drives.drive(1)));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        QSignalSpy stopped(&tab.widget, &CloneWidget::m_stopActivity);
        QElapsedTimer clock;
        clock.start();
        tab.clone();
        QVERIFY(stopped.wait(120000));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(tab.text("resultLabel"), result);
        QVERIFY2(tab.text("resultReasonLabel").endsWith(incomplete), qPrintable(tab.text("resultReasonLabel")));
        QVERIFY(tab.text("resultReasonLabel").contains(target));
        QCOMPARE(tab.text("sReadedValLabel"), QString::number(goneAt));
        QCOMPARE(tab.text("sBadValLabel"), QStringLiteral("0"));
        QCOMPARE(tab.text("dWritedValLabel"), QString::number(goneAt));
        QCOMPARE(tab.text("dBadValLabel"), QStringLiteral("0"));
        const QByteArray after = fileBytes(target, 0, 2 * size);
        QCOMPARE(after.size(), int(size));
        QVERIFY(after.left(int(goneAt * 512)) == bytes.left(int(goneAt * 512)));
        QVERIFY(after.mid(int(goneAt * 512)) == before.mid(int(goneAt * 512)));
        QVERIFY2(source.requestsAfterVanish() <= 2, qPrintable(QString::number(source.requestsAfterVanish())));
    }

    void refusalsLeaveBothDrivesUnchanged_data()
    {
        QTest::addColumn<QString>("change"); // what happens to b.img before the button is pressed
        QTest::addColumn<QString>("message");
        // Both sizes as sector counts: one sector apart, the sizes in MB alone look the same.
        QTest::newRow("one sector smaller")
            << "smaller"
            << QStringLiteral("Destination device is too small: 131071 (64.00 MB) available, 131072 (64.00 MB) needed.")
                   .replace(QStringLiteral(" MB"), QString(QChar::Nbsp) + QStringLiteral("MB"));
        QTest::newRow("answered No") << "" << "";
        QTest::newRow("turned into a link to the source since listed") << "link" << "You cannot clone on source device.";
    }

    void refusalsLeaveBothDrivesUnchanged()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        const QString target = path("b.img");
        QFile::remove(target);
        QVERIFY(writePatternFile(target, change == QLatin1String("smaller") ? DISK_SIZE - 512 : DISK_SIZE, 'r'));
        Drives drives;
        QVERIFY(drives.detect({m_source, target}));
        CloneTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.choose(drives.drive(1)));
        if (change == QLatin1String("link")) {
            QVERIFY(QFile::remove(target));
            QVERIFY(QFile::link(m_source, target));
        }
        const QByteArray sourceHash = fileHash(m_source);
        const QByteArray targetHash = fileHash(target);

        ScriptedPrompter prompter;
        QSignalSpy started(&tab.widget, &CloneWidget::m_startActivity);
        tab.clone();
        QTest::qWait(50);
        QCOMPARE(started.size(), 0);
        QCOMPARE(prompter.calls.size(), 1);
        if (message.isEmpty()) {
            QCOMPARE(prompter.calls[0].icon, QMessageBox::Question);
        } else {
            QCOMPARE(prompter.calls[0].title, QStringLiteral("Drive clone"));
            QCOMPARE(prompter.calls[0].text, message);
        }
        QCOMPARE(tab.widget.currentIndex(), 0);
        QCOMPARE(fileHash(m_source), sourceHash);
        QCOMPARE(fileHash(target), targetHash);
        QFile::remove(target);
    }

    // A destination with a mounted file system is marked in the list with the reason, and
    // refused before the question; once unmounted it is asked for again.
    void aDestinationInUseIsRefusedBeforeTheQuestion()
    {
        const QString ext = path("ext.img");
        const QString mnt = path("mnt");
        QFile::remove(ext);
        QVERIFY(QDir().mkpath(mnt));
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("80M"), ext})
            || !runTool(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), ext}))
            QSKIP("FIXTURE-MISSING: mkfs.ext2 is not available");
        Drives drives;
        QVERIFY(drives.detect({m_source, ext}));
        CloneTab tab(drives.hw(), drives.drive(0));
        ScriptedPrompter prompter;
        QByteArray extHash;
        {
            Mounts mounts;
            const QString loop = mounts.attach(ext);
            if (loop.isEmpty())
                QSKIP("FIXTURE-MISSING: no loop device can be attached here");
            if (!mounts.mount({QStringLiteral("-o"), QStringLiteral("ro"), loop}, mnt))
                QSKIP("FIXTURE-MISSING: cannot mount an ext2 loop device here");
            extHash = fileHash(ext);
            const QString inUse = QStringLiteral("%1 is mounted on %2").arg(loop, mnt);

            // The list is filled when the source is chosen: the drive is there, greyed, its
            // tool tip and the line under the list saying why.
            tab.widget.m_setSourceDrive_v(drives.drive(0), nullptr);
            QVERIFY(tab.choose(drives.drive(1)));
            const QModelIndex row = tab.list()->currentIndex();
            QCOMPARE(row.data(Qt::ToolTipRole).toString(), inUse);
            QVERIFY(row.sibling(row.row(), 2).data(Qt::ForegroundRole).isValid());
            QVERIFY(widgetNamed<QLabel>(&tab.widget, "destUseLabel")->isVisibleTo(&tab.widget));
            QVERIFY(tab.text("destUseLabel").contains(inUse));

            tab.clone();
            QCOMPARE(prompter.calls.size(), 1);
            QCOMPARE(prompter.calls[0].icon, QMessageBox::Warning);
            QCOMPARE(prompter.calls[0].title, QStringLiteral("Drive clone"));
            QVERIFY2(prompter.calls[0].text.contains(inUse), qPrintable(prompter.calls[0].text));
            QCOMPARE(tab.widget.currentIndex(), 0);
        }
        QCOMPARE(fileHash(ext), extHash);
        // Unmounted since the list was filled: the question comes (answered No).
        prompter.clear();
        tab.clone();
        QCOMPARE(prompter.calls.size(), 1);
        QCOMPARE(prompter.calls[0].icon, QMessageBox::Question);
        QCOMPARE(fileHash(ext), extHash);
        QFile::remove(ext);
    }

    // Cancel leaves the destination incomplete, and the Summary says so and how much was written.
    void cancelTellsTheDestinationIsIncomplete()
    {
        HeldCopy clone;
        QVERIFY(clone.start(HeldCopy::Clone, m_source, path("b.img"), 'c'));
        CloneTab& tab = *clone.clone;
        QSignalSpy stopped(&tab.widget, &CloneWidget::m_stopActivity);
        widgetNamed<QPushButton>(&tab.widget, "cancelPushButton")->click();
        clone.held->releaseLater(0);
        QVERIFY(stopped.wait(120000));
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Stopped by user"));
        QCOMPARE(tab.text("resultReasonLabel"),
                 QStringLiteral("The destination %1 (%2) is incomplete: 64.00 KB of 64.00 MB written.")
                     .arg(clone.drives.drive(1)->name_QS, path("b.img")));
    }

    // Cancel pressed while the last write is under way stops nothing: every sector was read
    // and written, and the Summary says the clone is complete.
    void cancelAfterTheLastSectorsLeavesACompleteClone()
    {
        const QString source = path("one-chunk.img");
        const QString target = path("one-chunk-target.img");
        QVERIFY(writePatternFile(source, IMAGE_CHUNK_SIZE, 'o'));
        QVERIFY(writePatternFile(target, IMAGE_CHUNK_SIZE, 'p'));
        Drives drives;
        QVERIFY(drives.detect({source, target}));
        CloneTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.choose(drives.drive(1)));
        HeldTarget held(target);
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        QSignalSpy stopped(&tab.widget, &CloneWidget::m_stopActivity);
        tab.clone();
        QVERIFY(held.waitUntilHeld());
        widgetNamed<QPushButton>(&tab.widget, "cancelPushButton")->click();
        held.releaseLater(0);
        QVERIFY(stopped.wait(120000));
        QCOMPARE(tab.text("resultLabel"), QStringLiteral("Drive clone created successfully"));
        QCOMPARE(tab.text("resultReasonLabel"), QString());
        QCOMPARE(tab.text("dWritedValLabel"), QStringLiteral("128"));
        QCOMPARE(tab.text("dBadValLabel"), QStringLiteral("0"));
    }

    // Every path that reaches the source's bytes is left out, whichever of them is the source.
    void otherPathsOfTheSourceAreNotOffered_data()
    {
        QTest::addColumn<int>("sourceDrive");
        QTest::addColumn<int>("sourcePart");
        QTest::newRow("the image file") << 0 << int(PART_INDEX_DRIVE);
        QTest::newRow("a partition of it") << 0 << 2;
        QTest::newRow("a link to it") << 2 << int(PART_INDEX_DRIVE);
        QTest::newRow("a loop device over it") << 3 << int(PART_INDEX_DRIVE);
    }

    void otherPathsOfTheSourceAreNotOffered()
    {
        QFETCH(int, sourceDrive);
        QFETCH(int, sourcePart);
        const QString target = path("b.img");
        const QString link = path("link.img");
        QVERIFY(writePatternFile(target, 1 << 20, 'n'));
        QFile::remove(link);
        QVERIFY(QFile::link(m_source, link));
        Mounts mounts;
        QStringList paths{m_source, target, link};
        if (sourceDrive == 3) {
            const QString loop = mounts.attach(m_source);
            if (loop.isEmpty())
                QSKIP("FIXTURE-MISSING: no loop device can be attached here");
            paths << loop;
        }
        Drives drives;
        QVERIFY(drives.detect(paths));
        QCOMPARE(drives.hw()->m_getDriveCount_u8(), quint8(paths.size()));
        DRIVE_INFO* source = sourcePart == PART_INDEX_DRIVE ? drives.drive(quint8(sourceDrive))
                                                            : drives.partition(quint8(sourceDrive), quint8(sourcePart));
        QVERIFY(source);
        CloneTab tab(drives.hw(), source, sourcePart == PART_INDEX_DRIVE ? nullptr : drives.drive(quint8(sourceDrive)));
        QCOMPARE(tab.offered(), QStringList{target});

        // With b.img the source, the disk is offered with its partitions under it.
        tab.widget.m_setSourceDrive_v(drives.drive(1), nullptr);
        const QStringList offered = tab.offered();
        QVERIFY(offered.contains(m_source));
        QVERIFY(offered.contains(m_source + QStringLiteral("#0")));
        QVERIFY(!offered.contains(target));
    }

    void sourceGoneAfterDetectionIsRefused_data()
    {
        QTest::addColumn<bool>("handedNull");
        QTest::newRow("source handed back as null") << true;
        QTest::newRow("source and rows left from before") << false;
    }

    void sourceGoneAfterDetectionIsRefused()
    {
        QFETCH(bool, handedNull);
        const QString target = path("b.img");
        QVERIFY(writePatternFile(target, DISK_SIZE, 'g'));
        Drives drives;
        QVERIFY(drives.detect({m_source, target}));
        CloneTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.choose(drives.drive(1)));
        if (handedNull) {
            tab.widget.m_setSourceDrive_v(nullptr, nullptr);
            QCOMPARE(tab.offered().size(), 0);
        }
        QVERIFY(drives.detect({path("missing.img")}));
        QCOMPARE(drives.hw()->m_getDriveCount_u8(), quint8(0));
        const QByteArray targetHash = fileHash(target);

        ScriptedPrompter prompter;
        tab.clone();
        QCOMPARE(prompter.messages(),
                 handedNull ? QStringList() : QStringList{QStringLiteral("Select source device.")});
        // The drive tree then hands over what the new detection found: nothing. Moving on to
        // Progress says what is missing.
        tab.widget.m_setSourceDrive_v(nullptr, nullptr);
        prompter.clear();
        tab.clone();
        tab.widget.setCurrentIndex(1);
        QCOMPARE(prompter.messages(), QStringList{QStringLiteral("Select destination device.")});
        QCOMPARE(tab.widget.currentIndex(), 0);
        QCOMPARE(fileHash(target), targetHash);
    }

    // No destination is chosen for the user: Clone drive waits for a row picked in the list,
    // and its tool tip says so; a list with nothing in it says that instead.
    void noDestinationIsChosenForTheUser()
    {
        const QString target = path("b.img");
        QVERIFY(writePatternFile(target, DISK_SIZE, 'h'));
        Drives drives;
        QVERIFY(drives.detect({m_source, target}));
        CloneTab tab(drives.hw(), drives.drive(0));
        auto* button = widgetNamed<QPushButton>(&tab.widget, "cloneDrivePushButton");
        QCOMPARE(tab.offered(), QStringList{target});
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Choose the drive or partition to clone onto in the list above."));
        // The list taking the focus makes its first row current; that chooses nothing.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(tab.list(), &focus);
        QVERIFY(tab.list()->currentIndex().isValid());
        QVERIFY(!button->isEnabled());

        ScriptedPrompter prompter;
        QVERIFY(tab.choose(drives.drive(1)));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(), QString());
        tab.clone();
        QCOMPARE(prompter.calls.size(), 1);
        QCOMPARE(prompter.calls[0].icon, QMessageBox::Question); // answered No

        // Another source refills the list, without a choice; with no other drive it is empty.
        tab.widget.m_setSourceDrive_v(drives.drive(0), nullptr);
        QVERIFY(!button->isEnabled());
        tab.widget.m_setSourceDrive_v(nullptr, nullptr);
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("There is no drive in the list to clone onto."));
    }

    // The question on closing and the warning after it name the destination as the drive tree
    // does: in the window's language, not by the engine's made-up English name.
    void closingNamesTheDestinationInTheWindowsLanguage()
    {
        const QString target = path("b.img");
        QVERIFY(writePatternFile(target, DISK_SIZE, 'l'));
        // A loop device tells no model: detection names it "Drive 1".
        Mounts mounts;
        const QString loop = mounts.attach(target);
        if (loop.isEmpty())
            QSKIP("FIXTURE-MISSING: no loop device can be attached here");
        Drives drives;
        QVERIFY(drives.detect({m_source, loop}));
        DRIVE_INFO* destination = drives.drive(1);
        QVERIFY(destination);
        QCOMPARE(destination->name_QS, QStringLiteral("Drive 1"));
        OneTextTranslator translator("DisplayNames", "Drive %1", QStringLiteral("Unidade %1"));

        CloneTab tab(drives.hw(), drives.drive(0));
        QVERIFY(tab.choose(destination));
        HeldTarget held(loop);
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);
        tab.clone();
        QVERIFY(held.waitUntilHeld());

        prompter.clear();
        prompter.answer(QMessageBox::No);
        QVERIFY(!tab.widget.m_confirmClose_b());
        const QString question = prompter.calls.value(0).text;
        prompter.clear();
        held.releaseLater(200);
        tab.widget.m_stopAndWait_v();
        QCOMPARE(prompter.messages().size(), 1);
        const QStringList texts{question, prompter.messages().value(0)};
        for (const QString& text : texts)
            QVERIFY2(text.contains(QStringLiteral("Unidade 1 (%1)").arg(loop)), qPrintable(text));
    }
};

QTEST_MAIN(CloneTabTest)
#include "tst_clonetab.moc"
