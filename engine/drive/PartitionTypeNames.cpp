/*
 * Turns an MBR partition-type value into its display text through a constant table indexed by the
 * type byte, with one extra value handled in code. A lookup tries the table first, then the
 * separate exFAT value, and ends in an empty text for what neither covers. The table and the
 * function are stateless: nothing has to be set up, and the rows are not changed after they are
 * built. The optional flag is how a caller tells a value without a text from one that has a row.
 */
#include "engine/drive/PartitionTypeNames.h"

#include "engine/drive/EngineRecords.h"

// The index of a row is the type byte itself, and the hex digits at the start of the text repeat
// that index, so rows must stay in order with none left out. With four rows to a line, 0x83 is
// index 131, the last entry of the 33rd line. The size is fixed at 256: an extra row does not
// compile, but a missing one does and leaves a null pointer at the end with every later text
// shifted by one. The header's extern declaration has to be included, since a const array at
// namespace scope is otherwise local to its file.
const char* const PARTITION_TYPE_NAMES[256] = {
    "0x00 Empty", "0x01 FAT12", "0x02 XENIX root", "0x03 XENIX /usr",
    "0x04 FAT16", "0x05 Extended", "0x06 FAT16", "0x07 NTFS",
    "0x08 AIX or OS/2 or SplitDrive", "0x09 AIX or QNX or Coherent", "0x0A OS/2 or Coheret or OPUS", "0x0B FAT32",
    "0x0C FAT32", "0x0D Unused", "0x0E FAT16", "0x0F Extended",
    "0x10 OPUS", "0x11 Hidden FAT12", "0x12 Compaq diagnostic", "0x13 Unused",
    "0x14 Hidden FAT16 or AST DOS", "0x15 Unused", "0x16 Hidden FAT16", "0x17 Hidden IFS",
    "0x18 AST", "0x19 Willowtech Photon", "0x1A Unused", "0x1B Hidden FAT32",
    "0x1C Hidden FAT32 or Ext INT 13", "0x1D Unused", "0x1E Hidden FAT16 or Ext INT 13", "0x1F Unused",
    "0x20 OFS1", "0x21 HP Volume Expansion", "0x22 Oxygen", "0x23 HP Volume Expansion",
    "0x24 NEC DOS 3.x", "0x25 Unused", "0x26 HP Volume Expansion", "0x27 MirOS or Win RE",
    "0x28 Unused", "0x29 Unused", "0x2A AFS", "0x2B SyllableSource",
    "0x2C Unused", "0x2D Unused", "0x2E Unused", "0x2F Unused",
    "0x30 Unused", "0x31 HP Volume Expansion", "0x32 NOS", "0x33 HP Volume Expansion",
    "0x34 HP Volume Expansion", "0x35 JFS", "0x36 HP Volume Expansion", "0x37 Unused",
    "0x38 Theos 3.x", "0x39 Theos 4.x", "0x3A Theos 4.x", "0x3B Theos 4.x",
    "0x3C PartitionMagic recovery", "0x3D Hidden NetWare", "0x3E Unused", "0x3F Unused",
    "0x40 VENIX 80286, PICK", "0x41 Personal RISC or PPC PReP", "0x42 Linux swap or SFS", "0x43 Linux native",
    "0x44 GoBack", "0x45 Priam or EUMEL/Elan", "0x46 EUMEL/Elan", "0x47 EUMEL/Elan",
    "0x48 EUMEL/Elan", "0x49 Unused", "0x4A AdaOS or ALFS/THIN", "0x4B ",
    "0x4C Oberon", "0x4D QNX4.x", "0x4E QNX4.x", "0x4F QNX4.x",
    "0x50 Native Oberon", "0x51 Novell", "0x52 CP/M or Microport SysV/AT", "0x53 Disk Manager 6.0 Aux3",
    "0x54 Disk Manager 6.0 DDO", "0x55 EZ-Drove 3.05", "0x56 Golden Bow VFeature", "0x57 DrivePro or VNDI",
    "0x58 Unused", "0x59 Unused", "0x5A Unused", "0x5B Unused",
    "0x5C Priam EDISK", "0x5D Unused", "0x5E Unused", "0x5F Unused",
    "0x60 Unused", "0x61 SpeedStor", "0x62 Unused", "0x63 GNU HURD or Mach or MtXinu BSD",
    "0x64 Novell NetWare 286 or PC-ARMOUR", "0x65 Novell Netware 386", "0x66 Novell Netware SMS", "0x67 Novell NetWare",
    "0x68 Novell NetWare", "0x69 Novell NSS or Novell NetWare 5+", "0x6A Unused", "0x6B Unused",
    "0x6C Unused", "0x6D Unused", "0x6E Unused", "0x6F Unused",
    "0x70 DiskSecure Multi-Boot", "0x71 Unused", "0x72 Unix V7/x86", "0x73 Unused",
    "0x74 Scramdisk", "0x75 IBM PC/IX", "0x76 Unused", "0x77 M2FS/M2CS",
    "0x78 XOSL FS", "0x79 Unused", "0x7A Unused", "0x7B Unused",
    "0x7C Unused", "0x7D Unused", "0x7E Unused", "0x7F Unused",
    "0x80 MINIX", "0x81 MINIX ", "0x82 Linux swap or Solaris x86", "0x83 Linux native",
    "0x84 OS/2 or APM hibernation", "0x85 Linux extended", "0x86 FAT16 volume set", "0x87 NTFS volume set",
    "0x88 Linux plaintext partition table", "0x89 Unused", "0x8A Linux Kernel", "0x8B Legacy Fault Tolerant FAT32",
    "0x8C Legacy Fault Tolerant FAT32", "0x8D Hidden FAT12", "0x8E Linux Logical Volume Manager", "0x8F Unused",
    "0x90 Hidden FAT16", "0x91 Hidden extended", "0x92 Hidden FAT16", "0x93 Hidden Linux native or Amoeba",
    "0x94 Amoeba", "0x95 MIT EXOPC native", "0x96 CHRP ISO-9660", "0x97 Hidden FAT32",
    "0x98 Hidden FAT32 or Datalight ROM-DOS Super-Boot", "0x99 DCE376", "0x9A Hidden FAT16", "0x9B Hidden extended",
    "0x9C Unused", "0x9D Unused", "0x9E ForthOS", "0x9F BSDI",
    "0xA0 IBM hibernation", "0xA1 HP Volume Expansion", "0xA2 Unused", "0xA3 HP Volume Expansion",
    "0xA4 HP Volume Expansion", "0xA5 BSD/386 or 386BSD or NetBSD or FreeBSD", "0xA6 OpenBSD or HP Volume Expansion", "0xA7 NeXTStep",
    "0xA8 UFS", "0xA9 NetBSD", "0xAA Olivetti Fat 12", "0xAB Mac OS-X Boot",
    "0xAC Unused", "0xAD Unused", "0xAE ShagOS", "0xAF HFS or HFS+",
    "0xB0 BootStar Dummy", "0xB1 HP Volume Expansion or QNX", "0xB2 QNX", "0xB3 HP Volume Expansion or QNX",
    "0xB4 HP Volume Expansion", "0xB5 Unused", "0xB6 HP Volume Expansion", "0xB7 BSDI BSD/386",
    "0xB8 BSDI BSD/386 swap", "0xB9 Unused", "0xBA Unused", "0xBB PTS BootWizard",
    "0xBC Acronis backup", "0xBD Unused", "0xBE Solaris 8 boot", "0xBF New Solaris x86",
    "0xC0 CTOS or Novell DOS or OpenDOS", "0xC1 DRDOS/secured (FAT12)", "0xC2 Hidden Linux", "0xC3 Hidden Linux swap",
    "0xC4 DRDOS/secured (FAT16)", "0xC5 DRDOS/secured (extended)", "0xC6 DRDOS/secured (FAT16) or Win NT corrupted FAT16", "0xC7 Win NT corrupted NTFS or Syrinx boot",
    "0xC8 DR-DOS 8.0+", "0xC9 DR-DOS 8.0+", "0xCA DR-DOS 8.0+", "0xCB DR-DOS 7.04+ secured FAT32",
    "0xCC DR-DOS 7.04+ secured FAT32", "0xCD CTOS Memdump", "0xCE DR-DOS 7.04+ FAT16X", "0xCF DR-DOS 7.04+ secured EXT DOS",
    "0xD0 REAL/32 or Multiuser DOS secured", "0xD1 Old Multiuser DOS secured FAT12", "0xD2 Unused", "0xD3 Unused",
    "0xD4 Old Multiuser DOS secured FAT16", "0xD5 Old Multiuser DOS secured extended", "0xD6 Old Multiuser DOS secured FAT16", "0xD7 Unused",
    "0xD8 CP/M-86", "0xD9 Unused", "0xDA Non-FS Data or Powercopy Backup", "0xDB CTOS or KDG or Digital Research CP/M",
    "0xDC Unused", "0xDD Hidden CTOS Memdump", "0xDE Dell PowerEdge", "0xDF DG/UX or BootIt EMBRM",
    "0xE0 ST AVFS", "0xE1 DOS access or SpeedStor FAT12 extended", "0xE2 DOS read-only", "0xE3 DOS R/O or SpeedStor",
    "0xE4 SpeedStor FAT16 extended", "0xE5 Tandy MSDOS", "0xE6 Storage Dimensions", "0xE7 Unused",
    "0xE8 LUKS", "0xE9 Unused", "0xEA Unused", "0xEB BeOS BFS",
    "0xEC SkyOS SkyFS", "0xED Spryt*x", "0xEE Unused", "0xEF EFI",
    "0xF0 Linux/PA-RISC boot loader", "0xF1 Storage Dimensions SpeedStor", "0xF2 DOS 3.3+", "0xF3 Storage Dimensions SpeedStor",
    "0xF4 SpeedStor or Prologue single-volume", "0xF5 Prologue multi-volume", "0xF6 Storage Dimensions SpeedStor", "0xF7 DDRdrive Solid State",
    "0xF8 Unused", "0xF9 pCache", "0xFA Bochs", "0xFB VMware",
    "0xFC VMware swap", "0xFD Linux raid", "0xFE LLVM or IBM PS/2 IML or LANstep", "0xFF Xenix",
};

// Takes 16 bits rather than a byte because PART_TYPE_EXFAT has to stay distinct from NTFS, whose
// byte it shares in the text. The caller may pass null for `known` when the text alone is enough.
QString partitionTypeName(quint16 type, bool* known)
{
    // Set up front so that both successful returns leave it true; only the fall-through at the end
    // takes it back.
    if (known)
        *known = true;
    // This bound keeps the index inside the 256 rows. Each byte value counts as known, even where
    // its row reads "Unused": 0x0D gives "0x0D Unused" with the flag true.
    if (type <= 255)
        return QString::fromLatin1(PARTITION_TYPE_NAMES[type]);
    // No row can hold this text, as index 7 already says NTFS. A plain 0x07 therefore shows as
    // "0x07 NTFS", and only a record whose type was stored as PART_TYPE_EXFAT gets here.
    if (type == PART_TYPE_EXFAT)
        return QStringLiteral("0x07 EXFAT");
    // Reached only by values above 255 other than PART_TYPE_EXFAT.
    if (known)
        *known = false;
    // A default-constructed QString, so isEmpty() is true for it; no row gives an empty text.
    return QString();
}
