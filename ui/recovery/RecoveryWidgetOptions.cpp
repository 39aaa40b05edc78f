// Scan options of the Data Recovery tab: the wizard presets, the advanced panel, the sector
// range, and the settings kept between runs.
#include "ui/recovery/RecoveryWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "ui/recovery/RecoveryWidgetInternals.h"
#include "ui_RecoveryWidget.h"

#include <QPropertyAnimation>
#include <QSettings>

using namespace recoveryinternal;

namespace {

// m_readSettings_v and m_writeSettings_v both pass this as the organisation, so they open the same
// store. Changing it would leave the values already saved behind.
QString settingsOrganisation()
{
    return QStringLiteral("Halvorine");
}

} // namespace

// Restores the log switch and hands it straight to the engine, so it takes effect without a pass
// through m_applyScanOptions_v, which does nothing while an operation runs. With nothing stored
// yet, logging is on.
void RecoveryWidget::m_readSettings_v()
{
    QSettings settings(settingsOrganisation(), QStringLiteral("Halvorine"));
    const bool logs = settings.value(QStringLiteral("Logs"), true).toBool();
    m_ui->LogCheckBox->setChecked(logs);
    // Without an engine the check box alone holds the value, and m_applyScanOptions_v passes it on
    // later.
    if (m_hwInterface)
        m_hwInterface->m_setLogEnabled_v(logs ? 1 : 0);
}

// Stores the state of the option widgets as they stand, not what the engine was last given: a
// change made while an operation runs is saved too. Scan types use the engine's own coding, 0 for
// the simple scan and 1 otherwise.
void RecoveryWidget::m_writeSettings_v()
{
    QSettings settings(settingsOrganisation(), QStringLiteral("Halvorine"));
    settings.setValue(QStringLiteral("DriveScanType"), m_ui->driveSimpleScanRadioButton->isChecked() ? 0 : 1);
    settings.setValue(QStringLiteral("Logs"), m_ui->LogCheckBox->isChecked());
    // The group prefixes its keys, so the first one is stored as "PartTypes/NTFS". Each beginGroup
    // needs its endGroup before the next ungrouped key, or UseFatCopy would end up inside
    // PartTypes.
    settings.beginGroup(QStringLiteral("PartTypes"));
    settings.setValue(QStringLiteral("NTFS"), m_ui->NTFSCheckBox->isChecked());
    settings.setValue(QStringLiteral("EXFAT"), m_ui->EXFATCheckBox->isChecked());
    settings.setValue(QStringLiteral("FAT32"), m_ui->FAT32CheckBox->isChecked());
    settings.setValue(QStringLiteral("FAT16"), m_ui->FAT16CheckBox->isChecked());
    settings.setValue(QStringLiteral("FAT12"), m_ui->FAT12CheckBox->isChecked());
    settings.endGroup();
    settings.setValue(QStringLiteral("UseFatCopy"), m_ui->FATCopyCheckBox->isChecked());
    settings.setValue(QStringLiteral("UseMFTMirr"), m_ui->MFTMirrCheckBox->isChecked());
    settings.setValue(QStringLiteral("PartScanType"), m_ui->partSimpleScanRadioButton->isChecked() ? 0 : 1);
    settings.beginGroup(QStringLiteral("FilesTypes"));
    settings.setValue(QStringLiteral("Deleted"), m_ui->deletedCheckBox->isChecked());
    settings.setValue(QStringLiteral("ReadOnly"), m_ui->readOnlyCheckBox->isChecked());
    settings.setValue(QStringLiteral("Hidden"), m_ui->hiddenCheckBox->isChecked());
    settings.setValue(QStringLiteral("System"), m_ui->systemCheckBox->isChecked());
    settings.setValue(QStringLiteral("RAWPart"), m_ui->rawPartCheckBox->isChecked());
    settings.setValue(QStringLiteral("RAWHDD"), m_ui->rawHDDCheckBox->isChecked());
    settings.endGroup();
}

// ---------------------------------------------------------------------------------------
// Options

