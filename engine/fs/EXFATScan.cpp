// Directories and the simple scan of EXFATClass: folders read from the root down, each
// entry set (file, stream and name entries) made an element.
#include "engine/fs/EXFATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/EXFATEntrySetParser.h"
#include "engine/fs/EXFATInternals.h"

using namespace exfatinternal;

quint32 EXFATClass::readDirectory(STRUCTURE_ELEMENT* dir, FolderWalk& walk, QList<STRUCTURE_ELEMENT*>& subdirs,
                                  QByteArray& buffer)
{
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE %1 \r\n", dir->name_QS);
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, READ CLUSTERS \r\n");
    const bool noFatChain = !dir->isRoot_u8 && (dir->attributes_u32 & ATTR_NO_FAT_CHAIN);
    QList<quint32> clusters;
    if (dir->id_u64 <= 0xFFFFFFFFu)
        contentClusters(quint32(dir->id_u64), dir->isRoot_u8 ? 0 : dir->size_u64, noFatChain, true, clusters);
    if (clusters.isEmpty()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ ELEM RECURSIVE ERROR - CAN'T READ CLUSTERS \r\n");
        setError(ERR_EMPTY_CLUSTER_LIST);
        return FAIL;
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, READ CLUSTERS CONTENT LIST SIZE %1 \r\n", clusters.size());

    const quint32 bytes = clusterBytes();
    const quint32 perCluster = bytes / ENTRY_BYTES;
    // A deleted folder keeps neither its chain nor its length (both are cut as its entries go):
    // its content goes on in the clusters behind the known ones, as a deleted file's does,
    // while they are free, begin no other folder and hold directory entries.
    const bool goesOn = dir->isDeleted_u8 && !dir->isRoot_u8;
    const quint64 maxClusters = qMax<quint64>(1, MAX_DIR_BYTES / bytes);
    const quint64 folderEntries = (goesOn ? maxClusters : quint64(clusters.size())) * perCluster;
    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    if (buffer.size() != int(bytes))
        buffer.resize(int(bytes));

    auto stop = [&]() {
        writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE STOPPED \r\n");
        setError(ERR_STOPPED);
        return FAIL;
    };
    auto list = [&](STRUCTURE_ELEMENT* elem) {
        if (elem->isDir_u8 && elem->id_u64 <= 0xFFFFFFFFu)
            walk.folderStarts.insert(quint32(elem->id_u64));
        const bool loops = elem->isDir_u8 && (elem->id_u64 == m_rootCluster_u32 || elem->id_u64 == dir->id_u64);
        if (loops || !m_isListed_b(elem->attributes_u32, elem->isDeleted_u8, filter)) {
            m_freeElem_u32(&elem);
            return;
        }
        linkChildFirst(dir, elem);
        if (m_displayInfo_pDI) {
            if (elem->isDir_u8)
                ++m_displayInfo_pDI->dirCount_u32;
            else
                ++m_displayInfo_pDI->fileCount_u32;
            m_displayInfo_pDI->setCurrentElement(elem->name_QS);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, elem->size_u64);
        }
        if (elem->isDir_u8)
            subdirs.append(elem);
    };
    EXFATEntrySetParser sets(EXFATEntrySetParser::EndRule::DropIncomplete, "READ ELEM RECURSIVE", dir->id_u64, list,
                             m_logger_p, m_statusInfo_pSI);
    sets.setFolderEntries(folderEntries);

    QVector<quint64> badSectors;
    for (int i = 0;; ++i) {
        if (stopped())
            return stop();
        const bool behind = i >= clusters.size();
        if (behind) {
            const quint64 next = quint64(clusters.last()) + 1;
            if (!goesOn || quint64(clusters.size()) >= maxClusters || !isHeapCluster(next)
                || walk.parsed.contains(quint32(next)) || walk.folderStarts.contains(quint32(next))
                || !isFreeCluster(quint32(next)))
                break;
            clusters.append(quint32(next));
        }
        const quint32 n = clusters.at(i);
        // A chain that runs into content already listed (cross-linked folders) ends here, so
        // no cluster is listed twice and crossed links cannot multiply the work.
        if (walk.parsed.contains(n)) {
            writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, CLUSTER %1 ALREADY READ \r\n", n);
            return 0;
        }
        const quint64 sector = clusterSector(n);
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sector;
        // The folder's own clusters keep the entries of every sector that can be read; a
        // cluster behind a deleted folder is only a guess, and one that fails ends the guess.
        badSectors.clear();
        if (behind ? !m_ioAccess_p->m_readExact_b(sector, bytes, buffer.data())
                   : !readFolderSectors("(EC)", sector, bytes, buffer.data(), &badSectors)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ ELEM RECURSIVE ERROR - CAN'T READ DRIVE \r\n");
            return behind ? 0 : FAIL;
        }
        if (behind) {
            if (!looksLikeDirectoryEntries(reinterpret_cast<const unsigned char*>(buffer.constData()), bytes))
                break;
            writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, DELETED FOLDER GOES ON IN CLUSTER %1 \r\n", n);
        }
        walk.parsed.insert(n);
        writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE, ANALIZE CLUSTER %1 CLUSTER SIZE %2 \r\n", n, bytes);
        const ByteView view(buffer.constData(), bytes);
        for (quint32 j = 0; j < perCluster; ++j) {
            if (!badSectors.isEmpty() && badSectors.contains(sector + j / ENTRIES_PER_SECTOR)) {
                // Nothing of an unreadable sector is known: a set running into it is lost, and
                // the entries left of a set begun in it belong to no set.
                sets.passOver();
                continue;
            }
            const ByteView entry = view.sub(size_t(j) * ENTRY_BYTES, ENTRY_BYTES);
            if (entry.u8(0) == exfatentry::END_OF_DIRECTORY) {
                writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE OK ENTRY UNUSED \r\n");
                return 0;
            }
            sets.take(entry);
            if (stopped())
                return stop();
        }
    }
    writeLogLine(m_logger_p, "\r\n (EC) READ ELEM RECURSIVE OK \r\n");
    return 0;
}

