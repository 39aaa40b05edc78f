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

    // big.bin, small.txt and tail.bin are saved in that order; the drive goes away at
    // small.txt. The report's headline says so, big.bin is saved whole, small.txt is not saved
    // for that reason (never "saved with damage"), tail.bin was not tried and stays ticked.
    void saveReportSaysTheDriveWentAndKeepsWhatWasSaved_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text"); // %S: the sector, %T: the folder
        QTest::addColumn<QString>("notSaved"); // the Details line of small.txt
        QTest::newRow("en") << "en"
                            << "The drive stopped answering (it may have been disconnected) at sector %S.\n"
                               "Files saved into %T: 1.\nFiles that could not be saved: 1.\n"
                               "Files not tried, still ticked: 1."
                            << "small.txt: not saved, the drive stopped answering while it was read";
        QTest::newRow("pt") << "pt"
                            << "A unidade parou de responder (pode ter sido desconectada) no setor %S.\n"
                               "Arquivos salvos em %T: 1.\nArquivos que não puderam ser salvos: 1.\n"
                               "Arquivos não tentados, ainda marcados: 1."
                            << "small.txt: não salvo, a unidade parou de responder enquanto ele era lido";
    }
    void saveReportSaysTheDriveWentAndKeepsWhatWasSaved()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, notSaved);
        const WindowLanguage window(language);
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        REQUIRE_FIXTURE(sources, "savefailing", "fat16.src");
        const QByteArray bytes = readFile(image);
        const QByteArray big = readFile(sources + QStringLiteral("/big.bin"));
        const qint64 smallAt = bytes.indexOf(readFile(sources + QStringLiteral("/small.txt")));
        QVERIFY(smallAt > 0 && smallAt % 512 == 0);
        BadSectorDisk disk(image, {}, {}, BadSectorDisk::Backing::Copy, FAILURE_MS);
        REQUIRE_READY(disk);
        TAB_ON_IMAGES(prompter, e, t, {disk.path()});
        QVERIFY(t.scan(e.partition(0, 0)));
        const QString root = QCoreApplication::translate("RecoveryWidget", "Root");
        QVERIFY(t.treeItem(root));
        t.treeItem(root)->setCheckState(Qt::Checked);

        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(disk.vanishAt(quint64(smallAt / 512), ENXIO));
        prompter.answerFile(target);
        QElapsedTimer timer;
        timer.start();
        t.widget<QPushButton>("savePushButton")->click();
        QVERIFY(t.waitIdle());
        QVERIFY2(timer.elapsed() < ENDS_WITHIN_MS, qPrintable(QString::number(timer.elapsed())));

        QCOMPARE(prompter.count(ScriptedPrompter::Message), 1);
        const ScriptedPrompter::Call report = prompter.calls.last();
        QCOMPARE(int(report.icon), int(QMessageBox::Warning));
        const quint64 goneAt = e.hw.m_getDriveGoneAt_u64();
        QCOMPARE(goneAt, quint64(smallAt / 512));
        QCOMPARE(report.text, text.replace(QStringLiteral("%S"), QString::number(goneAt)).replace(QStringLiteral("%T"), target));
        // Not saved for that reason, never saved with damage.
        QCOMPARE(report.details, notSaved);
        // What was read before is kept; nothing the drive did not give is written.
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList({QStringLiteral("big.bin")}));
        QCOMPARE(readFile(target + QStringLiteral("/big.bin")), big);
        t.widget<QTreeView>("elemsTreeView")->setCurrentIndex(t.treeItem(root)->index());
        QCOMPARE(tickOf(t, QStringLiteral("big.bin")), int(Qt::Unchecked));
        QCOMPARE(tickOf(t, QStringLiteral("small.txt")), int(Qt::Checked));
        QCOMPARE(tickOf(t, QStringLiteral("tail.bin")), int(Qt::Checked));
    }

    // The Details line of the file being saved when the drive left gives that reason.
    void aFileTheDriveLeftIsNamedWithThatReason_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::newRow("en") << "en" << "docs/big.bin: not saved, the drive stopped answering while it was read";
        QTest::newRow("pt") << "pt" << "docs/big.bin: não salvo, a unidade parou de responder enquanto ele era lido";
    }
    void aFileTheDriveLeftIsNamedWithThatReason()
    {
        QFETCH(QString, language);
        QFETCH(QString, line);
        const WindowLanguage window(language);
        SAVE_FILE_RESULT left;
        left.outcome_u8 = SAVE_FILE_RESULT::DRIVE_GONE;
        left.path_QS = QStringLiteral("docs/big.bin");
        left.code_u32 = ERR_DRIVE_GONE;
        QCOMPARE(RecoveryWidget::m_saveDetailsText_QS({left}, true), line);
    }

    // A preview that meets the drive gone says so, and opens no window on a file the drive left.
    void previewSaysTheDriveStoppedAnswering()
    {
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        REQUIRE_FIXTURE(sources, "savefailing", "fat16.src");
        const qint64 tailAt = readFile(image).indexOf(readFile(sources + QStringLiteral("/tail.bin")));
        QVERIFY(tailAt > 0 && tailAt % 512 == 0);
        BadSectorDisk disk(image, {}, {}, BadSectorDisk::Backing::Copy, FAILURE_MS);
        REQUIRE_READY(disk);
        TAB_ON_IMAGES(prompter, e, t, {disk.path()});
        QVERIFY(t.scan(e.partition(0, 0)));
        QSortFilterProxyModel* table = t.table();
        int row = 0;
        while (row < table->rowCount() && table->index(row, 0).data().toString() != QStringLiteral("tail.bin"))
            ++row;
        QVERIFY(row < table->rowCount());
        t.widget<QTreeView>("elemsTableView")->setCurrentIndex(table->index(row, 0));

        QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        auto restoreCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
        int windows = 0;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&]() {
            if (auto* window = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget())) {
                ++windows;
                window->reject();
            }
        });
        closer.start(10);
        QVERIFY(disk.vanishAt(quint64(tailAt / 512 + 2), ENXIO));
        QElapsedTimer timer;
        timer.start();
        t.widget<QPushButton>("PreviewPushButton")->click();
        QVERIFY(waitUntil([&]() { return prompter.count(ScriptedPrompter::Message) > 0; }, 30000));
        QVERIFY2(timer.elapsed() < ENDS_WITHIN_MS, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(100);
        const quint64 goneAt = e.hw.m_getDriveGoneAt_u64();
        QVERIFY2(goneAt >= quint64(tailAt / 512) && goneAt <= quint64(tailAt / 512 + 2), qPrintable(QString::number(goneAt)));
        QCOMPARE(prompter.messages(), QStringList({goneText(goneAt) + QStringLiteral("\nNo preview could be made.")}));
        QCOMPARE(windows, 0);
        // Nothing of the file is left behind in the preview folder.
        QCOMPARE(QDir(cache.path() + QStringLiteral("/preview")).entryList(QDir::Files), QStringList());
    }

    // A scan loaded while its drive no longer answers is shown, with the disconnection told;
    // its files are not saved from a drive that left.
    void loadedScanWhoseDriveStoppedAnsweringSaysSo()
    {
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        BadSectorDisk disk(image, {}, {}, BadSectorDisk::Backing::Copy, FAILURE_MS);
        REQUIRE_READY(disk);
        TAB_ON_IMAGES(prompter, e, t, {disk.path()});
        QVERIFY(t.scan(e.partition(0, 0)));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.qvx"));
        prompter.answerFile(path);
        t.tab->m_saveStructure_v();
        QVERIFY(t.waitIdle());
        prompter.clear();

        QVERIFY(disk.vanish(ENXIO));
        prompter.answer(QMessageBox::Ok); // the scan shown goes
        prompter.answerFile(path);
        QElapsedTimer timer;
        timer.start();
        t.tab->m_loadStructure_v();
        QVERIFY(t.waitIdle());
        QVERIFY2(timer.elapsed() < ENDS_WITHIN_MS, qPrintable(QString::number(timer.elapsed())));
        const quint64 goneAt = e.hw.m_getDriveGoneAt_u64();
        QCOMPARE(goneAt, quint64(0)); // its boot sector, when the partition is set up again
        const QString told = goneText(goneAt)
            + QStringLiteral("\nThe files of this scan cannot be saved until the drive answers again and the scan is "
                             "loaded again.");
        QCOMPARE(prompter.messages().mid(1), QStringList({told}));
        QCOMPARE(t.tab->currentIndex(), 3);
        QVERIFY(t.treeItem(QStringLiteral("Root")));

        prompter.clear();
        t.treeItem(QStringLiteral("Root"))->setCheckState(Qt::Checked);
        t.widget<QPushButton>("savePushButton")->click();
        QCOMPARE(prompter.messages(), QStringList({told}));
        QCOMPARE(prompter.count(ScriptedPrompter::Folder), 0);
    }
};

QTEST_MAIN(RecoveryGoneTest)
#include "tst_recoverygone.moc"
