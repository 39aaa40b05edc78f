/*
 * Runs the shared steps of a copy tab, from page 0 through the running copy on page 1 to its
 * result on page 2. A start, by button or by moving to page 1, goes through the tab's m_start_v to
 * m_startCopy_v, which copies the source records and starts the thread. Queued signals bring
 * progress and the end back to the window's thread, where m_copyFinished fills the Summary and
 * drops the thread. A non-null m_imageThread is the sign of a running copy throughout, so the
 * order in which it is set and cleared matters.
 */
#include "ui/copy/CopyTabWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/drive/ImageThread.h"
#include "ui/Presentation.h"
#include "ui/Prompter.h"
#include "ui/SystemErrors.h"
#include "ui/TimeLeft.h"
#include "ui/UiLogging.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

CopyTabWidget::CopyTabWidget(QWidget* parent) : RecoveryTabWidget(parent) {}

// The thread reads m_jobSource and writes m_jobEnd, so it has to be gone before the members are
// destroyed, which happens right after this body.
CopyTabWidget::~CopyTabWidget() { m_deleteThread_v(); }

void CopyTabWidget::m_setUpCopyTab_v(const Form& form, const QString& tabsName, const QString& presentationName,
                                     quint8 activity)
{
    // Stored before anything else, since the calls below and the slots connected here all reach
    // their widgets through m_form.
    m_form = form;
    m_tabsName = tabsName;
    m_activity_u8 = activity;
    // The same name goes into the style rule that m_updateTabWidth_v builds, so the two must stay
    // equal for the width to apply.
    tabBar()->setObjectName(tabsName);

    copytab::setProgressVisible(m_form.progress, false);
    m_form.resultReason->hide();
    m_flashButton = presentation::addButton(m_form.notice, presentationName, tr("Show Presentation"), &m_flashLayout);

    connect(this, &QTabWidget::currentChanged, this, &CopyTabWidget::m_currentTabChanged);
    connect(m_flashButton, &QPushButton::clicked, this, &CopyTabWidget::m_presentationClicked);
    connect(m_form.progress.cancel, &QPushButton::clicked, this, &CopyTabWidget::m_stopCopy);

    QFile sheet(QStringLiteral(":/qss/recoverywidget.qss"));
    // When the resource does not open, m_styleSheet stays empty and the tab simply goes without
    // these rules.
    if (sheet.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(sheet.readAll());
    setStyleSheet(m_styleSheet);
    m_blockTabs(0);
}

void CopyTabWidget::m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }

void CopyTabWidget::m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_source_pDRV = selected;
    // A drive without a selected row would mean nothing, so both pointers become null together.
    m_sourceDrive_pDRV = selected ? drive : nullptr;
}

void CopyTabWidget::m_updateTabWidth_v()
{
    // Only the first literal goes through arg; the second is appended afterwards so that its %1 is
    // still free for the width. With the name "steps" the rule reads "QTabBar#steps::tab:last
    // {width: %1px;}".
    m_applyLastTabWidth_u32(m_styleSheet, QStringLiteral("QTabBar#%1::tab:last {width: ").arg(m_tabsName)
                                              + QStringLiteral("%1px;}"));
}

void CopyTabWidget::m_clearInfo_v()
{
    m_form.progress.sector->clear();
    m_form.progress.time->clear();
    m_form.result->clear();
    m_form.resultReason->clear();
    m_form.resultReason->hide();
    copytab::FactLabels values = m_form.sourceFacts;
    // The captions are taken out of this local copy, so clearFacts gets only the value labels and
    // has to accept null members. m_form.sourceFacts itself keeps its captions.
    values.typeCaption = values.startCaption = values.endCaption = values.partSizeCaption = nullptr;
    copytab::clearFacts(values);
    for (QLabel* value : {m_form.sourceRead, m_form.sourceBad, m_form.destinationWritten, m_form.destinationBad})
        value->clear();
    m_form.progress.bar->setValue(0);
}

void CopyTabWidget::m_warn_v(const QString& text) { Prompter::current().warning(this, m_title_QS(), text); }

