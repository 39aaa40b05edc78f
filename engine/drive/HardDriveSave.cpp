// Saving recovered files: the part of HardDriveClass that writes ticked elements to a folder.
#include "engine/drive/HardDriveClass.h"

#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "engine/drive/SaveNames.h"
#include "engine/fs/ElementSelection.h"
#include "engine/fs/TimeCodes.h"
#include "platform/OutputFolder.h"
#include "platform/SourceGuard.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void decrementCounter(std::atomic<quint32>* counter)
{
    if (!counter)
        return;
    quint32 old = counter->load();
    while (old > 0 && !counter->compare_exchange_weak(old, old - 1)) {
    }
}

// Ticked files below a folder the walk passes over; the folder itself when none is, since
// it was ticked.
std::vector<const STRUCTURE_ELEMENT*> tickedFilesBelow(const STRUCTURE_ELEMENT* dir)
{
    std::vector<const STRUCTURE_ELEMENT*> files;
    std::vector<const STRUCTURE_ELEMENT*> pending{dir->firstChild_pSE};
    while (!pending.empty()) {
        const STRUCTURE_ELEMENT* e = pending.back();
        pending.pop_back();
        for (; e; e = e->next_pSE) {
            if (e->checkState_u8 == 0)
                continue;
            if (e->isDir_u8)
                pending.push_back(e->firstChild_pSE);
            else
                files.push_back(e);
        }
    }
    if (files.empty())
        files.push_back(dir);
    return files;
}

// The element's path below the partition's root, "/" between names. In a deep tree the
// folders above the last few stand as "...": a report of many lost files deep down keeps a
// size that does not grow with the depth.
QString treePath(const STRUCTURE_ELEMENT* elem)
{
    constexpr int LAST_NAMES = 32;
    QStringList names;
    const STRUCTURE_ELEMENT* e = elem;
    for (; e && !e->isRoot_u8 && names.size() < LAST_NAMES; e = e->parent_pSE)
        names.prepend(e->name_QS);
    if (e && !e->isRoot_u8)
        names.prepend(QStringLiteral("..."));
    return names.join(QLatin1Char('/'));
}

bool noSpaceLeft(int error) { return error == ENOSPC || error == EDQUOT; }

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Qt tells why a write failed in its words only; the OS error is found again from them, so
// that the window can say it in its own language. 0 when no error has these words.
int errorOfQtText(const QString& text)
{
    constexpr int LAST_ERROR = 255;
    for (int error = 1; error <= LAST_ERROR; ++error)
        if (qt_error_string(error) == text)
            return error;
    return 0;
}

// What a failed file became, by the code it failed with and whether the destination was full.
quint8 failureOutcome(quint32 code, bool destinationFull)
{
    if (destinationFull)
        return SAVE_FILE_RESULT::DESTINATION_FULL;
    switch (code) {
    case ERR_STOPPED:
        return SAVE_FILE_RESULT::STOPPED;
    case ERR_CANT_CREATE_FILE:
    case ERR_WRITE:
        return SAVE_FILE_RESULT::NOT_WRITTEN;
    case ERR_CLUSTERS_REUSED:
        return SAVE_FILE_RESULT::CLUSTERS_REUSED;
    case ERR_DRIVE_GONE:
        return SAVE_FILE_RESULT::DRIVE_GONE;
    default:
        return SAVE_FILE_RESULT::UNREADABLE;
    }
}

// How many numbered names ("name[1]", "name[2]", ...) a file or folder tries before it fails.
constexpr int MAX_NAME_TRIES = 1000000;

// How many folders below the destination a save keeps open at once (the deepest ones).
constexpr size_t OPEN_FOLDERS = 32;

// The destination is asked whether it kept what it was given after this many files or bytes
// (and at the end): often enough that a failure is known soon, seldom enough that the syncs
// cost little beside the writing itself (each costs a journal commit and a cache flush, some
// 15 ms on a disk, whatever it carries).
constexpr int WRITE_BACK_FILES = 4096;
constexpr quint64 WRITE_BACK_BYTES = 64 * 1024 * 1024;

