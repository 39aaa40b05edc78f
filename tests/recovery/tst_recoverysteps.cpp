// The Data Recovery tab without a scan: which steps may be entered, the wizard presets and
// what they write into the engine's options, the drive-search range, the settings, the
// advanced panel, the percentage arithmetic, the local pages it shows, and a tab without
// source.

#include "resources/AppResources.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "ui/recovery/ProgressThread.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

// Drives the recovery tab's widgets by object name and checks the result in three places: the
// widgets' own state, the status block read back from a HardwareInterface, and the calls a
// ScriptedPrompter records. Qt Test calls each private slot in turn, and a slot with a _data
// partner runs once per row. Tests build their own engine and tab as locals, so they share only
// the settings directory that initTestCase() sets up. Where an engine is passed to a tab, it is
// declared first and therefore destroyed last.
class RecoveryStepsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

    // Gives one character per tab from left to right, so "11000" checks the number of tabs as well
    // as which are open.
    static QString enabledTabs(RecoveryWidget& tab)
    {
        QString out;
        for (int i = 0; i < tab.count(); ++i)
            out += tab.isTabEnabled(i) ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

private slots:
    void initTestCase()
    {
        // On Unix, QSettings looks here for the user's configuration. It has to be set before the
        // first QSettings object exists, or the clear() in the settings test would wipe the real
        // user's file.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        initAppResources();
    }

    // The rule itself is tested on its own; here the tab shows what it says.
    void tabShowsTheStepsItMayEnter()
    {
        HardwareInterface hw;
        RecoveryWidget tab;
        tab.m_setHardwareInterface_v(&hw);
        QCOMPARE(enabledTabs(tab), QStringLiteral("11000"));
        // The argument is not the index of the last open tab: 4 opens all five tabs, while 2 below
        // still opens four.
        tab.m_blockTabs(4);
        QCOMPARE(enabledTabs(tab), QStringLiteral("11111"));
        QCOMPARE(tab.currentIndex(), 0); // disabling tabs never moves the current step
        tab.m_blockTabs(2);
        QCOMPARE(enabledTabs(tab), QStringLiteral("11110"));
        QCOMPARE(tab.currentIndex(), 0);
    }

    // Rows: the page the tab shows from the start, and the one its button shows.
    void pagesStayLocalAndHandLinksToTheBrowser_data()
    {
        // An empty button name means nothing is clicked, and the view is checked as the tab first
        // built it.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("page");
        QTest::newRow("scan page") << QString() << "ScanWebView" << "qrc:/web/maker.html";
        QTest::newRow("save page") << "SaveFlashPushButton" << "SaveWebView" << "qrc:/web/presentation.html";
    }

    void pagesStayLocalAndHandLinksToTheBrowser()
    {
        QFETCH(QString, button);
        QFETCH(QString, view);
        QFETCH(QString, page);
        ScriptedPrompter prompter;
        RecoveryWidget tab;
        if (!button.isEmpty()) {
            tab.m_blockTabs(4); // the Save files page, and its button, are enabled
            tab.findChild<QPushButton*>(button)->click();
        }
        QWebPage* web = tab.findChild<QWebView*>(view)->page();
        QCOMPARE(web->mainFrame()->requestedUrl(), QUrl(page));
        QVERIFY(!web->settings()->testAttribute(QWebSettings::PluginsEnabled));
        QCOMPARE(web->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
        const QUrl link(QStringLiteral("https://example.org/"));
        // Emitting the signal by hand stands in for a mouse click, so no page has to finish
        // loading. With DelegateAllLinks the page reports a click through this signal instead of
        // navigating, and the URL must then arrive at the prompter.
        emit web->linkClicked(link);
        QCOMPARE(prompter.count(ScriptedPrompter::Link), 1);
        QCOMPARE(prompter.calls.last().url, link);
    }

    void presetsSetBoxesAndEngineOptions_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("simple");
        QTest::addColumn<bool>("rawChecked");
        QTest::addColumn<bool>("rawEnabled");
        QTest::addColumn<int>("filter");
        // Both enhanced presets tick RAW and add one bit to the base filter 0x0F: 0x40 for a
        // partition (0x4F) and 0x80 for a drive (0x8F). The simple presets leave RAW unticked and
        // disabled.
        QTest::newRow("partition default") << "DefaultPartRadioButton" << false << false << true << 0x0F;
        QTest::newRow("deleted files") << "DeletedPartRadioButton" << true << false << false << 0x0F;
        QTest::newRow("partition enhanced") << "EnchancedPartRadioButton" << false << true << true << 0x4F;
        QTest::newRow("drive default") << "DefaultHDDRadioButton" << false << false << true << 0x0F;
        QTest::newRow("fast search") << "FastHDDRadioButton" << true << false << false << 0x0F;
        QTest::newRow("drive enhanced") << "EnchancedHDDRadioButton" << false << true << true << 0x8F;
    }

    void presetsSetBoxesAndEngineOptions()
    {
        QFETCH(QString, preset);
        QFETCH(bool, simple);
        QFETCH(bool, rawChecked);
        QFETCH(bool, rawEnabled);
        QFETCH(int, filter);
        HardwareInterface hw;
        TabOnEngine t(&hw);
        // The preset's object name picks the family, and with it which RAW box, scan-type radio
        // and status field are checked below.
        const bool drive = preset.contains(QLatin1String("HDD"));
        // Start from the other choice, so that the preset's toggle is a change.
        t.tab->findChild<QRadioButton*>(drive ? "FastHDDRadioButton" : "DeletedPartRadioButton")->setChecked(true);
        // setChecked() on a button that is already checked emits no toggle. For the default and
        // simple rows the next line makes the change; for the enhanced rows this line makes it and
        // the next does nothing.
        t.tab->findChild<QRadioButton*>(drive ? "EnchancedHDDRadioButton" : "EnchancedPartRadioButton")->setChecked(true);
        t.tab->findChild<QRadioButton*>(preset)->setChecked(true);
        auto* raw = t.widget<QCheckBox>(drive ? "rawHDDCheckBox" : "rawPartCheckBox");
        QCOMPARE(raw->isChecked(), rawChecked);
        QCOMPARE(raw->isEnabled(), rawEnabled);
        QCOMPARE(t.widget<QRadioButton>(drive ? "driveSimpleScanRadioButton" : "partSimpleScanRadioButton")->isChecked(),
                 simple);
        const STATUS_INFO* status = hw.m_getStatusInfo_pSI();
        // The engine stores 0 for a simple scan and 1 for an advanced one. The drive and partition
        // types are separate fields, so only the one belonging to the preset is compared.
        QCOMPARE(int(drive ? status->driveScanType_u8 : status->partScanType_u8), simple ? 0 : 1);
        QCOMPARE(int(status->elemFilter_u16), filter);
        QCOMPARE(int(status->fsMask_u16), 0x1F); // presets leave the file-system boxes alone
        QCOMPARE(int(status->useFatCopy_u8), 1);
        QCOMPARE(int(status->useMftMirror_u8), 1);

        // Advanced after Simple enables the RAW box and keeps its tick.
        t.widget<QRadioButton>(drive ? "driveAdvancedScanRadioButton" : "partAdvancedScanRadioButton")->setChecked(true);
        // The simple rows are the ones that exercise this: RAW goes from disabled to enabled and
        // stays unticked. On the other rows the advanced radio is already checked, so nothing
        // toggles.
        QVERIFY(raw->isEnabled());
        QCOMPARE(raw->isChecked(), rawChecked);
    }

    void everyBoxTickedGivesFullMasks()
    {
        HardwareInterface hw;
        TabOnEngine t(&hw);
        // findChildren() also returns disabled boxes, and setChecked() works on them, so both RAW
        // boxes get ticked. That gives 0x0F + 0x40 + 0x80 = 0xCF.
        for (QCheckBox* box : t.tab->findChildren<QCheckBox*>())
            box->setChecked(true);
        // Raised before the options are applied, so that the later check can tell whether applying
        // them reset the flag.
        hw.m_setStopped_v(1);
        t.tab->m_applyScanOptions_v();
        QCOMPARE(int(hw.m_getStatusInfo_pSI()->elemFilter_u16), 0xCF);
        QCOMPARE(int(hw.m_getStatusInfo_pSI()->fsMask_u16), 0x1F);
        // A toggle writes options; it never clears a stop request of a running operation.
        QCOMPARE(int(hw.m_getStopped_u8()), 1);
        t.widget<QCheckBox>("NTFSCheckBox")->setChecked(false);
        t.tab->m_applyScanOptions_v();
        // Clearing NTFS takes out only bit 0x08: 0x1F - 0x08 = 0x17.
        QCOMPARE(int(hw.m_getStatusInfo_pSI()->fsMask_u16), 0x17);
    }

    void rangeStaysInsideTheSource_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("wantStart");
        QTest::addColumn<QString>("wantEnd");
        // The end is the last sector searched: 999 is the last of the source's 1000.
        QTest::newRow("start above end") << "500" << "400" << "400" << "400";
        // Sector 1000 is one past the last, so both ends are pulled back to 999 and the range
        // still holds one sector.
        QTest::newRow("start past the end") << "1000" << "1000" << "999" << "999";
        QTest::newRow("end past the source") << "0" << "5000" << "0" << "999";
        QTest::newRow("end at the last sector") << "0" << "999" << "0" << "999";
        QTest::newRow("end emptied") << "300" << "" << "0" << "999";
        // Zero is a real end, unlike the empty text in the row above, which brings back the whole
        // source and drops the start of 300 too.
        QTest::newRow("end zero: sector 0 alone") << "300" << "0" << "0" << "0";
        QTest::newRow("inside") << "10" << "20" << "10" << "20";
    }

    void rangeStaysInsideTheSource()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, wantStart);
        QFETCH(QString, wantEnd);
        RecoveryWidget tab;
        DRIVE_INFO drive;
        drive.driveType_u8 = DRIVE_TYPE_IMAGE;
        drive.startSector_u64 = 0;
        drive.sectorCount_u64 = 1000;
        tab.m_setSourceDrive_v(&drive);
        auto* startEdit = tab.findChild<QLineEdit*>("startLineEdit");
        auto* endEdit = tab.findChild<QLineEdit*>("endLineEdit");
        // Setting the source fills both edits by itself. The end is inclusive: 0 + 1000 - 1 = 999.
        QCOMPARE(startEdit->text(), QStringLiteral("0"));
        QCOMPARE(endEdit->text(), QStringLiteral("999"));
        // The start is entered while the end is still 999. In the first row 500 is therefore in
        // range at first, and the end of 400 that follows pulls it down to 400.
        startEdit->setText(start);
        endEdit->setText(end);
        QCOMPARE(startEdit->text(), wantStart);
        QCOMPARE(endEdit->text(), wantEnd);
        // The drive is declared after the tab and is destroyed before it, so the source is taken
        // away while the drive still exists.
        tab.m_setSourceDrive_v(nullptr);
    }

    void partitionSourceShowsItsRangeAndPages()
    {
        RecoveryWidget tab;
        DRIVE_INFO drive, part;
        drive.driveType_u8 = DRIVE_TYPE_IMAGE;
        drive.startSector_u64 = 0;
        drive.sectorCount_u64 = 1000;
        part.driveType_u8 = DRIVE_TYPE_PARTITION;
        part.startSector_u64 = 2048;
        part.sectorCount_u64 = 8192;
        tab.m_setSourceDrive_v(&drive);
        QCOMPARE(tab.findChild<QStackedWidget*>("SimpleOptionsStackedWidget")->currentIndex(), 1);
        // The new start is never measured against the old end.
        tab.m_setSourceDrive_v(&part);
        // The previous end was 999, so a check against it would have pushed 2048 down. The new end
        // is 2048 + 8192 - 1 = 10239.
        QCOMPARE(tab.findChild<QLineEdit*>("startLineEdit")->text(), QStringLiteral("2048"));
        QCOMPARE(tab.findChild<QLineEdit*>("endLineEdit")->text(), QStringLiteral("10239"));
        QCOMPARE(tab.findChild<QStackedWidget*>("SimpleOptionsStackedWidget")->currentIndex(), 0);
        QCOMPARE(tab.findChild<QStackedWidget*>("optionsStackedWidget")->currentIndex(), 0);
        tab.m_setSourceDrive_v(nullptr);
    }

    void rangeEditsTakeFourteenDigitsWithoutLeadingZero()
    {
        RecoveryWidget tab;
        auto* edit = tab.findChild<QLineEdit*>("startLineEdit");
        edit->clear();
        // Typed keys go through a line edit's input checks, while setText() bypasses a validator.
        // The fifteenth digit is refused and the first fourteen stay.
        QTest::keyClicks(edit, QStringLiteral("123456789012345"));
        QCOMPARE(edit->text(), QStringLiteral("12345678901234"));
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("0123"));
        // Once a 0 stands first, the digits after it are refused; the 0 itself is not replaced.
        QCOMPARE(edit->text(), QStringLiteral("0"));
    }

    void settingsAreWrittenAndLogsReadBack()
    {
        {
            // Empties the store so that the first tab really finds no key. The inner scope ends
            // this object before any tab is built.
            QSettings s(QStringLiteral("Halvorine"), QStringLiteral("Halvorine"));
            s.clear();
        }
        HardwareInterface hw;
        {
            TabOnEngine t(&hw); // no key: logging on
            QVERIFY(t.widget<QCheckBox>("LogCheckBox")->isChecked());
            QCOMPARE(int(hw.m_getStatusInfo_pSI()->logEnabled_u8), 1);
            t.widget<QCheckBox>("LogCheckBox")->setChecked(false);
            t.widget<QCheckBox>("FAT12CheckBox")->setChecked(false);
            t.widget<QRadioButton>("FastHDDRadioButton")->setChecked(true);
            t.tab->m_writeSettings_v();
        }
        QSettings s(QStringLiteral("Halvorine"), QStringLiteral("Halvorine"));
        QCOMPARE(s.value("Logs").toBool(), false);
        // The fast search chosen above stores 0 for the drive, while the partition type keeps its
        // advanced value of 1.
        QCOMPARE(s.value("DriveScanType").toInt(), 0);
        QCOMPARE(s.value("PartScanType").toInt(), 1);
        QCOMPARE(s.value("PartTypes/FAT12").toBool(), false);
        QCOMPARE(s.value("PartTypes/NTFS").toBool(), true);
        QCOMPARE(s.value("UseFatCopy").toBool(), true);
        QCOMPARE(s.value("UseMFTMirr").toBool(), true);
        QCOMPARE(s.value("FilesTypes/RAWHDD").toBool(), false);
        QCOMPARE(s.value("FilesTypes/Deleted").toBool(), true);
        // A second tab on the same engine has to find the stored value, as its log box would
        // otherwise start ticked like the first one's.
        TabOnEngine again(&hw);
        QVERIFY(!again.widget<QCheckBox>("LogCheckBox")->isChecked());
        QCOMPARE(int(hw.m_getStatusInfo_pSI()->logEnabled_u8), 0);
    }

    void advancedPanelShowsDetailsOnlyWhenClosed()
    {
        HardwareInterface hw;
        TabOnEngine t(&hw);
        auto* info = t.widget<QLabel>("InfoLabel");
        QVERIFY(info->text().contains(QLatin1String("The default scan searches")));
        t.tab->m_showHideAdvanced();
        // The text goes at once, but the panel needs time to reach its full height, so the next
        // checks poll instead of comparing directly.
        QVERIFY(info->text().isEmpty());
        QVERIFY(waitUntil([&]() { return t.tab->findChild<QWidget*>("advancedGroupBox")->minimumHeight() == 170; }, 3000));
        // isVisibleTo() asks whether the box would show if the tab did, so the answer does not
        // depend on the tab's window being on screen.
        QVERIFY(waitUntil([&]() { return t.widget<QCheckBox>("LogCheckBox")->isVisibleTo(t.tab.get()); }, 1000));
        t.widget<QRadioButton>("DeletedPartRadioButton")->setChecked(true);
        // Choosing a preset while the panel is open must not bring the text back. The choice shows
        // only after closing, when the label describes the deleted-files preset and not the
        // earlier default.
        QVERIFY(info->text().isEmpty());
        t.tab->m_showHideAdvanced();
        QVERIFY(waitUntil([&]() { return !info->text().isEmpty(); }, 3000));
        QVERIFY(info->text().contains(QLatin1String("walks the partition's folders")));
        QVERIFY(!t.widget<QCheckBox>("LogCheckBox")->isVisibleTo(t.tab.get()));
    }

    void percentage_data()
    {
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("left");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("percent");
        // A total of zero cannot be divided by, so the previous value of 7 comes back unchanged.
        QTest::newRow("no total keeps the last value") << quint64(0) << quint64(0) << 7 << 7;
        QTest::newRow("nothing done") << quint64(100) << quint64(100) << 0 << 0;
        QTest::newRow("all done") << quint64(100) << quint64(0) << 0 << 100;
        // One part of three is done, and 33.3 is cut to 33.
        QTest::newRow("a third") << quint64(3) << quint64(2) << 0 << 33;
        // More left than the total would wrap around in unsigned subtraction. The answer is 0, not
        // the previous 5.
        QTest::newRow("left not yet set below total") << quint64(100) << quint64(150) << 5 << 0;
        // Half of 2^63 is done, but 2^62 * 100 does not fit in 64 bits, so multiplying before
        // dividing would give a wrong result.
        QTest::newRow("huge sizes") << (quint64(1) << 63) << (quint64(1) << 62) << 0 << 50;
    }

    void percentage()
    {
        QFETCH(quint64, total);
        QFETCH(quint64, left);
        QFETCH(int, previous);
        QFETCH(int, percent);
        QCOMPARE(int(ProgressThread::m_percent_u8(total, left, quint8(previous))), percent);
    }

    void progressThreadEndsAtOnceWhenProgressIsFull()
    {
        HardwareInterface hw;
        // Set before the thread starts, so that its poll finds the work complete and ends without
        // sending an update.
        hw.m_setProgress_v(100);
        ProgressThread thread;
        thread.m_setHardwareInterface_v(&hw);
        QSignalSpy updates(&thread, &ProgressThread::m_progressUpdate);
        thread.start();
        QVERIFY(thread.wait(2000));
        QCOMPARE(updates.count(), 0);
        // An idle engine that never raised its flag still lets a stop request end the poll.
        hw.m_setProgress_v(0);
        hw.m_setStopped_v(0);
        ProgressThread idle;
        idle.m_setHardwareInterface_v(&hw);
        idle.start();
        // Gives the thread time to end on its own, which it must not do while progress is 0 and no
        // stop is set.
        QTest::qWait(400);
        QVERIFY(idle.isRunning());
        idle.m_stop_v();
        // wait() returns false on a timeout. The thread also has to be finished before it leaves
        // scope, because destroying a running QThread aborts the program.
        QVERIFY(idle.wait(1000));
    }

    void nullSourceIsSafeEverywhere()
    {
        ScriptedPrompter prompter;
        HardwareInterface hw;
        TabOnEngine t(&hw);
        t.tab->m_setSourceDrive_v(nullptr);
        QVERIFY(!t.widget<QPushButton>("scanPushButton")->isEnabled());
        // The answer is queued first because the question comes up inside setCurrentIndex(). Even
        // after a Yes the tab must be back on step 0.
        prompter.answer(QMessageBox::Yes);
        t.tab->setCurrentIndex(1); // "Proceed with scan?" with no source starts nothing
        QCOMPARE(prompter.calls.last().defaultButton, QMessageBox::NoButton); // nothing to drop
        QCOMPARE(t.tab->currentIndex(), 0);
        t.tab->m_scanPushButtonClicked();
        t.tab->m_scanPartPushButtonClicked();
        t.tab->m_savePushButtonClicked();
        t.tab->m_saveStructure_v();
        t.tab->m_updatePartition(7); // no such row
        t.tab->m_elemsTableChanged(QModelIndex());
        t.tab->m_treeViewExpanded(QModelIndex());
        QVERIFY(t.started.isEmpty());
        QVERIFY(!t.tab->m_hasThreads_b());
        // The list is compared whole and in order, so it also proves that the remaining calls
        // above asked and reported nothing.
        QCOMPARE(prompter.messages(), QStringList({"Proceed with scan?", "Structure was loaded incorrectly.",
                                                   "Structure was loaded incorrectly.", "There is nothing to save."}));
        // Must also return when no thread was ever started.
        t.tab->m_stopAndWait_v();
    }
};

// Supplies a main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(RecoveryStepsTest)
#include "tst_recoverysteps.moc"
