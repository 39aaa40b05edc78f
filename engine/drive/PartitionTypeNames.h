#pragma once
// The display texts of MBR partition-type bytes: "0x" and two upper-case hex digits, a blank
// and a name. exFAT, which shares 0x07 with NTFS, is stored as PART_TYPE_EXFAT and shows as
// "0x07 EXFAT".

#include <QString>

extern const char* const PARTITION_TYPE_NAMES[256];

// The text of `type`: a row of the table, "0x07 EXFAT" for PART_TYPE_EXFAT, and an empty text
// with *known false for any other value above 255.
QString partitionTypeName(quint16 type, bool* known = nullptr);
