/*
 * Supplies the display work of a copy tab as free functions: column widths, progress, result notes
 * and drive facts, plus the tests that tell whether a record pointer still belongs to the engine.
 * Widgets, records and texts come in as arguments, so nothing is kept here between calls except
 * the resize filter, which lives as long as its view. For a copy, keepEnd records how the thread
 * ended, and resultNotes turns a result code and byte count together with the thread's counters
 * into the lines showResult displays.
 */
#include "ui/copy/CopyTabHelpers.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/drive/ImageThread.h"
#include "ui/DisplayNames.h"
#include "ui/TimeLeft.h"

#include <algorithm>
#include <cerrno>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QEvent>
#include <QTabWidget>
#include <QTreeView>

namespace copytab {

namespace {

constexpr quint64 SECTOR_SIZE = 512;
// Sectors of one cylinder in the fixed 255-head, 63-sector translation.
constexpr quint64 CYLINDER_SECTORS = 255 * 63;

void setPartitionRowsVisible(const FactLabels& labels, bool visible)
{
    labels.partSizeCaption->setVisible(visible);
    labels.partSize->setVisible(visible);
}

// Event filter that reapplies the column shares at each resize of its view. The view is its
// parent, so it is deleted with the view and m_view cannot outlive it.
class ColumnShares : public QObject {
public:
    ColumnShares(QTreeView* view, QList<int> percents) : QObject(view), m_view(view), m_percents(std::move(percents))
    {
        view->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::Resize)
            applyColumnShares(m_view, m_percents);
        // False lets the view handle the resize itself as well.
        return false;
    }

private:
    QTreeView* m_view;
    QList<int> m_percents;
};

} // namespace

// With a width of 1000 and shares of 50, 15 and 15, the second column gets 150. If its header
// needs 180, the extra 30 are borrowed and the first column gets 500 - 30 = 470. The first column
// is set last because it needs the whole sum, and it never becomes narrower than its own header.
void applyColumnShares(QTreeView* view, const QList<int>& percents)
{
    const int width = view->width();
    // A share too narrow for its header (a translated title is often longer) takes what the
    // title needs from the first column.
    int borrowed = 0;
    for (int column = 1; column < percents.size(); ++column) {
        const int share = width * percents[column] / 100;
        const int needed = qMax(share, view->header()->sectionSizeHint(column));
        borrowed += needed - share;
        view->setColumnWidth(column, needed);
    }
    if (!percents.isEmpty())
        view->setColumnWidth(0, qMax(width * percents[0] / 100 - borrowed, view->header()->sectionSizeHint(0)));
}

void keepColumnShares(QTreeView* view, const QList<int>& percents)
{
    // Not a leak: the filter makes itself a child of the view. Each call adds another filter, so
    // one call per view is enough.
    new ColumnShares(view, percents);
    applyColumnShares(view, percents);
}

void setProgressVisible(const ProgressWidgets& widgets, bool visible)
{
    // The casts give the list one element type; the members are pointers to different widget
    // classes.
    for (QWidget* w : {static_cast<QWidget*>(widgets.sector), static_cast<QWidget*>(widgets.timeCaption),
                       static_cast<QWidget*>(widgets.time), static_cast<QWidget*>(widgets.bar),
                       static_cast<QWidget*>(widgets.cancel)})
        w->setVisible(visible);
}

void showProgress(const ProgressWidgets& widgets, const QString& sectorText, quint32 percent, quint64 sectorsDone,
                  quint64 totalSectors, const ImageThread& thread)
{
    widgets.sector->setText(sectorText.arg(sectorsDone).arg(totalSectors));
    widgets.bar->setValue(int(percent));
    // The minimum keeps the unsigned subtraction from wrapping: with 1008 sectors done of 1000, 0
    // are left and the time reads 00:00:01.
    const quint64 sectorsLeft = totalSectors - std::min(totalSectors, sectorsDone);
    widgets.time->setText(timeLeftText(thread.m_getStartTime().elapsed(), totalSectors, sectorsLeft));
}

void showResult(QLabel* result, QLabel* notes, const QString& resultText, const QStringList& lines)
{
    result->setText(resultText);
    notes->setText(lines.join(QLatin1Char('\n')));
    notes->setVisible(!lines.isEmpty());
}

