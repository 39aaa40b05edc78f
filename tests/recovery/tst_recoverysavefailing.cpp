// The Data Recovery tab's report after a save: how many files went into which folder, how
// many were saved with unreadable parts filled with zeros and how many could not be saved,
// with a Details list naming each such file and why (unreadable, destination full, clusters
// taken by another file); the log keeps the same list.

#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"
#include "tests/common/WorkerRun.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "tests/uicommon/WindowLanguage.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace {

// Scans partition 0 of `image` in a tab, ticks everything, saves into `target` with the log
// going to `log`, and returns the one box the save ended with.
bool saveAll(const QString& image, const QString& target, const QString& log, ScriptedPrompter::Call* report)
{
    ScriptedPrompter prompter;
    EngineOnImages e;
    if (!e.detect({image}))
        return false;
    TabOnEngine t(&e.hw);
    e.hw.m_setLogPath_v(log);
    e.hw.m_setLogEnabled_v(1);
    t.tab->m_setSourceDrive_v(e.partition(0, 0));
    t.widget<QRadioButton>("DeletedPartRadioButton")->setChecked(true);
    t.widget<QPushButton>("scanPushButton")->click();
    // The root row in the window's language.
    const QString root = QCoreApplication::translate("RecoveryWidget", "Root");
    if (!t.waitIdle() || !t.treeItem(root))
        return false;
    t.treeItem(root)->setCheckState(Qt::Checked);
    prompter.answerFile(target);
    t.widget<QPushButton>("savePushButton")->click();
    if (!t.waitIdle() || prompter.calls.size() != 2 || prompter.calls.last().kind != ScriptedPrompter::Message)
        return false;
    *report = prompter.calls.last();
    takeLog(e.hw, log);
    return true;
}

// Files this process writes stop at `bytes`, as on a file system with a size limit (FAT32's
// 4 GiB): a write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int);
};

} // namespace

class RecoverySaveFailingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initAppResources(); }

    // big.bin has one unreadable sector when badBig is set; with tailUnreadable every sector
    // of tail.bin is one too. %T stands for the target folder.
    void saveReportsWhatBecameOfEachFile_data()
    {
        QTest::addColumn<bool>("badBig");
        QTest::addColumn<bool>("tailUnreadable");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QStringList>("logLines");
        QTest::newRow("every file whole")
            << false << false << int(QMessageBox::Information) << QStringLiteral("Files saved into %T: 3.") << QString()
            << QStringList();
        QTest::newRow("one file with a bad sector")
            << true << false << int(QMessageBox::Warning)
            << QStringLiteral("Files saved into %T: 3.\nFiles saved with unreadable parts (filled with zeros): 1.")
            << QStringLiteral("%T/big.bin: saved, 1 unreadable sectors filled with zeros")
            << QStringList{QStringLiteral("\r\n (HDC) SAVE FILE, UNREADABLE SECTORS FILLED WITH ZEROS 1 FILE %T/big.bin \r\n")};
        QTest::newRow("and one with nothing readable")
            << true << true << int(QMessageBox::Warning)
            << QStringLiteral("Files saved into %T: 2.\nFiles saved with unreadable parts (filled with zeros): 1.\n"
                              "Files that could not be saved: 1.")
            << QStringLiteral("tail.bin: not saved, could not be read\n"
                              "%T/big.bin: saved, 1 unreadable sectors filled with zeros")
            << QStringList{QStringLiteral("\r\n (HDC) SAVE FILE, UNREADABLE SECTORS FILLED WITH ZEROS 1 FILE %T/big.bin \r\n"),
                           QStringLiteral("\r\n (HDC) SAVE FILE NOT SAVED, UNREADABLE FILE tail.bin \r\n")};
    }
    void saveReportsWhatBecameOfEachFile()
    {
        QFETCH(bool, badBig);
        QFETCH(bool, tailUnreadable);
        QFETCH(int, icon);
        QFETCH(QString, text);
        QFETCH(QString, details);
        QFETCH(QStringList, logLines);
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        REQUIRE_FIXTURE(sources, "savefailing", "fat16.src");
        const QByteArray bytes = readFile(image);
        const qint64 bigAt = bytes.indexOf(readFile(sources + QStringLiteral("/big.bin")));
        const qint64 tailAt = bytes.indexOf(readFile(sources + QStringLiteral("/tail.bin")));
        QVERIFY(bigAt > 0 && tailAt > 0);
        QVector<quint64> bad;
        if (badBig)
            bad << quint64(bigAt / 512 + 585);
        for (qint64 s = 0; tailUnreadable && s < 10; ++s)
            bad << quint64(tailAt / 512 + s);
        BadSectorDisk disk(image, bad);
        REQUIRE_READY(disk);

        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        const QString logPath = work.filePath(QStringLiteral("app.log"));
        ScriptedPrompter::Call report;
        QVERIFY(saveAll(disk.path(), target, logPath, &report));
        QCOMPARE(int(report.icon), icon);
        QCOMPARE(report.text, text.replace(QStringLiteral("%T"), target));
        QCOMPARE(report.details, details.replace(QStringLiteral("%T"), target));
        const QByteArray log = readFile(logPath);
        for (QString line : logLines)
            QVERIFY2(log.contains(line.replace(QStringLiteral("%T"), target).toUtf8()), qPrintable(line));
    }

    // A destination that refuses files names each of them and why. With no room for big.bin
    // it is "the destination is full", not unreadable, and the files that fit count as saved;
    // a read-only one refuses every file, in the system's words and the window's language.
    void refusedFilesAreNamedWithTheReason_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("options"); // of the tmpfs the files are saved into
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("full") << "en" << "256k" << "Files saved into %T: 2.\nFiles that could not be saved: 1."
                              << QStringList{QStringLiteral("big.bin: not saved, the destination is full")}
                              << "\r\n (HDC) SAVE FILE NOT SAVED, DESTINATION FULL FILE big.bin \r\n";
        const QString readOnly = QStringLiteral(": not saved, could not be written: ") + QString::fromLocal8Bit(strerror(EROFS));
        QTest::newRow("read-only") << "en" << "256k,ro" << "Files saved into %T: 0.\nFiles that could not be saved: 3."
                                   << QStringList{"big.bin" + readOnly, "small.txt" + readOnly, "tail.bin" + readOnly}
                                   << "\r\n (HDC) SAVE FILE NOT SAVED, COULD NOT BE WRITTEN FILE small.txt \r\n";
        const QString somenteLeitura = QStringLiteral(": não salvo, não foi possível escrevê-lo: Sistema de arquivos somente leitura");
        QTest::newRow("read-only, in Portuguese")
            << "pt" << "256k,ro" << "Arquivos salvos em %T: 0.\nArquivos que não puderam ser salvos: 3."
            << QStringList{"big.bin" + somenteLeitura, "small.txt" + somenteLeitura, "tail.bin" + somenteLeitura}
            << "\r\n (HDC) SAVE FILE NOT SAVED, COULD NOT BE WRITTEN FILE small.txt \r\n";
    }
    void refusedFilesAreNamedWithTheReason()
    {
        QFETCH(QString, language);
        QFETCH(QString, options);
        QFETCH(QString, text);
        QFETCH(QStringList, details);
        QFETCH(QString, logLine);
        const WindowLanguage window(language);
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        SmallTmpfs small(target, options);
        if (!small.mounted())
            QSKIP("FIXTURE-MISSING: cannot mount a small tmpfs here");
        const QString logPath = work.filePath(QStringLiteral("app.log"));
        ScriptedPrompter::Call report;
        QVERIFY(saveAll(image, target, logPath, &report));
        QCOMPARE(int(report.icon), int(QMessageBox::Warning));
        QCOMPARE(report.text, text.replace(QStringLiteral("%T"), target));
        QStringList lines = report.details.split(QLatin1Char('\n'));
        lines.sort();
        QCOMPARE(lines, details);
        QVERIFY2(readFile(logPath).contains(logLine.toUtf8()), qPrintable(logLine));
    }

    // A file the destination refuses half way (too large for it) is told in the system's
    // words too, in the window's language, not in the English Qt reports a write with.
    void aWriteRefusedHalfWayIsToldInTheWindowsLanguage()
    {
        const WindowLanguage window(QStringLiteral("pt"));
        REQUIRE_FIXTURE(image, "savefailing", "fat16.img");
        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        ScriptedPrompter::Call report;
        {
            const FileSizeLimit limit(256 * 1024); // under big.bin, over the others and the log
            QVERIFY(saveAll(image, target, work.filePath(QStringLiteral("app.log")), &report));
        }
        QCOMPARE(report.text, QStringLiteral("Arquivos salvos em %1: 2.\nArquivos que não puderam ser salvos: 1.").arg(target));
        QCOMPARE(report.details, QStringLiteral("big.bin: não salvo, não foi possível escrevê-lo: Arquivo grande demais"));
    }

    // A deleted file whose clusters hold a file written since is named with that reason, in
    // the Details and in the log, not as unreadable.
    void takenClustersAreNamedInTheDetails()
    {
        REQUIRE_FIXTURE(image, "samename", "fat16.img");
        QTemporaryDir work;
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        const QString logPath = work.filePath(QStringLiteral("app.log"));
        ScriptedPrompter::Call report;
        QVERIFY(saveAll(image, target, logPath, &report));
        QCOMPARE(int(report.icon), int(QMessageBox::Warning));
        QCOMPARE(report.text, QStringLiteral("Files saved into %1: 3.\nFiles that could not be saved: 2.").arg(target));
        QCOMPARE(report.details, QStringLiteral("docs/Filler.bin: not saved, its clusters now belong to another file\n"
                                                "reused/Report.txt: not saved, its clusters now belong to another file"));
        QVERIFY(readFile(logPath).contains(
            "\r\n (HDC) SAVE FILE NOT SAVED, ITS CLUSTERS NOW BELONG TO ANOTHER FILE FILE reused/Report.txt \r\n"));
    }

    // The list stops after a thousand files, files not saved first; the rest is told as a
    // count, sent to the log only when there is one.
    void detailsListIsCutShort_data()
    {
        QTest::addColumn<bool>("logOn");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("log kept") << true << QStringLiteral("... and 2 more, see the log.");
        QTest::newRow("no log") << false << QStringLiteral("... and 2 more.");
    }
    void detailsListIsCutShort()
    {
        QFETCH(bool, logOn);
        QFETCH(QString, lastLine);
        QList<SAVE_FILE_RESULT> results;
        SAVE_FILE_RESULT damaged;
        damaged.savedAs_QS = QStringLiteral("/t/damaged.bin");
        damaged.unreadableSectors_u64 = 7;
        results << damaged;
        for (int i = 0; i < 1001; ++i) {
            SAVE_FILE_RESULT lost;
            lost.outcome_u8 = i % 2 ? SAVE_FILE_RESULT::NOT_WRITTEN : SAVE_FILE_RESULT::UNREADABLE;
            lost.path_QS = QStringLiteral("dir/f%1").arg(i);
            results << lost;
        }
        SAVE_FILE_RESULT stopped;
        stopped.outcome_u8 = SAVE_FILE_RESULT::STOPPED;
        stopped.path_QS = QStringLiteral("cut.bin");
        results << stopped;
        const QStringList lines = RecoveryWidget::m_saveDetailsText_QS(results, logOn).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1001);
        QCOMPARE(lines.first(), QStringLiteral("dir/f0: not saved, could not be read"));
        QCOMPARE(lines.at(1), QStringLiteral("dir/f1: not saved, could not be written"));
        QCOMPARE(lines.at(999), QStringLiteral("dir/f999: not saved, could not be written"));
        QCOMPARE(lines.last(), lastLine);
    }
};

QTEST_MAIN(RecoverySaveFailingTest)
#include "tst_recoverysavefailing.moc"