void RecoveryWidget::m_applyScanOptions_v()
{
    // Options belong to the next operation: a running one keeps those it started with.
    if (!m_hwInterface || m_isBusy_b())
        return;
    HardwareInterface* hw = m_hwInterface;
    const Ui::RecoveryWidget& ui = *m_ui;
    hw->m_setLogEnabled_v(ui.LogCheckBox->isChecked());
    // The simple radio button decides alone: 0 when it is checked, 1 in every other case.
    hw->m_setDriveScanType_v(ui.driveSimpleScanRadioButton->isChecked() ? 0 : 1);
    hw->m_setPartScanType_v(ui.partSimpleScanRadioButton->isChecked() ? 0 : 1);
    hw->m_setUseFatCopy_v(ui.FATCopyCheckBox->isChecked());
    hw->m_setUseMftMirror_v(ui.MFTMirrCheckBox->isChecked());
    // Built from zero on each call, so a box that was unticked drops its flag. After the default
    // partition preset, for example, the read-only, hidden, system and deleted flags are set and
    // FILTER_RAW_PARTITION is not.
    quint16 filter = 0;
    if (ui.readOnlyCheckBox->isChecked())
        filter |= FILTER_READONLY;
    if (ui.hiddenCheckBox->isChecked())
        filter |= FILTER_HIDDEN;
    if (ui.systemCheckBox->isChecked())
        filter |= FILTER_SYSTEM;
    if (ui.deletedCheckBox->isChecked())
        filter |= FILTER_DELETED;
    // The RAW choices for a partition and for a whole drive travel in the same word as the
    // attribute flags, so both are sent whichever scan comes next.
    if (ui.rawPartCheckBox->isChecked())
        filter |= FILTER_RAW_PARTITION;
    if (ui.rawHDDCheckBox->isChecked())
        filter |= FILTER_RAW_DRIVE;
    hw->m_setElemFilter_v(filter);
    // One bit per file system to look for; with only NTFS and exFAT ticked the mask is FS_NTFS |
    // FS_EXFAT, and with no box ticked it is 0.
    quint16 mask = 0;
    if (ui.FAT12CheckBox->isChecked())
        mask |= FS_FAT12;
    if (ui.FAT16CheckBox->isChecked())
        mask |= FS_FAT16;
    if (ui.FAT32CheckBox->isChecked())
        mask |= FS_FAT32;
    if (ui.NTFSCheckBox->isChecked())
        mask |= FS_NTFS;
    if (ui.EXFATCheckBox->isChecked())
        mask |= FS_EXFAT;
    hw->m_setFsMask_v(mask);
}

namespace {

// The index is the preset: 0 default, 1 deleted, 2 enhanced. The preset slots and
// m_animationFinished both rely on this order. The macro only marks the text for translation and
// tr() looks it up when shown, so the context here must stay the class name.
const char* const PART_DETAILS[] = {
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "The default scan searches the whole partition for the entries of the file system found "
                      "on it (FAT / NTFS / exFAT). These entries are kept and the program tries to rebuild the "
                      "folder tree from them. All deleted elements are included in the results as well.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "This scan simply walks the partition's folders one by one. If the folder structure is "
                      "damaged, the program rebuilds the tree from the entries it can still reach only. "
                      "However, because it reads only a small part of the partition, it is much faster than the "
                      "advanced scans. This scan is useful only for restoring elements deleted in the system.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "The enhanced scan searches the whole partition for the entries of the file system found "
                      "on it, and also for RAW file headers. It is slow but gives the best results: even where "
                      "the entries of elements are completely erased, the program can recover part of the "
                      "user's data by saving RAW files.</p>"),
};

// Same scheme for the whole-drive presets: 0 default, 1 fast, 2 enhanced.
const char* const DRIVE_DETAILS[] = {
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "By default the program searches for all possible partition entries and tries to rebuild "
                      "a file system even where it was partly erased. The RAW search is not included: it takes "
                      "long and, because files are fragmented, in most cases it recovers data only partly.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "In this mode the program searches only for valid partition entries that were lost, for "
                      "example because the first sector of the drive (MBR) was damaged or overwritten. It is "
                      "faster than the other scans but finds less, so it is less reliable.</p>"),
    QT_TRANSLATE_NOOP("RecoveryWidget",
                      "<p align=\"center\" style=\"font-weight:bold;\">Scan details:</p><p>"
                      "This scan searches for all possible partition entries and tries to rebuild a file system "
                      "even where it was partly erased. In addition, the program searches the drive for RAW "
                      "file headers. It is the slowest scan, but besides a thorough search for partition "
                      "entries and the rebuilding of damaged ones, it also finds files of known types. That "
                      "makes it possible to recover part of the user's data even when no working partition can "
                      "be found.</p>"),
};

} // namespace

// One wizard preset: scan type, the boxes always checked, the RAW box; then the options reach
// the engine, and the closed panel shows the preset's details.
void RecoveryWidget::m_applyPreset_v(QRadioButton* type, std::initializer_list<QCheckBox*> boxes, QCheckBox* raw,
                                     bool rawChecked, bool rawEnabled, QLabel* info, const char* details)
{
    // The scan type goes first. A slot that answers the radio button by enabling or disabling the
    // RAW box, as m_simplePartToogled does, is then overruled by the setEnabled call below.
    type->setChecked(true);
    // Boxes are only ever ticked here, never cleared; those not in the list keep the user's
    // choice.
    for (QCheckBox* box : boxes)
        box->setChecked(true);
    raw->setChecked(rawChecked);
    raw->setEnabled(rawEnabled);
    // Comes after every widget is set, because it reads the widgets rather than the arguments.
    // While an operation runs it returns at once, and the engine keeps its old options.
    m_applyScanOptions_v();
    // An empty label means the advanced panel is open, since m_showHideAdvanced clears the text on
    // opening. The label is then left empty, and m_animationFinished fills it once the panel has
    // closed.
    if (!info->text().isEmpty())
        info->setText(tr(details));
}

