// bench_search DRIVE [--advanced] [--raw]: the whole-drive search for lost partitions, as the
// worker runs it, over every sector of an image or device. Prints one line per partition
// found, "P index type start sectors name", and "R files" with the RAW files found. It stands
// in for hvscan in bench/run.sh while hvscan has no search of its own. headers.cfg is taken
// from the current folder or the program's folder.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    status.fsMask_u16 = FS_FAT12 | FS_FAT16 | FS_FAT32 | FS_NTFS | FS_EXFAT;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--advanced") == 0)
            status.driveScanType_u8 = 1;
        else if (std::strcmp(argv[i], "--raw") == 0)
            status.elemFilter_u16 |= FILTER_RAW_DRIVE;
        else if (!path)
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path) {
        std::fprintf(stderr, "usage: bench_search DRIVE [--advanced] [--raw]\n");
        return 2;
    }

    HardDriveClass drive;
    drive.m_setStatusInfo_v(&status);
    drive.m_setDisplayInfo_v(&display);
    drive.m_setLogger_v(&logger);
    drive.m_setPath_v(QString::fromLocal8Bit(path));
    drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    if (drive.m_initDrive_u32() != 0) {
        std::fprintf(stderr, "bench_search: cannot read %s\n", path);
        return 1;
    }
    const quint32 result = drive.m_driveScan_u32(~quint64(0), ~quint64(0));
    for (quint8 i = 0; i < drive.m_getPartitionCount_u8(); ++i) {
        const DRIVE_INFO* p = drive.m_getPartition_pLDC(i)->m_getDriveInfo_pDRV();
        std::printf("P\t%d\t0x%x\t%llu\t%llu\t%s\n", int(p->partIndex_u8), unsigned(p->partType_u16),
                    static_cast<unsigned long long>(p->startSector_u64),
                    static_cast<unsigned long long>(p->sectorCount_u64), qPrintable(p->name_QS));
    }
    std::printf("R\t%u\n", display.fileCount_u32.load());
    return result == 0 ? 0 : 1;
}