// How many ticked files are below `root` (not counting folders).
quint64 tickedFileCount(const STRUCTURE_ELEMENT* root)
{
    const std::vector<const STRUCTURE_ELEMENT*> files = tickedFilesBelow(root);
    return files.size() == 1 && files.front() == root ? 0 : files.size();
}

std::unique_ptr<platform::OutputFolder> makeSubfolder(platform::OutputFolder& folder, const QString& name, int* error)
{
    // Shortened like file names, or a long folder name would lose everything inside it. A
    // folder of that name is reused; a file or link holding the name (one saved a moment ago,
    // or one already in the target) moves the folder on to the next numbered name, as a file
    // would, instead of losing everything inside it.
    const QString cleanName = savenames::clean(name);
    const int maxBytes = folder.maxNameBytes();
    for (int n = 0; n < MAX_NAME_TRIES; ++n) {
        *error = 0;
        std::unique_ptr<platform::OutputFolder> sub = folder.subfolder(savenames::candidate(cleanName, n, maxBytes), error);
        if (sub || *error != ENOTDIR)
            return sub;
    }
    return nullptr;
}

// The moment an element time stands for, a FILETIME to its 100 ns; none when the time is
// missing or no valid date.
std::optional<platform::FileMoment> fileMoment(quint64 t)
{
    if (t == timecodes::MISSING_TIME)
        return std::nullopt;
    if (!timecodes::isDosDate(t)) {
        constexpr quint64 TICKS_PER_SECOND = 10000000;
        constexpr qint64 SECONDS_1601_TO_1970 = 11644473600;
        return platform::FileMoment{qint64(t / TICKS_PER_SECOND) - SECONDS_1601_TO_1970,
                                    qint32(t % TICKS_PER_SECOND) * 100};
    }
    const QDateTime when = timecodes::elementTime(t);
    if (!when.isValid())
        return std::nullopt;
    return platform::FileMoment{when.toSecsSinceEpoch(), 0};
}

} // namespace

// ---- Saving recovered files ----

quint32 HardDriveClass::m_saveElements_u32(quint8 partition, const QString& destination)
{
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE ELEMENTS DRIVE %1 PART %2 DEST %3 \r\n", m_driveInfo.driveIndex_u8, partition,
                 destination);
    if (partition >= m_partitions_QL.size()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE ELEMENTS ERROR - INVALID PART INDEX \r\n");
        storeError(m_statusInfo_pSI, ERR_BAD_PART_INDEX);
        return quint32(-1);
    }
    STRUCTURE_ELEMENT* root = m_partitions_QL[partition]->m_getRootElem_pSE();
    if (!root) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE ELEMENTS ERROR - EMPTY ROOT \r\n");
        storeError(m_statusInfo_pSI, ERR_ROOT_NO_ENGINE);
        return quint32(-1);
    }
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE ELEMENTS ROOT OK \r\n");
    root->isRoot_u8 = 1;
    // Files written onto the drive being recovered would land in its free clusters, where
    // the deleted files still to be saved lie: refused whatever the caller checked before.
    if (platform::folderIsOnSource(destination, m_driveInfo.path_QS)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE ELEMENTS ERROR - DESTINATION ON SOURCE DRIVE %1 \r\n", destination);
        storeError(m_statusInfo_pSI, ERR_DESTINATION_ON_SOURCE);
        return ERR_DESTINATION_ON_SOURCE;
    }
    int error = 0;
    std::unique_ptr<platform::OutputFolder> folder = platform::OutputFolder::open(destination, &error);
    if (!folder) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE ELEMENTS ERROR - CAN'T OPEN DESTINATION %1 \r\n", destination);
        storeError(m_statusInfo_pSI, ERR_CANT_CREATE_FILE);
        return quint32(-1);
    }
    if (m_ioAccess.m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE ELEMENTS ERROR - CANNOT OPEN PARTITION \r\n");
        storeError(m_statusInfo_pSI, ERR_DRIVE_INIT);
        return quint32(-1);
    }
    m_failedFiles_u32 = 0;
    m_damagedFiles_u32 = 0;
    m_savedFiles_u32 = 0;
    m_lastSaveError_u32 = 0;
    m_saveResults_QL.clear();
    platform::WriteBackCheck writeBack;
    m_writeBack_p = &writeBack;
    m_unconfirmed.clear();
    m_saveFilesRecursive_u32(partition, root, *folder);
    const bool gone = m_ioAccess.m_isGone_b();
    m_ioAccess.m_closeDrive_u32();
    confirmWritten();
    m_writeBack_p = nullptr;
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->failedFiles_u32 = m_failedFiles_u32;
        m_displayInfo_pDI->damagedFiles_u32 = m_damagedFiles_u32;
        m_displayInfo_pDI->savedFiles_u32 = m_savedFiles_u32;
    }
    if (m_damagedFiles_u32 > 0)
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE ELEMENTS, FILES SAVED WITH UNREADABLE SECTORS %1 \r\n", m_damagedFiles_u32);
    if (m_failedFiles_u32 > 0)
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE ELEMENTS ERROR - FAILED FILES %1 \r\n", m_failedFiles_u32);
    if (gone) {
        // What was saved before stays saved; the files after the one it left in were never tried.
        const quint64 ticked = tickedFileCount(root);
        writeLogLine(m_logger_p, LogKind::Error,
                     "\r\n (HDC) SAVE ELEMENTS ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1, FILES NOT TRIED %2 \r\n",
                     m_statusInfo_pSI ? m_statusInfo_pSI->goneAt_u64.load() : ~quint64(0),
                     ticked > m_failedFiles_u32 ? ticked - m_failedFiles_u32 : 0);
        storeError(m_statusInfo_pSI, ERR_DRIVE_GONE);
        return ERR_DRIVE_GONE;
    }
    if (m_failedFiles_u32 > 0)
        return m_lastSaveError_u32 ? m_lastSaveError_u32 : quint32(ERR_WRITE);
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE ELEMENTS OK \r\n");
    return 0;
}

