#pragma once
// A drive object on an image file or virtual device as detection sets it up, for tests that
// drive the partition table, the search and the partitions directly.

#include "engine/drive/EngineRecords.h"

#include <QString>

class HardDriveClass;
class LoggerClass;

// Makes `drive` drive 0, of the image type, on `path`, with the given records and log.
void setUpImageDrive(HardDriveClass& drive, const QString& path, STATUS_INFO& status, DISPLAY_INFO& display,
                     LoggerClass& logger);
