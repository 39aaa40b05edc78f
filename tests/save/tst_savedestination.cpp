// Saving into a destination that takes the writes but does not keep them: an ext4 volume on a
// loop device over the failing disk, whose sectors refuse writes where the data of new files
// goes. A file whose bytes the destination did not write back is not saved, with the system's
// reason, and is not left behind; the save's figures, its results, the ticks and hvscan's S line
// say what a reader finds on the volume once it is mounted again.
#include "engine/drive/HardwareInterface.h"
#include "tests/common/BadSectors.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/HvscanRun.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"
#include "tests/common/WorkerRun.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Where the volume refuses writes: every block mkfs left free (all the data of files written
// later), or every other 64 KiB of them.
enum class Refusing { EveryFreeBlock, Stripes };

// A 64 MiB ext4 volume made by mkfs.ext4 with `folders` made in it, then mounted from a loop
// device over the failing disk whose refused sectors lie in the blocks mkfs left free: the
// volume's own structures and the folders made before stay writable.
class RefusingVolume {
public:
    RefusingVolume(const QStringList& folders, Refusing refusing)
    {
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        const QString image = m_dir.filePath(QStringLiteral("ext4.img"));
        m_mountPoint = m_dir.filePath(QStringLiteral("volume"));
        QDir().mkpath(m_mountPoint);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024)) {
            m_reason = QStringLiteral("cannot make the volume's image");
            return;
        }
        file.close();
        if (!runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"),
                                                   QStringLiteral("4096"), QStringLiteral("-E"),
                                                   QStringLiteral("nodiscard,lazy_itable_init=0,lazy_journal_init=0"), image})) {
            m_reason = QStringLiteral("mkfs.ext4 is missing or failed");
            return;
        }
        {
            LoopDevice plain(image, false);
            if (!plain.isReady()) {
                m_reason = plain.skipReason();
                return;
            }
            if (!runTool(QStringLiteral("mount"), {plain.device(), m_mountPoint})) {
                m_reason = QStringLiteral("an ext4 volume cannot be mounted here");
                return;
            }
            for (const QString& folder : folders)
                QDir(m_mountPoint).mkpath(folder);
            runTool(QStringLiteral("umount"), {m_mountPoint});
        }
        const QVector<quint64> refused = freeSectors(image, refusing);
        if (refused.isEmpty()) {
            m_reason = QStringLiteral("dumpe2fs is missing or listed no free blocks");
            return;
        }
        m_disk = std::make_unique<BadSectorDisk>(image, QVector<quint64>{}, refused, BadSectorDisk::Backing::InPlace, 0,
                                                 BadSectorDisk::Failure::WholeRequest);
        if (!m_disk->isReady()) {
            m_reason = m_disk->skipReason();
            return;
        }
        m_loop = std::make_unique<LoopDevice>(m_disk->path(), false);
        if (!m_loop->isReady()) {
            m_reason = m_loop->skipReason();
            return;
        }
        m_ready = runTool(QStringLiteral("mount"), {m_loop->device(), m_mountPoint});
        if (!m_ready)
            m_reason = QStringLiteral("the ext4 volume over the failing disk cannot be mounted");
    }

    bool isReady() const { return m_ready; }
    QString skipReason() const { return m_reason; }
    QString mountPoint() const { return m_mountPoint; }

    // Unmounts and mounts again: nothing the volume holds in memory is read back after it.
    bool remount()
    {
        return runTool(QStringLiteral("umount"), {m_mountPoint})
            && runTool(QStringLiteral("mount"), {m_loop->device(), m_mountPoint});
    }

    // Every file on the volume, by path, except those of lost+found.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> all = filesBelow(m_mountPoint, true);
        for (auto it = all.begin(); it != all.end();)
            it = it.key().startsWith(QStringLiteral("lost+found/")) ? all.erase(it) : std::next(it);
        return all;
    }

private:
    // The sectors of the free blocks dumpe2fs lists, all or every other 16 blocks.
    static QVector<quint64> freeSectors(const QString& image, Refusing refusing)
    {
        const QString listing = QString::fromLocal8Bit(toolOutput(QStringLiteral("dumpe2fs"), {image}));
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("^Block size:\\s+(\\d+)"),
                                                                QRegularExpression::MultilineOption)
                                                 .match(listing);
        const quint64 perBlock = size.hasMatch() ? size.captured(1).toULongLong() / 512 : 0;
        QVector<quint64> sectors;
        QRegularExpressionMatchIterator groups =
            QRegularExpression(QStringLiteral("^\\s+Free blocks: (.*)$"), QRegularExpression::MultilineOption).globalMatch(listing);
        while (perBlock > 0 && groups.hasNext()) {
            for (const QString& range : groups.next().captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList ends = range.trimmed().split(QLatin1Char('-'));
                const quint64 first = ends.first().toULongLong();
                const quint64 last = ends.last().toULongLong();
                for (quint64 block = first; block <= last; ++block)
                    if (refusing == Refusing::EveryFreeBlock || (block / 16) % 2 == 1)
                        for (quint64 s = 0; s < perBlock; ++s)
                            sectors << block * perBlock + s;
            }
        }
        return sectors;
    }

    QTemporaryDir m_dir;
    QString m_mountPoint;
    std::unique_ptr<BadSectorDisk> m_disk;
    std::unique_ptr<LoopDevice> m_loop; // after the disk: unmounted and detached first
    bool m_ready = false;
    QString m_reason;
};