quint32 EXFATClass::m_readElemRecursive_u32(STRUCTURE_ELEMENT* dir)
{
    if (!dir) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ ELEM RECURSIVE ERROR - INVALID PARENT \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!m_ioAccess_p) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) READ ELEM RECURSIVE ERROR - INVALID DRIVE ACCESS \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    // Folders wait on explicit stacks instead of the call stack, so nesting depth costs heap
    // only. Folders reached through existing folders are read before deleted ones: when a
    // deleted folder's cluster now belongs to an existing folder, the content goes to the
    // existing one.
    FolderWalk walk;
    walk.folderStarts.insert(m_rootCluster_u32);
    if (dir->id_u64 <= 0xFFFFFFFFu)
        walk.folderStarts.insert(quint32(dir->id_u64));
    forgetBitmap();
    QByteArray buffer;
    QList<STRUCTURE_ELEMENT*> existing;
    QList<STRUCTURE_ELEMENT*> deleted;
    QList<STRUCTURE_ELEMENT*> subdirs;
    auto queue = [&]() {
        for (STRUCTURE_ELEMENT* sub : qAsConst(subdirs))
            (sub->isDeleted_u8 ? deleted : existing).append(sub);
        subdirs.clear();
    };
    const quint32 result = readDirectory(dir, walk, subdirs, buffer);
    if (stopped())
        return FAIL;
    queue();
    while (!existing.isEmpty() || !deleted.isEmpty()) {
        STRUCTURE_ELEMENT* next = !existing.isEmpty() ? existing.takeLast() : deleted.takeLast();
        readDirectory(next, walk, subdirs, buffer);
        if (stopped())
            return FAIL;
        queue();
    }
    return result;
}

quint32 EXFATClass::m_scanDetectedPartitionSimple_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE \r\n");
    if (!openForScan("(EC)", "SIMPLE"))
        return FAIL;
    m_fatWindowSector_u64 = ~quint64(0);
    STRUCTURE_ELEMENT* root = newScanRoot("(EC)", "SIMPLE", m_rootCluster_u32);
    if (!root)
        return FAIL;
    if (m_displayInfo_pDI) {
        const quint64 total = progressTotal();
        m_displayInfo_pDI->totalLeft_u64 = total;
        m_displayInfo_pDI->total_u64 = total;
    }
    m_rootElem_pSE = root;
    m_unreadableFolderSectors.clear();
    // Nothing of the file system could be read (no geometry, not even the root folder): the
    // caller must learn it from the result, not from an empty tree that looks like an empty
    // partition.
    bool unreadable = true;
    if (!m_validGeometry_b) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SCAN DETECTED PART SIMPLE ERROR - INVALID GEOMETRY \r\n");
        setError(ERR_INVALID_ADDRESS);
    } else {
        unreadable = m_readElemRecursive_u32(root) != 0 && !root->firstChild_pSE && !stopped();
    }
    m_ioAccess_p->m_closeDrive_u32();
    if (unreadable) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (EC) SCAN DETECTED PART SIMPLE ERROR - FILE SYSTEM UNREADABLE \r\n");
        setError(ERR_FILE_SYSTEM_UNREADABLE);
        return ERR_FILE_SYSTEM_UNREADABLE;
    }
    logUnreadableFolderSectors("(EC)", "SIMPLE");
    writeLogLine(m_logger_p, "\r\n (EC) SCAN DETECTED PART SIMPLE OK \r\n");
    return 0;
}

quint32 EXFATClass::m_scanFoundPartitionSimple_u32()
{
    writeLogLine(m_logger_p, "\r\n (EC) SCAN FOUND PART SIMPLE \r\n");
    return m_scanDetectedPartitionSimple_u32();
}
