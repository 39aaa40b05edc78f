// Saving and health of FATClass: an element's content written cluster by cluster along its
// chain, and the check that the FAT can be followed.
#include "engine/fs/FATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/FATInternals.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

using namespace fatinternal;

namespace {

// Cluster 0 holds no file's bytes: saveCluster takes it for a cluster whose place is unknown.
constexpr quint32 UNKNOWN_CLUSTER = 0;

// Bytes from `present` up to `needed` of a file's read that no sector gave (the source ended,
// or where they lie is unknown): counted as unreadable sectors of the file, a sector partly
// there too. The read itself counted the sectors up to `present`.
void countMissing(SalvageCount& count, quint64 present, quint64 needed)
{
    const quint64 sectors = (needed + SECTOR - 1) / SECTOR;
    count.sectorsRead += sectors - (present + SECTOR - 1) / SECTOR;
    count.unreadableSectors += sectors - present / SECTOR;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Saving and health

bool FATClass::saveCluster(QIODevice* out, quint32 cluster, quint64 size, quint64* saved, QByteArray& buffer, quint32* result)
{
    const quint64 clusterBytes = quint64(m_sectorsPerCluster_u8) * SECTOR;
    const quint64 chunk = std::min(clusterBytes, size - *saved);
    // An image cut short holds only the bytes before its end: those are the file's, the rest
    // is missing and goes in as zeros, counted as unreadable. So do the bytes of a cluster
    // whose place no FAT copy tells.
    const bool known = cluster != UNKNOWN_CLUSTER;
    quint64 present = 0;
    if (known) {
        const quint64 sourceBytes = m_ioAccess_p->m_getSourceSize_u64();
        const quint64 at = clusterSector(cluster) * SECTOR;
        present = sourceBytes == 0 ? chunk : (sourceBytes > at ? std::min(chunk, sourceBytes - at) : 0);
    }
    // Clusters 1 and those past the volume are never read as file content, and a short read
    // fails: a recovered file never carries bytes from outside the file.
    if ((known && !isVolumeCluster(cluster)) || (present > 0 && !readForSave(clusterSector(cluster), present, buffer.data()))) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - *saved);
        *result = ERR_READ_ON_SAVE;
        return false;
    }
    if (present < chunk) {
        if (known)
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - SOURCE ENDS IN CLUSTER %1, MISSING BYTES %2 \r\n",
                         cluster, chunk - present);
        std::memset(buffer.data() + present, 0, size_t(chunk - present));
        countMissing(m_saveReads, present, chunk);
    }
    if (out->write(buffer.constData(), qint64(chunk)) != qint64(chunk)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - *saved);
        *result = ERR_WRITE;
        return false;
    }
    *saved += chunk;
    if (m_displayInfo_pDI) {
        DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, chunk);
        DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, chunk);
    }
    return true;
}

