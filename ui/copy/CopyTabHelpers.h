#pragma once
// What the Disk Image and Drive Clone tabs share: the facts of a drive or partition on their
// Summary pages, and the test that a record handed to them still belongs to the engine.

#include "engine/drive/EngineRecords.h"

#include <QList>
#include <QString>

class HardwareInterface;
class QLabel;
class ImageThread;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeView;

namespace copytab {

// The caption and value labels of one device on a Summary page.
struct FactLabels {
    QLabel* model = nullptr;
    QLabel* serial = nullptr;
    QLabel* size = nullptr;
    QLabel* number = nullptr;
    QLabel* typeCaption = nullptr;
    QLabel* type = nullptr;
    QLabel* startCaption = nullptr;
    QLabel* start = nullptr;
    QLabel* endCaption = nullptr;
    QLabel* end = nullptr;
    QLabel* partSizeCaption = nullptr;
    QLabel* partSize = nullptr;
};

// The captions that change with the kind of device, translated by the tab that shows them.
struct FactCaptions {
    QString partitionType;
    QString startSector;
    QString endSector;
    QString cylinders;
    QString heads;
    QString sectors;
};

// Fills the labels for `record`: a partition or region shows the model, serial, size and
// number of `drive` (left as they are when it is null) and its own type, start, end and size;
// any other kind shows its own identity and the 255-head, 63-sector geometry.
void showFacts(const FactLabels& labels, const FactCaptions& captions, const DRIVE_INFO& record,
               const DRIVE_INFO* drive, HardwareInterface* hw);
void clearFacts(const FactLabels& labels);

// The widgets of a Progress page that show a running copy.
struct ProgressWidgets {
    QLabel* sector = nullptr;
    QLabel* timeCaption = nullptr;
    QLabel* time = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;
};
void setProgressVisible(const ProgressWidgets& widgets, bool visible);
// One progress report of `thread`: `sectorText` is the tab's translated "Sector %1 of %2".
void showProgress(const ProgressWidgets& widgets, const QString& sectorText, quint32 percent, quint64 sectorsDone,
                  quint64 totalSectors, const ImageThread& thread);

// The result of a copy, with the lines that say more under it (hidden when there are none).
void showResult(QLabel* result, QLabel* notes, const QString& resultText, const QStringList& lines);
// The texts a tab hands to resultNotes, translated in its own context.
struct NoteTexts {
    QString incomplete; // %1 the destination, %2 the size written, %3 the size to write
    QString full;       // %1 the destination (the result already says how much was written)
    QString tooLarge;   // the destination's file system takes no file this large
    QString untouched;  // %1 the destination
    QString leftOut;    // %1 the size of the bytes left out
};
// The texts of the faults a result does not name, the same on both tabs.
struct FaultTexts {
    QString destinationFull; // %L1 the bytes written, %L2 those to write
    QString unwritten;       // %1 sectors
    QString notReached;      // what was written did not all reach the destination
    QString unread;          // %1 sectors
    QString sourceEnded;     // the source ended before its last sector
};
// What the Summary says under the result: `problem`, the copy thread's reason for a failure
// in the tab's words, that the destination is incomplete (and how much was written) after a
// stop, a source that stopped answering or a full destination, or untouched when the stop
// came before it was opened; then every fault of the copy the result does not name (a
// destination full as the source went, sectors not written, sectors not read), counted as the
// Summary counts them for a copy that stepped over `bytesDone` bytes; and the bytes of a last
// partial sector that the destination had no room for.
QStringList resultNotes(quint8 code, quint64 bytesDone, const ImageThread& thread, const QString& problem,
                        const QString& destination, const NoteTexts& texts, const FaultTexts& faultTexts);

// How the end of a copy reached the tab: written by the copy thread as its last act, and
// read only after the thread has been waited for (the window closing cannot wait for the
// queued signal).
struct CopyEnd {
    quint8 result = 0;
    quint64 bytesDone = 0;
};
void keepEnd(ImageThread* thread, CopyEnd* end);

// The step tabs of a copy tab: Destination always (Summary once reached), neither while a
// copy runs; Progress never disabled.
void blockTabs(QTabWidget* tabs, int index, bool copying);

// Column widths of a list as percents of its width (cut toward zero). keepColumnShares
// applies them again whenever the list is resized, as the window lays it out.
void applyColumnShares(QTreeView* view, const QList<int>& percents);
void keepColumnShares(QTreeView* view, const QList<int>& percents);

// "count (size text of bytes)", the size text kept on one line; sectorsText for a number of
// 512-byte sectors.
QString countAndSizeText(quint64 count, quint64 bytes);
QString sectorsText(quint64 sectors);
// "0x80" plus the system index, in upper-case hexadecimal.
QString driveNumberText(const DRIVE_INFO& record);
// `whole` minus `part` in sectors, 0 when `part` is larger; a partial sector counts as one.
quint64 missingSectors(quint64 whole, quint64 part);
// Sectors of `bytes` bytes, a last partial sector counted as one.
quint64 sectorsOf(quint64 bytes);


// True when `record` is one of the engine's current drive or partition records and the
// engine is idle (its records may be read). Only addresses are compared: a record freed by
// a detection, a drive search or a scan load is never read.
bool isEngineRecord(HardwareInterface* hw, const DRIVE_INFO* record);
// True when the source handed by the drive tree is still current: an engine record, or a
// region (whose record the drive tree keeps) on a current drive.
bool isCurrentSource(HardwareInterface* hw, const DRIVE_INFO* source, const DRIVE_INFO* sourceDrive);

} // namespace copytab
