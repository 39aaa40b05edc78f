// The Data Recovery tab on the real engine and fixture images: partition scans and their
// tree, a file system that cannot be read, the whole-drive search with its found partitions,
// cancelling, a busy engine, closing during a tree build, a tree build ending behind a late
// window thread, saving ticked files, the engine's refusal of a destination or preview folder
// on the source, and saving and loading scans.

#include "engine/drive/ScanFileIO.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ElementSelection.h"
#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/ElementTree.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/common/ToolRun.h"
#include "tests/uicommon/OneTextTranslator.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "ui/recovery/FoundPartModel.h"
#include "ui/recovery/PreviewWindow.h"

#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QDir>
#include <QtEndian>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include "ui/recovery/ElemsSortModel.h"
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

namespace {

QStringList childNames(QStandardItem* item)
{
    QStringList names;
    for (int row = 0; item && row < item->rowCount(); ++row)
        names << item->child(row, 0)->text();
    return names;
}

QStringList tableNames(RecoveryWidget& tab)
{
    QStringList names;
    auto* sort = qobject_cast<QSortFilterProxyModel*>(tab.findChild<QTreeView*>("elemsTableView")->model());
    for (int row = 0; row < sort->rowCount(); ++row)
        names << sort->index(row, 0).data().toString();
    return names;
}

int tableRow(RecoveryWidget& tab, const QString& name)
{
    return tableNames(tab).indexOf(name);
}

// diff -r of two folders; empty when they are the same.
QString differences(const QString& a, const QString& b)
{
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("-r"), a, b});
    diff.waitForFinished(60000);
    return diff.exitCode() == 0 ? QString() : QString::fromLocal8Bit(diff.readAllStandardOutput()) + QStringLiteral("!");
}

// A writable copy of an NTFS fixture in a scratch folder, and the folder "mnt" beside it on
// which the copy can be mounted through ntfs-3g (unmounted when the object ends).
struct NtfsCopy {
    QTemporaryDir work;
    QString copy = work.filePath(QStringLiteral("src.img"));
    QString mnt = work.filePath(QStringLiteral("mnt"));
    bool made = false, mounted = false;
    explicit NtfsCopy(const QString& image) { made = QFile::copy(image, copy) && QDir().mkpath(mnt); }
    bool mount() { return mounted = runTool(QStringLiteral("ntfs-3g"), {copy, mnt}); }
    ~NtfsCopy()
    {
        if (mounted && !runTool(QStringLiteral("umount"), {mnt}))
            runTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), mnt});
    }
};

// The RAW search reads its signature list from the current folder: `dir` is that folder, with
// the list, while the object lives.
struct RawSignaturesIn {
    QString before = QDir::currentPath();
    bool ready = false;
    explicit RawSignaturesIn(const QString& dir)
    {
        ready = QFile::copy(QStringLiteral(HEADERS_CFG_PATH), dir + QStringLiteral("/headers.cfg"))
                && QDir::setCurrent(dir);
    }
    ~RawSignaturesIn() { QDir::setCurrent(before); }
};

// The window thread behind a tree build, as on a loaded machine: each queued call to the tab
// is delivered a little late while its threads run, so the build has ended by the time the tab
// moves its progress on. Notes a queued call delivered inside another: one that came through
// an event loop the tab ran from a slot.
class LateWindowThread : public QObject {
public:
    explicit LateWindowThread(RecoveryWidget* tab) : m_tab(tab) { tab->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MetaCall || !m_tab->m_hasThreads_b())
            return false;
        nested = nested || m_depth > 0;
        QThread::msleep(20);
        ++m_depth;
        watched->event(event);
        --m_depth;
        return true;
    }
    bool nested = false;

private:
    RecoveryWidget* m_tab;
    int m_depth = 0;
};

} // namespace

class RecoveryScansTest : public QObject {
    Q_OBJECT

    // Scans `part` through the Scan button.
    static bool scanPartition(TabOnEngine& t, DRIVE_INFO* part, const char* preset = "DeletedPartRadioButton")
    {
        return t.scan(part, preset);
    }

    // Scans partition 1 of the fixture disk.
    static bool scanDiskPartition(EngineOnImages& e, TabOnEngine& t, const char* preset = "DeletedPartRadioButton")
    {
        return scanPartition(t, e.partition(0, 1), preset);
    }

    // Starts a whole-drive search of `drive` with `preset` through the Scan button.
    static void startSearch(TabOnEngine& t, DRIVE_INFO* drive, const char* preset)
    {
        t.tab->m_setSourceDrive_v(drive);
        t.widget<QRadioButton>(preset)->setChecked(true);
        t.widget<QPushButton>("scanPushButton")->click();
    }

    // Save Scan, or Load Scan, of `path` through the tab, to the end of the worker's job.
    static bool saveScanTo(TabOnEngine& t, ScriptedPrompter& prompter, const QString& path)
    {
        prompter.answerFile(path);
        t.tab->m_saveStructure_v();
        return t.waitIdle();
    }
    static bool loadScanFrom(TabOnEngine& t, ScriptedPrompter& prompter, const QString& path)
    {
        prompter.answerFile(path);
        t.tab->m_loadStructure_v();
        return t.waitIdle();
    }
    // Saves the scan of the fixture disk's partition to `path` with its folder "Summer 2015"
    // named as its own parent.
    static bool saveWithAFolderItsOwnParent(TabOnEngine& t, ScriptedPrompter& prompter, const QString& path)
    {
        if (!saveScanTo(t, prompter, path))
            return false;
        QByteArray bytes = readFile(path);
        const int name = bytes.indexOf(QByteArray("Summer 2015", 12));
        if (name <= STRUCTURE_ELEMENT_FIXED_SIZE)
            return false;
        const int fixed = name - STRUCTURE_ELEMENT_FIXED_SIZE;
        bytes.replace(fixed + 49, 8, bytes.mid(fixed + 41, 8)); // parent id := own id
        return writeFile(path, bytes);
    }
    // Saves the scan shown to `path` and loads it back in its place.
    static bool saveAndReload(TabOnEngine& t, ScriptedPrompter& prompter, const QString& path)
    {
        if (!saveScanTo(t, prompter, path))
            return false;
        prompter.answer(QMessageBox::Ok);
        return loadScanFrom(t, prompter, path);
    }

    QString m_disk;

private slots:
    void initTestCase()
    {
        initAppResources();
        QString why;
        m_disk = fixtures::file(QStringLiteral("disk"), QStringLiteral("disk.img"), &why);
    }

