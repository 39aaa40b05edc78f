// Element records: linking order, freeing, the element filter, and the size and date texts.
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/ElementNames.h"

#include <QTranslator>
#include <QtTest>

#include <ctime>

namespace {

// Checks the engine's element records from creation to display text. Records come from the
// engine's allocator, are linked into sibling lists under a parent, read back as name lists and
// released singly or as whole trees. The remaining tests call static helpers with tables of inputs
// and expected results. They run under a shifted time zone set before the first test, so date
// results that depended on local time would differ.
STRUCTURE_ELEMENT* make(const char* name, bool dir = false)
{
    STRUCTURE_ELEMENT* e = nullptr;
    AbstractFileSystemClass::m_allocElem_u32(&e);
    e->name_QS = QString::fromLatin1(name);
    e->isDir_u8 = dir;
    return e;
}

// Walks the sibling list from the head and checks each link on the way. A wrong parent or back
// pointer adds an extra entry, so the caller's comparison fails and shows after which child the
// list broke.
QStringList childNames(const STRUCTURE_ELEMENT* parent)
{
    QStringList names;
    for (const STRUCTURE_ELEMENT* c = parent->firstChild_pSE; c; c = c->next_pSE) {
        names << c->name_QS;
        if (c->parent_pSE != parent || (c->next_pSE && c->next_pSE->prev_pSE != c))
            names << QStringLiteral("BROKEN LINK");
    }
    return names;
}

// A translator that shows dates day first, as a translation of "MM/dd/yyyy" would.
class DayFirst : public QTranslator {
public:
    // Returning a null string makes Qt go on to the source text, so only the date pattern changes.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "QObject") == 0 && qstrcmp(source, "MM/dd/yyyy") == 0)
            return QStringLiteral("dd.MM.yyyy");
        return QString();
    }
    // The base class counts as empty while no translation file is loaded, and this translator
    // holds its text in code.
    bool isEmpty() const override { return false; }
};

} // namespace

// Qt Test runs initTestCase once before the tests and cleanupTestCase once after them. A function
// ending in _data fills the rows that its partner fetches by column name, one run per row.
class ElementsTest : public QObject {
    Q_OBJECT
private slots:
    // Fourteen hours east of UTC: a date worked out in local time lands on the next day.
    void initTestCase()
    {
        // POSIX zone strings give the hours to add to local time to reach UTC, so minus 14 lies
        // east. tzset makes the C library read the variable again.
        qputenv("TZ", "XYZ-14");
        tzset();
    }
    void cleanupTestCase()
    {
        qunsetenv("TZ");
        tzset();
    }

    void newElementHasItsDefaults()
    {
        STRUCTURE_ELEMENT* e = nullptr;
        QCOMPARE(AbstractFileSystemClass::m_allocElem_u32(&e), 0u);
        // All ones marks sizes, times and ids as not set, because 0 could be a real value, such as
        // the size of an empty file.
        QCOMPARE(e->size_u64, ~quint64(0));
        QCOMPARE(e->creationTime_u64, ~quint64(0));
        QCOMPARE(e->writeTime_u64, ~quint64(0));
        QCOMPARE(e->id_u64, ~quint64(0));
        QCOMPARE(e->parentId_u64, ~quint64(0));
        QCOMPARE(e->attributes_u32, 0u);
        QVERIFY(e->name_QS.isEmpty() && e->extents_QL.isEmpty());
        QVERIFY(!e->prev_pSE && !e->next_pSE && !e->firstChild_pSE && !e->parent_pSE);
        // The free functions take the address of the pointer and set it to null, so the caller
        // keeps no dangling pointer.
        AbstractFileSystemClass::m_freeElem_u32(&e);
        QVERIFY(!e);
    }