// The folders of the FAT32 fixture, below the volume and below "again".
const QStringList FAT32_FOLDERS{QStringLiteral("dir1/dir2/dir3"), QStringLiteral("Ünïcödé folder"),
                                QStringLiteral("again/dir1/dir2/dir3"), QStringLiteral("again/Ünïcödé folder")};

} // namespace

Q_DECLARE_METATYPE(Refusing)

class SaveDestinationTest : public QObject {
    Q_OBJECT

private slots:
    // The FAT32 fixture saved through the worker onto the volume, its folders made on it
    // before (they keep their entries). What the report says saved is on the volume, mounted
    // again, with the bytes that were put in; what it says not saved was refused by the
    // write-back (EIO, with the system's words), is not on the volume, and stays ticked, with
    // its folders partly ticked and the counters of a file not saved. When every data block
    // refuses, only the empty files are saved, and hvscan says so in its S line.
    void filesTheDestinationDidNotKeepAreNotSaved_data()
    {
        QTest::addColumn<Refusing>("refusing");
        QTest::newRow("every free block refuses writes") << Refusing::EveryFreeBlock;
        QTest::newRow("every other 64 KiB refuses writes") << Refusing::Stripes;
    }
    void filesTheDestinationDidNotKeepAreNotSaved()
    {
        QFETCH(Refusing, refusing);
        REQUIRE_FIXTURE(image, "fat", "fat32.img");
        REQUIRE_FIXTURE(sources, "fat", "fat32.src");
        RefusingVolume volume(FAT32_FOLDERS, refusing);
        REQUIRE_READY(volume);
        QTemporaryDir work;
        const QString log = work.filePath(QStringLiteral("app.log"));

        HardwareInterface hw;
        hw.m_setLogPath_v(log);
        hw.m_setLogEnabled_v(1);
        QMap<QString, STRUCTURE_ELEMENT*> tree;
        STRUCTURE_ELEMENT* root = scanAndTickEveryFile(hw, image, &tree);
        QVERIFY(root);
        QCOMPARE(hw.m_startRecovery_u32(0, 0, volume.mountPoint()), 0u);
        QVERIFY(hw.wait(workerrun::WAIT_MS));

        QVERIFY(volume.remount());
        const QMap<QString, QByteArray> kept = volume.files();
        const QMap<QString, QByteArray> put = filesBelow(sources, true);
        int notSaved = 0;
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (it.value()->checkState_u8 == 0) {
                QVERIFY2(kept.contains(it.key()) && kept.value(it.key()) == put.value(it.key()), qPrintable(it.key()));
            } else {
                QCOMPARE(int(it.value()->checkState_u8), 2);
                QVERIFY2(!kept.contains(it.key()), qPrintable(it.key()));
                ++notSaved;
            }
        }
        QVERIFY(notSaved > 0);
        QCOMPARE(kept.size(), tree.size() - notSaved);
        QCOMPARE(hw.m_getLastResult_u32(), quint32(ERR_WRITE));
        QCOMPARE(hw.m_getSavedFiles_u32(), quint32(tree.size() - notSaved));
        QCOMPARE(hw.m_getFailedFiles_u32(), quint32(notSaved));
        QCOMPARE(hw.m_getDamagedFiles_u32(), 0u);
        QCOMPARE(hw.m_getSelectedFiles_u32(), quint32(notSaved));
        const QList<SAVE_FILE_RESULT> results = hw.m_getSaveResults_QL();
        QCOMPARE(results.size(), notSaved);
        for (const SAVE_FILE_RESULT& r : results) {
            QCOMPARE(int(r.outcome_u8), int(SAVE_FILE_RESULT::NOT_WRITTEN));
            QCOMPARE(r.code_u32, quint32(ERR_WRITE));
            QCOMPARE(r.error_i, EIO);
            QCOMPARE(r.reason_QS, QString::fromLocal8Bit(std::strerror(EIO)));
            QVERIFY(r.savedAs_QS.isEmpty());
            QCOMPARE(int(tree.value(r.path_QS.toLower())->checkState_u8), 2);
        }
        // A folder with a file that was not kept is no longer counted as saved whole.
        if (tree.value(QStringLiteral("dir1/large.bin"))->checkState_u8 != 0)
            QVERIFY(findByPath(root, QStringLiteral("dir1"))->checkState_u8 != 0);
        QVERIFY(root->checkState_u8 != 0);
        QVERIFY(takeLog(hw, log).contains("\r\n (HDC) SAVE FILE ERROR - DESTINATION DID NOT KEEP "));
        if (refusing != Refusing::EveryFreeBlock)
            return;

        // Only the two empty files have nothing to write back.
        QCOMPARE(notSaved, tree.size() - 2);
        const QString again = volume.mountPoint() + QStringLiteral("/again");
        const HvscanRun r = runHvscan(QStringLiteral(HVSCAN_PATH),
                                      {image, QStringLiteral("--part"), QStringLiteral("0"), QStringLiteral("--save"), again});
        QVERIFY2(r.finished, qPrintable(r.errors));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(withPrefix(r.lines, QStringLiteral("S\t")),
                 QStringList{QStringLiteral("%1\t2\t%2\t0").arg(ERR_WRITE).arg(tree.size() - 2)});
        QVERIFY(volume.remount());
        QCOMPARE(filesBelow(again).size(), 2);
    }
};

QTEST_GUILESS_MAIN(SaveDestinationTest)
#include "tst_savedestination.moc"
