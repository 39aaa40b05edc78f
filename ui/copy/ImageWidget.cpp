#include "ui/copy/ImageWidget.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "platform/OutputFolder.h"
#include "platform/SourceGuard.h"
#include "ui/ActivityCodes.h"
#include "ui/Prompter.h"
#include "ui/UiLogging.h"
#include "ui/copy/CopyTabHelpers.h"
#include "ui/copy/ImageThread.h"

#include "ui_ImageWidget.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStorageInfo>

namespace {

const QStringList IMAGE_EXTENSIONS{QStringLiteral(".img"), QStringLiteral(".dsk"), QStringLiteral(".bin"),
                                   QStringLiteral(".dat")};

// Name, size, type and date columns of the folder view.
const QList<int> DIR_COLUMN_SHARES{45, 10, 10, 16};

QStringList patternsOf(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QLatin1Char('*') + extension;
    return patterns;
}

} // namespace

ImageWidget::ImageWidget(QWidget* parent) : RecoveryTabWidget(parent), m_ui(std::make_unique<Ui_ImageWidgetClass>())
{
    m_ui->setupUi(this);

    m_ui->filterComboBox->addItem(tr("Image files (*.img, *.dsk, *.bin, *.dat)"), patternsOf(IMAGE_EXTENSIONS));
    // "*.*" would hide files without a dot on Linux.
    m_ui->filterComboBox->addItem(tr("All files (*.*)"), QStringList{QStringLiteral("*")});

    m_dirModel = new QFileSystemModel(this);
    m_dirModel->setFilter(QDir::Files | QDir::AllDirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    m_dirModel->setNameFilters(patternsOf(IMAGE_EXTENSIONS));
    m_dirModel->setNameFilterDisables(false);
    m_dirModel->setRootPath(QDir::rootPath());
    m_ui->dirTreeView->setModel(m_dirModel);
    m_ui->dirTreeView->sortByColumn(0, Qt::AscendingOrder);
    m_ui->dirTreeView->setCurrentIndex(m_dirModel->index(0, 0));
    copytab::keepColumnShares(m_ui->dirTreeView, DIR_COLUMN_SHARES);

    copytab::setProgressVisible(m_progressWidgets(), false);
    m_ui->resultReasonLabel->hide();

    tabBar()->setObjectName(QStringLiteral("ImageTabs"));

    m_flashButton = copytab::addPresentationButton(m_ui->ImageLabel, QStringLiteral("ImageFlashPushButton"),
                                                   tr("Show Presentation"), &m_flashLayout);

    connect(m_ui->createImagePushButton, &QPushButton::clicked, this, &ImageWidget::m_createImage);
    connect(m_ui->dirTreeView, &QTreeView::clicked, this, &ImageWidget::m_dirElemChanged);
    connect(m_ui->filterComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImageWidget::m_changeFilter);
    connect(this, &QTabWidget::currentChanged, this, &ImageWidget::m_currentTabChanged);
    connect(m_flashButton, &QPushButton::clicked, this, &ImageWidget::m_imageFlashPushButtonClicked);

    QFile sheet(QStringLiteral(":/qss/recoverywidget.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(sheet.readAll());
    setStyleSheet(m_styleSheet);
    m_blockTabs(0);
}

ImageWidget::~ImageWidget()
{
    // The thread reads m_jobSource: it ends before the members go.
    delete m_imageThread;
}

void ImageWidget::m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }

void ImageWidget::m_setSourceDrive_v(DRIVE_INFO* selected, DRIVE_INFO* drive)
{
    m_source_pDRV = selected;
    m_sourceDrive_pDRV = selected ? drive : nullptr;
}

void ImageWidget::m_updateTabWidth_v()
{
    m_applyLastTabWidth_u32(m_styleSheet, QStringLiteral("QTabBar#ImageTabs::tab:last {width: %1px;}"));
}

void ImageWidget::m_clearInfo_v()
{
    m_ui->nameLineEdit->clear();
    m_ui->currentSectorLabel->clear();
    m_ui->ImageLeftTimeValLabel->clear();
    m_ui->resultLabel->clear();
    m_ui->resultReasonLabel->clear();
    m_ui->resultReasonLabel->hide();
    copytab::clearFacts({m_ui->sModelValLabel, m_ui->sSerialValLabel, m_ui->sSizeValLabel, m_ui->sNumberValLabel, nullptr,
                         m_ui->sTypeValLabel, nullptr, m_ui->sStartValLabel, nullptr, m_ui->sEndValLabel, nullptr,
                         m_ui->sPartitionSizeValLabel});
    for (QLabel* value : {m_ui->sReadedValLabel, m_ui->sBadValLabel, m_ui->dPathValLabel, m_ui->dNameValLabel,
                          m_ui->dSizeValLabel, m_ui->dWritedValLabel, m_ui->dBadValLabel})
        value->clear();
    m_ui->imageProgressBar->setValue(0);
    copytab::applyColumnShares(m_ui->dirTreeView, DIR_COLUMN_SHARES);
}

copytab::ProgressWidgets ImageWidget::m_progressWidgets() const
{
    return {m_ui->currentSectorLabel, m_ui->ImageLeftTimeLabel, m_ui->ImageLeftTimeValLabel, m_ui->imageProgressBar,
            m_ui->cancelPushButton};
}

void ImageWidget::m_warn_v(const QString& text) { Prompter::current().warning(this, tr("Create image"), text); }

void ImageWidget::m_showPage_v(int index)
{
    disconnect(this, &QTabWidget::currentChanged, this, &ImageWidget::m_currentTabChanged);
    setCurrentIndex(index);
    connect(this, &QTabWidget::currentChanged, this, &ImageWidget::m_currentTabChanged);
}

QString ImageWidget::m_getDestinationPath_QS()
{
    const QModelIndex current = m_ui->dirTreeView->currentIndex();
    if (!current.isValid()) {
        m_warn_v(tr("Select path for destination image file."));
        m_showPage_v(0);
        return QString();
    }
    const QString name = m_ui->nameLineEdit->text();
    if (name.isEmpty()) {
        m_warn_v(tr("Write file name for destination image file."));
        return QString();
    }
    // The name is one entry of the chosen folder: it may neither climb out of it nor name it.
    if (!platform::isPlainComponent(name)) {
        m_warn_v(tr("File name for destination image file cannot contain \"/\" and cannot be \".\" or \"..\"."));
        return QString();
    }
    const QString folder =
        m_dirModel->isDir(current) ? m_dirModel->filePath(current) : m_dirModel->fileInfo(current).absolutePath();
    QString path = QDir(folder).filePath(name);
    bool known = false;
    for (const QString& extension : IMAGE_EXTENSIONS)
        known = known || path.endsWith(extension, Qt::CaseSensitive);
    if (!known)
        path += IMAGE_EXTENSIONS.first();
    return path;
}

quint32 ImageWidget::m_checkDestination_u32()
{
    // By device identity: the file itself, a link to it, its folder's file system and the disks
    // under it are compared with the source and everything the source rests on.
    if (platform::destinationTouchesSource(m_destinationPath_QS, m_source_pDRV->path_QS)) {
        m_warn_v(tr("You cannot save image on source device."));
        return quint32(-1);
    }
    const QStorageInfo storage(QFileInfo(m_destinationPath_QS).absolutePath());
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : 0;
    const quint64 freeSectors = available > 0 ? quint64(available) / 512 : 0;
    if (freeSectors < m_source_pDRV->sectorCount_u64) {
        m_warn_v(tr("Destination object too small: %1 free, %2 needed.")
                     .arg(AbstractFileSystemClass::m_sizeText_QS(available > 0 ? quint64(available) : 0),
                          AbstractFileSystemClass::m_sizeText_QS(m_source_pDRV->sectorCount_u64 * 512)));
        return quint32(-1);
    }
    return 0;
}

bool ImageWidget::m_confirmOverwrite_b()
{
    const QFileInfo file(m_destinationPath_QS);
    const QString path = QDir::toNativeSeparators(m_destinationPath_QS);
    const QString text = file.exists() || file.isSymLink()
                             ? tr("The file %1 already exists. It will be emptied and overwritten.\n\nProceed with image?").arg(path)
                             : tr("The image will be written to %1.\n\nProceed with image?").arg(path);
    return Prompter::current().question(this, tr("Image start"), text, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No)
           == QMessageBox::Yes;
}

void ImageWidget::m_createImage()
{
    if (m_imageThread)
        return;
    m_destinationPath_QS = m_getDestinationPath_QS();
    if (m_destinationPath_QS.isEmpty())
        return;
    if (!copytab::isCurrentSource(m_hwInterface, m_source_pDRV, m_sourceDrive_pDRV)) {
        m_warn_v(tr("Select source device."));
        m_showPage_v(0);
        return;
    }
    if (m_checkDestination_u32() != 0 || !m_confirmOverwrite_b())
        return;

    m_jobSource = *m_source_pDRV;
    m_jobHasDrive_b = m_sourceDrive_pDRV != nullptr;
    m_jobSourceDrive = m_jobHasDrive_b ? *m_sourceDrive_pDRV : DRIVE_INFO();

    copytab::setProgressVisible(m_progressWidgets(), true);
    m_ui->ImageLeftTimeValLabel->setText(copytab::timeLeftText(m_jobSource.sectorCount_u64, 0, 0));

    m_imageThread = new ImageThread;
    m_imageThread->m_setImagePath_v(m_destinationPath_QS);
    m_imageThread->m_setSource_v(&m_jobSource);
    if (m_hwInterface)
        m_imageThread->m_setLogger_v(m_hwInterface->m_getLogger_p());
    copytab::keepEnd(m_imageThread, &m_jobEnd);
    connect(m_imageThread, &ImageThread::m_imageFinished, this, &ImageWidget::m_createImageFinished, Qt::QueuedConnection);
    connect(m_imageThread, &ImageThread::m_updateProgress, this, &ImageWidget::m_updateProgress, Qt::QueuedConnection);
    connect(m_ui->cancelPushButton, &QPushButton::clicked, this, &ImageWidget::m_stopCreatingImage);
    m_imageThread->start();
    emit m_startActivity(ACTIVITY_CREATE_IMAGE);
    m_showPage_v(1);
    m_blockTabs(1);
}

void ImageWidget::m_updateProgress(quint32 percent, quint64 sectorsDone)
{
    if (!m_imageThread)
        return;
    copytab::showProgress(m_progressWidgets(), tr("Sector %1 of %2"), percent, sectorsDone,
                          m_jobSource.sectorCount_u64, *m_imageThread);
}

void ImageWidget::m_stopCreatingImage()
{
    if (m_imageThread)
        m_imageThread->m_stop_v();
}

QString ImageWidget::m_resultText_QS(quint8 result, quint64 written, quint64 total) const
{
    switch (result) {
    case IMAGE_RESULT_OK:
        return tr("Image created successfully");
    case IMAGE_RESULT_WRONG_INPUT:
        return tr("Error occurred - wrong input data");
    case IMAGE_RESULT_SOURCE_OPEN_ERROR:
        return tr("Error occurred - can't open source drive");
    case IMAGE_RESULT_DESTINATION_OPEN_ERROR:
        return tr("Error occurred - can't open destination file");
    case IMAGE_RESULT_READ_ERROR:
        return tr("Error occurred - read from source drive");
    case IMAGE_RESULT_WRITE_ERROR:
        return tr("Error occurred - write to destination file");
    case IMAGE_RESULT_STOPPED:
        return tr("Stopped by user");
    case IMAGE_RESULT_DESTINATION_IS_SOURCE:
        return tr("Error occurred - destination file is on source drive");
    case IMAGE_RESULT_DESTINATION_FULL:
        return tr("The destination is full: %L1 of %L2 bytes written.").arg(written).arg(total);
    default:
        return QString();
    }
}

void ImageWidget::m_createImageFinished(quint8 result, quint64 bytesDone)
{
    // A finish already handled (the window closing handles it at once) comes in only once.
    if (!m_imageThread)
        return;
    disconnect(m_imageThread, nullptr, this, nullptr);
    disconnect(m_ui->cancelPushButton, &QPushButton::clicked, this, &ImageWidget::m_stopCreatingImage);
    copytab::setProgressVisible(m_progressWidgets(), false);

    copytab::showFacts({m_ui->sModelValLabel, m_ui->sSerialValLabel, m_ui->sSizeValLabel, m_ui->sNumberValLabel,
                        m_ui->sTypeLabel, m_ui->sTypeValLabel, m_ui->sStartLabel, m_ui->sStartValLabel, m_ui->sEndLabel,
                        m_ui->sEndValLabel, m_ui->sPartitionSizeLabel, m_ui->sPartitionSizeValLabel},
                       {tr("Partition type:"), tr("Start sector:"), tr("End sector:"), tr("Cylinders:"), tr("Heads:"),
                        tr("Sectors:")},
                       m_jobSource, m_jobHasDrive_b ? &m_jobSourceDrive : nullptr, m_hwInterface);
    const quint64 read = m_imageThread->m_getReadBytes_u64();
    const quint64 written = m_imageThread->m_getWrittenBytes_u64();
    m_ui->sReadedValLabel->setText(QString::number(copytab::sectorsOf(read)));
    m_ui->sBadValLabel->setText(QString::number(copytab::missingSectors(bytesDone, read)));

    const QFileInfo file(m_destinationPath_QS);
    const quint64 fileSize = file.isFile() ? quint64(file.size()) : 0;
    m_ui->dPathValLabel->setText(QDir::toNativeSeparators(file.absolutePath()));
    m_ui->dNameValLabel->setText(file.fileName());
    m_ui->dSizeValLabel->setText(copytab::countAndSizeText(copytab::sectorsOf(fileSize), fileSize));
    m_ui->dWritedValLabel->setText(QString::number(copytab::sectorsOf(written)));
    m_ui->dBadValLabel->setText(QString::number(copytab::missingSectors(bytesDone, written)));

    const copytab::NoteTexts notes{tr("The image file %1 is incomplete: %2 of %3 written."),
                                   tr("The image file %1 is incomplete."),
                                   tr("The file system of the destination cannot hold a file this large."),
                                   tr("Nothing was written to %1."),
                                   QString()}; // an image file takes a partial sector as it is
    copytab::showResult(m_ui->resultLabel, m_ui->resultReasonLabel,
                        m_resultText_QS(result, written, m_imageThread->m_getTotalBytes_u64()),
                        copytab::resultNotes(result, *m_imageThread, QDir::toNativeSeparators(m_destinationPath_QS), notes));

    m_imageThread->wait();
    delete m_imageThread;
    m_imageThread = nullptr;
    setCurrentIndex(2);
    m_blockTabs(2);
    emit m_stopActivity(ACTIVITY_CREATE_IMAGE);
}

void ImageWidget::m_dirElemChanged(const QModelIndex& index)
{
    if (!index.isValid() || m_dirModel->isDir(index))
        return;
    m_ui->nameLineEdit->setText(m_dirModel->fileName(index));
}

void ImageWidget::m_changeFilter(int index)
{
    m_dirModel->setNameFilters(m_ui->filterComboBox->itemData(index).toStringList());
}

void ImageWidget::m_currentTabChanged(int index)
{
    m_ui->ImageStackedWidget->setCurrentWidget(m_ui->ImagePage);
    copytab::stopPresentation(m_ui->ImageWebView);
    if (index == 0) {
        m_clearInfo_v();
        m_dirElemChanged(m_ui->dirTreeView->currentIndex());
    }
    if (index == 1 && m_currentTab_u8 == 0) {
        // Moving on to Progress starts the copy, with the same checks and question as the button.
        m_createImage();
        if (!m_imageThread) {
            m_showPage_v(m_currentTab_u8);
            return;
        }
    }
    if (index < m_currentTab_u8)
        m_blockTabs(index);
}

void ImageWidget::m_blockTabs(int index)
{
    qCDebug(lcUi) << "ImageWidget::m_blockTabs" << index;
    copytab::blockTabs(this, index, m_imageThread != nullptr);
    m_currentTab_u8 = quint8(index);
}

void ImageWidget::m_imageFlashPushButtonClicked()
{
    qCDebug(lcUi) << "ImageWidget::m_imageFlashPushButtonClicked";
    m_ui->ImageStackedWidget->setCurrentWidget(m_ui->ImageFlashPage);
    copytab::showPresentation(m_ui->ImageWebView);
}

bool ImageWidget::m_confirmClose_b()
{
    if (!m_imageThread)
        return true;
    const bool stop = Prompter::current().question(
               this, tr("Create image"),
               tr("An image is being created. Closing stops it and leaves the image file %1 incomplete.\n\n"
                  "Stop the copy and close?")
                   .arg(QDir::toNativeSeparators(m_destinationPath_QS)),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                      == QMessageBox::Yes;
    // The copy may have ended while the question was open: a finished copy is left as it is.
    m_stopAgreed_b = stop && m_imageThread;
    return stop;
}

void ImageWidget::m_stopAndWait_v()
{
    if (!m_imageThread)
        return;
    m_imageThread->m_stopAndWait_v();
    // The queued end would come after the window is gone: handle it now.
    const quint8 result = m_jobEnd.result;
    m_createImageFinished(result, m_jobEnd.bytesDone);
    if (result != IMAGE_RESULT_OK && !m_stopAgreed_b)
        m_warn_v(tr("The copy was stopped before its end: the image file %1 is incomplete.")
                     .arg(QDir::toNativeSeparators(m_destinationPath_QS)));
}
