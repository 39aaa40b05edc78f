#include "ui/TimeLeft.h"

#include <algorithm>
#include <cmath>

QString timeLeftText(qint64 elapsedMs, quint64 all, quint64 left)
{
    // In floating point: elapsed x left is far beyond 64 bits on a drive of terabytes.
    double estimate = 0;
    if (all > left && elapsedMs > 0)
        estimate = double(elapsedMs) * double(left) / double(all - left);
    const double seconds = std::floor((estimate + 1000.0) / 1000.0);
    constexpr double MAX_SECONDS = 9999.0 * 3600.0 + 59 * 60 + 59;
    const qint64 total = qint64(std::min(seconds, MAX_SECONDS));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}
