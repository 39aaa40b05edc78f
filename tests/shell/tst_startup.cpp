// What main sets up before the window: the language it chooses, the translators it installs
// (the program's own and Qt's), the fonts the forms name, and a style without focus frames.

#include "app/AppWindow.h"
#include "app/NoFocusStyle.h"
#include "app/Startup.h"
#include "tests/uicommon/WindowHarness.h"
#include "ui/DisplayNames.h"
#include "ui/recovery/GetRegionDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebView>
#include <QTranslator>
#include <QtTest>

namespace {

const QString kTranslations = QStringLiteral(HALVORINE_TRANSLATIONS_DIR);

QString cancelButtonText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

// An image of one primitive drawn by `style` on white.
QImage drawn(QStyle* style, QStyle::PrimitiveElement element)
{
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionFocusRect option;
    option.rect = QRect(2, 2, 36, 20);
    option.state = QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.palette = QApplication::palette();
    option.backgroundColor = Qt::white;
    style->drawPrimitive(element, &option, &painter);
    return image;
}

bool allWhite(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { windowtest::initApplication(); }

    void languageComesFromTheSettingElseTheLocale_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::newRow("setting wins") << "de" << "pt_BR" << "de";
        QTest::newRow("locale up to its first underscore") << "" << "pt_BR" << "pt";
        QTest::newRow("locale without underscore") << "" << "C" << "C";
        QTest::newRow("upper-case EN is kept as it is") << "EN" << "pt_BR" << "EN";
    }
    void languageComesFromTheSettingElseTheLocale()
    {
        QFETCH(QString, setting);
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("test.conf")), QSettings::IniFormat);
        if (!setting.isEmpty())
            settings.setValue(QStringLiteral("lang"), setting);
        QCOMPARE(startup::uiLanguage(settings, locale), language);
    }

    // The settings the program opens by default are the test location's, never the user's.
    void settingsStayOutOfTheUsersFolder()
    {
        QSettings settings;
        QVERIFY2(settings.fileName().contains(QStringLiteral(".qttest")), qPrintable(settings.fileName()));
        QVERIFY(settings.fileName().endsWith(QStringLiteral("Halvorine/Halvorine.conf")));
    }

    void englishInstallsNoTranslator()
    {
        QTranslator program, toolkit;
        QCOMPARE(startup::installTranslators(*qApp, QStringLiteral("en"), kTranslations, program, toolkit), 0);
        QVERIFY(program.isEmpty());
        QVERIFY(toolkit.isEmpty());
        QCOMPARE(QCoreApplication::translate("AppWindow", "Refresh"), QStringLiteral("Refresh"));
        QCOMPARE(cancelButtonText(), QStringLiteral("Cancel"));
        QCOMPARE(displaynames::localPage(QStringLiteral("maker.html")), QStringLiteral(":/web/maker.html"));
        QCOMPARE(QLocale().toString(QDate(2026, 12, 17), QLocale::ShortFormat), QStringLiteral("12/17/26"));
    }

    void portugueseTranslatesTheProgramAndQt()
    {
        QTranslator program, toolkit;
        QCOMPARE(startup::installTranslators(*qApp, QStringLiteral("pt"), kTranslations, program, toolkit), 2);
        QCOMPARE(QCoreApplication::translate("AppWindow", "Refresh"), QStringLiteral("Atualizar"));
        QCOMPARE(cancelButtonText(), QStringLiteral("Cancelar"));
        // Date fields, calendars and the local pages follow the language too.
        QCOMPARE(QLocale().toString(QDate(2026, 12, 17), QLocale::ShortFormat), QStringLiteral("17/12/2026"));
        QCOMPARE(QLocale().monthName(12), QStringLiteral("dezembro"));
        for (const char* page : {"maker.html", "presentation.html", "social.html"}) {
            const QString shown = displaynames::localPage(QLatin1String(page));
            QCOMPARE(shown, QStringLiteral(":/web/pt/") + QLatin1String(page));
            QFile file(shown);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("<html lang=\"pt\">"));
        }
        {
            auto window = windowtest::openWindow({QStringLiteral("/nonexistent")});
            QVERIFY(window);
            QCOMPARE(windowtest::child<QWebView>(window.get(), "SocialWebView")->url(),
                     QUrl(QStringLiteral("qrc:/web/pt/social.html")));
            QCOMPARE(windowtest::child<QToolButton>(window.get(), "refreshToolButton")->text(),
                     QStringLiteral("Atualizar"));
            // The longer texts still fit their fixed widths, unclipped.
            // (A tool button's own sheet gives it a 1 px border and no padding.)
            for (QToolButton* button : window->findChildren<QToolButton*>(QRegularExpression("ToolButton$")))
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->width() - 2,
                         qPrintable(button->text()));
            for (QLabel* caption : window->findChild<QWidget*>(QStringLiteral("BottomGroupBox"))->findChildren<QLabel*>())
                QVERIFY2(caption->sizeHint().width() <= caption->maximumWidth(), qPrintable(caption->text()));
            auto* tabs = windowtest::child<QTabWidget>(window.get(), "tabWidget");
            QVERIFY(tabs->tabBar()->sizeHint().width() <= tabs->width());
            // The New Region dialog keeps its fixed size; the size of a 16 TB drive still shows whole.
            GetRegionDialog region(window.get());
            region.m_setDriveSize_v(31251759104ULL);
            region.show();
            QVERIFY(QTest::qWaitForWindowExposed(&region));
            auto* size = windowtest::child<QLabel>(&region, "RegionSizeLabel");
            QVERIFY2(size->wordWrap() ? size->heightForWidth(size->width()) <= size->height()
                                      : size->fontMetrics().horizontalAdvance(size->text()) <= size->width(),
                     qPrintable(size->text()));
        }
        QCoreApplication::removeTranslator(&program);
        QCoreApplication::removeTranslator(&toolkit);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Every text of the program's own contexts has its Portuguese form.
    void portugueseFileIsCompleteForTheWindow()
    {
        QFile ts(QStringLiteral(HALVORINE_SOURCE_DIR "/translations/pt.ts"));
        QVERIFY(ts.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(ts.readAll());
        const int start = text.indexOf(QStringLiteral("<name>AppWindow</name>"));
        QVERIFY(start >= 0);
        const QString context = text.mid(start, text.indexOf(QStringLiteral("</context>"), start) - start);
        QVERIFY(context.contains(QStringLiteral("<translation>")));
        QVERIFY2(!context.contains(QStringLiteral("type=\"unfinished\"")), "unfinished AppWindow messages");
    }

    // Qt's texts follow only a language the program has: a folder that lacks the program's
    // file leaves the whole window in English, also where Qt itself speaks the language
    // (Debian ships qt_de.qm but the program has no German); a folder that lacks Qt's file
    // leaves only Qt's texts in English (Debian has no qt_pt.qm of its own to fall back on).
    void aWindowNeverMixesTwoLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("present");
        QTest::addColumn<int>("installed");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("a language only Qt has") << "de" << "pt.qm qt_pt.qm" << 0 << "Refresh" << "Cancel";
        QTest::newRow("only the program's file") << "pt" << "pt.qm" << 1 << "Atualizar" << "Cancel";
        QTest::newRow("only Qt's file") << "pt" << "qt_pt.qm" << 0 << "Refresh" << "Cancel";
    }
    void aWindowNeverMixesTwoLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, present);
        QFETCH(int, installed);
        QFETCH(QString, refresh);
        QFETCH(QString, cancel);
        QTranslator german;
        QVERIFY2(german.load(QStringLiteral("qt_de"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)),
                 "Qt's German texts are missing (qttranslations5-l10n)");
        QTemporaryDir dir;
        for (const QString& file : present.split(QLatin1Char(' ')))
            QVERIFY(QFile::copy(kTranslations + QLatin1Char('/') + file, dir.filePath(file)));
        QTranslator program, toolkit;
        QCOMPARE(startup::installTranslators(*qApp, language, dir.path(), program, toolkit), installed);
        QCOMPARE(QCoreApplication::translate("AppWindow", "Refresh"), refresh);
        QCOMPARE(cancelButtonText(), cancel);
        QCoreApplication::removeTranslator(&program);
        QCoreApplication::removeTranslator(&toolkit);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // "lang" names a language, never a file: a value that is a path loads nothing from
    // outside the translations folder, and the program stays in English.
    void aLanguageThatIsAPathLoadsNothing()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("app/translations")));
        QVERIFY(QFile::copy(kTranslations + QStringLiteral("/pt.qm"), root.filePath(QStringLiteral("elsewhere.qm"))));
        QVERIFY(QFile::copy(kTranslations + QStringLiteral("/qt_pt.qm"), root.filePath(QStringLiteral("qt_elsewhere.qm"))));
        const QString folder = root.filePath(QStringLiteral("app/translations"));
        for (const QString& language : {QStringLiteral("../../elsewhere"), root.filePath(QStringLiteral("elsewhere"))}) {
            QTranslator program, toolkit;
            QCOMPARE(startup::installTranslators(*qApp, language, folder, program, toolkit), 0);
            QCOMPARE(QCoreApplication::translate("AppWindow", "Refresh"), QStringLiteral("Refresh"));
            QCOMPARE(cancelButtonText(), QStringLiteral("Cancel"));
            QCoreApplication::removeTranslator(&program);
            QCoreApplication::removeTranslator(&toolkit);
        }
    }

    void theFormsFontsAreMappedToTheirMetricTwin()
    {
        for (const char* family : {"Arial", "MS Shell Dlg 2"})
            QCOMPARE(QFontInfo(QFont(QString::fromLatin1(family), 8)).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Liberation Sans"));
    }

    void focusFramesAreNeverDrawn()
    {
        QVERIFY(dynamic_cast<NoFocusStyle*>(QApplication::style()));
        NoFocusStyle style;
        std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        QVERIFY(windows);
        // The plain style draws a focus frame where ours draws nothing...
        QVERIFY(!allWhite(drawn(windows.get(), QStyle::PE_FrameFocusRect)));
        QVERIFY(allWhite(drawn(&style, QStyle::PE_FrameFocusRect)));
        // ...and every other element as the plain style does.
        QCOMPARE(drawn(&style, QStyle::PE_IndicatorCheckBox), drawn(windows.get(), QStyle::PE_IndicatorCheckBox));
        QCOMPARE(drawn(&style, QStyle::PE_PanelButtonCommand), drawn(windows.get(), QStyle::PE_PanelButtonCommand));
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