quint32 HardDriveClass::m_saveFilesRecursive_u32(quint8 partition, STRUCTURE_ELEMENT* dir, platform::OutputFolder& folder)
{
    if (!dir) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILES RECURSIVE ERROR - NULL ELEMENT \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    // Folders are walked with an explicit stack: trees from damaged disks can be very deep.
    // Each level costs the same whatever its depth, and only the deepest levels keep their
    // folder open: the others are opened again on the way back up.
    struct Level {
        STRUCTURE_ELEMENT* dir;
        std::vector<STRUCTURE_ELEMENT*> children; // the ticked ones, in the order they are saved
        size_t next = 0;                          // the child to handle next
        std::unique_ptr<platform::OutputFolder> ownFolder;
        platform::OutputFolder* folder;
        savenames::UniqueNamer namer;
    };
    std::vector<std::unique_ptr<Level>> stack;
    auto enter = [&](STRUCTURE_ELEMENT* d, std::unique_ptr<platform::OutputFolder> own, platform::OutputFolder* f) {
        auto level = std::make_unique<Level>();
        level->dir = d;
        level->children = savenames::saveOrder(d->firstChild_pSE);
        level->ownFolder = std::move(own);
        level->folder = level->ownFolder ? level->ownFolder.get() : f;
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILES RECURSIVE, DRIVE %1 PART %2 ELEM %3 PATH %4 \r\n",
                     m_driveInfo.driveIndex_u8, partition, d->name_QS, level->folder->shortPath());
        stack.push_back(std::move(level));
        if (stack.size() > OPEN_FOLDERS + 1)
            stack[stack.size() - 1 - OPEN_FOLDERS]->ownFolder->release();
    };
    // Everything ticked that is still to come in a folder that cannot be written to any more.
    auto loseRest = [&](Level& level, int error) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILES RECURSIVE ERROR - CAN'T OPEN FOLDER AGAIN %1 \r\n",
                     level.folder->shortPath());
        for (; level.next < level.children.size(); ++level.next)
            for (const STRUCTURE_ELEMENT* lost : tickedFilesBelow(level.children[level.next]))
                noteSaveResult(failureOutcome(ERR_CANT_CREATE_FILE, noSpaceLeft(error)), lost, QString(), 0,
                               ERR_CANT_CREATE_FILE);
        m_lastSaveError_u32 = ERR_CANT_CREATE_FILE;
    };
    enter(dir, nullptr, &folder);
    while (!stack.empty()) {
        Level& top = *stack.back();
        if (top.next == top.children.size() || stopRequested(m_statusInfo_pSI)) {
            const std::unique_ptr<Level> finished = std::move(stack.back());
            stack.pop_back();
            STRUCTURE_ELEMENT* done = finished->dir;
            if (done->isRoot_u8) {
                writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILES RECURSIVE, SET ROOT STATE \r\n");
                done->checkState_u8 = m_getElemState_u8(done);
            } else if (done->firstChild_pSE) {
                done->checkState_u8 = m_getElemState_u8(done);
            } else {
                done->checkState_u8 = 0;
                decrementCounter(m_displayInfo_pDI ? &m_displayInfo_pDI->selectedFolders_u32 : nullptr);
            }
            writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILES RECURSIVE OK \r\n");
            int error = 0;
            if (!stack.empty() && !stack.back()->folder->reopenFrom(*finished->folder, &error))
                loseRest(*stack.back(), error);
            continue;
        }
        STRUCTURE_ELEMENT* child = top.children[top.next++];
        if (child->isDir_u8) {
            int error = 0;
            std::unique_ptr<platform::OutputFolder> sub = makeSubfolder(*top.folder, child->name_QS, &error);
            if (!sub) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILES RECURSIVE ERROR - CAN'T CREATE FOLDER \r\n");
                for (const STRUCTURE_ELEMENT* lost : tickedFilesBelow(child))
                    noteSaveResult(failureOutcome(ERR_CANT_CREATE_FILE, noSpaceLeft(error)), lost, QString(), 0,
                                   ERR_CANT_CREATE_FILE, systemText(error), error);
                m_lastSaveError_u32 = ERR_CANT_CREATE_FILE;
                continue;
            }
            enter(child, std::move(sub), nullptr);
            continue;
        }
        if (m_displayInfo_pDI)
            m_displayInfo_pDI->setCurrentElement(child->name_QS);
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILES RECURSIVE, SAVE SINGLE FILE %1 \r\n", child->name_QS);
        if (m_saveSingleFile_u32(partition, child, *top.folder, top.namer) == 0) {
            child->checkState_u8 = 0;
            ++m_savedFiles_u32;
            decrementCounter(m_displayInfo_pDI ? &m_displayInfo_pDI->selectedFiles_u32 : nullptr);
            if (m_writeBack_p && (m_writeBack_p->count() >= WRITE_BACK_FILES || m_writeBack_p->bytes() >= WRITE_BACK_BYTES))
                confirmWritten();
        } else {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILES RECURSIVE ERROR - CAN'T WRITE SINGLE FILE \r\n");
        }
    }
    return 0;
}

