#pragma once
// The table of the boot-sector modules, one row per file system, in the order a sector is
// tested: FAT, NTFS, exFAT. The partition-table reader, a volume without a table, regions
// and the tests ask it which volume a sector starts; the partition set-up and the drive
// search ask each module itself.

#include "engine/fs/BootSector.h"

#include <array>

struct BOOT_SECTOR_MODULE {
    const char* name; // as the log lines name the file system: "FAT", "NTFS", "EXFAT"
    VOLUME_BOOT (*recognise)(const unsigned char* sector, BootCheck check);
};

const std::array<BOOT_SECTOR_MODULE, 3>& bootSectorModules();

// What the first module that recognises the 512-byte sector says; fsType 0 when none does.
VOLUME_BOOT recogniseVolume(const unsigned char* sector, BootCheck check);
