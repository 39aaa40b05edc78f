/*
 * Turns the folder picked in the tree and a typed name into the path of an image file, and starts
 * a copy to it once the checks have passed. The start button leads to m_start_v, which stores the
 * path in m_destinationPath_QS, has source and destination tested, asks the user and hands a new
 * ImageThread to the base class. The destination check, the question and the summary read the
 * stored path. The remaining overrides supply texts and fill this tab's part of the pages.
 */
#include "ui/copy/ImageWidget.h"

#include "engine/drive/ImageThread.h"
#include "platform/OutputFolder.h"
#include "platform/SourceGuard.h"
#include "ui/ActivityCodes.h"
#include "ui/DisplayNames.h"
#include "ui/Prompter.h"
#include "ui/copy/DestinationFolderModel.h"

#include "ui_ImageWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Serves both the view's name filter and the test for a known ending in m_getDestinationPath_QS.
// The first entry is the one appended to other names, so the order matters.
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

ImageWidget::ImageWidget(QWidget* parent) : CopyTabWidget(parent), m_ui(std::make_unique<Ui_ImageWidgetClass>())
{
    m_ui->setupUi(this);

    // Filled before the combo box is connected: the first entry added to an empty box changes its
    // current index, and m_changeFilter would then use m_dirModel while it is still null.
    m_ui->filterComboBox->addItem(tr("Image files (*.img, *.dsk, *.bin, *.dat)"), patternsOf(IMAGE_EXTENSIONS));
    // "*.*" would hide files without a dot on Linux.
    m_ui->filterComboBox->addItem(tr("All files (*.*)"), QStringList{QStringLiteral("*")});

    m_dirModel = new DestinationFolderModel(this);
    // AllDirs lists folders whatever the name filters say, so the user can still walk through a
    // folder that matches no pattern.
    m_dirModel->setFilter(QDir::Files | QDir::AllDirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    m_dirModel->setNameFilters(patternsOf(IMAGE_EXTENSIONS));
    m_dirModel->setNameFilterDisables(false);
    m_dirModel->setRootPath(QDir::rootPath());
    m_ui->dirTreeView->setModel(m_dirModel);
    m_ui->dirTreeView->sortByColumn(0, Qt::AscendingOrder);
    m_ui->dirTreeView->setCurrentIndex(m_dirModel->index(0, 0));
    copytab::keepColumnShares(m_ui->dirTreeView, DIR_COLUMN_SHARES);

    connect(m_ui->createImagePushButton, &QPushButton::clicked, this, &ImageWidget::m_createImage);
    connect(m_ui->dirTreeView, &QTreeView::clicked, this, &ImageWidget::m_dirElemChanged);
    connect(m_ui->filterComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImageWidget::m_changeFilter);

    m_setUpCopyTab_v({{m_ui->currentSectorLabel, m_ui->ImageLeftTimeLabel, m_ui->ImageLeftTimeValLabel,
                       m_ui->imageProgressBar, m_ui->cancelPushButton},
                      m_ui->ImageLabel,
                      m_ui->ImageStackedWidget,
                      m_ui->ImagePage,
                      m_ui->ImageFlashPage,
                      m_ui->ImageWebView,
                      m_ui->resultLabel,
                      m_ui->resultReasonLabel,
                      {m_ui->sModelValLabel, m_ui->sSerialValLabel, m_ui->sSizeValLabel, m_ui->sNumberValLabel,
                       m_ui->sTypeLabel, m_ui->sTypeValLabel, m_ui->sStartLabel, m_ui->sStartValLabel, m_ui->sEndLabel,
                       m_ui->sEndValLabel, m_ui->sPartitionSizeLabel, m_ui->sPartitionSizeValLabel},
                      m_ui->sReadedValLabel,
                      m_ui->sBadValLabel,
                      m_ui->dWritedValLabel,
                      m_ui->dBadValLabel},
                     QStringLiteral("ImageTabs"), QStringLiteral("ImageFlashPushButton"), ACTIVITY_CREATE_IMAGE);
}

// This cannot be left to the base destructor: m_ui and the overrides of this class are gone by the
// time that runs.
ImageWidget::~ImageWidget()
{
    // The copy ends before the form goes.
    m_deleteThread_v();
}

void ImageWidget::m_clearInfo_v()
{
    CopyTabWidget::m_clearInfo_v();
    m_ui->nameLineEdit->clear();
    for (QLabel* value : {m_ui->dPathValLabel, m_ui->dNameValLabel, m_ui->dSizeValLabel})
        value->clear();
    copytab::applyColumnShares(m_ui->dirTreeView, DIR_COLUMN_SHARES);
}

QString ImageWidget::m_title_QS() const { return tr("Create image"); }

// Returns the full path, or an empty string after a warning, which m_start_v takes as the sign to
// stop. With the file /data/old.img selected and the name "new", the result is /data/new.img.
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
    // The comparison is case-sensitive: "disk.bin" stays as it is, while "disk" becomes "disk.img"
    // and "disk.IMG" becomes "disk.IMG.img".
    for (const QString& extension : IMAGE_EXTENSIONS)
        known = known || path.endsWith(extension, Qt::CaseSensitive);
    if (!known)
        path += IMAGE_EXTENSIONS.first();
    return path;
}

