// Byte layouts of the records that scan-structure files store.
#include "engine/drive/EngineRecords.h"
#include "engine/fs/StructureElement.h"

#include <QtTest>

// Pins the byte layouts of the partition and element records by comparing converted structs with
// hex strings written out by hand. Reading the bytes back checks the opposite direction. The other
// tests cover the defaults of a new record and the shared status and progress values. A change of
// field order or width fails here, and would also make stored files unreadable.
class RecordsTest : public QObject {
    Q_OBJECT
private slots:
    void driveInfoFixedPartIsPackedLittleEndian()
    {
        DRIVE_INFO d;
        d.driveType_u8 = 1;
        d.driveIndex_u8 = 2;
        d.systemIndex_u8 = 3;
        d.partIndex_u8 = 4;
        d.partType_u16 = 0x0107;
        // Each byte of the wide fields differs, so a swapped byte order or two exchanged fields
        // show up in the comparison.
        d.startSector_u64 = 0x0102030405060708ULL;
        d.sectorCount_u64 = 0x1112131415161718ULL;
        d.reserved1_u64 = 0x2122232425262728ULL;
        d.clusterSize_u32 = 0x31323334;
        d.health_u8 = 2;
        d.reserved2_u64 = 0x4142434445464748ULL;
        d.flags_u8 = 3;
        d.name_QS = QStringLiteral("not in the fixed part");
        unsigned char b[DRIVE_INFO_FIXED_SIZE];
        driveInfoFixedToBytes(d, b);
        // Fields follow each other without padding, lowest byte first, so 0x0107 becomes 07 01.
        // The sizes add up to 4 + 2 + 3 * 8 + 4 + 1 + 8 + 1 = 44.
        const QByteArray expect = QByteArray::fromHex(
            "01020304" "0701" "0807060504030201" "1817161514131211" "2827262524232221"
            "34333231" "02" "4847464544434241" "03");
        QCOMPARE(expect.size(), 44);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(b), 44), expect);

        DRIVE_INFO back;
        driveInfoFixedFromBytes(back, b);
        unsigned char again[DRIVE_INFO_FIXED_SIZE];
        // Writing the restored record again compares every fixed field at once. The name is not
        // among these bytes, so it stays empty.
        driveInfoFixedToBytes(back, again);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(again), 44), expect);
        QVERIFY(back.name_QS.isEmpty());
    }

    // Unset numbers hold the largest value of their type, which keeps them apart from a real 0
    // such as start sector 0.
    void newPartitionRecordHasItsDefaults()
    {
        const DRIVE_INFO d;
        QCOMPARE(d.startSector_u64, ~quint64(0));
        QCOMPARE(d.sectorCount_u64, ~quint64(0));
        QCOMPARE(d.partType_u16, PART_TYPE_NONE);
        QCOMPARE(d.health_u8, quint8(255));
        QCOMPARE(d.flags_u8, quint8(255));
        QCOMPARE(d.clusterSize_u32, ~quint32(0));
    }

    void elementFixedPartIs57Bytes()
    {
        STRUCTURE_ELEMENT e;
        e.isDir_u8 = 1;
        e.isRoot_u8 = 0;
        e.isRaw_u8 = 1;
        e.isDeleted_u8 = 1;
        e.checkState_u8 = 2;
        e.size_u64 = 0x0102030405060708ULL;
        e.creationTime_u64 = 0x11;
        e.accessTime_u64 = 0x22;
        e.writeTime_u64 = ~quint64(0);
        e.attributes_u32 = 0x20;
        e.id_u64 = 5;
        e.parentId_u64 = 0xAABB;
        unsigned char b[STRUCTURE_ELEMENT_FIXED_SIZE];
        elementFixedToBytes(e, b);
        // Five single-byte fields, four 8-byte values, the 4-byte attributes and two 8-byte ids
        // make 5 + 32 + 4 + 16 = 57.
        const QByteArray expect = QByteArray::fromHex(
            "0100010102" "0807060504030201" "1100000000000000" "2200000000000000" "ffffffffffffffff"
            "20000000" "0500000000000000" "bbaa000000000000");
        QCOMPARE(expect.size(), 57);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(b), 57), expect);
        STRUCTURE_ELEMENT back;
        elementFixedFromBytes(back, b);
        QCOMPARE(back.size_u64, e.size_u64);
        QCOMPARE(back.parentId_u64, e.parentId_u64);
        QCOMPARE(back.checkState_u8, quint8(2));
    }

    void lastErrorWins()
    {
        STATUS_INFO s;
        storeError(&s, ERR_OPEN);
        storeError(&s, ERR_READ);
        QCOMPARE(s.errorCode_u32.load(), 411u);
        storeError(nullptr, ERR_READ); // no record, no crash
    }

    void leftCountersNeverWrap()
    {
        DISPLAY_INFO d;
        d.totalLeft_u64 = 10;
        DISPLAY_INFO::decreaseLeft(d.totalLeft_u64, 4);
        QCOMPARE(d.totalLeft_u64.load(), quint64(6));
        // Taking 100 from 6 in unsigned arithmetic would wrap to a value near 2^64, so the counter
        // must stop at 0.
        DISPLAY_INFO::decreaseLeft(d.totalLeft_u64, 100);
        QCOMPARE(d.totalLeft_u64.load(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