quint32 HardDriveClass::m_saveSingleFile_u32(quint8 partition, STRUCTURE_ELEMENT* elem, platform::OutputFolder& folder,
                                             savenames::UniqueNamer& namer)
{
    const QString cleanName = savenames::clean(elem->name_QS);
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE %1 \r\n", cleanName);
    const int maxBytes = folder.maxNameBytes();
    // Created new (O_EXCL), so a name taken meanwhile or a planted link is never written through.
    std::unique_ptr<QFile> out;
    QString finalName;
    int error = 0;
    for (int n = namer.firstTry(cleanName); n < MAX_NAME_TRIES; ++n) {
        finalName = savenames::candidate(cleanName, n, maxBytes);
        out = folder.createFile(finalName, &error);
        if (out || error != EEXIST) {
            namer.taken(cleanName, n);
            break;
        }
    }
    // The log names the file by a path that does not grow with the depth of the tree.
    const QString loggedPath = folder.shortPath() + QLatin1Char('/') + finalName;
    quint32 code = 0;
    bool destinationFull = false;
    SalvageCount reads;
    QString reason;
    int reasonError = 0;
    if (!out) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - CAN'T OPEN DESTINATION \r\n");
        code = ERR_CANT_CREATE_FILE;
        destinationFull = noSpaceLeft(error);
        reason = systemText(error);
        reasonError = error;
    } else {
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE, FINAL NAME %1 \r\n", loggedPath);
        if (!m_ioAccess.m_isOpen_b()) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - INVALID SOURCE \r\n");
            code = ERR_READ_ON_SAVE;
        } else if (elem->size_u64 != 0) {
            quint32 result;
            if (elem->isRaw_u8) {
                writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE, RAW FILE \r\n");
                result = m_saveRawFile_u32(out.get(), elem);
                reads = m_rawReads;
            } else {
                writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE, NORMAL \r\n");
                result = m_partitions_QL[partition]->m_saveFile_u32(out.get(), elem);
                reads = m_partitions_QL[partition]->m_getSaveReads_SC();
            }
            if (m_ioAccess.m_isGone_b()) {
                // Whatever the engine made of it: a file the drive left in the middle is not
                // saved, neither whole nor with zeros in place of what it never gave.
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - THE DRIVE STOPPED ANSWERING \r\n");
                code = ERR_DRIVE_GONE;
            } else if (result != 0) {
                if (stopRequested(m_statusInfo_pSI))
                    writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE STOPPED \r\n");
                else if (result == ERR_CLUSTERS_REUSED)
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - ITS CLUSTERS NOW BELONG TO ANOTHER FILE \r\n");
                else
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - CAN'T WRITE TO DESTINATION \r\n");
                code = result;
            } else if (reads.nothingReadable()) {
                // Zeros in place of every byte read are no recovered file.
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - NO SECTOR READABLE, UNREADABLE SECTORS %1 \r\n",
                             reads.unreadableSectors);
                code = ERR_READ_ON_SAVE;
            }
        }
        if (code == 0) {
            // Times last, after the content is flushed, so the write does not move them again.
            if (!out->flush() || !platform::setFileTimes(*out, fileMoment(elem->accessTime_u64),
                                                            fileMoment(elem->writeTime_u64))) {
                if (out->error() != QFileDevice::NoError) {
                    writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - CAN'T WRITE TO DESTINATION \r\n");
                    code = ERR_WRITE;
                }
            }
        }
        const quint64 written = quint64(qMax<qint64>(0, out->size()));
        // Taken before close, which forgets an earlier error once it succeeds itself.
        if (out->error() != QFileDevice::NoError)
            reason = out->errorString();
        // Held past the close: the file counts as saved once the destination says it kept it.
        const bool held = code == 0 && m_writeBack_p;
        if (held) {
            if (!m_writeBack_p->hold(folder, finalName, *out, written)) {
                confirmWritten();
                m_writeBack_p->hold(folder, finalName, *out, written);
            }
            m_unconfirmed.push_back({elem, -1, loggedPath});
        }
        out->close();
        if (code == 0 && out->error() != QFileDevice::NoError) {
            code = ERR_WRITE;
            reason = out->errorString();
        }
        if (!reason.isEmpty())
            reasonError = errorOfQtText(reason);
        // A write that failed where the rest of the file has no room: the destination is full
        // (Qt does not tell ENOSPC apart once part of a write went through).
        if (code == ERR_WRITE)
            destinationFull = folder.freeBytes() < qMax<quint64>(1, elem->size_u64 > written ? elem->size_u64 - written : 0);
        // A file that could not be written whole must not look like a recovered file.
        if (code != 0) {
            if (held)
                m_unconfirmed.back().elem = nullptr;
            folder.removeFile(finalName);
            writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE, PARTIAL FILE REMOVED %1 \r\n", finalName);
        }
    }
    if (code != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR %1 \r\n", code);
        storeError(m_statusInfo_pSI, code);
        m_lastSaveError_u32 = code;
        noteSaveResult(failureOutcome(code, destinationFull), elem, QString(), reads.unreadableSectors, code, reason,
                       reasonError);
        return quint32(-1);
    }
    if (reads.unreadableSectors > 0) {
        // Saved all the same: a file with a hole of zeros loses less than no file at all.
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE, UNREADABLE SECTORS FILLED WITH ZEROS %1 FILE %2 \r\n",
                     reads.unreadableSectors, loggedPath);
        noteSaveResult(SAVE_FILE_RESULT::SAVED_WITH_ZEROS, elem, folder.path() + QLatin1Char('/') + finalName,
                       reads.unreadableSectors, 0);
        if (m_writeBack_p)
            m_unconfirmed.back().damagedResult = m_saveResults_QL.size() - 1;
    }
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE OK \r\n");
    return 0;
}

