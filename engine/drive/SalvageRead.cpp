/*
 * Rounds a byte count up to whole sectors, reads them in salvage mode and turns the reader's
 * bad-sector list into flags and totals.
 */
#include "engine/drive/SalvageRead.h"

#include "engine/drive/IOAccessClass.h"

#include <QVector>

#include <cstring>
#include <limits>

bool salvageRead(IOAccessClass& io, quint64 sector, quint64 needed, void* buffer, SalvageCount* count,
                 quint8* badSectors)
{
    // 513 bytes needed give 2 sectors, so 1024 bytes are requested.
    const quint64 sectors = (needed + 511) / 512;
    if (sectors * 512 > std::numeric_limits<quint32>::max())
        return false;
    if (badSectors)
        std::memset(badSectors, 0, size_t(sectors));
    // Nothing is read or counted here.
    if (sectors == 0)
        return io.m_isOpen_b();
    QVector<quint64> unreadable;
    quint32 got = 0;
    if (io.m_readSalvage_u32(sector, quint32(sectors * 512), buffer, &got, &unreadable) != 0 || got < needed)
        return false;
    if (badSectors) {
        // The list holds absolute sector numbers; the flags count from `sector`.
        for (const quint64 s : qAsConst(unreadable))
            badSectors[s - sector] = 1;
    }
    if (count) {
        count->sectorsRead += sectors;
        count->unreadableSectors += quint64(unreadable.size());
    }
    return true;
}