void CopyTabWidget::m_showPage_v(int index)
{
    // The slot is detached while the page changes, because it treats a move from page 0 to page 1
    // as a request to start. Without this, m_startCopy_v showing page 1 would call m_start_v a
    // second time. Other receivers of currentChanged still hear of the change.
    disconnect(this, &QTabWidget::currentChanged, this, &CopyTabWidget::m_currentTabChanged);
    setCurrentIndex(index);
    connect(this, &QTabWidget::currentChanged, this, &CopyTabWidget::m_currentTabChanged);
}

bool CopyTabWidget::m_checkSource_b()
{
    if (copytab::isCurrentSource(m_hwInterface, m_source_pDRV, m_sourceDrive_pDRV))
        return true;
    m_warn_v(tr("Select source device."));
    m_showPage_v(0);
    return false;
}

void CopyTabWidget::m_startCopy_v(ImageThread* thread)
{
    // The source must be non-null and current here, as m_checkSource_b establishes; it is
    // dereferenced without a further test.
    m_jobSource = *m_source_pDRV;
    m_jobHasSourceDrive_b = m_sourceDrive_pDRV != nullptr;
    m_jobSourceDrive = m_jobHasSourceDrive_b ? *m_sourceDrive_pDRV : DRIVE_INFO();

    copytab::setProgressVisible(m_form.progress, true);
    m_form.progress.time->setText(timeLeftText(0, m_jobSource.sectorCount_u64, m_jobSource.sectorCount_u64));

    m_imageThread = thread;
    // The thread gets the address of the member copy, not of the engine's record, so m_jobSource
    // must not change until the thread has ended.
    m_imageThread->m_setSource_v(&m_jobSource);
    if (m_hwInterface)
        m_imageThread->m_setLogger_v(m_hwInterface->m_getLogger_p());
    // Where the end is kept and both connections are set up before start(), so that even a copy
    // that ends at once is not missed.
    copytab::keepEnd(m_imageThread, &m_jobEnd);
    connect(m_imageThread, &ImageThread::m_imageFinished, this, &CopyTabWidget::m_copyFinished, Qt::QueuedConnection);
    connect(m_imageThread, &ImageThread::m_updateProgress, this, &CopyTabWidget::m_updateProgress,
            Qt::QueuedConnection);
    m_imageThread->start();
    emit m_startActivity(m_activity_u8);
    m_showPage_v(1);
    // Comes after m_imageThread is set, since m_blockTabs takes the pointer as the sign that a
    // copy runs.
    m_blockTabs(1);
}

void CopyTabWidget::m_deleteThread_v()
{
    delete m_imageThread;
    m_imageThread = nullptr;
}

void CopyTabWidget::m_updateProgress(quint32 percent, quint64 sectorsDone)
{
    // A report queued before the end can still be delivered after m_copyFinished has dropped the
    // thread.
    if (!m_imageThread)
        return;
    copytab::showProgress(m_form.progress, tr("Sector %1 of %2"), percent, sectorsDone, m_jobSource.sectorCount_u64,
                          *m_imageThread);
}

// Only asks the thread to stop. The page stays as it is until the end signal reaches
// m_copyFinished.
void CopyTabWidget::m_stopCopy()
{
    if (m_imageThread)
        m_imageThread->m_stop_v();
}

QString CopyTabWidget::m_resultText_QS(quint8 result, const ImageThread& thread) const
{
    switch (result) {
    case IMAGE_RESULT_OK:
        return m_resultTexts().done;
    case IMAGE_RESULT_DESTINATION_OPEN_ERROR:
        return m_resultTexts().openError;
    case IMAGE_RESULT_WRITE_ERROR:
        return m_resultTexts().writeError;
    case IMAGE_RESULT_DESTINATION_IS_SOURCE:
        return m_resultTexts().onSource;
    case IMAGE_RESULT_WRONG_INPUT:
        return tr("Error occurred - wrong input data");
    case IMAGE_RESULT_SOURCE_OPEN_ERROR:
        return tr("Error occurred - can't open source drive");
    case IMAGE_RESULT_READ_ERROR:
        return tr("Error occurred - read from source drive");
    case IMAGE_RESULT_STOPPED:
        return tr("Stopped by user");
    case IMAGE_RESULT_DESTINATION_FULL:
        // The L in the placeholders groups digits by the default locale: 1048576 shows as
        // 1,048,576 in English.
        return m_fullText_QS().arg(thread.m_getWrittenBytes_u64()).arg(thread.m_getTotalBytes_u64());
    case IMAGE_RESULT_SOURCE_GONE:
        return tr("The drive stopped answering (it may have been disconnected) at sector %1.").arg(thread.m_getGoneAt_u64());
    default:
        return QString();
    }
}