void HardDriveClass::noteSaveResult(quint8 outcome, const STRUCTURE_ELEMENT* elem, const QString& savedAs,
                                    quint64 unreadable, quint32 code, const QString& reason, int error)
{
    SAVE_FILE_RESULT result;
    result.outcome_u8 = outcome;
    result.path_QS = treePath(elem);
    result.savedAs_QS = savedAs;
    result.unreadableSectors_u64 = unreadable;
    result.code_u32 = code;
    result.reason_QS = reason;
    result.error_i = error;
    countSaveResult(result);
}

void HardDriveClass::countSaveResult(const SAVE_FILE_RESULT& result, int replacing)
{
    if (replacing < 0) {
        m_saveResults_QL.append(result);
    } else {
        --m_damagedFiles_u32;
        m_saveResults_QL[replacing] = result;
    }
    if (result.saved()) {
        ++m_damagedFiles_u32;
        return;
    }
    ++m_failedFiles_u32;
    // One line per lost file, so the log holds the whole list the window may cut short.
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE FILE NOT SAVED, %1 FILE %2 \r\n", QString::fromLatin1(result.outcomeText()),
                 result.path_QS);
}

void HardDriveClass::confirmWritten()
{
    if (!m_writeBack_p || m_writeBack_p->count() == 0)
        return;
    const std::vector<int> errors = m_writeBack_p->check();
    std::vector<UnconfirmedFile> files;
    files.swap(m_unconfirmed);
    for (size_t i = 0; i < files.size() && i < errors.size(); ++i)
        if (errors[i] != 0 && files[i].elem)
            lostAfterWriting(files[i], errors[i]);
}

