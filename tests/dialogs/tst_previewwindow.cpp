// The preview window: hex dumps to the byte, text shown as HTML or as plain text cut at the
// first NUL, recovered HTML that names files, and previews of a FAT volume made by mtools
// served by the engine through the worker, with the temporary file gone afterwards.

#include "engine/drive/HardDriveClass.h"
#include "engine/drive/HardwareInterface.h"
#include "tests/common/Fixtures.h"
#include "tests/scanfile/ScanFileTestSupport.h"
#include "ui/recovery/PreviewWindow.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Returns the path even when the write fails: the warning only goes to the log, and the calling
// test then fails at its own checks. The file is closed when `file` goes out of scope, so all
// bytes are on disk before a window opens the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// The page the window shows (0 text, 1 picture) and what it shows there.
struct Shown {
    // Stays -1 until a window has been read, so fixturePreviews can wait for the engine's answer
    // by watching this value.
    int page = -1;
    QString text;
    bool picture = false;
    QString label;
};

// Finds the widgets by object name, so renaming one in the window breaks every test that reads
// through here. The result holds copies and stays valid after the window is destroyed.
Shown shownBy(PreviewWindow& window)
{
    Shown s;
    s.page = window.findChild<QStackedWidget*>(QStringLiteral("MainStackedWidget"))->currentIndex();
    s.text = window.findChild<QTextBrowser*>(QStringLiteral("PreviewTextBrowser"))->toPlainText();
    const QLabel* label = window.findChild<QLabel*>(QStringLiteral("PreviewImageLabel"));
    // A label showing text has no pixmap, so a null pixmap here means that no picture is shown.
    s.picture = !label->pixmap(Qt::ReturnByValue).isNull();
    s.label = label->text();
    return s;
}

} // namespace

