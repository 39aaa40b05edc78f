// Directories and the simple scan of FATClass: folders read from the root down along their
// cluster chains, each 32-byte entry (long names included) made an element.
#include "engine/fs/FATClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/SalvageRead.h"
#include "engine/fs/ByteView.h"
#include "engine/fs/ElementNames.h"
#include "engine/fs/FATInternals.h"

#include <QHash>
#include <QSet>
#include <QTextCodec>

#include <algorithm>
#include <vector>

using namespace fatinternal;

namespace {

constexpr int LFN_MAX_CHARS = 255;

// The checksum a long-name entry carries of the 11 name bytes of its short entry.
quint8 shortNameChecksum(const unsigned char* name, quint8 first)
{
    quint8 sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = quint8(((sum & 1) << 7) + (sum >> 1) + (i == 0 ? first : name[i]));
    return sum;
}

// A byte that can start a short name ("deleted" marks overwrite it, so we can only ask
// whether some valid first byte gives the long name's checksum).
bool validShortFirstByte(quint8 c)
{
    if (c == 0x05)
        return true;
    if (c <= 0x20 || c == 0x7F || c == 0xE5 || (c >= 'a' && c <= 'z'))
        return false;
    static const char forbidden[] = "\"*+,./:;<=>?[\\]|";
    for (const char* f = forbidden; *f; ++f)
        if (c == quint8(*f))
            return false;
    return true;
}

// Short names are stored in the OEM code page of the system that wrote them: code page 850
// on Windows in Western Europe and Latin America, and in mtools.
QString oemText(const unsigned char* bytes, int size)
{
    static const QTextCodec* const codec = QTextCodec::codecForName("IBM 850");
    const char* text = reinterpret_cast<const char*>(bytes);
    return codec ? codec->toUnicode(text, size) : QString::fromLatin1(text, size);
}
} // namespace

// The state of one directory-tree read: the clusters of the folders on the path being read
// (a folder met again there would loop), and the clusters already entered, kept apart for
// live and deleted folders so that a stale deleted entry never takes a live folder's place
// while cross-linked folders are still entered only once.
struct FATClass::DirWalk {
    QHash<quint64, int> path;
    QSet<quint64> enteredLive;
    QSet<quint64> enteredDeleted;
    QList<STRUCTURE_ELEMENT*> subdirs;
};

// ---------------------------------------------------------------------------------------
// Directories

quint32 FATClass::m_readElemRecursive_u32(STRUCTURE_ELEMENT* dir)
{
    if (!dir) {
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE - INVALID PARENT \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return ALL_ONES32;
    }
    if (readerMissing())
        return ALL_ONES32;
    FatScope scope(this);
    // Folders are read depth first from an explicit stack: a hostile disk can nest folders
    // deeper than the call stack allows. A leave item marks the end of a folder's subtree.
    struct Item {
        STRUCTURE_ELEMENT* elem;
        bool leave;
    };
    DirWalk walk;
    std::vector<Item> stack;
    stack.push_back({dir, false});
    for (STRUCTURE_ELEMENT* up = dir->parent_pSE; up; up = up->parent_pSE)
        walk.path[up->id_u64] += 1;
    quint32 result = 0;
    bool first = true;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.leave) {
            auto it = walk.path.find(item.elem->id_u64);
            if (it != walk.path.end() && --it.value() <= 0)
                walk.path.erase(it);
            continue;
        }
        walk.path[item.elem->id_u64] += 1;
        stack.push_back({item.elem, true});
        walk.subdirs.clear();
        const quint32 r = readDirectory(item.elem, walk);
        if (first)
            result = r;
        first = false;
        if (stopped())
            return ALL_ONES32;
        for (int i = walk.subdirs.size() - 1; i >= 0; --i)
            stack.push_back({walk.subdirs.at(i), false});
    }
    return result;
}

