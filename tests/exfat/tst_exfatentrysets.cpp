// The entry-set parser on hand-made directory entries: what each end rule makes of sets that
// are whole, cut short or out of order.
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/EXFATEntrySetParser.h"

#include <QtTest>

namespace {

// Bytes a helper doesn't set stay zero, so the sets below carry no checksum and the expected
// results don't depend on one.
QByteArray entry(quint8 type)
{
    QByteArray e(32, '\0');
    e[0] = char(type);
    return e;
}

// Writes the low byte first: 1234 is 0x04D2, so with width 4 the bytes become D2 04 00 00. The
// caller must keep at + width within the 32 bytes.
void putLe(QByteArray& e, int at, quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        e[at + i] = char(value >> (8 * i));
}

// The secondaries value is what the entry claims, not what follows it; rows pass a count that
// disagrees with the real entries to test the end rules.
QByteArray fileEntry(quint8 secondaries, quint8 type = exfatentry::FILE_ENTRY)
{
    QByteArray e = entry(type);
    e[1] = char(secondaries);
    return e;
}

QByteArray streamEntry(quint8 nameLength, quint32 firstCluster, quint8 type = exfatentry::STREAM_ENTRY)
{
    QByteArray e = entry(type);
    e[3] = char(nameLength);
    putLe(e, 8, 100, 8);  // valid data length
    putLe(e, 20, firstCluster, 4);
    putLe(e, 24, 100, 8); // data length
    return e;
}

QByteArray nameEntry(const QString& text, quint8 type = exfatentry::NAME_ENTRY)
{
    QByteArray e = entry(type);
    // Fifteen UTF-16 units from byte 2 fill the entry exactly (2 + 30 = 32); a sixteenth would be
    // written past its end. Longer names have to be split by the caller.
    for (int i = 0; i < text.size() && i < 15; ++i)
        putLe(e, 2 + 2 * i, text.at(i).unicode(), 2);
    return e;
}

// "name:first cluster" of every element the entries make, with "-" behind a deleted one.
QStringList parse(EXFATEntrySetParser::EndRule rule, const QByteArray& entries)
{
    QStringList made;
    EXFATEntrySetParser sets(rule, "TEST", 7,
                             [&made](STRUCTURE_ELEMENT* elem) {
                                 // The name goes in through the first arg(), so a row's name must
                                 // not contain a place marker such as %2, or the cluster would
                                 // land inside it.
                                 made << QStringLiteral("%1:%2%3").arg(elem->name_QS).arg(elem->id_u64)
                                                .arg(elem->isDeleted_u8 ? QStringLiteral("-") : QString());
                                 QCOMPARE(elem->parentId_u64, 7ull);
                                 // The callback has to free the element, so all that a test needs
                                 // is copied into the list first.
                                 AbstractFileSystemClass::m_freeElem_u32(&elem);
                             },
                             nullptr, nullptr);
    // No closing call follows the last entry; a row that needs a set to be cut off supplies the
    // entry that does it.
    for (int at = 0; at + 32 <= entries.size(); at += 32)
        sets.take(ByteView(entries.constData() + at, 32));
    return made;
}

} // namespace

