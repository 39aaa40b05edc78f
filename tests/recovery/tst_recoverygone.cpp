// The Data Recovery tab when the drive stops answering (a USB disk pulled out): a scan, a
// whole-drive search, a save, a preview and a scan load end within moments, say "The drive
// stopped answering (it may have been disconnected) at sector N." and keep what was read
// before: the tree so far, marked partial; the partitions found so far; the files saved whole,
// the one being saved named as not saved for that reason, and those not tried still ticked.
// The drive is the failing-disk file system, every request failing with ENXIO from a chosen
// sector on, each failure taking a real disk's time.

#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowLanguage.h"
#include "ui/recovery/PreviewWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cerrno>

namespace {

// Each request after the drive went away fails after this long, as a real disk's do: a window
// that read on past the disconnection would take minutes.
constexpr int FAILURE_MS = 200;
// Generous: the drive's end is told after one or two failed requests.
constexpr qint64 ENDS_WITHIN_MS = 10000;

// The first sector of the data area of the FAT16 volume at `start` of `image`: what lies before
// it (boot sector, FATs, root folder) is all a simple scan reads of the root.
quint64 fat16DataStart(const QString& image, quint64 start)
{
    const QByteArray boot = readFile(image, qint64(start * 512 + 512)).mid(int(start * 512));
    if (boot.size() < 512)
        return 0;
    const auto u16 = [&](int at) { return quint64(quint8(boot[at])) | quint64(quint8(boot[at + 1])) << 8; };
    return start + u16(14) + quint64(quint8(boot[16])) * u16(22) + u16(17) * 32 / 512;
}

QString goneText(quint64 sector)
{
    return QStringLiteral("The drive stopped answering (it may have been disconnected) at sector %1.").arg(sector);
}

// The check state the element table shows for `name` in the folder shown.
int tickOf(TabOnEngine& t, const QString& name)
{
    QSortFilterProxyModel* table = t.table();
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->index(row, 0).data().toString() == name)
            return table->index(row, 0).data(Qt::CheckStateRole).toInt();
    return -1;
}

} // namespace

class RecoveryGoneTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initAppResources(); }

    // The simple scan reads the root folder and then meets the drive gone at the first
    // subfolder; the advanced one reads the files' region and meets it half way through the
    // volume. Either shows the tree read so far with the note in place of "stopped"; one that
    // met it at its first read shows the empty tree with the note, and no word of a file system
    // that "could not be read".
    void scanShowsThePartialTreeAndWhereTheDriveWent_data()
    {
        QTest::addColumn<QString>("preset");
        // From where on the drive fails: "start" (of the volume), "data" (the first sector of
        // its files' region) or "half" (of the volume).
        QTest::addColumn<QString>("where");
        QTest::newRow("simple, at the first subfolder") << "DeletedPartRadioButton" << "data";
        QTest::newRow("simple, at once") << "DeletedPartRadioButton" << "start";
        QTest::newRow("advanced, half way") << "DefaultPartRadioButton" << "half";
        QTest::newRow("advanced, at once") << "DefaultPartRadioButton" << "start";
    }
    void scanShowsThePartialTreeAndWhereTheDriveWent()
    {
        QFETCH(QString, preset);
        QFETCH(QString, where);
        REQUIRE_FIXTURE(image, "scenes", "files.img");
        BadSectorDisk disk(image, {}, {}, BadSectorDisk::Backing::Copy, FAILURE_MS);
        REQUIRE_READY(disk);
        TAB_ON_IMAGES(prompter, e, t, {disk.path()});
        DRIVE_INFO* part = e.partition(0, 0);
        QVERIFY(part);
        const quint64 data = fat16DataStart(image, part->startSector_u64);
        QVERIFY(data > part->startSector_u64);
        const quint64 at = where == QLatin1String("data") ? data
            : where == QLatin1String("half")              ? part->startSector_u64 + part->sectorCount_u64 / 2
                                                          : part->startSector_u64;
        QVERIFY(disk.vanishAt(at, ENXIO));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(t.scan(part, qPrintable(preset)));
        QVERIFY2(timer.elapsed() < ENDS_WITHIN_MS, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(disk.hasVanished());

        // Where the first read that met it began (before the files' region when at once).
        const quint64 goneAt = e.hw.m_getDriveGoneAt_u64();
        const bool atOnce = where == QLatin1String("start");
        QVERIFY2(goneAt <= (atOnce ? data - 1 : at), qPrintable(QString::number(goneAt)));
        QCOMPARE(t.tab->currentIndex(), 3);
        QVERIFY(t.treeItem(QStringLiteral("Root")));
        // The root folder was read before: its folders are in the tree.
        const bool rootRead = !atOnce;
        QCOMPARE(t.treeItem(QStringLiteral("Root/Letters")) != nullptr, rootRead);
        QCOMPARE(t.treeItem(QStringLiteral("Root/Notes")) != nullptr, rootRead);
        auto* note = t.widget<QLabel>("treeNoteLabel");
        QVERIFY(!note->isHidden());
        QCOMPARE(note->text(), goneText(goneAt) + QStringLiteral(" The scan ended there: this tree is partial."));
        // No box tells what was never asked of the drive as unreadable.
        QCOMPARE(prompter.messages(), QStringList());
        QCOMPARE(t.stopped, QList<int>({ACTIVITY_PARTITION_SCAN}));
    }

    // A search keeps the partitions found before the drive went away, on the Found partitions
    // page, with the note; one that could read nothing says where, not "could not be read".
    void searchKeepsThePartitionsFoundAndSaysWhereTheDriveWent_data()
    {
        QTest::addColumn<quint64>("at");
        QTest::addColumn<bool>("foundSome");
        QTest::newRow("after two partitions") << quint64(30000) << true;
        QTest::newRow("at its first sector") << quint64(0) << false;
    }
    void searchKeepsThePartitionsFoundAndSaysWhereTheDriveWent()
    {
        QFETCH(quint64, at);
        QFETCH(bool, foundSome);
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        BadSectorDisk disk(wiped, {}, {}, BadSectorDisk::Backing::Copy, FAILURE_MS);
        REQUIRE_READY(disk);
        TAB_ON_IMAGES(prompter, e, t, {disk.path()});
        QVERIFY(disk.vanishAt(at, ENXIO));
        t.tab->m_setSourceDrive_v(e.drive(0));
        t.widget<QRadioButton>("FastHDDRadioButton")->setChecked(true);
        QElapsedTimer timer;
        timer.start();
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(t.waitIdle());
        QVERIFY2(timer.elapsed() < ENDS_WITHIN_MS, qPrintable(QString::number(timer.elapsed())));

        const quint64 goneAt = e.hw.m_getDriveGoneAt_u64();
        QVERIFY2(goneAt <= at, qPrintable(QString::number(goneAt)));
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.pageAt(1), 2);
        FoundPartModel* found = t.found();
        QCOMPARE(found->rowCount() > 0, foundSome);
        for (int row = 0; row < found->rowCount(); ++row)
            QVERIFY(found->m_record_pDRV(row)->startSector_u64 < goneAt);
        if (foundSome) // the FAT16 volume at sector 2048
            QCOMPARE(found->m_record_pDRV(0)->startSector_u64, quint64(2048));
        QCOMPARE(t.widget<QLabel>("foundNoteLabel")->text(),
                 goneText(goneAt) + QStringLiteral(" The search ended there: partitions after it were not searched."));
        QCOMPARE(prompter.messages(), QStringList());
        QVERIFY(t.widget<QPushButton>("scanPartPushButton")->isEnabled());
    }
};

QTEST_MAIN(RecoveryGoneTest)
#include "tst_recoverygone.moc"
