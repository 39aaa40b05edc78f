// Found partitions and health of NTFSClass: a partition set up from an $MFT record the
// whole-drive search met, and the check that its MFT can be read.
#include "engine/fs/NTFSClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/NTFSInternals.h"

#include <vector>

using namespace ntfsrec;
using namespace ntfsinternal;

// ---------------------------------------------------------------------------------------
// Found partitions and health

bool NTFSClass::mftRecordZeroAt(quint64 sector)
{
    unsigned char s[512];
    if (!m_ioAccess_p->m_readExact_b(sector, sizeof s, s))
        return false;
    const ByteView v(s, sizeof s);
    return isRecordStart(v, m_recordSize_u32) && isRecordZero(v) && m_getRecordName_QS(s, sizeof s) == QLatin1String("$MFT");
}

bool NTFSClass::mftRecordNumberedAt(quint64 mftSector, quint64 number, quint32 recordSize)
{
    const quint64 recordSectors = recordSize / 512;
    if (number > 0xFFFFFFFFu || number > (ALL_ONES - mftSector) / recordSectors)
        return false;
    unsigned char s[512];
    if (!m_ioAccess_p->m_readExact_b(mftSector + number * recordSectors, sizeof s, s))
        return false;
    const ByteView v(s, sizeof s);
    // A head without a number (NTFS 3.0): a record there is all the evidence it has.
    return isRecordStart(v, recordSize) && recordNumber(v, number) == number;
}

