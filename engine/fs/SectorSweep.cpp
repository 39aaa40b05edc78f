#include "engine/fs/SectorSweep.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/RawFilesClass.h"

#include <algorithm>

namespace {

quint64 addClamped(quint64 a, quint64 b) { return b > ~quint64(0) - a ? ~quint64(0) : a + b; }

} // namespace

SectorSweep::SectorSweep(IOAccessClass* io, quint64 first, quint64 end, quint32 skip, quint32 blockSectors)
    : m_io(io),
      m_end(end),
      m_skip(std::max<quint32>(skip, 1)),
      m_block(std::min<quint32>(std::max<quint32>(blockSectors, 1), MAX_BLOCK_SECTORS)),
      m_pos(first)
{
    // Nothing lies past the source, whatever a boot sector or partition table claims (a
    // source that tells no size is swept to the end of the range).
    const quint64 sourceBytes = m_io ? m_io->m_getSourceSize_u64() : 0;
    if (!m_io)
        m_end = 0;
    else if (sourceBytes != 0)
        m_end = std::min(m_end, sourceBytes / SECTOR_SIZE);
    if (m_pos > m_end)
        m_pos = m_end;
    // The buffer is as large as the largest read into it.
    m_buffer.resize(size_t(std::min(m_block, m_end - m_pos)) * SECTOR_SIZE);
}

void SectorSweep::dropPendingBefore(quint64 sector)
{
    while (!m_pending.empty() && m_pending.back().end <= sector)
        m_pending.pop_back();
    if (!m_pending.empty() && m_pending.back().first < sector)
        m_pending.back().first = sector;
}

void SectorSweep::resumeAt(quint64 sector)
{
    sector = std::min(std::max(sector, m_start), m_end);
    if (sector > m_pos)
        dropPendingBefore(sector);
    m_pos = sector;
}

SectorSweep::Step SectorSweep::next()
{
    m_data = nullptr;
    m_count = 0;
    for (;;) {
        if (m_pos >= m_end) {
            m_start = m_end;
            return Step::Done;
        }
        if (m_pos >= m_loadedFirst && m_pos < m_loadedEnd) {
            m_start = m_pos;
            m_count = m_loadedEnd - m_pos;
            m_data = m_buffer.data() + size_t(m_pos - m_loadedFirst) * SECTOR_SIZE;
            m_pos = m_loadedEnd;
            return Step::Data;
        }
        if (m_ended) {
            m_start = m_pos;
            return Step::Ended;
        }
        dropPendingBefore(m_pos);
        if (m_pending.empty())
            m_pending.push_back({m_pos, m_pos + std::min(m_block, m_end - m_pos)});
        const Range piece = m_pending.back();
        m_pending.pop_back();
        const quint64 sectors = piece.end - piece.first;
        // A failed read may leave anything in the buffer.
        m_loadedFirst = m_loadedEnd = 0;
        const quint32 bytes = quint32(sectors * SECTOR_SIZE);
        quint32 got = 0;
        m_io->m_setSector_v(piece.first);
        const bool read = m_io->m_readDrive_u32(bytes, m_buffer.data(), &got) == 0;
        if (read && got == bytes) {
            m_loadedFirst = piece.first;
            m_loadedEnd = piece.end;
            continue;
        }
        if (!read && m_io->m_stopRequested_b()) {
            // Gone or stopped: no bad sector. What the drive gave before it went is handed
            // out first; the next step ends the sweep there.
            m_ended = true;
            if (m_io->m_isGone_b() && got >= SECTOR_SIZE) {
                m_loadedFirst = piece.first;
                m_loadedEnd = piece.first + got / SECTOR_SIZE;
            }
            continue;
        }
        if (sectors > 1) {
            // The good sectors around a bad one are still read: halves, down to one sector.
            const quint64 half = sectors / 2;
            m_pending.push_back({piece.first + half, piece.end});
            m_pending.push_back({piece.first, piece.first + half});
            continue;
        }
        m_start = piece.first;
        m_pos = std::min(addClamped(piece.first, m_skip), m_end);
        m_count = m_pos - piece.first;
        dropPendingBefore(m_pos);
        return Step::Bad;
    }
}

RawSectorFeed::RawSectorFeed(RawFilesClass* raw, DISPLAY_INFO* display, const LogLines& lines)
    : m_raw(raw), m_display(display), m_lines(lines)
{
}

void RawSectorFeed::feed(const unsigned char* sector, quint64 number)
{
    if (!m_raw)
        return;
    writeLogLine(m_logger, m_lines.addRawFile);
    if (m_raw->m_addRawFile_u32(sector, number) == 0) {
        writeLogLine(m_logger, m_lines.rawFileAdded);
        if (m_display)
            m_display->fileCount_u32 += 1;
        m_open = true;
    } else if (m_open) {
        writeLogLine(m_logger, m_lines.checkRawEnd);
        if (m_raw->m_checkFileEnd_u8(sector, number) == 1)
            m_open = false;
    }
}

void RawSectorFeed::finish(quint64 endSector)
{
    if (!m_raw)
        return;
    m_raw->m_closeOpenFile_v(endSector);
    m_open = false;
}
