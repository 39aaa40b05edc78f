#pragma once
// How the drive a scan file names is known again among the drives present: by serial and
// model where detection gave it real ones, else by its path.

#include "engine/drive/EngineRecords.h"

#include <QString>

namespace drivematch {

// False for the fallback names of detection ("Drive %1", "Unknown") and for missing ones: they
// say nothing about which drive it was.
bool hasRealIdentity(const DRIVE_INFO& stored);

// True when a drive present now, with this serial, model and path, is the drive `stored`
// describes. Serial and model decide when `stored` has a real identity, the path otherwise.
bool isSameDrive(const DRIVE_INFO& stored, const QString& serial, const QString& model, const QString& path);

} // namespace drivematch
