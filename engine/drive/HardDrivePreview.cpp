// Preview files: the part of HardDriveClass that copies one element (or its first 64 KiB) into
// a private temporary file for the preview window; pictures become a watermarked PNG.
#include "engine/drive/HardDriveClass.h"

#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "platform/SourceGuard.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <mutex>
#include <vector>

// The engine is a static library: its resources are registered only when something asks.
static void initEngineResources() { Q_INIT_RESOURCE(engine); }

namespace {

constexpr quint64 TEXT_PREVIEW_BYTES = 65536;
// A RAW file runs on to the next header, often far past the picture it starts with, and a
// damaged entry can claim gigabytes for any picture; the copy runs in the window's thread,
// and its first megabytes are what a preview needs.
constexpr quint64 IMAGE_PREVIEW_BYTES = 64ull * 1024 * 1024;
// Larger pictures are not decoded for a preview: the picture and its watermarked copy take
// 4 bytes a pixel each, and the painter works in 16-bit coordinates.
constexpr qint64 MAX_PREVIEW_PIXELS = 40000000;
constexpr int MAX_PREVIEW_SIDE = 16384;

const char* const IMAGE_ENDINGS[] = {".bmp", ".gif", ".jpg", ".png", ".pbm", ".pgm",
                                     ".ppm", ".xpm", ".xbm", ".jpeg", ".tiff"};
const char* const TEXT_ENDINGS[] = {".h",    ".c",    ".pl",   ".js",    ".cs",   ".sh",    ".txt",  ".ini",
                                    ".tex",  ".sql",  ".cpp",  ".pas",   ".htm",  ".xml",   ".reg",  ".asc",
                                    ".ans",  ".nfo",  ".asm",  ".inc",   ".dtd",  ".cfg",   ".inf",  ".asp",
                                    ".css",  ".php",  ".html", ".info",  ".java", ".xhtml", ".readme"};

// An ending counts only when the name is longer than it (".txt" alone is no text file).
template <size_t N>
bool hasEnding(const QString& lowerName, const char* const (&endings)[N])
{
    for (const char* ending : endings) {
        const QLatin1String e(ending);
        if (lowerName.size() > e.size() && lowerName.endsWith(e))
            return true;
    }
    return false;
}

} // namespace

quint8 HardDriveClass::m_previewKind_u8(const QString& name)
{
    const QString lower = name.toLower();
    if (hasEnding(lower, IMAGE_ENDINGS))
        return PREVIEW_IMAGE;
    if (hasEnding(lower, TEXT_ENDINGS))
        return PREVIEW_TEXT;
    return PREVIEW_BINARY;
}

QString HardDriveClass::m_previewFolder_QS()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("preview"));
}

