/*
 * Finds an error number in a small fixed table and has Qt translate the message next to it; a
 * number the table lacks gets the C library's message instead. The table stores only marked
 * literals, so the translation is made at each call, with the translators installed at that
 * moment.
 */
#include "ui/SystemErrors.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace systemerrors {

namespace {

struct Known {
    int error;
    // The untranslated literal, which doubles as the key for translate().
    const char* text;
};

// The English is the C library's, so that an English window reads as before.
const Known KNOWN[] = {
    {EPERM, QT_TRANSLATE_NOOP("SystemErrors", "Operation not permitted")},
    {ENOENT, QT_TRANSLATE_NOOP("SystemErrors", "No such file or directory")},
    {EIO, QT_TRANSLATE_NOOP("SystemErrors", "Input/output error")},
    {ENXIO, QT_TRANSLATE_NOOP("SystemErrors", "No such device or address")},
    {ENOMEM, QT_TRANSLATE_NOOP("SystemErrors", "Cannot allocate memory")},
    {EACCES, QT_TRANSLATE_NOOP("SystemErrors", "Permission denied")},
    {EBUSY, QT_TRANSLATE_NOOP("SystemErrors", "Device or resource busy")},
    {EEXIST, QT_TRANSLATE_NOOP("SystemErrors", "File exists")},
    {ENODEV, QT_TRANSLATE_NOOP("SystemErrors", "No such device")},
    {ENOTDIR, QT_TRANSLATE_NOOP("SystemErrors", "Not a directory")},
    {EISDIR, QT_TRANSLATE_NOOP("SystemErrors", "Is a directory")},
    {EINVAL, QT_TRANSLATE_NOOP("SystemErrors", "Invalid argument")},
    {EFBIG, QT_TRANSLATE_NOOP("SystemErrors", "File too large")},
    {ENOSPC, QT_TRANSLATE_NOOP("SystemErrors", "No space left on device")},
    {EROFS, QT_TRANSLATE_NOOP("SystemErrors", "Read-only file system")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("SystemErrors", "File name too long")},
    {EDQUOT, QT_TRANSLATE_NOOP("SystemErrors", "Disk quota exceeded")},
    {ENOMEDIUM, QT_TRANSLATE_NOOP("SystemErrors", "No medium found")},
};

} // namespace

QString text(int error)
{
    for (const Known& known : KNOWN) {
        // The context has to equal the one in the table's markers; otherwise no translation is
        // found and the English comes back.
        if (known.error == error)
            return QCoreApplication::translate("SystemErrors", known.text);
    }
    // strerror answers in the locale's encoding, hence fromLocal8Bit, and may reuse its buffer, so
    // its words are copied at once.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace systemerrors
