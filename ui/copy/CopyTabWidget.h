#pragma once
// The half the Disk Image and Drive Clone tabs have in common: the steps between their
// pages, the Progress page with its presentation, the source's side of the Summary, the
// checks of the source before a start and the questions when the window closes during a
// copy. Each tab adds its destination: how it is chosen, checked, written and summed up.

#include "engine/drive/EngineRecords.h"
#include "platform/WriteTarget.h"
#include "ui/copy/CopyTabHelpers.h"
#include "ui/recovery/RecoveryTabWidget.h"

#include <QString>

class HardwareInterface;
class ImageThread;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWebView;
class QWidget;

class CopyTabWidget : public RecoveryTabWidget {
    Q_OBJECT
public:
    explicit CopyTabWidget(QWidget* parent = nullptr);
    ~CopyTabWidget() override;

    virtual void m_setHardwareInterface_v(HardwareInterface* hw);
    // `selected` is the drive-tree row, `drive` its drive (null for a drive or image file);
    // both null while the engine rebuilds its records.
    virtual void m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive);
    void m_updateTabWidth_v();
    virtual void m_clearInfo_v();
    // For the window closing: true when nothing runs, or when the user agrees to stop the
    // copy (the destination is then left incomplete).
    bool m_confirmClose_b();
    // For the window closing: stops a running copy, waits for it and reports the destination
    // as incomplete, unless the user agreed to that when asked.
    void m_stopAndWait_v();

    // Why a destination was refused or lost what was written, in the window's language.
    static QString m_problemText_QS(const platform::WriteProblem& problem);
    // Why a destination cannot be written now, in the window's language; empty when free.
    static QString m_usesText_QS(const QList<platform::DeviceUse>& uses);

signals:
    void m_startActivity(quint8 code);
    void m_stopActivity(quint8 code);

protected:
    // The widgets of a tab's form that the common half drives, under the tab's own names.
    struct Form {
        copytab::ProgressWidgets progress;
        QLabel* notice = nullptr;
        QStackedWidget* stack = nullptr;
        QWidget* noticePage = nullptr;
        QWidget* presentationPage = nullptr;
        QWebView* webView = nullptr;
        QLabel* result = nullptr;
        QLabel* resultReason = nullptr;
        copytab::FactLabels sourceFacts;
        QLabel* sourceRead = nullptr;
        QLabel* sourceBad = nullptr;
        QLabel* destinationWritten = nullptr;
        QLabel* destinationBad = nullptr;
    };
    // Called by the tab once its form is set up. `tabsName` names the step tab bar,
    // `presentationName` the presentation button; `activity` is what m_startActivity and
    // m_stopActivity report.
    void m_setUpCopyTab_v(const Form& form, const QString& tabsName, const QString& presentationName, quint8 activity);

    // The tab's own part, in its window's language.
    virtual QString m_title_QS() const = 0;
    // The result texts that name what the tab makes or writes to.
    struct ResultTexts {
        QString done;
        QString openError;
        QString writeError;
        QString onSource;
    };
    virtual ResultTexts m_resultTexts() const = 0;
    virtual copytab::NoteTexts m_noteTexts() const = 0;
    // The destination as the Summary and the closing questions name it.
    virtual QString m_destinationText_QS() const = 0;
    // %1 the destination: the question when the window closes during a copy, and the warning
    // when it closed without asking.
    virtual QString m_closeQuestion_QS() const = 0;
    virtual QString m_stoppedText_QS() const = 0;
    // Checks the destination, asks, and hands a set-up thread to m_startCopy_v.
    virtual void m_start_v() = 0;
    // The destination's side of the Summary, while the ended thread can still be read.
    virtual void m_showDestinationSummary_v(const ImageThread& thread) = 0;
    virtual void m_destinationPageShown_v() {}
    // After the Summary is shown and m_stopActivity sent.
    virtual void m_copyEnded_v(quint64 written) { Q_UNUSED(written) }

    void m_warn_v(const QString& text);
    void m_showPage_v(int index);
    // Warns and goes back to the Destination page when the source handed by the drive tree is
    // no longer current.
    bool m_checkSource_b();
    // Starts `thread` (its destination set) on a copy of the source taken now.
    void m_startCopy_v(ImageThread* thread);
    // Ends and drops a running copy; for a tab whose members the copy reads.
    void m_deleteThread_v();

    HardwareInterface* m_hwInterface = nullptr;
    DRIVE_INFO* m_source_pDRV = nullptr;
    DRIVE_INFO* m_sourceDrive_pDRV = nullptr;
    ImageThread* m_imageThread = nullptr;
    // The window is closing: nothing should follow the end of a copy.
    bool m_closing_b = false;

private slots:
    void m_currentTabChanged(int index);
    void m_updateProgress(quint32 percent, quint64 sectorsDone);
    void m_stopCopy();
    void m_copyFinished(quint8 result, quint64 bytesDone);
    void m_blockTabs(int index);
    void m_presentationClicked();

private:
    Form m_form;
    QString m_tabsName;
    quint8 m_activity_u8 = 0;
    QPushButton* m_flashButton = nullptr;
    QGridLayout* m_flashLayout = nullptr;
    QString m_styleSheet;
    quint8 m_currentTab_u8 = 0;

    // What the running copy reads and the Summary shows: copies taken at the start, so that
    // a detection that frees the engine's records meanwhile changes nothing here.
    DRIVE_INFO m_jobSource;
    DRIVE_INFO m_jobSourceDrive;
    bool m_jobHasSourceDrive_b = false;
    copytab::CopyEnd m_jobEnd;
    // The user agreed to leave the copy incomplete: closing says it no second time.
    bool m_stopAgreed_b = false;

    QString m_resultText_QS(quint8 result, const ImageThread& thread) const;
    // %L1 the bytes written, %L2 those to write.
    QString m_fullText_QS() const;
};