    void childrenLinkAtHeadAndUnknownAtEnd()
    {
        STRUCTURE_ELEMENT* root = make("root", true);
        linkChildFirst(root, make("one"));
        linkChildFirst(root, make("two"));
        linkChildFirst(root, make("three", true));
        linkChildFirst(root->firstChild_pSE, make("inner"));
        linkChildLast(root, make("Unknown", true));
        // Linking at the head reverses the order of insertion: one, two, three come back as three,
        // two, one. The element linked last stays behind them.
        QCOMPARE(childNames(root), (QStringList{"three", "two", "one", "Unknown"}));

        // With no children, linking at the end must also set the parent's first child.
        STRUCTURE_ELEMENT* empty = make("empty", true);
        linkChildLast(empty, make("Unknown", true));
        QCOMPARE(childNames(empty), QStringList{"Unknown"});

        STRUCTURE_ELEMENT* two = root->firstChild_pSE->next_pSE;
        // Unlinking joins the neighbours but does not free the element. The tree walk from root no
        // longer reaches it, so it needs its own free call.
        unlinkElement(two);
        QCOMPARE(childNames(root), (QStringList{"three", "one", "Unknown"}));
        AbstractFileSystemClass::m_freeElem_u32(&two);

        AbstractFileSystemClass::m_freeElemTree_u32(&root);
        AbstractFileSystemClass::m_freeElemTree_u32(&empty);
        QVERIFY(!root && !empty); // the sanitizer build reports anything left
        STRUCTURE_ELEMENT* none = nullptr;
        QCOMPARE(AbstractFileSystemClass::m_freeElemTree_u32(&none), 0u);
    }

    // One child per level gives a chain 200000 deep. A free function that called itself for each
    // level would risk running out of stack here.
    void deepTreesFreeWithoutRecursion()
    {
        STRUCTURE_ELEMENT* root = make("root", true);
        STRUCTURE_ELEMENT* at = root;
        for (int i = 0; i < 200000; ++i) {
            STRUCTURE_ELEMENT* c = make("d", true);
            linkChildFirst(at, c);
            at = c;
        }
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
        QVERIFY(!root);
    }

