// The mount-table reader that every source check goes through: the kernel's octal escapes,
// the optional fields before the separator, and the live table of this process.
#include "platform/MountTable.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Feeds fixed field, mountinfo and device-number text to the platform helpers and compares what
// they return, then reads the real table once. Qt Test runs a slot that has a matching _data slot
// once per row, and the other slots once. No state passes between the slots, so they can be run
// singly.
class MountTableTest : public QObject {
    Q_OBJECT

private slots:
    void unescapesKernelEscapes_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("expected");
        // The doubled backslash puts a real backslash into the field, followed by the digits 040.
        // Octal 040 is 32, a space.
        QTest::newRow("blank") << QByteArray("/mnt/my\\040disk") << QStringLiteral("/mnt/my disk");
        QTest::newRow("tab") << QByteArray("/mnt/a\\011b") << QStringLiteral("/mnt/a\tb");
        QTest::newRow("newline") << QByteArray("/mnt/a\\012b") << QStringLiteral("/mnt/a\nb");
        QTest::newRow("backslash") << QByteArray("/mnt/a\\134b") << QStringLiteral("/mnt/a\\b");
        QTest::newRow("escape at the end") << QByteArray("/mnt/a\\040") << QStringLiteral("/mnt/a ");
        QTest::newRow("every one") << QByteArray("/m\\040n\\011t\\012x\\134y") << QStringLiteral("/m n\tt\nx\\y");
        // Not escapes: kept byte for byte rather than guessed at.
        QTest::newRow("not octal") << QByteArray("/mnt/a\\089") << QStringLiteral("/mnt/a\\089");
        // Octal 777 is 511, more than the 255 a byte can hold, so the four characters must stay.
        QTest::newRow("above a byte") << QByteArray("/mnt/a\\777") << QStringLiteral("/mnt/a\\777");
        // Only two digits follow before the field ends, so a decoder has to check the remaining
        // length before it takes three.
        QTest::newRow("too short") << QByteArray("/mnt/a\\04") << QStringLiteral("/mnt/a\\04");
        QTest::newRow("lone backslash") << QByteArray("\\") << QStringLiteral("\\");
        // C3 A9 is one character in UTF-8. Decoding the field as Latin-1 would give two and fail
        // this row.
        QTest::newRow("utf-8 name") << QByteArray("/mnt/caf\xc3\xa9") << QStringLiteral("/mnt/caf\u00e9");
    }
    void unescapesKernelEscapes()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, expected);
        QCOMPARE(platform::unescapeMountField(field), expected);
    }

    void parsesLinesWithAndWithoutOptionalFields()
    {
        // Six lines, three entries: the first has two optional fields before the dash and the next
        // two have none. The garbage line, the x:y device and the blank line must be skipped
        // without ending the parse.
        const QByteArray text = "22 1 8:1 / / rw,relatime shared:1 master:2 - ext4 /dev/sda1 rw\n"
                                "40 22 0:45 / /media/usb\\040stick rw - fuseblk /home/me/disk\\040image.img rw\n"
                                "41 22 7:3 /sub /bind rw - ext4 /dev/loop3 rw\n"
                                "garbage line\n"
                                "42 22 x:y / /bad rw - ext4 /dev/sdb rw\n"
                                "\n";
        const QList<platform::MountEntry> entries = platform::parseMountInfo(text);
        // A failed QCOMPARE leaves the slot, so the indexing below runs only with three entries.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].device, makedev(8, 1));
        QCOMPARE(entries[0].root, QStringLiteral("/"));
        QCOMPARE(entries[0].mountPoint, QStringLiteral("/"));
        QCOMPARE(entries[0].fsType, QStringLiteral("ext4"));
        QCOMPARE(entries[0].source, QStringLiteral("/dev/sda1"));
        QCOMPARE(entries[1].device, makedev(0, 45));
        QCOMPARE(entries[1].mountPoint, QStringLiteral("/media/usb stick"));
        QCOMPARE(entries[1].fsType, QStringLiteral("fuseblk"));
        QCOMPARE(entries[1].source, QStringLiteral("/home/me/disk image.img"));
        QCOMPARE(entries[2].root, QStringLiteral("/sub"));
        QCOMPARE(entries[2].source, QStringLiteral("/dev/loop3"));
    }

    void liveTableHoldsTheRootFileSystem()
    {
        QList<platform::MountEntry> entries;
        QVERIFY(platform::readMountTable(&entries));
        struct stat st {};
        QCOMPARE(::stat("/", &st), 0);
        bool found = false;
        // Looks at the whole list instead of stopping at the first "/", since one mount point can
        // be listed more than once when mounts are stacked. One entry with the device number from
        // stat is enough.
        for (const platform::MountEntry& e : entries)
            found = found || (e.mountPoint == QLatin1String("/") && e.device == st.st_dev);
        QVERIFY(found);
    }

    void devicesFromSysfsText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("dev");
        // The trailing newline must not spoil the minor number. The cast matches the column type,
        // which Qt Test checks for each value.
        QTest::newRow("sysfs file") << QByteArray("259:3\n") << true << quint64(makedev(259, 3));
        QTest::newRow("no colon") << QByteArray("8") << false << quint64(0);
        QTest::newRow("three parts") << QByteArray("8:1:2") << false << quint64(0);
        QTest::newRow("not numbers") << QByteArray("a:b") << false << quint64(0);
        QTest::newRow("empty") << QByteArray() << false << quint64(0);
    }
    void devicesFromSysfsText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(quint64, dev);
        dev_t got = 0;
        QCOMPARE(platform::devFromText(text, &got), ok);
        // The 0 in the rows that must fail is never compared; for them only the return value
        // counts.
        if (ok)
            QCOMPARE(quint64(got), dev);
    }
};

QTEST_GUILESS_MAIN(MountTableTest)
#include "tst_mounttable.moc"