// A radio button also signals when it loses its check, so only the gain applies a preset. This one
// takes the advanced scan with RAW off but still available to the user.
void RecoveryWidget::m_defaultPartToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->partAdvancedScanRadioButton, {m_ui->deletedCheckBox, m_ui->readOnlyCheckBox, m_ui->hiddenCheckBox, m_ui->systemCheckBox}, m_ui->rawPartCheckBox, false, true, m_ui->InfoLabel, PART_DETAILS[0]);
}

// The simple scan walks folders only, so RAW is cleared as well as disabled: a disabled box that
// stayed ticked would still count in m_applyScanOptions_v.
void RecoveryWidget::m_deletedPartToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->partSimpleScanRadioButton, {m_ui->deletedCheckBox, m_ui->readOnlyCheckBox, m_ui->hiddenCheckBox, m_ui->systemCheckBox}, m_ui->rawPartCheckBox, false, false, m_ui->InfoLabel, PART_DETAILS[1]);
}

// Differs from the default preset only in that RAW starts ticked.
void RecoveryWidget::m_enchancedPartToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->partAdvancedScanRadioButton, {m_ui->deletedCheckBox, m_ui->readOnlyCheckBox, m_ui->hiddenCheckBox, m_ui->systemCheckBox}, m_ui->rawPartCheckBox, true, true, m_ui->InfoLabel, PART_DETAILS[2]);
}

// The drive presets tick the FAT copy and MFT mirror boxes instead of the file attribute ones, and
// write to the second details label.
void RecoveryWidget::m_defaultHDDToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->driveAdvancedScanRadioButton, {m_ui->FATCopyCheckBox, m_ui->MFTMirrCheckBox}, m_ui->rawHDDCheckBox, false, true, m_ui->InfoLabel_2, DRIVE_DETAILS[0]);
}

void RecoveryWidget::m_fastHDDToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->driveSimpleScanRadioButton, {m_ui->FATCopyCheckBox, m_ui->MFTMirrCheckBox}, m_ui->rawHDDCheckBox, false, false, m_ui->InfoLabel_2, DRIVE_DETAILS[1]);
}

void RecoveryWidget::m_enchancedHDDToogled(bool checked)
{
    if (checked)
        m_applyPreset_v(m_ui->driveAdvancedScanRadioButton, {m_ui->FATCopyCheckBox, m_ui->MFTMirrCheckBox}, m_ui->rawHDDCheckBox, true, true, m_ui->InfoLabel_2, DRIVE_DETAILS[2]);
}

// Changes only whether the RAW box can be used; its tick stays as it was, and so do the engine's
// options.
void RecoveryWidget::m_simplePartToogled(bool checked)
{
    if (checked)
        m_ui->rawPartCheckBox->setEnabled(false);
}

void RecoveryWidget::m_advancedPartToogled(bool checked)
{
    if (checked)
        m_ui->rawPartCheckBox->setEnabled(true);
}

void RecoveryWidget::m_simpleHDDToogled(bool checked)
{
    if (checked)
        m_ui->rawHDDCheckBox->setEnabled(false);
}

void RecoveryWidget::m_advancedHDDToogled(bool checked)
{
    if (checked)
        m_ui->rawHDDCheckBox->setEnabled(true);
}

// Writes both edits as one change. Without the blockers, going from 0–99 to 2048–4095 would signal
// while the edits read 2048 and 99, and a slot such as m_updateRange_v could correct a range that
// is only half written.
void RecoveryWidget::m_setRangeTexts_v(quint64 start, quint64 last)
{
    const QSignalBlocker blockStart(m_ui->startLineEdit);
    const QSignalBlocker blockEnd(m_ui->endLineEdit);
    m_ui->startLineEdit->setText(QString::number(start));
    m_ui->endLineEdit->setText(QString::number(last));
}

