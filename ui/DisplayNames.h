#pragma once
// Names the engine makes up ("Drive 0", "Unknown", "Partition 1 FAT32", "Dir7", ...) and its
// size texts stay English in its records, the log, scan files and hvscan; the window shows
// them in the user's language. Only names the engine itself gave are translated: a real
// folder called "Unknown" or "Dir7" keeps its name.

#include "engine/drive/EngineRecords.h"
#include "engine/fs/StructureElement.h"

#include <QString>

class HardwareInterface;

namespace displaynames {

// The name of a drive, partition or region record as the window shows it. A region is
// "Region N" wherever it is listed, also where the engine's own copy of it is read.
QString driveName(const DRIVE_INFO& record);
// True for a record New Region made, and for the engine's copy of one (which the engine names
// like a found partition).
bool isRegion(const DRIVE_INFO& record);
// The text of a partition type as the window shows it: the engine's ("0x07 NTFS"; empty
// without an engine), with the entry of a GPT disk's protective MBR named as the drive tree
// names it, not "Unused".
QString partitionTypeName(HardwareInterface* hw, quint16 type);
// The size text of `bytes` as the window shows it: the engine's, written with the decimal
// mark of the window's language ("387,00 MB" in Portuguese).
QString sizeText(quint64 bytes);
// True for the one entry (type 0xEE) that the MBR of a GPT disk holds to protect it. GPT tables
// are not read: its partitions are found by a search of the drive.
bool isGptProtective(const DRIVE_INFO& record);
// The serial number; detection's "Unknown" for a drive that gave none is translated.
QString serialText(const DRIVE_INFO& record);
// The name of an element of a scan tree as the window shows it.
QString elementName(const STRUCTURE_ELEMENT* elem);
// The resource path of a local page of the program, given by its file name ("maker.html"), in
// the window's language where that language has one.
QString localPage(const QString& fileName);

} // namespace displaynames
