// The step tab bar shared by the three step tabs: its last tab reaches the widget's right
// edge, and titles are drawn in the colour and weight of their state.

#include "resources/AppResources.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QTabBar>
#include <QtTest>

namespace {

const char* kRule = "QTabBar#StepTabs::tab:last {width: %1px;}";

// A tab widget with five steps that counts how often its style sheet is set.
class Steps : public RecoveryTabWidget {
public:
    Steps()
    {
        for (const char* title : {"Options", "Scan", "Found partitions", "Recovery tree", "Save files"})
            addTab(new QWidget, QString::fromLatin1(title));
        tabBar()->setObjectName(QStringLiteral("StepTabs"));
        setIconSize(QSize(20, 20));
    }
    int apply(const QString& base) { return m_applyLastTabWidth_u32(base, QString::fromLatin1(kRule)); }
    int lastWidth() const { return tabBar()->tabRect(count() - 1).width(); }
    int othersWidth() const
    {
        int sum = 0;
        for (int i = 0; i < count() - 1; ++i)
            sum += tabBar()->tabRect(i).width();
        return sum;
    }
};

const char* kBase = "QTabBar#StepTabs::tab { padding: 3px; padding-left: 15px; height: 24px; border: 1px solid #a8a6a0; }";

} // namespace

class StepTabsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initAppResources(); }

    void styleSheetIsSetOnceOrTwice()
    {
        Steps steps;
        steps.resize(596, 458);
        steps.show();
        QVERIFY(QTest::qWaitForWindowExposed(&steps));
        // Without padding or borders on the last tab the width asked for is the width given.
        QCOMPARE(steps.apply(QString()), 1);
        const int passes = steps.apply(QString::fromLatin1(kBase));
        QVERIFY(passes == 1 || passes == 2);
    }

    void titlesAreGreyWhenDisabledAndBlackOtherwise()
    {
        Steps steps;
        steps.resize(596, 458);
        steps.setTabEnabled(4, false);
        steps.show();
        QVERIFY(QTest::qWaitForWindowExposed(&steps));
        const QImage image = steps.tabBar()->grab().toImage();
        // The darkest pixel of each title: black text reaches near black, grey text does not.
        auto darkest = [&](int tab) {
            const QRect rect = steps.tabBar()->tabRect(tab).adjusted(39, 5, 0, -5);
            int value = 255;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    value = qMin(value, qGray(image.pixel(x, y)));
            return value;
        };
        QVERIFY(darkest(1) < 60);
        QVERIFY(darkest(4) > 100);
        QVERIFY(darkest(4) < 200);
    }
};

QTEST_MAIN(StepTabsTest)
#include "tst_steptabs.moc"