class ExfatEntrySetsTest : public QObject {
    Q_OBJECT
private slots:
    void eachEndRuleKeepsItsSets_data()
    {
        using namespace exfatentry;
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<QStringList>("dropIncomplete");
        QTest::addColumn<QStringList>("listWithStream");
        const QStringList whole{QStringLiteral("a.txt:1234")};
        // The fallback name for a set with a stream entry but no name is FILE plus the first
        // cluster.
        const QStringList unnamed{QStringLiteral("FILE1234:1234")};
        const QByteArray set = fileEntry(2) + streamEntry(5, 1234) + nameEntry(QStringLiteral("a.txt"));

        QTest::newRow("whole set") << set << whole << whole;
        // Twenty characters need two name entries, 15 + 5, which with the stream entry makes 3
        // secondaries.
        const QStringList twenty{QStringLiteral("twenty_chars_name.tx:9")};
        QTest::newRow("long name over two name entries")
            << fileEntry(3) + streamEntry(20, 9) + nameEntry(QStringLiteral("twenty_chars_na"))
                   + nameEntry(QStringLiteral("me.tx"))
            << twenty << twenty;
        QTest::newRow("deleted set")
            << fileEntry(2, deleted(FILE_ENTRY)) + streamEntry(5, 1234, deleted(STREAM_ENTRY))
                   + nameEntry(QStringLiteral("a.txt"), deleted(NAME_ENTRY))
            << QStringList{QStringLiteral("a.txt:1234-")} << QStringList{QStringLiteral("a.txt:1234-")};
        QTest::newRow("no name before an unused entry")
            << fileEntry(2) + streamEntry(5, 1234) + entry(END_OF_DIRECTORY) << QStringList() << unnamed;
        // Unlike the row above, even ListWithStream gives nothing for cluster 99 here: a new file
        // entry discards the unnamed set.
        QTest::newRow("no name before the next set")
            << fileEntry(2) + streamEntry(5, 99) + set << whole << whole;
        // DropIncomplete reads on past the bitmap entry, which uses up one of the 3 secondaries.
        // ListWithStream ends the set there, so the name comes too late.
        QTest::newRow("volume entry inside a set")
            << fileEntry(3) + streamEntry(5, 1234) + entry(BITMAP_ENTRY) + nameEntry(QStringLiteral("a.txt")) << whole
            << unnamed;
        // The count of 1 is used up by the stream entry. DropIncomplete holds to it and loses the
        // name, while ListWithStream still takes the name that follows.
        QTest::newRow("secondary count too short for the name")
            << fileEntry(1) + streamEntry(5, 1234) + nameEntry(QStringLiteral("a.txt")) << QStringList() << whole;
        // DropIncomplete keeps the first stream entry, ListWithStream the latest.
        QTest::newRow("second stream entry")
            << fileEntry(3) + streamEntry(5, 1234) + streamEntry(5, 99) + nameEntry(QStringLiteral("a.txt")) << whole
            << QStringList{QStringLiteral("a.txt:99")};
        QTest::newRow("name before the stream")
            << fileEntry(2) + nameEntry(QStringLiteral("a.txt")) + streamEntry(5, 1234) << QStringList() << QStringList();
        // Without a file entry in front, these must not start a set; otherwise b.txt:99 would show
        // up.
        QTest::newRow("stray entries after a whole set")
            << set + streamEntry(5, 99) + nameEntry(QStringLiteral("b.txt")) << whole << whole;
    }

    void eachEndRuleKeepsItsSets()
    {
        // QFETCH finds a column by its variable's name, so these must match the addColumn strings.
        QFETCH(QByteArray, entries);
        QFETCH(QStringList, dropIncomplete);
        QFETCH(QStringList, listWithStream);
        QCOMPARE(parse(EXFATEntrySetParser::EndRule::DropIncomplete, entries), dropIncomplete);
        QCOMPARE(parse(EXFATEntrySetParser::EndRule::ListWithStream, entries), listWithStream);
    }

    void setCountedPastTheFolderIsNotBegun()
    {
        QStringList made;
        EXFATEntrySetParser sets(EXFATEntrySetParser::EndRule::DropIncomplete, "TEST", 7,
                                 [&made](STRUCTURE_ELEMENT* elem) {
                                     made << elem->name_QS;
                                     AbstractFileSystemClass::m_freeElem_u32(&elem);
                                 },
                                 nullptr, nullptr);
        // Passing over one of the folder's 3 entries leaves 2, but the file entry with its 2
        // secondaries needs 3. The same entries give a.txt in the "whole set" row, so the empty
        // list comes from the folder limit.
        sets.setFolderEntries(3);
        sets.passOver();
        for (const QByteArray& e : {fileEntry(2), streamEntry(5, 1234), nameEntry(QStringLiteral("a.txt"))})
            sets.take(ByteView(e.constData(), 32));
        QVERIFY(made.isEmpty());
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(ExfatEntrySetsTest)
#include "tst_exfatentrysets.moc"
