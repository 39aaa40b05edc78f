// FAT volumes whose first FAT is damaged under files and folders that exist, and chains
// damaged only behind the clusters a file needs: listed and saved from the second FAT or up
// to the size, never guessed from the clusters that follow.
#include "engine/fs/FATClass.h"
#include "tests/common/BootSectorEngines.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/common/TestFiles.h"
#include "tests/common/ToolRun.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const quint16 ALL_ENTRIES = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;

// A simple scan of a bare FAT image, kept with its harness.
struct FatScan {
    std::unique_ptr<EngineHarness> h;
    std::unique_ptr<FATClass> engine;
    explicit FatScan(const QString& image)
        : h(std::make_unique<EngineHarness>(image)), engine(fatGeometryOf(readFile(image, 512)).make())
    {
        h->status.elemFilter_u16 = ALL_ENTRIES;
        h->attach(*engine);
        engine->m_scanDetectedPartitionSimple_u32();
    }
    ~FatScan()
    {
        STRUCTURE_ELEMENT* root = engine->m_getRootElem_pSE();
        AbstractFileSystemClass::m_freeElemTree_u32(&root);
    }
    STRUCTURE_ELEMENT* root() const { return engine->m_getRootElem_pSE(); }
};

// What Sleuth Kit's icat reads for `path` (found with fls); empty when the tools are missing.
QByteArray sleuthKitContent(const QString& image, const QString& path)
{
    const QString listing = QString::fromUtf8(toolOutput(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), image}));
    const QRegularExpression line(QStringLiteral("^r/r (\\d+):\\t%1$").arg(QRegularExpression::escape(path)),
                                  QRegularExpression::MultilineOption);
    const auto m = line.match(listing);
    return m.hasMatch() ? toolOutput(QStringLiteral("icat"), {image, m.captured(1)}) : QByteArray();
}

} // namespace

class FatDamageTest : public QObject {
    Q_OBJECT

private slots:
    void liveFilesAreSavedFromTheSoundChain_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("checkSleuthKit");
        QTest::newRow("first link free in FAT 1") << "frag1.bin" << false;
        QTest::newRow("middle link free in FAT 1") << "frag2.bin" << false;
        QTest::newRow("reserved value in FAT 1") << "frag3.bin" << false;
        QTest::newRow("loop behind the size") << "past1.bin" << true;
        QTest::newRow("invalid link behind the size") << "past2.bin" << true;
    }
    void liveFilesAreSavedFromTheSoundChain()
    {
        QFETCH(QString, name);
        QFETCH(bool, checkSleuthKit);
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("fat-damaged.img"));
        FatScan scan(image);
        STRUCTURE_ELEMENT* elem = findByPath(scan.root(), name);
        QVERIFY(elem);
        quint32 result = 1;
        const QByteArray saved = scan.h->save(*scan.engine, elem, &result);
        QCOMPARE(result, 0u);
        const QByteArray original = readFile(QFileInfo(image).dir().filePath(QStringLiteral("fat.src/") + name));
        QCOMPARE(saved.size(), original.size());
        QVERIFY(saved == original);
        if (checkSleuthKit) {
            const QByteArray oracle = sleuthKitContent(image, name);
            if (!oracle.isEmpty())
                QVERIFY(saved == oracle);
        }
    }

    // No FAT holds its chain: the clusters behind its first one belong to other files.
    void liveFileWithoutAnyChainFails()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("fat-damaged.img"));
        FatScan scan(image);
        STRUCTURE_ELEMENT* elem = findByPath(scan.root(), QStringLiteral("frag4.bin"));
        QVERIFY(elem);
        quint32 result = 0;
        const QByteArray saved = scan.h->save(*scan.engine, elem, &result);
        QCOMPARE(result, quint32(ERR_READ_ON_SAVE));
        QVERIFY(saved.isEmpty());
    }

    void folderWithABrokenChainIsListedWhole()
    {
        REQUIRE_FIXTURE(image, "damaged", QStringLiteral("fat-damaged.img"));
        FatScan scan(image);
        const STRUCTURE_ELEMENT* many = findByPath(scan.root(), QStringLiteral("many"));
        QVERIFY(many);
        QStringList listed;
        for (const STRUCTURE_ELEMENT* c = many->firstChild_pSE; c; c = c->next_pSE)
            listed << c->name_QS;
        listed.sort();
        QStringList put = QDir(QFileInfo(image).dir().filePath(QStringLiteral("fat.src/many"))).entryList(QDir::Files);
        put.sort();
        QCOMPARE(put.size(), 41);
        QCOMPARE(listed, put);
    }
};

QTEST_GUILESS_MAIN(FatDamageTest)
#include "tst_fatdamage.moc"
