/*
 * Probes paths, turns the readable ones into drive objects, then adds names and mount points to
 * them. m_initDrives_u32 has to come first: it makes each object through newDrive and appends it
 * to the shared list only if it initialises. m_readDriveIdentity_u32 then works on one entry,
 * chosen by its position in that list, and m_readPartitionLetters_u32 goes through all of them. A
 * method that returns all ones has also written a log line and stored an error code in the shared
 * status.
 */
#include "engine/drive/DriveDetection.h"

#include "engine/drive/HardDriveClass.h"
#include "engine/drive/LoggerClass.h"
#include "engine/drive/LogicalDriveClass.h"
#include "platform/BlockDevice.h"
#include "platform/DriveIdentity.h"
#include "platform/DriveList.h"
#include "platform/MountedVolumes.h"

#include <cerrno>

// The list is kept by reference and must outlive this object. The three pointers are not owned;
// newDrive passes them on to each drive.
DriveDetection::DriveDetection(QList<HardDriveClass*>& drives, STATUS_INFO* status, DISPLAY_INFO* display,
                               LoggerClass* logger)
    : m_drives_QL(drives), m_statusInfo_pSI(status), m_displayInfo_pDI(display), m_logger_p(logger)
{
}

namespace {

// Present means readable: a read-only image is a normal recovery source, and nothing is
// ever opened for writing.
bool canRead(const QString& path, int* error = nullptr)
{
    int openError = 0;
    // An empty path is refused before an open is tried and leaves the error at 0, so the probe
    // counts it as a miss and not as missing rights.
    const bool ok = !path.isEmpty() && platform::openReadOnly(path, &openError) != nullptr;
    if (error)
        *error = ok ? 0 : openError;
    return ok;
}

} // namespace

// The drive index is the list's present size, which is the drive's position only if it is the next
// one appended. With two drives listed the new one gets 2; if it is deleted instead, the next one
// gets 2 again. The caller owns the result until it is in the list.
HardDriveClass* DriveDetection::newDrive(const QString& path, quint8 systemIndex, quint8 type)
{
    auto* drive = new HardDriveClass;
    drive->m_setStatusInfo_v(m_statusInfo_pSI);
    drive->m_setDisplayInfo_v(m_displayInfo_pDI);
    drive->m_setLogger_v(m_logger_p);
    drive->m_setPath_v(path);
    drive->m_setDriveIndex_v(quint8(m_drives_QL.size()));
    drive->m_setSystemIndex_v(systemIndex);
    drive->m_setDriveType_v(type);
    return drive;
}