quint32 HardDriveClass::m_savePreviewFile_u32(quint8 partition, STRUCTURE_ELEMENT elem)
{
    const quint8 kind = m_previewKind_u8(elem.name_QS);
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE DRIVE %1 PART %2 FILE %3\r\n", m_driveInfo.driveIndex_u8,
                 partition, elem.name_QS);
    // The disconnection of the last operation is not this preview's, whatever it fails on.
    if (m_statusInfo_pSI)
        m_statusInfo_pSI->goneAt_u64 = ~quint64(0);
    auto fail = [&](quint32 code) {
        storeError(m_statusInfo_pSI, code);
        emit viewFile(QString(), PREVIEW_ERROR);
        return quint32(-1);
    };
    if (partition >= m_partitions_QL.size()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - INVALID PARTITION INDEX %1 \r\n", partition);
        return fail(ERR_BAD_PART_INDEX);
    }
    if (kind != PREVIEW_IMAGE && elem.size_u64 > TEXT_PREVIEW_BYTES)
        elem.size_u64 = TEXT_PREVIEW_BYTES;
    else if (kind == PREVIEW_IMAGE && elem.size_u64 > IMAGE_PREVIEW_BYTES)
        elem.size_u64 = IMAGE_PREVIEW_BYTES;

    // A file of its own, readable by this user only, in a folder of this user's: a preview
    // holds recovered data and must not be found, replaced or read by anybody else.
    const QString folder = m_previewFolder_QS();
    // The preview folder is as much a destination as a save folder: never on the source.
    if (!folder.isEmpty() && platform::folderIsOnSource(folder, m_driveInfo.path_QS)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - PREVIEW FOLDER ON SOURCE DRIVE %1 \r\n", folder);
        return fail(ERR_DESTINATION_ON_SOURCE);
    }
    QTemporaryFile file;
    file.setAutoRemove(false);
    bool created = false;
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        file.setFileTemplate(QDir(folder).filePath(QStringLiteral("preview-XXXXXX")));
        created = file.open();
    }
    if (!created) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - CAN'T OPEN DESTINATION FILE \r\n");
        return fail(ERR_PREVIEW_CREATE);
    }
    const QString path = file.fileName();
    // Removed by its path: QFile::remove() flushes first, and with a write already failed
    // that fails again and leaves the file.
    auto discard = [&]() {
        file.close();
        QFile::remove(path);
    };
    if (m_ioAccess.m_openDrive_u32() != 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - CANNOT OPEN PARTITION \r\n");
        discard();
        return fail(ERR_DRIVE_INIT);
    }
    // The stop flag of the last operation must not cut the preview short.
    if (m_statusInfo_pSI)
        m_statusInfo_pSI->stopped_u8 = 0;

    quint32 result = 0;
    if (elem.isRaw_u8 && elem.extents_QL.isEmpty()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - RAW FILE EMPTY \r\n");
    } else if (elem.isRaw_u8) {
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE, RAW FILE \r\n");
        // Whole sectors up to the size; the copy ends at a failed read or at the end of the
        // drive rather than write what was never read.
        const quint64 wanted = elem.size_u64 / 512 * 512 + (elem.size_u64 % 512 ? 512 : 0);
        std::vector<char> buffer(64 * 1024);
        quint64 sector = elem.extents_QL.first().start_u64;
        for (quint64 written = 0; written < wanted;) {
            const quint32 want = quint32(qMin<quint64>(buffer.size(), wanted - written));
            quint32 got = 0;
            m_ioAccess.m_setSector_v(sector);
            result = m_ioAccess.m_readDrive_u32(want, buffer.data(), &got);
            const quint32 whole = got / 512 * 512;
            if (result != 0 || whole == 0)
                break;
            if (file.write(buffer.data(), whole) != qint64(whole)) {
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - CAN'T WRITE DESTINATION FILE \r\n");
                result = ERR_WRITE;
                break;
            }
            written += whole;
            sector += whole / 512;
            if (whole < want)
                break;
        }
    } else {
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE - STANDARD FILE \r\n");
        result = m_partitions_QL.at(partition)->m_saveFile_u32(&file, &elem);
    }
    m_ioAccess.m_closeDrive_u32();
    // A part of the file, and zeros for the rest, would show as the whole: no preview, and the
    // window learns why from the code and the place.
    if (driveGone(m_statusInfo_pSI)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - DRIVE STOPPED ANSWERING AT SECTOR %1 \r\n",
                     m_statusInfo_pSI->goneAt_u64.load());
        discard();
        fail(ERR_DRIVE_GONE);
        return ERR_DRIVE_GONE;
    }
    // A preview the disk here could not take whole would show as a shorter file, or a
    // damaged picture: no preview at all says it better.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - CAN'T WRITE DESTINATION FILE \r\n");
        discard();
        return fail(ERR_PREVIEW_CREATE);
    }
    // A copy that ended before its first byte would show a file that has content as empty.
    const bool hasContent = elem.size_u64 > 0 && !(elem.isRaw_u8 && elem.extents_QL.isEmpty());
    if (hasContent && file.size() == 0) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - NOTHING COULD BE READ \r\n");
        discard();
        return fail(result ? result : quint32(ERR_READ_ON_SAVE));
    }

    if (kind != PREVIEW_IMAGE) {
        file.close();
        if (kind == PREVIEW_TEXT)
            writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE - TEXT \r\n");
        else
            writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE - BINARY \r\n");
        emit viewFile(path, kind);
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE OK \r\n");
        return result;
    }

    writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE - IMAGE \r\n");
    QImage picture;
    if (file.flush() && file.seek(0)) {
        // The size comes from the header; only a picture of a size that is safe to hold is
        // decoded at all.
        QImageReader reader(&file);
        const QSize size = reader.size();
        if (size.width() > MAX_PREVIEW_SIDE || size.height() > MAX_PREVIEW_SIDE
            || qint64(size.width()) * size.height() > MAX_PREVIEW_PIXELS) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - IMAGE TOO LARGE %1 x %2 \r\n", size.width(),
                         size.height());
        } else if (size.isValid() && !size.isEmpty()) {
            picture = reader.read();
        }
    }
    // The watermarked copy, transparent parts on white (format of the preview window).
    QImage shown;
    if (!picture.isNull())
        shown = QImage(picture.size(), QImage::Format_ARGB32_Premultiplied);
    if (shown.isNull()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - EMPTY IMAGE \r\n");
        discard();
        return fail(ERR_PREVIEW_EMPTY);
    }
    static std::once_flag resourcesOnce;
    std::call_once(resourcesOnce, initEngineResources);
    const QImage watermark(QStringLiteral(":/Resources/watermark.png"));
    {
        QPainter painter(&shown);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(shown.rect(), Qt::transparent);
        const bool tiled = !watermark.isNull();
        if (tiled)
            writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE, SET WATERMARK \r\n");
        writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE, PASTE WATERMARK \r\n");
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, picture);
        picture = QImage();
        if (tiled) {
            // Tiles never overlap, so drawing them straight onto the picture gives what a
            // separate tile layer drawn over it would, with one picture less in memory.
            const int nx = shown.width() / watermark.width();
            const int ny = shown.height() / watermark.height();
            for (int i = 0; i <= nx; ++i)
                for (int j = 0; j <= ny; ++j)
                    painter.drawImage(i * watermark.width(), j * watermark.height(), watermark);
        }
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(shown.rect(), Qt::white);
    }
    if (!file.resize(0) || !file.seek(0) || !shown.save(&file, "PNG") || !file.flush()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HDC) SAVE PREVIEW FILE ERROR - CAN'T WRITE DESTINATION FILE \r\n");
        discard();
        return fail(ERR_PREVIEW_CREATE);
    }
    file.close();
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE, IMAGE OK \r\n");
    emit viewFile(path, PREVIEW_IMAGE);
    writeLogLine(m_logger_p, "\r\n (HDC) SAVE PREVIEW FILE OK \r\n");
    return result;
}
