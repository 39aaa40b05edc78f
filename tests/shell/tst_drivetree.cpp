// The drive tree and facts panel of the main window on fixture disks: what is listed, what
// the panel shows, and that detection, Open Image and New Region never leave a tab or the
// tree pointing at records the engine has freed.

#include "app/AppWindow.h"
#include "platform/BlockDevice.h"
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/ToolRun.h"
#include "tests/drive/DiskLayout.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowHarness.h"
#include "tests/uicommon/WindowLanguage.h"
#include "ui/recovery/FoundPartModel.h"
#include "ui/recovery/GetRegionDialog.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QtTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using windowtest::child;

// The main window on disk.img (64 MiB: FAT12, FAT16, FAT16, FAT32 and a Linux partition) and
// ntfszero.img (12 MiB: an all-zero 0x07 partition and a FAT16 one), or the test skipped.
// Private copies: names of partitions another test has mounted carry their labels.
#define OPEN_BOTH_DISKS(window)                                                               \
    REQUIRE_FIXTURE(disk_, "disk", QStringLiteral("disk.img"));                                \
    REQUIRE_FIXTURE(ntfszero_, "disk", QStringLiteral("ntfszero.img"));                        \
    const QString diskCopy_ = windowtest::privateCopy(disk_, fixtures::scratchDir());          \
    const QString ntfszeroCopy_ = windowtest::privateCopy(ntfszero_, fixtures::scratchDir());  \
    QVERIFY(!diskCopy_.isEmpty() && !ntfszeroCopy_.isEmpty());                                 \
    auto window = windowtest::openWindow({diskCopy_, ntfszeroCopy_});                          \
    QVERIFY(window)

namespace {

QTreeView* treeOf(AppWindow* window) { return child<QTreeView>(window, "DriveTreeView"); }

// A label of the facts panel (other tabs have labels of the same names).
QString textOf(AppWindow* window, const char* label)
{
    return child<QLabel>(child<QWidget>(window, "BottomGroupBox"), label)->text();
}

DRIVE_INFO* recordAt(const QModelIndex& index) { return index.data(Qt::UserRole).value<DRIVE_INFO*>(); }

QStringList rowTexts(QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(parent); ++row)
        texts << model->index(row, 0, parent).data().toString();
    return texts;
}

// The drives the Drive Clone tab offers as destinations: every drive but the one the copy
// tabs' source is on, and none while they have no source.
QStringList cloneDestinations(AppWindow* window) { return rowTexts(child<QTreeView>(window, "destTreeView")->model()); }

QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// Answers every New Region dialog that opens while it lives, and records what it saw; with a
// range given, types it in first.
class RegionDialogAnswer : public QObject {
public:
    explicit RegionDialogAnswer(bool accept, const QString& typedStart = QString(), const QString& typedSize = QString())
        : m_accept(accept)
    {
        connect(&m_poll, &QTimer::timeout, this, [this, typedStart, typedSize] {
            auto* dialog = qobject_cast<GetRegionDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++shown;
            if (!typedStart.isEmpty()) {
                child<QLineEdit>(dialog, "StartLineEdit")->setText(typedStart);
                child<QLineEdit>(dialog, "SizeLineEdit")->setText(typedSize);
            }
            start = dialog->m_getStartSector_u64();
            count = dialog->m_getSectorCount_u64();
            m_accept ? dialog->accept() : dialog->reject();
        });
        m_poll.start(10);
    }
    int shown = 0;
    quint64 start = 0;
    quint64 count = 0;

private:
    bool m_accept;
    QTimer m_poll;
};

// Translates every text of the window, so that a comparison with a translated text fails.
class EverythingTranslated : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return qstrcmp(context, "AppWindow") == 0 ? QStringLiteral("~") + QString::fromUtf8(source) : QString();
    }
};

// Takes the rights to read any file from this thread, and from the threads it starts while
// it lives (the worker's detection among them), as a program started from a desktop menu has
// none; gives them back at its end.
class WithoutReadRights {
public:
    WithoutReadRights()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutReadRights()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

} // namespace

class DriveTreeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { windowtest::initApplication(); }

    void bothDrivesAreListedWithTheirPartitionsAndRowZeroCurrent()
    {
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        QAbstractItemModel* model = tree->model();
        // Image files standing in for drives are known by their file names.
        QCOMPARE(rowTexts(model), QStringList({"disk.img", "ntfszero.img"}));
        // The Linux partition is named by its type, not "(Unknown)".
        QCOMPARE(rowTexts(model, model->index(0, 0)),
                 QStringList({"(FAT12)", "(FAT16)", "(FAT16)", "(FAT32)", "(Linux native)"}));
        QCOMPARE(rowTexts(model, model->index(1, 0)), QStringList({"(NTFS)", "(FAT16)"}));
        QVERIFY(tree->isEnabled());
        QCOMPARE(tree->currentIndex(), model->index(0, 0));
        QCOMPARE(window->m_getRecoverySource_pDRV(), recordAt(model->index(0, 0)));
        QVERIFY(!child<QLabel>(window.get(), "unreadableTableLabel")->isVisible());

        const QImage driveIcon = iconImage(QIcon(QStringLiteral(":/Resources/refresh_drives.png")));
        const QImage partIcon = iconImage(QIcon(QStringLiteral(":/Resources/new_region.png")));
        for (int d = 0; d < 2; ++d) {
            const QModelIndex drive = model->index(d, 0);
            QCOMPARE(iconImage(drive.data(Qt::DecorationRole).value<QIcon>()), driveIcon);
            QVERIFY(!(drive.flags() & Qt::ItemIsEditable));
            QVERIFY(drive.data(Qt::ToolTipRole).isNull()); // both tables were read
            for (int p = 0; p < model->rowCount(drive); ++p) {
                const QModelIndex part = model->index(p, 0, drive);
                QCOMPARE(iconImage(part.data(Qt::DecorationRole).value<QIcon>()), partIcon);
                QCOMPARE(recordAt(part)->driveType_u8, quint8(DRIVE_TYPE_PARTITION));
            }
        }
    }

    void factsPanelShowsTheSelectedRow_data()
    {
        QTest::addColumn<int>("driveRow");
        QTest::addColumn<int>("partRow"); // -1: the drive itself
        // model, the image file's caption, size, number, then the three pairs; the image's path
        // is checked apart (it may be shortened to fit)
        QTest::addColumn<QStringList>("facts");
        QTest::addColumn<QString>("partSize"); // empty: caption and value hidden
        QTest::newRow("drive 0") << 0 << -1
                                 << QStringList({"disk.img", "Image file:", "131072 (64.00 MB)", "0x80", "Cylinders:",
                                                 "8", "Heads:", "255", "Sectors:", "63"})
                                 << QString();
        // The end sector is the partition's last one.
        QTest::newRow("Linux partition of drive 0")
            << 0 << 4
            << QStringList({"disk.img", "Image file:", "131072 (64.00 MB)", "0x80", "Partition type:",
                            "0x83 Linux native", "Start sector:", "104448", "End sector:", "112639"})
            << "8192 (4.00 MB)";
        QTest::newRow("FAT16 partition of drive 1")
            << 1 << 1
            << QStringList({"ntfszero.img", "Image file:", "24576 (12.00 MB)", "0x81", "Partition type:", "0x06 FAT16",
                            "Start sector:", "10240", "End sector:", "18431"})
            << "8192 (4.00 MB)";
    }
    void factsPanelShowsTheSelectedRow()
    {
        QFETCH(int, driveRow);
        QFETCH(int, partRow);
        QFETCH(QStringList, facts);
        QFETCH(QString, partSize);
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        const QModelIndex drive = tree->model()->index(driveRow, 0);
        // Another row first, so that the row under test is a change.
        tree->setCurrentIndex(tree->model()->index(driveRow == 0 ? 1 : 0, 0));
        tree->setCurrentIndex(partRow < 0 ? drive : tree->model()->index(partRow, 0, drive));
        const QStringList shown = {
            textOf(window.get(), "modelLabel"),   textOf(window.get(), "label_5"),
            textOf(window.get(), "driveSizeLabel"), textOf(window.get(), "DriveNumberLabel"),
            textOf(window.get(), "typeLabel"),    textOf(window.get(), "typeValLabel"),
            textOf(window.get(), "startLabel"),   textOf(window.get(), "startValLabel"),
            textOf(window.get(), "endLabel"),     textOf(window.get(), "endValLabel")};
        QCOMPARE(shown, facts);
        // Which image it is: its whole path, shortened in the middle where it does not fit.
        auto* path = child<QLabel>(child<QWidget>(window.get(), "BottomGroupBox"), "serialLabel");
        const QString image = driveRow == 0 ? diskCopy_ : ntfszeroCopy_;
        QCOMPARE(path->toolTip(), image);
        QVERIFY2(path->text() == image || (path->text().contains(QChar(0x2026)) && path->text().endsWith(facts[0])),
                 qPrintable(path->text()));
        QCOMPARE(child<QLabel>(window.get(), "partSizeLabel")->isVisible(), !partSize.isEmpty());
        QCOMPARE(child<QLabel>(window.get(), "partSizeValLabel")->isVisible(), !partSize.isEmpty());
        if (!partSize.isEmpty())
            QCOMPARE(textOf(window.get(), "partSizeValLabel"), partSize);
        // The tabs get the row's record, and the copy tabs learn its drive.
        QCOMPARE(window->m_getRecoverySource_pDRV(), recordAt(tree->currentIndex()));
        QCOMPARE(cloneDestinations(window.get()), QStringList{driveRow == 0 ? "ntfszero.img" : "disk.img"});
    }

    void largeDriveGeometryAndTwoDigitDriveNumber()
    {
        DRIVE_INFO drive;
        drive.driveType_u8 = DRIVE_TYPE_PHYSICAL;
        drive.systemIndex_u8 = 10;
        drive.sectorCount_u64 = 1000215216;
        drive.name_QS = QStringLiteral("Big disk");
        drive.serial_QS = QStringLiteral("S1");
        drive.path_QS = QStringLiteral("/dev/nonexistent-disk");
        auto window = windowtest::openWindow({QStringLiteral("/nonexistent")});
        QVERIFY(window);
        window->m_addDriveToModel(&drive);
        treeOf(window.get())->setCurrentIndex(treeOf(window.get())->model()->index(0, 0));
        QCOMPARE(textOf(window.get(), "DriveNumberLabel"), QStringLiteral("0x8A"));
        // A device, not an image file: its serial number is shown.
        QCOMPARE(textOf(window.get(), "label_5"), QStringLiteral("Serial number:"));
        QCOMPARE(textOf(window.get(), "serialLabel"), QStringLiteral("S1"));
        QCOMPARE(textOf(window.get(), "typeValLabel"), QStringLiteral("62260"));
        QCOMPARE(textOf(window.get(), "startValLabel"), QStringLiteral("255"));
        QCOMPARE(textOf(window.get(), "endValLabel"), QStringLiteral("63"));
        QVERIFY(!child<QLabel>(window.get(), "partSizeLabel")->isVisible());
    }

    // The engine's "(Unknown)" is untranslated: the window must see it under any translation.
    void unknownPartitionIsNamedByItsTypeUnderATranslation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("NTFS type") << "(Unknown)" << 0x07 << "(NTFS)";
        QTest::newRow("Linux type") << "(Unknown)" << 0x83 << "(Linux native)";
        QTest::newRow("a known name stays") << "(FAT16)" << 0x06 << "(FAT16)";
    }
    void unknownPartitionIsNamedByItsTypeUnderATranslation()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, shown);
        DRIVE_INFO drive;
        drive.driveType_u8 = DRIVE_TYPE_PHYSICAL;
        drive.name_QS = QStringLiteral("Drive");
        DRIVE_INFO part;
        part.driveType_u8 = DRIVE_TYPE_PARTITION;
        part.partType_u16 = quint16(type);
        part.name_QS = name;
        EverythingTranslated translator;
        QCoreApplication::installTranslator(&translator);
        {
            auto window = windowtest::openWindow({QStringLiteral("/nonexistent")});
            QVERIFY(window);
            window->m_addDriveToModel(&drive);
            window->m_addDriveToModel(&part);
            QAbstractItemModel* model = treeOf(window.get())->model();
            QCOMPARE(model->index(0, 0, model->index(0, 0)).data().toString(), shown);
        }
        QCoreApplication::removeTranslator(&translator);
        // Every later reader of the record sees the new name.
        QCOMPARE(part.name_QS, shown);
    }

    // A GPT disk: its table is not read, so the one entry of its protective MBR is listed, named
    // as what it is. Selecting it and pressing Scan say to search the drive, and that search
    // finds the FAT volume of its one partition.
    void gptProtectivePartitionLeadsToADriveSearch()
    {
        QTemporaryDir work;
        const QString gpt = work.filePath(QStringLiteral("gpt.img"));
        if (!makeGptDisk(gpt))
            QSKIP("FIXTURE-MISSING: sfdisk or mkfs.fat failed");
        const QString note = QStringLiteral(
            "This is the protective partition of a GPT disk: Halvorine does not read GPT partition tables. To find "
            "the disk's partitions, select the drive itself and press Scan to search it.");

        auto window = windowtest::openWindow({gpt});
        QVERIFY(window);
        QTreeView* tree = treeOf(window.get());
        const QModelIndex drive = tree->model()->index(0, 0);
        QCOMPARE(rowTexts(tree->model(), drive), QStringList{QStringLiteral("(GPT protective partition)")});
        tree->setCurrentIndex(tree->model()->index(0, 0, drive));
        auto* recovery = window->findChild<RecoveryWidget*>();
        auto* sourceNote = child<QLabel>(recovery, "sourceNoteLabel");
        QCOMPARE(sourceNote->text(), note);
        QVERIFY(sourceNote->isVisible());

        ScriptedPrompter prompter;
        auto* scan = child<QPushButton>(recovery, "scanPushButton");
        scan->click();
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(prompter.messages(), QStringList{note});
        QCOMPARE(prompter.calls.first().title, QStringLiteral("Scan partition"));
        QCOMPARE(recovery->currentIndex(), 0);

        // The drive itself: no note, and its search finds the volume where GPT put it.
        tree->setCurrentIndex(drive);
        QCOMPARE(sourceNote->text(), QString());
        child<QRadioButton>(recovery, "FastHDDRadioButton")->setChecked(true);
        scan->click();
        QVERIFY(windowtest::waitForIdle(*window));
        auto* found = qobject_cast<FoundPartModel*>(child<QTreeView>(recovery, "partTreeView")->model());
        QVERIFY(found);
        QList<quint64> starts;
        for (int row = 0; row < found->rowCount(); ++row)
            starts << found->m_record_pDRV(row)->startSector_u64;
        QCOMPARE(starts, QList<quint64>{2048});
    }

    // The protective entry of a GPT disk has one name, in the tree and as the facts panel's
    // type, in the window's language; the engine's table keeps "0xEE Unused" for the log.
    void gptProtectiveEntryHasOneName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("English") << "en" << "GPT protective partition";
        QTest::newRow("Portuguese") << "pt" << "partição protetora GPT";
    }
    void gptProtectiveEntryHasOneName()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QTemporaryDir work;
        const QString gpt = work.filePath(QStringLiteral("gpt.img"));
        if (!makeGptDisk(gpt))
            QSKIP("FIXTURE-MISSING: sfdisk or mkfs.fat failed");
        const WindowLanguage language_(language);
        auto window = windowtest::openWindow({gpt});
        QVERIFY(window);
        QTreeView* tree = treeOf(window.get());
        const QModelIndex entry = tree->model()->index(0, 0, tree->model()->index(0, 0));
        QCOMPARE(entry.data().toString(), QStringLiteral("(%1)").arg(name));
        tree->setCurrentIndex(entry);
        QCOMPARE(textOf(window.get(), "typeValLabel"), QStringLiteral("0xEE ") + name);
        QCOMPARE(window->m_hardwareInterface().m_getPartitionTypeName_QS(0xEE), QStringLiteral("0xEE Unused"));
    }

    // The sizes of the facts panel and of the clone destination list take the decimal mark of
    // the window's language.
    void sizesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("sizes"); // the drive's, the partition's, drive 1's in the list
        QTest::newRow("English") << "en" << QStringList{"131072 (64.00 MB)", "8192 (4.00 MB)", "12.00 MB"};
        QTest::newRow("Portuguese") << "pt" << QStringList{"131072 (64,00 MB)", "8192 (4,00 MB)", "12,00 MB"};
    }
    void sizesFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, sizes);
        const WindowLanguage language_(language);
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        tree->setCurrentIndex(tree->model()->index(4, 0, tree->model()->index(0, 0)));
        QAbstractItemModel* destinations = child<QTreeView>(window.get(), "destTreeView")->model();
        QCOMPARE(QStringList({textOf(window.get(), "driveSizeLabel"), textOf(window.get(), "partSizeValLabel"),
                              destinations->index(0, 1).data().toString()}),
                 sizes);
    }

    // Open Image adds a file that can be a drive, says why a file cannot be one, and selects a
    // file that is listed already instead of listing it twice.
    void openImageAddsAFileThatCanBeADrive_data()
    {
        QTest::addColumn<QString>("chosen"); // "" cancels; names below are made in the scratch folder
        QTest::addColumn<int>("drives");     // drive rows afterwards
        QTest::addColumn<int>("current");    // the drive row current afterwards
        QTest::addColumn<QString>("message"); // the warning, %1 standing for the chosen path
        QTest::newRow("cancelled") << "" << 1 << 0 << "";
        QTest::newRow("an image") << "ntfszero" << 2 << 0 << "";
        QTest::newRow("the image of drive 0") << "disk" << 1 << 0 << "";
        QTest::newRow("an image opened twice") << "ntfszero twice" << 2 << 1 << "";
        QTest::newRow("an empty file") << "empty.img" << 1 << 0
                                       << "%1 holds 0 bytes, less than one sector of 512 bytes, so it cannot be "
                                          "opened as a drive.";
        QTest::newRow("less than a sector") << "short.img" << 1 << 0
                                            << "%1 holds 100 bytes, less than one sector of 512 bytes, so it cannot "
                                               "be opened as a drive.";
        QTest::newRow("a folder") << "folder" << 1 << 0 << "%1 is a folder. Choose an image file.";
        QTest::newRow("a pipe") << "pipe" << 1 << 0 << "%1 is not an image file.";
        QTest::newRow("a file that cannot be read") << "/virtual/unreadable.img" << 1 << 0
                                                    << "%1 cannot be read: Input/output error.";
    }
    void openImageAddsAFileThatCanBeADrive()
    {
        QFETCH(QString, chosen);
        QFETCH(int, drives);
        QFETCH(int, current);
        QFETCH(QString, message);
        REQUIRE_FIXTURE(disk, "disk", QStringLiteral("disk.img"));
        REQUIRE_FIXTURE(ntfszero, "disk", QStringLiteral("ntfszero.img"));
        const QDir scratch(fixtures::scratchDir());
        QString path;
        if (chosen == QLatin1String("disk")) {
            path = disk;
        } else if (chosen.startsWith(QLatin1String("ntfszero"))) {
            path = ntfszero;
        } else if (chosen.startsWith(QLatin1String("/virtual/"))) {
            // A file whose every open fails, as on a disk that fails under it.
            path = chosen;
            platform::registerVirtualDevice(path, [] { return std::unique_ptr<platform::BlockDevice>(); });
        } else if (!chosen.isEmpty()) {
            path = scratch.filePath(chosen);
            QFile::remove(path);
            if (chosen == QLatin1String("folder")) {
                QVERIFY(scratch.mkpath(chosen));
            } else if (chosen == QLatin1String("pipe")) {
                QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(chosen == QLatin1String("short.img") ? 100 : 4096, 'x'));
                file.resize(chosen == QLatin1String("empty.img") ? 0 : file.size());
            }
        }
        auto unregister = qScopeGuard([&] {
            if (chosen.startsWith(QLatin1String("/virtual/")))
                platform::unregisterVirtualDevice(path);
        });
        auto window = windowtest::openWindow({disk});
        QVERIFY(window);
        ScriptedPrompter prompter;
        QSignalSpy detections(&window->m_hardwareInterface(), &HardwareInterface::m_detectingDrivesFinished);
        auto* open = child<QToolButton>(window.get(), "openImageToolButton");
        const int presses = chosen.endsWith(QLatin1String("twice")) ? 2 : 1;
        for (int i = 0; i < presses; ++i) {
            prompter.answerFile(path);
            QTest::mouseClick(open, Qt::LeftButton);
            QVERIFY(windowtest::waitForIdle(*window));
        }
        QCOMPARE(prompter.count(ScriptedPrompter::OpenFile), presses);
        QCOMPARE(prompter.calls.first().text, QStringLiteral("Open Image"));
        QCOMPARE(prompter.messages(), message.isEmpty() ? QStringList() : QStringList{message.arg(path)});
        // Only a file not listed yet costs a detection.
        QCOMPARE(detections.count(), drives - 1);
        QAbstractItemModel* model = treeOf(window.get())->model();
        QCOMPARE(model->rowCount(), drives);
        if (drives == 2)
            QCOMPARE(recordAt(model->index(1, 0))->driveType_u8, quint8(DRIVE_TYPE_IMAGE));
        QCOMPARE(treeOf(window.get())->currentIndex(), model->index(current, 0));
        QCOMPARE(window->m_getRecoverySource_pDRV(), recordAt(model->index(current, 0)));
    }

    void refreshPressedTwiceRunsOneDetection()
    {
        OPEN_BOTH_DISKS(window);
        QSignalSpy detections(&window->m_hardwareInterface(), &HardwareInterface::m_detectingDrivesFinished);
        auto* refresh = child<QToolButton>(window.get(), "refreshToolButton");
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTest::mouseClick(refresh, Qt::LeftButton);
        window->m_rescanDrives();
        QVERIFY(windowtest::waitForIdle(*window));
        QTest::qWait(100);
        QCOMPARE(detections.count(), 1);
        QAbstractItemModel* model = treeOf(window.get())->model();
        QCOMPARE(rowTexts(model), QStringList({"disk.img", "ntfszero.img"}));
        QCOMPARE(model->rowCount(model->index(0, 0)), 5);
        QVERIFY(refresh->isEnabled());
    }

    // A detection asked for while the engine works on something else waits for it: the tree
    // and the sources stay as they are until then.
    void detectionWhileTheEngineWorksWaitsForIt()
    {
        const QString big = fixtures::scratchDir() + QStringLiteral("/big.img");
        QVERIFY(windowtest::makeSparseDrive(big, qint64(2) << 30));
        auto window = windowtest::openWindow({big});
        QVERIFY(window);
        HardwareInterface& engine = window->m_hardwareInterface();
        QAbstractItemModel* model = treeOf(window.get())->model();
        DRIVE_INFO* before = window->m_getRecoverySource_pDRV();
        QVERIFY(before);
        QSignalSpy detections(&engine, &HardwareInterface::m_detectingDrivesFinished);
        QCOMPARE(engine.m_startDriveScan_u32(0, 0, ~quint64(0)), 0u);
        window->m_rescanDrives();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(window->m_getRecoverySource_pDRV(), before);
        QTest::qWait(50);
        QCOMPARE(detections.count(), 0);
        engine.m_setStopped_v(1);
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(detections.count(), 1);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(window->m_getRecoverySource_pDRV(), recordAt(model->index(0, 0)));
    }

    void noDrivesGiveAnEmptyEnabledTreeAndNoSources()
    {
        auto window = windowtest::openWindow({QStringLiteral("/nonexistent")});
        QVERIFY(window);
        QTreeView* tree = treeOf(window.get());
        QCOMPARE(tree->model()->rowCount(), 0);
        QVERIFY(tree->isEnabled());
        QVERIFY(!window->m_getRecoverySource_pDRV());
        QVERIFY(cloneDestinations(window.get()).isEmpty());
        // New Region has no drive to work on.
        RegionDialogAnswer answer(true);
        QTest::mouseClick(child<QToolButton>(window.get(), "newRegionToolButton"), Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(answer.shown, 0);
        QCOMPARE(tree->model()->rowCount(), 0);
    }

    // Every record goes away with a detection: the tabs let go of theirs before it starts,
    // and an emptied tree hands out nothing.
    void sourcesAreDroppedBeforeTheEngineFreesThem()
    {
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        QVERIFY(window->m_getRecoverySource_pDRV());
        QCOMPARE(cloneDestinations(window.get()), QStringList{"ntfszero.img"});
        window->m_rescanDrives();
        QVERIFY(!window->m_getRecoverySource_pDRV());
        QVERIFY(cloneDestinations(window.get()).isEmpty());
        QCOMPARE(tree->model()->rowCount(), 0);
        QVERIFY(!tree->isEnabled());
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(window->m_getRecoverySource_pDRV(), recordAt(tree->model()->index(0, 0)));

        QCOMPARE(cloneDestinations(window.get()), QStringList{"ntfszero.img"});

        tree->setCurrentIndex(QModelIndex());
        QVERIFY(!window->m_getRecoverySource_pDRV());
        QVERIFY(cloneDestinations(window.get()).isEmpty());
    }

    // A whole-drive search frees the partition records of the drive it searches: while it runs
    // and after it, no row of the tree holds one of them, though the rows still show what was
    // listed. Leaving the search result lists the partitions again, with the engine's records.
    void aSearchLeavesNoRowHoldingAPartitionItFreed()
    {
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        QAbstractItemModel* model = tree->model();
        auto partitionRows = [model]() {
            QList<QModelIndex> rows;
            for (int drive = 0; drive < model->rowCount(); ++drive)
                for (int part = 0; part < model->rowCount(model->index(drive, 0)); ++part)
                    rows << model->index(part, 0, model->index(drive, 0));
            return rows;
        };
        QSet<DRIVE_INFO*> before;
        for (const QModelIndex& row : partitionRows())
            before << recordAt(row);
        QCOMPARE(before.size(), 7);
        const QStringList listed = rowTexts(model, model->index(0, 0));

        tree->setCurrentIndex(model->index(0, 0));
        auto* recovery = window->findChild<RecoveryWidget*>();
        child<QRadioButton>(recovery, "FastHDDRadioButton")->setChecked(true);
        child<QPushButton>(recovery, "scanPushButton")->click();
        QVERIFY(windowtest::waitForIdle(*window));
        QVERIFY(window->m_hardwareInterface().m_getPartitionCount_u8(0) > 0);
        for (const QModelIndex& row : partitionRows())
            QVERIFY(!before.contains(recordAt(row)));
        QCOMPARE(rowTexts(model, model->index(0, 0)), listed);

        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Ok);
        recovery->setCurrentIndex(0);
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(rowTexts(model, model->index(0, 0)), listed);
        const QModelIndex disk = model->index(0, 0);
        for (int part = 0; part < model->rowCount(disk); ++part)
            QCOMPARE(recordAt(model->index(part, 0, disk)),
                     window->m_hardwareInterface().m_getDriveInfo_pDRV(0, quint8(part)));
    }

    // A search the engine refuses never frees anything: the partition rows, which let go of
    // their records when it was to start, are listed again with the engine's records.
    void aRefusedSearchLeavesEveryRowWithItsRecord()
    {
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        QAbstractItemModel* model = tree->model();
        auto* recovery = window->findChild<RecoveryWidget*>();
        DRIVE_INFO absent = *recordAt(model->index(0, 0));
        absent.driveIndex_u8 = 9; // not in the engine's list: the starter refuses it
        recovery->m_setSourceDrive_v(&absent);
        ScriptedPrompter prompter;
        child<QPushButton>(recovery, "scanPushButton")->click();
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(prompter.messages(), QStringList{"Another operation is still running. Try again when it has ended."});
        QCOMPARE(recovery->currentIndex(), 0);
        QVERIFY(tree->isEnabled());
        for (int drive = 0; drive < model->rowCount(); ++drive) {
            const QModelIndex disk = model->index(drive, 0);
            QVERIFY(model->rowCount(disk) > 0);
            for (int part = 0; part < model->rowCount(disk); ++part)
                QCOMPARE(recordAt(model->index(part, 0, disk)),
                         window->m_hardwareInterface().m_getDriveInfo_pDRV(quint8(drive), quint8(part)));
        }
    }

    // A new region is listed last under its drive, which opens, and becomes the selected row.
    // The window keeps it: a detection lists it again (the same record, selected again when
    // it was); while its drive is gone it is not listed, and it comes back with the drive.
    void newRegionIsSelectedAndOutlivesDetections()
    {
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        QAbstractItemModel* model = tree->model();
        auto disk = [model] { return model->index(0, 0); };
        tree->setCurrentIndex(disk());
        QVERIFY(!tree->isExpanded(disk()));
        DRIVE_INFO* region = nullptr;
        {
            RegionDialogAnswer answer(true);
            QTest::mouseClick(child<QToolButton>(window.get(), "newRegionToolButton"), Qt::LeftButton);
            QCOMPARE(answer.shown, 1);
            QCOMPARE(model->rowCount(disk()), 6);
            region = recordAt(model->index(5, 0, disk()));
            QCOMPARE(region->startSector_u64, answer.start);
            QCOMPARE(region->sectorCount_u64, answer.count);
            QCOMPARE(region->driveIndex_u8, quint8(0));
            QCOMPARE(model->index(5, 0, disk()).data().toString(), region->name_QS);
            QVERIFY(!region->name_QS.isEmpty());
        }
        QVERIFY(tree->isExpanded(disk()));
        QCOMPARE(tree->currentIndex(), model->index(5, 0, disk()));
        QCOMPARE(window->m_getRecoverySource_pDRV(), region);
        QCOMPARE(textOf(window.get(), "startValLabel"), QString::number(region->startSector_u64));

        window->m_rescanDrives();
        QVERIFY(!window->m_getRecoverySource_pDRV());
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(model->rowCount(disk()), 6);
        QCOMPARE(recordAt(model->index(5, 0, disk())), region);
        QCOMPARE(int(window->m_hardwareInterface().m_getPartitionCount_u8(0)), 6);
        QVERIFY(tree->isExpanded(disk()));
        QCOMPARE(tree->currentIndex(), model->index(5, 0, disk()));
        QCOMPARE(window->m_getRecoverySource_pDRV(), region);

        const QString away = diskCopy_ + QStringLiteral(".away");
        QVERIFY(QFile::rename(diskCopy_, away));
        window->m_rescanDrives();
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(rowTexts(model), QStringList({"ntfszero.img"}));
        QCOMPARE(model->rowCount(disk()), 2);
        QVERIFY(QFile::rename(away, diskCopy_));
        window->m_rescanDrives();
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(model->rowCount(disk()), 6);
        QCOMPARE(recordAt(model->index(5, 0, disk())), region);
    }

    // A region over a FAT volume, which the engine sets up like a found partition under a name
    // of that kind, is called the same in the drive tree and in the clone destination list, in
    // the window's language.
    void aRegionHasOneName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("English") << "en" << "Region 5";
        QTest::newRow("Portuguese") << "pt" << "Região 5";
    }
    void aRegionHasOneName()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        const WindowLanguage language_(language);
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        QAbstractItemModel* model = tree->model();
        tree->setCurrentIndex(model->index(0, 0));
        {
            // The FAT12 volume of the disk's first partition.
            RegionDialogAnswer answer(true, QStringLiteral("2048"), QStringLiteral("8192"));
            QTest::mouseClick(child<QToolButton>(window.get(), "newRegionToolButton"), Qt::LeftButton);
            QCOMPARE(answer.shown, 1);
        }
        const QModelIndex region = model->index(5, 0, model->index(0, 0));
        QCOMPARE(recordAt(region)->partType_u16, quint16(0x01));
        QCOMPARE(region.data().toString(), name);

        // The other disk as the source: the first one, its region too, is offered to clone onto.
        tree->setCurrentIndex(model->index(1, 0));
        QAbstractItemModel* destinations = child<QTreeView>(window.get(), "destTreeView")->model();
        const QModelIndex disk = destinations->index(0, 0);
        QCOMPARE(destinations->rowCount(disk), 6);
        QCOMPARE(destinations->index(5, 0, disk).data().toString(), name);
    }

    // After a detection the row that was selected is selected again: found by its drive's path
    // and its first sector, not by its place in the list.
    void aDetectionSelectsThePreviousRowAgain()
    {
        OPEN_BOTH_DISKS(window);
        QTreeView* tree = treeOf(window.get());
        QAbstractItemModel* model = tree->model();
        tree->setCurrentIndex(model->index(1, 0, model->index(1, 0)));
        const quint64 start = window->m_getRecoverySource_pDRV()->startSector_u64;
        // Drive 0 goes away: the same partition of the other disk is now one row higher up.
        QVERIFY(QFile::remove(diskCopy_));
        window->m_rescanDrives();
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(tree->currentIndex(), model->index(1, 0, model->index(0, 0)));
        QCOMPARE(window->m_getRecoverySource_pDRV(), recordAt(tree->currentIndex()));
        QCOMPARE(window->m_getRecoverySource_pDRV()->startSector_u64, start);
        QCOMPARE(window->m_getRecoverySource_pDRV()->path_QS, ntfszeroCopy_);
        QCOMPARE(textOf(window.get(), "startValLabel"), QString::number(start));
    }

    // A scan load replaces the engine's whole drive list once it has read its file: the
    // window keeps every record until the loaded drive arrives, then lists it and shows it,
    // with the loaded partition, in the tree and the facts panel. A cancelled load, and a file
    // that is no scan file, change nothing, also while the error is on screen.
    void loadingAScanReplacesTheDriveList_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("partition"); // a partition scan of drive 1, else its whole-drive search
        QTest::addColumn<bool>("driveGone"); // the scanned image deleted before the load
        QTest::addColumn<bool>("scanFile");  // else the file chosen is no scan file
        QTest::newRow("cancelled") << false << false << false << true;
        QTest::newRow("a drive search") << true << false << false << true;
        QTest::newRow("a partition scan") << true << true << false << true;
        QTest::newRow("the scanned image is gone") << true << false << true << true;
        QTest::newRow("no scan file") << true << false << false << false;
    }
    void loadingAScanReplacesTheDriveList()
    {
        QFETCH(bool, chosen);
        QFETCH(bool, partition);
        QFETCH(bool, driveGone);
        QFETCH(bool, scanFile);
        OPEN_BOTH_DISKS(window);
        HardwareInterface& engine = window->m_hardwareInterface();
        // A scan file of drive 1 (its FAT16 partition, index 1, or the whole drive), written
        // by the engine itself.
        const QString scanFileName = fixtures::scratchDir() + QStringLiteral("/drive1.qvx");
        const quint8 index = partition ? 1 : PART_INDEX_DRIVE;
        QCOMPARE(partition ? engine.m_startPartitionScan_u32(1, index, 0) : engine.m_startDriveScan_u32(1, 0, ~quint64(0)),
                 0u);
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(engine.m_startSaveStruct_u32(1, index, scanFileName), 0u);
        QVERIFY(windowtest::waitForIdle(*window));
        QVERIFY(QFile::exists(scanFileName));
        if (driveGone)
            QVERIFY(QFile::remove(ntfszeroCopy_));

        QTreeView* tree = treeOf(window.get());
        tree->setCurrentIndex(tree->model()->index(1, 0, tree->model()->index(0, 0)));
        QCOMPARE(cloneDestinations(window.get()), QStringList{"ntfszero.img"});
        ScriptedPrompter prompter;
        if (chosen)
            prompter.answerFile(scanFile ? scanFileName : diskCopy_);
        DRIVE_INFO* selected = recordAt(tree->currentIndex());
        QStringList rowsWhileTold;
        prompter.whileAsking = [&](const QString&) { rowsWhileTold = rowTexts(tree->model()); };
        QTest::mouseClick(child<QToolButton>(window.get(), "loadStructToolButton"), Qt::LeftButton);
        QCOMPARE(prompter.count(ScriptedPrompter::OpenFile), 1);
        // Until the loaded drive is there, the old one is shown and every tab keeps it.
        QCOMPARE(cloneDestinations(window.get()), QStringList{"ntfszero.img"});
        QCOMPARE(tree->model()->rowCount(), 2);
        if (!chosen)
            return;
        QVERIFY(windowtest::waitForIdle(*window));
        if (!scanFile) {
            QCOMPARE(prompter.messages(), QStringList{"Error while reading source file."});
            QCOMPARE(rowsWhileTold, QStringList({"disk.img", "ntfszero.img"}));
            QCOMPARE(rowTexts(tree->model()), rowsWhileTold);
            QCOMPARE(recordAt(tree->currentIndex()), selected);
            QCOMPARE(window->m_getRecoverySource_pDRV(), selected);
            QCOMPARE(cloneDestinations(window.get()), QStringList{"ntfszero.img"});
            return;
        }
        QCOMPARE(tree->model()->rowCount(), 1);
        // A drive that is not here any more is loaded onto a stand-in, which is named, not blank.
        const QModelIndex loaded = tree->model()->index(0, 0);
        QCOMPARE(recordAt(loaded)->path_QS, driveGone ? QStringLiteral("Virtual Drive") : ntfszeroCopy_);
        QCOMPARE(loaded.data().toString(), driveGone ? QStringLiteral("Virtual Drive") : QStringLiteral("ntfszero.img"));
        // The tree and the panel show what was loaded, not the row selected before.
        QCOMPARE(tree->currentIndex(), partition ? tree->model()->index(0, 0, loaded) : loaded);
        QCOMPARE(textOf(window.get(), "modelLabel"), loaded.data().toString());
        QCOMPARE(textOf(window.get(), "typeLabel"), partition ? QStringLiteral("Partition type:") : QStringLiteral("Cylinders:"));
        if (partition) {
            QCOMPARE(textOf(window.get(), "startValLabel"), QStringLiteral("10240"));
            QCOMPARE(textOf(window.get(), "endValLabel"), QStringLiteral("18431"));
        }
        // The stand-in for a drive that is gone has no size or number to show.
        if (driveGone) {
            QCOMPARE(textOf(window.get(), "driveSizeLabel"), QString());
            QCOMPARE(textOf(window.get(), "DriveNumberLabel"), QString());
            QCOMPARE(textOf(window.get(), "typeValLabel"), QString());
        }
        // A scan whose drive is gone says so, naming the drive.
        QCOMPARE(prompter.messages(),
                 driveGone ? QStringList{QStringLiteral("The drive of this scan (%1) is not connected, so its files "
                                                        "cannot be saved until it is.")
                                             .arg(ntfszeroCopy_)}
                           : QStringList());
    }

    void newRegionOnADriveThatIsGoneWarnsAndAddsNothing()
    {
        REQUIRE_FIXTURE(ntfszero, "disk", QStringLiteral("ntfszero.img"));
        const QString copy = fixtures::scratchDir() + QStringLiteral("/gone.img");
        QFile::remove(copy);
        QVERIFY(QFile::copy(ntfszero, copy));
        auto window = windowtest::openWindow({copy});
        QVERIFY(window);
        QVERIFY(QFile::remove(copy));
        ScriptedPrompter prompter;
        RegionDialogAnswer answer(true);
        QTest::mouseClick(child<QToolButton>(window.get(), "newRegionToolButton"), Qt::LeftButton);
        QCOMPARE(answer.shown, 1);
        QCOMPARE(prompter.messages(), QStringList({"Error occurred."}));
        QCOMPARE(prompter.calls.first().title, QStringLiteral("Create new region"));
        QCOMPARE(prompter.calls.first().buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
        QAbstractItemModel* model = treeOf(window.get())->model();
        QCOMPARE(model->rowCount(model->index(0, 0)), 2);
        // Nothing was kept either: with the drive back, a detection lists its partitions only.
        QVERIFY(QFile::copy(ntfszero, copy));
        window->m_rescanDrives();
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(rowTexts(model), QStringList({"gone.img"}));
        QCOMPARE(rowTexts(model, model->index(0, 0)), QStringList({"(NTFS)", "(FAT16)"}));
    }

    // Drives that are there but refuse opening for lack of rights: the window says so where
    // the drives would be and the log names each one, readable drives after them are still
    // found, and Refresh checks again.
    void drivesWithoutRightsAreToldNotHidden()
    {
        REQUIRE_FIXTURE(disk, "disk", QStringLiteral("disk.img"));
        QTemporaryDir scratch;
        const QString readable = windowtest::privateCopy(disk, scratch.path());
        QVERIFY(!readable.isEmpty());
        // More refused drives in a row than the misses that end the probe.
        QStringList drives;
        for (int i = 0; i < 6; ++i) {
            const QString path = scratch.filePath(QStringLiteral("locked%1.img").arg(i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(1 << 20));
            file.close();
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
            drives << path;
        }
        WithoutReadRights noRights;
        const int probe = ::open(QFile::encodeName(drives.first()).constData(), O_RDONLY);
        if (probe >= 0) {
            ::close(probe);
            QSKIP("this process reads files of mode 000 (the rights to read anything could not be dropped)");
        }
        auto window = windowtest::openWindow(drives + QStringList{readable});
        QVERIFY(window);
        auto* note = child<QLabel>(window.get(), "refusedDrivesLabel");
        QVERIFY(note);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("6 drives could not be read: reading disks needs administrator "
                                              "rights. Start the program with sudo -E, or open an image file."));
        QCOMPARE(rowTexts(treeOf(window.get())->model()), QStringList({QStringLiteral("disk.img")}));

        const QString log = QCoreApplication::applicationDirPath() + QStringLiteral("/app.log");
        window->m_hardwareInterface().m_setLogEnabled_v(1);
        QVERIFY(QFile::setPermissions(drives.takeLast(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QTest::mouseClick(child<QToolButton>(window.get(), "refreshToolButton"), Qt::LeftButton);
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(note->text(), QStringLiteral("5 drives could not be read: reading disks needs administrator "
                                              "rights. Start the program with sudo -E, or open an image file."));
        QCOMPARE(rowTexts(treeOf(window.get())->model()),
                 QStringList({QStringLiteral("locked5.img"), QStringLiteral("disk.img")}));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(file.readAll());
        for (const QString& path : drives)
            QVERIFY2(text.contains(QStringLiteral("(HI) INITIALIZE DRIVES ERROR - NO RIGHTS TO READ %1 ").arg(path)),
                     qPrintable(path));

        // With every drive readable the note goes.
        for (const QString& path : drives)
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QTest::mouseClick(child<QToolButton>(window.get(), "refreshToolButton"), Qt::LeftButton);
        QVERIFY(windowtest::waitForIdle(*window));
        QVERIFY(!note->isVisible());
    }

    // A drive whose partition table cannot be read is listed with the partitions read before
    // the bad sector; the note under the tree and the drive's row say what is missing and
    // suggest the search, the log names the sector, and a drive read whole adds nothing.
    void unreadablePartitionTableIsTold_data()
    {
        QTest::addColumn<int>("chainIndex"); // -1: the MBR, else the EBR at that place in the chain
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("note");
        QTest::newRow("MBR") << -1 << 0
                             << "The partition table of %1 could not be read, so its partitions are not listed. "
                                "Select the drive and press Scan in Data Recovery to search it for lost partitions.";
        QTest::newRow("first EBR") << 0 << 2
                                   << "The partition table of %1 could not be read at sector %2, so some of its "
                                      "partitions may be missing. Select the drive and press Scan in Data Recovery "
                                      "to search it for lost partitions.";
    }
    void unreadablePartitionTableIsTold()
    {
        QFETCH(int, chainIndex);
        QFETCH(int, listed);
        QFETCH(QString, note);
        REQUIRE_FIXTURE(lost, "search", QStringLiteral("lost.img"));
        REQUIRE_FIXTURE(disk, "disk", QStringLiteral("disk.img"));
        const QList<quint64> chain = extendedChain(lost);
        QCOMPARE(chain.size(), 2);
        const quint64 bad = chainIndex < 0 ? 0 : chain.at(chainIndex);
        BadSectorDisk failing(lost, {bad});
        REQUIRE_READY(failing);
        QTemporaryDir scratch;
        const QString whole = windowtest::privateCopy(disk, scratch.path());
        QVERIFY(!whole.isEmpty());
        auto window = windowtest::openWindow({failing.path(), whole});
        QVERIFY(window);
        QAbstractItemModel* model = treeOf(window.get())->model();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->rowCount(model->index(0, 0)), listed);
        QCOMPARE(model->rowCount(model->index(1, 0)), 5);
        QString expected = note.arg(model->index(0, 0).data().toString());
        if (chainIndex >= 0)
            expected = expected.arg(bad);
        auto* label = child<QLabel>(window.get(), "unreadableTableLabel");
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), expected);
        QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), expected);
        QVERIFY(model->index(1, 0).data(Qt::ToolTipRole).isNull());

        const QString log = QCoreApplication::applicationDirPath() + QStringLiteral("/app.log");
        window->m_hardwareInterface().m_setLogEnabled_v(1);
        QTest::mouseClick(child<QToolButton>(window.get(), "refreshToolButton"), Qt::LeftButton);
        QVERIFY(windowtest::waitForIdle(*window));
        QCOMPARE(label->text(), expected);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(
            QStringLiteral("(HDC) DETECT PARTITION ERROR - PARTITION TABLE UNREADABLE AT SECTOR %1 ").arg(bad).toLatin1()));
        QVERIFY(failing.mostHits() <= 4); // two detections
    }
};

QTEST_MAIN(DriveTreeTest)
#include "tst_drivetree.moc"