quint32 FATClass::readDirectory(STRUCTURE_ELEMENT* dir, DirWalk& walk)
{
    writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE %1 \r\n", dir->name_QS);
    const bool fixedRoot = dir->isRoot_u8 && m_fatType_u8 != FS_FAT32;
    quint32 result = 0;

    // Where the entries are: the fixed root region, or the clusters of the folder's chain.
    QList<quint32> clusters;
    quint64 bufferSectors = 0;
    if (m_sectorsPerFat_u32 == ALL_ONES32) {
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE OK \r\n");
        return 0;
    }
    if (fixedRoot) {
        // The region must lie between the FAT and the data area.
        const bool regionFits = m_fatStart_u64 != ALL_ONES64 && m_dataStart_u64 >= m_fatStart_u64
            && m_dataStart_u64 - m_fatStart_u64 >= quint64(m_sectorsPerFat_u32) + m_rootDirSectors_u16;
        if (!regionFits || m_rootDirSectors_u16 == 0 || m_rootDirSectors_u16 == 0xFFFF) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T READ DRIVE \r\n");
            return ALL_ONES32;
        }
        bufferSectors = m_rootDirSectors_u16;
        clusters.append(0);
    } else {
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE, READ CLUSTERS \r\n");
        clusters.append(quint32(dir->id_u64));
        if (dir->id_u64 > ALL_ONES32 || !folderChain(dir, clusters)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T READ CLUSTERS \r\n");
            // A chain that loops or leaves the FAT still gives the clusters found before the
            // fault; a first cluster that is no data cluster gives nothing.
            result = ALL_ONES32;
            if (dir->id_u64 > ALL_ONES32 || !isDataCluster(dir->id_u64))
                return result;
        }
        bufferSectors = m_sectorsPerCluster_u8;
    }

    const quint64 slotsPerBuffer = bufferSectors * (SECTOR / ENTRY_SIZE);
    quint64 entrySlots = 0;
    auto addSlots = [&](quint64 count) {
        entrySlots += count;
        if (m_displayInfo_pDI) {
            m_displayInfo_pDI->totalLeft_u64 += count;
            m_displayInfo_pDI->total_u64 += count;
        }
    };
    addSlots(quint64(clusters.size()) * slotsPerBuffer);
    // A deleted folder whose first cluster is free again has no chain left: its entries go
    // on in the clusters behind it, as a deleted file's content does, up to the largest
    // folder FAT allows (65,536 entries).
    const bool goesOn = dir->isDeleted_u8 && !fixedRoot && clusters.size() == 1 && clusterFree(clusters.first());
    const quint64 maxClusters = std::max<quint64>(1, (quint64(65536) * ENTRY_SIZE) / (quint64(bufferSectors) * SECTOR));
    bool ended = false;
    quint64 processed = 0;
    auto settle = [&]() {
        if (m_displayInfo_pDI && entrySlots > processed)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, entrySlots - processed);
    };
    writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE, READ CLUSTERS CONTENT LIST SIZE %1 \r\n", clusters.size());

    const quint32 bufferBytes = quint32(bufferSectors * SECTOR);
    QByteArray buffer(int(bufferBytes), '\0');

    LongNameState longName;

    QVector<quint64> badSectors;
    for (int c = 0;; ++c) {
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE STOPPED \r\n");
            setError(ERR_STOPPED);
            settle();
            return ALL_ONES32;
        }
        const bool behind = c >= clusters.size();
        if (behind) {
            const quint32 next = clusters.last() + 1;
            if (!goesOn || ended || quint64(clusters.size()) >= maxClusters || walk.enteredLive.contains(next)
                || walk.enteredDeleted.contains(next) || !folderGoesOn(next, buffer))
                break;
            writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE, DELETED FOLDER GOES ON IN CLUSTER %1 \r\n", next);
            clusters.append(next);
            addSlots(slotsPerBuffer);
        }
        const quint32 cluster = clusters.at(c);
        const quint64 sector = fixedRoot ? m_dataStart_u64 - m_rootDirSectors_u16 : clusterSector(cluster);
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->currentPosition_u64 = sector;
        badSectors.clear();
        if (!behind && !readFolderSectors("(FC)", sector, bufferBytes, buffer.data(), &badSectors)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T READ DRIVE \r\n");
            settle();
            return ALL_ONES32;
        }
        writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE, ANALIZE CLUSTER %1 CLUSTER SIZE %2 \r\n", cluster, bufferBytes);
        const ByteView view(buffer.constData(), bufferBytes);
        for (quint32 off = 0; off + ENTRY_SIZE <= bufferBytes; off += ENTRY_SIZE) {
            if (!badSectors.isEmpty() && badSectors.contains(sector + off / SECTOR)) {
                // Nothing of an unreadable sector is known; a long name running into it is lost.
                longName.clear();
                ++processed;
                if (m_displayInfo_pDI)
                    DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, 1);
                continue;
            }
            STRUCTURE_ELEMENT* elem = nullptr;
            const EntryKind kind = parseEntry(view.sub(off, ENTRY_SIZE), dir, longName, &elem);
            if (kind == EntryKind::End) {
                ended = true;
                break;
            }
            if (kind == EntryKind::AllocFailed) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) READ ELEM RECURSIVE ERROR - CAN'T ALLOCATE ELEM \r\n");
                setError(ERR_ALLOC_ELEM);
            }
            const bool endFolder = kind == EntryKind::Garbage;
            if (kind == EntryKind::Element) {
                const quint64 id = elem->id_u64;
                if (elem->isDir_u8 && (id < 2 || id == m_rootCluster_u32 || id == dir->id_u64 || walk.path.contains(id))) {
                    // A folder that points back up the path would be read without end.
                    m_freeElem_u32(&elem);
                } else {
                    if (m_displayInfo_pDI)
                        m_displayInfo_pDI->setCurrentElement(elem->name_QS);
                    linkChildFirst(dir, elem);
                    if (elem->isDir_u8) {
                        if (m_displayInfo_pDI)
                            m_displayInfo_pDI->dirCount_u32 += 1;
                        QSet<quint64>& entered = elem->isDeleted_u8 ? walk.enteredDeleted : walk.enteredLive;
                        if (isDataCluster(id) && !entered.contains(id)) {
                            entered.insert(id);
                            walk.subdirs.append(elem);
                        }
                    } else if (m_displayInfo_pDI) {
                        m_displayInfo_pDI->fileCount_u32 += 1;
                    }
                }
            }
            if (endFolder) {
                settle();
                return ALL_ONES32;
            }
            ++processed;
            if (m_displayInfo_pDI)
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->totalLeft_u64, 1);
            if (stopped()) {
                writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE STOPPED \r\n");
                setError(ERR_STOPPED);
                settle();
                return ALL_ONES32;
            }
        }
    }
    writeLogLine(m_logger_p, "\r\n (FC) READ ELEM RECURSIVE OK \r\n");
    settle();
    return result;
}

