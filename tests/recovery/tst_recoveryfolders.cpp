// The Data Recovery tab on a FAT volume with unreadable folder or FAT sectors, and on an exFAT
// volume with an unreadable folder sector: the scan lists what it can and then says how many
// folder and FAT sectors it could not read.

#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/ExfatLayout.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"

#include <QPushButton>
#include <QRadioButton>

class RecoveryFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initAppResources(); }

    // The second sector of the fixed root holds some of its entries (dir1 lies in the first);
    // the second sector of the first FAT holds chains of the files below dir1, which the
    // second FAT gives. Each is told after the scan, both in one message.
    void unreadableSectorsAreTold_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("folderSector");
        QTest::addColumn<bool>("fatSector");
        QTest::addColumn<QString>("message");
        const QString simple = QStringLiteral("DeletedPartRadioButton");
        const QString folders = QStringLiteral("Folder sectors that could not be read: 1.");
        const QString fat = QStringLiteral("FAT sectors that could not be read: 1.");
        QTest::newRow("a folder sector, simple scan") << simple << true << false << folders;
        QTest::newRow("a folder sector, advanced scan") << QStringLiteral("EnchancedPartRadioButton") << true << false << folders;
        QTest::newRow("a FAT sector") << simple << false << true << fat;
        QTest::newRow("a folder sector and a FAT sector") << simple << true << true << folders + QLatin1Char('\n') + fat;
    }
    void unreadableSectorsAreTold()
    {
        QFETCH(QString, preset);
        QFETCH(bool, folderSector);
        QFETCH(bool, fatSector);
        QFETCH(QString, message);
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat16.img"));
        const FatGeometry g = fatGeometryOf(readFile(image, 512));
        QVector<quint64> bad;
        if (folderSector)
            bad << g.dataStart - g.rootDirSectors + 1;
        if (fatSector)
            bad << g.fatStart + 1;
        BadSectorDisk disk(image, bad);
        REQUIRE_READY(disk);
        ScriptedPrompter prompter;
        EngineOnImages e;
        QVERIFY(e.detect({disk.path()}));
        TabOnEngine t(&e.hw);
        t.tab->m_setSourceDrive_v(e.partition(0, 0));
        auto* radio = t.tab->findChild<QRadioButton*>(preset);
        QVERIFY(radio);
        radio->setChecked(true);
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(), QStringList{message});
        QCOMPARE(prompter.calls.first().title, QStringLiteral("Scan partition"));
        QVERIFY(t.treeItem(QStringLiteral("Root/dir1/dir2")));
    }

    // The second sector of the exFAT root, or the first of the second cluster of a folder: the
    // scan lists the rest (the volume is no longer "unreadable") and tells the sector.
    void unreadableExfatFolderSectorIsTold_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("folder"); // empty: the root
        for (const char* preset : {"DeletedPartRadioButton", "EnchancedPartRadioButton"}) {
            const char* scan = preset[0] == 'D' ? "simple scan" : "advanced scan";
            QTest::addRow("root, %s", scan) << preset << QString();
            QTest::addRow("second cluster, %s", scan) << preset << QStringLiteral("grow");
        }
    }
    void unreadableExfatFolderSectorIsTold()
    {
        QFETCH(QString, preset);
        QFETCH(QString, folder);
        REQUIRE_FIXTURE(image, "exfatadv", QStringLiteral("base.img"));
        const QByteArray bytes = readFile(image);
        const QList<quint32> clusters = exfatFolderClusters(bytes, exfatFolderCluster(bytes, folder));
        QVERIFY(clusters.size() == 2 || folder.isEmpty());
        const quint64 bad = folder.isEmpty() ? exfatClusterSector(bytes, clusters[0]) + 1 : exfatClusterSector(bytes, clusters[1]);
        BadSectorDisk disk(image, {bad});
        REQUIRE_READY(disk);
        TAB_ON_IMAGES(prompter, e, t, {disk.path()});
        t.tab->m_setSourceDrive_v(e.partition(0, 0));
        t.widget<QRadioButton>(qPrintable(preset))->setChecked(true);
        t.widget<QPushButton>("scanPushButton")->click();
        QVERIFY(t.waitIdle());
        QCOMPARE(prompter.messages(), QStringList({"Folder sectors that could not be read: 1."}));
        QVERIFY(t.treeItem(QStringLiteral("Root/docs/sub")));
    }
};

QTEST_MAIN(RecoveryFoldersTest)
#include "tst_recoveryfolders.moc"
