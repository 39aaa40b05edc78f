// Saving and health of EXFATClass: an element's content written cluster by cluster along its
// chain (and on in the clusters that follow), and the check that the FAT can be followed.
#include "engine/fs/EXFATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/EXFATInternals.h"

#include <QIODevice>

#include <cstring>

using namespace exfatinternal;

quint32 EXFATClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out || !elem) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (elem->size_u64 == ~quint64(0)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        setError(ERR_INVALID_SIZE);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE %1 \r\n", elem->name_QS);
    const quint64 size = elem->size_u64;
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->currentSize_u64 = size;
        m_displayInfo_pDI->currentSizeLeft_u64 = size;
        m_displayInfo_pDI->subProgress_u8 = 0;
    }
    m_fatWindowSector_u64 = ~quint64(0);
    m_saveReads = SalvageCount();
    const quint32 bytes = clusterBytes();
    if (bytes == 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SAVE FILE ERROR - INVALID CLUSTER SIZE \r\n");
        return ERR_UNUSABLE_GEOMETRY;
    }
    const quint64 count = size / bytes + (size % bytes ? 1 : 0);
    // A damaged entry can claim more than the volume holds; its zero tail would never end.
    if (count > 0 && (m_lastCluster_u64 < 2 || count > m_lastCluster_u64 - 1)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size);
        setError(ERR_INVALID_SIZE);
        return FAIL;
    }
    // A content that fits one cluster needs no FAT; one without FAT chain must not use the
    // FAT entries, which may be left over from other files.
    QList<quint32> clusters;
    bool chainShort = false;
    if (count > 0 && isHeapCluster(elem->id_u64)) {
        clusters.append(quint32(elem->id_u64));
        if (count > 1 && !(elem->attributes_u32 & ATTR_NO_FAT_CHAIN)) {
            m_readClusters_u32(clusters);
            // A file that exists and keeps its chain in the FAT lies only along that chain: the
            // clusters that follow a break belong to other files. Only a FAT wiped whole (its
            // media entry gone) leaves nothing better than them.
            quint32 media = 0;
            chainShort = !elem->isDeleted_u8 && quint64(clusters.size()) < count && !(fatEntry(0, &media) && media == 0);
        }
    }
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE, CLUSTERS RED CLUSTER LIST COUNT %1 \r\n", clusters.size());
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE, START SAVE FILE SIZE %1 CLUSTER SIZE %2 IN BUFFER %3 TOTAL %4 \r\n",
                 size, bytes, (size % bytes) ? 1 : 0, count);

    // Clusters the bitmap marks in use belong to files that exist: the content of a deleted
    // file went on behind them, as a file written around them does.
    m_bitmapWindowIndex = -1;
    const bool skipInUse = elem->isDeleted_u8 && count > quint64(clusters.size()) && findBitmap();
    const quint64 valid = validDataLength(elem);
    QByteArray buffer;
    quint64 saved = 0;
    quint64 cluster = elem->id_u64;
    auto fail = [&](quint32 code, const char* line) {
        writeLogLine(m_logger_p, line);
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - saved);
        return code;
    };
    if (chainShort)
        return fail(ERR_READ_ON_SAVE, "\r\n (EC) SAVE FILE ERROR - CAN'T READ CLUSTERS \r\n");
    // Deleting a file frees its clusters in the bitmap: a first cluster in use again holds a
    // file written since.
    bool firstInUse = false;
    if (elem->isDeleted_u8 && count > 0 && isHeapCluster(elem->id_u64) && findBitmap()
        && clusterInUse(quint32(elem->id_u64), &firstInUse) && firstInUse)
        return fail(ERR_CLUSTERS_REUSED, "\r\n (EC) SAVE FILE ERROR - ITS CLUSTERS NOW BELONG TO ANOTHER FILE \r\n");
    for (quint64 k = 0; k < count; ++k) {
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE STOPPED \r\n");
            setError(ERR_STOPPED);
            return ERR_STOPPED;
        }
        // Past the end of the chain the content goes on in the clusters that follow.
        if (k < quint64(clusters.size())) {
            cluster = clusters.at(int(k));
        } else if (k > 0) {
            ++cluster;
            bool inUse = false;
            while (skipInUse && isHeapCluster(cluster) && clusterInUse(quint32(cluster), &inUse) && inUse)
                ++cluster;
        }
        const quint64 chunk = qMin<quint64>(bytes, size - saved);
        if (buffer.isEmpty())
            buffer.resize(int(bytes));
        if (saved < valid) {
            if (!isHeapCluster(cluster) || !readForSave(clusterSector(quint32(cluster)), chunk, buffer.data()))
                return fail(ERR_READ_ON_SAVE, "\r\n (EC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
            if (valid - saved < chunk)
                std::memset(buffer.data() + (valid - saved), 0, size_t(chunk - (valid - saved)));
        } else {
            std::memset(buffer.data(), 0, size_t(chunk));
        }
        if (out->write(buffer.constData(), qint64(chunk)) != qint64(chunk))
            return fail(ERR_WRITE, "\r\n (EC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
        saved += chunk;
        if (m_displayInfo_pDI) {
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, chunk);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, chunk);
        }
    }
    if (saved == size) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE OK \r\n");
        return 0;
    }
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SAVE FILE ERROR - INVALID DEST FILE SIZE \r\n");
    return ERR_SIZE_MISMATCH;
}

