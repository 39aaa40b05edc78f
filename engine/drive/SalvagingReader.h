#pragma once
// The one way a failing source is read, shared by the engine's sector reader and the copy
// thread: every sector that can be read is kept, and each bad sector is asked of the source
// as few times as can be (the larger read that met it, and the read of it alone that proves
// it). It is no cache: it remembers only which sectors failed and which a failed read may
// have met. One reader serves one operation; a new operation starts with a new reader.
//
// Reads go in one piece until one fails. A failed read tells only that some sector in it
// failed, so every sector of its failed part is then read alone, past the page cache, from
// where the failed part starts; only a sector whose own read fails is unreadable. Behind a
// bad sector reads stay single for a few sectors, since bad sectors come in clusters. From
// the first failure on (on a disk device from the start) reads go past the page cache, which
// would otherwise widen a failure to its pages and ask the disk again for each of them.
//
// A source that stops answering is no bad sector: a disk that was pulled out fails every
// request (ENXIO, ENODEV, ENOTCONN, ESHUTDOWN), or hands over nothing inside its own size, or
// shrinks. Reading each of its sectors alone would take days. The reader then counts the
// source as gone, says where, and asks nothing of it again.

#include <QVector>
#include <QtGlobal>

#include <functional>
#include <map>
#include <set>

namespace platform {
class BlockDevice;
}

class SalvagingReader {
public:
    enum class AtUnreadable {
        ReadOn, // zero-fill an unreadable sector and go on to the end
        Stop    // end the read at the first unreadable sector
    };

    struct Result {
        // Bytes of the range that the source holds (fewer only past its end); with Stop, the
        // bytes before the unreadable sector.
        quint64 held = 0;
        // Bytes that were read; the rest of the range is zeros.
        quint64 arrived = 0;
        // The sectors of the range whose own read failed, now or earlier, in order.
        QVector<quint64> unreadable;
        // The stop test ended the read early; the sectors not tried are zeros.
        bool stopped = false;
        // The OS error of the first read that failed, 0 when none did.
        int error = 0;
        // The source stopped answering (now or in an earlier read): `held` bytes were read
        // before it went; the rest of the range is zeros and was not asked of it.
        bool gone = false;
    };

    explicit SalvagingReader(platform::BlockDevice& source);

    // Reads `size` bytes at 512-byte sector `first` into `buffer`. `stopped`, when given, is
    // asked before each single-sector read: on a bad area each of them can take seconds.
    Result read(quint64 first, char* buffer, quint64 size, AtUnreadable at = AtUnreadable::ReadOn,
                const std::function<bool()>& stopped = {});

    bool isUnreadable(quint64 sector) const { return m_unreadable.count(sector) != 0; }
    // True when a sector in [first, first + count) is known to be unreadable.
    bool meetsUnreadable(quint64 first, quint64 count) const;

    // Called once for each sector found unreadable, with the OS error of its read.
    void setOnUnreadable(std::function<void(quint64 sector, int error)> callback) { m_onUnreadable = std::move(callback); }

    // True once the source stopped answering; the first sector it did not give, and the OS
    // error it gave then (ENXIO where it only stopped handing over bytes).
    bool isGone() const { return m_gone; }
    quint64 goneAt() const { return m_goneAt; }
    int goneError() const { return m_goneError; }
    // Called once, when the source is found gone.
    void setOnGone(std::function<void(quint64 sector, int error)> callback) { m_onGone = std::move(callback); }

private:
    static constexpr quint64 SECTOR = 512;

    bool readsAlone(quint64 sector) const;
    // The first sector at or after `sector` that is unreadable or suspect (all ones if none).
    quint64 nextTrouble(quint64 sector) const;
    // Sectors [first, end) may have been met by a failed read and are read alone from now on.
    void suspect(quint64 first, quint64 end);
    void clearSuspect(quint64 sector);
    void markUnreadable(quint64 sector, int error);
    // Whether a read that failed with `error` means the source went away rather than a bad
    // sector: an error that only a missing device gives, or a size that dropped since the open.
    bool meansGone(int error) const;
    void markGone(quint64 sector, int error);

    platform::BlockDevice& m_source;
    bool m_direct;
    std::set<quint64> m_unreadable;
    // Disjoint ranges first -> end of sectors that a failed read covered and that have not
    // been read alone yet.
    std::map<quint64, quint64> m_suspect;
    bool m_metBad = false;
    quint64 m_lastBad = 0;
    std::function<void(quint64, int)> m_onUnreadable;
    bool m_gone = false;
    quint64 m_goneAt = 0;
    int m_goneError = 0;
    std::function<void(quint64, int)> m_onGone;
};
