// The filter dialog: which fields each size and date type shows, what the getters hand back,
// and the Filter button's switch (a press while the filter is on turns it off without the
// dialog; the next press opens the dialog with the last entries).

#include "tests/uicommon/WindowHarness.h"
#include "ui/recovery/ElemsSortModel.h"
#include "ui/recovery/FilterDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

class FilterDialogTest : public QObject {
    Q_OBJECT

    template <typename T>
    static T* child(QWidget& w, const char* name)
    {
        return w.findChild<T*>(QLatin1String(name));
    }

    // Presses the button once the dialog has opened (exec runs its own loop).
    static void pressWhenShown(FilterDialog& dialog, const char* button)
    {
        QTimer::singleShot(0, &dialog, [&dialog, button] {
            QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton);
        });
    }

private slots:
    void fieldsFollowTheType_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("second");
        QTest::newRow("All") << 0 << false << false;
        QTest::newRow("Equal to / On") << 1 << true << false;
        QTest::newRow("Larger than / Before") << 3 << true << false;
        QTest::newRow("Between") << 4 << true << true;
    }
    void fieldsFollowTheType()
    {
        QFETCH(int, index);
        QFETCH(bool, first);
        QFETCH(bool, second);
        FilterDialog dialog;
        dialog.show();
        child<QComboBox>(dialog, "SizeComboBox")->setCurrentIndex(index);
        child<QComboBox>(dialog, "DateComboBox")->setCurrentIndex(index);
        QCOMPARE(child<QSpinBox>(dialog, "SizeSpinBox1")->isVisible(), first);
        QCOMPARE(child<QLabel>(dialog, "SepLabel1")->isVisible(), second);
        QCOMPARE(child<QSpinBox>(dialog, "SizeSpinBox2")->isVisible(), second);
        QCOMPARE(child<QDateEdit>(dialog, "DateEdit1")->isVisible(), first);
        QCOMPARE(child<QLabel>(dialog, "SepLabel2")->isVisible(), second);
        QCOMPARE(child<QDateEdit>(dialog, "DateEdit2")->isVisible(), second);
    }

    void freshDialogOffersEverythingAndToday()
    {
        FilterDialog dialog;
        QCOMPARE(dialog.m_getName_QS(), QStringLiteral("*"));
        QCOMPARE(dialog.m_getMatchCase_u8(), quint8(0));
        QCOMPARE(dialog.m_getSizeFilterType_u32(), quint32(SIZE_FILTER_ALL));
        QCOMPARE(dialog.m_getDateFilterType_u32(), quint32(DATE_FILTER_ALL));
        QCOMPARE(dialog.m_getDateFrom(), QDate::currentDate());
        QCOMPARE(dialog.m_getDateTo(), QDate::currentDate());
        QCOMPARE(child<QSpinBox>(dialog, "SizeSpinBox2")->maximum(), 2147483647);
        QCOMPARE(dialog.size(), QSize(480, 280));
    }

    void filterButtonSwitches()
    {
        FilterDialog dialog;
        ElemsSortModel model;
        child<QLineEdit>(dialog, "NameLineEdit")->setText(QStringLiteral("*.jpg"));
        child<QCheckBox>(dialog, "MatchCaseCheckBox")->setChecked(true);
        child<QComboBox>(dialog, "SizeComboBox")->setCurrentIndex(SIZE_FILTER_BETWEEN);
        child<QSpinBox>(dialog, "SizeSpinBox1")->setValue(2147483647);
        child<QSpinBox>(dialog, "SizeSpinBox2")->setValue(3);
        child<QComboBox>(dialog, "DateComboBox")->setCurrentIndex(DATE_FILTER_AFTER);
        child<QDateEdit>(dialog, "DateEdit1")->setDate(QDate(2021, 6, 7));

        // Cancelled: the filter stays off.
        pressWhenShown(dialog, "CancelPushButton");
        dialog.m_toggleFilter_v(&model);
        QCOMPARE(model.m_isFilterEnabled_u8(), quint8(0));

        // Accepted: on, with the dialog's values (sizes in bytes, the largest KB count too).
        pressWhenShown(dialog, "OkPushButton");
        dialog.m_toggleFilter_v(&model);
        QCOMPARE(model.m_isFilterEnabled_u8(), quint8(1));
        const ElemFilter& f = model.m_filter();
        QCOMPARE(f.m_name, QStringLiteral("*.jpg"));
        QCOMPARE(f.m_nameRegExp.caseSensitivity(), Qt::CaseSensitive);
        QCOMPARE(f.m_sizeFrom_u64, quint64(3) * 1024);
        QCOMPARE(f.m_sizeTo_u64, quint64(2147483647) * 1024);
        QCOMPARE(f.m_dateFilter_u32, quint32(DATE_FILTER_AFTER));
        QCOMPARE(f.m_dateFrom, QDate(2021, 6, 7));

        // The next press turns it off without the dialog (no button is pressed for it).
        dialog.m_toggleFilter_v(&model);
        QCOMPARE(model.m_isFilterEnabled_u8(), quint8(0));
        QVERIFY(!dialog.isVisible());
        // The dialog kept the entries for the next opening.
        QCOMPARE(dialog.m_getName_QS(), QStringLiteral("*.jpg"));
    }

    // A press dragged off OK or Cancel ends nothing.
    void buttonsActOnAClickOnly()
    {
        for (const char* name : {"OkPushButton", "CancelPushButton"}) {
            FilterDialog dialog;
            dialog.show();
            windowtest::pressAndDragOff(child<QPushButton>(dialog, name));
            QVERIFY2(dialog.isVisible(), name);
        }
    }
};

QTEST_MAIN(FilterDialogTest)
#include "tst_filterdialog.moc"
