// bench_raw IMAGE: the RAW header search over a whole image, sector by sector, as the
// whole-drive search feeds it (64 KiB reads, every sector tested, the end-marker test while
// a file is open). Prints one line per file found, "R first-sector bytes name", and stands in
// for the whole-drive RAW search in bench/run.sh until hvscan can run that. headers.cfg is
// taken from the current folder or the program's folder.

#include "engine/drive/EngineRecords.h"
#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/RawFilesClass.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_raw IMAGE\n");
        return 2;
    }
    STATUS_INFO status;
    LoggerClass logger;
    IOAccessClass io;
    io.m_setStatusInfo_v(&status);
    io.m_setLogger_v(&logger);
    io.m_setPath_v(QString::fromLocal8Bit(argv[1]));
    RawFilesClass raw;
    raw.m_setStatusInfo_v(&status);
    raw.m_setLogger_v(&logger);
    if (raw.m_initRaw_u32() != 0) {
        std::fprintf(stderr, "bench_raw: no headers.cfg (code %u)\n", status.errorCode_u32.load());
        return 1;
    }
    if (io.m_openDrive_u32() != 0) {
        std::fprintf(stderr, "bench_raw: cannot open %s\n", argv[1]);
        return 1;
    }
    const quint64 end = io.m_getSourceSize_u64() / 512;
    std::vector<unsigned char> buffer(65536);
    bool open = false;
    quint64 found = 0;
    for (quint64 x = 0; x < end;) {
        const quint32 want = quint32(std::min<quint64>(end - x, 128) * 512);
        quint32 got = 0;
        io.m_setSector_v(x);
        if (io.m_readDrive_u32(want, buffer.data(), &got) != 0 || got < 512) {
            std::fprintf(stderr, "bench_raw: read error at sector %llu\n", static_cast<unsigned long long>(x));
            return 1;
        }
        for (quint32 s = 0; s < got / 512; ++s, ++x) {
            const unsigned char* sector = buffer.data() + s * 512;
            if (raw.m_addRawFile_u32(sector, x) == 0) {
                open = true;
                ++found;
            } else if (open && raw.m_checkFileEnd_u8(sector, x) == 1) {
                open = false;
            }
        }
    }
    raw.m_closeOpenFile_v(end);
    io.m_closeDrive_u32();

    STRUCTURE_ELEMENT* root = raw.m_getRootElem_pSE();
    for (STRUCTURE_ELEMENT* group = root ? root->firstChild_pSE : nullptr; group; group = group->next_pSE)
        for (STRUCTURE_ELEMENT* f = group->firstChild_pSE; f; f = f->next_pSE)
            std::printf("R\t%llu\t%llu\t%s\n", static_cast<unsigned long long>(f->extents_QL.value(0).start_u64),
                        static_cast<unsigned long long>(f->size_u64), qPrintable(f->name_QS));
    std::fprintf(stderr, "bench_raw: %llu files\n", static_cast<unsigned long long>(found));
    raw.m_clearRawElems_u32();
    AbstractFileSystemClass::m_freeElemTree_u32(&root);
    return 0;
}
