/*
 * Tells which file system a sector starts by asking the modules in table order; the first result
 * with a nonzero fsType ends the search, so row order settles a sector that several would accept.
 */
#include "engine/fs/VolumeBootSector.h"

#include "engine/fs/EXFATBootSector.h"
#include "engine/fs/FATBootSector.h"
#include "engine/fs/NTFSBootSector.h"

const std::array<BOOT_SECTOR_MODULE, 3>& bootSectorModules()
{
    // The FAT row ignores its BootCheck; only the other two pass it on.
    static const std::array<BOOT_SECTOR_MODULE, 3> modules{{
        {"FAT", [](const unsigned char* s, BootCheck) { return FATBootSector(s).volume(); }},
        {"NTFS", [](const unsigned char* s, BootCheck check) { return NTFSBootSector(s).volume(check); }},
        {"EXFAT", [](const unsigned char* s, BootCheck check) { return EXFATBootSector(s).volume(check); }},
    }};
    return modules;
}

VOLUME_BOOT recogniseVolume(const unsigned char* sector, BootCheck check)
{
    for (const BOOT_SECTOR_MODULE& module : bootSectorModules()) {
        const VOLUME_BOOT v = module.recognise(sector, check);
        if (v.fsType != 0)
            return v;
    }
    return VOLUME_BOOT();
}