bool EXFATClass::findBitmap()
{
    if (m_bitmapState != BitmapState::Unknown)
        return m_bitmapState == BitmapState::Found;
    m_bitmapState = BitmapState::Missing;
    const quint32 bytes = clusterBytes();
    QList<quint32> root;
    if (!m_ioAccess_p || !contentClusters(m_rootCluster_u32, 0, false, true, root))
        return false;
    QByteArray buffer(int(bytes), '\0');
    for (const quint32 n : qAsConst(root)) {
        if (!m_ioAccess_p->m_readExact_b(clusterSector(n), bytes, buffer.data()))
            return false;
        const ByteView view(buffer.constData(), bytes);
        for (quint32 at = 0; at + ENTRY_BYTES <= bytes; at += ENTRY_BYTES) {
            const quint8 type = view.u8(at);
            if (type == 0x00)
                return false;
            // The first bitmap (a second one exists only on TexFAT volumes).
            if (type != 0x81 || (view.u8(at + 1) & 1))
                continue;
            const quint32 first = view.le32(at + 20);
            const quint64 length = view.le64(at + 24);
            // One bit per heap cluster; a bitmap much longer than that is no bitmap.
            if (length == 0 || length > (m_lastCluster_u64 + 7) / 8 + bytes
                || !contentClusters(first, length, false, false, m_bitmapClusters_QL))
                return false;
            // A chain that ends early goes on in the clusters that follow, as the bitmap is
            // written in one piece.
            const quint64 needed = length / bytes + (length % bytes ? 1 : 0);
            while (quint64(m_bitmapClusters_QL.size()) < needed && isHeapCluster(quint64(m_bitmapClusters_QL.last()) + 1))
                m_bitmapClusters_QL.append(m_bitmapClusters_QL.last() + 1);
            if (quint64(m_bitmapClusters_QL.size()) < needed)
                return false;
            m_bitmapBytes_u64 = length;
            writeLogLine(m_logger_p, "\r\n (EC) ALLOCATION BITMAP AT CLUSTER %1 LENGTH %2 \r\n", first, length);
            m_bitmapState = BitmapState::Found;
            return true;
        }
    }
    return false;
}

void EXFATClass::forgetBitmap()
{
    m_bitmapState = BitmapState::Unknown;
    m_bitmapClusters_QL.clear();
    m_bitmapBytes_u64 = 0;
    m_bitmapWindowIndex = -1;
}

bool EXFATClass::isFreeCluster(quint32 cluster)
{
    bool inUse = true;
    return findBitmap() && clusterInUse(cluster, &inUse) && !inUse;
}

bool EXFATClass::clusterInUse(quint32 cluster, bool* inUse)
{
    const quint64 bit = quint64(cluster) - 2;
    const quint64 byte = bit / 8;
    const quint32 bytes = clusterBytes();
    if (!isHeapCluster(cluster) || byte >= m_bitmapBytes_u64)
        return false;
    const int index = int(byte / bytes);
    if (index != m_bitmapWindowIndex) {
        m_bitmapWindow_QBA.resize(int(bytes));
        m_bitmapWindowIndex = -1;
        if (!m_ioAccess_p->m_readExact_b(clusterSector(m_bitmapClusters_QL.at(index)), bytes, m_bitmapWindow_QBA.data()))
            return false;
        m_bitmapWindowIndex = index;
    }
    *inUse = (quint8(m_bitmapWindow_QBA.at(int(byte % bytes))) >> (bit % 8)) & 1;
    return true;
}

quint8 EXFATClass::m_checkHealth_u8()
{
    writeLogLine(m_logger_p, "\r\n (EC) CHECK HEALTH \r\n");
    m_fatWindowSector_u64 = ~quint64(0);
    QList<quint32> clusters;
    clusters.append(2);
    if (m_readClusters_u32(clusters) == 0) {
        writeLogLine(m_logger_p, "\r\n (EC) CHECK HEALTH OK \r\n");
        return 2;
    }
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) CHECK HEALTH ERROR - CAN'T READ CLUSTERS \r\n");
    return 1;
}
