#include "engine/drive/SalvagingReader.h"

#include "platform/BlockDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Behind a bad sector this many sectors are read alone: a larger read into the rest of a bad
// area would fail as a whole and cost each of its bad sectors one more request.
constexpr quint64 ALONE_BEHIND_BAD = 8;
// A page cache reads and fails whole pages.
constexpr quint64 PAGE_BYTES = 4096;
constexpr quint64 NONE = ~quint64(0);

} // namespace

SalvagingReader::SalvagingReader(platform::BlockDevice& source) : m_source(source), m_direct(source.isDevice()) {}

bool SalvagingReader::meetsUnreadable(quint64 first, quint64 count) const
{
    const auto it = m_unreadable.lower_bound(first);
    return it != m_unreadable.end() && *it - first < count;
}

bool SalvagingReader::readsAlone(quint64 sector) const
{
    if (m_metBad && sector > m_lastBad && sector - m_lastBad <= ALONE_BEHIND_BAD)
        return true;
    auto it = m_suspect.upper_bound(sector);
    return it != m_suspect.begin() && sector < std::prev(it)->second;
}

quint64 SalvagingReader::nextTrouble(quint64 sector) const
{
    quint64 next = NONE;
    const auto bad = m_unreadable.lower_bound(sector);
    if (bad != m_unreadable.end())
        next = *bad;
    const auto after = m_suspect.upper_bound(sector);
    if (after != m_suspect.begin() && sector < std::prev(after)->second)
        return sector;
    if (after != m_suspect.end())
        next = std::min(next, after->first);
    return next;
}

void SalvagingReader::suspect(quint64 first, quint64 end)
{
    if (first >= end)
        return;
    // Merge with every range that touches [first, end).
    auto it = m_suspect.upper_bound(first);
    if (it != m_suspect.begin() && std::prev(it)->second >= first)
        --it;
    while (it != m_suspect.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        it = m_suspect.erase(it);
    }
    m_suspect.emplace(first, end);
}

void SalvagingReader::clearSuspect(quint64 sector)
{
    auto it = m_suspect.upper_bound(sector);
    if (it == m_suspect.begin() || sector >= std::prev(it)->second)
        return;
    --it;
    const quint64 first = it->first, end = it->second;
    m_suspect.erase(it);
    if (first < sector)
        m_suspect.emplace(first, sector);
    if (sector + 1 < end)
        m_suspect.emplace(sector + 1, end);
}

void SalvagingReader::markUnreadable(quint64 sector, int error)
{
    clearSuspect(sector);
    m_unreadable.insert(sector);
    m_metBad = true;
    m_lastBad = sector;
    if (m_onUnreadable)
        m_onUnreadable(sector, error);
}

bool SalvagingReader::meansGone(int error) const
{
    if (error == ENXIO || error == ENODEV || error == ENOTCONN || error == ESHUTDOWN)
        return true;
    return m_source.currentSize() < m_source.size();
}

void SalvagingReader::markGone(quint64 sector, int error)
{
    m_gone = true;
    m_goneAt = sector;
    m_goneError = error != 0 ? error : ENXIO;
    if (m_onGone)
        m_onGone(sector, m_goneError);
}

SalvagingReader::Result SalvagingReader::read(quint64 first, char* out, quint64 size, AtUnreadable at,
                                              const std::function<bool()>& stopped)
{
    Result r;
    const quint64 start = first * SECTOR;
    bool ended = false;
    quint64 pos = 0;
    // Where the source is gone, nothing is asked of it: the caller ends its operation.
    const auto leave = [&](quint64 at) {
        std::memset(out + at, 0, size_t(size - at));
        r.held = at;
        r.gone = true;
        r.error = m_goneError;
        return r;
    };
    if (m_gone)
        return leave(0);
    // A read that hands over nothing where the source held bytes when it was opened.
    const auto cutInside = [&](quint64 at) { return start + at < m_source.size(); };
    while (pos < size) {
        const quint64 sector = first + pos / SECTOR;
        const quint64 sectorBytes = std::min(SECTOR, size - pos);
        if (isUnreadable(sector)) {
            std::memset(out + pos, 0, size_t(sectorBytes));
            r.unreadable.append(sector);
            if (at == AtUnreadable::Stop) {
                r.held = pos;
                return r;
            }
            pos += sectorBytes;
            continue;
        }
        int error = 0;
        if (readsAlone(sector)) {
            if (stopped && stopped()) {
                r.stopped = true;
                break;
            }
            const qint64 got = m_source.readDirect(start + pos, out + pos, sectorBytes, &error);
            if (error != 0 && meansGone(error)) {
                markGone(sector, error);
                return leave(pos);
            }
            if (error != 0) {
                if (r.error == 0)
                    r.error = error;
                markUnreadable(sector, error);
                continue; // zero-filled above, as a known one
            }
            clearSuspect(sector);
            if (quint64(got) < sectorBytes && cutInside(pos + quint64(got))) {
                markGone(sector, 0);
                return leave(pos);
            }
            pos += quint64(got);
            r.arrived += quint64(got);
            if (quint64(got) < sectorBytes) {
                ended = true;
                break;
            }
            continue;
        }
        // In one piece up to the next sector that is unreadable or has to be read alone.
        const quint64 trouble = nextTrouble(sector);
        const quint64 pieceEnd = trouble - first < (size + SECTOR - 1) / SECTOR ? (trouble - first) * SECTOR : size;
        const quint64 want = pieceEnd - pos;
        const qint64 got = m_direct ? m_source.readDirect(start + pos, out + pos, want, &error)
                                    : m_source.readUntilFailure(start + pos, out + pos, want, &error);
        if (error == 0) {
            const quint64 whole = quint64(got) - quint64(got) % SECTOR;
            if (quint64(got) < want && cutInside(pos + quint64(got))) {
                pos += whole;
                r.arrived += whole;
                markGone(first + pos / SECTOR, 0);
                return leave(pos);
            }
            pos += quint64(got);
            r.arrived += quint64(got);
            if (quint64(got) < want) {
                ended = true;
                break;
            }
            continue;
        }
        // The sectors that arrived whole are kept; any sector from there to the end of the
        // piece may be the one that failed. Through the page cache the read failed whole
        // pages, which the cache asked for: those are in doubt too.
        const quint64 kept = quint64(got) - quint64(got) % SECTOR;
        pos += kept;
        r.arrived += kept;
        if (meansGone(error)) {
            markGone(first + pos / SECTOR, error);
            return leave(pos);
        }
        if (r.error == 0)
            r.error = error;
        quint64 doubtFrom = start + pos, doubtTo = start + pieceEnd;
        if (!m_direct) {
            if (kept == 0)
                doubtFrom -= doubtFrom % PAGE_BYTES;
            doubtTo += (PAGE_BYTES - doubtTo % PAGE_BYTES) % PAGE_BYTES;
        }
        suspect(doubtFrom / SECTOR, (doubtTo + SECTOR - 1) / SECTOR);
        m_direct = true;
    }
    if (pos < size)
        std::memset(out + pos, 0, size_t(size - pos));
    r.held = ended ? pos : size;
    // An unreadable last sector is zero-filled whole, but only the bytes the source holds count.
    const quint64 sourceSize = m_source.size();
    if (r.held > 0 && !r.unreadable.isEmpty() && r.unreadable.last() == first + (r.held - 1) / SECTOR
        && sourceSize < start + r.held)
        r.held = std::max(sourceSize, start) - start;
    return r;
}