quint32 FATClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out || !elem || !m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return ALL_ONES32;
    }
    if (elem->size_u64 == ALL_ONES64) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        setError(ERR_INVALID_SIZE);
        return ALL_ONES32;
    }
    writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE %1 \r\n", elem->name_QS);
    const quint64 size = elem->size_u64;
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->currentSize_u64 = size;
        m_displayInfo_pDI->currentSizeLeft_u64 = size;
        m_displayInfo_pDI->subProgress_u8 = 0;
    }
    quint64 saved = 0;
    m_saveReads = SalvageCount();
    if (m_sectorsPerCluster_u8 == 0)
        return ERR_UNUSABLE_GEOMETRY;
    FatScope scope(this);
    const bool fatGeometry = m_sectorsPerFat_u32 != ALL_ONES32;
    // A deleted file whose chain is gone from the FAT (or any file, when every FAT was wiped)
    // lies, as far as anyone can tell, in the free clusters that follow its first one. A file
    // that exists is read along its chain only, from the second FAT where the first is
    // damaged: the clusters that follow may belong to any other file.
    bool contiguous = !fatGeometry;
    bool skipAllocated = false;
    QList<quint32> clusters;
    if (size > 0) {
        const quint32 first = quint32(elem->id_u64);
        clusters.append(first);
        if (fatGeometry) {
            writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE, READ CLUSTERS \r\n");
            // The clusters that hold the content; what the chain does past them is no part of it.
            const quint64 clusterBytes = quint64(m_sectorsPerCluster_u8) * SECTOR;
            const quint64 needed = size / clusterBytes + (size % clusterBytes ? 1 : 0);
            quint32 entry = ALL_ONES32;
            bool ok = elem->id_u64 <= ALL_ONES32 && isDataCluster(first);
            if (ok && !elem->isDeleted_u8 && !fatWiped()) {
                bool unknownRest = false;
                ok = liveChain(clusters, needed, &unknownRest);
                if (!ok && unknownRest) {
                    // Where the rest lies is not known; guessing could fill the file with
                    // another's bytes. Zeros keep its size and what was read, and the file
                    // counts as damaged.
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - CHAIN UNREADABLE AFTER %1 CLUSTERS \r\n",
                                 clusters.size());
                    while (quint64(clusters.size()) < needed)
                        clusters.append(UNKNOWN_CLUSTER);
                    ok = true;
                }
            } else if (ok && m_hasFatGeometry_b() && fatEntry(first, &entry) && entry == 0) {
                contiguous = true;
                skipAllocated = true;
            } else if (ok) {
                ok = !readerMissing() && chainStartValid(first);
                if (ok) {
                    const ChainEnd end = walkChain(clusters, 0, needed);
                    ok = end != ChainEnd::ReadError && end != ChainEnd::Invalid;
                    if (end == ChainEnd::Invalid)
                        setError(ERR_INVALID_ADDRESS);
                    // Deleting a file frees its chain: a sound chain from its first cluster
                    // is one written since, and holds another file's content.
                    if (elem->isDeleted_u8 && (end == ChainEnd::EndMark || end == ChainEnd::Limit)) {
                        writeLogLine(m_logger_p, LogKind::Error,
                                     "\r\n (FC) SAVE FILE ERROR - ITS CLUSTERS NOW BELONG TO ANOTHER FILE %1 \r\n",
                                     elem->name_QS);
                        if (m_displayInfo_pDI)
                            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size);
                        return ERR_CLUSTERS_REUSED;
                    }
                }
            }
            if (!ok) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - CAN'T READ CLUSTERS %1 \r\n", elem->name_QS);
                setError(ERR_READ_ON_SAVE);
                if (m_displayInfo_pDI)
                    DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size);
                return ERR_READ_ON_SAVE;
            }
        }
    }
    writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE, START SAVE FILE CLUSTER LIST SIZE %1 \r\n", clusters.size());
    QByteArray buffer(int(m_sectorsPerCluster_u8) * int(SECTOR), '\0');
    quint32 result = 0;
    quint64 lastRead = 0;
    for (const quint32 cluster : qAsConst(clusters)) {
        if (saved >= size)
            break;
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE STOPPED \r\n");
            setError(ERR_STOPPED);
            return ERR_STOPPED;
        }
        if (!saveCluster(out, cluster, size, &saved, buffer, &result))
            return result;
        lastRead = cluster;
    }
    if (contiguous && saved < size && lastRead != 0) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE, START SAVE FILE END SAVED %1 SIZE %2 \r\n", saved, size);
        const quint32 last = lastVolumeCluster();
        for (quint64 cluster = lastRead + 1; saved < size && cluster <= last; ++cluster) {
            if (stopped()) {
                writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE STOPPED \r\n");
                setError(ERR_STOPPED);
                return ERR_STOPPED;
            }
            if (skipAllocated) {
                // Clusters in use belong to other files: a file written around them went on
                // behind them.
                quint32 entry = 0;
                if (!fatEntry(quint32(cluster), &entry)) {
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
                    if (m_displayInfo_pDI)
                        DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - saved);
                    return ERR_READ_ON_SAVE;
                }
                if (entry != 0)
                    continue;
            }
            if (!saveCluster(out, quint32(cluster), size, &saved, buffer, &result))
                return result;
        }
    }
    if (saved == size) {
        writeLogLine(m_logger_p, "\r\n (FC) SAVE FILE OK \r\n");
        return 0;
    }
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SAVE FILE ERROR - INVALID DEST FILE SIZE \r\n");
    return ERR_SIZE_MISMATCH;
}

quint8 FATClass::m_checkHealth_u8()
{
    writeLogLine(m_logger_p, "\r\n (FC) CHECK HEALTH \r\n");
    FatScope scope(this);
    QList<quint32> clusters;
    clusters.append(2);
    if (m_readClusters_u32(clusters) == 0) {
        writeLogLine(m_logger_p, "\r\n (FC) CHECK HEALTH OK \r\n");
        return 2;
    }
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) CHECK HEALTH ERROR - CAN'T READ CLUSTERS \r\n");
    return 1;
}
