#include "engine/drive/EngineRecords.h"

#include "engine/fs/ByteView.h"

void driveInfoFixedToBytes(const DRIVE_INFO& info, unsigned char out[DRIVE_INFO_FIXED_SIZE])
{
    ByteWriter w(out, DRIVE_INFO_FIXED_SIZE);
    w.u8(0, info.driveType_u8);
    w.u8(1, info.driveIndex_u8);
    w.u8(2, info.systemIndex_u8);
    w.u8(3, info.partIndex_u8);
    w.le16(4, info.partType_u16);
    w.le64(6, info.startSector_u64);
    w.le64(14, info.sectorCount_u64);
    w.le64(22, info.reserved1_u64);
    w.le32(30, info.clusterSize_u32);
    w.u8(34, info.health_u8);
    w.le64(35, info.reserved2_u64);
    w.u8(43, info.flags_u8);
}

void driveInfoFixedFromBytes(DRIVE_INFO& info, const unsigned char in[DRIVE_INFO_FIXED_SIZE])
{
    const ByteView v(in, DRIVE_INFO_FIXED_SIZE);
    info.driveType_u8 = v.u8(0);
    info.driveIndex_u8 = v.u8(1);
    info.systemIndex_u8 = v.u8(2);
    info.partIndex_u8 = v.u8(3);
    info.partType_u16 = v.le16(4);
    info.startSector_u64 = v.le64(6);
    info.sectorCount_u64 = v.le64(14);
    info.reserved1_u64 = v.le64(22);
    info.clusterSize_u32 = v.le32(30);
    info.health_u8 = v.u8(34);
    info.reserved2_u64 = v.le64(35);
    info.flags_u8 = v.u8(43);
}