void FATClass::LongNameState::clear()
{
    name.clear();
    checksum = -1;
    expected = -1;
}

FATClass::EntryKind FATClass::parseEntry(const ByteView& e, const STRUCTURE_ELEMENT* dir, LongNameState& longName,
                                         STRUCTURE_ELEMENT** out)
{
    *out = nullptr;
    if (e.size() < size_t(ENTRY_SIZE) || e.u8(0) == 0)
        return EntryKind::End;
    const quint8 firstByte = e.u8(0);
    const quint8 attr = e.u8(11);
    if (attr == 0x0F) {
        // Long-name entries come last part first; each carries up to 13 UTF-16 units.
        QString part;
        static const int runs[3][2] = {{1, 5}, {14, 6}, {28, 2}};
        for (const auto& run : runs) {
            int taken = 0;
            for (; taken < run[1]; ++taken) {
                const quint16 ch = e.le16(size_t(run[0] + 2 * taken));
                if (ch == 0)
                    break;
                part.append(QChar(ch));
            }
            if (taken < run[1])
                break;
        }
        const int checksum = e.u8(13);
        if (firstByte == 0xE5) {
            // A deleted run has lost its sequence numbers; the checksum still ties it together.
            if (longName.checksum != checksum || longName.expected != -1 || longName.name.isEmpty()) {
                longName.clear();
                longName.checksum = checksum;
            }
            longName.name.prepend(part);
        } else {
            const int seq = firstByte & 0x1F;
            if (firstByte & 0x40) {
                longName.clear();
                if (seq >= 1) {
                    longName.name = part;
                    longName.checksum = checksum;
                    longName.expected = seq - 1;
                }
            } else if (longName.checksum == checksum && longName.expected >= 1 && seq == longName.expected) {
                longName.name.prepend(part);
                longName.expected = seq - 1;
            } else {
                longName.clear();
            }
        }
        if (longName.name.size() > LFN_MAX_CHARS)
            longName.clear();
        return EntryKind::LongName;
    }

    unsigned char baseBytes[8];
    std::copy(e.data(), e.data() + 8, baseBytes);
    // 0x05 stands for a first name byte 0xE5, which itself marks a deleted entry.
    if (firstByte == 0x05)
        baseBytes[0] = 0xE5;
    const QString base = oemText(baseBytes, 8).trimmed();
    const bool deleted = firstByte == 0xE5;
    if (attr & 0x08)
        return EntryKind::Skipped; // volume label: the collected long name stays
    if ((attr & 0x10) && (base == QLatin1String(".") || base == QLatin1String("..")))
        return EntryKind::Skipped;
    const quint16 filter = m_statusInfo_pSI ? m_statusInfo_pSI->elemFilter_u16 : 0;
    if (!m_isListed_b(attr, deleted, filter)) {
        longName.clear();
        return EntryKind::Skipped;
    }
    STRUCTURE_ELEMENT* elem = nullptr;
    if (m_allocElem_u32(&elem) != 0) {
        longName.clear();
        return EntryKind::AllocFailed;
    }
    elem->isDir_u8 = (attr & 0x10) ? 1 : 0;
    elem->isDeleted_u8 = deleted ? 1 : 0;
    elem->size_u64 = e.le32(28);
    elem->creationTime_u64 = e.le16(16);
    elem->accessTime_u64 = e.le16(18);
    elem->writeTime_u64 = e.le16(24);
    elem->attributes_u32 = attr;
    elem->parentId_u64 = dir ? dir->id_u64 : ALL_ONES64;
    elem->id_u64 = quint64(e.le16(20)) * 65536 + e.le16(26);
    const quint64 id = elem->id_u64;
    const quint64 maxCluster = m_sectorsPerFat_u32 == ALL_ONES32 ? ALL_ONES64 : fatEntryCount();
    if (attr >= 0x80 || id >= 0x80000000ull || id > maxCluster) {
        // Not a directory entry at all: what follows in this folder is noise.
        m_freeElem_u32(&elem);
        longName.clear();
        return EntryKind::Garbage;
    }

    // The long name belongs to this entry only when it is complete and its checksum is
    // that of this short name.
    bool useLong = !longName.name.isEmpty() && (deleted || longName.expected == 0);
    if (useLong) {
        const unsigned char* raw = e.data();
        if (deleted) {
            // The first byte is gone: some byte that may start a short name must give the
            // checksum.
            bool match = false;
            for (int b = 0; b < 256 && !match; ++b)
                match = validShortFirstByte(quint8(b)) && shortNameChecksum(raw, quint8(b)) == longName.checksum;
            useLong = match;
        } else {
            useLong = shortNameChecksum(raw, raw[0]) == longName.checksum
                || (raw[0] == 0x05 && shortNameChecksum(raw, 0xE5) == longName.checksum);
        }
    }
    QString name;
    if (useLong && !elementnames::isUnusable(longName.name.trimmed())) {
        name = longName.name;
    } else {
        // Short names are stored upper case; byte 12 says which part was written in lower
        // case (0x08 the base name, 0x10 the extension), as Windows shows them.
        const quint8 lowerCase = e.u8(12);
        name = (lowerCase & 0x08) ? base.toLower() : base;
        const QString ext = oemText(e.data() + 8, 3).trimmed();
        if (!ext.isEmpty())
            name += QLatin1Char('.') + ((lowerCase & 0x10) ? ext.toLower() : ext);
        if (deleted && !name.isEmpty())
            name[0] = QLatin1Char('_');
    }
    elem->name_QS = elementnames::clean(name.trimmed(), elem->isDir_u8, id);
    longName.clear();
    *out = elem;
    return EntryKind::Element;
}

