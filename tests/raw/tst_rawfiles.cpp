// The RAW header search on hand-made signature lists: loading good, odd and broken lists,
// matching sectors, where found files end, and what is left between two searches.
#include "engine/drive/IOAccessClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/RawFilesClass.h"
#include "platform/BlockDevice.h"
#include "tests/common/EngineHarness.h"
#include "tests/raw/RawTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace rawtest;

// Loads hand-built headers.cfg files into RawFilesClass and compares what it kept, logged and
// found with expected text. Each test puts its list into a new current folder through useList and
// calls m_initRaw_u32; the matching tests then offer sectors, either directly or by a search over
// an in-memory drive, and read the result tree. A slot ending in _data fills the table for the
// slot it is named after, which QtTest runs once per row. Clearing the found elements and freeing
// the tree are two separate steps, normally taken in that order when a search is done.
class RawFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_startDir;
    int m_listNumber = 0;

    // A fresh current folder holding `list` as headers.cfg (none when list is null).
    void useList(const QByteArray& list)
    {
        const QString dir = m_dir.filePath(QStringLiteral("list%1").arg(++m_listNumber));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir::setCurrent(dir));
        // A null array means no file at all, while an empty but non-null one still creates a file
        // of zero bytes. listLoading tells the two apart by error 409 against 8.
        if (list.isNull())
            return;
        QFile f(QStringLiteral("headers.cfg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(list), qint64(list.size()));
    }

    // Serves `bytes` as a drive under a fresh name and points the harness's reader at it.
    QString memoryImage(const QByteArray& bytes)
    {
        const QString name = QStringLiteral("/virtual/raw%1.img").arg(++m_listNumber);
        // The lambda holds its own copy of the bytes, so the drive can be opened after the
        // caller's array is gone.
        platform::registerVirtualDevice(name, [bytes] { return std::make_unique<platform::MemoryDevice>(bytes); });
        return name;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
    }
    // useList moves the whole process into folders under m_dir, so the process has to leave them
    // before m_dir's destructor deletes them.
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    void listLoading_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<quint32>("error");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("logLine");

        const quint32 fail = quint32(-1);
        QTest::newRow("missing file") << QByteArray() << fail << 409u << QString() << "CAN'T OPEN HEADER LIST";
        QTest::newRow("empty file") << QByteArray("") << fail << 8u << QString() << "INVALID HEADER LIST";
        QTest::newRow("15 bytes of the magic") << MAGIC.left(15) << fail << 8u << QString() << "INVALID HEADER LIST";
        // The length is given because the text holds NULs: 16 characters and a NUL, then GROUP and
        // a NUL make 23, and the literal's own terminator is the 24th byte.
        QTest::newRow("other magic") << QByteArray("RAW_HEADERS_FILX\0GROUP\0", 24) << fail << 8u << QString() << "INVALID HEADER LIST";
        QTest::newRow("magic only") << MAGIC << 0u << 0u << QString() << "INIT RAW OK";
        QTest::newRow("two groups") << cfg({"GROUP", "Pics", "JPEG", "jpg", "ffd8ff", "PNG", "png", "89504e47", "GROUP", "Docs", "PDF", "pdf", "25504446"})
                                    << 0u << 0u << "Pics:jpg,png;Docs:pdf" << "INIT RAW OK";
        // The type's extension and digits are skipped along with its name, so neither is taken for
        // the start of an entry and the GROUP after them is still recognised.
        QTest::newRow("type before the first group")
            << cfg({"JPEG", "jpg", "ffd8ff", "GROUP", "Pics", "PNG", "png", "89504e47"}) << 0u << 0u << "Pics:png"
            << "TYPE WITHOUT GROUP IGNORED JPEG";
        QTest::newRow("only types, no group") << cfg({"JPEG", "jpg", "ffd8ff"}) << 0u << 0u << QString() << "INIT RAW OK";
        // The keyword is matched by its first five letters and by case: GROUP1 and GROUPS open the
        // groups A and B, but Group is read as the name of a type with extension y.
        QTest::newRow("any string from GROUP on is a keyword")
            << cfg({"GROUP1", "A", "T", "x", "aabbcc", "GROUPS", "B", "Group", "y", "ddeeff"}) << 0u << 0u << "A:x;B:y"
            << "INIT RAW OK";
        // An entry counts only when its last string has its NUL, so JPEG is dropped although all
        // its digits are there. Loading still returns 0 and keeps what came before.
        QTest::newRow("last string without its NUL") << cfg({"GROUP", "Pics", "PNG", "png", "89504e47", "JPEG", "jpg"}) + "ffd8ff"
                                                     << 0u << 0u << "Pics:png" << "HEADER LIST CUT OFF";
        QTest::newRow("type cut after its name") << cfg({"GROUP", "Pics", "PNG", "png", "89504e47", "JPEG"}) << 0u << 0u << "Pics:png"
                                                 << "HEADER LIST CUT OFF";
        QTest::newRow("keyword without its name") << cfg({"GROUP", "Pics", "PNG", "png", "89504e47", "GROUP"}) << 0u << 0u << "Pics:png"
                                                  << "HEADER LIST CUT OFF";
        QTest::newRow("keyword cut inside") << cfg({"GROUP", "Pics"}) + "GRO" << 0u << 0u << "Pics:" << "HEADER LIST CUT OFF";
        // Empty strings are skipped only where an entry would begin. As a signature, an extension
        // or a group name an empty string is a value, as signatureMatching and
        // namesFromTheListAreSafe show.
        QTest::newRow("stray NULs between entries")
            << cfg({"", "GROUP", "Pics", "", "JPEG", "jpg", "ffd8ff", "", "", "PNG", "png", "89504e47", ""}) << 0u << 0u
            << "Pics:jpg,png" << "INIT RAW OK";

        QByteArray many = cfg({"GROUP", "G"});
        QStringList kept;
        // T0 to T199 fill the limit of 200 types and T200 is one too many. Group H after it must
        // still load, so a full group does not end the reading.
        for (int i = 0; i < 201; ++i) {
            many += QStringLiteral("T%1").arg(i).toLatin1() + '\0' + QStringLiteral("e%1").arg(i).toLatin1() + '\0' + "aabbcc" + '\0';
            if (i < 200)
                kept << QStringLiteral("e%1").arg(i);
        }
        many += cfg({"GROUP", "H", "U", "u", "ddeeff"}).mid(MAGIC.size());
        QTest::newRow("201 types in a group") << many << 0u << 0u << "G:" + kept.join(QLatin1Char(',')) + ";H:u"
                                              << "TOO MANY TYPES IN GROUP, SKIPPED T200";

        QByteArray groups = MAGIC;
        QStringList keptGroups;
        for (int i = 0; i < 257; ++i) {
            // The NUL after GROUP needs a QByteArray, because adding a char to a string literal
            // would only move the pointer.
            groups += "GROUP" + QByteArray(1, '\0') + QStringLiteral("g%1").arg(i).toLatin1() + '\0' + "T" + '\0' + "x" + '\0' + "aabbcc" + '\0';
            if (i < 256)
                keptGroups << QStringLiteral("g%1:x").arg(i);
        }
        groups += cfg({"T2", "y", "ddeeff"}).mid(MAGIC.size()); // still in the refused group
        QTest::newRow("257 groups") << groups << 0u << 0u << keptGroups.join(QLatin1Char(';')) << "TOO MANY GROUPS, SKIPPED g256";
    }

    void listLoading()
    {
        QFETCH(QByteArray, list);
        QFETCH(quint32, result);
        QFETCH(quint32, error);
        QFETCH(QString, loaded);
        QFETCH(QString, logLine);

        useList(list);
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        auto logger = std::make_unique<LoggerClass>();
        QVERIFY(logger->m_setLogFile_u32(QDir::current().filePath(QStringLiteral("app.log")), &status));
        const QString logPath = logger->m_fileName_QS();
        RawFilesClass raw;
        raw.m_setStatusInfo_v(&status);
        raw.m_setLogger_v(logger.get());
        QCOMPARE(raw.m_initRaw_u32(), result);
        QCOMPARE(status.errorCode_u32.load(), error);
        QCOMPARE(listText(raw), loaded);
        QCOMPARE(raw.m_getRootElem_pSE() != nullptr, result == 0);
        if (result == 0) {
            QStringList folders;
            // New folders go in front of older ones, so Pics and then Docs in the list give Docs,
            // Pics under the root.
            for (const RAW_HEADER_GROUP* g : raw.m_getGroups_QL())
                folders.prepend(g->name_QS);
            QCOMPARE(childNames(raw.m_getRootElem_pSE()), folders);
        }
        raw.m_clearRawElems_u32();
        freeTree(raw);
        logger.reset(); // closes the log
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll().contains(logLine.toLatin1()), qPrintable(logLine));
    }

    // Cut at every byte, a list keeps exactly the entries whose last NUL it still holds.
    void truncatedListKeepsOnlyWholeEntries()
    {
        struct Entry {
            QByteArray bytes;
            QString text; // what listText shows once the entry is whole
        };
        const auto strings = [](std::initializer_list<const char*> list) { return cfg(list).mid(MAGIC.size()); };
        const QList<Entry> entries = {
            {strings({"GROUP", "Pics"}), "Pics:"},
            {strings({"JPEG", "jpg", "ffd8ff"}), "Pics:jpg"},
            {strings({"PNG", "png", "89504e470d0a1a0a"}), "Pics:jpg,png"},
            {strings({"GROUP", "Docs"}), "Pics:jpg,png;Docs:"},
            {strings({"PDF", "pdf", "255044462d"}), "Pics:jpg,png;Docs:pdf"},
        };
        QByteArray full = MAGIC;
        QList<int> ends;
        for (const Entry& e : entries) {
            full += e.bytes;
            // Offsets count from the start of the file, magic included. GROUP and Pics take 6 + 5
            // bytes, so the first entry is whole at the magic's length plus 11, and the 16 bytes
            // of JPEG complete the second at plus 27.
            ends << full.size();
        }
        for (int n = 0; n <= full.size(); ++n) {
            useList(full.left(n));
            STATUS_INFO status;
            RawFilesClass raw;
            raw.m_setStatusInfo_v(&status);
            const quint32 result = raw.m_initRaw_u32();
            QString want;
            // The last entry that fits sets the text, because each text already includes the
            // entries before it. Cut at the magic plus 26, the list gives "Pics:", and at plus 27
            // "Pics:jpg".
            for (int i = 0; i < entries.size(); ++i)
                if (ends[i] <= n)
                    want = entries[i].text;
            const QByteArray where = "cut at " + QByteArray::number(n);
            QVERIFY2(result == (n < MAGIC.size() ? quint32(-1) : 0u), where);
            QVERIFY2(listText(raw) == want, where + ": " + listText(raw).toLatin1());
            raw.m_clearRawElems_u32();
            freeTree(raw);
        }
    }

    void signatureMatching_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("sector");
        QTest::addColumn<QString>("found"); // group/FILE0.ext, or empty for no match

        const QByteArray jpeg = hex("ffd8ffe000104a464946");
        QTest::newRow("lower-case digits match") << cfg({"GROUP", "P", "JPEG", "jpg", "ffd8ff"}) << jpeg << "P/FILE0.jpg";
        // The case of the digits matters: FFD8FF does not find the very bytes that ffd8ff finds in
        // the row above.
        QTest::newRow("upper-case digits never match") << cfg({"GROUP", "P", "JPEG", "jpg", "FFD8FF"}) << jpeg << QString();
        QTest::newRow("odd number of digits never matches") << cfg({"GROUP", "P", "JPEG", "jpg", "ffd8f"}) << jpeg << QString();
        QTest::newRow("not hexadecimal never matches") << cfg({"GROUP", "P", "X", "x", "ffd8zz"}) << jpeg << QString();
        QTest::newRow("empty signature matches any sector") << cfg({"GROUP", "P", "ANY", "bin", ""}) << hex("0102") << "P/FILE0.bin";
        QTest::newRow("a differing byte") << cfg({"GROUP", "P", "PNG", "png", "89504e47"}) << hex("89504e48") << QString();
        // Both signatures fit this sector, so the order in the list decides and not the length of
        // the match.
        QTest::newRow("earlier type wins over a longer later one")
            << cfg({"GROUP", "A", "ZIP", "zip", "504b0304", "GROUP", "D", "DOCX", "docx", "504b030414000600"})
            << hex("504b030414000600") << "A/FILE0.zip";
        // The fifth byte of the sector is 0a where DOCX wants 14, so the search goes on to ZIP,
        // across the border between two groups.
        QTest::newRow("later type fits when the earlier does not")
            << cfg({"GROUP", "D", "DOCX", "docx", "504b030414000600", "GROUP", "A", "ZIP", "zip", "504b0304"})
            << hex("504b03040a000000") << "A/FILE0.zip";
        QTest::newRow("an empty signature earlier in the list wins")
            << cfg({"GROUP", "A", "ANY", "bin", "", "GROUP", "P", "JPEG", "jpg", "ffd8ff"}) << jpeg << "A/FILE0.bin";
        QTest::newRow("an empty signature later in the list loses")
            << cfg({"GROUP", "P", "JPEG", "jpg", "ffd8ff", "GROUP", "A", "ANY", "bin", ""}) << jpeg << "P/FILE0.jpg";
        QTest::newRow("type after one that can never match")
            << cfg({"GROUP", "P", "BAD", "x", "ffd8f", "JPEG", "jpg", "ffd8ff"}) << jpeg << "P/FILE0.jpg";

        // A whole sector of signature matches; one byte more can never be compared.
        const QByteArray sector512(512, '\x5A');
        // 512 bytes give 1024 digits, and the longer signature has 1026. Both arrays are named
        // locals because cfg is handed bare pointers into them.
        const QByteArray digits512 = sector512.toHex();
        const QByteArray digits513 = digits512 + "5a";
        QTest::newRow("signature of a whole sector") << cfg({"GROUP", "P", "S", "s", digits512.constData()}) << sector512 << "P/FILE0.s";
        QTest::newRow("signature longer than a sector") << cfg({"GROUP", "P", "S", "s", digits513.constData()}) << sector512 << QString();
    }

    void signatureMatching()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, sector);
        QFETCH(QString, found);

        useList(list);
        RawFilesClass raw;
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        // The sector lies inside a larger buffer whose next sector would fit a longer signature.
        QByteArray buffer(1024, '\x5A');
        // The filler differs from 5A, so a short sector is not continued by matching bytes, while
        // the second sector stays 5A. Reading past the first sector would let the signature of 513
        // bytes match, and its row would fail.
        buffer.replace(0, 512, QByteArray(512, '\xEE'));
        buffer.replace(0, sector.size(), sector);
        QCOMPARE(raw.m_addRawFile_u32(buffer.constData(), 7), found.isEmpty() ? quint32(-1) : 0u);
        const QStringList lines = treeLines(raw.m_getRootElem_pSE()).filter(QRegularExpression(QStringLiteral("^F")));
        QCOMPARE(lines, found.isEmpty() ? QStringList() : QStringList{QStringLiteral("F\t0\t512\t") + found});
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }

    void filesEndAtTheNextHeaderOrMarker_data()
    {
        QTest::addColumn<QByteArray>("disk");
        // The first sector after the range, so a file still open at range end 200 has sector 199
        // as its last.
        QTest::addColumn<quint64>("rangeEnd");
        QTest::addColumn<QStringList>("files"); // "first sector:size" in order of finding

        const QByteArray jpeg = hex("ffd8ffe0");
        const QByteArray png = hex("89504e470d0a1a0a");
        const QByteArray zeros(8, '\0');
        const QByteArray aa = hex("55aa");
        // 108 - 100 = 8 sectors of 512 bytes make 4096. No marker follows the PNG, so it takes the
        // rest: 200 - 108 = 92 sectors, or 47104 bytes.
        QTest::newRow("headers at 100 and 108") << image(200, {{100, jpeg}, {108, png}}) << quint64(200)
                                                << QStringList{"100:4096", "108:47104"};
        QTest::newRow("headers in adjacent sectors") << image(20, {{10, jpeg}, {11, jpeg}, {12, png}, {13, zeros}})
                                                     << quint64(20) << QStringList{"10:512", "11:512", "12:512"};
        // The file closes at sector 103 with 3 sectors, or 1536 bytes, and the zeros at 150 find
        // no open file to change.
        QTest::newRow("eight zero bytes end it") << image(200, {{100, jpeg}, {103, zeros}, {150, zeros}}) << quint64(200)
                                                 << QStringList{"100:1536"};
        QTest::newRow("55 AA ends it") << image(200, {{100, png}, {104, aa}}) << quint64(200) << QStringList{"100:2048"};
        // All eight bytes must be zero. If the seven at 104 were enough, the size would be 2048;
        // instead the file runs to the 55 AA at 110, which is 10 sectors or 5120 bytes.
        QTest::newRow("seven zero bytes do not") << image(200, {{100, png}, {104, QByteArray(7, '\0') + '\1'}, {110, aa}})
                                                 << quint64(200) << QStringList{"100:5120"};
        QTest::newRow("marker before any file changes nothing") << image(50, {{3, zeros}, {4, aa}, {10, jpeg}, {12, zeros}})
                                                                << quint64(50) << QStringList{"10:1024"};
        QTest::newRow("open file runs to the end of the range") << image(64, {{60, jpeg}}) << quint64(64) << QStringList{"60:2048"};
        QTest::newRow("header in the last sector") << image(64, {{63, png}}) << quint64(64) << QStringList{"63:512"};
    }

    void filesEndAtTheNextHeaderOrMarker()
    {
        QFETCH(QByteArray, disk);
        QFETCH(quint64, rangeEnd);
        QFETCH(QStringList, files);

        useList(cfg({"GROUP", "Pictures", "JPEG", "jpg", "ffd8ff", "PNG", "png", "89504e470d0a1a0a"}));
        EngineHarness h(memoryImage(disk));
        QCOMPARE(h.io.m_openDrive_u32(), 0u);
        RawFilesClass raw;
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        QVERIFY(search(raw, h.io, 0, rangeEnd));
        QVERIFY(!raw.m_getOpenRawElem_pSE());

        // Files stand newest first in their group.
        QStringList got;
        const STRUCTURE_ELEMENT* group = raw.m_getRootElem_pSE()->firstChild_pSE;
        for (const STRUCTURE_ELEMENT* f = group->firstChild_pSE; f; f = f->next_pSE) {
            // An extent starts at a sector number, but its length is in bytes, the same unit as
            // the size.
            QCOMPARE(f->extents_QL.first().length_u64, f->size_u64);
            got.prepend(QStringLiteral("%1:%2").arg(f->extents_QL.first().start_u64).arg(f->size_u64));
        }
        QCOMPARE(got, files);
        h.io.m_closeDrive_u32();
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }

    void endMarkerWithoutAnOpenFileReturnsOne()
    {
        useList(cfg({"GROUP", "P", "JPEG", "jpg", "ffd8ff"}));
        RawFilesClass raw;
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        const QByteArray zero(512, '\0');
        const QByteArray other(512, '\x01');
        // A marker gives 1 even with nothing open, and another sector gives 0; neither may add
        // anything to the tree. The casts give both sides of QCOMPARE the type int.
        QCOMPARE(int(raw.m_checkFileEnd_u8(zero.constData(), 3)), 1);
        QCOMPARE(int(raw.m_checkFileEnd_u8(other.constData(), 4)), 0);
        QCOMPARE(treeLines(raw.m_getRootElem_pSE()), QStringList{"D\t0\t-1\tP"});
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }

    // The scans hand "RAW Files" to a tree that may be freed before the next search starts;
    // nothing of the old search may be touched again.
    void nextSearchNeverTouchesTheLastOnesFiles()
    {
        useList(cfg({"GROUP", "P", "JPEG", "jpg", "ffd8ff"}));
        const QByteArray jpeg = hex("ffd8ff") + QByteArray(509, '\xEE');
        const QByteArray zero(512, '\0');
        RawFilesClass raw;
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        QCOMPARE(raw.m_addRawFile_u32(jpeg.constData(), 10), 0u);
        QVERIFY(raw.m_getOpenRawElem_pSE());
        // The tree it was given to is freed; even a caller that never cleared the list
        // must not reach the old file through the next search.
        STRUCTURE_ELEMENT* given = raw.m_getRootElem_pSE();
        // given is only a copy of the pointer, so freeing through it tells the object nothing. The
        // next search has to drop its old root and open file without following them.
        AbstractFileSystemClass::m_freeElemTree_u32(&given);

        QCOMPARE(raw.m_initRaw_u32(), 0u);
        QVERIFY(!raw.m_getOpenRawElem_pSE());
        // If the old file still passed for the open one, this marker would set the size of a freed
        // element.
        QCOMPARE(int(raw.m_checkFileEnd_u8(zero.constData(), 20)), 1);
        QCOMPARE(raw.m_addRawFile_u32(jpeg.constData(), 30), 0u);
        QCOMPARE(treeLines(raw.m_getRootElem_pSE()), (QStringList{"D\t0\t-1\tP", "F\t0\t512\tP/FILE0.jpg"}));

        // A search whose list is gone leaves no root behind that belongs to an older tree.
        raw.m_clearRawElems_u32();
        freeTree(raw);
        // The null list leaves the new folder without headers.cfg, so the next load fails, and
        // both the root and the open file must be null after it.
        useList(QByteArray());
        STATUS_INFO status;
        raw.m_setStatusInfo_v(&status);
        QCOMPARE(raw.m_initRaw_u32(), quint32(-1));
        QVERIFY(!raw.m_getRootElem_pSE());
        QVERIFY(!raw.m_getOpenRawElem_pSE());
    }

    // The drive search takes "RAW Files" for its pseudo-partition and clears the object's
    // root; a sector offered afterwards must not grow the tree it gave away.
    void rootTakenAwayGivesNoParent()
    {
        useList(cfg({"GROUP", "P", "JPEG", "jpg", "ffd8ff"}));
        const QByteArray jpeg = hex("ffd8ff") + QByteArray(509, '\xEE');
        STATUS_INFO status;
        RawFilesClass raw;
        raw.m_setStatusInfo_v(&status);
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        QCOMPARE(raw.m_addRawFile_u32(jpeg.constData(), 5), 0u);
        STRUCTURE_ELEMENT* taken = raw.m_getRootElem_pSE();
        // From here on the test owns the tree through taken and has to free it itself.
        raw.m_setRootElem_v(nullptr);
        QCOMPARE(raw.m_addRawFile_u32(jpeg.constData(), 9), quint32(-1));
        QCOMPARE(status.errorCode_u32.load(), 426u);
        // The open file must not change either: had the header at sector 9 closed the file from
        // sector 5, its size would be 4 sectors or 2048 bytes, not 512.
        QCOMPARE(treeLines(taken), (QStringList{"D\t0\t-1\tP", "F\t0\t512\tP/FILE0.jpg"}));
        raw.m_clearRawElems_u32();
        AbstractFileSystemClass::m_freeElemTree_u32(&taken);
    }

    // Names from the list become folder and file names, so slashes, backslashes and colons are
    // dropped: ../up gives ..up, and a/b\c:d gives abcd. A group named .. or with an empty name
    // gets Dir and its position counted from 0, here Dir1 and Dir3.
    void namesFromTheListAreSafe()
    {
        useList(cfg({"GROUP", "../up", "A", "../../etc/x", "aa0001", "GROUP", "..", "B", "b", "aa0002", "GROUP", "a/b\\c:d",
                     "C", "c", "aa0003", "GROUP", "", "D", "", "aa0004"}));
        RawFilesClass raw;
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        for (int i = 1; i <= 4; ++i) {
            QByteArray bytes = hex(QByteArray("aa000" + QByteArray::number(i)).constData()) + QByteArray(509, '\xEE');
            QCOMPARE(raw.m_addRawFile_u32(bytes.constData(), quint64(i)), 0u);
        }
        // Groups stand newest first, and each holds a FILE0, as the number does not run on from
        // group to group. In FILE0.....etcx the first dot precedes the extension and the other
        // four are left of ../../etc/x; an empty extension leaves just the dot.
        QCOMPARE(treeLines(raw.m_getRootElem_pSE()),
                 (QStringList{"D\t0\t-1\tDir3", "F\t0\t512\tDir3/FILE0.", "D\t0\t-1\tabcd", "F\t0\t512\tabcd/FILE0.c",
                              "D\t0\t-1\tDir1", "F\t0\t512\tDir1/FILE0.b", "D\t0\t-1\t..up", "F\t0\t512\t..up/FILE0.....etcx"}));
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }
};

// No test needs a window, so a QCoreApplication is enough. The moc file is included below because
// a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(RawFilesTest)
#include "tst_rawfiles.moc"
