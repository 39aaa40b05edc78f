// bench_save DRIVE PART DEST: scans one partition with the simple scan, ticks every element
// and saves them all below DEST through the program's own save path
// (HardDriveClass::m_saveElements_u32: cleaned unique names, exclusive creation, file times),
// as the Save button does. Prints "S result failed-files".

#include "engine/drive/EngineRecords.h"
#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_save DRIVE PART DEST\n");
        return 2;
    }
    STATUS_INFO status;
    DISPLAY_INFO display;
    LoggerClass logger;
    HardDriveClass drive;
    drive.m_setStatusInfo_v(&status);
    drive.m_setDisplayInfo_v(&display);
    drive.m_setLogger_v(&logger);
    drive.m_setPath_v(QString::fromLocal8Bit(argv[1]));
    drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
    if (drive.m_initDrive_u32() != 0 || drive.m_detectPartitions_u32() != 0) {
        std::fprintf(stderr, "bench_save: cannot read %s\n", argv[1]);
        return 1;
    }
    const int part = std::atoi(argv[2]);
    if (part < 0 || part >= drive.m_getPartitionCount_u8()) {
        std::fprintf(stderr, "bench_save: no partition %d\n", part);
        return 1;
    }
    STRUCTURE_ELEMENT* root = nullptr;
    if (drive.m_getPartition_pLDC(quint8(part))->m_scanDetectedPartition_u32() != 0
        || !(root = drive.m_getPartition_pLDC(quint8(part))->m_getRootElem_pSE())) {
        std::fprintf(stderr, "bench_save: scan failed\n");
        return 1;
    }
    std::vector<STRUCTURE_ELEMENT*> stack{root};
    while (!stack.empty()) {
        STRUCTURE_ELEMENT* e = stack.back();
        stack.pop_back();
        e->checkState_u8 = 2;
        for (STRUCTURE_ELEMENT* c = e->firstChild_pSE; c; c = c->next_pSE)
            stack.push_back(c);
    }
    const QString dest = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(dest);
    const quint32 result = drive.m_saveElements_u32(quint8(part), dest);
    std::printf("S\t%d\t%u\n", int(qint32(result)), drive.m_getFailedFiles_u32());
    return result == 0 ? 0 : 1;
}
