#pragma once
// What the RAW search tests share: list files, a scan's sector loop over an image, and
// looks into the tree the search builds.
#include "engine/drive/IOAccessClass.h"
#include "engine/fs/AbstractFileSystemClass.h"
#include "engine/fs/RawFilesClass.h"

#include <QByteArray>
#include <QStringList>

#include <initializer_list>
#include <map>

namespace rawtest {

inline const QByteArray MAGIC("RAW_HEADERS_FILE");

// A list file: the magic, then every string with its NUL.
inline QByteArray cfg(std::initializer_list<const char*> strings)
{
    QByteArray out = MAGIC;
    for (const char* s : strings) {
        out += s;
        out += '\0';
    }
    return out;
}

// "group:ext,ext;group:ext" in list order: what a loaded list holds.
inline QString listText(const RawFilesClass& raw)
{
    QStringList groups;
    for (const RAW_HEADER_GROUP* g : raw.m_getGroups_QL()) {
        QStringList exts;
        for (const RAW_HEADER* h : g->headers_QL)
            exts << h->extension_QS;
        groups << g->name_QS + QLatin1Char(':') + exts.join(QLatin1Char(','));
    }
    return groups.join(QLatin1Char(';'));
}

inline QStringList childNames(const STRUCTURE_ELEMENT* parent)
{
    QStringList names;
    for (const STRUCTURE_ELEMENT* c = parent ? parent->firstChild_pSE : nullptr; c; c = c->next_pSE)
        names << c->name_QS;
    return names;
}

// The element whose extent starts at `sector`, anywhere below `root`.
inline STRUCTURE_ELEMENT* fileAt(STRUCTURE_ELEMENT* root, quint64 sector)
{
    for (STRUCTURE_ELEMENT* g = root ? root->firstChild_pSE : nullptr; g; g = g->next_pSE)
        for (STRUCTURE_ELEMENT* f = g->firstChild_pSE; f; f = f->next_pSE)
            if (!f->extents_QL.isEmpty() && f->extents_QL.first().start_u64 == sector)
                return f;
    return nullptr;
}

// Frees the RAW tree a test made, as the tree it is handed to would.
inline void freeTree(RawFilesClass& raw)
{
    STRUCTURE_ELEMENT* root = raw.m_getRootElem_pSE();
    raw.m_setRootElem_v(nullptr);
    AbstractFileSystemClass::m_freeElemTree_u32(&root);
}

// The sector loop of a scan: 64 KiB reads, every sector offered to the header test and,
// while a file is open, to the end test; the end of the range closes the open file.
inline bool search(RawFilesClass& raw, IOAccessClass& io, quint64 first, quint64 end, quint32* files = nullptr)
{
    QByteArray buffer(65536, '\0');
    bool open = false;
    quint32 found = 0;
    for (quint64 x = first; x < end;) {
        const quint64 count = qMin<quint64>(128, end - x);
        if (!io.m_readExact_b(x, quint32(count * 512), buffer.data()))
            return false;
        for (quint64 i = 0; i < count; ++i) {
            const char* sector = buffer.constData() + i * 512;
            if (raw.m_addRawFile_u32(sector, x + i) == 0) {
                open = true;
                ++found;
            } else if (open && raw.m_checkFileEnd_u8(sector, x + i) == 1) {
                open = false;
            }
        }
        x += count;
    }
    raw.m_closeOpenFile_v(end);
    if (files)
        *files = found;
    return true;
}

// An image of `sectors` filler sectors (never a header, never an end marker) with the given
// sectors' starts written over it.
inline QByteArray image(int sectors, const std::map<int, QByteArray>& starts)
{
    QByteArray img(sectors * 512, '\xEE');
    for (const auto& [sector, bytes] : starts)
        img.replace(sector * 512, bytes.size(), bytes);
    return img;
}

inline QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace rawtest