    void reverseBytes()
    {
        unsigned char b[4] = {1, 2, 3, 4};
        AbstractFileSystemClass::m_reverseBytes_v(b, 4);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(b), 4), QByteArray::fromHex("04030201"));
        // A zero or negative count must leave the buffer as it is.
        AbstractFileSystemClass::m_reverseBytes_v(b, 0);
        AbstractFileSystemClass::m_reverseBytes_v(b, -3);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(b), 4), QByteArray::fromHex("04030201"));
        QVERIFY(AbstractFileSystemClass::m_fromWChar_QS(nullptr).isEmpty());
    }

    void filterDecidesWhatIsListed_data()
    {
        QTest::addColumn<quint32>("attributes");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<quint16>("filter");
        QTest::addColumn<bool>("listed");
        QTest::newRow("plain file, no filter") << 0x20u << false << quint16(0) << true;
        QTest::newRow("hidden, hidden filter") << 0x02u << false << quint16(FILTER_HIDDEN) << true;
        QTest::newRow("hidden, read-only and system filters") << 0x02u << false << quint16(FILTER_READONLY | FILTER_SYSTEM) << false;
        // One matching attribute is enough: 0x03 is read-only and hidden, and either filter alone
        // lists it.
        QTest::newRow("read-only hidden, read-only filter") << 0x03u << false << quint16(FILTER_READONLY) << true;
        QTest::newRow("read-only hidden, hidden filter") << 0x03u << false << quint16(FILTER_HIDDEN) << true;
        // The deleted state is a separate condition. 0x07 lacks the deleted bit, so the element
        // stays out although it has no attributes to filter.
        QTest::newRow("deleted without deleted filter") << 0x00u << true << quint16(0x07) << false;
        QTest::newRow("deleted hidden with all filters") << 0x02u << true << quint16(0x0F) << true;
        // The deleted filter does not stand in for the attribute filter: a deleted system element
        // needs both.
        QTest::newRow("deleted system without system filter") << 0x04u << true << quint16(FILTER_DELETED) << false;
    }
    void filterDecidesWhatIsListed()
    {
        QFETCH(quint32, attributes);
        QFETCH(bool, deleted);
        QFETCH(quint16, filter);
        QFETCH(bool, listed);
        QCOMPARE(AbstractFileSystemClass::m_isListed_b(attributes, deleted, filter), listed);
    }

    void sizeText_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << quint64(0) << "0 bytes";
        QTest::newRow("1023") << quint64(1023) << "1023 bytes";
        QTest::newRow("1024") << quint64(1024) << "1.00 KB";
        QTest::newRow("1536") << quint64(1536) << "1.50 KB";
        // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
        // megabyte, so it stays in KB, and 1023.999 rounds to 1024.00.
        QTest::newRow("1048575") << quint64(1048575) << "1024.00 KB";
        QTest::newRow("1048576") << quint64(1048576) << "1.00 MB";
        QTest::newRow("1073741823") << quint64(1073741823) << "1024.00 MB";
        QTest::newRow("1.5 GB") << quint64(1610612736) << "1.50 GB";
        QTest::newRow("1 TB") << (quint64(1) << 40) << "1.00 TB";
        // TB is the largest unit: 2^64 / 2^40 = 16777216. Unlike the date text, the size text does
        // not turn all ones into an empty string.
        QTest::newRow("all ones") << ~quint64(0) << "16777216.00 TB";
    }
    void sizeText()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AbstractFileSystemClass::m_sizeText_QS(bytes), text);
    }

    void dateText_data()
    {
        QTest::addColumn<quint64>("time");
        QTest::addColumn<QString>("text");
        // A DOS date packs years since 1980, month and day as 7, 4 and 5 bits: 18129 = 35 * 512 +
        // 6 * 32 + 17, which is 17 June 2015. The same function takes both kinds of time, so it
        // has to tell them apart by value.
        QTest::newRow("DOS 17 June 2015") << quint64(18129) << "06/17/2015";
        QTest::newRow("FILETIME 17 June 2015") << quint64(130790160000000000ULL) << "06/17/2015";
        // FILETIME counts 100 ns steps from 1601, and 36000000000 of them make an hour. The base
        // value is noon, so this is 23:00 UTC, already the next day in the test's zone.
        QTest::newRow("FILETIME late in the day stays UTC") << quint64(130790160000000000ULL + 11ULL * 36000000000ULL) << "06/17/2015";
        QTest::newRow("missing time") << ~quint64(0) << "";
        QTest::newRow("DOS date 0 is no date") << quint64(0) << "";
        // Month 13 fits in the four-bit field and day 30 in the five-bit one, so the fields must
        // be checked against the calendar.
        QTest::newRow("DOS month 13") << quint64((35 << 9) | (13 << 5) | 1) << "";
        QTest::newRow("DOS 30 February") << quint64((35 << 9) | (2 << 5) | 30) << "";
    }
    void dateText()
    {
        QFETCH(quint64, time);
        QFETCH(QString, text);
        QCOMPARE(AbstractFileSystemClass::m_dateText_QS(time), text);
    }

    void translationSwitchesDayFirst()
    {
        DayFirst t;
        QCoreApplication::installTranslator(&t);
        // The translation has dots but the result keeps slashes: only the order of day and month
        // follows the translation.
        QCOMPARE(AbstractFileSystemClass::m_dateText_QS(130790160000000000ULL), QStringLiteral("17/06/2015"));
        // DOS dates (FAT) follow the same order: one table never mixes two.
        QCOMPARE(AbstractFileSystemClass::m_dateText_QS(18129), QStringLiteral("17/06/2015"));
        QCoreApplication::removeTranslator(&t);
    }

    // Forbidden characters are dropped, not replaced. If nothing usable is left, the name becomes
    // File or Dir plus the id passed in, here 77; "::" shows that this test comes after the
    // stripping.
    void engineNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("dir");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "report.txt" << false << "report.txt";
        QTest::newRow("forbidden characters") << "a/b\\c:d*e?f\"g<h>i|j\rk" << false << "abcdefghijk";
        QTest::newRow("empty file") << "" << false << "File77";
        QTest::newRow("dot dot dir") << ".." << true << "Dir77";
        QTest::newRow("only forbidden") << "::" << true << "Dir77";
    }
    void engineNamesAreCleaned()
    {
        QFETCH(QString, raw);
        QFETCH(bool, dir);
        QFETCH(QString, name);
        QCOMPARE(elementnames::clean(raw, dir, 77), name);
    }
};

QTEST_GUILESS_MAIN(ElementsTest)
#include "tst_elements.moc"