// The rows share one temporary directory and reuse file names such as "hex" and "text". writeFile
// truncates what it opens, so no row sees bytes of an earlier one.
class PreviewWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void hexDumpLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // The literal is split after \xff because a hex escape takes every hex digit that follows,
        // and the "a" would become part of it. The length is given because the first byte is NUL,
        // where the constructor would otherwise stop. In the text column even the space (20)
        // becomes a dot.
        const QByteArray sixteen("\x00\x20\x7f\x80\xff" "aZ5.-\nqQ09\x1f", 16);
        QTest::newRow("16 bytes, only digits and letters as themselves")
            << sixteen << "00000000:  00 20 7f 80 ff 61 5a 35  2e 2d 0a 71 51 30 39 1f  |  .....aZ5...qQ09.\n";
        QByteArray thirtyFive;
        // Bytes 0x30 to 0x52, which makes two full lines of 16 and a last line of 3 (50 51 52).
        // The run also crosses 3a to 40, the punctuation between the digits and the capitals,
        // which must come out as dots.
        for (int i = 0; i < 35; ++i)
            thirtyFive.append(char(0x30 + i));
        // The last line shows the file's own bytes only, the text column in its place.
        QTest::newRow("35 bytes, nothing shown past the end")
            << thirtyFive
            << "00000000:  30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f  |  0123456789......\n"
               "00000010:  40 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f  |  .ABCDEFGHIJKLMNO\n"
               "00000020:  50 51 52                                          |  PQR\n";
        // The ninth byte is the first one after the wider gap, so this row checks that the padding
        // still lines up when a line ends just past it.
        QTest::newRow("9 bytes, across the middle gap")
            << QByteArray("\x00" "12345678", 9)
            << "00000000:  00 31 32 33 34 35 36 37  38                       |  .12345678\n";
        // An existing file of zero bytes is no failure: the dump is empty, without even an offset,
        // and m_showFile_u32 still returns 0.
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void hexDumpLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(PreviewWindow::m_hexDump_QS(bytes), expected);
        // The same through a preview file, which is gone afterwards.
        const QString path = writeFile(m_dir, QStringLiteral("hex"), bytes);
        PreviewWindow window;
        QCOMPARE(window.m_showFile_u32(path, HardDriveClass::PREVIEW_BINARY), 0u);
        QCOMPARE(shownBy(window).page, 0);
        QCOMPARE(shownBy(window).text, expected);
        QVERIFY(!QFile::exists(path));
    }

    // 512 bytes fill 32 lines of 16. The empty line follows the 32nd line even when no byte comes
    // after it, and the 513th byte then starts a line of its own.
    void hexDumpHasAnEmptyLineEvery512Bytes()
    {
        QByteArray bytes;
        for (int i = 0; i < 513; ++i)
            bytes.append(char('A' + i % 26));
        const QStringList lines512 = PreviewWindow::m_hexDump_QS(bytes.left(512)).split(QLatin1Char('\n'));
        // 32 lines, the empty line, and the empty rest after the last line feed.
        QCOMPARE(lines512.size(), 34);
        QCOMPARE(lines512.at(31), QStringLiteral("000001f0:  43 44 45 46 47 48 49 4a  4b 4c 4d 4e 4f 50 51 52  |  CDEFGHIJKLMNOPQR"));
        QCOMPARE(lines512.at(32), QString());
        // The width is 11 for the offset, colon and two spaces, 48 for the hex column with its
        // middle gap, 5 for the bar with its spaces and 16 for the text: 80.
        for (int i = 0; i < 32; ++i)
            QCOMPARE(lines512.at(i).size(), 80);
        const QStringList lines513 = PreviewWindow::m_hexDump_QS(bytes).split(QLatin1Char('\n'));
        QCOMPARE(lines513.size(), 35);
        QCOMPARE(lines513.mid(0, 33), lines512.mid(0, 33));
        // Byte 512 is offset 0x200, and 512 % 26 is 18, the letter S (53). The hex column is
        // padded to full width, but the text column ends with its last byte.
        QCOMPARE(lines513.at(33), QStringLiteral("00000200:  53                                                |  S"));
        QCOMPARE(lines513.at(34), QString());
    }

    void textShowsAsHtmlOrPlain_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("leading tag: HTML") << QByteArray("<html><body><b>bold</b> &amp; more</body></html>")
                                           << "bold & more";
        // The length 26 counts 13 bytes up to the line feed, 6 for "second", the NUL and 6 for
        // "hidden"; without it the test data itself would end at the NUL. A tag further inside
        // does not make the text HTML, so "<line>" must appear literally.
        QTest::newRow("plain text cut at NUL") << QByteArray("first <line>\nsecond\0hidden", 26)
                                               << "first <line>\nsecond";
        QTest::newRow("UTF-8 plain text") << QByteArray("na\xc3\xafve") << QString::fromUtf8("na\xc3\xafve");
    }
    void textShowsAsHtmlOrPlain()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString path = writeFile(m_dir, QStringLiteral("text"), bytes);
        PreviewWindow window;
        QCOMPARE(window.m_showFile_u32(path, HardDriveClass::PREVIEW_TEXT), 0u);
        QCOMPARE(shownBy(window).page, 0);
        QCOMPARE(shownBy(window).text, shown);
        QVERIFY(!QFile::exists(path));
    }

    // Recovered HTML that names a device or a file of the user: nothing it names is read
    // (a read of /dev/zero would never end).
    void htmlLoadsNothingItNames()
    {
        // These bytes are no picture, which does not matter: the checks below ask whether any data
        // came back for the name, not whether it could be drawn.
        const QString secret = writeFile(m_dir, QStringLiteral("secret.png"), QByteArray("not for the page"));
        const QByteArray html = "<html><body><p>page</p><img src=\"file:///dev/zero\"><img src=\""
                                + QUrl::fromLocalFile(secret).toEncoded()
                                + "\"><link rel=\"stylesheet\" href=\"file:///dev/zero\"></body></html>";
        const QString path = writeFile(m_dir, QStringLiteral("page.html"), html);
        PreviewWindow window;
        QCOMPARE(window.m_showText_u32(path), 0u);
        QTextBrowser* browser = window.findChild<QTextBrowser*>(QStringLiteral("PreviewTextBrowser"));
        QTextDocument* document = browser->document();
        document->setTextWidth(500);
        QVERIFY(document->size().height() > 0); // laid out: the images were asked for
        // Only the first four characters are compared because the images can leave placeholder
        // characters behind the paragraph, which trimmed() does not remove.
        QCOMPARE(browser->toPlainText().trimmed().left(4), QStringLiteral("page"));
        // resource() asks the document's loader again when nothing is cached, so these checks
        // cover a direct request as well as the one made by the layout.
        QVERIFY(!document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(secret)).isValid());
        QVERIFY(!document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///dev/zero"))).isValid());
        QVERIFY(!document->resource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("file:///dev/zero"))).isValid());
        QVERIFY(!browser->openLinks() && !browser->openExternalLinks());
    }

    void failuresShowNoPreviewAvailable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::addColumn<bool>("removed");
        QTest::newRow("engine failure") << 255 << QByteArray() << false;
        QTest::newRow("missing picture") << 0 << QByteArray() << false;
        QTest::newRow("missing text") << 1 << QByteArray() << false;
        QTest::newRow("missing hex") << 2 << QByteArray() << false;
        // The file exists but cannot be decoded. It must be removed all the same, which the
        // missing-file rows cannot show.
        QTest::newRow("not a picture, removed") << 0 << QByteArray("\x89PNG but no picture") << true;
    }
    void failuresShowNoPreviewAvailable()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, removed);
        // Kind 255 comes with a null path. The other rows without bytes get a path that no test
        // creates, so opening it fails.
        const QString path = bytes.isEmpty() ? (kind == 255 ? QString() : m_dir.filePath(QStringLiteral("gone")))
                                             : writeFile(m_dir, QStringLiteral("bad"), bytes);
        PreviewWindow window;
        QCOMPARE(window.m_showFile_u32(path, quint8(kind)), quint32(-1));
        const Shown s = shownBy(window);
        // Failed text and hex previews also end on the picture page, since the message is shown by
        // that page's label.
        QCOMPARE(s.page, 1);
        QVERIFY(!s.picture);
        QVERIFY(s.label.contains(QStringLiteral("NO PREVIEW AVAILABLE")));
        if (removed)
            QVERIFY(!QFile::exists(path));
    }

    // No events are processed between selecting and checking, so the window has to drop the
    // selection within the call itself; a queued reaction would fail here. Both a cursor set from
    // code and selectAll() are tried.
    void selectionCollapsesAtOnce()
    {
        const QString path = writeFile(m_dir, QStringLiteral("sel"), QByteArray("some words to select"));
        PreviewWindow window;
        QVERIFY(window.m_showText_u32(path) == 0);
        QTextBrowser* browser = window.findChild<QTextBrowser*>(QStringLiteral("PreviewTextBrowser"));
        QTextCursor cursor(browser->document());
        cursor.setPosition(0);
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        browser->setTextCursor(cursor);
        QVERIFY(!browser->textCursor().hasSelection());
        browser->selectAll();
        QVERIFY(!browser->textCursor().hasSelection());
    }

    // Elements of a FAT volume made by mtools: the engine writes each preview file and the
    // window shows it and removes it; pictures the engine refuses show no preview.
    void fixturePreviews_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("picture");
        QTest::newRow("picture") << "pic.png" << 1 << true;
        QTest::newRow("header claims 30000 x 30000") << "huge.png" << 1 << false;
        QTest::newRow("noise named .png") << "fake.png" << 1 << false;
        QTest::newRow("text") << "notes.txt" << 0 << false;
        QTest::newRow("no ending: hex") << "README" << 0 << false;
    }
    void fixturePreviews()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        QFETCH(bool, picture);
        REQUIRE_FIXTURE(image, "search", "preview.img");
        HardwareInterface hw;
        QVERIFY(scantest::detect(hw, image));
        STRUCTURE_ELEMENT* root = scantest::scan(hw, 0, 0, 0, 0);
        STRUCTURE_ELEMENT* elem = findByPath(root, name);
        QVERIFY(elem);

        // The tab's road: request, then the window opened from the engine's answer.
        QString path;
        Shown shown;
        // Declared after `path` and `shown`, so it is destroyed before them and the connection
        // ends while the captured variables still exist. It also makes the lambda run in this
        // thread, where widgets may be created.
        QObject context;
        connect(&hw, &HardwareInterface::m_preview, &context, [&](const QString& file, quint8 kind) {
            path = file;
            // The window lives only for this call, so its content is copied out before it goes.
            // The return value is not checked because some rows expect a failure.
            PreviewWindow window;
            window.m_showFile_u32(file, kind);
            shown = shownBy(window);
        });
        // The parent is the root of the volume, for which a request is refused at once with -1.
        QCOMPARE(PreviewWindow::m_requestPreview_u32(&hw, hw.m_getDriveInfo_pDRV(0, 0), elem->parent_pSE), quint32(-1));
        PreviewWindow::m_requestPreview_u32(&hw, hw.m_getDriveInfo_pDRV(0, 0), elem);
        // Runs the event loop while waiting, which lets the engine's answer reach the lambda.
        QTRY_VERIFY(shown.page != -1);
        QCOMPARE(shown.page, page);
        QCOMPARE(shown.picture, picture);
        if (name == QLatin1String("README"))
            QVERIFY(shown.text.startsWith(QStringLiteral("00000000:  ")));
        if (name == QLatin1String("notes.txt"))
            QVERIFY(shown.text.startsWith(QStringLiteral("The quick brown fox")));
        QVERIFY(path.isEmpty() || !QFile::exists(path));
        // The element in the tree was not touched by the engine's copy.
        QCOMPARE(elem->parent_pSE, root);
    }
};

// Creates the QApplication the widgets need and runs the test slots, each once per row of its
// _data twin where it has one.
QTEST_MAIN(PreviewWindowTest)
#include "tst_previewwindow.moc"
