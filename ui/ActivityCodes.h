#pragma once
// Activity codes of the step tabs' m_startActivity and m_stopActivity. Codes 1 to 3 equal the
// operations of the same jobs; the main window also blocks its scan-file buttons for them.

#include <QtGlobal>

enum : quint8 {
    ACTIVITY_DRIVE_SCAN = 1,
    ACTIVITY_PARTITION_SCAN = 2,
    ACTIVITY_SAVE_FILES = 3,
    ACTIVITY_CREATE_IMAGE = 7,
    ACTIVITY_CLONE_DRIVE = 8,
};
// Saving and loading a scan block the window as a partition scan does: a load replaces the
// drive records every tab holds.
constexpr quint8 ACTIVITY_SCAN_FILE = ACTIVITY_PARTITION_SCAN;
