// The destination list: which records become top rows, child rows or nothing, and what each
// role gives for them.
#include "ui/copy/CloneDrivesModel.h"

#include "engine/drive/HardwareInterface.h"
#include "resources/AppResources.h"

#include <QIcon>
#include <QtTest>

namespace {

// Fields not set here keep DRIVE_INFO's own defaults. The model is given the address of a record
// and hands that same address back, so each test keeps its records in named locals instead of
// passing a temporary.
DRIVE_INFO record(quint8 type, const QString& name, quint16 partType = PART_TYPE_NONE, quint64 sectors = 2048)
{
    DRIVE_INFO d;
    d.driveType_u8 = type;
    d.partType_u16 = partType;
    d.sectorCount_u64 = sectors;
    d.name_QS = name;
    return d;
}

// Reads the record back through Qt::UserRole. An invalid index or a variant of another type gives
// null, so a missing row fails the comparison instead of crashing.
DRIVE_INFO* recordAt(const QAbstractItemModel& model, const QModelIndex& index)
{
    return model.data(index, Qt::UserRole).value<DRIVE_INFO*>();
}

} // namespace

class CloneDrivesModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initAppResources(); }

    void recordKindDecidesTheRow_data()
    {
        // QFETCH needs the exact type of the column, hence the int() and quint16() casts in the
        // rows below.
        QTest::addColumn<int>("type");
        QTest::addColumn<quint16>("partType");
        QTest::addColumn<QString>("placed"); // "top", "child" or "none"
        QTest::addColumn<QString>("typeText");

        QTest::newRow("physical drive") << int(DRIVE_TYPE_PHYSICAL) << PART_TYPE_NONE << "top" << "Drive";
        QTest::newRow("image file") << int(DRIVE_TYPE_IMAGE) << PART_TYPE_NONE << "top" << "Drive";
        QTest::newRow("FAT32 partition") << int(DRIVE_TYPE_PARTITION) << quint16(0x0C) << "child" << "0x0C FAT32";
        QTest::newRow("exFAT partition") << int(DRIVE_TYPE_PARTITION) << PART_TYPE_EXFAT << "child" << "0x07 EXFAT";
        QTest::newRow("empty type") << int(DRIVE_TYPE_PARTITION) << quint16(0) << "child" << "0x00 Empty";
        // Named as the drive tree names it, also its type, not by the table's "0xEE Unused".
        QTest::newRow("GPT protective entry") << int(DRIVE_TYPE_PARTITION) << quint16(0xEE) << "child"
                                              << "0xEE GPT protective partition";
        // 0x300 is more than a one-byte partition type can hold. The entry still gets its child
        // row, only with an empty type text.
        QTest::newRow("unknown type") << int(DRIVE_TYPE_PARTITION) << quint16(0x300) << "child" << "";
        // The copy would write the RAW pseudo-partition's drive from its start sector.
        QTest::newRow("RAW pseudo-partition") << int(DRIVE_TYPE_RAW) << PART_TYPE_NONE << "none" << "";
        // 255 is the largest quint8, so the cast in the test keeps it unchanged. For rows placed
        // "none" the type text is not compared, as the test returns before that.
        QTest::newRow("record of no kind") << 255 << PART_TYPE_NONE << "none" << "";
    }

    void recordKindDecidesTheRow()
    {
        QFETCH(int, type);
        QFETCH(quint16, partType);
        QFETCH(QString, placed);
        QFETCH(QString, typeText);

        HardwareInterface hw;
        CloneDrivesModel model;
        model.m_setHardwareInterface_v(&hw);
        // A drive goes in first so that a partition has a parent, and so that the three outcomes
        // differ in the row counts: 2 top rows, 1 top row with 1 child, or 1 top row alone.
        DRIVE_INFO drive = record(DRIVE_TYPE_PHYSICAL, QStringLiteral("Disk A"), PART_TYPE_NONE, 1 << 20);
        // 4096 sectors of 512 bytes are 2,097,152 bytes, the "2.00 MB" expected in the Size
        // column.
        DRIVE_INFO added = record(quint8(type), QStringLiteral("Added"), partType, 4096);
        model.m_addDrive_v(&drive);
        model.m_addDrive_v(&added);

        // Taken after both records are added, since a plain QModelIndex is not meant to be kept
        // across changes to the model.
        const QModelIndex driveRow = model.index(0, 0);
        QCOMPARE(recordAt(model, driveRow), &drive);
        QModelIndex row;
        if (placed == QLatin1String("top")) {
            QCOMPARE(model.rowCount(), 2);
            QCOMPARE(model.rowCount(driveRow), 0);
            row = model.index(1, 0);
        } else if (placed == QLatin1String("child")) {
            QCOMPARE(model.rowCount(), 1);
            QCOMPARE(model.rowCount(driveRow), 1);
            row = model.index(0, 0, driveRow);
        } else {
            QCOMPARE(model.rowCount(), 1);
            QCOMPARE(model.rowCount(driveRow), 0);
            return;
        }
        // Every column of the row yields its record, so a click anywhere chooses it.
        for (int column = 0; column < 3; ++column)
            QCOMPARE(recordAt(model, row.sibling(row.row(), column)), &added);
        QCOMPARE(model.data(row).toString(),
                 partType == 0xEE ? QStringLiteral("(GPT protective partition)") : QStringLiteral("Added"));
        QCOMPARE(model.data(row.sibling(row.row(), 1)).toString(), QStringLiteral("2.00 MB"));
        QCOMPARE(model.data(row.sibling(row.row(), 2)).toString(), typeText);

        const QString wantedIcon = placed == QLatin1String("child") ? QStringLiteral(":/Resources/new_region.png")
                                                                     : QStringLiteral(":/Resources/refresh_drives.png");
        const QVariant icon = model.data(row, Qt::DecorationRole);
        QVERIFY(icon.canConvert<QIcon>());
        // QIcon has no equality operator, so both icons are rendered at 16 pixels and their images
        // compared.
        QCOMPARE(icon.value<QIcon>().pixmap(16).toImage(), QIcon(wantedIcon).pixmap(16).toImage());
        QVERIFY(!model.data(row.sibling(row.row(), 1), Qt::DecorationRole).isValid());
        // An unanswered role must give an invalid variant, which leaves the view to its defaults.
        // The tool tip belongs here because no record in this test is a drive in use.
        for (int role : {int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::FontRole), int(Qt::TextAlignmentRole)})
            QVERIFY(!model.data(row, role).isValid());
    }

    void partitionsHangUnderTheDriveAddedLast()
    {
        HardwareInterface hw;
        CloneDrivesModel model;
        model.m_setHardwareInterface_v(&hw);
        DRIVE_INFO first = record(DRIVE_TYPE_PHYSICAL, QStringLiteral("first"));
        DRIVE_INFO second = record(DRIVE_TYPE_IMAGE, QStringLiteral("second"));
        // The three part types differ but do not affect placement; only the order of the
        // m_addDrive_v calls decides the parent.
        DRIVE_INFO parts[3] = {record(DRIVE_TYPE_PARTITION, QStringLiteral("p0"), 6),
                               record(DRIVE_TYPE_PARTITION, QStringLiteral("p1"), 7),
                               record(DRIVE_TYPE_PARTITION, QStringLiteral("p2"), 0x0B)};

        // A partition with no drive before it has nowhere to go.
        model.m_addDrive_v(&parts[0]);
        // A null record is ignored. The count of 0 below covers this call and the one before it.
        model.m_addDrive_v(nullptr);
        QCOMPARE(model.rowCount(), 0);

        model.m_addDrive_v(&first);
        model.m_addDrive_v(&parts[0]);
        model.m_addDrive_v(&second);
        model.m_addDrive_v(&parts[1]);
        model.m_addDrive_v(&parts[2]);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.rowCount(model.index(0, 0)), 1);
        QCOMPARE(model.rowCount(model.index(1, 0)), 2);
        // Second child of the second drive, read through its Type column: p0 went under `first`,
        // so p1 is row 0 here and p2 row 1.
        QCOMPARE(recordAt(model, model.index(1, 2, model.index(1, 0))), &parts[2]);

        // After the list is emptied, partitions go under the next drive, never the removed one.
        model.removeRows(0, model.rowCount());
        model.m_addDrive_v(&parts[0]);
        QCOMPARE(model.rowCount(), 0);
        // The same record may be listed again after removal. It comes back without its old child:
        // row 0 under it is p1, not p0.
        model.m_addDrive_v(&first);
        model.m_addDrive_v(&parts[1]);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(recordAt(model, model.index(0, 0, model.index(0, 0))), &parts[1]);
        // Checked after the removal on purpose: emptying the rows must leave the column headings
        // in place.
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Type"));
    }
};

// Supplies the application object that must exist before the icon checks can create a QPixmap.
QTEST_MAIN(CloneDrivesModelTest)
#include "tst_clonedrivesmodel.moc"