void HardDriveClass::lostAfterWriting(const UnconfirmedFile& file, int error)
{
    STRUCTURE_ELEMENT* elem = file.elem;
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE FILE ERROR - DESTINATION DID NOT KEEP %1, ERRNO %2 \r\n",
                 file.loggedPath, error);
    SAVE_FILE_RESULT result;
    result.outcome_u8 = noSpaceLeft(error) ? SAVE_FILE_RESULT::DESTINATION_FULL : SAVE_FILE_RESULT::NOT_WRITTEN;
    result.path_QS = treePath(elem);
    result.code_u32 = ERR_WRITE;
    result.reason_QS = systemText(error);
    result.error_i = error;
    countSaveResult(result, file.damagedResult);
    storeError(m_statusInfo_pSI, ERR_WRITE);
    m_lastSaveError_u32 = ERR_WRITE;
    // Ticked again, as any file not saved, and the folders above take the state that gives.
    elem->checkState_u8 = 2;
    if (m_savedFiles_u32 > 0)
        --m_savedFiles_u32;
    if (m_displayInfo_pDI)
        ++m_displayInfo_pDI->selectedFiles_u32;
    for (STRUCTURE_ELEMENT* dir = elem->parent_pSE; dir; dir = dir->parent_pSE) {
        const quint8 state = m_getElemState_u8(dir);
        if (state == dir->checkState_u8)
            break;
        dir->checkState_u8 = state;
    }
}