QString CopyTabWidget::m_fullText_QS() const { return tr("The destination is full: %L1 of %L2 bytes written."); }

QString CopyTabWidget::m_problemText_QS(const platform::WriteProblem& problem)
{
    const QString& path = problem.path;
    switch (problem.kind) {
    case platform::WriteProblem::None:
        break;
    case platform::WriteProblem::SystemError:
        // One arg call fills in both texts, so a "%2" inside the path is left as it stands.
        return QStringLiteral("%1: %2").arg(path, systemerrors::text(problem.error));
    case platform::WriteProblem::InUse:
        return problem.uses.isEmpty() ? tr("%1 is in use by another program").arg(path) : m_usesText_QS(problem.uses);
    case platform::WriteProblem::NotDeviceOrFile:
        return tr("%1 is neither a block device nor a file").arg(path);
    case platform::WriteProblem::NotRegularFile:
        return tr("%1 exists and is not a regular file").arg(path);
    case platform::WriteProblem::NoFileName:
        return tr("The image file has no name");
    case platform::WriteProblem::Vanished:
        return tr("%1 was removed or replaced while it was written").arg(path);
    case platform::WriteProblem::OnSource:
        return tr("%1 lies on the source %2").arg(path, problem.source);
    case platform::WriteProblem::TooSmall:
        return tr("%1 holds %L2 bytes, too few for %L3 bytes at sector %4")
            .arg(path)
            .arg(problem.capacity)
            .arg(problem.needed)
            .arg(problem.sector);
    }
    return QString();
}

QString CopyTabWidget::m_usesText_QS(const QList<platform::DeviceUse>& uses)
{
    QStringList texts;
    for (const platform::DeviceUse& use : uses) {
        switch (use.kind) {
        case platform::DeviceUse::Mounted:
            texts << tr("%1 is mounted on %2").arg(use.device, use.user);
            break;
        case platform::DeviceUse::Swap:
            texts << tr("%1 is used as swap").arg(use.device);
            break;
        case platform::DeviceUse::Held:
            texts << tr("%1 is held by %2").arg(use.device, use.user);
            break;
        }
    }
    // Sorting makes the text independent of the order in which the uses were found; a use listed
    // twice gives the same sentence and is named once.
    texts.sort();
    texts.removeDuplicates();
    return texts.join(QStringLiteral("; "));
}

