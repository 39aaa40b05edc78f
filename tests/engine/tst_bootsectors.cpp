// The boot-sector modules on volumes made by mkfs.fat, mkfs.exfat and mkntfs: what each
// recognises strictly and loosely, the type and size it gives, whether a geometry comes out,
// and the backup copy each file system keeps, found with the primary gone.
#include "engine/drive/IOAccessClass.h"
#include "engine/fs/EXFATBootSector.h"
#include "engine/fs/EXFATClass.h"
#include "engine/fs/FATBootSector.h"
#include "engine/fs/FATClass.h"
#include "engine/fs/NTFSBootSector.h"
#include "engine/fs/NTFSClass.h"
#include "engine/fs/VolumeBootSector.h"
#include "tests/common/Fixtures.h"

#include <QFile>
#include <QtTest>

// Copies boot sectors out of fixture images, patches or wipes them in memory, and checks the
// answers of the boot-sector classes against the data rows. Recognition needs just one sector in a
// buffer. The backup search reads through IOAccessClass, so that test first writes a run of
// sectors to a scratch file and opens it as a drive. The fixtures are opened read-only and stay
// unchanged. Declaring GeometryCheck as a metatype lets it serve as a column type for addColumn
// and QFETCH.
Q_DECLARE_METATYPE(GeometryCheck)

namespace {

// `count` sectors of `path` from sector `start`; fewer when the file ends first.
QByteArray readSectors(const QString& path, quint64 start, int count)
{
    // A failed open or seek gives an empty array, so callers compare the size before they use the
    // bytes. With 512-byte sectors, start 2048 seeks to byte 1048576.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(start * SECTOR_BYTES)))
        return QByteArray();
    return f.read(qint64(count) * SECTOR_BYTES);
}

// The pointer borrows the array's buffer: it holds only while the array lives and is not modified.
const unsigned char* bytes(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

// The geometry check of the module that recognised the sector loosely.
GeometryCheck geometryOf(quint16 fsType, const unsigned char* s)
{
    // The three structures just receive output; only the FAT one is looked at afterwards. Any type
    // other than NTFS and exFAT ends up at the FAT module, so callers must not pass 0.
    FAT_GEOMETRY fat;
    NTFS_GEOMETRY ntfs;
    EXFAT_GEOMETRY exfat;
    if (fsType == FS_NTFS)
        return NTFSBootSector(s).geometry(0, &ntfs);
    if (fsType == FS_EXFAT)
        return EXFATBootSector(s).geometry(0, &exfat);
    // For example, a sector named FAT32 whose layout works out as FAT16 gives Invalid here even
    // though the module said Ok. Other results pass through unchanged, and fatType is read only
    // after Ok.
    const GeometryCheck check = FATBootSector(s).geometry(0, &fat);
    // The FAT kind of a geometry comes from the layout, which must agree with the name here.
    return check == GeometryCheck::Ok && fat.fatType != fsType ? GeometryCheck::Invalid : check;
}

} // namespace

class BootSectorsTest : public QObject {
    Q_OBJECT

private slots:
    void volumesAreRecognisedByTheirModules_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<int>("patchAt");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<int>("strictType");
        QTest::addColumn<int>("looseType");
        QTest::addColumn<int>("partType");
        QTest::addColumn<quint64>("volumeSectors");
        QTest::addColumn<GeometryCheck>("geometry");

