#pragma once
// The estimate of the time an operation still needs, in the one form all three step tabs
// show it on their progress pages.

#include <QString>

// The time left when `left` of `all` units remain after `elapsedMs`: elapsed x left / done,
// plus one second so that "nothing done yet" does not read as "finished", as hh:mm:ss. The
// hours run past a day rather than start again at 00.
QString timeLeftText(qint64 elapsedMs, quint64 all, quint64 left);
