/*
 * Hands a drive object its records, logger, path, index and type; the records and logger go by
 * address and stay the caller's.
 */
#include "tests/common/ImageDrive.h"

#include "engine/drive/HardDriveClass.h"

void setUpImageDrive(HardDriveClass& drive, const QString& path, STATUS_INFO& status, DISPLAY_INFO& display,
                     LoggerClass& logger)
{
    drive.m_setStatusInfo_v(&status);
    drive.m_setDisplayInfo_v(&display);
    drive.m_setLogger_v(&logger);
    drive.m_setPath_v(path);
    drive.m_setDriveIndex_v(0);
    drive.m_setDriveType_v(DRIVE_TYPE_IMAGE);
}
