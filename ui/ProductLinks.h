#pragma once
// Where the program points people: the project's page and its contact. Shown as links that
// open in the user's browser or mail program; the program itself never loads them.

#include <QString>

namespace ProductLinks {

inline QString projectPage() { return QStringLiteral("https://halvorine.example/"); }
inline QString projectName() { return QStringLiteral("The Halvorine project"); }
inline QString contactMail() { return QStringLiteral("maintainers@halvorine.example"); }

} // namespace ProductLinks