quint32 NTFSClass::m_initFoundPart_u32(DRIVE_INFO* part)
{
    if (!part) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - INVALID PARTITION \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - INVALID DRIVE ACCESS \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART \r\n");
    const quint64 found = m_partStart_u64;
    std::vector<unsigned char> buffer(FOUND_READ);
    if (found == ALL_ONES || !m_ioAccess_p->m_readExact_b(found, FOUND_READ, buffer.data())) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - CAN'T READ DRIVE \r\n");
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART, CHECK MFT \r\n");
    part->health_u8 = 0;

    auto invalidRecord = [&]() {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - INVALID RECORD \r\n");
        setError(ERR_INVALID_RECORD);
        return FAIL;
    };
    auto invalidArguments = [&]() {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - INVALID SCAN ARGUMENTS \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
        return FAIL;
    };

    // The record found must really be record 0, "$MFT", and records 1 and 6 must lie in
    // what was read.
    const ByteView all(buffer.data(), buffer.size());
    const quint32 recordSize = all.le32(HEAD_ALLOCATED_SIZE);
    if (!validRecordSize(recordSize) || quint64(recordSize) * 7 > FOUND_READ || !isRecordStart(all, recordSize)
        || !isRecordZero(all) || m_getRecordName_QS(buffer.data(), 1024) != QLatin1String("$MFT"))
        return invalidRecord();
    const QString record6Name = m_getRecordName_QS(buffer.data() + 6 * recordSize, recordSize);
    bool isReal = record6Name == QLatin1String("$Bitmap");

    // First cluster of the first non-resident unnamed $DATA of record `index`.
    struct DataStart {
        bool found = false;
        bool badRun = false;
        quint64 cluster = 0;
        quint64 firstRunClusters = 0;
        Attribute attr;
    };
    auto dataStart = [&](unsigned char* base, quint32 index) {
        DataStart d;
        unsigned char* rec = base + index * recordSize;
        const ByteView view(rec, recordSize);
        if (!fixRecord(rec, recordSize))
            return d;
        AttributeWalker walker(view, view.le16(HEAD_FIRST_ATTRIBUTE));
        Attribute a;
        while (walker.next(&a)) {
            if (a.type != ATTR_DATA || !a.nonResident)
                continue;
            d.found = true;
            d.attr = a;
            QList<EXTENT> runs;
            if (!a.runListValid)
                d.badRun = true;
            else
                NTFSRunList::decode(a.runList, &runs);
            if (runs.isEmpty() || runs.first().start_u64 == NTFSRunList::SPARSE)
                d.badRun = true;
            else {
                d.cluster = runs.first().start_u64;
                d.firstRunClusters = runs.first().length_u64;
            }
            break;
        }
        return d;
    };

    const ByteView record1(buffer.data() + recordSize, recordSize);
    if (!isRecordStart(record1, recordSize) || record1.le32(HEAD_ALLOCATED_SIZE) != recordSize)
        return invalidRecord();
    const DataStart mft = dataStart(buffer.data(), 0);
    const DataStart mirr = dataStart(buffer.data(), 1);
    for (const DataStart* d : {&mft, &mirr}) {
        if (d->found && d->badRun) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - INVALID ADDRESS \r\n");
            setError(ERR_INVALID_ADDRESS);
            return FAIL;
        }
    }
    // Both are needed: record 0 places $MFT, record 1 gives the cluster size.
    if (!mft.found || !mirr.found)
        return invalidArguments();
    const quint64 vcns = mirr.attr.highVcn + 1 - mirr.attr.lowVcn;
    if (mirr.attr.highVcn < mirr.attr.lowVcn || vcns == 0 || mirr.attr.allocatedSize % vcns != 0)
        return invalidArguments();
    const quint64 bytesPerCluster = mirr.attr.allocatedSize / vcns;
    if (!isPowerOfTwo(bytesPerCluster) || bytesPerCluster < 512 || bytesPerCluster > 2 * 1024 * 1024)
        return invalidArguments();
    const quint32 sectors = quint32(bytesPerCluster / 512);
    m_clusterSectorCount_u32 = sectors;
    m_sectorsPerCluster_u8 = clusterCode(sectors);
    part->clusterSize_u32 = sectors;
    m_recordSize_u32 = recordSize;
    m_mftCluster_u64 = mft.cluster;
    m_mftMirrCluster_u64 = mirr.cluster;

    const auto mftRunGoesPast = [&](const DataStart& d, quint64 records) {
        // Record numbers are 32-bit; below that bound none of the products here can wrap.
        if (records > 0xFFFFFFFFu || qMin(d.attr.realSize, d.attr.initializedSize) / recordSize <= records)
            return false;
        const quint64 bytesNeeded = (records + 1) * recordSize;
        return d.firstRunClusters >= (bytesNeeded + bytesPerCluster - 1) / bytesPerCluster;
    };
    const bool canBeReal = mft.cluster <= found / sectors;
    const bool canBeCopy = mirr.cluster <= found / sectors;
    // With clusters of 8 KiB and more $MFTMirr holds record 6 too, so "$Bitmap" proves
    // nothing: where the other copy of record 0 lies tells the two apart.
    const quint64 mirrorRecords = mirr.attr.realSize / recordSize;
    if (isReal && mirrorRecords > 6 && canBeCopy) {
        const bool realConfirmed = canBeReal && mftRecordZeroAt(found - quint64(sectors) * mft.cluster + quint64(sectors) * mirr.cluster);
        const bool copyConfirmed = mftRecordZeroAt(found - quint64(sectors) * mirr.cluster + quint64(sectors) * mft.cluster);
        if (copyConfirmed != realConfirmed)
            isReal = realConfirmed;
        else if (mftRunGoesPast(mft, mirrorRecords))
            // Undecided, typically because the real $MFT start is gone. Only the real $MFT
            // goes on past the records the copy holds, where its first run has such records;
            // a fresh $MFT no longer than the copy stays taken for the real one.
            isReal = mftRecordNumberedAt(found, mirrorRecords, recordSize);
    }
    if (isReal && !canBeReal)
        isReal = false;
    if ((isReal && !canBeReal) || (!isReal && !canBeCopy))
        return invalidArguments();
    const quint64 start = found - quint64(sectors) * (isReal ? mft.cluster : mirr.cluster);
    m_partStart_u64 = start;
    part->startSector_u64 = start;

    if (!isReal) {
        if (!m_statusInfo_pSI || m_statusInfo_pSI->useMftMirror_u8 == 0) {
            writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART OK, DON'T USE MFT COPY \r\n");
            return FAIL;
        }
        if (!m_ioAccess_p->m_readExact_b(clusterSector(mft.cluster), FOUND_READ, buffer.data())) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - CAN'T READ DRIVE \r\n");
            return FAIL;
        }
    }

    unsigned char* record6 = buffer.data() + 6 * recordSize;
    // With clusters of 8 KiB and more $MFTMirr holds record 6 too: its copy stands in for one
    // that cannot be read, when the user lets the mirror be used.
    if (!isRecordStart(ByteView(record6, recordSize), recordSize) && mirrorRecords > 6 && mirrorWanted()) {
        std::vector<unsigned char> copy(7 * size_t(recordSize));
        if (m_ioAccess_p->m_readExact_b(clusterSector(mirr.cluster), quint32(copy.size()), copy.data())
            && isRecordStart(ByteView(copy.data() + 6 * recordSize, recordSize), recordSize)) {
            writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART, RECORD 6 FROM MFT MIRROR \r\n");
            std::copy(copy.begin() + 6 * qint64(recordSize), copy.end(), record6);
        }
    }
    const ByteView view6(record6, recordSize);
    if (!isRecordStart(view6, recordSize) || !fixRecord(record6, recordSize)) {
        if (isReal)
            return invalidRecord();
        part->sectorCount_u64 = ALL_ONES;
        m_partSize_u64 = ALL_ONES;
        part->name_QS = QStringLiteral("NTFS ???.??") + QStringLiteral(" (") + QString::number(start) + QStringLiteral(")");
        writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART OK \r\n");
        return 0;
    }
    AttributeWalker walker(view6, view6.le16(HEAD_FIRST_ATTRIBUTE));
    Attribute a;
    bool haveData = false;
    quint64 bitmapBytes = 0;
    while (walker.next(&a)) {
        if (a.type != ATTR_DATA)
            continue;
        if (a.nonResident) {
            bitmapBytes = a.realSize;
            haveData = true;
        } else if (a.contentValid) {
            bitmapBytes = a.content.size();
            haveData = true;
        }
        break;
    }
    // One bit per cluster; a size that would overflow the sector count is no bitmap.
    if (!haveData || bitmapBytes > ALL_ONES / 8 / sectors) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) INIT FOUND PART ERROR - INVALID PARTITION DATA \r\n");
        setError(ERR_INVALID_FOUND_ARGS);
        return FAIL;
    }
    part->sectorCount_u64 = bitmapBytes * 8 * sectors;
    part->health_u8 = 1;
    m_partSize_u64 = part->sectorCount_u64;
    part->name_QS = QStringLiteral("Partition %1 NTFS").arg(part->partIndex_u8);
    writeLogLine(m_logger_p, "\r\n (NC) INIT FOUND PART OK \r\n");
    return 0;
}

quint8 NTFSClass::m_checkHealth_u8()
{
    writeLogLine(m_logger_p, "\r\n (NC) CHECK HEALTH \r\n");
    if (!m_ioAccess_p || m_clusterSectorCount_u32 == 0 || m_partStart_u64 == ALL_ONES) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) CHECK HEALTH ERROR - CAN'T READ DRIVE \r\n");
        return 0;
    }
    const quint64 limit = (ALL_ONES - m_partStart_u64) / m_clusterSectorCount_u32;
    unsigned char s[512];
    const quint64 clusters[2] = {m_mftCluster_u64, m_mftMirrCluster_u64};
    for (int i = 0; i < 2; ++i) {
        if (clusters[i] > limit || !m_ioAccess_p->m_readExact_b(clusterSector(clusters[i]), sizeof s, s)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) CHECK HEALTH ERROR - CAN'T READ DRIVE \r\n");
            return 0;
        }
        if (isRecordStart(ByteView(s, sizeof s), m_recordSize_u32)) {
            writeLogLine(m_logger_p, "\r\n (NC) CHECK HEALTH OK \r\n");
            return i == 0 ? 2 : 1;
        }
    }
    return 0;
}
