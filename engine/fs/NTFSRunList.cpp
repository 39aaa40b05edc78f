#include "engine/fs/NTFSRunList.h"

NTFSRunList::Result NTFSRunList::decode(ByteView runs, QList<EXTENT>* target, quint64* clusters)
{
    qint64 lcn = 0;
    quint64 total = 0;
    size_t at = 0;
    Result result = Ok;
    for (;;) {
        if (!runs.has(at, 1)) {
            // The list must end with a 0 byte inside its attribute.
            result = Truncated;
            break;
        }
        const quint8 header = runs.u8(at);
        if (header == 0)
            break;
        const size_t lengthBytes = header & 0x0F;
        const size_t offsetBytes = header >> 4;
        if (lengthBytes > 8 || offsetBytes > 8) {
            result = BadHeader;
            break;
        }
        if (!runs.has(at + 1, lengthBytes + offsetBytes)) {
            result = Truncated;
            break;
        }
        const quint64 length = runs.le(at + 1, lengthBytes);
        EXTENT run;
        run.length_u64 = length;
        if (offsetBytes == 0) {
            run.start_u64 = SPARSE;
        } else {
            quint64 raw = runs.le(at + 1 + lengthBytes, offsetBytes);
            if (offsetBytes < 8 && (raw >> (8 * offsetBytes - 1)) & 1)
                raw |= ~quint64(0) << (8 * offsetBytes);
            const qint64 delta = qint64(raw);
            // A cluster number below 0 or beyond 2^63 is no place on any disk.
            // Compared without negating: -INT64_MIN does not exist.
            if ((delta < 0 && quint64(lcn) < quint64(0) - quint64(delta)) || (delta > 0 && lcn > INT64_MAX - delta)) {
                result = BadCluster;
                break;
            }
            lcn += delta;
            run.start_u64 = quint64(lcn);
        }
        target->append(run);
        total += length;
        at += 1 + lengthBytes + offsetBytes;
    }
    if (clusters)
        *clusters = total;
    return result;
}
