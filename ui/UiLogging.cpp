/*
 * Defines the logging category with debug and info messages disabled by default.
 */
#include "ui/UiLogging.h"

Q_LOGGING_CATEGORY(lcUi, "halvorine.ui", QtWarningMsg)
