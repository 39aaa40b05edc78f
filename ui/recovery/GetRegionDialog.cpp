#include "ui/recovery/GetRegionDialog.h"

#include "ui/DisplayNames.h"
#include "ui_GetRegionDialog.h"

#include <QRegExpValidator>
#include <QSignalBlocker>

namespace {

// Empty or unreadable text counts as 0.
quint64 numberIn(const QLineEdit* edit)
{
    return edit->text().toULongLong();
}

} // namespace

GetRegionDialog::GetRegionDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui::GetRegionDialog)
{
    m_ui->setupUi(this);
    m_ui->StartLineEdit->setText(QStringLiteral("0"));
    m_ui->SizeLineEdit->setText(QStringLiteral("1"));
    // "0" alone, or up to 14 digits without a leading zero; the same rule as the tab's scan range.
    auto* validator = new QRegExpValidator(QRegExp(QStringLiteral("[0]|[1-9][0-9]\\d{0,12}")), this);
    m_ui->StartLineEdit->setValidator(validator);
    m_ui->SizeLineEdit->setValidator(validator);
    // Nothing to create until a drive with sectors is given.
    m_ui->CreateRegionPushButton->setEnabled(false);

    connect(m_ui->CreateRegionPushButton, &QPushButton::clicked, this, &GetRegionDialog::m_create);
    connect(m_ui->CancelRegionPushButton, &QPushButton::clicked, this, &GetRegionDialog::reject);
    connect(m_ui->StartLineEdit, &QLineEdit::textChanged, this, &GetRegionDialog::m_updateRange_v);
    connect(m_ui->SizeLineEdit, &QLineEdit::textChanged, this, &GetRegionDialog::m_updateRange_v);
}

GetRegionDialog::~GetRegionDialog() = default;

void GetRegionDialog::m_setDriveSize_v(quint64 sectors)
{
    m_driveSize_u64 = sectors;
    m_ui->RegionSizeLabel->setText(
        tr("Drive size: %1 Sectors (%2)").arg(sectors).arg(displaynames::sizeText(sectors * 512)));
    m_ui->CreateRegionPushButton->setEnabled(sectors > 0);
    m_ui->StartLineEdit->setText(QStringLiteral("0"));
    m_ui->SizeLineEdit->setText(QString::number(sectors));
}

quint64 GetRegionDialog::m_getStartSector_u64() const
{
    return numberIn(m_ui->StartLineEdit);
}

quint64 GetRegionDialog::m_getSectorCount_u64() const
{
    return numberIn(m_ui->SizeLineEdit);
}

void GetRegionDialog::m_create()
{
    if (m_driveSize_u64 > 0)
        accept();
}

void GetRegionDialog::m_updateRange_v(const QString&)
{
    const quint64 n = m_driveSize_u64;
    // With no sectors there is no range to keep the fields in (N - 1 would wrap around).
    if (n == 0)
        return;
    // The corrections below must not run this again.
    const QSignalBlocker blockStart(m_ui->StartLineEdit);
    const QSignalBlocker blockSize(m_ui->SizeLineEdit);
    quint64 start = numberIn(m_ui->StartLineEdit);
    quint64 size = numberIn(m_ui->SizeLineEdit);
    if (start >= n) {
        start = n - 1;
        m_ui->StartLineEdit->setText(QString::number(start));
        size = 1;
        m_ui->SizeLineEdit->setText(QStringLiteral("1"));
    } else if (size == 0) {
        size = 1;
        m_ui->SizeLineEdit->setText(QStringLiteral("1"));
    }
    if (size > n || start + size > n)
        m_ui->SizeLineEdit->setText(QString::number(n - start));
}
