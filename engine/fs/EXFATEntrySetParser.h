#pragma once
// Reads exFAT directory entries, one after the other, into entry sets: a file entry, its
// stream entry and its name entries make one element. It knows the entry layout and when a
// set is whole or broken; where the entries come from (a folder's chain, content found by
// its shape) and what becomes of a finished element is its caller's business. It reads no
// drive.

#include "engine/fs/ByteView.h"

#include <QString>

#include <functional>

struct STATUS_INFO;
struct STRUCTURE_ELEMENT;
class LoggerClass;

namespace exfatentry {

// Entry types as they are in use; a deleted entry has the IN_USE bit clear.
constexpr quint8 END_OF_DIRECTORY = 0x00;
constexpr quint8 BITMAP_ENTRY = 0x81;
constexpr quint8 UPCASE_ENTRY = 0x82;
constexpr quint8 LABEL_ENTRY = 0x83;
constexpr quint8 FILE_ENTRY = 0x85;
constexpr quint8 STREAM_ENTRY = 0xC0;
constexpr quint8 NAME_ENTRY = 0xC1;
constexpr quint8 IN_USE = 0x80;
constexpr quint8 deleted(quint8 type) { return type & quint8(~IN_USE); }

// The type byte of an entry, in use or deleted.
inline bool isFile(quint8 type) { return (type | IN_USE) == FILE_ENTRY; }
inline bool isStream(quint8 type) { return (type | IN_USE) == STREAM_ENTRY; }
inline bool isName(quint8 type) { return (type | IN_USE) == NAME_ENTRY; }
// The volume's own entries, which only the root holds (a deleted label included).
inline bool isVolumeEntry(quint8 type)
{
    return type == BITMAP_ENTRY || type == UPCASE_ENTRY || type == LABEL_ENTRY || type == deleted(LABEL_ENTRY);
}

} // namespace exfatentry

class EXFATEntrySetParser {
public:
    // How a set ends before its name entries have made it whole.
    enum class EndRule {
        // A folder read from the root down: a set spans the secondary entries its file entry
        // counts, and the volume's own entries stand aside within it. The count running out,
        // or an entry of any other type, drops the set. Only its first stream entry counts.
        DropIncomplete,
        // Content found by its shape: a set ends at the first entry that is not its stream or
        // name entry. When that is no file entry and the set's stream entry was read, the set
        // is listed with the name it has ("DIR" or "FILE" and its first cluster when it has
        // none). A later stream entry of the set takes the place of the first.
        ListWithStream,
    };

    // What becomes of an element whose set is finished: it is the caller's from then on, its
    // name cleaned.
    using Sink = std::function<void(STRUCTURE_ELEMENT*)>;

    // `step` names the reading in the log lines ("READ ELEM RECURSIVE"); the elements get
    // `parentId` as their parent's id and go to `finished`.
    EXFATEntrySetParser(EndRule rule, const char* step, quint64 parentId, Sink finished, LoggerClass* logger,
                        STATUS_INFO* status);
    ~EXFATEntrySetParser();
    EXFATEntrySetParser(const EXFATEntrySetParser&) = delete;
    EXFATEntrySetParser& operator=(const EXFATEntrySetParser&) = delete;

    // How many entries the folder can hold at most: a set counted past them is not begun.
    void setFolderEntries(quint64 entries) { m_folderEntries_u64 = entries; }

    // Takes the folder's next entry (32 bytes); a set it finishes goes to the sink.
    void take(const ByteView& entry);
    // The folder's next entry could not be read: a set running into it is lost.
    void passOver();
    // Drops the set being read: the entries that follow belong to no set begun so far.
    void drop();

private:
    void finish(bool whole);

    const EndRule m_rule;
    const char* const m_step;
    const quint64 m_parentId_u64;
    const Sink m_finished;
    LoggerClass* const m_logger_p;
    STATUS_INFO* const m_statusInfo_pSI;
    quint64 m_folderEntries_u64 = ~quint64(0);

    // The set being read: its element until the set is finished, the name collected so far
    // and what of it is still due, whether its stream entry came, and (DropIncomplete) the
    // number of its last entry by its secondary count.
    STRUCTURE_ELEMENT* m_current_pSE = nullptr;
    QString m_name_QS;
    quint32 m_nameLeft_u32 = 0;
    bool m_streamRead_b = false;
    quint64 m_setEnd_u64 = 0;
    quint64 m_index_u64 = 0; // entries taken or passed over
};
