// Saving and health of EXFATClass: an element's content written cluster by cluster along its
// chain (and on in the clusters that follow), and the check that the FAT can be followed.
#include "engine/fs/EXFATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/EXFATInternals.h"

#include <QIODevice>

#include <cstring>

using namespace exfatinternal;

namespace {

quint64 roundUpToSector(quint64 bytes) { return (bytes + 511) / 512 * 512; }

} // namespace

quint32 EXFATClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out || !elem) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (elem->size_u64 == ~quint64(0)) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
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
    const quint32 bytes = clusterBytes();
    if (bytes == 0) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID CLUSTER SIZE \r\n");
        return 120;
    }
    const quint64 count = size / bytes + (size % bytes ? 1 : 0);
    // A damaged entry can claim more than the volume holds; its zero tail would never end.
    if (count > 0 && (m_lastCluster_u64 < 2 || count > m_lastCluster_u64 - 1)) {
        writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size);
        setError(ERR_INVALID_SIZE);
        return FAIL;
    }
    // A content that fits one cluster needs no FAT; one without FAT chain must not use the
    // FAT entries, which may be left over from other files.
    QList<quint32> clusters;
    if (count > 0 && isHeapCluster(elem->id_u64)) {
        clusters.append(quint32(elem->id_u64));
        if (count > 1 && !(elem->attributes_u32 & ATTR_NO_FAT_CHAIN))
            m_readClusters_u32(clusters);
    }
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE, CLUSTERS RED CLUSTER LIST COUNT %1 \r\n", clusters.size());
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE, START SAVE FILE SIZE %1 CLUSTER SIZE %2 IN BUFFER %3 TOTAL %4 \r\n",
                 size, bytes, (size % bytes) ? 1 : 0, count);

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
    for (quint64 k = 0; k < count; ++k) {
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE STOPPED \r\n");
            setError(ERR_STOPPED);
            return ERR_STOPPED;
        }
        // Past the end of the chain the content goes on in the clusters that follow.
        if (k < quint64(clusters.size()))
            cluster = clusters.at(int(k));
        else if (k > 0)
            ++cluster;
        const quint64 chunk = qMin<quint64>(bytes, size - saved);
        if (buffer.isEmpty())
            buffer.resize(int(bytes));
        if (saved < valid) {
            if (!m_ioAccess_p || !isHeapCluster(cluster)
                || !m_ioAccess_p->m_readExact_b(clusterSector(quint32(cluster)), quint32(roundUpToSector(chunk)), buffer.data()))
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
    writeLogLine(m_logger_p, "\r\n (EC) SAVE FILE ERROR - INVALID DEST FILE SIZE \r\n");
    return 106;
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
    writeLogLine(m_logger_p, "\r\n (EC) CHECK HEALTH ERROR - CAN'T READ CLUSTERS \r\n");
    return 1;
}
