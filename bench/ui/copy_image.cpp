// copy_image FOLDER [SOURCE] [RUNS]: the Disk Image tab's road from the Create image button to
// the Summary page, timed against `dd bs=1M conv=fdatasync` of the same source into the same
// folder. Without SOURCE a 2 GiB file of pseudo-random bytes is made in FOLDER once
// (source2g.img). The source is read once before the runs, so both copies read from a warm
// page cache and write through to the disk (the tab's copy ends with fdatasync as dd does).
// Prints the median of RUNS (default 3) for each and their ratio.

#include "engine/drive/HardwareInterface.h"
#include "resources/AppResources.h"
#include "ui/Prompter.h"
#include "ui/copy/ImageWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

// Answers Yes to the question before the copy; any other box means the road failed.
class YesPrompter : public Prompter {
public:
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon icon, const QString&, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        if (icon == QMessageBox::Question)
            return QMessageBox::Yes;
        std::fprintf(stderr, "copy_image: %s\n", qPrintable(text));
        return QMessageBox::Close;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString existingFolder(QWidget*, const QString&, const QString&) override { return QString(); }
    bool openLink(const QUrl&) override { return false; }
};

// Reuses a file by its size alone, whatever it holds. A missing file counts as 0 bytes and is
// made; a partial one is truncated and written anew. Whole 1 MiB blocks are written, so size must
// be a multiple of that: 2 GiB takes 2048 blocks.
bool makeSource(const QString& path, qint64 size)
{
    if (QFileInfo(path).size() == size)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes whenever the file is rebuilt.
    QRandomGenerator random(2026);
    for (qint64 done = 0; done < size; done += block.size()) {
        // fillRange counts 32-bit words, not bytes: 1048576 / 4 = 262144 of them fill the block.
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// Reads to the end and drops the data. An empty read, at the end or on an error, stops the loop; a
// file that cannot be opened is passed over silently.
void warm(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(1 << 20).isEmpty()) {
        }
}

void syncAll() { QProcess::execute(QStringLiteral("sync"), {}); }

// Sorts its own copy, so the caller's list stays in run order. An even count gives the upper
// middle value: of 4 values, index 2, the third smallest.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, whose constructor picks the platform plugin. A value already in
    // the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: copy_image FOLDER [SOURCE] [RUNS]\n");
        return 2;
    }
    initAppResources();
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // An empty SOURCE counts as none, so RUNS can be given along with the generated file.
    const bool given = argc > 2 && argv[2][0];
    const QString source = given ? QString::fromLocal8Bit(argv[2]) : folder.filePath(QStringLiteral("source2g.img"));
    // atoi gives 0 for text that is no number; raising it to 1 ensures at least one timing for the
    // medians.
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    if (!given && !makeSource(source, qint64(2) << 30)) {
        std::fprintf(stderr, "copy_image: cannot make %s\n", qPrintable(source));
        return 1;
    }

    qputenv("HALVORINE_DRIVES", QFile::encodeName(source));
    HardwareInterface hw;
    QSignalSpy detected(&hw, &HardwareInterface::m_detectingDrivesFinished);
    if (hw.m_startGetDrives_u32() != 0 || !detected.wait(60000) || hw.m_getDriveCount_u8() != 1) {
        std::fprintf(stderr, "copy_image: %s is not detected as a drive\n", qPrintable(source));
        return 1;
    }
    YesPrompter prompter;
    Prompter::install(&prompter);
    ImageWidget tab;
    tab.m_setHardwareInterface_v(&hw);
    // Index 0 is the only drive, as the count test above ensures.
    tab.m_setSourceDrive_v(hw.m_getDriveInfo_pDRV(0, PART_INDEX_DRIVE), nullptr);
    auto* tree = tab.findChild<QTreeView*>(QStringLiteral("dirTreeView"));
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    const QString tabOut = folder.filePath(QStringLiteral("tab.img"));
    const QString ddOut = folder.filePath(QStringLiteral("dd.img"));
    warm(source);

    QList<double> tabSeconds, ddSeconds;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(tabOut);
        QFile::remove(ddOut);
        // Flushes pending writes before the clock starts, so they do not compete with the timed
        // copy.
        syncAll();
        // The previous run left the tab on a later page; each run starts again from the first.
        tab.setCurrentIndex(0);
        tree->setCurrentIndex(model->index(folder.absolutePath()));
        tab.findChild<QLineEdit*>(QStringLiteral("nameLineEdit"))->setText(QStringLiteral("tab.img"));
        QSignalSpy stopped(&tab, &ImageWidget::m_stopActivity);
        QElapsedTimer timer;
        timer.start();
        tab.findChild<QPushButton*>(QStringLiteral("createImagePushButton"))->click();
        if (!stopped.wait(3600 * 1000)) {
            std::fprintf(stderr, "copy_image: the copy did not end\n");
            return 1;
        }
        tabSeconds << timer.nsecsElapsed() / 1e9;
        const QString result = tab.findChild<QLabel*>(QStringLiteral("resultLabel"))->text();
        // The stop signal tells only that the activity ended; the label tells whether it
        // succeeded. No translator is installed here, so the English text can be compared.
        if (result != QLatin1String("Image created successfully")) {
            std::fprintf(stderr, "copy_image: %s\n", qPrintable(result));
            return 1;
        }
        // dd starts as the tab did, with neither output present and the disk flushed.
        QFile::remove(tabOut);
        syncAll();

        timer.start();
        // execute blocks until dd exits, so starting the process is timed too. A dd that cannot be
        // started gives a negative code and fails the test below.
        const int dd = QProcess::execute(QStringLiteral("dd"), {QStringLiteral("if=") + source, QStringLiteral("of=") + ddOut,
                                                                QStringLiteral("bs=1M"), QStringLiteral("conv=fdatasync"),
                                                                QStringLiteral("status=none")});
        ddSeconds << timer.nsecsElapsed() / 1e9;
        if (dd != 0) {
            std::fprintf(stderr, "copy_image: dd failed\n");
            return 1;
        }
        std::printf("run %d: tab %.3f s, dd %.3f s\n", run + 1, tabSeconds.last(), ddSeconds.last());
    }
    QFile::remove(ddOut);
    const double t = median(tabSeconds), d = median(ddSeconds);
    // A ratio above 1 means the tab is slower: 4.4 s against 4.0 s prints 1.100.
    std::printf("image %s (%lld bytes): tab %.3f s, dd bs=1M conv=fdatasync %.3f s, ratio %.3f\n", qPrintable(source),
                static_cast<long long>(QFileInfo(source).size()), t, d, d > 0 ? t / d : 0);
    Prompter::install(nullptr);
    return 0;
}