quint32 HardDriveClass::m_saveRawFile_u32(QIODevice* out, STRUCTURE_ELEMENT* elem)
{
    if (!out) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE RAW FILE ERROR - INVALID TARGET FILE \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return quint32(-1);
    }
    if (elem->size_u64 == ~quint64(0)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE RAW FILE ERROR - INVALID FILE SIZE \r\n");
        storeError(m_statusInfo_pSI, ERR_INVALID_SIZE);
        return quint32(-1);
    }
    const quint64 size = elem->size_u64;
    m_rawReads = SalvageCount();
    if (m_displayInfo_pDI) {
        m_displayInfo_pDI->currentSize_u64 = size;
        m_displayInfo_pDI->currentSizeLeft_u64 = size;
        m_displayInfo_pDI->subProgress_u8 = 0;
    }
    quint64 written = 0;
    if (elem->extents_QL.isEmpty()) {
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE RAW FILE, EMPTY FILE \r\n");
    } else {
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE RAW FILE %1 \r\n", elem->name_QS);
        if (size == 0) {
            writeLogLine(m_logger_p, "\r\n (HDC) SAVE RAW FILE OK \r\n");
            return 0;
        }
        // Whole sectors are read in blocks; the last block is cut to the size, and a short
        // read is a failure, never stale bytes in the file. Unreadable sectors are zeros.
        constexpr quint32 block = 64 * 1024;
        QByteArray buffer(int(block), 0);
        quint64 sector = elem->extents_QL.first().start_u64;
        while (written < size) {
            if (stopRequested(m_statusInfo_pSI)) {
                writeLogLine(m_logger_p, "\r\n (HDC) SAVE RAW FILE %1 \r\n", elem->name_QS);
                storeError(m_statusInfo_pSI, ERR_STOPPED);
                return ERR_STOPPED;
            }
            const quint64 left = size - written;
            const quint32 want = quint32(std::min<quint64>(block, (left + 511) / 512 * 512));
            const qint64 chunk = qint64(std::min<quint64>(want, left));
            if (!salvageRead(m_ioAccess, sector, quint64(chunk), buffer.data(), &m_rawReads)) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE RAW FILE ERROR - CAN'T READ DRIVE \r\n");
                return ERR_READ_ON_SAVE;
            }
            if (out->write(buffer.constData(), chunk) != chunk) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE RAW FILE ERROR - CAN'T WRITE FILE \r\n");
                return ERR_WRITE;
            }
            written += quint64(chunk);
            sector += want / 512;
            if (m_displayInfo_pDI) {
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->currentSizeLeft_u64, quint64(chunk));
                DISPLAY_INFO::decreaseLeft(m_displayInfo_pDI->selectedSizeLeft_u64, quint64(chunk));
            }
        }
    }
    if (written == size) {
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE RAW FILE OK \r\n");
        return 0;
    }
    writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE RAW FILE ERROR - INVALID DESTINATION SIZE \r\n");
    return ERR_SIZE_MISMATCH;
}

quint8 HardDriveClass::m_getElemState_u8(STRUCTURE_ELEMENT* elem)
{
    if (!elem) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) GET ELEM STATE ERROR - NULL ELEMENT \r\n");
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return 255;
    }
    writeLogLine(m_logger_p, "\r\n (HDC) GET ELEM STATE %1 \r\n", elem->name_QS);
    if (!elem->isDir_u8)
        return elem->checkState_u8;
    if (!elem->firstChild_pSE) {
        writeLogLine(m_logger_p, "\r\n (HDC) GET ELEM STATE OK, NO CHILDREN CHECKSTATE %1 \r\n", elem->checkState_u8);
        return elem->checkState_u8;
    }
    const quint8 state = ElementSelection::m_childrenState_u8(elem, ElementSelection::PartialFiles::MakePartial);
    writeLogLine(m_logger_p, "\r\n (HDC) GET ELEM STATE OK CHECKSTATE %1 \r\n", state);
    return state;
}

quint32 HardDriveClass::m_setElemState_u32(STRUCTURE_ELEMENT* elem, quint8 state)
{
    if (!elem) {
        storeError(m_statusInfo_pSI, ERR_MISSING_ARGUMENT);
        return ERR_MISSING_ARGUMENT;
    }
    elem->checkState_u8 = state;
    return 0;
}
