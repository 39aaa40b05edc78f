#pragma once
// Developer traces of the window (slots entered, activity codes, tab changes). Off by
// default; switched on with QT_LOGGING_RULES="halvorine.ui.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUi)
