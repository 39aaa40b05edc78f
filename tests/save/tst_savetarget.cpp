// Where recovered files may land: cleaned and unique names, files created only new and only
// inside the chosen folder, file times, and the refusal of folders that lie on the source.
#include "engine/drive/SaveNames.h"
#include "engine/fs/StructureElement.h"
#include "platform/OutputFolder.h"
#include "platform/SourceGuard.h"
#include "tests/common/ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

// Checks each stage a recovered file passes on its way to disk: cleaning its name, numbering it
// when the name is taken, ordering entries that compete for one name, creating it through a folder
// handle, and stamping its time. A slot ending in _data supplies rows to the slot of the same
// name, which runs once for each row. The slots share no state: those that touch the disk build
// their own temporary folder, so they can run alone or in any order. The last slot needs outside
// tools and the right to mount, and skips when it lacks them.
class SaveTargetTest : public QObject {
    Q_OBJECT

private slots:
    void namesAreCleaned_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("listed characters") << "a:b?.txt" << "a_b_.txt";
        // Ten characters in, ten underscores out: each is replaced one for one, and a run is not
        // merged into a single underscore.
        QTest::newRow("all listed") << "/\\:*?\"<>|\r" << "__________";
        // The dots are kept and an underscore goes in front, which is enough to stop the name from
        // meaning the parent folder.
        QTest::newRow("dot dot") << ".." << "_..";
        QTest::newRow("dot") << "." << "_.";
        QTest::newRow("empty") << "" << "_";
        // The literal is split because "b" is a hex digit and would otherwise join the \x01
        // escape. The NUL is appended as a QChar because fromUtf8 on a C string stops at the first
        // NUL.
        QTest::newRow("control and NUL") << QString::fromUtf8("a\x01" "b") + QChar(0) + "c" << "a_b_c";
        QTest::newRow("non-ASCII kept") << QString::fromUtf8("\u00e9t\u00e9 \u6771.txt") << QString::fromUtf8("\u00e9t\u00e9 \u6771.txt");
    }
    void namesAreCleaned()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(savenames::clean(raw), clean);
        // Ties the two modules together: whatever the cleaning returns must also pass the
        // platform's own test for a single path component.
        QVERIFY(platform::isPlainComponent(savenames::clean(raw)));
    }

    void candidatesFollowTheNumbering_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        // Number 0 means the plain name; a bracketed number appears only from 1 on.
        QTest::newRow("first try") << "a_b_.txt" << 0 << "a_b_.txt";
        QTest::newRow("second") << "a_b_.txt" << 2 << "a_b_[2].txt";
        QTest::newRow("no extension") << "README" << 1 << "README[1]";
        QTest::newRow("last dot only") << "archive.tar.gz" << 1 << "archive.tar[1].gz";
        QTest::newRow("trailing dot kept first") << "x." << 0 << "x.";
        // The number goes before the last dot, but with nothing after that dot the dot is dropped:
        // "x." becomes "x[1]", not "x[1].".
        QTest::newRow("trailing dot") << "x." << 1 << "x[1]";
    }
    void candidatesFollowTheNumbering()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(savenames::candidate(name, n, 255), expected);
    }

    // Entries that take one name on the target are saved live first, then deleted ones newest
    // first, whatever order the tree holds them in: the file that exists gets the plain name in
    // a scan, in a loaded scan (children reversed) and in every save.
    void liveEntryTakesThePlainNameWhateverTheTreeOrder()
    {
        struct Entry {
            const char* name;
            bool deleted;
            quint64 written;
            quint64 id;
            bool ticked;
        };
        // The largest 64-bit value marks an entry without a write time. Compared as a plain number
        // it would count as the newest, yet the entry that carries it must come last.
        const quint64 missing = ~quint64(0);
        const QList<Entry> entries = {
            {"Report.txt", true, 100, 5, true},  {"Report.txt", false, 50, 9, true},
            {"report.TXT", true, 200, 7, true},  {"Report.txt", true, missing, 3, true},
            {"a:b", true, 300, 1, true},         {"a_b", false, 10, 2, true},
            {"Report.txt", false, 400, 4, false}, // not ticked: not saved
        };
        // Sized once and never grown, because the entries are linked by raw pointers into this
        // vector and their index is later found by pointer subtraction.
        std::vector<STRUCTURE_ELEMENT> elems(size_t(entries.size()));
        for (int i = 0; i < entries.size(); ++i) {
            elems[size_t(i)].name_QS = QString::fromLatin1(entries[i].name);
            elems[size_t(i)].isDeleted_u8 = entries[i].deleted;
            elems[size_t(i)].writeTime_u64 = entries[i].written;
            elems[size_t(i)].id_u64 = entries[i].id;
            elems[size_t(i)].checkState_u8 = entries[i].ticked ? 2 : 0;
        }
        // Indexes into entries. "a:b" cleans to "a_b", so 5 (live) comes before 4 (deleted). The
        // Report.txt names compete regardless of case: 1 is live, then the deleted ones run 2
        // (written 200), 0 (100) and 3 (no time). Entry 6 is not ticked and is absent.
        const std::vector<int> expected = {5, 4, 1, 2, 0, 3};
        std::vector<int> order(size_t(entries.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        // Starts from ascending order, which next_permutation needs to reach all 7! = 5040 sibling
        // orders before it returns false.
        do {
            // Rewrites every link on each pass, including the null at the end; a link left from
            // the previous order could make the list loop.
            for (size_t i = 0; i < order.size(); ++i)
                elems[size_t(order[i])].next_pSE = i + 1 < order.size() ? &elems[size_t(order[i + 1])] : nullptr;
            std::vector<int> saved;
            for (const STRUCTURE_ELEMENT* e : savenames::saveOrder(&elems[size_t(order.front())]))
                saved.push_back(int(e - &elems[0]));
            QCOMPARE(saved, expected);
        } while (std::next_permutation(order.begin(), order.end()));
    }

    void longNamesKeepTheirExtension()
    {
        // 300 characters of 3 bytes plus ".jpeg" make 905 bytes. With 9 bytes taken by
        // "[12].jpeg", 246 remain, room for at most 82 of the characters.
        const QString name = QString(300, QChar(0x6771)) + QStringLiteral(".jpeg"); // 3 bytes a character
        const QString c = savenames::candidate(name, 12, 255);
        // The limit counts bytes of the encoded file name, not QString characters, so size() on
        // the string itself would prove nothing here.
        QVERIFY(QFile::encodeName(c).size() <= 255);
        QVERIFY(c.endsWith(QStringLiteral("[12].jpeg")));
        // Here the extension alone is over the limit, so keeping it whole is impossible and it has
        // to be cut as well, even at number 0.
        const QString longExt = QStringLiteral("a.") + QString(400, QLatin1Char('x'));
        QVERIFY(QFile::encodeName(savenames::candidate(longExt, 0, 255)).size() <= 255);
    }

    void filesAreCreatedNewAndInsideOnly()
    {
        QTemporaryDir target, outside;
        int err = 0;
        auto root = platform::OutputFolder::open(target.path(), &err);
        QVERIFY(root);
        auto f = root->createFile(QStringLiteral("a.txt"), &err);
        QVERIFY(f);
        QCOMPARE(f->write("hello"), qint64(5));
        // Drops the handle first, so that the refusal below comes from the file's existence and
        // not from its being open.
        f.reset();
        QVERIFY(!root->createFile(QStringLiteral("a.txt"), &err));
        QCOMPARE(err, EEXIST);
        for (const char* bad : {"..", ".", "", "a/b"})
            QVERIFY2(!root->createFile(QString::fromLatin1(bad), &err), bad);

        // A link planted under a folder's name is not followed, nor is one under a file's name.
        QVERIFY(QFile::link(outside.path(), target.filePath(QStringLiteral("sub"))));
        QVERIFY(!root->subfolder(QStringLiteral("sub"), &err));
        // The link's target does not exist, so an open that followed it would create "victim" in
        // the other folder; the empty listing below shows that nothing was made there.
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim")), target.filePath(QStringLiteral("v.txt"))));
        QVERIFY(!root->createFile(QStringLiteral("v.txt"), &err));
        QVERIFY(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

        // An existing real folder is reused.
        QVERIFY(QDir(target.path()).mkdir(QStringLiteral("docs")));
        auto docs = root->subfolder(QStringLiteral("docs"), &err);
        QVERIFY(docs);
        QVERIFY(docs->createFile(QStringLiteral("in.txt"), &err));
        QVERIFY(QFile::exists(target.filePath(QStringLiteral("docs/in.txt"))));
        QVERIFY(docs->removeFile(QStringLiteral("in.txt")));
        QVERIFY(!QFile::exists(target.filePath(QStringLiteral("docs/in.txt"))));
    }

    // A folder closed while the save is deeper down opens again through its subfolder, and
    // only while that subfolder still lies in it. Paths are whole, or cut to their last
    // folders for the log.
    void releasedFolderReopensOnlyWhereItWas()
    {
        QTemporaryDir target;
        int err = 0;
        auto root = platform::OutputFolder::open(target.path(), &err);
        auto a = root->subfolder(QStringLiteral("a"), &err);
        auto b = a->subfolder(QStringLiteral("b"), &err);
        QVERIFY(root && a && b);
        QCOMPARE(b->path(), target.filePath(QStringLiteral("a/b")));
        // Only a is released; b stays open, since it is the handle from which a is found again.
        a->release();
        QVERIFY(!a->isOpen());
        QVERIFY(!a->createFile(QStringLiteral("closed.txt"), &err));
        QVERIFY(a->reopenFrom(*b, &err));
        QVERIFY(a->createFile(QStringLiteral("open.txt"), &err));
        QVERIFY(QFile::exists(target.filePath(QStringLiteral("a/open.txt"))));

        // b moved up beside a: its ".." is the target now, which is not a.
        QVERIFY(QDir(target.path()).rename(QStringLiteral("a/b"), QStringLiteral("b")));
        // The reopening above left a open, so it must be released again before the failing case
        // can be tried.
        a->release();
        QVERIFY(!a->reopenFrom(*b, &err));
        QCOMPARE(err, ESTALE);
        // A failed reopening leaves the folder closed rather than attached to the wrong parent.
        QVERIFY(!a->isOpen());

        std::vector<std::unique_ptr<platform::OutputFolder>> chain;
        chain.push_back(root->subfolder(QStringLiteral("deep"), &err));
        QStringList names{QStringLiteral("deep")};
        for (int i = 0; i < 40; ++i) {
            names << QString::number(i);
            chain.push_back(chain.back()->subfolder(names.last(), &err));
            QVERIFY(chain.back());
        }
        QCOMPARE(chain.back()->path(), target.filePath(names.join(QLatin1Char('/'))));
        // The path has 41 names: "deep" and 0 to 39. mid(9) drops "deep" and 0 to 7, so the short
        // form keeps the last 32, from 8 to 39, behind "...".
        QCOMPARE(chain.back()->shortPath(), target.filePath(QStringLiteral(".../") + names.mid(9).join(QLatin1Char('/'))));
        QCOMPARE(chain.front()->shortPath(), target.filePath(QStringLiteral("deep")));
    }

    void timesReachTheFile()
    {
        QTemporaryDir target;
        int err = 0;
        auto root = platform::OutputFolder::open(target.path(), &err);
        auto f = root->createFile(QStringLiteral("t.bin"), &err);
        // Written before the time is set, because a later write would move the modification time
        // to now.
        f->write("x");
        const QDateTime when(QDate(2015, 6, 17), QTime(0, 0), Qt::UTC);
        // The first time is left out and the second is the modification time, as the check on
        // lastModified shows.
        QVERIFY(platform::setFileTimes(*f, std::nullopt, platform::FileMoment{when.toSecsSinceEpoch(), 0}));
        f.reset();
        QCOMPARE(QFileInfo(target.filePath(QStringLiteral("t.bin"))).lastModified().toUTC(), when);
    }

    void foldersOnTheSourceAreRefused()
    {
        QTemporaryDir work;
        const QString image = work.filePath(QStringLiteral("src.img"));
        const QString mnt = work.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mnt);
        if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8M"), image})
            || !runTool(QStringLiteral("/sbin/mkfs.ext4"), {QStringLiteral("-q"), image}))
            QSKIP("FIXTURE-MISSING: mkfs.ext4 is not available");
        // Receives the device name that losetup prints because of --show.
        QString loop;
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &loop))
            QSKIP("FIXTURE-MISSING: no loop device");
        // Guards run in reverse order of declaration: the unmount declared further down comes
        // first, then this detach, then the removal of the temporary folder. Being set before the
        // mount, it also detaches when the mount fails and the test skips.
        auto detach = qScopeGuard([&] { runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}); });
        if (!runTool(QStringLiteral("mount"), {loop, mnt}))
            QSKIP("FIXTURE-MISSING: cannot mount an ext4 loop device here");
        auto unmount = qScopeGuard([&] { runTool(QStringLiteral("umount"), {mnt}); });
        {
            QDir(mnt).mkdir(QStringLiteral("inside"));
            const QString inside = mnt + QStringLiteral("/inside");
            // Two steps lie between folder and source here: the folder is on the loop device's
            // file system, and that device is backed by the image.
            QVERIFY(platform::folderIsOnSource(inside, image));
            QVERIFY(platform::folderIsOnSource(inside, loop));
            // The folder that holds the image is not on it; only what is stored inside the image
            // counts.
            QVERIFY(!platform::folderIsOnSource(work.path(), image));
            QVERIFY(!platform::folderIsOnSource(work.path(), loop));
            // Raw copies: the loop device holds the image; a new file beside it is fine.
            QVERIFY(platform::destinationTouchesSource(loop, image));
            QVERIFY(platform::destinationTouchesSource(image, image));
            // The file does not exist yet, so the answer has to come from the folder it would be
            // created in.
            QVERIFY(platform::destinationTouchesSource(inside + QStringLiteral("/copy.img"), loop));
            QVERIFY(!platform::destinationTouchesSource(work.filePath(QStringLiteral("copy.img")), image));
        }
    }
};

QTEST_GUILESS_MAIN(SaveTargetTest)
#include "tst_savetarget.moc"