// ---------------------------------------------------------------------------------------
// Scans

quint32 FATClass::m_scanDetectedPartitionSimple_u32()
{
    if (!openForScan("(FC)", "SIMPLE"))
        return ALL_ONES32;
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART SIMPLE \r\n");
    STRUCTURE_ELEMENT* root = newScanRoot("(FC)", "SIMPLE", m_rootCluster_u32);
    if (!root)
        return ALL_ONES32;
    m_rootElem_pSE = root;
    m_unreadableFolderSectors.clear();
    forgetUnreadableFatSectors();
    bool unreadable = false;
    {
        FatScope scope(this);
        m_readElemRecursive_u32(root);
        unreadable = !stopped() && !root->firstChild_pSE && rootUnreadable();
    }
    m_ioAccess_p->m_closeDrive_u32();
    logUnreadableFolderSectors("(FC)", "SIMPLE");
    if (!m_unreadableFatSectors.isEmpty())
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SCAN DETECTED PART SIMPLE ERROR - UNREADABLE FAT SECTORS %1 \r\n",
                     m_unreadableFatSectors.size());
    if (unreadable) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (FC) SCAN DETECTED PART SIMPLE ERROR - FILE SYSTEM UNREADABLE \r\n");
        setError(ERR_FILE_SYSTEM_UNREADABLE);
        return ERR_FILE_SYSTEM_UNREADABLE;
    }
    writeLogLine(m_logger_p, "\r\n (FC) SCAN DETECTED PART SIMPLE OK \r\n");
    return 0;
}

bool FATClass::rootUnreadable()
{
    if (m_sectorsPerFat_u32 == ALL_ONES32 || !m_ioAccess_p)
        return true;
    quint64 first = 0;
    quint64 sectors = 0;
    if (m_fatType_u8 == FS_FAT32) {
        if (!isDataCluster(m_rootCluster_u32))
            return true;
        first = clusterSector(m_rootCluster_u32);
        sectors = m_sectorsPerCluster_u8;
    } else {
        if (!fixedRootRegionFits())
            return true;
        first = m_dataStart_u64 - m_rootDirSectors_u16;
        sectors = m_rootDirSectors_u16;
    }
    QByteArray buffer(int(std::min<quint64>(sectors * SECTOR, WINDOW_BYTES)), '\0');
    SalvageCount count;
    return !salvageRead(*m_ioAccess_p, first, quint64(buffer.size()), buffer.data(), &count) || count.nothingReadable();
}

quint32 FATClass::m_scanFoundPartitionSimple_u32()
{
    writeLogLine(m_logger_p, "\r\n (FC) SCAN FOUND PART SIMPLE \r\n");
    return m_scanDetectedPartitionSimple_u32();
}
