// A live file and deleted ones of the same name in one folder, on FAT16, exFAT and NTFS
// volumes made by the real tools: the live file is saved under the plain name and the
// deleted ones under [1], [2] ..., the same after the scan went through a scan file. A
// deleted file whose clusters a newer file took is not saved, and the report says so.
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/WorkerRun.h"
#include "tests/scanfile/ScanFileTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace scantest;

namespace {

constexpr quint16 kAllEntries = FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM;

// Ticks everything and saves partition 0 into `dir`: each file saved below docs/ by name,
// with its bytes.
QMap<QString, QByteArray> saveDocs(HardwareInterface& hw, STRUCTURE_ELEMENT* root, const QString& dir)
{
    setStates(root, false);
    QMap<QString, QByteArray> out;
    if (!QDir().mkpath(dir) || hw.m_startRecovery_u32(0, 0, dir) != 0)
        return out;
    drain(hw);
    const QDir docs(dir + QStringLiteral("/docs"));
    for (const QString& name : docs.entryList(QDir::Files))
        out.insert(name, readFile(docs.filePath(name)));
    return out;
}

} // namespace

class SameNamesTest : public QObject {
    Q_OBJECT

private slots:
    void liveFileKeepsThePlainNameInEverySave_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("scanType");
        for (const char* fs : {"fat16", "exfat", "ntfs"}) {
            QTest::addRow("%s", fs) << QString::fromLatin1(fs) << 0;
            QTest::addRow("%s, advanced scan", fs) << QString::fromLatin1(fs) << 1;
        }
    }
    void liveFileKeepsThePlainNameInEverySave()
    {
        QFETCH(QString, image);
        QFETCH(int, scanType);
        REQUIRE_FIXTURE(path, "samename", image + QStringLiteral(".img"));
        REQUIRE_FIXTURE(sources, "samename", image + QStringLiteral(".src"));
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, path));
        STRUCTURE_ELEMENT* root = scan(hw, 0, 0, quint8(scanType), kAllEntries);
        QVERIFY(root);

        const QMap<QString, QByteArray> fresh = saveDocs(hw, root, work.filePath(QStringLiteral("fresh")));
        QCOMPARE(fresh.value(QStringLiteral("Report.txt")), readFile(sources + QStringLiteral("/live.txt")));
        QList<QByteArray> deleted, want;
        for (int n = 1; fresh.contains(QStringLiteral("Report[%1].txt").arg(n)); ++n)
            deleted << fresh.value(QStringLiteral("Report[%1].txt").arg(n));
        for (const QString& name : QDir(sources).entryList({QStringLiteral("deleted*")}))
            want << readFile(sources + QLatin1Char('/') + name);
        std::sort(deleted.begin(), deleted.end());
        std::sort(want.begin(), want.end());
        QCOMPARE(deleted, want);

        // The loaded scan holds every folder's children the other way round.
        const QString file = work.filePath(QStringLiteral("scan.qvx"));
        QCOMPARE(saveScan(hw, 0, 0, file).saveResult, 2u);
        const Events loaded = loadScan(hw, file);
        QVERIFY(loaded.ok);
        QVERIFY(loaded.trees.value(0));
        QCOMPARE(saveDocs(hw, loaded.trees.value(0), work.filePath(QStringLiteral("loaded"))), fresh);
    }

    // The deleted Filler.bin's clusters hold the live Report.txt since, and on FAT16 the
    // deleted reused/Report.txt's first cluster starts the shorter chain of the live one of
    // its name: neither is saved, each is named with that reason in the results and the log.
    void deletedFileWhoseClustersWereTakenIsNotSaved_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("FAT16") << "fat16" << QStringList{"docs/Filler.bin", "reused/Report.txt"};
        QTest::newRow("exFAT") << "exfat" << QStringList{"docs/Filler.bin"};
    }
    void deletedFileWhoseClustersWereTakenIsNotSaved()
    {
        QFETCH(QString, image);
        QFETCH(QStringList, taken);
        REQUIRE_FIXTURE(path, "samename", image + QStringLiteral(".img"));
        QTemporaryDir work;
        HardwareInterface hw;
        QVERIFY(detect(hw, path));
        const QString log = work.filePath(QStringLiteral("app.log"));
        hw.m_setLogPath_v(log);
        hw.m_setLogEnabled_v(1);
        STRUCTURE_ELEMENT* root = scan(hw, 0, 0, 0, kAllEntries);
        QVERIFY(root);
        setStates(root, false);
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(hw.m_startRecovery_u32(0, 0, target), 0u);
        drain(hw);

        QStringList notSaved;
        for (const SAVE_FILE_RESULT& r : hw.m_getDrive_pHDC(0)->m_getSaveResults_QL()) {
            QCOMPARE(int(r.outcome_u8), int(SAVE_FILE_RESULT::CLUSTERS_REUSED));
            QCOMPARE(r.code_u32, quint32(ERR_CLUSTERS_REUSED));
            notSaved << r.path_QS;
        }
        notSaved.sort();
        QCOMPARE(notSaved, taken);
        QCOMPARE(hw.m_getFailedFiles_u32(), quint32(taken.size()));
        const QByteArray lines = takeLog(hw, log);
        for (const QString& file : taken)
            QVERIFY2(lines.contains("\r\n (HDC) SAVE FILE NOT SAVED, ITS CLUSTERS NOW BELONG TO ANOTHER FILE FILE " + file.toUtf8()
                                    + " \r\n"),
                     qPrintable(file));
        QVERIFY(!lines.contains("CAN'T WRITE TO DESTINATION"));
        QVERIFY(!lines.contains("INVALID DEST FILE SIZE"));
        if (image == QLatin1String("fat16"))
            QCOMPARE(readFile(target + QStringLiteral("/reused/Report.txt")),
                     readFile(QFileInfo(path).dir().filePath(QStringLiteral("reused.src/new.txt"))));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/docs/Filler.bin")));
    }
};

QTEST_MAIN(SameNamesTest)
#include "tst_samenames.moc"
