/*
 * Decodes the 64-bit time of an element into Qt values; elementTime tests for the missing value
 * before isDosDate picks the decoder.
 */
#include "engine/fs/TimeCodes.h"

namespace timecodes {

QDate dosDate(quint64 t)
{
    const quint32 low = quint32(t);
    const int day = int(low & 0x1F);
    const int month = int((low >> 5) & 0x0F);
    // Years count from 1980: 0x5821 gives day 1, month 1 and 44 + 1980 = 2024.
    const int year = int(quint16((low >> 9) + 1980));
    return QDate(year, month, day); // invalid for month 0, day 0, 31 February ...
}

QDateTime fileTime(quint64 t)
{
    if (t == MISSING_TIME)
        return QDateTime();
    static const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch.addMSecs(qint64(t / 10000));
}

QDateTime elementTime(quint64 t)
{
    if (t == MISSING_TIME)
        return QDateTime();
    if (isDosDate(t)) {
        const QDate d = dosDate(t);
        return d.isValid() ? QDateTime(d, QTime(0, 0), Qt::UTC) : QDateTime();
    }
    return fileTime(t);
}

} // namespace timecodes
