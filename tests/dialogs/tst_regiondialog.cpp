// The New Region dialog: the two fields stay inside the drive while they are typed, refused
// input never reaches them, and Create, Cancel and closing end it as they should.

#include "engine/fs/AbstractFileSystemClass.h"
#include "tests/uicommon/WindowHarness.h"
#include "ui/recovery/GetRegionDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// A dialog already sized and shown, with its two fields at hand. The dialog owns the fields, so
// the pointers are valid as long as this struct is.
struct Region {
    GetRegionDialog dialog;
    QLineEdit* start;
    QLineEdit* size;
    explicit Region(quint64 sectors)
    {
        dialog.m_setDriveSize_v(sectors);
        start = dialog.findChild<QLineEdit*>(QStringLiteral("StartLineEdit"));
        size = dialog.findChild<QLineEdit*>(QStringLiteral("SizeLineEdit"));
        dialog.show();
    }
    // Replaces a field's text key by key, as a user does: select all and type over it, or
    // delete it for no keys.
    static void type(QLineEdit* edit, const QString& keys)
    {
        // Selecting all makes the first key replace the old text. The dialog reacts to every key,
        // so a field passes through intermediate values: "2000" on a drive of 1000 goes through 2,
        // 20 and 200 before the last key takes it past the end.
        edit->setFocus();
        edit->selectAll();
        if (keys.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, keys);
    }
    QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(QLatin1String(name)); }
};

} // namespace

class RegionDialogTest : public QObject {
    Q_OBJECT
private slots:
    void freshlySizedOffersTheWholeDrive()
    {
        Region r(1000);
        // 1000 sectors of 512 bytes are 512000 bytes. The expected size text comes from
        // m_sizeText_QS, so this test does not fix its wording.
        QCOMPARE(r.dialog.findChild<QLabel*>(QStringLiteral("RegionSizeLabel"))->text(),
                 QStringLiteral("Drive size: 1000 Sectors (%1)").arg(AbstractFileSystemClass::m_sizeText_QS(512000)));
        QCOMPARE(r.start->text(), QStringLiteral("0"));
        QCOMPARE(r.size->text(), QStringLiteral("1000"));
        QCOMPARE(r.dialog.m_getStartSector_u64(), 0u);
        QCOMPARE(r.dialog.m_getSectorCount_u64(), 1000u);
        QVERIFY(r.button("CreateRegionPushButton")->isEnabled());
    }

    // Each row types the start, then the size (a field left out is not touched).
    void typingKeepsTheRegionInsideTheDrive_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("shownStart");
        QTest::addColumn<QString>("shownSize");
        const QString untouched; // null: not typed
        // The start falls back to the last sector, 999, and the size, still 1000 from the opening,
        // shrinks to the 1000 - 999 = 1 sector left.
        QTest::newRow("start past the end") << "2000" << untouched << "999" << "1";
        QTest::newRow("size typed as 0") << untouched << "0" << "0" << "1";
        // An empty string is not null, so this row does touch the field: type() presses Delete and
        // the size returns to its minimum of 1.
        QTest::newRow("size cleared") << untouched << "" << "0" << "1";
        // From sector 100 on there are 1000 - 100 = 900 sectors, so 950 becomes 900.
        QTest::newRow("size past the end") << "100" << "950" << "100" << "900";
        QTest::newRow("last sector") << "999" << "1" << "999" << "1";
        // A cleared start stays blank and counts as 0, so the size may reach the whole drive and
        // 1500 becomes 1000.
        QTest::newRow("start cleared, size capped") << "" << "1500" << "" << "1000";
        QTest::newRow("inside, unchanged") << "10" << "20" << "10" << "20";
    }
    void typingKeepsTheRegionInsideTheDrive()
    {
        QFETCH(QString, start);
        QFETCH(QString, size);
        QFETCH(QString, shownStart);
        QFETCH(QString, shownSize);
        Region r(1000);
        // The start has to be typed first because it sets the limit for the size.
        if (!start.isNull())
            Region::type(r.start, start);
        if (!size.isNull())
            Region::type(r.size, size);
        QCOMPARE(r.start->text(), shownStart);
        QCOMPARE(r.size->text(), shownSize);
        // toULongLong() gives 0 for an empty text, which is what the getter must return for a
        // blank start.
        QCOMPARE(r.dialog.m_getStartSector_u64(), shownStart.toULongLong());
        QCOMPARE(r.dialog.m_getSectorCount_u64(), shownSize.toULongLong());
    }

    void refusedInputIsNotTaken_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("leading zero") << "05" << "0";
        QTest::newRow("fifteenth digit") << "123456789012345" << "12345678901234";
        QTest::newRow("letters and signs") << "-1a2 3" << "123";
    }
    void refusedInputIsNotTaken()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        // The drive has to be larger than any 14-digit number; otherwise the cap at its end would
        // change the text and hide what the input filter did.
        Region r(quint64(1) << 60);
        Region::type(r.start, keys);
        QCOMPARE(r.start->text(), shown);
    }

    void createAcceptsCancelAndCloseReject()
    {
        for (const char* how : {"create", "cancel", "close"}) {
            Region r(1000);
            Region::type(r.start, QStringLiteral("7"));
            if (qstrcmp(how, "create") == 0)
                QTest::mouseClick(r.button("CreateRegionPushButton"), Qt::LeftButton);
            else if (qstrcmp(how, "cancel") == 0)
                QTest::mouseClick(r.button("CancelRegionPushButton"), Qt::LeftButton);
            else
                r.dialog.close();
            QVERIFY2(!r.dialog.isVisible(), how);
            // Rejected is also what result() gives before a dialog has ended, so for Cancel and
            // close the visibility check above is the one that proves something.
            QCOMPARE(r.dialog.result(), qstrcmp(how, "create") == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected));
            // The entry can still be read after the dialog has ended, even when it was rejected.
            QCOMPARE(r.dialog.m_getStartSector_u64(), 7u);
        }
    }

    // A press dragged off Create or Cancel ends nothing.
    void buttonsActOnAClickOnly()
    {
        for (const char* name : {"CreateRegionPushButton", "CancelRegionPushButton"}) {
            Region r(1000);
            windowtest::pressAndDragOff(r.button(name));
            QVERIFY2(r.dialog.isVisible(), name);
        }
    }

    // A drive without sectors has no region: Create stays off, and typing wraps nothing around.
    void driveWithoutSectorsCannotCreate()
    {
        // With unsigned 64-bit sectors, "last sector" computed as 0 - 1 would be a huge number.
        // The typed 5 and 3 must therefore stay as they are, neither capped nor replaced.
        Region r(0);
        QVERIFY(!r.button("CreateRegionPushButton")->isEnabled());
        Region::type(r.start, QStringLiteral("5"));
        Region::type(r.size, QStringLiteral("3"));
        QCOMPARE(r.start->text(), QStringLiteral("5"));
        QCOMPARE(r.size->text(), QStringLiteral("3"));
        // Called directly because the disabled button takes no click: m_create() itself has to
        // refuse and leave the dialog open.
        r.dialog.m_create();
        QVERIFY(r.dialog.isVisible());
    }
};

QTEST_MAIN(RegionDialogTest)
#include "tst_regiondialog.moc"
