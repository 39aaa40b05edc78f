// recovery_screens OUTDIR: pictures of the Data Recovery tab for a person to look at: the
// five steps on the fixture images, and the options panel closed and open. Needs the disk
// and search fixtures made (HALVORINE_FIXTURES). Not a test; run it under Xvfb.

#include "resources/AppResources.h"
#include "tests/common/Fixtures.h"
#include "tests/recovery/RecoveryHarness.h"
#include "tests/uicommon/ScriptedPrompter.h"
#include "ui/recovery/ElemsSortModel.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    initAppResources();
    if (argc != 2) {
        std::fprintf(stderr, "usage: recovery_screens OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QString why;
    const QString disk = fixtures::file(QStringLiteral("disk"), QStringLiteral("disk.img"), &why);
    const QString wiped = fixtures::file(QStringLiteral("search"), QStringLiteral("wiped.img"), &why);
    if (disk.isEmpty() || wiped.isEmpty()) {
        std::fprintf(stderr, "fixtures missing: %s\n", qPrintable(why));
        return 1;
    }
    auto shot = [&](RecoveryWidget* tab, const char* name) {
        QCoreApplication::processEvents();
        QTest::qWait(100);
        tab->grab().save(out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    };
    ScriptedPrompter prompter;
    EngineOnImages e;
    e.detect({wiped, disk});
    TabOnEngine t(&e.hw);
    t.tab->resize(900, 620);
    t.tab->show();
    t.tab->m_updateTabWidth_v();
    t.tab->m_setSourceDrive_v(e.drive(0));
    shot(t.tab.get(), "1-options-closed");
    t.tab->m_showHideAdvanced();
    QTest::qWait(900);
    shot(t.tab.get(), "1-options-open");
    t.tab->m_showHideAdvanced();
    QTest::qWait(900);

    t.widget<QRadioButton>("EnchancedHDDRadioButton")->setChecked(true);
    QObject::connect(&e.hw, &HardwareInterface::m_addPartition, t.tab.get(), [&]() {
        static bool once = false;
        if (!once) {
            once = true;
            shot(t.tab.get(), "2-scan");
        }
    }, Qt::QueuedConnection);
    t.widget<QPushButton>("scanPushButton")->click();
    t.waitIdle();
    shot(t.tab.get(), "3-found-partitions");
    auto* partView = t.widget<QTreeView>("partTreeView");
    partView->setCurrentIndex(partView->model()->index(0, 0));
    t.widget<QPushButton>("scanPartPushButton")->click();
    t.waitIdle();

    // The tree of a partition with folders, from the second drive.
    t.tab->m_clearInfo_v();
    e.detect({wiped, disk});
    t.tab->m_setSourceDrive_v(e.partition(1, 3));
    t.widget<QRadioButton>("DefaultPartRadioButton")->setChecked(true);
    t.widget<QPushButton>("scanPushButton")->click();
    t.waitIdle();
    t.treeItem(QStringLiteral("Root/Photos"))->setCheckState(Qt::Checked);
    t.widget<QTreeView>("elemsTreeView")->expandAll();
    shot(t.tab.get(), "4-recovery-tree");
    QTemporaryDir target;
    prompter.answerFile(target.path());
    t.widget<QPushButton>("savePushButton")->click();
    shot(t.tab.get(), "5-save-files");
    t.waitIdle();
    return 0;
}
