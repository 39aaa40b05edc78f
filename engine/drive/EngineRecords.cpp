/*
 * Converts the fixed part of a drive record to bytes and back. Both directions pass their own
 * codec to one list of offsets, so writing and reading cannot drift apart.
 */
#include "engine/drive/EngineRecords.h"

#include "engine/fs/ByteView.h"

namespace {

// The fixed part of a DRIVE_INFO in the scan file, both ways.
template <typename Info, typename Codec>
void driveInfoFields(Info& info, Codec&& field)
{
    field(0, info.driveType_u8);
    field(1, info.driveIndex_u8);
    field(2, info.systemIndex_u8);
    field(3, info.partIndex_u8);
    field(4, info.partType_u16);
    // Fields are packed without padding: the 2-byte type at 4 puts this one at 6, and the last
    // byte, at 43, makes 44.
    field(6, info.startSector_u64);
    field(14, info.sectorCount_u64);
    field(22, info.reserved1_u64);
    field(30, info.clusterSize_u32);
    field(34, info.health_u8);
    field(35, info.reserved2_u64);
    field(43, info.flags_u8);
}

} // namespace

void driveInfoFixedToBytes(const DRIVE_INFO& info, unsigned char out[DRIVE_INFO_FIXED_SIZE])
{
    driveInfoFields(info, LeFieldWriter(out, DRIVE_INFO_FIXED_SIZE));
}

void driveInfoFixedFromBytes(DRIVE_INFO& info, const unsigned char in[DRIVE_INFO_FIXED_SIZE])
{
    driveInfoFields(info, LeFieldReader(in, DRIVE_INFO_FIXED_SIZE));
}
