// bench_tree DRIVE PART: scans one partition with the simple scan, as the worker does, and
// prints the number of folders and files in the tree ("T dirs files"). Run under
// /usr/bin/time -v, its peak memory is that of the element tree plus the scan's own indexes,
// without the listing that hvscan builds beside it.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_tree DRIVE PART\n");
        return 2;
    }
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    status.partScanType_u8 = 0;
    status.elemFilter_u16 = FILTER_DELETED | FILTER_READONLY | FILTER_HIDDEN | FILTER_SYSTEM;

    HardDriveClass drive;
    drive.m_setStatusInfo_v(&status);
    drive.m_setDisplayInfo_v(&display);
    drive.m_setLogger_v(&logger);
    drive.m_setPath_v(QString::fromLocal8Bit(argv[1]));
    drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    if (drive.m_initDrive_u32() != 0 || drive.m_detectPartitions_u32() != 0) {
        std::fprintf(stderr, "bench_tree: cannot read %s\n", argv[1]);
        return 1;
    }
    const int part = std::atoi(argv[2]);
    if (part < 0 || part >= drive.m_getPartitionCount_u8()) {
        std::fprintf(stderr, "bench_tree: no partition %d\n", part);
        return 1;
    }
    LogicalDriveClass* partition = drive.m_getPartition_pLDC(quint8(part));
    STRUCTURE_ELEMENT* root = nullptr;
    if (partition->m_scanDetectedPartition_u32() != 0 || !(root = partition->m_getRootElem_pSE())) {
        std::fprintf(stderr, "bench_tree: scan failed\n");
        return 1;
    }
    quint64 dirs = 0, files = 0;
    std::vector<const STRUCTURE_ELEMENT*> stack{root};
    while (!stack.empty()) {
        const STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        for (const STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE) {
            ++(c->isDir_u8 ? dirs : files);
            stack.push_back(c);
        }
    }
    std::printf("T\t%llu\t%llu\n", static_cast<unsigned long long>(dirs), static_cast<unsigned long long>(files));
    return 0;
}
