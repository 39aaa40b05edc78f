// The RAW header search with the default signature list generated at build time: where it
// is found, and the files it carves out of images made by standard tools.
#include "engine/drive/IOAccessClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/RawFilesClass.h"
#include "tests/common/EngineHarness.h"
#include "tests/common/Fixtures.h"
#include "tests/raw/RawTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace rawtest;

class RawCarveTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_startDir;
    int m_listNumber = 0;

    // A fresh current folder without a list: the one beside the program is used.
    void useList(const QByteArray&)
    {
        const QString dir = m_dir.filePath(QStringLiteral("cwd%1").arg(++m_listNumber));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir::setCurrent(dir));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    void defaultListIsFoundBesideTheProgram()
    {
        useList(QByteArray());
        STATUS_INFO status;
        RawFilesClass raw;
        raw.m_setStatusInfo_v(&status);
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        STRUCTURE_ELEMENT* root = raw.m_getRootElem_pSE();
        QVERIFY(root);
        QCOMPARE(root->name_QS, QStringLiteral("RAW Files"));
        QCOMPARE(int(root->isDir_u8), 1);
        QCOMPARE(root->id_u64, ~quint64(0));
        QCOMPARE(root->parentId_u64, quint64(0));

        QStringList groupNames;
        for (const RAW_HEADER_GROUP* g : raw.m_getGroups_QL()) {
            groupNames << g->name_QS;
            QVERIFY(!g->headers_QL.isEmpty());
            for (const RAW_HEADER* h : g->headers_QL) {
                QVERIFY2(h->matchable_b && h->signatureBytes_QBA.size() >= 3, qPrintable(h->name_QS));
                QVERIFY(!h->name_QS.startsWith(QLatin1String("GROUP")));
                QVERIFY(!h->extension_QS.isEmpty() && !h->extension_QS.contains(QLatin1Char('.')));
            }
        }
        QCOMPARE(groupNames, (QStringList{"Pictures", "Documents", "Archives", "Audio", "Video"}));
        // Group folders stand in reverse list order, each named as its group.
        QCOMPARE(childNames(root), (QStringList{"Video", "Audio", "Archives", "Documents", "Pictures"}));
        quint64 id = 5;
        for (STRUCTURE_ELEMENT* g = root->firstChild_pSE; g; g = g->next_pSE) {
            QCOMPARE(g->id_u64, --id);
            QCOMPARE(g->parentId_u64, ~quint64(0));
            QCOMPARE(g->parent_pSE, root);
        }
        QCOMPARE(status.errorCode_u32.load(), 0u);
        freeTree(raw);
        raw.m_clearRawElems_u32();
    }

    void plantedFilesAreCarvedWhole_data()
    {
        QTest::addColumn<quint64>("rangeEnd");
        QTest::newRow("whole image") << quint64(4096);
        QTest::newRow("range ends inside the last file") << quint64(4050);
        QTest::newRow("range ends inside the xz file") << quint64(650);
    }

    // Files made by gzip, bzip2, xz, zip, python's wave and zlib, planted at known sectors:
    // each is found at its sector with its group, extension, running number and size.
    void plantedFilesAreCarvedWhole()
    {
        QFETCH(quint64, rangeEnd);
        REQUIRE_FIXTURE(img, "raw", "carve.img");
        REQUIRE_FIXTURE(manifestPath, "raw", "carve.txt");
        QFile manifest(manifestPath);
        QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
        struct Planted {
            quint64 start, end;
            QString group, ext, source;
        };
        QList<Planted> planted;
        for (const QByteArray& line : manifest.readAll().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 5 && f[0].toULongLong() < rangeEnd)
                planted.append({f[0].toULongLong(), qMin(f[1].toULongLong(), rangeEnd), QString::fromLatin1(f[2]),
                                QString::fromLatin1(f[3]), QString::fromLatin1(f[4])});
        }
        QVERIFY(!planted.isEmpty());

        useList(QByteArray());
        EngineHarness h(img);
        QCOMPARE(h.io.m_openDrive_u32(), 0u);
        RawFilesClass raw;
        raw.m_setStatusInfo_v(&h.status);
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        quint32 files = 0;
        QVERIFY(search(raw, h.io, 0, rangeEnd, &files));
        QCOMPARE(int(files), planted.size());

        std::map<QString, quint64> nextId;
        for (const Planted& p : planted) {
            STRUCTURE_ELEMENT* f = fileAt(raw.m_getRootElem_pSE(), p.start);
            QVERIFY2(f, qPrintable(QStringLiteral("nothing at %1").arg(p.start)));
            const quint64 id = nextId[p.group]++;
            QCOMPARE(f->parent_pSE->name_QS, p.group);
            QCOMPARE(f->name_QS, QStringLiteral("FILE%1.%2").arg(id).arg(p.ext));
            QCOMPARE(f->id_u64, id);
            QCOMPARE(f->parentId_u64, f->parent_pSE->id_u64);
            QCOMPARE(int(f->isRaw_u8), 1);
            QCOMPARE(f->size_u64, (p.end - p.start) * 512);
            QCOMPARE(f->extents_QL.size(), 1);
            QCOMPARE(f->extents_QL.first().length_u64, f->size_u64);

            // The extent holds the file as it was written.
            QFile source(QFileInfo(manifestPath).dir().filePath(QStringLiteral("src/") + p.source));
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray want = source.readAll();
            QByteArray got(int(f->size_u64), '\0');
            QVERIFY(h.io.m_readExact_b(p.start, quint32(got.size()), got.data()));
            QCOMPARE(got.left(qMin(want.size(), got.size())), want.left(got.size()));
        }
        h.io.m_closeDrive_u32();
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }

    // Every page of an Ogg stream starts with "OggS"; a later page that happens to begin a
    // sector must not cut the file there. Three pages as libogg lays them out (the first one
    // alone, with the beginning-of-stream flag), the second page starting sector 1.
    void oggIsCarvedWholeWhenAPageStartsASector()
    {
        auto crc = [](const QByteArray& page) {
            quint32 c = 0;
            for (char byte : page) {
                c ^= quint32(quint8(byte)) << 24;
                for (int bit = 0; bit < 8; ++bit)
                    c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            }
            return c;
        };
        quint32 sequence = 0;
        auto page = [&](quint8 flags, int payload) {
            QByteArray p("OggS", 4);
            p += char(0);
            p += char(flags);
            p += QByteArray(8, '\0');            // granule position
            p += QByteArray::fromHex("48763200"); // stream serial
            for (int i = 0; i < 4; ++i)
                p += char((sequence >> (8 * i)) & 0xFF);
            ++sequence;
            p += QByteArray(4, '\0'); // CRC, filled below
            QByteArray lacing;
            for (int left = payload; ; left -= 255) {
                lacing += char(qMin(left, 255));
                if (left < 255)
                    break;
            }
            p += char(lacing.size());
            p += lacing;
            p += QByteArray(payload, 'Z');
            const quint32 sum = crc(p);
            for (int i = 0; i < 4; ++i)
                p[22 + i] = char((sum >> (8 * i)) & 0xFF);
            return p;
        };
        QByteArray ogg = page(0x02, 483);
        QCOMPARE(ogg.size(), 512);
        ogg += page(0x00, 1500);
        ogg += page(0x04, 700);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ogg.img"));
        QByteArray img = image(64, {{10, ogg}, {10 + (ogg.size() + 511) / 512, QByteArray(512, '\0')}});
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(img) == img.size());
        file.close();

        useList(QByteArray());
        EngineHarness h(path);
        QCOMPARE(h.io.m_openDrive_u32(), 0u);
        RawFilesClass raw;
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        quint32 files = 0;
        QVERIFY(search(raw, h.io, 0, 64, &files));
        QCOMPARE(files, 1u);
        STRUCTURE_ELEMENT* f = fileAt(raw.m_getRootElem_pSE(), 10);
        QVERIFY(f);
        QCOMPARE(f->name_QS, QStringLiteral("FILE0.ogg"));
        QCOMPARE(f->size_u64, quint64((ogg.size() + 511) / 512 * 512));
        h.io.m_closeDrive_u32();
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }

    // A FAT16 volume filled by mtools with one file deleted: every file starts a RAW file at
    // the sector Sleuth Kit's istat gives, and holds the file's bytes.
    void filesOfARealVolumeAreFoundWhereIstatPutsThem()
    {
        REQUIRE_FIXTURE(img, "raw", "fat.img");
        REQUIRE_FIXTURE(listPath, "raw", "fat.txt");
        QFile list(listPath);
        QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
        const QList<QByteArray> lines = list.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 5);

        useList(QByteArray());
        EngineHarness h(img);
        QCOMPARE(h.io.m_openDrive_u32(), 0u);
        RawFilesClass raw;
        QCOMPARE(raw.m_initRaw_u32(), 0u);
        QVERIFY(search(raw, h.io, 0, h.io.m_getSourceSize_u64() / 512));
        for (const QByteArray& line : lines) {
            const QList<QByteArray> f = line.split('\t');
            QCOMPARE(f.size(), 4);
            STRUCTURE_ELEMENT* e = fileAt(raw.m_getRootElem_pSE(), f[0].toULongLong());
            QVERIFY2(e, line.constData());
            QCOMPARE(e->parent_pSE->name_QS, QString::fromLatin1(f[1]));
            QVERIFY(e->name_QS.endsWith(QLatin1Char('.') + QString::fromLatin1(f[2])));
            QFile source(QFileInfo(listPath).dir().filePath(QStringLiteral("src/") + QString::fromLatin1(f[3])));
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray want = source.readAll();
            // Free clusters of a fresh volume are zero, so each file ends with its last sector.
            QCOMPARE(e->size_u64, quint64((want.size() + 511) / 512 * 512));
            QByteArray got(int(e->size_u64), '\0');
            QVERIFY(h.io.m_readExact_b(f[0].toULongLong(), quint32(got.size()), got.data()));
            QCOMPARE(got.left(want.size()), want);
        }
        h.io.m_closeDrive_u32();
        raw.m_clearRawElems_u32();
        freeTree(raw);
    }

};

QTEST_GUILESS_MAIN(RawCarveTest)
#include "tst_rawcarve.moc"