// Corrects what was typed so that start <= end <= last sector of the source. The argument is
// ignored, since both edits have to be read together.
void RecoveryWidget::m_updateRange_v(const QString&)
{
    // The edits hold the first and the last sector searched, both included.
    if (m_rangeEnd_u64 <= m_rangeStart_u64)
        return; // no source, or one without sectors: nothing to measure against
    // Turns the exclusive end into the last sector shown: a source of 1000 sectors starting at 0
    // gives 999. The check above guarantees the subtraction cannot wrap.
    const quint64 last = m_rangeEnd_u64 - 1;
    const QString startText = m_ui->startLineEdit->text();
    const QString endText = m_ui->endLineEdit->text();
    // Text that is empty or no valid number converts to 0.
    quint64 start = startText.toULongLong();
    quint64 end = endText.toULongLong();
    const quint64 oldStart = start, oldEnd = end;
    // Has to be caught before the limits below: an empty end converts to 0, which would pull the
    // start down to 0 as well.
    if (endText.isEmpty()) {
        // No last sector: the whole source again.
        start = m_rangeStart_u64;
        end = last;
    }
    // A start past the source leaves one sector, the last: with last 999, a start of 5000 gives
    // 999–999.
    if (start > last)
        start = end = last;
    if (end > last)
        end = last;
    // Runs after the end has been limited. With last 999, a typed 600–300 becomes 300–300: the end
    // is kept and the start gives way.
    if (start > end)
        start = end;
    const QSignalBlocker blockStart(m_ui->startLineEdit);
    const QSignalBlocker blockEnd(m_ui->endLineEdit);
    // Only a corrected value is written back, because setText moves the cursor to the end and
    // would disturb someone still typing.
    if (start != oldStart)
        m_ui->startLineEdit->setText(QString::number(start));
    // The empty case is tested separately: on a source whose only sector is 0, the corrected end
    // equals the 0 read from the empty edit, which would otherwise stay blank.
    if (end != oldEnd || endText.isEmpty())
        m_ui->endLineEdit->setText(QString::number(end));
}

// Slides the advanced panel open or closed over 700 ms. No flag is kept: the box's minimum height
// is the state, and exactly PANEL_CLOSED means closed.
void RecoveryWidget::m_showHideAdvanced()
{
    auto* animation = new QPropertyAnimation(m_ui->advancedGroupBox, "minimumHeight");
    animation->setDuration(700);
    animation->setEasingCurve(QEasingCurve::Linear);
    if (m_ui->advancedGroupBox->minimumHeight() == PANEL_CLOSED) {
        m_ui->showHidePushButton->setStyleSheet(QStringLiteral("background-image: url(:/Resources/hide_arrow.png)"));
        animation->setStartValue(PANEL_CLOSED);
        animation->setEndValue(PANEL_OPEN);
        // Clearing the details makes room for the options and also tells m_applyPreset_v that the
        // panel is open.
        m_ui->InfoLabel->setText(QString());
        m_ui->InfoLabel_2->setText(QString());
    } else {
        m_ui->showHidePushButton->setStyleSheet(QStringLiteral("background-image: url(:/Resources/show_arrow.png)"));
        animation->setStartValue(PANEL_OPEN);
        animation->setEndValue(PANEL_CLOSED);
        // The contents go before the panel shrinks; on opening they appear only when
        // m_animationFinished finds the panel at full height.
        m_ui->optionsStackedWidget->hide();
        m_ui->LogCheckBox->hide();
    }
    connect(animation, &QPropertyAnimation::finished, this, &RecoveryWidget::m_animationFinished);
    // The animation has no parent, so this policy is what frees it, once it has stopped.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Serves both directions and tells them apart by the height reached: anything but PANEL_CLOSED is
// an opened panel, whose options are now shown.
void RecoveryWidget::m_animationFinished()
{
    if (m_ui->advancedGroupBox->minimumHeight() != PANEL_CLOSED) {
        m_ui->optionsStackedWidget->show();
        m_ui->LogCheckBox->show();
        return;
    }
    m_ui->optionsStackedWidget->hide();
    m_ui->LogCheckBox->hide();
    // The preset may have changed while the panel was open and the label empty, so the text is
    // chosen afresh from the checked button.
    if (m_ui->DefaultPartRadioButton->isChecked())
        m_ui->InfoLabel->setText(tr(PART_DETAILS[0]));
    else if (m_ui->DeletedPartRadioButton->isChecked())
        m_ui->InfoLabel->setText(tr(PART_DETAILS[1]));
    else if (m_ui->EnchancedPartRadioButton->isChecked())
        m_ui->InfoLabel->setText(tr(PART_DETAILS[2]));
    // The drive label is filled independently of the partition one, as opening the panel cleared
    // both.
    if (m_ui->DefaultHDDRadioButton->isChecked())
        m_ui->InfoLabel_2->setText(tr(DRIVE_DETAILS[0]));
    else if (m_ui->FastHDDRadioButton->isChecked())
        m_ui->InfoLabel_2->setText(tr(DRIVE_DETAILS[1]));
    else if (m_ui->EnchancedHDDRadioButton->isChecked())
        m_ui->InfoLabel_2->setText(tr(DRIVE_DETAILS[2]));
}
