/*
 * Defines the engine's log category with warnings as its lowest default level.
 */
#include "engine/drive/EngineLogging.h"

Q_LOGGING_CATEGORY(lcEngine, "halvorine.engine", QtWarningMsg)
