// Saving of NTFSClass: a file's unnamed $DATA gathered from all its records and written out,
// resident, plain, sparse or compressed.
#include "engine/fs/NTFSClass.h"

#include "engine/drive/IOAccessClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/fs/LZNT1Decoder.h"
#include "engine/fs/NTFSInternals.h"

#include <QIODevice>

#include <algorithm>
#include <memory>
#include <vector>

using namespace ntfsrec;
using namespace ntfsinternal;

// ---------------------------------------------------------------------------------------
// Saving

void NTFSClass::loadMftRunsIfEmpty()
{
    // A tree loaded from a scan file comes without the $MFT runs; fetch them once.
    if (m_mftRuns_QL.isEmpty() && geometryUsable())
        loadMftRuns();
}

quint32 NTFSClass::m_saveFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - INVALID OUTPUT FILE \r\n");
        setError(ERR_MISSING_ARGUMENT);
        return FAIL;
    }
    if (!elem || elem->size_u64 == ALL_ONES) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - INVALID FILE SIZE \r\n");
        setError(ERR_INVALID_SIZE);
        return FAIL;
    }
    const quint64 size = elem->size_u64;
    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE %1 \r\n", elem->name_QS);
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->currentSize_u64 = size;
        m_displayInfo_pDI->currentSizeLeft_u64 = size;
        m_displayInfo_pDI->subProgress_u8 = 0;
    }
    quint64 written = 0;
    m_saveReads = SalvageCount();
    auto dropRemainder = [&]() {
        if (m_displayInfo_pDI)
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, size - std::min(size, written));
    };
    if (!m_ioAccess_p || !geometryUsable()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - INVALID SCAN ARGUMENTS \r\n");
        dropRemainder();
        return ERR_UNUSABLE_GEOMETRY;
    }

    // After an advanced scan the records are read at the sectors the scan kept (a loaded scan
    // keeps them too); after a simple scan by number through the $MFT runs.
    const bool bySector = m_statusInfo_pSI && m_statusInfo_pSI->partScanType_u8 != 0;
    if (bySector && elem->extents_QL.isEmpty()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - INVALID RECORD \r\n");
        setError(ERR_READ_ON_SAVE);
        dropRemainder();
        return ERR_READ_ON_SAVE;
    }
    if (!bySector)
        loadMftRunsIfEmpty();
    QList<quint64> records{bySector ? elem->extents_QL.first().start_u64 : elem->id_u64};
    // Record number to record sector, and the sectors already listed (advanced mode).
    QHash<quint64, quint64> recordSectors;
    QSet<quint64> listedSectors;
    if (bySector) {
        for (const EXTENT& x : qAsConst(elem->extents_QL)) {
            if (!recordSectors.contains(x.length_u64))
                recordSectors.insert(x.length_u64, x.start_u64);
        }
        listedSectors.insert(records.first());
    }
    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, START SAVE RECORDS SIZE %1 \r\n", records.size());

    // Records that the attribute list says hold the unnamed $DATA (simple mode): an
    // unreadable extension record outside them takes nothing from the content.
    QSet<quint64> dataRecords;
    bool dataRecordsKnown = false;
    std::vector<unsigned char> buffer(m_recordSize_u32);
    const ByteView view(buffer.data(), buffer.size());
    DataParts data;
    quint64 baseKey = ALL_ONES;
    for (int i = 0; i < records.size(); ++i) {
        if (stopped()) {
            writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE STOPPED \r\n");
            setError(ERR_STOPPED);
            return ERR_STOPPED;
        }
        const bool read = bySector ? m_ioAccess_p->m_readExact_b(records.at(i), m_recordSize_u32, buffer.data())
                                   : readMftRecord(records.at(i), buffer.data());
        if (!read) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
            dropRemainder();
            return FAIL;
        }
        if (!isRecordStart(view, m_recordSize_u32) || !fixRecord(buffer.data(), m_recordSize_u32)) {
            if (i > 0 && dataRecordsKnown && !dataRecords.contains(records.at(i))) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, INVALID RECORD WITHOUT DATA SKIPPED \r\n");
                continue;
            }
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - INVALID RECORD \r\n");
            setError(ERR_READ_ON_SAVE);
            dropRemainder();
            return ERR_READ_ON_SAVE;
        }
        // An extension record that now belongs to another file adds nothing to this one. A head
        // without its number (NTFS 3.0) has the number it was read by; read by sector, only
        // the first record's is known: the file's own.
        const quint64 place = !bySector ? records.at(i) : i == 0 ? elem->id_u64 : ALL_ONES;
        if (i == 0)
            baseKey = recordKey(view, place);
        else if (recordKey(view, place) != baseKey)
            continue;
        AttributeWalker walker(view, view.le16(HEAD_FIRST_ATTRIBUTE));
        Attribute a;
        while (walker.next(&a)) {
            if (stopped()) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE STOPPED \r\n");
                setError(ERR_STOPPED);
                return ERR_STOPPED;
            }
            if (a.type == ATTR_ATTRIBUTE_LIST) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, LIST \r\n");
                if (!bySector) {
                    if (m_readList_u32(a.whole, &records, quint32(i + 1), &dataRecords) != 0) {
                        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ LIST \r\n");
                        setError(ERR_READ_ON_SAVE);
                        dropRemainder();
                        return ERR_READ_ON_SAVE;
                    }
                    dataRecordsKnown = true;
                    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, LIST RED \r\n");
                } else {
                    QByteArray bytes;
                    bool isList = false;
                    if (!readListBytes(a.whole, &bytes, &isList)) {
                        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ LIST \r\n");
                        setError(ERR_READ_ON_SAVE);
                        dropRemainder();
                        return ERR_READ_ON_SAVE;
                    }
                    const ByteView list(bytes.constData(), size_t(bytes.size()));
                    ListEntry entry;
                    for (size_t at = 0; readListEntry(list, at, &entry); at += entry.length) {
                        const auto x = recordSectors.constFind(entry.record);
                        if (x != recordSectors.constEnd() && !listedSectors.contains(*x)) {
                            listedSectors.insert(*x);
                            records.append(*x);
                        }
                    }
                }
            } else if (a.type == ATTR_DATA && a.nameLength == 0) {
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, DATA \r\n");
                data.flags |= a.flags;
                if (!a.nonResident) {
                    if (!a.contentValid)
                        continue;
                    data.resident = true;
                    data.content = QByteArray(reinterpret_cast<const char*>(a.content.data()), int(a.content.size()));
                    continue;
                }
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, READ DATA PARTS \r\n");
                Fragment f;
                f.lowVcn = a.lowVcn;
                if (!a.runListValid || m_readDataParts_u32(a.runList, &f.runs, 0) != 0) {
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
                    setError(ERR_READ_ON_SAVE);
                    dropRemainder();
                    return ERR_READ_ON_SAVE;
                }
                writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE, DATA PARTS RED SIZE %1 \r\n", f.runs.size());
                if (a.lowVcn == 0) {
                    data.haveFirst = true;
                    data.initializedSize = a.initializedSize;
                    data.compressionUnit = a.compressionUnit;
                }
                data.fragments.push_back(f);
            }
        }
    }

    if (data.flags & ATTR_FLAG_ENCRYPTED) {
        // EFS content is ciphertext; writing it as the file would hand over garbage.
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - ENCRYPTED FILE \r\n");
        setError(ERR_READ_ON_SAVE);
        dropRemainder();
        return ERR_READ_ON_SAVE;
    }
    quint32 result = 0;
    if (data.resident) {
        const qint64 n = data.content.size();
        if (out->write(data.content.constData(), n) != n) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
            setError(ERR_WRITE);
            return ERR_WRITE;
        }
        written = quint64(n);
        if (m_displayInfo_pDI) {
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, written);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, written);
        }
    } else if (!data.fragments.empty()) {
        result = writeData(out, data, size, &written);
        if (result != 0) {
            if (result != ERR_STOPPED || written < size)
                dropRemainder();
            return result;
        }
    }
    if (written != size) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - INVALID DEST FILE SIZE \r\n");
        return ERR_SIZE_MISMATCH;
    }
    writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE OK \r\n");
    return 0;
}

