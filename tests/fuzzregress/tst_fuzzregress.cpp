// Every input with which a fuzz target once crashed, hung, leaked or tripped a sanitizer,
// run again through that target (inputs/TARGET/NAME). It must now run to its end; in the
// sanitizer build any report fails the run, and a hang ends it at the test's time limit.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestFuzzRegress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { fuzz::initProcess(); }

    void storedInputRunsCleanly_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        const QDir inputs(QStringLiteral(FUZZREGRESS_INPUTS));
        for (const QString& target : inputs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QDir dir(inputs.filePath(target));
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(target + QLatin1Char('/') + name)) << target << dir.filePath(name);
        }
    }

    void storedInputRunsCleanly()
    {
        if (!QTest::currentDataTag())
            QSKIP("no stored inputs yet");
        QFETCH(QString, target);
        QFETCH(QString, path);
        const fuzz::Target* t = fuzz::findTarget(qPrintable(target));
        QVERIFY2(t, qPrintable(QStringLiteral("no fuzz target ") + target));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray input = f.readAll();
        t->run(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegress)
#include "tst_fuzzregress.moc"
