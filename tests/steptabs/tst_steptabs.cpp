// The step tab bar shared by the three step tabs: its last tab reaches the widget's right
// edge, and titles are drawn in the colour and weight of their state at a fixed place. And
// the time left that all three show on their progress pages.

#include "resources/AppResources.h"
#include "ui/TimeLeft.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QTabBar>
#include <QtTest>

namespace {

// The tab rules of the step tabs' style sheet, for a bar named "RecoveryTabs": shape and
// spacing only, which is what the width rule has to correct for.
const char* const kOwnRules = R"(
QTabBar#RecoveryTabs::tab {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #e4e4e4, stop: 1 #c2c2c2);
    border: none; border-top: 1px solid white; border-bottom: 1px solid #bfbec4;
    padding: 3px; padding-left: 15px; font: normal 8pt "Arial"; height: 24px; margin: 0px;
}
QTabBar#RecoveryTabs::tab:first {
    border-left: 1px solid #a8a6a0; padding-left: 7px; border-top-left-radius: 4px;
}
QTabBar#RecoveryTabs::tab:last {
    border-right: 1px solid #a8a6a0; padding-right: 5px; border-top-right-radius: 4px;
}
QTabBar#RecoveryTabs::tab:selected { font: bold; margin-top: 0px; }
)";

