// The compiled-in resources: every resource path and url() that the window's sources name is
// compiled in, the icon set is complete and drawn at the sizes it is used at, and the two
// style sheets parse and reach the widgets they name.

#include "resources/AppResources.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <algorithm>

#include <QApplication>
#include <QVector>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeView>
#include <QtTest>

namespace {

QString readResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Every ":/..." or "qrc:/..." path and every url(...) of one source text, with its line.
struct Reference {
    QString target;
    int line;
};

QList<Reference> referencesIn(const QString& text)
{
    static const QRegularExpression path(QStringLiteral(R"((?<![\w:/])(?:qrc)?:/[\w.%-]+(?:/[\w.%-]+)*)"));
    static const QRegularExpression url(QStringLiteral(R"(url\(\s*["']?([^"')\s]+)["']?\s*\))"));
    QList<Reference> result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        for (auto it = path.globalMatch(lines[i]); it.hasNext();)
            result.append({it.next().captured(0), i + 1});
        for (auto it = url.globalMatch(lines[i]); it.hasNext();)
            result.append({it.next().captured(1), i + 1});
    }
    return result;
}

// A reference is good when it names a compiled-in resource; a url() outside the resources
// would load from disk or the network, which the window never does.
bool isCompiledIn(QString target)
{
    if (target.startsWith(QLatin1String("qrc:")))
        target.remove(0, 3);
    return target.startsWith(QLatin1String(":/")) && QFileInfo::exists(target);
}

// Whether the grab of a widget shows the picture at its own size somewhere. Only the
// picture's opaque pixels are compared: its edges blend with whatever lies beneath.
bool containsPicture(const QImage& grab, const QImage& picture)
{
    const QImage haystack = grab.convertToFormat(QImage::Format_ARGB32);
    const QImage needle = picture.convertToFormat(QImage::Format_ARGB32);
    QVector<QPoint> opaque;
    for (int j = 0; j < needle.height(); ++j)
        for (int i = 0; i < needle.width(); ++i)
            if (qAlpha(needle.pixel(i, j)) == 255)
                opaque.append(QPoint(i, j));
    const auto close = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 4 && qAbs(qGreen(a) - qGreen(b)) <= 4 && qAbs(qBlue(a) - qBlue(b)) <= 4;
    };
    for (int y = 0; y + needle.height() <= haystack.height(); ++y) {
        for (int x = 0; x + needle.width() <= haystack.width(); ++x) {
            const bool same = std::all_of(opaque.begin(), opaque.end(), [&](const QPoint& p) {
                return close(needle.pixel(p), haystack.pixel(x + p.x(), y + p.y()));
            });
            if (same)
                return true;
        }
    }
    return false;
}

// Shows a widget under a window that carries one style sheet. The window has no layout: a
// child takes its size hint within the sheet's bounds when shown, and the window's own size
// limits never change once it is on screen (the offscreen platform warns when they do).
bool showStyled(QWidget& window, const QString& sheet, QWidget* widget, const QRect& geometry = QRect())
{
    window.setStyleSheet(readResource(sheet));
    widget->setParent(&window, widget->windowFlags());
    if (geometry.isValid())
        widget->setGeometry(geometry);
    window.resize(400, 300);
    window.show();
    widget->show();
    return QTest::qWaitForWindowExposed(&window);
}

// Every address a web page asks for, handed on to the usual loader.
class RecordingNetwork : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    QList<QUrl> requested;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        requested.append(request.url());
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

} // namespace

class ResourcesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The watermark sits in the engine's resources, the rest in the window's.
        Q_INIT_RESOURCE(engine);
        initAppResources();
        // As the program starts: the forms' Windows fonts are Liberation Sans at 8 pt.
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), QStringLiteral("Liberation Sans"));
        QApplication::setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8));
    }

    void everyResourceTheSourcesNameIsCompiledIn()
    {
        const QDir source(QStringLiteral(HALVORINE_SOURCE_DIR));
        QStringList missing;
        int files = 0;
        int checked = 0;
        for (const char* folder : {"ui", "app", "resources"}) {
            QDirIterator it(source.filePath(QString::fromLatin1(folder)),
                            {QStringLiteral("*.ui"), QStringLiteral("*.qss"), QStringLiteral("*.cpp"),
                             QStringLiteral("*.h"), QStringLiteral("*.html")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                ++files;
                for (const Reference& ref : referencesIn(QString::fromUtf8(file.readAll()))) {
                    // A format such as ":/Resources/%1.png" is filled in at run time.
                    if (ref.target.contains(QLatin1Char('%')))
                        continue;
                    ++checked;
                    if (!isCompiledIn(ref.target))
                        missing << QStringLiteral("%1:%2: %3").arg(source.relativeFilePath(file.fileName())).arg(ref.line).arg(ref.target);
                }
            }
        }
        // Both style sheets alone name dozens of pictures: far fewer means the walk went wrong.
        QVERIFY2(files >= 3 && checked >= 40, qPrintable(QStringLiteral("%1 files, %2 references").arg(files).arg(checked)));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the resources:\n") + missing.join(QLatin1Char('\n'))));
    }

    void iconIsDrawnAtItsSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        const auto rows = [](const QStringList& names, QSize size) {
            for (const QString& name : names)
                QTest::newRow(qPrintable(name)) << name << size;
        };
        for (const QString& button : {QStringLiteral("about"), QStringLiteral("max"), QStringLiteral("min")})
            rows({button + QStringLiteral("_button"), button + QStringLiteral("_button_hover"),
                  button + QStringLiteral("_button_pressed")}, QSize(26, 18));
        rows({QStringLiteral("quit_button"), QStringLiteral("quit_button_hover"), QStringLiteral("quit_button_pressed")},
             QSize(44, 18));
        rows({QStringLiteral("logo")}, QSize(200, 60));
        rows({QStringLiteral("refresh_drives"), QStringLiteral("add_image"), QStringLiteral("new_region"),
              QStringLiteral("save_structure"), QStringLiteral("load_structure")}, QSize(40, 40));
        rows({QStringLiteral("disk_info")}, QSize(75, 75));
        rows({QStringLiteral("recovery_tab_ico"), QStringLiteral("diskimage_tab_ico"), QStringLiteral("driveclone_tab_ico"),
              QStringLiteral("help_tab_ico"), QStringLiteral("share_mastodon"), QStringLiteral("share_reddit"),
              QStringLiteral("share_linkedin"), QStringLiteral("share_email"), QStringLiteral("disk_expanded"),
              QStringLiteral("disk_expanded_hover"), QStringLiteral("disk_collapse"), QStringLiteral("disk_collapse_hover")},
             QSize(16, 16));
        rows({QStringLiteral("options_step_ico"), QStringLiteral("scan_step_ico"), QStringLiteral("partitions_step_ico"),
              QStringLiteral("results_step_ico"), QStringLiteral("save_step_ico"), QStringLiteral("destination"),
              QStringLiteral("progress"), QStringLiteral("summary"), QStringLiteral("show_arrow"), QStringLiteral("hide_arrow")},
             QSize(20, 20));
        rows({QStringLiteral("arrowTab")}, QSize(10, 30));
        rows({QStringLiteral("leftTab")}, QSize(3, 30));
        rows({QStringLiteral("next"), QStringLiteral("cancel")}, QSize(28, 28));
        rows({QStringLiteral("filter"), QStringLiteral("find"), QStringLiteral("preview")}, QSize(18, 18));
        rows({QStringLiteral("part_scan"), QStringLiteral("del_files_scan"), QStringLiteral("adv_scan"),
              QStringLiteral("adv_scan_with_raw")}, QSize(35, 35));
        rows({QStringLiteral("advert_logo")}, QSize(540, 210));
        rows({QStringLiteral("checkbox_checked"), QStringLiteral("checkbox_unchecked"), QStringLiteral("checkbox_partiallychecked"),
              QStringLiteral("radiobutton_checked"), QStringLiteral("radiobutton_unchecked")}, QSize(13, 13));
        rows({QStringLiteral("scrollbar_uparrow"), QStringLiteral("scrollbar_downarrow"), QStringLiteral("scrollbar_leftarrow"),
              QStringLiteral("scrollbar_rightarrow")}, QSize(9, 9));
        rows({QStringLiteral("spinbox_uparrow"), QStringLiteral("spinbox_downarrow")}, QSize(9, 5));
        rows({QStringLiteral("watermark")}, QSize(64, 64));
    }

    void iconIsDrawnAtItsSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QImage image(QStringLiteral(":/Resources/%1.png").arg(name));
        QVERIFY2(!image.isNull(), "missing or not a PNG");
        QCOMPARE(image.size(), size);
        // A placeholder is one flat colour (or nothing at all).
        QSet<QRgb> colours;
        bool visible = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                colours.insert(image.pixel(x, y));
                visible = visible || qAlpha(image.pixel(x, y)) > 0;
            }
        }
        QVERIFY2(colours.size() >= 2 && visible, "flat or invisible picture");
    }

    // Parse failures are warnings, fatal in these tests; the sizes show the rules reach the
    // widgets they name.
    void styledWidgetTakesItsSize_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        const QString app = QStringLiteral(":/qss/appwindow.qss");
        const QString steps = QStringLiteral(":/qss/recoverywidget.qss");
        // 87 px, less the 3 px pulled up under the window's edge, plus the 1 px bottom line.
        QTest::newRow("title bar") << app << "QGroupBox" << "topGroupBox" << QSize(-1, 85);
        QTest::newRow("exit") << app << "QPushButton" << "exitPushButton" << QSize(44, 18);
        QTest::newRow("minimize") << app << "QPushButton" << "minimizePushButton" << QSize(26, 18);
        QTest::newRow("maximize") << app << "QPushButton" << "maximizePushButton" << QSize(26, 18);
        QTest::newRow("about") << app << "QPushButton" << "aboutPushButton" << QSize(26, 18);
        QTest::newRow("fold-out arrow") << steps << "QPushButton" << "showHidePushButton" << QSize(20, 20);
        // 122 x 32 inside a 1 px border.
        QTest::newRow("action button") << steps << "QPushButton" << "createImagePushButton" << QSize(124, 34);
        QTest::newRow("presentation button") << steps << "QPushButton" << "ImageFlashPushButton" << QSize(200, 50);
        QTest::newRow("tree building progress") << steps << "QProgressDialog" << "" << QSize(300, 80);
    }

    void styledWidgetTakesItsSize()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QWidget* widget = nullptr;
        if (kind == QLatin1String("QGroupBox"))
            widget = new QGroupBox;
        else if (kind == QLatin1String("QPushButton"))
            widget = new QPushButton;
        else
            widget = new QProgressDialog;
        widget->setObjectName(name);
        QWidget window;
        QVERIFY(showStyled(window, sheet, widget));
        if (size.width() >= 0)
            QCOMPARE(widget->width(), size.width());
        QCOMPARE(widget->height(), size.height());
    }

    // The local pages stand in for web content: they must load with nothing but our own
    // resources, run no script and lead nowhere.
    void webPageLoadsOnlyResources_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("social") << "social";
        QTest::newRow("maker") << "maker";
        QTest::newRow("presentation") << "presentation";
    }

    void webPageLoadsOnlyResources()
    {
        QFETCH(QString, page);
        const QString text = readResource(QStringLiteral(":/web/%1.html").arg(page));
        QVERIFY(text.contains(QLatin1String("Halvorine")));
        QVERIFY(!text.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral(R"(\son\w+\s*=)"), QRegularExpression::CaseInsensitiveOption)));
        QVERIFY(!text.contains(QLatin1String("<a "), Qt::CaseInsensitive));

        QWebPage web;
        auto* network = new RecordingNetwork(&web);
        web.setNetworkAccessManager(network);
        QSignalSpy loaded(&web, &QWebPage::loadFinished);
        web.mainFrame()->load(QUrl(QStringLiteral("qrc:/web/%1.html").arg(page)));
        QVERIFY(loaded.wait(10000));
        QCOMPARE(loaded.first().first().toBool(), true);
        QVERIFY(!network->requested.isEmpty());
        for (const QUrl& url : network->requested)
            QVERIFY2(url.scheme() == QLatin1String("qrc") && QFileInfo::exists(QLatin1Char(':') + url.path()),
                     qPrintable(url.toString()));
    }

    // Three copy steps must fit the tab at the window's smallest width, or the bar scrolls
    // and the last step hides behind arrows.
    void threeCopyStepsFitTheTab()
    {
        RecoveryTabWidget tabs;
        tabs.setObjectName(QStringLiteral("ImageWidgetClass"));
        tabs.tabBar()->setObjectName(QStringLiteral("ImageTabs"));
        tabs.setIconSize(QSize(20, 20));
        tabs.setStyleSheet(readResource(QStringLiteral(":/qss/recoverywidget.qss")));
        for (const char* step : {"destination", "progress", "summary"})
            tabs.addTab(new QWidget, QIcon(QStringLiteral(":/Resources/%1.png").arg(QString::fromLatin1(step))),
                        QString::fromLatin1(step));
        tabs.resize(606, 458);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        int sum = 0;
        for (int i = 0; i < tabs.count(); ++i)
            sum += tabs.tabBar()->tabRect(i).width();
        QVERIFY2(sum <= tabs.width(), qPrintable(QStringLiteral("tabs %1 px in %2").arg(sum).arg(tabs.width())));
        // The step tab's picture at its left fits the tab's height.
        QVERIFY(tabs.tabBar()->tabRect(1).height() >= QImage(QStringLiteral(":/Resources/arrowTab.png")).height());
    }

    // The tri-state marks of the element tree, the option buttons and the title-bar buttons
    // show our pictures, not the platform's.
    void pictureIsShown_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("picture");
        const QString steps = QStringLiteral(":/qss/recoverywidget.qss");
        const QString app = QStringLiteral(":/qss/appwindow.qss");
        QTest::newRow("tree, unchecked") << steps << "tree" << int(Qt::Unchecked) << "checkbox_unchecked";
        QTest::newRow("tree, partly") << steps << "tree" << int(Qt::PartiallyChecked) << "checkbox_partiallychecked";
        QTest::newRow("tree, checked") << steps << "tree" << int(Qt::Checked) << "checkbox_checked";
        QTest::newRow("check box") << steps << "check" << int(Qt::Checked) << "checkbox_checked";
        QTest::newRow("radio button, checked") << steps << "radio" << int(Qt::Checked) << "radiobutton_checked";
        QTest::newRow("radio button, unchecked") << steps << "radio" << int(Qt::Unchecked) << "radiobutton_unchecked";
        QTest::newRow("minimize") << app << "minimizePushButton" << 0 << "min_button";
        QTest::newRow("maximize") << app << "maximizePushButton" << 0 << "max_button";
        QTest::newRow("about") << app << "aboutPushButton" << 0 << "about_button";
        QTest::newRow("exit") << app << "exitPushButton" << 0 << "quit_button";
    }

    void pictureIsShown()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, kind);
        QFETCH(int, state);
        QFETCH(QString, picture);
        QStandardItemModel model;
        QWidget* widget = nullptr;
        if (kind == QLatin1String("tree")) {
            auto* tree = new QTreeView;
            auto* item = new QStandardItem(QStringLiteral("DCIM"));
            item->setCheckable(true);
            item->setCheckState(Qt::CheckState(state));
            model.appendRow(item);
            tree->setModel(&model);
            widget = tree;
        } else if (kind == QLatin1String("check")) {
            auto* box = new QCheckBox(QStringLiteral("Deleted"));
            box->setCheckState(Qt::CheckState(state));
            widget = box;
        } else if (kind == QLatin1String("radio")) {
            auto* radio = new QRadioButton(QStringLiteral("Simple"));
            radio->setChecked(state == Qt::Checked);
            widget = radio;
        } else {
            widget = new QPushButton;
            widget->setObjectName(kind);
        }
        QWidget window;
        QVERIFY(showStyled(window, sheet, widget, QRect(0, 0, 200, 120)));
        QVERIFY(containsPicture(widget->grab().toImage(), QImage(QStringLiteral(":/Resources/%1.png").arg(picture))));
    }
};

QTEST_MAIN(ResourcesTest)
#include "tst_resources.moc"
