// The log: line format, the logs-off case, Latin-1 conversion, lazy formatting, the size
// limit with the lines kept past it, and lines reaching the file while work goes on.
#include "engine/drive/HardwareInterface.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <thread>
#include <QtTest>

// A log argument that counts how often its text is taken (through load(), as atomics are).
struct Counted {
    mutable int loads = 0;
    int load() const { return ++loads, 7; }
};

class LogTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QByteArray contents(LoggerClass& logger)
    {
        const QString name = logger.m_fileName_QS();
        logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("other.log")), nullptr); // closes and flushes
        QFile f(name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void linesAreWrittenAsGiven()
    {
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        LoggerClass logger;
        QVERIFY(logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("app.log")), &status));
        writeLogLine(&logger, "\r\n (IOAC) OPEN DRIVE %1 \r\n", QStringLiteral("/dev/sda"));
        writeLogLine(&logger, "\r\n (HI) DETECTED %1 PARTITIONS ON DRIVE %2 \r\n", quint8(3), quint8(0));
        // A value holding a placeholder is not substituted again.
        writeLogLine(&logger, "\r\n (HDC) FILE %1 SIZE %2 \r\n", QStringLiteral("a%2b"), quint64(1) << 40);
        writeLogLine(&logger, "\r\n (HI) %2 %1 %3 %4 \r\n", qint64(-5), true, "c", QStringLiteral("%9"));
        logger.m_writeLog_v(QString::fromUtf8("\r\n caf\u00e9 \u6771 \r\n"));
        QCOMPARE(contents(logger),
                 QByteArray("\r\n (IOAC) OPEN DRIVE /dev/sda \r\n"
                            "\r\n (HI) DETECTED 3 PARTITIONS ON DRIVE 0 \r\n"
                            "\r\n (HDC) FILE a%2b SIZE 1099511627776 \r\n"
                            "\r\n (HI) 1 -5 c %9 \r\n"
                            "\r\n caf\xe9 ? \r\n"));
    }

    void logsOffLeavesAnEmptyFile()
    {
        STATUS_INFO status;
        status.logEnabled_u8 = 0;
        LoggerClass logger;
        const QString path = m_dir.filePath(QStringLiteral("off.log"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("from an earlier run");
        old.close();
        QVERIFY(logger.m_setLogFile_u32(path, &status));
        QVERIFY(!logger.m_isActive_b());
        writeLogLine(&logger, "\r\n (HI) X %1 \r\n", 1);
        logger.m_writeLog_v(QStringLiteral("\r\n (HI) Y \r\n"));
        // Nothing is formatted either: the argument's text is never asked for.
        Counted counted;
        writeLogLine(&logger, "\r\n (HI) Z %1 \r\n", counted);
        QCOMPARE(counted.loads, 0);
        QVERIFY(QFile::exists(path));
        QCOMPARE(contents(logger), QByteArray());
        writeLogLine(&logger, "\r\n (HI) Z %1 \r\n", counted); // the log is on again
        QCOMPARE(counted.loads, 1);
    }

    void objectWithoutLoggerIsSilent()
    {
        STATUS_INFO status;
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setLogger_v(nullptr);
        reader.m_setPath_v(QStringLiteral("/nonexistent"));
        QCOMPARE(reader.m_openDrive_u32(), quint32(-1));
        QCOMPARE(status.errorCode_u32.load(), 409u);
    }

    void nullLoggerKeepsThePreviousOne()
    {
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        LoggerClass logger;
        QVERIFY(logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("keep.log")), &status));
        IOAccessClass reader;
        reader.m_setStatusInfo_v(&status);
        reader.m_setLogger_v(&logger);
        reader.m_setLogger_v(nullptr);
        reader.m_setPath_v(QStringLiteral("/nonexistent"));
        reader.m_openDrive_u32();
        QCOMPARE(contents(logger),
                 QByteArray("\r\n (IOAC) OPEN DRIVE /nonexistent \r\n"
                            "\r\n (IOAC) READ DRIVE GENERAL ERROR - CAN'T OPEN DRIVE \r\n"));
    }

    void unwritableFolderFallsBackToUserData()
    {
        // Nobody can create a file in /proc, root included.
        QStandardPaths::setTestModeEnabled(true);
        const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        LoggerClass logger;
        QVERIFY(logger.m_setLogFile_u32(QStringLiteral("/proc/app.log"), &status));
        QCOMPARE(logger.m_fileName_QS(), QDir(userDir).filePath(QStringLiteral("app.log")));
        logger.m_writeLog_v(QStringLiteral("\r\n (T) FALLBACK \r\n"));
        logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("after.log")), &status);
        QFile fallback(QDir(userDir).filePath(QStringLiteral("app.log")));
        QVERIFY(fallback.open(QIODevice::ReadOnly));
        QCOMPARE(fallback.readAll(), QByteArray("\r\n (T) FALLBACK \r\n"));
        fallback.remove();
        QStandardPaths::setTestModeEnabled(false);
    }

    // A search writes lines for every sector: past the limit those stop, and nothing is
    // formatted for them, while the lines a reader needs still come, after one line saying
    // how many were left out. Opening the log again starts anew.
    void stepLinesStopAtTheLimitKeptLinesStay()
    {
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        LoggerClass logger;
        logger.m_setLimit_v(1000);
        QVERIFY(logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("capped.log")), &status));
        QByteArray all;
        for (int i = 0; i < 100; ++i) {
            writeLogLine(&logger, "\r\n (HDC) SCAN DRIVE CURRENT SECTOR %1 \r\n", i * 128);
            all += QStringLiteral("\r\n (HDC) SCAN DRIVE CURRENT SECTOR %1 \r\n").arg(i * 128).toLatin1();
        }
        QVERIFY(!logger.m_isActive_b());
        QVERIFY(logger.m_isActive_b(LogKind::Error));
        Counted counted;
        writeLogLine(&logger, "\r\n (HI) Z %1 \r\n", counted);
        QCOMPARE(counted.loads, 0);
        logger.m_writeLog_v(QStringLiteral("\r\n (RFC) ADD RAW OK \r\n")); // a wrapper's step line

        writeLogLine(&logger, LogKind::Operation, "\r\n %1 START RECOVERY DRIVE %2 PART %3 \r\n", "T", 0, 1);
        writeLogLine(&logger, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - %1 \r\n", QStringLiteral("DISK FULL"));
        writeLogLine(&logger, LogKind::Operation, "\r\n %1 STOP RECOVERY DRIVE %2 PART %3 \r\n", "T", 0, 1);
        logger.m_writeLine_v(QStringLiteral("\r\n\r\n----- T CLOSING SOFTWARE -----"), LogKind::Closing);

        const QByteArray text = contents(logger);
        const int gap = text.indexOf("\r\n (LOG) ");
        QVERIFY(gap > 800 && gap <= 1000);
        const QByteArray kept = text.left(gap);
        QVERIFY(all.startsWith(kept) && kept.endsWith("\r\n"));
        const int written = kept.count("CURRENT SECTOR");
        QCOMPARE(text.mid(gap),
                 QStringLiteral("\r\n (LOG) LIMIT OF 1000 BYTES REACHED, LINES LEFT OUT %1 \r\n").arg(100 - written + 2).toLatin1()
                     + "\r\n T START RECOVERY DRIVE 0 PART 1 \r\n"
                       "\r\n (HDC) SAVE FILE ERROR - DISK FULL \r\n"
                       "\r\n T STOP RECOVERY DRIVE 0 PART 1 \r\n"
                       "\r\n\r\n----- T CLOSING SOFTWARE -----");

        QVERIFY(logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("reopened.log")), &status));
        QVERIFY(logger.m_isActive_b());
        writeLogLine(&logger, "\r\n (HI) AGAIN %1 \r\n", 1);
        QCOMPARE(contents(logger), QByteArray("\r\n (HI) AGAIN 1 \r\n"));
    }

    // A drive that fails every read writes an error line for each: those stop at a ceiling of
    // their own, and the log still ends with the full count and the closing line.
    void keptLinesHaveACeilingButTheClosingLineComes()
    {
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        LoggerClass logger;
        logger.m_setLimit_v(1000);
        QVERIFY(logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("errors.log")), &status));
        for (int i = 0; i < 1000; ++i)
            writeLogLine(&logger, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - CAN'T READ SECTOR %1 \r\n", i);
        QVERIFY(!logger.m_isActive_b(LogKind::Error));
        QVERIFY(logger.m_isActive_b(LogKind::Closing));
        logger.m_writeLine_v(QStringLiteral("\r\n\r\n----- T CLOSING SOFTWARE -----"), LogKind::Closing);
        const QByteArray text = contents(logger);
        QVERIFY(text.size() < 2200);
        QVERIFY(text.endsWith("----- T CLOSING SOFTWARE -----"));
        const int written = text.count("CAN'T READ SECTOR");
        QVERIFY(written > 30);
        QVERIFY(text.contains(QStringLiteral("LINES LEFT OUT %1 \r\n\r\n\r\n----- T CLOSING").arg(1000 - written).toLatin1()));
    }

    // A crash must not take the newest lines with it: an error line is in the file at once,
    // any other within about a second, with no operation ending and no flush asked for.
    void linesReachTheFileWithoutAnOperationEnding()
    {
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        LoggerClass logger;
        const QString path = m_dir.filePath(QStringLiteral("live.log"));
        QVERIFY(logger.m_setLogFile_u32(path, &status));
        auto onDisk = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        writeLogLine(&logger, "\r\n (HDC) SCAN DRIVE CURRENT SECTOR %1 \r\n", 0);
        writeLogLine(&logger, LogKind::Error, "\r\n (HDC) SCAN DRIVE ERROR - CAN'T READ SECTOR %1 \r\n", 128);
        QCOMPARE(onDisk(), QByteArray("\r\n (HDC) SCAN DRIVE CURRENT SECTOR 0 \r\n"
                                      "\r\n (HDC) SCAN DRIVE ERROR - CAN'T READ SECTOR 128 \r\n"));
        writeLogLine(&logger, "\r\n (HDC) SCAN DRIVE CURRENT SECTOR %1 \r\n", 256);
        QTRY_VERIFY_WITH_TIMEOUT(onDisk().endsWith("SECTOR 256 \r\n"), 5000);
    }

    // Lines are buffered; an operation of the worker ends with them in the file.
    void operationEndsWithItsLinesInTheFile()
    {
        qputenv("HALVORINE_DRIVES", QByteArrayLiteral("/nonexistent.img"));
        HardwareInterface hw;
        const QString path = m_dir.filePath(QStringLiteral("worker.log"));
        hw.m_setLogPath_v(path);
        hw.m_setLogEnabled_v(1);
        QCOMPARE(hw.m_startGetDrives_u32(), 0u);
        QVERIFY(hw.wait(60000));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains(" STOP DRIVE DETECTION \r\n"));
    }

    void writersInTwoThreadsDoNotMix()
    {
        STATUS_INFO status;
        status.logEnabled_u8 = 1;
        LoggerClass logger;
        QVERIFY(logger.m_setLogFile_u32(m_dir.filePath(QStringLiteral("threads.log")), &status));
        auto writer = [&](char c) {
            const QString line = QStringLiteral("\r\n ") + QString(200, QLatin1Char(c)) + QStringLiteral(" \r\n");
            for (int i = 0; i < 500; ++i)
                logger.m_writeLog_v(line);
        };
        std::thread a(writer, 'a'), b(writer, 'b');
        a.join();
        b.join();
        const QList<QByteArray> lines = contents(logger).split('\n');
        int count = 0;
        for (const QByteArray& l : lines) {
            const QByteArray t = l.trimmed();
            if (t.isEmpty())
                continue;
            QVERIFY2(t == QByteArray(200, 'a') || t == QByteArray(200, 'b'), t.constData());
            ++count;
        }
        QCOMPARE(count, 1000);
    }
};

QTEST_GUILESS_MAIN(LogTest)
#include "tst_log.moc"
