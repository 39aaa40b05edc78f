// The Data Recovery tab on a FAT volume with an unreadable folder sector: the scan lists the
// rest of the folder and then says how many folder sectors it could not read.

#include "resources/AppResources.h"
#include "tests/common/BadSectors.h"
#include "tests/common/BootSectorEngines.h"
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
        QTest::newRow("simple scan") << QStringLiteral("DeletedPartRadioButton");
        QTest::newRow("advanced scan") << QStringLiteral("EnchancedPartRadioButton");
    }
    void unreadableFolderSectorsAreTold()
    {
        QFETCH(QString, preset);
        REQUIRE_FIXTURE(image, "fat", QStringLiteral("fat16.img"));
        // The second sector of the fixed root; dir1 lies in the first.
        const FatGeometry g = fatGeometryOf(readFile(image, 512));
        BadSectorDisk disk(image, {g.dataStart - g.rootDirSectors + 1});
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
        QVERIFY(t.treeItem(QStringLiteral("Root/dir1")));
    }
};

QTEST_MAIN(RecoveryFoldersTest)
#include "tst_recoveryfolders.moc"