QString resourceRules()
{
    QFile file(QStringLiteral(":/qss/recoverywidget.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// A step tab widget of `count` steps whose bar is named `barName`.
class Steps : public RecoveryTabWidget {
public:
    Steps(const QString& barName, int count, bool icons = false)
    {
        static const char* const titles[] = {"Options", "Scan", "Found partitions", "Recovery tree", "Save files"};
        for (int i = 0; i < count; ++i) {
            QPixmap icon(20, 20);
            icon.fill(Qt::darkBlue);
            addTab(new QWidget, icons ? QIcon(icon) : QIcon(), QString::fromLatin1(titles[i]));
        }
        tabBar()->setObjectName(barName);
        setIconSize(QSize(20, 20));
        m_rule = QStringLiteral("QTabBar#%1::tab:last {width: %2px;}").arg(barName, QStringLiteral("%1"));
    }
    int apply(const QString& base) { return m_applyLastTabWidth_u32(base, m_rule); }
    int lastWidth() const { return tabBar()->tabRect(count() - 1).width(); }
    QList<int> othersWidths() const
    {
        QList<int> widths;
        for (int i = 0; i < count() - 1; ++i)
            widths << tabBar()->tabRect(i).width();
        return widths;
    }
    int othersWidth() const
    {
        int sum = 0;
        for (int w : othersWidths())
            sum += w;
        return sum;
    }

private:
    QString m_rule;
};

// The first and last columns of `area` holding a pixel darker than `threshold`, relative to
// `origin`; (-1, -1) when there is none.
QPair<int, int> inkColumns(const QImage& image, const QRect& wanted, int origin, int threshold)
{
    const QRect area = wanted & image.rect();
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < threshold) {
                if (first < 0)
                    first = x - origin;
                last = x - origin;
                break;
            }
    return {first, last};
}

// Where a tab's icon and title go: the tab less 5 px at top and bottom.
QRect paintedArea(const QTabBar* bar, int tab) { return bar->tabRect(tab).adjusted(0, 5, 0, -5); }

int darkest(const QImage& image, const QRect& wanted)
{
    const QRect area = wanted & image.rect();
    int value = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            value = qMin(value, qGray(image.pixel(x, y)));
    return value;
}

} // namespace

class StepTabsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        initAppResources();
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    }

    // Rows: our own copy of the tab rules, and the program's style sheet for each bar name.
    void lastTabReachesTheRightEdge_data()
    {
        QTest::addColumn<QString>("barName");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("rules");
        QTest::newRow("own rules") << "RecoveryTabs" << 5 << QString::fromLatin1(kOwnRules);
        QTest::newRow("no rules") << "RecoveryTabs" << 5 << QString();
        QTest::newRow("style sheet, Data Recovery") << "RecoveryTabs" << 5 << resourceRules();
        QTest::newRow("style sheet, Disk Image") << "ImageTabs" << 3 << resourceRules();
        QTest::newRow("style sheet, Drive Clone") << "CloneTabs" << 3 << resourceRules();
    }
    void lastTabReachesTheRightEdge()
    {
        QFETCH(QString, barName);
        QFETCH(int, count);
        QFETCH(QString, rules);
        Steps steps(barName, count, true);
        steps.resize(596, 458);
        steps.show();
        QVERIFY(QTest::qWaitForWindowExposed(&steps));
        // The first run measures the other tabs before any rule styles them, as the Data
        // Recovery tab's first run does; the window runs the rule again on every resize.
        steps.apply(rules);
        const int passes = steps.apply(rules);
        QVERIFY(passes == 1 || passes == 2);
        QCOMPARE(steps.othersWidth() + steps.lastWidth(), steps.width());

        // Widening by k makes the last tab k wider and leaves the others as they were.
        const QList<int> others = steps.othersWidths();
        const int last = steps.lastWidth();
        for (int k : {1, 37, 200}) {
            steps.resize(596 + k, 458);
            steps.apply(rules);
            QCOMPARE(steps.othersWidths(), others);
            QCOMPARE(steps.lastWidth(), last + k);
        }
    }

    // Without padding or borders on the last tab the width asked for is the width given: one
    // pass; padding and borders make the style give more: exactly one correction.
    void styleSheetIsSetOnceOrTwice()
    {
        Steps steps(QStringLiteral("RecoveryTabs"), 5);
        steps.resize(596, 458);
        steps.show();
        QVERIFY(QTest::qWaitForWindowExposed(&steps));
        QCOMPARE(steps.apply(QString()), 1);
        Steps padded(QStringLiteral("RecoveryTabs"), 5);
        padded.resize(596, 458);
        padded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&padded));
        QCOMPARE(padded.apply(QString::fromLatin1(kOwnRules)), 2);
    }

    // The current title is bold and a point larger whether or not it is enabled; a disabled
    // title is grey, an enabled one black. (A tab bar keeps a disabled tab current only when
    // no other tab is enabled.)
    void titlesShowTheirState_data()
    {
        QTest::addColumn<bool>("allDisabled");
        QTest::newRow("current enabled, last tab disabled") << false;
        QTest::newRow("every tab disabled") << true;
    }
    void titlesShowTheirState()
    {
        QFETCH(bool, allDisabled);
        Steps steps(QStringLiteral("RecoveryTabs"), 4, true);
        steps.resize(800, 458);
        // Two tabs with the same title: one current, one not.
        steps.setTabText(2, QStringLiteral("Scan"));
        steps.setCurrentIndex(1);
        steps.setTabEnabled(3, false);
        if (allDisabled) {
            for (int tab : {0, 2, 1})
                steps.setTabEnabled(tab, false);
        }
        QCOMPARE(steps.currentIndex(), 1);
        steps.show();
        QVERIFY(QTest::qWaitForWindowExposed(&steps));
        // Twice: the first run measures the tabs before the rules style them.
        steps.apply(QString::fromLatin1(kOwnRules));
        steps.apply(QString::fromLatin1(kOwnRules));
        const QImage image = steps.tabBar()->grab().toImage();
        auto titleArea = [&](int tab) { return paintedArea(steps.tabBar(), tab).adjusted(39, 0, 0, 0); };
        // Darker than the tab's background (#c2c2c2 at its darkest), grey text included.
        const auto current = inkColumns(image, titleArea(1), 0, 180);
        const auto other = inkColumns(image, titleArea(2), 0, 180);
        QVERIFY(current.first >= 0 && other.first >= 0);
        QVERIFY2(current.second - current.first > other.second - other.first, "the current title is not wider");
        const auto isBlack = [&](int tab) { return darkest(image, titleArea(tab)) < 60; };
        const auto isGrey = [&](int tab) {
            const int value = darkest(image, titleArea(tab));
            return value > 100 && value < 200;
        };
        QVERIFY(allDisabled ? isGrey(1) : isBlack(1));
        QVERIFY(allDisabled ? isGrey(2) : isBlack(2));
        QVERIFY(isGrey(3));
    }

    // Icon at 12 px, title at 39 px from the tab's left edge; without an icon the title
    // keeps its place.
    void titlesStartAtAFixedPlace_data()
    {
        QTest::addColumn<bool>("icons");
        QTest::newRow("with icons") << true;
        QTest::newRow("without icons") << false;
    }
    void titlesStartAtAFixedPlace()
    {
        QFETCH(bool, icons);
        Steps steps(QStringLiteral("RecoveryTabs"), 5, icons);
        steps.resize(596, 458);
        steps.show();
        QVERIFY(QTest::qWaitForWindowExposed(&steps));
        steps.apply(QString::fromLatin1(kOwnRules));
        const QImage image = steps.tabBar()->grab().toImage();
        for (int tab : {0, 3}) {
            const QRect area = paintedArea(steps.tabBar(), tab);
            const int left = area.left();
            const auto ink = inkColumns(image, area, left, 60);
            // A glyph may start a pixel or two into its box.
            if (icons)
                QCOMPARE(ink.first, 12);
            else
                QVERIFY2(ink.first >= 39 && ink.first <= 41, qPrintable(QString::number(ink.first)));
            const auto title = inkColumns(image, area.adjusted(33, 0, 0, 0), left, 60);
            QVERIFY2(title.first >= 39 && title.first <= 41, qPrintable(QString::number(title.first)));
        }
    }

    void timeLeftRunsPastADay_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<quint64>("all");
        QTest::addColumn<quint64>("left");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing done yet") << qint64(5000) << quint64(100) << quint64(100) << "00:00:01";
        QTest::newRow("half done") << qint64(1000) << quint64(100) << quint64(50) << "00:00:02";
        QTest::newRow("all done") << qint64(9000) << quint64(100) << quint64(0) << "00:00:01";
        QTest::newRow("no totals") << qint64(9000) << quint64(0) << quint64(0) << "00:00:01";
        QTest::newRow("past a day") << qint64(25) * 3600000 << quint64(2) << quint64(1) << "25:00:01";
        // A copy of a day and a half, half done: the hours go on past 23 and do not start again.
        QTest::newRow("a copy past a day") << qint64(36) * 3600000 << quint64(2000) << quint64(1000) << "36:00:01";
        // E x L is far beyond 64 bits here.
        QTest::newRow("terabytes") << qint64(10000000) << (quint64(1) << 63) << (quint64(1) << 62) << "02:46:41";
    }

    void timeLeftRunsPastADay()
    {
        QFETCH(qint64, elapsed);
        QFETCH(quint64, all);
        QFETCH(quint64, left);
        QFETCH(QString, text);
        QCOMPARE(timeLeftText(elapsed, all, left), text);
    }
};

QTEST_MAIN(StepTabsTest)
#include "tst_steptabs.moc"
