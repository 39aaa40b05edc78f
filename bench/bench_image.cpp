// bench_image SOURCE OUTPUT: copies a drive or image file into an image file with the copy
// thread of the Disk Image tab, as the tab runs it, and prints "I result bytes".

#include "engine/drive/EngineRecords.h"
#include "engine/drive/ImageThread.h"
#include "platform/BlockDevice.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_image SOURCE OUTPUT\n");
        return 2;
    }
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    int error = 0;
    std::unique_ptr<platform::BlockDevice> probe = platform::openReadOnly(sourcePath, &error);
    if (!probe) {
        std::fprintf(stderr, "bench_image: cannot open %s (errno %d)\n", argv[1], error);
        return 1;
    }
    DRIVE_INFO source;
    source.driveType_u8 = DRIVE_TYPE_IMAGE;
    source.partIndex_u8 = 255;
    source.sectorCount_u64 = probe->size() / 512;
    source.path_QS = sourcePath;
    probe.reset();

    ImageThread copy;
    copy.m_setSource_v(&source);
    copy.m_setImagePath_v(QString::fromLocal8Bit(argv[2]));
    quint8 result = 255;
    quint64 done = 0;
    QObject::connect(
        &copy, &ImageThread::m_imageFinished, &copy,
        [&](quint8 r, quint64 bytes) {
            result = r;
            done = bytes;
        },
        Qt::DirectConnection);
    copy.start();
    copy.wait();
    std::printf("I\t%d\t%llu\n", int(result), static_cast<unsigned long long>(done));
    return result == IMAGE_RESULT_OK ? 0 : 1;
}
