#pragma once
// Where the fixture images of the test run lie, and how a test skips when its family could
// not be made on this machine.

#include <QString>
#include <QtTest>

namespace fixtures {

// Path of `name` in the images of `family`. Empty, with the reason in *why, when the family
// was skipped or the file is missing.
QString file(const QString& family, const QString& name, QString* why);

// A scratch folder for one test, removed at exit.
QString scratchDir();

} // namespace fixtures

// Sets `var` to the fixture path or skips the test with the reason. The family may be a
// literal or a string (a column of a data-driven test).
#define REQUIRE_FIXTURE(var, family, name)                                                 \
    QString var;                                                                           \
    do {                                                                                   \
        QString why_;                                                                      \
        var = fixtures::file(QString(family), name, &why_);                                \
        if (var.isEmpty())                                                                 \
            QSKIP(qPrintable(QStringLiteral("FIXTURE-MISSING: ") + why_));                 \
    } while (0)
