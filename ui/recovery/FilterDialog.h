#pragma once
// The filter of the element table: a name pattern, a size condition on files and a date
// condition, asked in a modal dialog that keeps the user's last entries between openings.

#include <QDate>
#include <QDialog>

#include <memory>

class ElemsSortModel;

namespace Ui {
class FilterDialog;
}

class FilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit FilterDialog(QWidget* parent = nullptr);
    ~FilterDialog() override;

    QString m_getName_QS() const;
    quint8 m_getMatchCase_u8() const;
    quint32 m_getSizeFilterType_u32() const;
    quint64 m_getSizeFrom_u64() const; // KB
    quint64 m_getSizeTo_u64() const;   // KB
    quint32 m_getDateFilterType_u32() const;
    QDate m_getDateFrom() const;
    QDate m_getDateTo() const;

    // The Filter button, a switch: a filter that is on goes off; otherwise the dialog runs and,
    // when accepted, its values go into `model` with the filter on. The caller refills the
    // table afterwards in every case.
    void m_toggleFilter_v(ElemsSortModel* model);

    // The fields of a size or date row for the combo box index: none for "All", both with
    // their separator for "Between", the first alone otherwise.
    static void m_showRangeFields_v(int index, QWidget* first, QWidget* separator, QWidget* second);

public slots:
    void m_dateFilterChanged(int index);
    void m_sizeFilterChanged(int index);

private:
    std::unique_ptr<Ui::FilterDialog> m_ui;
};
