// recovery_save IMAGE PART OUTDIR [RUNS]: times saving a whole partition through the Data
// Recovery tab's road (simple scan without hidden and system entries, so that the tree holds
// what `tsk_recover -a` writes; the "Root" item ticked, Save, a folder answered) from the
// press of Save to the end of the tab's activity, against `tsk_recover -a IMAGE` into a
// folder beside it; each RUNS times (default 3), medians, with the files each wrote and
// whether both wrote the same names and bytes (diff -rq). Meant for save10k.img of
// bench/run.sh.

#include "engine/drive/HardwareInterface.h"
#include "resources/AppResources.h"
#include "ui/Prompter.h"
#include "ui/recovery/RecoveryWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

// Answers the folder dialog; a warning ends the benchmark as failed (the report of a clean
// save is information).
class BenchPrompter : public Prompter {
public:
    QString folder;
    QStringList messages;
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon icon, const QString&, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        if (icon != QMessageBox::Information)
            messages << text;
        return QMessageBox::Cancel;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    QString existingFolder(QWidget*, const QString&, const QString&) override { return folder; }
    bool openLink(const QUrl&) override { return false; }
};

bool waitFor(const std::function<bool()>& done, int ms = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A fresh, empty folder; flushed so that one run's writeback does not slow the next.
void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    QProcess::execute(QStringLiteral("sync"), {});
}

QString filesIn(const QString& path)
{
    qint64 files = 0, bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    return QStringLiteral("%1 files, %2 MB").arg(files).arg(bytes / 1e6, 0, 'f', 0);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: recovery_save IMAGE PART OUTDIR [RUNS]\n");
        return 2;
    }
    initAppResources();
    const QString image = QString::fromLocal8Bit(argv[1]);
    const quint8 part = quint8(atoi(argv[2]));
    const QString out = QString::fromLocal8Bit(argv[3]);
    const int runs = argc > 4 ? std::max(1, atoi(argv[4])) : 3;
    const QString ours = out + QStringLiteral("/tab"), theirs = out + QStringLiteral("/tsk");
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat '%1' > /dev/null").arg(image)});

    HardwareInterface hw;
    qputenv("HALVORINE_DRIVES", image.toLocal8Bit());
    QSignalSpy detected(&hw, &HardwareInterface::m_detectingDrivesFinished);
    hw.m_startGetDrives_u32();
    if (!detected.wait(600000) || !waitFor([&]() { return !hw.isRunning(); }))
        return 1;
    BenchPrompter prompter;
    Prompter::install(&prompter);
    RecoveryWidget tab;
    tab.m_setHardwareInterface_v(&hw);
    tab.m_defaultPartToogled(true);
    tab.m_defaultHDDToogled(true);
    tab.resize(900, 620);
    tab.show();
    tab.m_setSourceDrive_v(hw.m_getDriveInfo_pDRV(0, part));
    tab.findChild<QRadioButton*>(QStringLiteral("DeletedPartRadioButton"))->setChecked(true);
    tab.findChild<QCheckBox*>(QStringLiteral("hiddenCheckBox"))->setChecked(false);
    tab.findChild<QCheckBox*>(QStringLiteral("systemCheckBox"))->setChecked(false);
    int stopped = 0;
    QObject::connect(&tab, &RecoveryWidget::m_stopActivity, [&]() { ++stopped; });
    tab.findChild<QPushButton*>(QStringLiteral("scanPushButton"))->click();
    if (!waitFor([&]() { return stopped == 1 && !tab.m_hasThreads_b(); }) || !tab.m_getTreeModel()->item(0, 0)) {
        std::fprintf(stderr, "recovery_save: the scan gave no tree\n");
        return 1;
    }

    std::vector<double> tabTimes, tskTimes;
    for (int run = 0; run < runs; ++run) {
        tab.m_getTreeModel()->item(0, 0)->setCheckState(Qt::Checked);
        emptyFolder(ours);
        prompter.folder = ours;
        QElapsedTimer clock;
        clock.start();
        const int before = stopped;
        tab.findChild<QPushButton*>(QStringLiteral("savePushButton"))->click();
        if (!waitFor([&]() { return stopped == before + 1 && !tab.m_hasThreads_b(); }) || !prompter.messages.isEmpty()) {
            std::fprintf(stderr, "recovery_save: the save failed: %s\n", qPrintable(prompter.messages.join(' ')));
            return 1;
        }
        tabTimes.push_back(clock.elapsed() / 1000.0);

        emptyFolder(theirs);
        clock.start();
        QProcess tsk;
        tsk.setStandardOutputFile(QProcess::nullDevice());
        tsk.start(QStringLiteral("tsk_recover"), {QStringLiteral("-a"), image, theirs});
        if (!tsk.waitForFinished(-1) || tsk.exitCode() != 0) {
            std::fprintf(stderr, "recovery_save: tsk_recover failed\n");
            return 1;
        }
        tskTimes.push_back(clock.elapsed() / 1000.0);
    }
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("-rq"), ours, theirs});
    diff.waitForFinished(-1);
    const double a = median(tabTimes), b = median(tskTimes);
    std::printf("tab save: %.2f s (%s)\ntsk_recover -a: %.2f s (%s)\nratio: %.2f\nsame names and bytes: %s\n", a,
                qPrintable(filesIn(ours)), b, qPrintable(filesIn(theirs)), a / b,
                diff.exitCode() == 0 ? "yes" : "NO");
    Prompter::install(nullptr);
    return 0;
}