    void partitionScanShowsTheTree_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("simple") << "DeletedPartRadioButton";
        QTest::newRow("advanced") << "DefaultPartRadioButton";
    }

    void partitionScanShowsTheTree()
    {
        QFETCH(QString, preset);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t, qPrintable(preset)));
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(t.started, QList<int>({2}));
        QCOMPARE(t.stopped, QList<int>({2}));
        QVERIFY(t.widget<QPushButton>("savePushButton")->isEnabled());
        QVERIFY(!t.tab->m_hasThreads_b());
        QStandardItem* root = t.treeItem(QStringLiteral("Root"));
        QVERIFY(root);
        QVERIFY(childNames(root).contains(QStringLiteral("Photos")));
        QVERIFY(childNames(root).contains(QStringLiteral("docs")));
        QVERIFY(t.treeItem(QStringLiteral("Root/Photos/Summer 2015")));
        // The table shows the root's children, files and folders.
        QVERIFY(tableNames(*t.tab).contains(QStringLiteral("readme.txt")));
        QVERIFY(tableNames(*t.tab).contains(QStringLiteral("Photos")));
        QVERIFY(prompter.calls.isEmpty());
        QVERIFY(t.tab->isTabEnabled(0) && t.tab->isTabEnabled(1) && t.tab->isTabEnabled(3));
    }

    // The tree's top item is the tab's own text: it follows the user's language.
    void rootItemIsTranslated()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const OneTextTranslator raiz("RecoveryWidget", "Root", QStringLiteral("Raiz"));
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        QVERIFY(t.treeItem(QStringLiteral("Raiz/Photos/Summer 2015")));
    }

    // An NTFS partition whose boot sector is gone: the scan ends with a bare root, and the
    // user is told why and what to try. Loading a scan file afterwards says nothing of the kind
    // (the engine's result belongs to the scan).
    void unreadableFileSystemIsExplained()
    {
        REQUIRE_FIXTURE(disk, "damaged", "ntfs-noboot-disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanPartition(t, e.partition(0, 0)));
        QCOMPARE(prompter.messages().size(), 1);
        QVERIFY2(prompter.messages().first().startsWith(
                     QStringLiteral("Nothing of the file system on this partition could be read")),
                 qPrintable(prompter.messages().first()));
        QCOMPARE(prompter.calls.first().title, QStringLiteral("Scan partition"));
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(t.stopped, QList<int>({2}));
        QCOMPARE(childNames(t.treeItem(QStringLiteral("Root"))), QStringList());

        prompter.clear();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.qvx"));
        QVERIFY(saveAndReload(t, prompter, path));
        QCOMPARE(prompter.messages().first(), QStringLiteral("Structure was saved successfully."));
        for (const QString& message : prompter.messages())
            QVERIFY2(!message.startsWith(QStringLiteral("Nothing of the file system")), qPrintable(message));
    }

    // An NTFS volume with an unreadable sector in its MFT: the scan, simple or advanced, lists
    // the rest and then says how many MFT records it could not read.
    void unreadableMftRecordsAreTold_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("simple scan") << QStringLiteral("DeletedPartRadioButton");
        QTest::newRow("advanced scan") << QStringLiteral("DefaultPartRadioButton");
    }
    void unreadableMftRecordsAreTold()
    {
        QFETCH(QString, preset);
        REQUIRE_FIXTURE(image, "ntfs", "c4k.img");
        // The sector of MFT record 64 (small.txt): the record that gives that number itself.
        const QByteArray bytes = readFile(image);
        quint64 sector = 0;
        for (int at = 0; at + 1024 <= bytes.size() && sector == 0; at += 1024) {
            const auto* r = reinterpret_cast<const uchar*>(bytes.constData() + at);
            if (bytes.mid(at, 4) == "FILE" && qFromLittleEndian<quint32>(r + 44) == 64)
                sector = quint64(at / 512);
        }
        QVERIFY(sector > 0);
        BadSectorDisk disk(image, {sector});
        REQUIRE_READY(disk);
        TAB_ON_IMAGES(prompter, e, t, {disk.path()});
        QVERIFY(scanPartition(t, e.partition(0, 0), qPrintable(preset)));
        QCOMPARE(prompter.messages(), QStringList({"MFT records that could not be read: 1."}));
        QCOMPARE(prompter.calls.first().title, QStringLiteral("Scan partition"));
        QVERIFY(t.treeItem(QStringLiteral("Root/docs")));
    }

    void wipedTableSearchListsLostPartitions()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        TAB_ON_IMAGES(prompter, e, t, {wiped});
        t.tab->m_setSourceDrive_v(e.drive(0));
        t.widget<QRadioButton>("FastHDDRadioButton")->setChecked(true);
        // While the search runs only the Scan and Found partitions steps can be entered.
        QStringList duringRun;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&]() {
            if (e.hw.m_getOperation_u8() == OPERATION_SCAN_DRIVE)
                duringRun << QString::number(t.tab->isTabEnabled(0)) + QString::number(t.tab->isTabEnabled(1)) +
                                 QString::number(t.tab->isTabEnabled(2)) + QString::number(t.tab->isTabEnabled(3));
        });
        watch.start(1);
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(t.waitIdle());
        watch.stop();
        for (const QString& s : duringRun)
            QCOMPARE(s, QStringLiteral("0110"));
        QCOMPARE(t.pageAt(1), 2);
        QCOMPARE(t.pageAt(2), 1);
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.started, QList<int>({1}));
        QCOMPARE(t.stopped, QList<int>({1}));
        QVERIFY(prompter.calls.isEmpty()); // no "Proceed with scan?" after the exchange
        FoundPartModel* found = t.found();
        QList<quint64> starts;
        for (int row = 0; row < found->rowCount(); ++row) {
            DRIVE_INFO* r = found->m_record_pDRV(row);
            QVERIFY(r);
            starts << found->index(row, FOUND_PART_COLUMN_START_SECTOR).data().toULongLong();
            QCOMPARE(found->index(row, 0).data().toString(), r->name_QS);
            const QColor colour = found->index(row, 0).data(Qt::ForegroundRole).value<QBrush>().color();
            QCOMPARE(colour, QColor(r->health_u8 == 2 ? Qt::darkGreen : r->health_u8 == 1 ? Qt::darkYellow : Qt::darkRed));
        }
        for (quint64 start : {quint64(2048), quint64(18432), quint64(36864)})
            QVERIFY2(starts.contains(start), qPrintable(QString::number(start)));

        QCOMPARE(t.widget<QLabel>("foundNoteLabel")->text(), QString()); // a whole search found some

        // The first partition is shown selected; with no row shown selected Scan starts nothing,
        // even while a row is current.
        auto* partView = t.widget<QTreeView>("partTreeView");
        QCOMPARE(partView->selectionModel()->selectedRows(), QModelIndexList({found->index(0, 0)}));
        QCOMPARE(partView->currentIndex().row(), 0);
        partView->selectionModel()->clearSelection();
        t.widget<QPushButton>("scanPartPushButton")->click();
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.started.size(), 1);

        partView->setCurrentIndex(found->index(starts.indexOf(2048), 0));
        t.widget<QPushButton>("scanPartPushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(t.stopped, QList<int>({1, 2}));
        QVERIFY(childNames(t.treeItem(QStringLiteral("Root"))).contains(QStringLiteral("docs")));
        // The found list stays reachable from the tree.
        QVERIFY(t.tab->isTabEnabled(1) && t.tab->isTabEnabled(2));
        // Scanning again from the Scan step would drop the tree: Return answers No.
        t.tab->setCurrentIndex(1);
        t.tab->setCurrentIndex(2);
        QCOMPARE(prompter.messages(), QStringList({"Proceed with scan?"}));
        QCOMPARE(prompter.calls.last().defaultButton, QMessageBox::No);
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.stopped, QList<int>({1, 2}));
        QVERIFY(t.treeItem(QStringLiteral("Root/docs")));
        prompter.clear();

        // Back to Options with Ok: pages in order again, one detection asked for.
        prompter.answer(QMessageBox::Ok);
        t.tab->setCurrentIndex(0);
        QCOMPARE(t.pageAt(1), 1);
        QCOMPARE(t.refreshes, 1);
        QCOMPARE(t.tab->m_getTreeModel()->rowCount(), 0);
        QCOMPARE(found->rowCount(), 0);
        // The source is dropped with the scan: nothing to scan until a drive is picked.
        QVERIFY(!t.widget<QPushButton>("scanPushButton")->isEnabled());
    }

    // The FAT16 volume without its boot sector is found by a directory cluster, its size open
    // until the next boot sector: the size shown must then be drawn again, the name unchanged.
    // The list shows what the search handed over, never the records the search goes on
    // changing: whether the window reads the list as a view paints it while the search runs,
    // or takes nothing before the search has ended, each row first shows the partition as it
    // was found, then as the search changed it.
    void partitionSizedLaterIsShownWithItsSize_data()
    {
        QTest::addColumn<bool>("readWhileSearching");
        QTest::newRow("list read while the search runs") << true;
        QTest::newRow("window busy until the search ends") << false;
    }
    void partitionSizedLaterIsShownWithItsSize()
    {
        QFETCH(bool, readWhileSearching);
        REQUIRE_FIXTURE(image, "search", "nofatboot.img");
        TAB_ON_IMAGES(prompter, e, t, {image});
        FoundPartModel* found = t.found();
        QList<int> sizeRedrawn;
        connect(found, &QAbstractItemModel::dataChanged, [&sizeRedrawn](const QModelIndex& from, const QModelIndex& to) {
            if (from.column() <= FOUND_PART_COLUMN_SIZE && FOUND_PART_COLUMN_SIZE <= to.column())
                for (int row = from.row(); row <= to.row(); ++row)
                    sizeRedrawn << row;
        });
        QStringList sizesWhenAdded, namesWhenAdded;
        connect(&e.hw, &HardwareInterface::m_addPartition, found, [&, found]() {
            const int last = found->rowCount() - 1;
            sizesWhenAdded << found->index(last, FOUND_PART_COLUMN_SIZE).data().toString();
            namesWhenAdded << found->index(last, FOUND_PART_COLUMN_NAME).data().toString();
        });
        QTimer paint;
        connect(&paint, &QTimer::timeout, found, [found]() {
            for (int row = 0; row < found->rowCount(); ++row)
                for (int column = 0; column < found->columnCount(); ++column)
                    for (int role : {Qt::DisplayRole, Qt::ForegroundRole})
                        found->index(row, column).data(role);
        });
        startSearch(t, e.drive(0), "DefaultHDDRadioButton");
        if (readWhileSearching)
            paint.start(0);
        else
            QVERIFY(e.hw.wait(60000));
        QVERIFY(t.waitIdle());
        paint.stop();
        int row = 0;
        while (row < found->rowCount() && found->m_record_pDRV(row)->health_u8 != 0)
            ++row;
        QVERIFY(row < found->rowCount());
        QCOMPARE(sizesWhenAdded.value(row), QStringLiteral("???.??"));
        const DRIVE_INFO* engine = e.hw.m_getDriveInfo_pDRV(0, quint8(row));
        QVERIFY(engine && engine->sectorCount_u64 != ~quint64(0));
        QCOMPARE(found->index(row, FOUND_PART_COLUMN_SIZE).data().toString(),
                 AbstractFileSystemClass::m_sizeText_QS(engine->sectorCount_u64 * 512));
        QCOMPARE(found->m_record_pDRV(row)->sectorCount_u64, engine->sectorCount_u64);
        QCOMPARE(found->index(row, FOUND_PART_COLUMN_NAME).data().toString(), namesWhenAdded.value(row));
        QVERIFY(sizeRedrawn.contains(row));
    }

    // The range's end is the last sector searched: the NTFS volume whose boot sector is
    // sector 18432 is found when the end is 18432, not when it is 18431.
    void searchCoversTheRangeShownLastSectorIncluded_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("found");
        QTest::newRow("ends on the boot sector") << "18432" << true;
        QTest::newRow("ends before it") << "18431" << false;
    }
    void searchCoversTheRangeShownLastSectorIncluded()
    {
        QFETCH(QString, end);
        QFETCH(bool, found);
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        TAB_ON_IMAGES(prompter, e, t, {wiped});
        t.tab->m_setSourceDrive_v(e.drive(0));
        QCOMPARE(t.widget<QLineEdit>("endLineEdit")->text(), QString::number(e.drive(0)->sectorCount_u64 - 1));
        t.widget<QLineEdit>("startLineEdit")->setText(QStringLiteral("4096"));
        t.widget<QLineEdit>("endLineEdit")->setText(end);
        t.widget<QRadioButton>("FastHDDRadioButton")->setChecked(true);
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(e.hw.m_getTotal_u64(), end.toULongLong() + 1 - 4096);
        QList<quint64> starts;
        for (int row = 0; row < t.found()->rowCount(); ++row)
            starts << t.found()->m_record_pDRV(row)->startSector_u64;
        QCOMPARE(starts.contains(18432), found);
        QVERIFY(!starts.contains(2048)); // before the start
    }

    void cancelledSearchStillShowsFoundPartitions()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        TAB_ON_IMAGES(prompter, e, t, {wiped});
        startSearch(t, e.drive(0), "EnchancedHDDRadioButton");
        t.widget<QPushButton>("CancelScanPushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(t.pageAt(1), 2);
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.stopped, QList<int>({1}));
        QVERIFY(t.widget<QPushButton>("scanPartPushButton")->isEnabled());
        // The partial list says it is partial, on the page and not in a box.
        const QRegularExpression note(
            QStringLiteral("^The search was stopped at (\\d+) %: partitions after sector (\\d+) were not searched\\.$"));
        const QRegularExpressionMatch match = note.match(t.widget<QLabel>("foundNoteLabel")->text());
        QVERIFY2(match.hasMatch(), qPrintable(t.widget<QLabel>("foundNoteLabel")->text()));
        QVERIFY(match.captured(1).toInt() < 100);
        QVERIFY(match.captured(2).toULongLong() < e.drive(0)->sectorCount_u64);
        QCOMPARE(prompter.messages(), QStringList());

        // Saved and loaded again, the search still says it was stopped, and where.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stopped.qvx"));
        QVERIFY(saveAndReload(t, prompter, path));
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.widget<QLabel>("foundNoteLabel")->text(),
                 QStringLiteral("The search saved in this file was stopped: partitions after sector %1 were not "
                                "searched.")
                     .arg(match.captured(2)));
    }

    // A partition scan stopped with Cancel shows its tree with a line saying it is partial, and
    // so does that scan saved and loaded again; a scan run to its end has no such line.
    void aStoppedScanSaysItsTreeIsPartial()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        auto* note = t.widget<QLabel>("treeNoteLabel");
        const QString partial = QStringLiteral("The scan was stopped before its end: this tree is partial.");
        t.tab->m_setSourceDrive_v(e.partition(0, 1));
        t.widget<QRadioButton>("DefaultPartRadioButton")->setChecked(true);
        // The stop is also set as the worker starts: on a busy machine this small partition can
        // be scanned to its end before the Cancel click lands.
        const auto stopAtStart = QObject::connect(
            t.hw, &QThread::started, t.hw, [&t] { t.hw->m_setStopped_v(1); }, Qt::DirectConnection);
        t.widget<QPushButton>("scanPushButton")->click();
        t.widget<QPushButton>("CancelScanPushButton")->click();
        QObject::disconnect(stopAtStart);
        QVERIFY(t.waitIdle());
        QCOMPARE(t.tab->currentIndex(), 3);
        QVERIFY(t.treeItem(QStringLiteral("Root")));
        QVERIFY(!note->isHidden());
        QCOMPARE(note->text(), partial);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stopped.qvx"));
        QVERIFY(saveAndReload(t, prompter, path));
        QCOMPARE(t.tab->currentIndex(), 3);
        QVERIFY(!note->isHidden());
        QCOMPARE(note->text(), partial);

        prompter.answer(QMessageBox::Ok);
        t.tab->setCurrentIndex(0);
        QVERIFY(note->isHidden());
        QVERIFY(e.detect({disk})); // the load replaced the records
        QVERIFY(scanDiskPartition(e, t));
        QVERIFY(note->isHidden());
    }

    // Where each element of the one-partition scan file at `path` ends, in file order.
    static QList<qint64> elementEnds(const QString& path)
    {
        QList<qint64> ends;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return ends;
        scanfile::Reader reader(&file, scanfile::MAGIC_SIZE);
        DRIVE_INFO drive, partition;
        quint8 index = 0, scanType = 0;
        qint64 count = 0;
        if (!scanfile::readDriveRecord(reader, &drive) || !reader.u8(&index) || !reader.u8(&scanType)
            || !scanfile::readDriveRecord(reader, &partition) || !reader.be64(&count))
            return ends;
        for (STRUCTURE_ELEMENT e; ends.size() < count && scanfile::readElement(reader, &e); e = STRUCTURE_ELEMENT())
            ends << reader.position();
        return ends;
    }

    // A scan file cut short loads as the part of its tree it holds, and the tree says it is
    // partial, wherever the cut lies. Saved again, that part loads again whole, and still says
    // it is partial (its file carries the stopped-scan mark). The whole file says nothing.
    void aScanFileCutShortSaysItsTreeIsPartial_data()
    {
        QTest::addColumn<QString>("cut");
        QTest::newRow("whole file") << "whole";
        QTest::newRow("inside the root: no tree") << "inroot";
        QTest::newRow("after the root") << "root";
        QTest::newRow("after half of the elements") << "half";
        QTest::newRow("inside the last element") << "last";
        QTest::newRow("one byte short") << "byte";
    }
    void aScanFileCutShortSaysItsTreeIsPartial()
    {
        QFETCH(QString, cut);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        const QStringList scanned = elementLines(t.tab->m_getRootElem_pSE());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.qvx"));
        QVERIFY(saveScanTo(t, prompter, path));
        const QList<qint64> ends = elementEnds(path);
        QVERIFY(ends.size() > 4);
        QCOMPARE(ends.last(), QFileInfo(path).size());
        const QMap<QString, qint64> cutAt{{"whole", ends.last()},
                                          {"root", ends.first()},
                                          {"inroot", ends.first() - 3},
                                          {"half", ends.at(ends.size() / 2)},
                                          {"last", ends.last() - 3},
                                          {"byte", ends.last() - 1}};
        QVERIFY(QFile::resize(path, cutAt.value(cut)));
        const bool whole = cut == QLatin1String("whole");
        auto* note = t.widget<QLabel>("treeNoteLabel");
        const QString erase = QStringLiteral("Moving to this page will erase current scan info, proceed?");

        prompter.clear();
        prompter.answer(QMessageBox::Ok);
        QVERIFY(loadScanFrom(t, prompter, path));
        QStringList told{erase};
        if (!whole)
            told << QStringLiteral("Structure was loaded incorrectly.");
        QCOMPARE(prompter.messages(), told);
        QCOMPARE(t.tab->currentIndex(), 3);
        if (cut == QLatin1String("inroot")) {
            // Nothing looks whole: no tree, and no blame on the file system.
            QVERIFY(!t.treeItem(QStringLiteral("Root")));
            QVERIFY(note->isHidden());
            return;
        }
        QVERIFY(t.treeItem(QStringLiteral("Root")));
        const QStringList loaded = elementLines(t.tab->m_getRootElem_pSE());
        QCOMPARE(loaded.size() < scanned.size(), !whole);
        if (whole)
            QCOMPARE(loaded, scanned);
        QCOMPARE(note->isHidden(), whole);
        QCOMPARE(note->text(), whole ? QString() : QStringLiteral("The scan file was loaded incompletely: this tree is partial."));

        prompter.clear();
        QVERIFY(saveAndReload(t, prompter, dir.filePath(QStringLiteral("again.qvx"))));
        QCOMPARE(prompter.messages(), QStringList({QStringLiteral("Structure was saved successfully."), erase}));
        QCOMPARE(elementLines(t.tab->m_getRootElem_pSE()), loaded);
        QCOMPARE(note->isHidden(), whole);
        QCOMPARE(note->text(), whole ? QString() : QStringLiteral("The scan was stopped before its end: this tree is partial."));
    }

    // A search through a drive without a single partition on it says so, also when the RAW
    // search adds its (empty) entry; back on Options the note is gone.
    void searchFindingNothingSaysSo_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("without RAW") << "FastHDDRadioButton";
        QTest::newRow("with RAW") << "EnchancedHDDRadioButton";
    }
    void searchFindingNothingSaysSo()
    {
        QFETCH(QString, preset);
        QTemporaryDir dir;
        const QString blank = dir.filePath(QStringLiteral("blank.img"));
        QFile file(blank);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(4 << 20));
        file.close();
        const RawSignaturesIn here(dir.path());
        QVERIFY(here.ready);
        TAB_ON_IMAGES(prompter, e, t, {blank});
        startSearch(t, e.drive(0), qPrintable(preset));
        QVERIFY(t.waitIdle());
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.pageAt(1), 2);
        QCOMPARE(t.widget<QLabel>("foundNoteLabel")->text(),
                 QStringLiteral("No lost partitions were found on this drive."));
        QCOMPARE(prompter.messages(), QStringList());

        prompter.answer(QMessageBox::Ok);
        t.tab->setCurrentIndex(0);
        QCOMPARE(t.widget<QLabel>("foundNoteLabel")->text(), QString());
    }

    // The image is gone after detection: the search reads nothing, and the empty list must not
    // pass for "no lost partitions", nor the empty RAW entry a RAW search always adds.
    void searchOfAnUnreadableDriveSaysSo_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("rows");
        QTest::newRow("without RAW") << "FastHDDRadioButton" << 0;
        QTest::newRow("with RAW") << "EnchancedHDDRadioButton" << 1;
    }
    void searchOfAnUnreadableDriveSaysSo()
    {
        QFETCH(QString, preset);
        QFETCH(int, rows);
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("gone.img"));
        QVERIFY(QFile::copy(wiped, copy));
        const RawSignaturesIn here(dir.path());
        QVERIFY(here.ready);
        TAB_ON_IMAGES(prompter, e, t, {copy});
        t.tab->m_setSourceDrive_v(e.drive(0));
        QVERIFY(QFile::remove(copy));
        t.widget<QRadioButton>(preset.toLatin1().constData())->setChecked(true);
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(t.waitIdle());
        FoundPartModel* found = t.found();
        QCOMPARE(found->rowCount(), rows);
        if (rows)
            QCOMPARE(int(found->m_record_pDRV(0)->driveType_u8), int(DRIVE_TYPE_RAW));
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(prompter.messages(),
                 QStringList({"The drive could not be read, so no lost partitions could be searched for."}));
    }

    // A search that meets unreadable sectors searches the rest and says how many it could not
    // read, on the page; only a drive of which nothing could be read "could not be read".
    void searchTellsTheSectorsItCouldNotRead_data()
    {
        QTest::addColumn<QString>("image"); // empty: a blank drive of `sectors`
        QTest::addColumn<quint64>("sectors");
        QTest::addColumn<QVector<quint64>>("bad");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("blank drive, one bad sector")
            << QString() << quint64(8192) << QVector<quint64>{1000} << 0
            << "No lost partitions were found on this drive. 1 sector of the drive could not be read; the search "
               "went on past it."
            << QStringList();
        QTest::newRow("blank drive, two bad sectors")
            << QString() << quint64(8192) << QVector<quint64>{1000, 5000} << 0
            << "No lost partitions were found on this drive. 2 sectors of the drive could not be read; the search "
               "went on past them."
            << QStringList();
        QTest::newRow("partition table unreadable")
            << "lost.img" << quint64(0) << QVector<quint64>{0} << 4
            << "1 sector of the drive could not be read; the search went on past it." << QStringList();
        QVector<quint64> every;
        for (quint64 s = 0; s < 64; ++s)
            every << s;
        QTest::newRow("every sector bad")
            << QString() << quint64(64) << every << 0 << QString()
            << QStringList({"The drive could not be read, so no lost partitions could be searched for."});
    }
    void searchTellsTheSectorsItCouldNotRead()
    {
        QFETCH(QString, image);
        QFETCH(quint64, sectors);
        QFETCH(QVector<quint64>, bad);
        QFETCH(int, found);
        QFETCH(QString, note);
        QFETCH(QStringList, messages);
        QTemporaryDir dir;
        QString source = dir.filePath(QStringLiteral("blank.img"));
        if (image.isEmpty()) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(sectors * 512)));
        } else {
            REQUIRE_FIXTURE(path, "search", image);
            source = path;
        }
        BadSectorDisk failing(source, bad);
        REQUIRE_READY(failing);
        TAB_ON_IMAGES(prompter, e, t, {failing.path()});
        startSearch(t, e.drive(0), "FastHDDRadioButton");
        QVERIFY(t.waitIdle());
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(t.found()->rowCount(), found);
        QCOMPARE(t.widget<QLabel>("foundNoteLabel")->text(), note);
        QCOMPARE(prompter.messages(), messages);
    }

    void scanRefusedWhileTheEngineIsBusy()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        TAB_ON_IMAGES(prompter, e, t, {wiped});
        t.tab->m_setSourceDrive_v(e.drive(0));
        // Someone else's operation: a RAW search over the whole disk.
        e.hw.m_setDriveScanType_v(1);
        e.hw.m_setElemFilter_v(FILTER_RAW_DRIVE);
        QCOMPARE(e.hw.m_startDriveScan_u32(0, 0, ~quint64(0)), 0u);
        t.widget<QPushButton>("scanPushButton")->click();
        const bool wasBusy = prompter.count(ScriptedPrompter::Message) == 1;
        QVERIFY(waitUntil([&]() { return !e.hw.isRunning(); }));
        if (!wasBusy)
            QSKIP("the engine ended its search before Scan was pressed");
        QCOMPARE(t.tab->currentIndex(), 0);
        QCOMPARE(t.started, t.stopped);
        QVERIFY(!t.tab->m_hasThreads_b());
        QVERIFY(t.tab->isTabEnabled(0));
    }

    void closingDuringTreeBuildEndsCleanly()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        bool stoppedDuringBuild = false;
        // Runs right after the tab's own slot has started the build: the worker is then
        // blocked on its first hand-over, or about to be.
        connect(&e.hw, &HardwareInterface::m_buildTree, t.tab.get(), [&]() {
            stoppedDuringBuild = t.tab->m_hasThreads_b();
            t.tab->m_stopAndWait_v();
        }, Qt::QueuedConnection);
        t.tab->m_setSourceDrive_v(e.partition(0, 1));
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(waitUntil([&]() { return !e.hw.isRunning() && !t.tab->m_hasThreads_b(); }));
        QTest::qWait(50);
        QVERIFY(stoppedDuringBuild);
        QVERIFY(!t.tab->m_hasThreads_b());
    }

    // The tree build ends while the window thread, behind it, still moves the build's progress
    // on. The end, which drops the progress dialog, comes after that update and not from inside
    // it: a modal dialog's own update runs the event loop, and the dialog freed in there was
    // used on its return. As after a scan, so after loading a damaged scan file.
    void aTreeBuildEndingBehindALateWindowIsNotNested()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        LateWindowThread late(t.tab.get());
        QVERIFY(scanDiskPartition(e, t));
        QVERIFY(t.treeItem(QStringLiteral("Root/Photos/Summer 2015")));
        QVERIFY(!late.nested);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.qvx"));
        QVERIFY(saveWithAFolderItsOwnParent(t, prompter, path));
        prompter.answer(QMessageBox::Ok);
        QVERIFY(loadScanFrom(t, prompter, path));
        QVERIFY(t.treeItem(QStringLiteral("Root/Summer 2015")));
        QVERIFY(!late.nested);
        QVERIFY(!t.tab->findChild<QProgressDialog*>());
    }

    void savingTickedFoldersGivesTheSameFiles()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        const QString src = disk.left(disk.size() - 4) + QStringLiteral(".p1.src");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        t.treeItem(QStringLiteral("Root/Photos"))->setCheckState(Qt::Checked);
        t.treeItem(QStringLiteral("Root/docs"))->setCheckState(Qt::Checked);
        QCOMPARE(t.widget<QLabel>("SelectedFilesLabel")->text(), QStringLiteral("Selected files: 3"));
        QCOMPARE(t.widget<QLabel>("SelectedFoldersLabel")->text(), QStringLiteral("Selected folders: 4"));
        QTemporaryDir target;
        prompter.answerFile(target.path());
        t.widget<QPushButton>("savePushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(t.stopped.last(), 3);
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(differences(src + QStringLiteral("/Photos"), target.filePath(QStringLiteral("Photos"))), QString());
        QCOMPARE(differences(src + QStringLiteral("/docs"), target.filePath(QStringLiteral("docs"))), QString());
        QVERIFY(!QFileInfo::exists(target.filePath(QStringLiteral("readme.txt"))));
        QCOMPARE(t.treeItem(QStringLiteral("Root/Photos"))->checkState(), Qt::Unchecked);
        QCOMPARE(t.treeItem(QStringLiteral("Root"))->checkState(), Qt::Unchecked);
        QCOMPARE(t.widget<QLabel>("SelectedFilesLabel")->text(), QStringLiteral("Selected files: 0"));
        QCOMPARE(t.widget<QLabel>("SelectedFoldersLabel")->text(), QStringLiteral("Selected folders: 0"));
        QCOMPARE(t.widget<QLabel>("RecoverySizeLabel")->text(),
                 QStringLiteral("Recovery size: ") + AbstractFileSystemClass::m_sizeText_QS(0));
        QCOMPARE(prompter.count(ScriptedPrompter::Folder), 1);
        QCOMPARE(prompter.messages(), QStringList({QStringLiteral("Files saved into %1: 3.").arg(target.path())}));
        QCOMPARE(prompter.calls.last().icon, QMessageBox::Information);
    }

    void unwritableTargetTellsHowManyFilesFailed_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("read-only file system") << "/proc";
        QTest::newRow("missing folder") << "/nonexistent/halvorine-target";
    }

    void unwritableTargetTellsHowManyFilesFailed()
    {
        QFETCH(QString, target);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        t.treeItem(QStringLiteral("Root/Photos"))->setCheckState(Qt::Checked);
        prompter.answerFile(target);
        t.widget<QPushButton>("savePushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(),
                 QStringList({QStringLiteral("Files saved into %1: 0.\nFiles that could not be saved: 2.").arg(target)}));
        QCOMPARE(prompter.calls.last().icon, QMessageBox::Warning);
        // What could not be saved stays ticked and counted.
        QCOMPARE(t.widget<QLabel>("SelectedFilesLabel")->text(), QStringLiteral("Selected files: 2"));
        QCOMPARE(t.treeItem(QStringLiteral("Root/Photos"))->checkState(), Qt::Checked);
    }

    void folderOnTheSourceIsRefused()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        // The Linux partition of the disk (ext2 at sector 104448), mounted read-only through a
        // loop device backed by the image.
        QTemporaryDir mountPoint;
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-o"),
                                              QStringLiteral("ro,loop,offset=%1").arg(104448LL * 512), disk,
                                              mountPoint.path()});
        if (!mount.waitForFinished(30000) || mount.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("cannot loop-mount the fixture here: ") +
                             QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
        } unmount{mountPoint.path()};
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        t.treeItem(QStringLiteral("Root/docs"))->setCheckState(Qt::Checked);
        prompter.answerFile(mountPoint.path());
        t.widget<QPushButton>("savePushButton")->click();
        QCOMPARE(prompter.messages(), QStringList({"You cannot save files on source device."}));
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(t.started, QList<int>({2}));
        QCOMPARE(e.hw.m_getOperation_u8(), quint8(OPERATION_NONE));
        // A scan file there is refused the same way, before the engine is asked.
        prompter.answerFile(mountPoint.path() + QStringLiteral("/scan"));
        t.tab->m_saveStructure_v();
        QCOMPARE(prompter.messages().size(), 2);
        QCOMPARE(prompter.messages().last(), QStringLiteral("You cannot save files on source device."));
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(t.started, QList<int>({2}));
        // The tree is the step reached: declining the Options question comes back to it.
        prompter.answer(QMessageBox::Cancel);
        t.tab->setCurrentIndex(0);
        QCOMPARE(t.tab->currentIndex(), 3);
    }

    // The source is mounted on the chosen folder after the tab checked it: the engine refuses
    // the save, the user reads why, nothing lands in the mount and every tick stays.
    void engineRefusalOfAFolderOnTheSourceIsShown()
    {
        REQUIRE_FIXTURE(image, "damaged", "ntfs.img");
        NtfsCopy source(image);
        QVERIFY(source.made);
        TAB_ON_IMAGES(prompter, e, t, {source.copy});
        QVERIFY(scanPartition(t, e.partition(0, 0)));
        t.treeItem(QStringLiteral("Root"))->setCheckState(Qt::Checked);
        const QString files = t.widget<QLabel>("SelectedFilesLabel")->text();
        connect(t.tab.get(), &RecoveryWidget::m_startActivity, this, [&](quint8 code) {
            if (code == ACTIVITY_SAVE_FILES)
                source.mount();
        });
        prompter.answerFile(source.mnt);
        t.widget<QPushButton>("savePushButton")->click();
        QVERIFY(t.waitIdle());
        if (!source.mounted)
            QSKIP("FIXTURE-MISSING: ntfs-3g cannot mount here");
        QCOMPARE(prompter.messages(), QStringList({"You cannot save files on source device."}));
        QCOMPARE(t.stopped.last(), 3);
        QCOMPARE(t.tab->currentIndex(), 3);
        QVERIFY(!QFileInfo::exists(source.mnt + QStringLiteral("/gone.txt")));
        QCOMPARE(t.treeItem(QStringLiteral("Root"))->checkState(), Qt::Checked);
        QCOMPARE(t.widget<QLabel>("SelectedFilesLabel")->text(), files);
    }

    // The preview folder lies in a mount of the source: every preview shows "NO PREVIEW
    // AVAILABLE", and the reason is given once.
    void previewRefusedOnTheSourceIsExplainedOnce()
    {
        REQUIRE_FIXTURE(image, "damaged", "ntfs.img");
        NtfsCopy source(image);
        QVERIFY(source.made);
        if (!source.mount())
            QSKIP("FIXTURE-MISSING: ntfs-3g cannot mount here");
        TAB_ON_IMAGES(prompter, e, t, {source.copy});
        QVERIFY(scanPartition(t, e.partition(0, 0)));
        auto* table = t.widget<QTreeView>("elemsTableView");
        table->setCurrentIndex(t.table()->index(tableRow(*t.tab, QStringLiteral("old.txt")), 0));

        QList<int> pages; // the page each preview window showed: 1 is "NO PREVIEW AVAILABLE"
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&]() {
            if (auto* window = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget())) {
                pages << window->findChild<QStackedWidget*>(QStringLiteral("MainStackedWidget"))->currentIndex();
                window->reject();
            }
        });
        closer.start(10);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(source.mnt + QStringLiteral("/cache")));
        auto restoreCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
        for (int n = 1; n <= 2; ++n) {
            t.widget<QPushButton>("PreviewPushButton")->click();
            QVERIFY(waitUntil([&]() { return pages.size() == n; }, 10000));
        }
        QCOMPARE(pages, QList<int>({1, 1}));
        QCOMPARE(prompter.messages().size(), 1);
        QVERIFY2(prompter.messages().first().startsWith(QStringLiteral("No preview can be made")),
                 qPrintable(prompter.messages().first()));
        QVERIFY(!QFileInfo::exists(source.mnt + QStringLiteral("/cache")));
    }

    void refusedSaveStepLeavesTheTreeStep()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        t.tab->setCurrentIndex(4); // nothing ticked
        QCOMPARE(prompter.messages(), QStringList({"Select elements you want to recover."}));
        QCOMPARE(t.tab->currentIndex(), 3);
        // The tree is the step reached: declining the Options question comes back to it.
        prompter.answer(QMessageBox::Cancel);
        t.tab->setCurrentIndex(0);
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(prompter.calls.last().defaultButton, QMessageBox::Cancel); // Return keeps the scan
        QVERIFY(!t.tab->isTabEnabled(4) || t.tab->isTabEnabled(3));
    }

    void savedScanLoadsWithTheSameTicks()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        t.treeItem(QStringLiteral("Root/docs"))->setCheckState(Qt::Checked);
        t.treeItem(QStringLiteral("Root/Photos/Summer 2015"))->setCheckState(Qt::Checked);
        const quint32 files = e.hw.m_getSelectedFiles_u32(), folders = e.hw.m_getSelectedFolders_u32();
        const quint64 size = e.hw.m_getSelectedSize_u64();
        QVERIFY(files > 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan")); // the suffix is added
        prompter.answerFile(path);
        t.tab->m_saveStructure_v();
        QCOMPARE(t.started.last(), 2); // blocks the window like a scan
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(), QStringList({"Structure was saved successfully."}));
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".qvx")));
        QCOMPARE(t.tab->currentIndex(), 3);

        prompter.clear();
        prompter.answer(QMessageBox::Ok);
        prompter.answerFile(path + QStringLiteral(".qvx"));
        const int startedBefore = t.started.size();
        t.tab->m_loadStructure_v();
        // The window is blocked like a scan until the worker is done.
        QCOMPARE(t.started.size(), startedBefore + 1);
        QCOMPARE(t.started.last(), 2);
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(), QStringList({"Moving to this page will erase current scan info, proceed?"}));
        QCOMPARE(t.tab->currentIndex(), 3);
        QCOMPARE(t.started.size(), t.stopped.size());
        QCOMPARE(t.treeItem(QStringLiteral("Root/docs"))->checkState(), Qt::Checked);
        QCOMPARE(t.treeItem(QStringLiteral("Root/Photos"))->checkState(), Qt::PartiallyChecked);
        QCOMPARE(e.hw.m_getSelectedFiles_u32(), files);
        QCOMPARE(e.hw.m_getSelectedFolders_u32(), folders);
        QCOMPARE(e.hw.m_getSelectedSize_u64(), size);
        QCOMPARE(t.refreshes, 0);
        // The loaded scan has its source: it can be saved again.
        prompter.clear();
        QVERIFY(saveScanTo(t, prompter, dir.filePath(QStringLiteral("again.qvx"))));
        QCOMPARE(prompter.messages(), QStringList({"Structure was saved successfully."}));
    }

    // The file dialog checks the name typed; the tab adds the suffix, and must ask itself before
    // it replaces the file of that name. No keeps the old file as it was.
    void savingOverAnExistingScanFileAsks()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        QTemporaryDir dir;
        const QString typed = dir.filePath(QStringLiteral("ntfs1"));
        const QString saved = typed + QStringLiteral(".qvx");
        prompter.answerFile(typed);
        t.tab->m_saveStructure_v();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.count(ScriptedPrompter::Message), 1);
        QCOMPARE(prompter.calls.last().icon, QMessageBox::Information); // a success, not a warning
        QCOMPARE(prompter.calls.last().text, QStringLiteral("Structure was saved successfully."));
        const QByteArray first = readFile(saved);
        QVERIFY(!first.isEmpty());

        prompter.clear();
        QVERIFY(writeFile(saved, QByteArray("an older scan")));
        const int startedBefore = t.started.size();
        prompter.answerFile(typed); // unscripted question: No
        t.tab->m_saveStructure_v();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(),
                 QStringList({QDir::toNativeSeparators(saved) + QStringLiteral(" already exists. Do you want to replace it?")}));
        QCOMPARE(prompter.calls.last().defaultButton, QMessageBox::No);
        QCOMPARE(readFile(saved), QByteArray("an older scan"));
        QCOMPARE(t.started.size(), startedBefore);
        QCOMPARE(t.tab->currentIndex(), 3);

        prompter.clear();
        prompter.answerFile(typed);
        prompter.answer(QMessageBox::Yes);
        t.tab->m_saveStructure_v();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages().last(), QStringLiteral("Structure was saved successfully."));
        QVERIFY(readFile(saved) != QByteArray("an older scan"));
        QCOMPARE(readFile(saved).size(), first.size());
    }

    // A filter belongs to the tree it was set on: the next scan, and a loaded scan, start with
    // every row shown. While it is on, the page says so in words, with the rows it hides.
    void aNewScanOrALoadStartsUnfiltered()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        const QStringList all = tableNames(*t.tab);
        QVERIFY(all.contains(QStringLiteral("readme.txt")) && all.size() > 2);
        auto* button = t.widget<QPushButton>("FilterPushButton");
        auto* label = t.widget<QLabel>("filterStateLabel");
        QVERIFY(label->isHidden());
        auto filterOnTxt = [&]() {
            QTimer::singleShot(0, t.tab.get(), [&t]() {
                auto* dialog = t.tab->findChild<QDialog*>(QStringLiteral("FilterDialog"));
                dialog->findChild<QLineEdit*>(QStringLiteral("NameLineEdit"))->setText(QStringLiteral("*.txt"));
                dialog->findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
            });
            button->click();
            QCOMPARE(tableNames(*t.tab), QStringList({"readme.txt"}));
            QVERIFY(button->isChecked());
            QVERIFY(!label->isHidden());
            QCOMPARE(label->text(), QStringLiteral("Filter on: 1 of %1 shown").arg(all.size()));
        };
        filterOnTxt();
        // Another folder keeps the filter, and the words follow its rows.
        t.widget<QTreeView>("elemsTreeView")->setCurrentIndex(t.treeItem(QStringLiteral("Root/docs"))->index());
        QCOMPARE(tableNames(*t.tab), QStringList({"notes.txt"}));
        QCOMPARE(label->text(), QStringLiteral("Filter on: 1 of 1 shown"));
        t.widget<QTreeView>("elemsTreeView")->setCurrentIndex(t.treeItem(QStringLiteral("Root"))->index());

        QVERIFY(scanDiskPartition(e, t, "DefaultPartRadioButton"));
        QVERIFY(!button->isChecked());
        QVERIFY(label->isHidden());
        QVERIFY(tableNames(*t.tab).size() >= all.size());

        // The button turns it off again.
        QVERIFY(scanDiskPartition(e, t));
        filterOnTxt();
        button->click();
        QCOMPARE(tableNames(*t.tab), all);
        QVERIFY(label->isHidden());

        filterOnTxt();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.qvx"));
        QVERIFY(saveAndReload(t, prompter, path));
        QCOMPARE(t.tab->currentIndex(), 3);
        QVERIFY(!button->isChecked());
        QVERIFY(label->isHidden());
        QCOMPARE(tableNames(*t.tab), all);
    }

    // Back on the Found partitions page after one found partition was scanned, Save Scan keeps
    // the whole search: the file brings every found partition back, not only the scanned one.
    void foundListSavedAfterAPartitionScanKeepsEveryPartition()
    {
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        const QString src = wiped.left(wiped.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/lost.src");
        TAB_ON_IMAGES(prompter, e, t, {wiped});
        startSearch(t, e.drive(0), "FastHDDRadioButton");
        QVERIFY(t.waitIdle());
        FoundPartModel* found = t.found();
        auto foundStarts = [found]() {
            QList<quint64> starts;
            for (int row = 0; row < found->rowCount(); ++row)
                starts << found->m_record_pDRV(row)->startSector_u64;
            return starts;
        };
        const QList<quint64> starts = foundStarts();
        QVERIFY(starts.contains(2048) && starts.contains(36864));
        auto* partView = t.widget<QTreeView>("partTreeView");
        partView->setCurrentIndex(found->index(starts.indexOf(2048), 0));
        t.widget<QPushButton>("scanPartPushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(t.tab->currentIndex(), 3);
        t.tab->setCurrentIndex(1);
        QCOMPARE(t.pageAt(1), 2); // Found partitions

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("search.qvx"));
        prompter.answerFile(path);
        t.tab->m_saveStructure_v();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(), QStringList({"Structure was saved successfully."}));
        QCOMPARE(t.tab->currentIndex(), 1);

        prompter.clear();
        prompter.answer(QMessageBox::Ok);
        QVERIFY(loadScanFrom(t, prompter, path));
        QCOMPARE(prompter.messages(), QStringList({"Moving to this page will erase current scan info, proceed?"}));
        QCOMPARE(t.tab->currentIndex(), 1);
        QCOMPARE(foundStarts(), starts);
        // The partition that was not scanned before the save still gives its files.
        partView->setCurrentIndex(found->index(starts.indexOf(36864), 0));
        t.widget<QPushButton>("scanPartPushButton")->click();
        QVERIFY(t.waitIdle());
        t.treeItem(QStringLiteral("Root"))->setCheckState(Qt::Checked);
        QTemporaryDir target;
        prompter.clear();
        prompter.answerFile(target.path());
        t.widget<QPushButton>("savePushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages().size(), 1);
        QCOMPARE(prompter.calls.last().icon, QMessageBox::Information);
        QCOMPARE(differences(src + QStringLiteral("/big.bin"), target.filePath(QStringLiteral("big.bin"))), QString());
    }

    // A scan file in which "Summer 2015" names itself as its parent: the load keeps it, under
    // Root, says the file was damaged, and its files can still be saved.
    void aFolderThatIsItsOwnParentIsShownUnderRoot()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scan.qvx"));
        QVERIFY(saveWithAFolderItsOwnParent(t, prompter, path));

        prompter.clear();
        prompter.answer(QMessageBox::Ok);
        QVERIFY(loadScanFrom(t, prompter, path));
        QCOMPARE(prompter.messages(), QStringList({"Moving to this page will erase current scan info, proceed?", "The scan file is damaged. Folders that were their own parent, now "
                                                   "shown under the root with all they hold: 1."}));
        QVERIFY(t.treeItem(QStringLiteral("Root/Summer 2015")));
        QVERIFY(!t.treeItem(QStringLiteral("Root/Photos/Summer 2015")));
        prompter.clear();
        t.widget<QPushButton>("savePushButton")->click();
        QCOMPARE(prompter.messages(), QStringList({"Select elements you want to recover."}));
    }

    // Load Scan asks before it replaces a scan or search shown (Cancel opens no file dialog),
    // and a file that cannot be read leaves everything as it was: the step, the tree or found
    // list with their records, and the engine's drives, also while the error is shown.
    void aScanFileThatCannotBeReadChangesNothing_data()
    {
        QTest::addColumn<QString>("shown"); // nothing, a partition scan or a drive search
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        const QString opening = QStringLiteral("Error while opening source file.");
        const QString reading = QStringLiteral("Error while reading source file.");
        QTest::newRow("nothing shown, missing file") << "" << "missing" << opening;
        QTest::newRow("nothing shown, no scan file") << "" << "no scan file" << reading;
        QTest::newRow("partition scan, no scan file") << "partition" << "no scan file" << reading;
        QTest::newRow("drive search, header only") << "search" << "header only" << reading;
    }
    void aScanFileThatCannotBeReadChangesNothing()
    {
        QFETCH(QString, shown);
        QFETCH(QString, file);
        QFETCH(QString, message);
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        REQUIRE_FIXTURE(wiped, "search", "wiped.img");
        TAB_ON_IMAGES(prompter, e, t, {disk, wiped});
        if (shown == QLatin1String("partition"))
            QVERIFY(scanDiskPartition(e, t));
        if (shown == QLatin1String("search")) {
            startSearch(t, e.drive(1), "FastHDDRadioButton");
            QVERIFY(t.waitIdle());
        }
        const int position = t.tab->currentIndex();
        STRUCTURE_ELEMENT* root = t.tab->m_getRootElem_pSE();
        auto foundRecords = [&t]() {
            QList<DRIVE_INFO*> records;
            for (int row = 0; row < t.found()->rowCount(); ++row)
                records << t.found()->m_record_pDRV(row);
            return records;
        };
        const QList<DRIVE_INFO*> found = foundRecords();
        const QList<DRIVE_INFO*> drives = {e.hw.m_getDriveInfo_pDRV(0, 255), e.hw.m_getDriveInfo_pDRV(1, 255)};

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.qvx"));
        if (file == QLatin1String("no scan file"))
            QVERIFY(writeFile(path, QByteArray(4096, 'x')));
        if (file == QLatin1String("header only"))
            QVERIFY(writeFile(path, QByteArray(scanfile::MAGIC, scanfile::MAGIC_SIZE) + scanfile::driveRecordBytes(*drives[1])
                                        + char(PART_INDEX_DRIVE)));
        QStringList expected{message};
        if (!shown.isEmpty()) {
            t.tab->m_loadStructure_v(); // the question unanswered: Cancel
            QCOMPARE(prompter.messages(), QStringList({"Moving to this page will erase current scan info, proceed?"}));
            QCOMPARE(prompter.calls.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
            QCOMPARE(prompter.calls.first().defaultButton, QMessageBox::Cancel);
            QCOMPARE(prompter.count(ScriptedPrompter::OpenFile), 0);
            prompter.clear();
            prompter.answer(QMessageBox::Ok);
            expected.prepend(QStringLiteral("Moving to this page will erase current scan info, proceed?"));
        }
        int positionWhileTold = -1;
        QStandardItem* rootItemWhileTold = nullptr;
        prompter.whileAsking = [&](const QString& text) {
            if (text != message)
                return;
            positionWhileTold = t.tab->currentIndex();
            rootItemWhileTold = t.treeItem(QStringLiteral("Root"));
        };
        QVERIFY(loadScanFrom(t, prompter, path));
        QCOMPARE(prompter.messages(), expected);
        QCOMPARE(positionWhileTold, position);
        QCOMPARE(t.tab->currentIndex(), position);
        QCOMPARE(rootItemWhileTold != nullptr, shown == QLatin1String("partition"));
        QCOMPARE(t.tab->m_getRootElem_pSE(), root);
        QCOMPARE(foundRecords(), found);
        QCOMPARE(int(e.hw.m_getDriveCount_u8()), 2);
        QCOMPARE(QList<DRIVE_INFO*>({e.hw.m_getDriveInfo_pDRV(0, 255), e.hw.m_getDriveInfo_pDRV(1, 255)}), drives);
        QCOMPARE(t.refreshes, 0);
        QCOMPARE(t.started.size(), t.stopped.size());
        QVERIFY(!t.tab->m_hasThreads_b());
        if (shown == QLatin1String("partition"))
            QVERIFY(t.treeItem(QStringLiteral("Root/Photos/Summer 2015")));
    }

    void tableRowsFollowTicksAndOpenFolders()
    {
        REQUIRE_FIXTURE(disk, "disk", "disk.img");
        TAB_ON_IMAGES(prompter, e, t, {disk});
        QVERIFY(scanDiskPartition(e, t));
        QSortFilterProxyModel* sort = t.table();
        // A folder row ticks the folder's tree item and everything below.
        const QModelIndex photos = sort->index(tableRow(*t.tab, QStringLiteral("Photos")), 0);
        QVERIFY(sort->setData(photos, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(t.treeItem(QStringLiteral("Root/Photos"))->checkState(), Qt::Checked);
        QCOMPARE(t.treeItem(QStringLiteral("Root/Photos/Summer 2015"))->checkState(), Qt::Checked);
        QCOMPARE(t.treeItem(QStringLiteral("Root"))->checkState(), Qt::PartiallyChecked);
        QCOMPARE(e.hw.m_getSelectedFiles_u32(), 2u);

        // A double-click on a folder row opens the folder.
        t.tab->m_elemsTableChanged(sort->index(tableRow(*t.tab, QStringLiteral("Photos")), 2));
        auto* tree = t.widget<QTreeView>("elemsTreeView");
        QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Photos"));
        QVERIFY(tree->isExpanded(tree->currentIndex()));
        QVERIFY(tableNames(*t.tab).contains(QStringLiteral("cover.png")));
        // On a file row nothing happens.
        t.tab->m_elemsTableChanged(sort->index(tableRow(*t.tab, QStringLiteral("cover.png")), 0));
        QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Photos"));
        // Back to the root, whose table lists Photos again.
        tree->setCurrentIndex(t.tab->m_getTreeModel()->index(0, 0));
        // The row changed elsewhere, as the search dialog changes it (elements and tree, no
        // refill of the table): a click on it still toggles it.
        STRUCTURE_ELEMENT* photosElem =
            sort->index(tableRow(*t.tab, QStringLiteral("Photos")), 0).data(Qt::UserRole).value<STRUCTURE_ELEMENT*>();
        QVERIFY(photosElem);
        ElementSelection().m_setTicked_v(photosElem, false);
        t.tab->m_recountAll_v();
        QCOMPARE(e.hw.m_getSelectedFiles_u32(), 0u);
        const QModelIndex row = sort->index(tableRow(*t.tab, QStringLiteral("Photos")), 0);
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked)); // read from the element
        QVERIFY(sort->setData(row, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(t.treeItem(QStringLiteral("Root/Photos"))->checkState(), Qt::Checked);
        QCOMPARE(e.hw.m_getSelectedFiles_u32(), 2u);

    }
};

QTEST_MAIN(RecoveryScansTest)
#include "tst_recoveryscans.moc"
