#pragma once
// The operating system's error numbers as the window says them: the common ones in the
// window's language, any other in the C library's own words (strerror). The log keeps the
// numbers and its English lines.

#include <QString>

namespace systemerrors {

QString text(int error);

} // namespace systemerrors
