#pragma once
// Developer traces of the engine (which operation runs, which method was entered). Off by
// default so that hvscan and the program print nothing on stderr; switched on with
// QT_LOGGING_RULES="halvorine.engine.debug=true". Users read app.log, not these.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEngine)
