#pragma once
// The program's one top-level window: a frameless main window with its own title bar, the
// tool buttons, the drive tree with the facts panel and the four main tabs. It owns the
// engine (HardwareInterface), hands the selected drive or partition to the step tabs, and
// keeps the user from leaving a running job. It does no engine work itself.

#include "engine/drive/HardwareInterface.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class CloneWidget;
class HelpWidget;
class ImageWidget;
class QLabel;
class QStandardItem;
class QStandardItemModel;
class RecoveryTabWidget;
class RecoveryWidget;
class WebPage;

namespace Ui {
class AppWindow;
}

class AppWindow : public QMainWindow {
    Q_OBJECT
public:
    // Fixed indexes of the main tabs.
    enum : int { TAB_RECOVERY = 0, TAB_IMAGE = 1, TAB_CLONE = 2, TAB_HELP = 3 };

    explicit AppWindow(QWidget* parent = nullptr);
    ~AppWindow() override;

    // The engine the window owns (tests and tools drive it directly).
    HardwareInterface& m_hardwareInterface() { return m_hwInterface; }
    // What the window last handed to the Data Recovery tab.
    DRIVE_INFO* m_getRecoverySource_pDRV() const { return m_recoverySource_pDRV; }
    // True while a detection runs or the engine works on another operation.
    bool m_isBusy_b() const { return !m_engineIdle_b(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void m_addDriveToModel(DRIVE_INFO* record);
    void m_currentDriveChanged(const QModelIndex& current, const QModelIndex& previous);
    void m_recoveryTabChanged(int index);
    void m_rescanDrives();
    void m_detectingDrivesFinished();
    void m_saveStructure();
    void m_loadStructure();
    void m_createNewRegion();
    void m_openImage();
    void m_currentTabChanged(int index);
    void m_aboutWindow();
    void m_maximizeWindow();
    void m_minimizeWindow();
    void m_closeWindow();
    void m_blockElements(quint8 code);
    void m_unblockElements(quint8 code);
    void m_urlClicked(const QUrl& url);
    void m_openLink(const QString& link);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The end of every engine operation: a detection's, a scan load's, and the engine idle again.
    void m_operationEnded(quint8 operation, quint32 result);
    // The worker has ended its operation.
    void m_engineFinished();
    // A clone has written to a drive, so the engine's record of it is out of date.
    void m_cloneWroteDrive();
    // A scan load has ended: the tree and the facts panel show what was loaded.
    void m_scanLoaded(quint16 code, DRIVE_INFO* record, bool ok);

private:
    QPoint m_dragOffset;
    QPoint m_pressPos;            // global cursor position at the left press a drag may start from
    bool m_dragPressed_b = false; // that press has not been let go
    bool m_dragMoving_b = false;  // the press has become a drag
    QLabel* m_refusedDrivesLabel = nullptr;
    QLabel* m_unreadableTableLabel = nullptr;
    bool m_closeAfterSave_b = false; // the closing question's Save runs: close once it has written all
    std::unique_ptr<Ui::AppWindow> m_ui;
    QStandardItemModel* m_driveModel = nullptr;
    QStandardItem* m_currentItem = nullptr;
    RecoveryWidget* m_recoveryWidget = nullptr;
    ImageWidget* m_imageWidget = nullptr;
    CloneWidget* m_cloneWidget = nullptr;
    HelpWidget* m_helpWidget = nullptr;
    HardwareInterface m_hwInterface;
    QString m_styleSheet;
    quint8 m_mainTab_u8 = 0;
    WebPage* m_webPage = nullptr;

    // A region made by New Region, with the identity of its drive. The window keeps it for
    // the life of the program and adds it to the engine again after every detection that
    // finds its drive.
    struct Region {
        std::unique_ptr<DRIVE_INFO> record;
        QString driveModel;
        QString driveSerial;
    };
    std::vector<Region> m_regions;
    // What the row last selected stands for, so that a detection can select it again.
    struct Selection {
        QString drivePath; // empty: nothing was selected
        bool wholeDrive = true;
        quint64 startSector = 0;
        const DRIVE_INFO* region = nullptr; // one of m_regions
    };
    Selection m_selection;
    QStringList m_expandedDrives_QL; // paths of the drive rows open before the tree was emptied
    bool m_showOnly_b = false;       // a row made current only to show it: the tabs keep their sources
    DRIVE_INFO* m_recoverySource_pDRV = nullptr;
    bool m_detecting_b = false;      // a detection this window started has not finished
    bool m_loadReplacesDrives_b = false; // a scan load runs whose drive has not been announced yet
    bool m_partitionRecordsDropped_b = false; // partition rows hold no record until the next detection
    bool m_scanLoadRunning_b = false;    // the Load Scan the window passed on to the tab has not ended
    bool m_rescanPending_b = false;  // a detection was asked for while the engine was busy
    QStringList m_pendingImages_QL;  // image files chosen while the engine was busy
    QSet<quint8> m_runningActivities; // codes started and not yet stopped
    bool m_shutDown_b = false;

    bool m_engineIdle_b() const;
    bool m_stepTabsAtStart_b() const;
    // Enables the tree and the Refresh, Open Image and New Region buttons only when the
    // user may change the source now.
    void m_updateSourceControls_v();
    void m_setScanFileButtonsEnabled_v(bool enabled);
    void m_setSources_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    void m_setCopySources_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    // Notes which drive rows are open, while their records may still be read.
    void m_rememberOpenDrives_v();
    // The engine is about to free every drive record: nothing may point at them any more.
    void m_dropDriveRecords_v();
    // A drive search is about to free the partition records of its drive: the partition rows
    // let go of theirs and keep only their texts until the next detection lists them again.
    void m_dropPartitionRecords_v();
    // True while the Data Recovery tab shows a scan: its records must outlive any detection.
    bool m_scanShown_b() const;
    QStandardItem* m_driveItemFor_p(const QString& path, const QString& model, const QString& serial) const;
    // Registers `region` with the engine on the drive of `driveItem` and lists it there.
    QStandardItem* m_addRegionRow_p(DRIVE_INFO* region, QStandardItem* driveItem);
    void m_addRegionsAgain_v();
    // Makes the row that stood for m_selection current again (else its drive, else row 0),
    // and opens the drive rows that were open.
    void m_restoreTree_v();
    void m_rememberSelection_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    // Why `path` cannot be opened as an image file; empty when it can.
    QString m_imageRefusal_QS(const QString& path) const;
    void m_showFacts_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    void m_setActivityBlocked_v(quint8 code, bool blocked);
    bool m_confirmClose_b();
    // Stops the worker and every tab's threads and waits for them; may run more than once.
    void m_stopThreads_v();
    // Stops every thread, then writes the settings and the closing log line; runs once.
    void m_shutDown_v();
    void m_pressForDrag_v(const QPoint& globalPos);
    // Follows a move with `buttons` held; true when the move belongs to a press for a drag.
    bool m_dragTo_b(const QPoint& globalPos, Qt::MouseButtons buttons);
    void m_endDrag_v();
    // The closing question's Save has ended: the window closes when it wrote everything.
    void m_heldScansSaved(bool saved);
    void m_showRefusedDrives_v();
    // Names the listed drives whose partition table could not be read, and what to do.
    void m_showUnreadableTables_v();
    QString m_unreadableTableText_QS(const DRIVE_INFO* drive) const;
    QString m_portalsText_QS() const;
};
