// A whole fresh NTFS volume saved through the worker as the Data Recovery tab saves it, with
// every file kind ticked: no file fails, and every file comes back as ntfs-3g shows it. The
// metadata files that hold no unnamed stream ($Secure, the files of $Extend) are empty files.
#include "tests/common/Fixtures.h"
#include "tests/common/WorkerRun.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr quint16 SHOW_ALL = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;
}

class NtfsSaveVolumeTest : public QObject {
    Q_OBJECT

private slots:
    void everyFileOfAFreshVolumeSavesAsNtfs3gShowsIt_data()
    {
        QTest::addColumn<quint8>("scanType");
        QTest::newRow("simple scan") << quint8(0);
        QTest::newRow("advanced scan") << quint8(1);
    }
    void everyFileOfAFreshVolumeSavesAsNtfs3gShowsIt()
    {
        QFETCH(quint8, scanType);
        REQUIRE_FIXTURE(image, "ntfs", QStringLiteral("fresh.img"));
        REQUIRE_FIXTURE(viewDir, "ntfs", QStringLiteral("fresh.view"));
        const QMap<QString, QByteArray> view = filesBelow(viewDir);
        QVERIFY(view.contains(QStringLiteral("$Secure")) && view.contains(QStringLiteral("$Extend/$Quota")));

        HardwareInterface hw;
        QVERIFY(detectThroughWorker(hw, image));
        hw.m_setPartScanType_v(scanType);
        hw.m_setElemFilter_v(SHOW_ALL);
        STRUCTURE_ELEMENT* root = scanThroughWorker(hw, 0, 0);
        QVERIFY(root);
        tickAll(root->firstChild_pSE);

        QTemporaryDir target;
        QCOMPARE(hw.m_startRecovery_u32(0, 0, target.path()), 0u);
        QVERIFY(hw.wait(60000));
        QCOMPARE(hw.m_getFailedFiles_u32(), 0u);

        const QMap<QString, QByteArray> saved = filesBelow(target.path());
        if (scanType == 0) {
            QCOMPARE(saved.keys(), view.keys());
            for (auto it = view.cbegin(); it != view.cend(); ++it)
                QVERIFY2(saved.value(it.key()) == it.value(), qPrintable(it.key()));
            return;
        }
        // The advanced scan passes over the metadata records below 16, so $Extend's files hang
        // under a stand-in for their folder; each is still the file of that name.
        QSet<QString> names;
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            const QString name = it.key().section(QLatin1Char('/'), -1);
            names << name;
            const QStringList same = view.keys().filter(QRegularExpression(QStringLiteral("(^|/)") + QRegularExpression::escape(name) + QLatin1Char('$')));
            QCOMPARE(same.size(), 1);
            QVERIFY2(view.value(same.first()) == it.value(), qPrintable(it.key()));
        }
        for (const char* name : {"note.txt", "photo.bin", "empty.txt", "$Quota", "$ObjId", "$Reparse"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
    }
};

QTEST_GUILESS_MAIN(NtfsSaveVolumeTest)
#include "tst_ntfssavevolume.moc"