// The notes follow a fixed order: the problem text, what an early end did to the destination, the
// faults the result does not already name, and last the bytes left out. A copy without any of
// these gives an empty list.
QStringList resultNotes(quint8 code, quint64 bytesDone, const ImageThread& thread, const QString& problem,
                        const QString& destination, const NoteTexts& texts, const FaultTexts& faultTexts)
{
    QStringList lines;
    if (code != IMAGE_RESULT_OK && !problem.isEmpty())
        lines << problem;
    // A copy that ended early leaves its destination incomplete.
    if (code == IMAGE_RESULT_STOPPED || code == IMAGE_RESULT_DESTINATION_FULL || code == IMAGE_RESULT_SOURCE_GONE) {
        // EFBIG means the file system's size limit was hit rather than its space used up, so that
        // reason is put before the general line.
        if (code == IMAGE_RESULT_DESTINATION_FULL && thread.m_getFullError_i() == EFBIG)
            lines << texts.tooLarge;
        if (code == IMAGE_RESULT_DESTINATION_FULL)
            lines << texts.full.arg(destination);
        else if (thread.m_isDestinationOpened_b())
            lines << texts.incomplete.arg(destination, displaynames::sizeText(thread.m_getWrittenBytes_u64()),
                                          displaynames::sizeText(thread.m_getTotalBytes_u64()));
        else
            lines << texts.untouched.arg(destination);
    }
    // The faults below the one the result names.
    const quint8 faults = thread.m_getFaults_u8();
    // Tells whether a fault is set but is not the one the result code stands for, so no fault is
    // reported twice.
    const auto told = [&](quint8 fault) { return (faults & fault) && copyResult(fault) != code; };
    if (told(COPY_FAULT_FULL))
        lines << faultTexts.destinationFull.arg(thread.m_getWrittenBytes_u64()).arg(thread.m_getTotalBytes_u64());
    if (told(COPY_FAULT_WRITE)) {
        // Example: 10240 bytes done and 9216 written leave 1024 bytes, reported as 2 sectors. With
        // a difference of zero there is no count to give, and the other text is used.
        const quint64 unwritten = missingSectors(bytesDone, thread.m_getWrittenBytes_u64());
        lines << (unwritten != 0 ? faultTexts.unwritten.arg(unwritten) : faultTexts.notReached);
    }
    if (told(COPY_FAULT_READ)) {
        const quint64 unread = missingSectors(bytesDone, thread.m_getReadBytes_u64());
        lines << (unread != 0 ? faultTexts.unread.arg(unread) : faultTexts.sourceEnded);
    }
    if (thread.m_getLeftOutBytes_u64() != 0)
        lines << texts.leftOut.arg(displaynames::sizeText(thread.m_getLeftOutBytes_u64()));
    return lines;
}

// Must be called before the thread starts. STOPPED with 0 bytes stands if the thread ends without
// sending its signal. The direct connection writes *end in the thread that emits, so `end` must
// outlive the thread and be read only after it has ended.
void keepEnd(ImageThread* thread, CopyEnd* end)
{
    *end = CopyEnd{IMAGE_RESULT_STOPPED, 0};
    QObject::connect(
        thread, &ImageThread::m_imageFinished, thread,
        [end](quint8 result, quint64 bytesDone) { *end = CopyEnd{result, bytesDone}; }, Qt::DirectConnection);
}

// The middle tab is left alone. The last one is enabled only when no copy runs and `index` is past
// the first tab.
void blockTabs(QTabWidget* tabs, int index, bool copying)
{
    tabs->setTabEnabled(0, !copying);
    tabs->setTabEnabled(2, index > 0 && !copying);
}

QString countAndSizeText(quint64 count, quint64 bytes)
{
    QString size = displaynames::sizeText(bytes);
    // The non-breaking space keeps a number and its unit on one line when a label wraps.
    return QStringLiteral("%1 (%2)").arg(count).arg(size.replace(QLatin1Char(' '), QChar::Nbsp));
}

QString sectorsText(quint64 sectors) { return countAndSizeText(sectors, sectors * SECTOR_SIZE); }

