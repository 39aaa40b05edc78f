/*
 * Turns the widgets of a form into the filter settings of an ElemsSortModel. The combo box signals
 * only show or hide the range fields; nothing reaches the model while the user types. The toggle
 * method runs the dialog and, once it is accepted, reads the widgets through the getters and
 * passes the values on in one call.
 */
#include "ui/recovery/FilterDialog.h"

#include "ui/recovery/ElemsSortModel.h"
#include "ui_FilterDialog.h"

FilterDialog::FilterDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui::FilterDialog)
{
    m_ui->setupUi(this);
    setModal(true);
    // The index signals are not connected yet, so the starting visibility is set by hand.
    m_showRangeFields_v(SIZE_FILTER_ALL, m_ui->SizeSpinBox1, m_ui->SepLabel1, m_ui->SizeSpinBox2);
    m_showRangeFields_v(DATE_FILTER_ALL, m_ui->DateEdit1, m_ui->SepLabel2, m_ui->DateEdit2);
    m_ui->DateEdit1->setDate(QDate::currentDate());
    m_ui->DateEdit2->setDate(QDate::currentDate());

    connect(m_ui->SizeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterDialog::m_sizeFilterChanged);
    connect(m_ui->DateComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FilterDialog::m_dateFilterChanged);
    connect(m_ui->OkPushButton, &QPushButton::clicked, this, &FilterDialog::accept);
    connect(m_ui->CancelPushButton, &QPushButton::clicked, this, &FilterDialog::reject);
}

// Defaulted here, where Ui::FilterDialog is a complete type, because the unique_ptr has to delete
// it.
FilterDialog::~FilterDialog() = default;

void FilterDialog::m_showRangeFields_v(int index, QWidget* first, QWidget* separator, QWidget* second)
{
    // Date rows are tested against the size constants too, so "All" and "Between" must have the
    // same index in both combo boxes.
    first->setVisible(index != SIZE_FILTER_ALL);
    separator->setVisible(index == SIZE_FILTER_BETWEEN);
    second->setVisible(index == SIZE_FILTER_BETWEEN);
}

void FilterDialog::m_sizeFilterChanged(int index)
{
    m_showRangeFields_v(index, m_ui->SizeSpinBox1, m_ui->SepLabel1, m_ui->SizeSpinBox2);
}

void FilterDialog::m_dateFilterChanged(int index)
{
    m_showRangeFields_v(index, m_ui->DateEdit1, m_ui->SepLabel2, m_ui->DateEdit2);
}

QString FilterDialog::m_getName_QS() const
{
    return m_ui->NameLineEdit->text();
}

quint8 FilterDialog::m_getMatchCase_u8() const
{
    return m_ui->MatchCaseCheckBox->isChecked() ? 1 : 0;
}

quint32 FilterDialog::m_getSizeFilterType_u32() const
{
    // The index itself is the filter code, so the order of the entries in the form must match the
    // SIZE_FILTER_ values.
    return quint32(m_ui->SizeComboBox->currentIndex());
}

quint64 FilterDialog::m_getSizeFrom_u64() const
{
    return quint64(m_ui->SizeSpinBox1->value());
}

quint64 FilterDialog::m_getSizeTo_u64() const
{
    return quint64(m_ui->SizeSpinBox2->value());
}

quint32 FilterDialog::m_getDateFilterType_u32() const
{
    return quint32(m_ui->DateComboBox->currentIndex());
}

QDate FilterDialog::m_getDateFrom() const
{
    return m_ui->DateEdit1->date();
}

QDate FilterDialog::m_getDateTo() const
{
    return m_ui->DateEdit2->date();
}

void FilterDialog::m_toggleFilter_v(ElemsSortModel* model)
{
    if (model->m_isFilterEnabled_u8()) {
        model->m_setFilterEnabled_v(false);
        return;
    }
    // Cancelling returns before the model is touched, so the filter stays off, though the widgets
    // keep what was typed.
    if (exec() != QDialog::Accepted)
        return;
    model->m_setFilterEnabled_v(true);
    model->m_setFilter_v(m_getName_QS(), m_getMatchCase_u8() != 0, m_getSizeFilterType_u32(), m_getSizeFrom_u64(),
                         m_getSizeTo_u64(), m_getDateFilterType_u32(), m_getDateFrom(), m_getDateTo());
}
