#include "engine/drive/ImageThread.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/SalvagingReader.h"
#include "platform/BlockDevice.h"
#include "platform/SourceGuard.h"
#include "platform/WriteTarget.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

constexpr quint64 SECTOR_SIZE = 512;

// Drives and image files begin at their first sector; partitions, regions and the RAW
// pseudo-partition of a drive search lie at their start sector on the drive.
quint64 firstSector(const DRIVE_INFO& d)
{
    return (d.driveType_u8 == DRIVE_TYPE_PARTITION || d.driveType_u8 == DRIVE_TYPE_RAW) ? d.startSector_u64 : 0;
}

} // namespace

quint8 copyResult(quint8 faults)
{
    static const struct {
        quint8 fault;
        quint8 result;
    } order[] = {
        {COPY_FAULT_GONE, IMAGE_RESULT_SOURCE_GONE}, {COPY_FAULT_FULL, IMAGE_RESULT_DESTINATION_FULL},
        {COPY_FAULT_STOPPED, IMAGE_RESULT_STOPPED},  {COPY_FAULT_WRITE, IMAGE_RESULT_WRITE_ERROR},
        {COPY_FAULT_READ, IMAGE_RESULT_READ_ERROR},
    };
    for (const auto& step : order)
        if (faults & step.fault)
            return step.result;
    return IMAGE_RESULT_OK;
}

ImageThread::ImageThread() : QThread(nullptr) {}

ImageThread::~ImageThread() { m_stopAndWait_v(); }

void ImageThread::m_stopAndWait_v()
{
    m_stop_v();
    wait();
}

void ImageThread::m_setLogger_v(LoggerClass* logger)
{
    if (logger)
        m_logger_p = logger;
}

// Exclusive access to the destination device stands in for locking its volumes; the volumes
// the engine knows on that drive are named in the log.
void ImageThread::m_logDestinationVolumes_v(quint8 drive)
{
    // Checked against the drive count: 255 is both the lookup's "no such drive" and a real count.
    if (drive >= m_hwInterface->m_getDriveCount_u8()) {
        writeLogLine(m_logger_p, "\r\n (IT) CLONE DESTINATION DRIVE %1 NOT IN THE DRIVE LIST \r\n", drive);
        return;
    }
    const quint8 count = m_hwInterface->m_getPartitionCount_u8(drive);
    for (quint8 i = 0; i < count; ++i) {
        const DRIVE_INFO* part = m_hwInterface->m_getDriveInfo_pDRV(drive, i);
        if (part && !part->letter_QS.isEmpty())
            writeLogLine(m_logger_p, "\r\n (IT) CLONE DESTINATION VOLUME %1 \r\n", part->letter_QS);
    }
}