// Counts from 0x80, as the BIOS numbers hard disks: index 0 gives 0x80 and index 10 gives 0x8A.
// Only the digits are put in upper case, not the 0x.
QString driveNumberText(const DRIVE_INFO& record)
{
    return QStringLiteral("0x") + QString::number(0x80 + int(record.systemIndex_u8), 16).toUpper();
}

// Gives 0 when `part` is as large as `whole` or larger, where the unsigned subtraction would wrap.
quint64 missingSectors(quint64 whole, quint64 part) { return whole > part ? sectorsOf(whole - part) : 0; }

// Rounds up, so 512 bytes are 1 sector and 513 are 2. Adding the remainder separately avoids the
// overflow that adding 511 first could cause near the top of the range.
quint64 sectorsOf(quint64 bytes) { return bytes / SECTOR_SIZE + (bytes % SECTOR_SIZE != 0); }

void showFacts(const FactLabels& labels, const FactCaptions& captions, const DRIVE_INFO& record,
               const DRIVE_INFO* drive, HardwareInterface* hw)
{
    const bool partition = record.driveType_u8 == DRIVE_TYPE_PARTITION;
    // A partition is identified by its drive. If `drive` is null, the four identity labels keep
    // the text they had.
    const DRIVE_INFO* identity = partition ? drive : &record;
    if (identity) {
        labels.model->setText(displaynames::driveName(*identity));
        labels.serial->setText(displaynames::serialText(*identity));
        labels.size->setText(sectorsText(identity->sectorCount_u64));
        labels.number->setText(driveNumberText(*identity));
    }
    // A partition from sector 2048 with 1000 sectors ends at 3047; one with no sectors is shown
    // ending where it starts.
    if (partition) {
        labels.typeCaption->setText(captions.partitionType);
        labels.startCaption->setText(captions.startSector);
        labels.endCaption->setText(captions.endSector);
        labels.type->setText(displaynames::partitionTypeName(hw, record.partType_u16));
        labels.start->setText(QString::number(record.startSector_u64));
        // The partition's last sector, as in the main window's facts panel.
        labels.end->setText(QString::number(record.startSector_u64 + qMax<quint64>(record.sectorCount_u64, 1) - 1));
        labels.partSize->setText(sectorsText(record.sectorCount_u64));
    } else {
        // The same three rows show the geometry of a whole drive. A cylinder has 16065 sectors and
        // a partial one is dropped, so 1000000 sectors give 62.
        labels.typeCaption->setText(captions.cylinders);
        labels.startCaption->setText(captions.heads);
        labels.endCaption->setText(captions.sectors);
        labels.type->setText(QString::number(record.sectorCount_u64 / CYLINDER_SECTORS));
        labels.start->setText(QStringLiteral("255"));
        labels.end->setText(QStringLiteral("63"));
        labels.partSize->clear();
    }
    setPartitionRowsVisible(labels, partition);
}

void clearFacts(const FactLabels& labels)
{
    // Captions are not touched, which is why callers may pass null for them.
    for (QLabel* value : {labels.model, labels.serial, labels.size, labels.number, labels.type, labels.start,
                          labels.end, labels.partSize})
        value->clear();
}

// Compares addresses and never follows `record`, so a pointer to a freed record may be passed.
// While the engine has an operation running the answer is false for every record.
bool isEngineRecord(HardwareInterface* hw, const DRIVE_INFO* record)
{
    if (!hw || !record || hw->m_getOperation_u8() != OPERATION_NONE)
        return false;
    const quint8 drives = hw->m_getDriveCount_u8();
    for (quint8 i = 0; i < drives; ++i) {
        if (hw->m_getDriveInfo_pDRV(i, PART_INDEX_DRIVE) == record)
            return true;
        const quint8 parts = hw->m_getPartitionCount_u8(i);
        for (quint8 j = 0; j < parts && j != PART_INDEX_DRIVE; ++j)
            if (hw->m_getDriveInfo_pDRV(i, j) == record)
                return true;
    }
    return false;
}

bool isCurrentSource(HardwareInterface* hw, const DRIVE_INFO* source, const DRIVE_INFO* sourceDrive)
{
    // It is enough that the engine still lists the drive, so a source that is not itself in the
    // engine's lists stays valid as long as its drive does.
    return source && (isEngineRecord(hw, source) || isEngineRecord(hw, sourceDrive));
}

} // namespace copytab