        // Replacing zero bytes with an empty array changes nothing, so these rows test the sector
        // as it is in the image.
        const QByteArray none;
        // Little-endian 00 10 is 0x1000, or 4096. It goes in at offset 11, where FAT and NTFS keep
        // the bytes per sector.
        const QByteArray bps4096 = QByteArray::fromHex("0010");
        // disk.img: FAT12, FAT16 (in a 0x0C entry) and FAT32 partitions made by mkfs.fat.
        QTest::newRow("FAT12") << "disk" << "disk.img" << quint64(2048) << 0 << none << int(FS_FAT12) << int(FS_FAT12)
                               << 0x01 << quint64(8192) << GeometryCheck::Ok;
        // The expected type is 0x04 and not the entry's 0x0C, because it is derived from the boot
        // sector alone. 8192 sectors are 4 MiB, and 0x04 is the usual type for FAT16 below 32 MiB.
        QTest::newRow("FAT16") << "disk" << "disk.img" << quint64(10240) << 0 << none << int(FS_FAT16) << int(FS_FAT16)
                               << 0x04 << quint64(8192) << GeometryCheck::Ok;
        QTest::newRow("FAT32") << "disk" << "disk.img" << quint64(30720) << 0 << none << int(FS_FAT32) << int(FS_FAT32)
                               << 0x0B << quint64(71680) << GeometryCheck::Ok;
        // FAT recognition looks at no sector size; the geometry does.
        QTest::newRow("FAT16 with 4096-byte sectors")
            << "disk" << "disk.img" << quint64(10240) << 11 << bps4096 << int(FS_FAT16) << int(FS_FAT16) << 0x04
            << quint64(8192) << GeometryCheck::SectorSize;
        // Offset 44 holds the root cluster. Cluster numbers start at 2, so 0 makes the geometry
        // invalid while recognition, type and size stay the same.
        QTest::newRow("FAT32 without a root cluster") << "disk" << "disk.img" << quint64(30720) << 44
                                                      << QByteArray(4, 0) << int(FS_FAT32) << int(FS_FAT32) << 0x0B
                                                      << quint64(71680) << GeometryCheck::Invalid;
        QTest::newRow("exFAT") << "disk" << "exfat.img" << quint64(0) << 0 << none << int(FS_EXFAT) << int(FS_EXFAT)
                               << int(PART_TYPE_EXFAT) << quint64(8192) << GeometryCheck::Ok;
        // Byte 108 is the sector size as a power of two: 12 means 4096. Strict recognition refuses
        // it and loose accepts it. The 8192 stays in the volume's own sectors; counted in 512-byte
        // ones it would be 65536.
        QTest::newRow("exFAT with 4096-byte sectors") << "disk" << "exfat.img" << quint64(0) << 108 << QByteArray(1, 12)
                                                      << 0 << int(FS_EXFAT) << int(PART_TYPE_EXFAT) << quint64(8192)
                                                      << GeometryCheck::SectorSize;
        // Byte 109 is the sectors per cluster as a power of two. 2^9 bytes times 2^17 sectors is
        // 2^26, or 64 MiB, twice the 32 MiB that exFAT allows.
        QTest::newRow("exFAT with 64 MiB clusters") << "disk" << "exfat.img" << quint64(0) << 109 << QByteArray(1, 17)
                                                    << 0 << int(FS_EXFAT) << int(PART_TYPE_EXFAT) << quint64(8192)
                                                    << GeometryCheck::Invalid;
        // The volume counts 16383 sectors, one fewer than the 16384 the backup test copies,
        // because the boot sector's copy lies behind the counted ones.
        QTest::newRow("NTFS") << "ntfs" << "c4k.img" << quint64(0) << 0 << none << int(FS_NTFS) << int(FS_NTFS) << 0x07
                              << quint64(16383) << GeometryCheck::Ok;
        // Unlike FAT, NTFS looks at the sector size in strict recognition, so only the loose check
        // names this volume.
        QTest::newRow("NTFS with 4096-byte sectors") << "ntfs" << "c4k.img" << quint64(0) << 11 << bps4096 << 0
                                                     << int(FS_NTFS) << 0x07 << quint64(16383) << GeometryCheck::SectorSize;
        // The patch covers the whole sector. With a loose type of 0 the geometry column is not
        // compared.
        QTest::newRow("zeros") << "disk" << "disk.img" << quint64(0) << 0 << QByteArray(512, 0) << 0 << 0
                               << int(PART_TYPE_NONE) << quint64(0) << GeometryCheck::Invalid;
    }

    void volumesAreRecognisedByTheirModules()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(quint64, start);
        QFETCH(int, patchAt);
        QFETCH(QByteArray, patch);
        QFETCH(int, strictType);
        QFETCH(int, looseType);
        QFETCH(int, partType);
        QFETCH(quint64, volumeSectors);
        QFETCH(GeometryCheck, geometry);
        REQUIRE_FIXTURE(path, family, image);
        QByteArray sector = readSectors(path, start, 1);
        QCOMPARE(sector.size(), int(SECTOR_BYTES));
        sector.replace(patchAt, patch.size(), patch);
        // Taken after the patch, since replace may move the array's buffer.
        const unsigned char* s = bytes(sector);

