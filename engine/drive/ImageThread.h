#pragma once
// The copy engine of the Disk Image and Drive Clone tabs: copies every sector of a drive,
// partition, region or image file, in order, into an image file or onto another drive or
// partition. It reads the source only; it never writes to it, and it is not the engine worker.

#include "engine/drive/EngineRecords.h"
#include "platform/WriteTarget.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>

class HardwareInterface;
class LoggerClass;

// Results of m_imageFinished.
enum : quint8 {
    IMAGE_RESULT_OK = 0,
    IMAGE_RESULT_WRONG_INPUT = 1,
    IMAGE_RESULT_SOURCE_OPEN_ERROR = 2,
    IMAGE_RESULT_DESTINATION_OPEN_ERROR = 3,
    IMAGE_RESULT_READ_ERROR = 4,
    IMAGE_RESULT_WRITE_ERROR = 5,
    IMAGE_RESULT_STOPPED = 6,
    // Writing there could change the source; nothing was opened for writing.
    IMAGE_RESULT_DESTINATION_IS_SOURCE = 7,
    // A write found no room (no space left, a file too large for the file system): the copy
    // ended at once.
    IMAGE_RESULT_DESTINATION_FULL = 8,
    // The source stopped answering (a disk that was disconnected): the copy ended there, with
    // what was read before it went written and kept, and nothing after it.
    IMAGE_RESULT_SOURCE_GONE = 9,
};

// What went wrong in a copy; one copy can meet several. The result names the one that leaves
// the copy incomplete in the most important way (copyResult), the Summary tells the others.
enum : quint8 {
    // Sectors of the source were not read (zeros stand in their place), or it ended early.
    COPY_FAULT_READ = 1,
    // Sectors the source gave were not written, or what was written did not reach the device.
    COPY_FAULT_WRITE = 2,
    // A stop ended the copy before its last sector.
    COPY_FAULT_STOPPED = 4,
    // The destination had no room left: the copy ended there.
    COPY_FAULT_FULL = 8,
    // The source stopped answering: the copy ended there.
    COPY_FAULT_GONE = 16,
};

// The result of a copy that met `faults` (0: IMAGE_RESULT_OK). An end before the last sector
// leaves everything after it out, so it comes first: the source gone (nothing more could be
// read, and the drive being recovered needs the user first), then the destination full, then a
// stop. Then the destination's failures, sectors the source gave that the copy does not hold;
// last the source's unreadable sectors, which no copy could hold.
quint8 copyResult(quint8 faults);

constexpr quint32 IMAGE_CHUNK_SIZE = 65536;

class ImageThread : public QThread {
    Q_OBJECT
public:
    ImageThread();
    // Stops a copy still running and waits for it: the records it reads belong to others.
    ~ImageThread() override;

    void m_setImagePath_v(const QString& path) { m_imagePath_QS = path; }
    void m_setSource_v(DRIVE_INFO* source) { m_source_pDRV = source; }
    void m_setDestination_v(DRIVE_INFO* destination) { m_destination_pDRV = destination; }
    void m_setHardwareInterface_v(HardwareInterface* hw) { m_hwInterface = hw; }
    void m_setLogger_v(LoggerClass* logger);

    // The copy ends after the chunk in progress. A stop before the start is kept.
    void m_stop_v() { m_stop_u8 = 1; }
    // For owners that go away before the records the copy reads: stop, then wait for the end.
    void m_stopAndWait_v();

    quint64 m_getReadBytes_u64() const { return m_readBytes_u64; }
    quint64 m_getWrittenBytes_u64() const { return m_writtenBytes_u64; }
    // The bytes the copy set out to copy: the source's sectors that exist, and the bytes of a
    // last partial sector of a drive or image file where the destination takes them.
    quint64 m_getTotalBytes_u64() const { return m_totalBytes_u64; }
    // The bytes of a last partial sector that the destination had no room for.
    quint64 m_getLeftOutBytes_u64() const { return m_leftOutBytes_u64; }
    // The OS error of the write that found no room (ENOSPC, EFBIG or EDQUOT); 0 when none did.
    int m_getFullError_i() const { return m_fullError_i; }
    // The first sector of the source's drive that the source did not give when it stopped
    // answering (result 9); all ones while it answered.
    quint64 m_getGoneAt_u64() const { return m_goneAt_u64; }
    // Everything that went wrong (COPY_FAULT_*); the result names the first of them.
    quint8 m_getFaults_u8() const { return m_faults_u8; }
    // Whether the destination was opened for writing (an image file then was emptied).
    bool m_isDestinationOpened_b() const { return m_destinationOpened_b; }
    QElapsedTimer m_getStartTime() const { return m_startTime; }
    // Why the destination was refused (results 3 and 7) or did not keep what was written;
    // read after m_imageFinished. The tabs say it in their language; the text is the log's English.
    platform::WriteProblem m_getProblem() const { return m_problem; }
    QString m_getErrorText_QS() const { return platform::describeProblem(m_problem); }

signals:
    void m_imageFinished(quint8 result, quint64 bytesDone);
    void m_updateProgress(quint32 percent, quint64 sectorsDone);

protected:
    void run() override;

private:
    DRIVE_INFO* m_source_pDRV = nullptr;
    DRIVE_INFO* m_destination_pDRV = nullptr;
    HardwareInterface* m_hwInterface = nullptr;
    QString m_imagePath_QS;
    std::atomic<quint8> m_stop_u8{0};
    std::atomic<quint64> m_readBytes_u64{0};
    std::atomic<quint64> m_writtenBytes_u64{0};
    std::atomic<quint64> m_totalBytes_u64{0};
    std::atomic<quint64> m_leftOutBytes_u64{0};
    std::atomic<bool> m_destinationOpened_b{false};
    std::atomic<int> m_fullError_i{0};
    std::atomic<quint64> m_goneAt_u64{~quint64(0)};
    std::atomic<quint8> m_faults_u8{0};
    QElapsedTimer m_startTime;
    LoggerClass* m_logger_p = nullptr;
    platform::WriteProblem m_problem;

    bool stopped() const { return m_stop_u8.load(std::memory_order_relaxed) != 0; }
    void m_logDestinationVolumes_v(quint8 drive);
};
