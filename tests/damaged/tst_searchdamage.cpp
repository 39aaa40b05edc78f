// The whole-drive search on a disk whose FAT32 boot sector is gone: the backup boot sector
// places the volume where the primary stood, so its files are listed and saved.
#include "engine/fs/FATClass.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/search/SearchSupport.h"

#include <QDir>
#include <QtTest>

using namespace searchtest;

// Runs a FAT32-only search over a disk image, checks the place and type of the one range found,
// then scans that partition and compares its files with the originals. Each stage uses the result
// of the one before: search, partition 0, its element tree, then the saved bytes.
class SearchDamageTest : public QObject {
    Q_OBJECT

private slots:
    void fat32FoundThroughItsBackupStartsAtThePrimary()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("fat32-noboot.img"));
        const QDir src(QFileInfo(image).dir().filePath(QStringLiteral("fat32.src")));
        SearchDrive d(image, FS_FAT32);
        QVERIFY(d.init());
        QCOMPARE(d.search(), 0u);
        QCOMPARE(d.ranges(), QList<Range>({{2048, 40 * 2048}}));
        QCOMPARE(d.info(0)->partType_u16, quint16(0x0B));

        d.status.elemFilter_u16 = 0;
        LogicalDriveClass* part = d.drive.m_getPartition_pLDC(0);
        // The scan comes before the root is fetched, since the tree checked below is what it
        // fills.
        QCOMPARE(part->m_scanFoundPartition_u32(), 0u);
        STRUCTURE_ELEMENT* root = part->m_getRootElem_pSE();
        // An exact count, so a stray extra element fails even when both files below are found.
        QCOMPARE(treeLines(root).size(), 3);
        for (const QString& path : {QStringLiteral("hello.txt"), QStringLiteral("docs/report.bin")}) {
            STRUCTURE_ELEMENT* e = findByPath(root, path);
            QVERIFY2(e, qPrintable(path));
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            // The drive is opened and closed around each save, which reads the file's data from
            // the image into memory.
            QCOMPARE(d.drive.m_getIOAccess_p()->m_openDrive_u32(), 0u);
            QCOMPARE(part->m_saveFile_u32(&out, e), 0u);
            d.drive.m_getIOAccess_p()->m_closeDrive_u32();
            QVERIFY2(out.data() == readFile(src.filePath(path)), qPrintable(path));
        }
    }
};

QTEST_GUILESS_MAIN(SearchDamageTest)
#include "tst_searchdamage.moc"
