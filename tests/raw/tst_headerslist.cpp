// make_headers_cfg, the build step that turns the readable signature list into headers.cfg:
// a list it must refuse fails the step with the line and the reason and leaves no file behind;
// a good list comes out as the file the RAW header search loads as written.
#include "engine/fs/RawFilesClass.h"
#include "tests/raw/RawTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace rawtest;

namespace {

// The defaults describe a run that never ended properly. The exit code means something only when
// exited is true, so callers look at that first.
struct ToolResult {
    bool exited = false; // ended by itself, not crashed or killed
    int exitCode = -1;
    QString errors;
};

// Runs the tool with dir as its current folder and blocks until it ends or 60 seconds pass.
// Standard error is captured rather than shown, so callers can search it or print it on failure.
ToolResult makeHeadersCfg(const QString& dir, const QString& input, const QString& output)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(MAKE_HEADERS_CFG_PATH), {input, output});
    ToolResult r;
    // Both halves are needed: a process that failed to start or timed out makes waitForFinished
    // return false, while a crashed one did finish and is told apart only by its exit status.
    r.exited = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// A short write counts as failure. The file is closed when f goes out of scope, before the caller
// starts the tool on it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Both tests work in a QTemporaryDir of their own, so a listing of that folder shows exactly what
// one run of the tool left there.
class HeadersListTest : public QObject {
    Q_OBJECT

private slots:
    void badListFailsTheBuildAndNamesTheLine_data()
    {
        QTest::addColumn<QByteArray>("text"); // null: no input file at all
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("why");

        const QByteArray start = "group Pictures\nJPEG | jpg | ff d8 ff\n";
        const QString sizes = QStringLiteral("signature must be whole bytes, 3 to 512 of them");
        const QString typeName = QStringLiteral("a type name must not be empty or begin with GROUP");

        // One byte under the minimum of 3; the next row is one byte over the maximum of 512.
        QTest::newRow("signature of 2 bytes") << start + "GIF | gif | 47 49\n" << 3 << sizes;
        QTest::newRow("signature of 513 bytes") << start + "Big | big | " + QByteArray(513, 'a').toHex() + "\n" << 3 << sizes;
        // Seven digits make three and a half bytes.
        QTest::newRow("odd number of digits") << start + "PNG | png | 89 50 4e 4\n" << 3 << sizes;
        // The digit count is even and long enough here, so only the "g" can be the reason for
        // refusal.
        QTest::newRow("digit that is not hex") << start + "PNG | png | 89 50 4g 47\n" << 3 << "signature is not hexadecimal";
        QTest::newRow("type before the first group") << QByteArray("JPEG | jpg | ff d8 ff\ngroup Pictures\n") << 1
                                                     << "a type before the first group";
        QTest::newRow("empty type name") << start + " | png | 89 50 4e 47\n" << 3 << typeName;
        QTest::newRow("type name begins with GROUP") << start + "GROUPS | png | 89 50 4e 47\n" << 3 << typeName;
        // The length is given because a plain C string would end at the NUL and leave just "PN".
        QTest::newRow("NUL inside a type name") << start + QByteArray("PN\0G | png | 89 50 4e 47\n", 25) << 3
                                                << "a type name must not hold a NUL";
        QTest::newRow("group name begins with GROUP") << QByteArray("group GROUPS\n") << 1 << "a group name may not begin with GROUP";
        QTest::newRow("group name with a slash") << QByteArray("group Pics/Old\n") << 1
                                                 << "group name is not a safe folder name: Pics/Old";
        QTest::newRow("group name ..") << QByteArray("group ..\n") << 1 << "group name is not a safe folder name: ..";
        QTest::newRow("extension with a dot") << start + "PNG | .png | 89 50 4e 47\n" << 3
                                              << "extension is not safe in a file name: .png";
        QTest::newRow("extension with a slash") << start + "PNG | p/g | 89 50 4e 47\n" << 3
                                                << "extension is not safe in a file name: p/g";
        QTest::newRow("empty extension") << start + "PNG |  | 89 50 4e 47\n" << 3 << "extension is not safe in a file name: ";
        QTest::newRow("two fields") << start + "PNG | png\n" << 3 << "expected NAME | EXT | HEX";

        QByteArray types = "group G\n";
        for (int i = 0; i < 201; ++i)
            types += QStringLiteral("T%1 | t%1 | 01 00 %2\n").arg(i).arg(i, 2, 16, QLatin1Char('0')).toLatin1();
        QTest::newRow("201 types in a group") << types << 202 << "more than 200 types in one group";
        QByteArray groups;
        for (int i = 0; i < 257; ++i)
            groups += QStringLiteral("group g%1\n").arg(i).toLatin1();
        QTest::newRow("257 groups") << groups << 257 << "more than 256 groups";

        QTest::newRow("hidden by a shorter signature of an earlier group")
            << QByteArray("group Archives\nZIP | zip | 50 4b 03 04\ngroup Documents\nDOCX | docx | 50 4b 03 04 14 00 06 00\n") << 4
            << "hidden by the type of line 2";
        // An equal signature counts as hidden too, and spacing and letter case make no difference
        // to the comparison.
        QTest::newRow("same signature written differently") << start + "JFIF | jpg | FFD8FF\n" << 3 << "hidden by the type of line 2";
        QTest::newRow("no group") << QByteArray("# nothing yet\n\n") << 2 << "no group";
        // A default-constructed QByteArray is null, which the test takes as "write no input"; an
        // empty but non-null one would create an empty file.
        QTest::newRow("no input file") << QByteArray() << 0 << "cannot open";
    }

    void badListFailsTheBuildAndNamesTheLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, why);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = dir.filePath(QStringLiteral("headers.txt"));
        if (!text.isNull())
            QVERIFY(writeFile(input, text));

        const ToolResult r = makeHeadersCfg(dir.path(), input, dir.filePath(QStringLiteral("headers.cfg")));
        // Checked apart from the exit code, since a crash or timeout must not pass for a refusal.
        QVERIFY2(r.exited, qPrintable(r.errors));
        QVERIFY(r.exitCode != 0);
        const QString message = QStringLiteral("%1:%2: %3").arg(input).arg(line).arg(why);
        QVERIFY2(r.errors.contains(message), qPrintable(QStringLiteral("wanted \"%1\", got \"%2\"").arg(message, r.errors)));
        // Neither the list nor a half-written temporary file.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, text.isNull() ? QStringList() : QStringList{QStringLiteral("headers.txt")});
    }

    // A good list at every limit (256 groups, 200 types in one, signatures of 3 and 512 bytes),
    // written loosely: comments, blank lines, CRLF, spaces around fields, upper-case digits,
    // a longer signature above a shorter one it starts with.
    void goodListLoadsAsWritten()
    {
        QByteArray text = "# a comment\r\n\r\n  group Pictures  \r\n"
                          "\tJPEG |jpg|  FF D8 FF \r\n"
                          "Office Open XML | docx | 50 4B 03 04 14 00 06 00\r\n"
                          "# shorter below longer is fine\r\n"
                          "ZIP | zip | 504b0304\r\n"
                          "group Empty\r\n"
                          "group Big\r\n";
        // The strings expected in the file, in order: GROUP and the name for a group; name,
        // extension and signature for a type, the signature in lower-case digits without spaces.
        QList<QByteArray> strings{"GROUP", "Pictures", "JPEG", "jpg", "ffd8ff",
                                  "Office Open XML", "docx", "504b030414000600", "ZIP", "zip", "504b0304",
                                  "GROUP", "Empty", "GROUP", "Big"};
        QStringList loaded{QStringLiteral("Pictures:jpg,docx,zip"), QStringLiteral("Empty:")};
        QStringList bigExts;
        // These 199 types and Longest below bring Big to exactly 200. Their signatures run from
        // 010000 to 0100c6, all of the same length and different, so none hides another.
        for (int i = 0; i < 199; ++i) {
            const QByteArray sig = "0100" + QByteArray::number(i, 16).rightJustified(2, '0');
            text += "T" + QByteArray::number(i) + " | t" + QByteArray::number(i) + " | " + sig + "\n";
            strings << "T" + QByteArray::number(i) << "t" + QByteArray::number(i) << sig;
            bigExts << QStringLiteral("t%1").arg(i);
        }
        const QByteArray longest = QByteArray(512, '\x02').toHex();
        text += "Longest | bin | " + longest + "\n";
        strings << "Longest" << "bin" << longest;
        bigExts << QStringLiteral("bin");
        loaded << QStringLiteral("Big:") + bigExts.join(QLatin1Char(','));
        // Pictures, Empty and Big are groups 0 to 2, so g3 to g255 bring the total to 256.
        for (int g = 3; g < 256; ++g) {
            const QByteArray name = "g" + QByteArray::number(g);
            text += "group " + name + "\n";
            strings << "GROUP" << name;
            loaded << QString::fromLatin1(name) + QLatin1Char(':');
        }
        // This type falls into the last group, turning its expected text from "g255:" into
        // "g255:tl".
        text += "Tail | tl | 03 04 05\n";
        strings << "Tail" << "tl" << "030405";
        loaded.last() += QStringLiteral("tl");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = dir.filePath(QStringLiteral("headers.txt"));
        QVERIFY(writeFile(input, text));
        const ToolResult r = makeHeadersCfg(dir.path(), input, dir.filePath(QStringLiteral("headers.cfg")));
        QVERIFY2(r.exited && r.exitCode == 0, qPrintable(r.errors));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("headers.cfg"), QStringLiteral("headers.txt")}));

        QFile out(dir.filePath(QStringLiteral("headers.cfg")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The magic has no NUL after it, unlike the strings that follow.
        QByteArray expected = MAGIC;
        for (const QByteArray& s : strings)
            expected += s + '\0';
        QCOMPARE(out.readAll(), expected);

        // The search reads headers.cfg from the current folder first.
        const QString startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        RawFilesClass raw;
        const quint32 result = raw.m_initRaw_u32();
        // Restored before the result is compared, because a failing QCOMPARE returns at once and
        // would leave the process in a folder about to be deleted.
        QDir::setCurrent(startDir);
        QCOMPARE(result, 0u);
        QCOMPARE(listText(raw), loaded.join(QLatin1Char(';')));
        // listText shows only group names and extensions, so the signatures need this check of
        // their own.
        for (const RAW_HEADER_GROUP* g : raw.m_getGroups_QL())
            for (const RAW_HEADER* h : g->headers_QL)
                QVERIFY2(h->matchable_b, qPrintable(h->name_QS));
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }
};

QTEST_GUILESS_MAIN(HeadersListTest)
#include "tst_headerslist.moc"