quint32 NTFSClass::writeData(QIODevice* out, const DataParts& data, quint64 size, quint64* written)
{
    QList<EXTENT> runs;
    if (!mergeFragments(data.fragments, &runs)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
        setError(ERR_READ_ON_SAVE);
        return ERR_READ_ON_SAVE;
    }
    const quint64 cb = clusterBytes();
    // Extents of the data follow on; a gap among them is an extent whose record is lost or
    // belongs to another file now. Its clusters are unknown, not a hole of zeros.
    if (cb != 0 && firstMissingVcn(data.fragments) < size / cb + (size % cb ? 1 : 0)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
        setError(ERR_READ_ON_SAVE);
        return ERR_READ_ON_SAVE;
    }
    // Past the initialised size a file reads as zeros, whatever its clusters hold.
    const quint64 initialized = data.haveFirst ? std::min(data.initializedSize, size) : size;
    const bool compressed = (data.flags & ATTR_FLAG_COMPRESSED) && data.compressionUnit != 0;
    quint64 unitClusters = 1;
    if (compressed) {
        if (data.compressionUnit > 16 || (cb << data.compressionUnit) > MAX_UNIT_BYTES) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
            setError(ERR_READ_ON_SAVE);
            return ERR_READ_ON_SAVE;
        }
        unitClusters = quint64(1) << data.compressionUnit;
    }
    ClusterCursor cursor(runs);

    auto stop = [&]() {
        writeLogLine(m_logger_p, "\r\n (NC) SAVE FILE STOPPED \r\n");
        setError(ERR_STOPPED);
        return quint32(ERR_STOPPED);
    };
    // Unreadable sectors come back as zeros (marked in `bad`, one entry a sector, when given);
    // false only for a cluster outside the volume or past the end of the source.
    auto readCluster = [&](quint64 lcn, unsigned char* into, quint64 bytes, quint8* bad = nullptr) {
        if (!clusterInRange(lcn) || !readForSave(clusterSector(lcn), bytes, into, bad)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DRIVE \r\n");
            return false;
        }
        return true;
    };
    auto writeOut = [&](const unsigned char* bytes, quint64 n) {
        if (out->write(reinterpret_cast<const char*>(bytes), qint64(n)) != qint64(n)) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T WRITE TO OUTPUT FILE \r\n");
            return false;
        }
        *written += n;
        if (m_displayInfo_pDI) {
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, n);
            DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, n);
        }
        return true;
    };
    // Zeroes what lies at or past the initialised size in bytes [at, at + n) of `bytes`.
    auto clearUninitialized = [&](unsigned char* bytes, quint64 at, quint64 n) {
        if (at + n > initialized) {
            const quint64 from = at >= initialized ? 0 : initialized - at;
            std::fill(bytes + from, bytes + n, 0);
        }
    };

    if (!compressed) {
        // Each stretch of contiguous clusters goes in pieces of up to 1 MiB (no more than the
        // file needs), one read and one write each; holes and what lies past the initialised
        // size are zeros.
        const quint64 fileClusters = size / cb + (size % cb ? 1 : 0);
        const quint64 pieceClusters = std::max<quint64>(1, std::min(READ_PIECE / cb, fileClusters));
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[pieceClusters * cb]);
        unsigned char* const piece = buffer.get();
        while (*written < size) {
            if (stopped())
                return stop();
            quint64 lcn = 0;
            quint64 count = 0;
            if (!cursor.nextStretch(pieceClusters, &lcn, &count))
                break; // the runs end before the size: reported as a size mismatch
            const quint64 at = *written;
            const quint64 n = std::min(count * cb, size - at);
            // A cluster that starts before the initialised size is read; the rest are zeros.
            quint64 readBytes = 0;
            if (lcn != NTFSRunList::SPARSE && at < initialized) {
                const quint64 left = initialized - at;
                const quint64 clusters = std::min(count, left / cb + (left % cb ? 1 : 0));
                readBytes = std::min(n, clusters * cb);
            }
            if (readBytes > 0) {
                const quint64 last = lcn + (readBytes - 1) / cb;
                const bool whole = clusterInRange(last) && readForSave(clusterSector(lcn), readBytes, piece);
                if (!whole) {
                    // Cluster by cluster: what comes before a cluster outside the volume or
                    // past the end of the source is still written.
                    for (quint64 done = 0; done < readBytes; done += cb) {
                        if (!readCluster(lcn + done / cb, piece + done, std::min(cb, readBytes - done))) {
                            clearUninitialized(piece, at, done);
                            if (done > 0 && !writeOut(piece, done))
                                return ERR_WRITE;
                            return ERR_READ_ON_SAVE; // the reader's own code stays
                        }
                    }
                }
            }
            std::fill(piece + readBytes, piece + n, 0);
            clearUninitialized(piece, at, n);
            if (!writeOut(piece, n))
                return ERR_WRITE;
        }
        return 0;
    }

    const quint64 unitBytes = unitClusters * cb;
    std::vector<unsigned char> raw(unitBytes);
    std::vector<unsigned char> plain(unitBytes);
    std::vector<quint8> rawBad(unitBytes / 512);
    std::vector<quint64> lcns(unitClusters);
    while (*written < size) {
        if (stopped())
            return stop();
        // One compression unit.
        quint64 have = 0;
        quint64 allocated = 0;
        for (; have < unitClusters && cursor.next(&lcns[have]); ++have) {
            if (lcns[have] != NTFSRunList::SPARSE)
                ++allocated;
        }
        if (have == 0)
            break; // the runs end before the size: reported as a size mismatch
        const quint64 at = *written;
        const quint64 unitLength = std::min(have * cb, size - at);
        if (compressed && have == unitClusters && allocated > 0 && allocated < unitClusters) {
            // A unit stored in fewer clusters than it covers holds LZNT1 chunks.
            for (quint64 k = 0; k < allocated; ++k) {
                if (lcns[k] == NTFSRunList::SPARSE) {
                    // Compressed clusters come first in a unit; a hole before them is damage.
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - CAN'T READ DATA PARTS \r\n");
                    setError(ERR_READ_ON_SAVE);
                    return ERR_READ_ON_SAVE;
                }
                if (!readCluster(lcns[k], raw.data() + k * cb, cb, rawBad.data() + k * cb / 512))
                    return ERR_READ_ON_SAVE;
            }
            // An unreadable sector costs the chunks stored in it, not the unit: a chunk of
            // zeros is the same loss as a plain cluster's zeros, where decompressing the
            // zero-filled bytes would give garbage.
            size_t produced = 0;
            if (!LZNT1Decoder::decompress(raw.data(), size_t(allocated * cb), plain.data(), size_t(unitBytes), &produced,
                                          rawBad.data())) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (NC) SAVE FILE ERROR - INVALID COMPRESSED DATA \r\n");
                setError(ERR_READ_ON_SAVE);
                return ERR_READ_ON_SAVE;
            }
            clearUninitialized(plain.data(), at, unitLength);
            if (!writeOut(plain.data(), unitLength))
                return ERR_WRITE;
            continue;
        }
        // Plain clusters, one read each; holes and uninitialised parts are zeros.
        quint64 done = 0;
        for (quint64 k = 0; k < have && done < unitLength; ++k) {
            if (k > 0 && stopped())
                return stop();
            const quint64 n = std::min(cb, unitLength - done);
            if (lcns[k] == NTFSRunList::SPARSE || at + done >= initialized) {
                std::fill(raw.begin(), raw.begin() + qint64(n), 0);
            } else if (!readCluster(lcns[k], raw.data(), n)) {
                return ERR_READ_ON_SAVE; // the reader's own code stays
            }
            clearUninitialized(raw.data(), at + done, n);
            if (!writeOut(raw.data(), n))
                return ERR_WRITE;
            done += n;
        }
    }
    return 0;
}
