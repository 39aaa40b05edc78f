/*
 * Compares a stored drive record with a present drive; hasRealIdentity picks the evidence that
 * isSameDrive uses.
 */
#include "engine/drive/DriveMatch.h"

#include <QRegularExpression>

namespace drivematch {

bool hasRealIdentity(const DRIVE_INFO& stored)
{
    // Anchored at both ends: "Drive 3" is a placeholder, "Drive 3 Pro" is not.
    static const QRegularExpression fallbackModel(QStringLiteral("^Drive \\d+$"));
    return !stored.serial_QS.isEmpty() && stored.serial_QS != QLatin1String("Unknown") && !stored.name_QS.isEmpty()
           && !fallbackModel.match(stored.name_QS).hasMatch();
}

bool isSameDrive(const DRIVE_INFO& stored, const QString& serial, const QString& model, const QString& path)
{
    // Both must be equal; a mismatch is not retried by path.
    if (hasRealIdentity(stored))
        return serial == stored.serial_QS && model == stored.name_QS;
    return path == stored.path_QS;
}

} // namespace drivematch
