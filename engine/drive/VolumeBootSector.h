#pragma once
// Tests that tell a volume boot sector from a partition table, shared by the partition-table
// reader and the partition set-up. The FAT test is FATClass's own. The NTFS and exFAT tests
// here are looser than NTFSClass::m_checkBootSector_u8 and EXFATClass::m_checkBootSector_u8:
// they look at the jump, the name and the signature only, so that a volume with sectors the
// engines do not support is still recognised, listed and reported by its sector size.

#include <QtGlobal>

// FS_NTFS (8) for an NTFS boot sector, else 0 (a 512-byte sector).
quint8 ntfsBootSectorType(const unsigned char* sector);
// FS_EXFAT (16) for an exFAT boot sector, else 0.
quint8 exfatBootSectorType(const unsigned char* sector);
// The FS_* bit of the file system whose boot sector this is (FAT12/16/32, NTFS, exFAT), or 0.
quint16 volumeBootSectorType(const unsigned char* sector);
// The volume's own sector size in bytes as its boot sector states it (exFAT: 2 to the power
// of its shift byte), or 0 when the field makes no sense.
quint32 volumeBytesPerSector(const unsigned char* sector, quint16 fsType);