// Gives 0 when the copy may go ahead and quint32(-1) after a warning. It dereferences
// m_source_pDRV, so m_checkSource_b has to come first.
quint32 ImageWidget::m_checkDestination_u32()
{
    // By device identity: the file itself, a link to it, its folder's file system and the disks
    // under it are compared with the source and everything the source rests on.
    if (platform::destinationTouchesSource(m_destinationPath_QS, m_source_pDRV->path_QS)) {
        m_warn_v(tr("You cannot save image on source device."));
        return quint32(-1);
    }
    // The folder is asked, since the image itself need not exist yet. Invalid storage counts as no
    // free space. Whole sectors are compared: 1,000,000 free bytes make 1953, so a source of 1954
    // is refused.
    const QStorageInfo storage(QFileInfo(m_destinationPath_QS).absolutePath());
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : 0;
    const quint64 freeSectors = available > 0 ? quint64(available) / 512 : 0;
    if (freeSectors < m_source_pDRV->sectorCount_u64) {
        m_warn_v(tr("Destination object too small: %1 free, %2 needed.")
                     .arg(displaynames::sizeText(available > 0 ? quint64(available) : 0),
                          displaynames::sizeText(m_source_pDRV->sectorCount_u64 * 512)));
        return quint32(-1);
    }
    return 0;
}

bool ImageWidget::m_confirmOverwrite_b()
{
    const QFileInfo file(m_destinationPath_QS);
    const QString path = QDir::toNativeSeparators(m_destinationPath_QS);
    // exists() follows a link and is false for one whose target is missing; isSymLink() catches
    // that case, so the user still learns that the name is taken.
    const QString text = file.exists() || file.isSymLink()
                             ? tr("The file %1 already exists. It will be emptied and overwritten.\n\nProceed with image?").arg(path)
                             : tr("The image will be written to %1.\n\nProceed with image?").arg(path);
    return Prompter::current().question(this, tr("Image start"), text, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No)
           == QMessageBox::Yes;
}

void ImageWidget::m_createImage() { m_start_v(); }

// A second start is ignored while m_imageThread is set. The path must be known and the source
// accepted before the destination check reads them, and the user is asked last, when no check can
// refuse any more. The thread is created after that, so the early returns leave nothing to free.
void ImageWidget::m_start_v()
{
    if (m_imageThread)
        return;
    m_destinationPath_QS = m_getDestinationPath_QS();
    if (m_destinationPath_QS.isEmpty() || !m_checkSource_b())
        return;
    if (m_checkDestination_u32() != 0 || !m_confirmOverwrite_b())
        return;
    auto* thread = new ImageThread;
    thread->m_setImagePath_v(m_destinationPath_QS);
    m_startCopy_v(thread);
}

CopyTabWidget::ResultTexts ImageWidget::m_resultTexts() const
{
    return {tr("Image created successfully"), tr("Error occurred - can't open destination file"), tr("Error occurred - write to destination file"),
            tr("Error occurred - destination file is on source drive")};
}

copytab::NoteTexts ImageWidget::m_noteTexts() const
{
    return {tr("The image file %1 is incomplete: %2 of %3 written."), tr("The image file %1 is incomplete."),
            tr("The file system of the destination cannot hold a file this large."), tr("Nothing was written to %1."),
            QString()}; // an image file takes a partial sector as it is
}

QString ImageWidget::m_destinationText_QS() const { return QDir::toNativeSeparators(m_destinationPath_QS); }

// The size is read from the file on disk, not from the thread; a path that is missing or no
// regular file shows 0.
void ImageWidget::m_showDestinationSummary_v(const ImageThread&)
{
    const QFileInfo file(m_destinationPath_QS);
    const quint64 fileSize = file.isFile() ? quint64(file.size()) : 0;
    m_ui->dPathValLabel->setText(QDir::toNativeSeparators(file.absolutePath()));
    m_ui->dNameValLabel->setText(file.fileName());
    m_ui->dSizeValLabel->setText(copytab::countAndSizeText(copytab::sectorsOf(fileSize), fileSize));
}

// A click on a file offers its name for overwriting; a click on a folder keeps the name already
// typed.
void ImageWidget::m_dirElemChanged(const QModelIndex& index)
{
    if (!index.isValid() || m_dirModel->isDir(index))
        return;
    m_ui->nameLineEdit->setText(m_dirModel->fileName(index));
}

// Applies the current selection again, so the name of a selected file replaces what the name field
// holds.
void ImageWidget::m_destinationPageShown_v() { m_dirElemChanged(m_ui->dirTreeView->currentIndex()); }

void ImageWidget::m_changeFilter(int index)
{
    m_dirModel->setNameFilters(m_ui->filterComboBox->itemData(index).toStringList());
}

QString ImageWidget::m_closeQuestion_QS() const
{
    return tr("An image is being created. Closing stops it and leaves the image file %1 incomplete.\n\n"
              "Stop the copy and close?");
}

QString ImageWidget::m_stoppedText_QS() const
{
    return tr("The copy was stopped before its end: the image file %1 is incomplete.");
}
