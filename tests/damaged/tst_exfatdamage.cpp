// A deleted exFAT file written around a live one: its FAT entries are gone, and its content
// goes on in the clusters that follow its first one except those the allocation bitmap gives
// to files that exist.
#include "engine/fs/EXFATClass.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"

#include <QDir>
#include <QtTest>

class ExfatDamageTest : public QObject {
    Q_OBJECT

private slots:
    void deletedFileSkipsClustersInUse()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("exfat.img"));
        const QDir src(QFileInfo(image).dir().filePath(QStringLiteral("exfat.src")));
        EngineHarness h(image);
        h.status.elemFilter_u16 = FILTER_DELETED;
        std::unique_ptr<EXFATClass> engine = exfatEngineFromBootSector(readFile(image, 512));
        h.attach(*engine);
        QCOMPARE(engine->m_scanDetectedPartitionSimple_u32(), 0u);
        STRUCTURE_ELEMENT* root = engine->m_getRootElem_pSE();
        STRUCTURE_ELEMENT* deleted = findByPath(root, QStringLiteral("F.bin"));
        STRUCTURE_ELEMENT* live = findByPath(root, QStringLiteral("B.bin"));
        QVERIFY(deleted && deleted->isDeleted_u8);
        QVERIFY(live && !live->isDeleted_u8);
        for (STRUCTURE_ELEMENT* e : {deleted, live}) {
            quint32 result = 1;
            const QByteArray saved = h.save(*engine, e, &result);
            QCOMPARE(result, 0u);
            QVERIFY2(saved == readFile(src.filePath(e->name_QS)), qPrintable(e->name_QS));
        }
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
    }
};

QTEST_GUILESS_MAIN(ExfatDamageTest)
#include "tst_exfatdamage.moc"