void CopyTabWidget::m_copyFinished(quint8 result, quint64 bytesDone)
{
    // A finish already handled (the window closing handles it at once) comes in only once.
    if (!m_imageThread)
        return;
    disconnect(m_imageThread, nullptr, this, nullptr);
    copytab::setProgressVisible(m_form.progress, false);

    copytab::showFacts(m_form.sourceFacts,
                       {tr("Partition type:"), tr("Start sector:"), tr("End sector:"), tr("Cylinders:"), tr("Heads:"),
                        tr("Sectors:")},
                       m_jobSource, m_jobHasSourceDrive_b ? &m_jobSourceDrive : nullptr, m_hwInterface);
    // Taken into locals because the thread is deleted further down, while m_copyEnded_v still
    // needs the written count.
    const quint64 read = m_imageThread->m_getReadBytes_u64();
    const quint64 written = m_imageThread->m_getWrittenBytes_u64();
    m_form.sourceRead->setText(QString::number(copytab::sectorsOf(read)));
    // What the copy stepped over but did not read. With 512-byte sectors, 10240 bytes done and
    // 9216 read leave 1024 bytes, shown as 2.
    m_form.sourceBad->setText(QString::number(copytab::missingSectors(bytesDone, read)));
    m_form.destinationWritten->setText(QString::number(copytab::sectorsOf(written)));
    m_form.destinationBad->setText(QString::number(copytab::missingSectors(bytesDone, written)));
    m_showDestinationSummary_v(*m_imageThread);

    const copytab::FaultTexts faults{
        m_fullText_QS(), tr("Sectors that could not be written to the destination: %1."),
        tr("What was written did not all reach the destination."),
        tr("Sectors that could not be read from the source: %1. The copy holds zeros in their place."),
        tr("The source ended before its last sector.")};
    copytab::showResult(m_form.result, m_form.resultReason, m_resultText_QS(result, *m_imageThread),
                        copytab::resultNotes(result, bytesDone, *m_imageThread,
                                             m_problemText_QS(m_imageThread->m_getProblem()), m_destinationText_QS(),
                                             m_noteTexts(), faults));

    // The end signal can arrive while the thread is still returning from its run, and a QThread
    // must not be deleted before it has finished.
    m_imageThread->wait();
    m_deleteThread_v();
    // The slot stays connected for this change, so m_currentTabChanged also stops the presentation
    // and brings the notice page back. The thread is already null, so m_blockTabs no longer sees a
    // copy.
    setCurrentIndex(2);
    m_blockTabs(2);
    emit m_stopActivity(m_activity_u8);
    m_copyEnded_v(written);
}

void CopyTabWidget::m_currentTabChanged(int index)
{
    m_form.stack->setCurrentWidget(m_form.noticePage);
    presentation::stop(m_form.webView);
    if (index == 0) {
        m_clearInfo_v();
        m_destinationPageShown_v();
    }
    // m_currentTab_u8 still holds the step being left. Going back from Summary to Progress finds 2
    // here and starts nothing.
    if (index == 1 && m_currentTab_u8 == 0) {
        // Moving on to Progress starts the copy, with the same checks and question as the button.
        m_start_v();
        // No thread means that the start was refused or declined; m_currentTab_u8 is still 0, so
        // the user returns to the first page without its texts being cleared.
        if (!m_imageThread) {
            m_showPage_v(m_currentTab_u8);
            return;
        }
    }
    if (index < m_currentTab_u8)
        m_blockTabs(index);
}

void CopyTabWidget::m_blockTabs(int index)
{
    qCDebug(lcUi) << metaObject()->className() << "m_blockTabs" << index;
    copytab::blockTabs(this, index, m_imageThread != nullptr);
    // Remembered so that the next tab change can tell a step forward from a step back.
    m_currentTab_u8 = quint8(index);
}

void CopyTabWidget::m_presentationClicked()
{
    qCDebug(lcUi) << metaObject()->className() << "shows the presentation";
    m_form.stack->setCurrentWidget(m_form.presentationPage);
    presentation::show(m_form.webView, QStringLiteral("presentation.html"));
}

bool CopyTabWidget::m_confirmClose_b()
{
    if (!m_imageThread)
        return true;
    // The queued end of the copy can be handled while the question is open, which sets
    // m_imageThread to null; hence the second test of it below. No is the default answer.
    const bool stop = Prompter::current().question(this, m_title_QS(), m_closeQuestion_QS().arg(m_destinationText_QS()),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                      == QMessageBox::Yes;
    // The copy may have ended while the question was open: a finished copy is left as it is.
    m_stopAgreed_b = stop && m_imageThread;
    return stop;
}

void CopyTabWidget::m_stopAndWait_v()
{
    if (!m_imageThread)
        return;
    // Set before m_copyFinished runs, so that a tab's m_copyEnded_v can already see that the
    // window is closing.
    m_closing_b = true;
    m_imageThread->m_stopAndWait_v();
    // The queued end would come after the window is gone: handle it now.
    const quint8 result = m_jobEnd.result;
    m_copyFinished(result, m_jobEnd.bytesDone);
    // A copy that completed just before the stop has the result OK and gives no warning; any other
    // result does, unless the user agreed to the stop.
    if (result != IMAGE_RESULT_OK && !m_stopAgreed_b)
        m_warn_v(m_stoppedText_QS().arg(m_destinationText_QS()));
}
