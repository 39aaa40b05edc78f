#pragma once
// The front-to-back reading of a sector range that the advanced scans share, and the hand-over
// of the sectors they do not claim to the RAW header search. SectorSweep reads in large
// blocks; a block that fails is read again in halves down to single sectors, so only sectors
// that really fail are lost, and every step moves forward, so a device that keeps failing
// cannot hold a sweep in place. A drive that stops answering (or a stop) ends the sweep: the
// sectors it gave before are handed out, and nothing behind them is taken for a bad sector.
// Neither class parses anything.

#include "engine/drive/EngineRecords.h"

#include <QtGlobal>

#include <vector>

class IOAccessClass;
class LoggerClass;
class RawFilesClass;

class SectorSweep {
public:
    static constexpr quint32 SECTOR_SIZE = SECTOR_BYTES;
    static constexpr quint32 BLOCK_SECTORS = 2048; // 1 MiB a read
    static constexpr quint32 MAX_BLOCK_SECTORS = 65536;

    enum class Step {
        Data,  // sectors [start(), start() + count()) lie at data()
        Bad,   // start() could not be read; the sweep moved on by count() sectors
        Done,  // position() reached end()
        Ended, // the drive stopped answering, or a stop came, at start(): nothing more is read
    };

    // Sweeps [first, end) through an open reader; the end is cut to the size of the source.
    // A sector that cannot be read moves the sweep on by `skip` sectors (at least one).
    SectorSweep(IOAccessClass* io, quint64 first, quint64 end, quint32 skip, quint32 blockSectors = BLOCK_SECTORS);

    Step next();

    quint64 start() const { return m_start; }
    quint64 count() const { return m_count; }
    const unsigned char* data() const { return m_data; }

    // The next sector the sweep hands out, and the end of the range.
    quint64 position() const { return m_pos; }
    quint64 end() const { return m_end; }

    // Goes on at `sector`: sectors of the last piece handed out come again from memory, later
    // ones are skipped. A sweep never goes back before the start of its last piece.
    void resumeAt(quint64 sector);

private:
    struct Range {
        quint64 first;
        quint64 end;
    };

    IOAccessClass* m_io;
    quint64 m_end;
    quint64 m_skip;
    quint64 m_block;
    quint64 m_pos;
    std::vector<unsigned char> m_buffer;
    // Pieces still to read after a failed read, lowest first at the back; they always
    // continue the range without a gap from m_pos.
    std::vector<Range> m_pending;
    // What the buffer holds.
    quint64 m_loadedFirst = 0;
    quint64 m_loadedEnd = 0;

    quint64 m_start = 0;
    quint64 m_count = 0;
    const unsigned char* m_data = nullptr;
    // The read that found the drive gone or the operation stopped: the sweep ends here.
    bool m_ended = false;

    void dropPendingBefore(quint64 sector);
};

// Offers sectors to the drive's RAW header search and keeps track of the file it has open:
// a sector that starts a file counts as a found file; while a file is open, a sector without
// a header may end it. Disabled (a null search) it does nothing.
class RawSectorFeed {
public:
    // The engine's own log lines for the three steps.
    struct LogLines {
        const char* addRawFile;
        const char* rawFileAdded;
        const char* checkRawEnd;
    };

    RawSectorFeed(RawFilesClass* raw, DISPLAY_INFO* display, const LogLines& lines);

    bool enabled() const { return m_raw != nullptr; }

    // The log the per-sector lines go to: null while logging is off. Callers set it once a
    // block, so that a sector costs no logger lookup.
    void setLogger(LoggerClass* logger) { m_logger = logger; }

    void feed(const unsigned char* sector, quint64 number);

    // The search ended before `endSector`: a file still open runs up to there.
    void finish(quint64 endSector);

private:
    RawFilesClass* m_raw;
    DISPLAY_INFO* m_display;
    LogLines m_lines;
    LoggerClass* m_logger = nullptr;
    bool m_open = false;
};
