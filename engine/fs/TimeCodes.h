#pragma once
// The two time encodings of element times: a DOS date in the low 16 bits (FAT, exFAT) or a
// FILETIME (NTFS), with all ones for a missing time. All arithmetic is in UTC.

#include <QDateTime>

namespace timecodes {

constexpr quint64 MISSING_TIME = ~quint64(0);

inline bool isDosDate(quint64 t) { return (t >> 32) == 0; }

// The calendar date of a DOS date, or an invalid QDate when the fields are out of range.
QDate dosDate(quint64 t);

// The UTC moment of a FILETIME, or an invalid QDateTime for the missing value.
QDateTime fileTime(quint64 t);

// The UTC moment an element time stands for (a DOS date at 00:00), or an invalid
// QDateTime when the time is missing or not a valid date.
QDateTime elementTime(quint64 t);

} // namespace timecodes
