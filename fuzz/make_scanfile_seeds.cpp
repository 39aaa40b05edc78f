// Seeds of the scan_file target: scans each image given, as hvscan does, and saves the scan
// of the whole drive and of its first partitions as the program saves them, each with the
// target's leading option byte (1: the drive is readable).
//
//   make_scanfile_seeds OUTDIR IMAGE...

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Puts the byte 1 before the saved scan by reading the file whole and rewriting it. The scan_file
// target takes bit 0 of that byte as "readable" and parses the rest from the second byte on.
bool addOptionByte(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = f.readAll();
    f.close();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArray(1, '\1') + content) == content.size() + 1;
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::initProcess();
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_scanfile_seeds OUTDIR IMAGE...\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    int made = 0;
    for (int i = 2; i < argc; ++i) {
        const QString image = QString::fromLocal8Bit(argv[i]);
        STATUS_INFO status;
        DISPLAY_INFO display;
        LoggerClass logger;
        status.elemFilter_u16 = FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM | FILTER_DELETED;
        HardDriveClass drive;
        drive.m_setStatusInfo_v(&status);
        drive.m_setDisplayInfo_v(&display);
        drive.m_setLogger_v(&logger);
        drive.m_setPath_v(image);
        drive.m_setDriveIndex_v(0);
        drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
        // An image that fails here is passed over, and the remaining ones still get their seeds.
        if (drive.m_initDrive_u32() != 0 || drive.m_detectPartitions_u32() != 0)
            continue;
        const QString base = out.filePath(QFileInfo(image).fileName());
        // Saved before the loop below scans the partitions, so this seed holds the drive as
        // detection left it.
        if (drive.m_saveScanResult_u32(PART_INDEX_DRIVE, base + QStringLiteral(".drive")) == 0
            && addOptionByte(base + QStringLiteral(".drive")))
            ++made;
        for (quint8 p = 0; p < drive.m_getPartitionCount_u8() && p < 2; ++p) {
            LogicalDriveClass* part = drive.m_getPartition_pLDC(p);
            // The scan has to come before the save, and a partition without a root element gives
            // no seed.
            if (part->m_scanDetectedPartition_u32() != 0 || !part->m_getRootElem_pSE())
                continue;
            // For disk.img the names are disk.img.drive, disk.img.p0 and disk.img.p1. The image's
            // folder is not part of them, so images need distinct file names.
            const QString path = base + QStringLiteral(".p%1").arg(p);
            // A partition's save counts as done on a return of 2, the whole drive's on 0.
            if (drive.m_saveScanResult_u32(p, path) == 2 && addOptionByte(path))
                ++made;
        }
    }
    std::printf("%d scan files\n", made);
    // One seed is enough for exit code 0, even when other images failed.
    return made > 0 ? 0 : 1;
}