quint32 DriveDetection::m_initDrives_u32(const QStringList& imageFiles)
{
    writeLogLine(m_logger_p, "\r\n (HI) INITIALIZE DRIVES \r\n");
    const QStringList physical = platform::physicalDrivePaths();
    int misses = 0;
    m_refused_QL.clear();
    // value(n) gives an empty string past the end of the paths, so a short list ends through the
    // misses. The system index is n and keeps gaps, the drive index does not: starting from an
    // empty list, if only paths 0 and 2 can be used, the system indexes are 0 and 2, the drive
    // indexes 0 and 1.
    for (int n = 0; n < MAX_PHYSICAL_DRIVES && misses < MAX_MISSES; ++n) {
        const QString path = physical.value(n);
        int error = 0;
        if (!canRead(path, &error)) {
            // A drive that is there but needs administrator rights is no gap in the list.
            if (error == EACCES || error == EPERM) {
                m_refused_QL << path;
                writeLogLine(m_logger_p, LogKind::Error, "\r\n (HI) INITIALIZE DRIVES ERROR - NO RIGHTS TO READ %1 \r\n", path);
                misses = 0;
            } else {
                ++misses;
            }
            continue;
        }
        misses = 0;
        HardDriveClass* drive = newDrive(path, quint8(n), DRIVE_TYPE_PHYSICAL);
        // An image file standing in for a drive has no model to ask for: its name tells it
        // from the others, as for an image the user opened.
        if (platform::isImageFile(path))
            drive->m_setModel_v(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        // A drive that opens but fails to initialise is dropped, yet does not count as a miss: the
        // run of misses was already ended above.
        if (drive->m_initDrive_u32() == 0)
            m_drives_QL.append(drive);
        else
            delete drive;
    }
    writeLogLine(m_logger_p, "\r\n (HI) INITIALIZE DRIVES, PHYSICAL DRIVES CHECKED, %1 DETECTED \r\n", m_drives_QL.size());
    if (m_drives_QL.isEmpty()) {
        // Image files are still opened: they are what a user without a readable disk recovers from.
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HI) INITIALIZE DRIVES ERROR - NO DRIVES DETECTED \r\n");
        storeError(m_statusInfo_pSI, ERR_NO_DRIVE);
    }
    // The limit keeps the 8-bit drive index at 254 or less, so it never takes 255, the value of an
    // unset index in DRIVE_INFO.
    for (int j = 0; j < imageFiles.size() && m_drives_QL.size() < PART_INDEX_DRIVE; ++j) {
        const QString& path = imageFiles.at(j);
        if (!canRead(path))
            continue;
        // Images are numbered downwards, away from the physical drives, which end at 15: the first
        // file gets 254, the second 253. A file that cannot be read still uses up its number.
        HardDriveClass* drive = newDrive(path, quint8(254 - j), DRIVE_TYPE_IMAGE);
        // Without a slash lastIndexOf gives -1, so mid starts at 0 and keeps the whole name.
        drive->m_setModel_v(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        if (drive->m_initDrive_u32() == 0)
            m_drives_QL.append(drive);
        else
            delete drive;
    }
    if (m_drives_QL.isEmpty())
        return quint32(-1);
    writeLogLine(m_logger_p, "\r\n (HI) INITIALIZE DRIVES OK, %1 DRIVES DETECTED TOTAL \r\n", m_drives_QL.size());
    return 0;
}

QString DriveDetection::m_swapAtaString_QS(const unsigned char* bytes, quint8 count)
{
    QString text;
    // Whole words only: an odd count never reads the byte behind it.
    for (int i = 0; i + 1 < count; i += 2) {
        // The second byte of each pair goes first: the bytes "BADC" become "ABCD".
        text += QChar::fromLatin1(char(bytes[i + 1]));
        text += QChar::fromLatin1(char(bytes[i]));
    }
    return text.trimmed();
}

quint32 DriveDetection::m_readDriveIdentity_u32(quint8 index)
{
    writeLogLine(m_logger_p, "\r\n (HI) READ IOCTL DRIVE %1 \r\n", index);
    HardDriveClass* drive = index < m_drives_QL.size() ? m_drives_QL.at(index) : nullptr;
    // Opened again here, because a drive found earlier may have gone since.
    if (!drive || !canRead(drive->m_getPath_QS())) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HI) READ IOCTL DRIVE ERROR - INVALID HANDLE \r\n");
        storeError(m_statusInfo_pSI, ERR_IDENTITY_OPEN);
        return quint32(-1);
    }
    const QString path = drive->m_getPath_QS();
    // What is already known is kept, such as the file name given to an image; the queries below
    // fill only empty fields.
    QString model = drive->m_getModel_QS();
    QString serial = drive->m_getSerial_QS();
    bool complete = false;

    platform::StorageDescriptor descriptor;
    if (platform::readStorageDescriptor(path, &descriptor)) {
        writeLogLine(m_logger_p, "\r\n (HI) READ IOCTL 1 DRIVE OK \r\n");
        // These record what this query filled itself. A model known beforehand leaves modelSet
        // false, so the ATA query is tried as well.
        bool modelSet = false, serialSet = false;
        QString text = descriptor.vendor;
        if (!descriptor.product.isEmpty())
            text += QLatin1Char(' ') + descriptor.product;
        // Removes the leading space left when there is a product but no vendor.
        text = text.trimmed();
        if (!text.isEmpty() && model.isEmpty()) {
            model = text;
            modelSet = true;
        }
        if (!descriptor.serial.isEmpty() && serial.isEmpty()) {
            serial = descriptor.serial;
            serialSet = true;
        }
        complete = modelSet && serialSet;
    } else {
        writeLogLine(m_logger_p, "\r\n (HI) READ IOCTL 1 DRIVE FAILED \r\n");
    }

    if (!complete) {
        QByteArray identify;
        // 94 bytes reach just to the end of the model text, which starts at 54 and is 40 long; the
        // serial takes bytes 20 to 39.
        if (platform::readAtaIdentify(path, &identify) && identify.size() >= 94) {
            writeLogLine(m_logger_p, "\r\n (HI) READ IOCTL 2 DRIVE OK \r\n");
            const auto* id = reinterpret_cast<const unsigned char*>(identify.constData());
            if (serial.isEmpty())
                serial = m_swapAtaString_QS(id + 20, 20);
            if (model.isEmpty())
                model = m_swapAtaString_QS(id + 54, 40);
        } else {
            writeLogLine(m_logger_p, "\r\n (HI) READ IOCTL 2 DRIVE FAILED \r\n");
        }
        // The third query chooses IDENTIFY or IDENTIFY PACKET by the SMART device map; the
        // kernel already answers with the right one, so there is no device map to ask here.
    }

    // drivematch::hasRealIdentity recognises this name and the "Unknown" below as placeholders.
    // Change the wording in both places, or a scan file's drive would be matched by a made-up
    // identity instead of its path.
    if (model.isEmpty())
        model = QStringLiteral("Drive %1").arg(index);
    if (serial.isEmpty())
        serial = QStringLiteral("Unknown");
    drive->m_setModel_v(model);
    drive->m_setSerial_v(serial);
    writeLogLine(m_logger_p, "\r\n (HI) READ IOCTL OK \r\n");
    return 0;
}

