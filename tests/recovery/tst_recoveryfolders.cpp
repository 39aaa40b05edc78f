// The Data Recovery tab on a FAT or exFAT volume with an unreadable folder sector: the scan
// lists the rest of the folder and then says how many folder sectors it could not read.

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

    void unreadableFolderSectorsAreTold_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("kept"); // a folder of the first root sector
        const QPair<const char*, const char*> presets[] = {{"simple scan", "DeletedPartRadioButton"},
                                                           {"advanced scan", "EnchancedPartRadioButton"}};
        for (const auto& preset : presets) {
            QTest::addRow("FAT16, %s", preset.first) << preset.second << "fat" << "fat16.img" << "dir1";
            QTest::addRow("exFAT, %s", preset.first) << preset.second << "exfatadv" << "base.img" << "docs";
        }
    }
    void unreadableFolderSectorsAreTold()
    {
        QFETCH(QString, preset);
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(QString, kept);
        REQUIRE_FIXTURE(path, family, image);
        // The second sector of the root folder.
        const QByteArray bytes = readFile(path);
        quint64 bad = 0;
        if (family == QLatin1String("fat")) {
            const FatGeometry g = fatGeometryOf(bytes.left(512));
            bad = g.dataStart - g.rootDirSectors + 1;
        } else {
            bad = exfatClusterSector(bytes, exfatRootCluster(bytes)) + 1;
        }
        BadSectorDisk disk(path, {bad});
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
        QCOMPARE(prompter.messages(), QStringList({"Folder sectors that could not be read: 1."}));
        QCOMPARE(prompter.calls.first().title, QStringLiteral("Scan partition"));
        QVERIFY(t.treeItem(QStringLiteral("Root/") + kept));
    }
};

QTEST_MAIN(RecoveryFoldersTest)
#include "tst_recoveryfolders.moc"