        const VOLUME_BOOT strict = recogniseVolume(s, BootCheck::Strict);
        const VOLUME_BOOT loose = recogniseVolume(s, BootCheck::Loose);
        QCOMPARE(int(strict.fsType), strictType);
        QCOMPARE(int(loose.fsType), looseType);
        QCOMPARE(int(loose.partType), partType);
        QCOMPARE(loose.volumeSectors, volumeSectors);
        // The engines' own tests are the strict ones.
        const int engines = FATClass::m_checkBootSector_u8(s) | NTFSClass::m_checkBootSector_u8(s)
                            | EXFATClass::m_checkBootSector_u8(s);
        // The three answers are ORed, so an expected 0 means that each engine has to refuse the
        // sector.
        QCOMPARE(engines, strictType);
        // An unrecognised sector has no module to ask, and geometryOf would hand it to the FAT
        // one.
        if (looseType != 0)
            QCOMPARE(geometryOf(quint16(looseType), s), geometry);
    }

    void backupBootSectorsAreFound_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("image");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<int>("sectors");
        QTest::addColumn<int>("fsType");
        QTest::addColumn<bool>("found");
        QTest::addColumn<quint64>("volumeSectors");

        // Each volume is copied out with its primary boot sector wiped: the copy is all there is.
        QTest::newRow("FAT32 copy at 6") << "disk" << "disk.img" << quint64(30720) << 32 << int(FS_FAT32) << true
                                         << quint64(71680);
        QTest::newRow("FAT16 keeps none") << "disk" << "disk.img" << quint64(10240) << 32 << int(FS_FAT16) << false
                                          << quint64(0);
        // Of 16384 sectors the last is number 16383, which is where the copy lies.
        QTest::newRow("NTFS copy in the last sector") << "ntfs" << "c4k.img" << quint64(0) << 16384 << int(FS_NTFS)
                                                      << true << quint64(16383);
        // Cut to 16000 sectors, the copy is no longer included, and sector 15999 must not pass for
        // one.
        QTest::newRow("NTFS copy not at the end given") << "ntfs" << "c4k.img" << quint64(0) << 16000 << int(FS_NTFS)
                                                        << false << quint64(0);
        // The main boot region takes 12 sectors and its backup follows, so 24 sectors hold both.
        QTest::newRow("exFAT copy at 12") << "disk" << "exfat.img" << quint64(0) << 24 << int(FS_EXFAT) << true
                                          << quint64(8192);
        // Starting one sector later moves the copy to sector 11 of the scratch file, so a look at
        // 12 must find nothing.
        QTest::newRow("exFAT copy not 12 behind") << "disk" << "exfat.img" << quint64(1) << 24 << int(FS_EXFAT) << false
                                                  << quint64(0);
    }

    void backupBootSectorsAreFound()
    {
        QFETCH(QString, family);
        QFETCH(QString, image);
        QFETCH(quint64, start);
        QFETCH(int, sectors);
        QFETCH(int, fsType);
        QFETCH(bool, found);
        QFETCH(quint64, volumeSectors);
        REQUIRE_FIXTURE(path, family, image);
        QByteArray volume = readSectors(path, start, sectors);
        QCOMPARE(volume.size(), sectors * int(SECTOR_BYTES));
        // The wipe keeps the length, so every later sector stays at its offset.
        volume.replace(0, int(SECTOR_BYTES), QByteArray(int(SECTOR_BYTES), 0));
        const QString copy = fixtures::scratchDir() + QStringLiteral("/volume.img");
        QFile out(copy);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(volume), qint64(volume.size()));
        // Closing flushes the buffered data before the drive object opens the same path.
        out.close();

        STATUS_INFO status;
        IOAccessClass io;
        io.m_setStatusInfo_v(&status);
        io.m_setPath_v(copy);
        QCOMPARE(io.m_openDrive_u32(), 0u);
        // Zeroed so that a search which writes nothing leaves a sector that names no file system.
        unsigned char backup[SECTOR_BYTES] = {};
        VOLUME_BOOT v;
        if (fsType == FS_NTFS) {
            // NTFS alone is given the sector count, because its copy is found from the end of the
            // volume and not at a fixed distance from the start.
            QCOMPARE(NTFSBootSector::readBackup(&io, 0, quint64(sectors), backup), found);
            v = NTFSBootSector(backup).volume(BootCheck::Strict);
        } else if (fsType == FS_EXFAT) {
            QCOMPARE(EXFATBootSector::readBackup(&io, 0, backup), found);
            v = EXFATBootSector(backup).volume(BootCheck::Strict);
        } else {
            // The FAT search returns the sector of the copy instead of a bool; 0 means none was
            // found.
            QCOMPARE(FATBootSector::readBackup(&io, 0, backup), found ? quint64(6) : quint64(0));
            v = FATBootSector(backup).volume();
        }
        io.m_closeDrive_u32();
        // Reading the type and size back from the copy shows that the right sector was returned.
        // Rows without a copy expect 0 for both.
        QCOMPARE(int(v.fsType), found ? fsType : 0);
        QCOMPARE(v.volumeSectors, volumeSectors);
    }
};

QTEST_GUILESS_MAIN(BootSectorsTest)
#include "tst_bootsectors.moc"