quint32 DriveDetection::m_readPartitionLetters_u32()
{
    writeLogLine(m_logger_p, "\r\n (HI) READ PARTITION LETTERS \r\n");
    QList<platform::MountedVolume> volumes;
    if (!platform::mountedVolumes(&volumes)) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HI) READ PARTITION LETTERS ERROR - CAN'T GET USED LETTERS \r\n");
        storeError(m_statusInfo_pSI, ERR_NO_LETTERS);
        return quint32(-1);
    }
    if (volumes.isEmpty()) {
        writeLogLine(m_logger_p, LogKind::Error, "\r\n (HI) READ PARTITION LETTERS ERROR - NO LETTERS RED \r\n");
        storeError(m_statusInfo_pSI, ERR_NO_LETTER);
        return quint32(-1);
    }
    // Where each physical drive's sector 0 lies; image files get no letters.
    QList<platform::DiskLocation> locations;
    QList<bool> located;
    // Both lists get an entry for every drive, located or not, so that position d means the same
    // drive in all three lists.
    for (HardDriveClass* drive : qAsConst(m_drives_QL)) {
        platform::DiskLocation where;
        located.append(drive->m_getDriveType_u8() == DRIVE_TYPE_PHYSICAL && platform::locateDisk(drive->m_getPath_QS(), &where));
        locations.append(where);
    }
    for (const platform::MountedVolume& volume : qAsConst(volumes)) {
        // A volume that cannot be placed is skipped; the others are still mapped and the result
        // stays 0.
        if (!volume.located) {
            writeLogLine(m_logger_p, LogKind::Error, "\r\n (HI) READ PARTITION LETTERS ERROR - DEVICE NUMBER READ FAILED \r\n");
            continue;
        }
        writeLogLine(m_logger_p, "\r\n (HI) READ PARTITION LETTERS GET DRIVE FROM LETTER OK \r\n");
        for (int d = 0; d < m_drives_QL.size(); ++d) {
            // The volume must lie on the same disk and not before the drive's sector 0, which also
            // keeps the subtraction below from wrapping. With a base of 2048, a volume at 4096 is
            // looked up as the partition starting at 2048.
            if (!located.at(d) || locations.at(d).key != volume.disk.key
                || volume.startSector < locations.at(d).baseSector)
                continue;
            // Matched by first sector: the kernel's partition numbers need not follow the table.
            const quint64 start = volume.startSector - locations.at(d).baseSector;
            HardDriveClass* drive = m_drives_QL.at(d);
            for (quint8 p = 0; p < drive->m_getPartitionCount_u8(); ++p) {
                LogicalDriveClass* part = drive->m_getPartition_pLDC(p);
                // The first partition with this start takes the mount point; a null partition is
                // passed over.
                if (part && part->m_getDriveInfo_pDRV()->startSector_u64 == start) {
                    part->setLetter_v(volume.mountPoint);
                    break;
                }
            }
            writeLogLine(m_logger_p, "\r\n (HI) READ PARTITION LETTERS OK \r\n");
            // The first drive that fits ends the search for this volume, even if none of its
            // partitions matched.
            break;
        }
    }
    return 0;
}