void ImageThread::run()
{
    m_readBytes_u64 = 0;
    m_writtenBytes_u64 = 0;
    m_totalBytes_u64 = 0;
    m_leftOutBytes_u64 = 0;
    m_destinationOpened_b = false;
    m_fullError_i = 0;
    m_goneAt_u64 = ~quint64(0);
    m_faults_u8 = 0;
    m_startTime.start();
    m_problem = platform::WriteProblem();

    const auto finish = [this](quint8 result, quint64 bytesDone) {
        writeLogLine(m_logger_p, LogKind::Operation, "\r\n %1 STOP COPY RESULT %2 BYTES %3 \r\n", logTimeText(), result, bytesDone);
        emit m_imageFinished(result, bytesDone);
    };

    const bool clone = m_destination_pDRV != nullptr;
    const DRIVE_INFO dst = clone ? *m_destination_pDRV : DRIVE_INFO();
    if (!m_source_pDRV || (!clone && m_imagePath_QS.isEmpty())) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY ERROR - WRONG INPUT \r\n");
        finish(IMAGE_RESULT_WRONG_INPUT, 0);
        return;
    }
    // Copies: the records belong to the engine and the tabs.
    const DRIVE_INFO src = *m_source_pDRV;
    const QString destPath = clone ? dst.path_QS : m_imagePath_QS;
    writeLogLine(m_logger_p, LogKind::Operation, "\r\n %1 START COPY %2 SECTOR %3 COUNT %4 TO %5 \r\n", logTimeText(), src.path_QS,
                 firstSector(src), src.sectorCount_u64, destPath);

    if (platform::destinationTouchesSource(destPath, src.path_QS)) {
        m_problem = platform::WriteProblem{platform::WriteProblem::OnSource, destPath};
        m_problem.source = src.path_QS;
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY ERROR - DESTINATION %1 LIES ON SOURCE %2 \r\n", destPath, src.path_QS);
        finish(IMAGE_RESULT_DESTINATION_IS_SOURCE, 0);
        return;
    }
    // A clone never runs past the end of the partition it was given into the next one.
    if (clone && dst.sectorCount_u64 < src.sectorCount_u64) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY ERROR - DESTINATION HAS %1 SECTORS, SOURCE %2 \r\n",
                     dst.sectorCount_u64, src.sectorCount_u64);
        finish(IMAGE_RESULT_WRONG_INPUT, 0);
        return;
    }
    // The stop flag is not cleared here: a cancel pressed before the thread ran still counts.
    if (stopped()) {
        finish(IMAGE_RESULT_STOPPED, 0);
        return;
    }

    int error = 0;
    std::unique_ptr<platform::BlockDevice> source = platform::openReadOnly(src.path_QS, &error);
    if (!source) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY ERROR - CAN'T OPEN SOURCE %1 ERRNO %2 \r\n", src.path_QS, error);
        finish(IMAGE_RESULT_SOURCE_OPEN_ERROR, 0);
        return;
    }
    // Only what the device really holds is read: a source that claims more ends with a read
    // error after its last real sector, instead of reading past the end without end.
    const quint64 deviceSize = source->size();
    const quint64 startSector = firstSector(src);
    if (startSector > deviceSize / SECTOR_SIZE) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY ERROR - SOURCE SECTOR %1 BEYOND THE END \r\n", startSector);
        m_faults_u8 = COPY_FAULT_READ;
        finish(IMAGE_RESULT_READ_ERROR, 0);
        return;
    }
    const quint64 sourceStart = startSector * SECTOR_SIZE;
    const quint64 availableSectors = (deviceSize - sourceStart) / SECTOR_SIZE;
    const bool sourceShort = src.sectorCount_u64 > availableSectors;
    quint64 total = std::min(src.sectorCount_u64, availableSectors) * SECTOR_SIZE;
    // A drive or image file whose size is not a whole number of sectors counts its sectors
    // rounded down; the bytes of its last partial sector belong to the copy all the same.
    quint64 tail = 0;
    if (sourceStart == 0 && src.driveType_u8 != DRIVE_TYPE_PARTITION && src.driveType_u8 != DRIVE_TYPE_RAW
        && src.sectorCount_u64 == availableSectors)
        tail = deviceSize % SECTOR_SIZE;

    if (stopped()) { // before an existing image file is emptied
        finish(IMAGE_RESULT_STOPPED, 0);
        return;
    }
    std::unique_ptr<platform::WriteTarget> target;
    quint64 destStart = 0;
    platform::WriteProblem refused;
    if (clone) {
        if (m_hwInterface)
            m_logDestinationVolumes_v(dst.driveIndex_u8);
        target = platform::openCloneTarget(destPath, &refused);
        if (target) {
            const quint64 destSector = firstSector(dst);
            const quint64 capacity = target->capacity();
            if (destSector > capacity / SECTOR_SIZE || total > capacity - destSector * SECTOR_SIZE) {
                refused = platform::WriteProblem{platform::WriteProblem::TooSmall, destPath};
                refused.capacity = capacity;
                refused.needed = total;
                refused.sector = destSector;
                target.reset();
            } else {
                destStart = destSector * SECTOR_SIZE;
                // A partial sector is written only where the destination has room for it: never
                // past the end of a destination partition, nor of a device.
                quint64 room = capacity - destStart;
                if (dst.driveType_u8 == DRIVE_TYPE_PARTITION || dst.driveType_u8 == DRIVE_TYPE_RAW)
                    room = std::min(room, dst.sectorCount_u64 * SECTOR_SIZE);
                if (tail > room - total) {
                    m_leftOutBytes_u64 = tail;
                    writeLogLine(m_logger_p, "\r\n (IT) COPY LEAVES OUT THE LAST %1 BYTES: NO ROOM ON THE DESTINATION \r\n",
                                 tail);
                    tail = 0;
                }
            }
        }
    } else {
        target = platform::createImageFile(destPath, &refused);
    }
    if (!target) {
        m_problem = refused;
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY ERROR - CAN'T OPEN DESTINATION %1: %2 \r\n", destPath,
                     platform::describeProblem(refused));
        finish(IMAGE_RESULT_DESTINATION_OPEN_ERROR, 0);
        return;
    }
    m_destinationOpened_b = true;
    total += tail;
    m_totalBytes_u64 = total;

    quint8 faults = 0;
    bool full = false;
    // The source stopped answering: nothing after what it gave is written.
    bool gone = false;
    // A stop cut the copy short only where it kept a sector from being read or written.
    bool cutByStop = false;
    const auto stopNow = [this, &cutByStop] { return cutByStop = cutByStop || stopped(); };
    quint64 remaining = total;
    quint64 unread = 0;
    bool readErrorLogged = false, writeErrorLogged = false;
    // No room left: nothing later can be written either, so the copy ends here.
    const auto noRoom = [&](int e) {
        if (e != ENOSPC && e != EFBIG && e != EDQUOT)
            return false;
        full = true;
        m_fullError_i = e;
        return true;
    };
    if (remaining != 0 && !stopped()) {
        std::vector<char> buffer(IMAGE_CHUNK_SIZE);
        SalvagingReader reader(*source);
        const quint64 unit = std::max(target->writeUnit(), SECTOR_SIZE);
        quint8 k = 0;
        do {
            const quint64 size = std::min<quint64>(remaining, IMAGE_CHUNK_SIZE);
            const quint64 offset = total - remaining;
            char* const buf = buffer.data();

            const SalvagingReader::Result chunk = reader.read((sourceStart + offset) / SECTOR_SIZE, buf, size,
                                                             SalvagingReader::AtUnreadable::ReadOn,
                                                             [this] { return stopped(); });
            m_readBytes_u64 += chunk.arrived;
            cutByStop = cutByStop || chunk.stopped;
            // A source that went away gave the chunk up to `held`; the zeros after it stand for
            // nothing it holds, so they are not written: an image ends there, and a clone
            // destination keeps what it had.
            gone = chunk.gone;
            const quint64 length = gone ? chunk.held : size;
            // Unreadable sectors, those a stop left untried and any past a source that shrank:
            // all are zeros in the buffer.
            const quint64 chunkUnread = (length - chunk.arrived + SECTOR_SIZE - 1) / SECTOR_SIZE;
            if (chunkUnread != 0) {
                if (!readErrorLogged) {
                    const quint64 firstUnread = chunk.unreadable.isEmpty()
                                                    ? (sourceStart + offset + chunk.arrived) / SECTOR_SIZE
                                                    : chunk.unreadable.first();
                    const int readError = chunk.error != 0 ? chunk.error : chunk.stopped ? ECANCELED : EIO;
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY READ ERROR AT SECTOR %1 ERRNO %2 \r\n",
                                 firstUnread, readError);
                    readErrorLogged = true;
                }
                unread += chunkUnread;
                // Sectors a stop left untried are no fault of the source.
                if (!chunk.unreadable.isEmpty() || !chunk.stopped)
                    faults |= COPY_FAULT_READ;
            }

            const qint64 stored = length == 0 ? 0 : target->writeAt(destStart + offset, buf, length, &error);
            if (stored == qint64(length)) {
                m_writtenBytes_u64 += length;
            } else if (noRoom(error)) {
                m_writtenBytes_u64 += quint64(std::max<qint64>(stored, 0));
            } else {
                if (!writeErrorLogged) {
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY WRITE ERROR AT SECTOR %1 ERRNO %2 \r\n",
                                 (destStart + offset) / SECTOR_SIZE, error);
                    writeErrorLogged = true;
                }
                // Write the rest again unit by unit (a sector, or the device's block), so that
                // one the destination refuses costs only itself.
                const quint64 kept = stored > 0 ? quint64(stored) / SECTOR_SIZE * SECTOR_SIZE : 0;
                m_writtenBytes_u64 += kept;
                for (quint64 at = kept, piece = 0; at < length && !full; at += piece) {
                    piece = std::min(unit - (destStart + offset + at) % unit, length - at);
                    const qint64 put = stopNow() ? -1 : target->writeAt(destStart + offset + at, buf + at, piece, &error);
                    if (put == qint64(piece)) {
                        m_writtenBytes_u64 += piece;
                    } else if (!stopped() && noRoom(error)) {
                        m_writtenBytes_u64 += quint64(std::max<qint64>(put, 0));
                    } else {
                        faults |= COPY_FAULT_WRITE;
                    }
                }
            }

            remaining -= length;
            if (gone) {
                m_goneAt_u64 = reader.goneAt();
                writeLogLine(m_logger_p, LogKind::Error,
                             "\r\n (IT) COPY ENDS - SOURCE STOPPED ANSWERING AT SECTOR %1 AFTER %2 OF %3 BYTES ERRNO %4 \r\n",
                             reader.goneAt(), total - remaining, total, reader.goneError());
                break;
            }
            if (full) {
                writeLogLine(m_logger_p, "\r\n (IT) COPY ENDS - DESTINATION FULL AFTER %1 OF %2 BYTES ERRNO %3 \r\n",
                             quint64(m_writtenBytes_u64), total, error);
                break;
            }
            if (k & 3) {
                ++k;
            } else {
                const quint32 percent = quint32(100.0 - (double(remaining) / double(total)) * 100.0);
                emit m_updateProgress(percent, (total - remaining) / SECTOR_SIZE);
                k = 1;
            }
        } while (remaining != 0 && !stopped());
    }
    if (sourceShort && remaining == 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY READ ERROR - SOURCE ENDS AFTER %1 OF %2 SECTORS \r\n",
                     total / SECTOR_SIZE, src.sectorCount_u64);
        faults |= COPY_FAULT_READ;
    }
    source.reset();
    // The data counts as written only once it has reached the device.
    if (!target->finish(&error)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (IT) COPY WRITE ERROR - FLUSH OR CLOSE FAILED ERRNO %1 \r\n", error);
        m_problem = platform::WriteProblem{error == ENOENT ? platform::WriteProblem::Vanished
                                                           : platform::WriteProblem::SystemError,
                                           destPath, error};
        faults |= COPY_FAULT_WRITE;
    }
    const quint64 bytesDone = total - remaining;
    if (unread != 0)
        writeLogLine(m_logger_p, "\r\n (IT) COPY %1 SECTORS NOT READ, WRITTEN AS ZEROS \r\n", unread);
    if (m_writtenBytes_u64 < bytesDone)
        writeLogLine(m_logger_p, "\r\n (IT) COPY %1 SECTORS NOT WRITTEN \r\n",
                     (bytesDone - m_writtenBytes_u64 + SECTOR_SIZE - 1) / SECTOR_SIZE);
    if (gone)
        faults |= COPY_FAULT_GONE;
    if (full)
        faults |= COPY_FAULT_FULL;
    // The stop ended the copy where neither of those did; one that came once every byte was
    // read and written leaves a complete copy.
    if (!gone && !full && (remaining != 0 || cutByStop))
        faults |= COPY_FAULT_STOPPED;
    m_faults_u8 = faults;
    finish(copyResult(faults), bytesDone);
}
