#include "ui/DisplayNames.h"

#include "engine/drive/HardwareInterface.h"
#include "engine/fs/AbstractFileSystemClass.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace displaynames {

namespace {

const quint64 ALL_ONES = ~quint64(0);
const quint16 PART_TYPE_GPT_PROTECTIVE = 0xEE;

// The folders of the RAW search, by their names in resources/headers.txt.
const char* const kRawGroups[] = {
    QT_TRANSLATE_NOOP("DisplayNames", "Pictures"), QT_TRANSLATE_NOOP("DisplayNames", "Documents"),
    QT_TRANSLATE_NOOP("DisplayNames", "Archives"), QT_TRANSLATE_NOOP("DisplayNames", "Audio"),
    QT_TRANSLATE_NOOP("DisplayNames", "Video"),
};

// The engine's own folders have no on-disk id; every real folder has one.
bool isUnknownFolder(const STRUCTURE_ELEMENT* e)
{
    return e->isDir_u8 && e->id_u64 == ALL_ONES && e->name_QS == QLatin1String("Unknown");
}

bool isRawFolder(const STRUCTURE_ELEMENT* e)
{
    return e->isDir_u8 && e->id_u64 == ALL_ONES && e->parentId_u64 == 0 && e->name_QS == QLatin1String("RAW Files");
}

QString gptProtectiveName() { return QCoreApplication::translate("DisplayNames", "GPT protective partition"); }

} // namespace

QString driveName(const DRIVE_INFO& record)
{
    const QString& name = record.name_QS;
    if (record.driveType_u8 == DRIVE_TYPE_PHYSICAL) {
        // Detection's stand-in for a drive that told no model.
        if (name == QStringLiteral("Drive %1").arg(record.driveIndex_u8))
            return QCoreApplication::translate("DisplayNames", "Drive %1").arg(record.driveIndex_u8);
        return name;
    }
    if (record.driveType_u8 == DRIVE_TYPE_IMAGE)
        return name;
    if (isGptProtective(record))
        return QStringLiteral("(%1)").arg(gptProtectiveName());
    if (isRegion(record))
        return QCoreApplication::translate("DisplayNames", "Region %1").arg(record.partIndex_u8);
    // Partition and region names are all the engine's: "Partition 2 FAT32", "Region 3".
    static const QRegularExpression partition(QStringLiteral("^Partition (\\d+) (\\S+)$"));
    static const QRegularExpression region(QStringLiteral("^Region (\\d+)$"));
    QRegularExpressionMatch m = partition.match(name);
    if (m.hasMatch())
        return QCoreApplication::translate("DisplayNames", "Partition %1 %2").arg(m.captured(1), m.captured(2));
    m = region.match(name);
    if (m.hasMatch())
        return QCoreApplication::translate("DisplayNames", "Region %1").arg(m.captured(1));
    return name;
}

bool isGptProtective(const DRIVE_INFO& record)
{
    return record.driveType_u8 == DRIVE_TYPE_PARTITION && record.partType_u16 == PART_TYPE_GPT_PROTECTIVE;
}

bool isRegion(const DRIVE_INFO& record)
{
    // New Region makes its records with the reserved fields zero; the engine leaves them all
    // ones in every partition record it makes itself, and copies a region's as they are.
    return record.driveType_u8 == DRIVE_TYPE_PARTITION && record.reserved1_u64 == 0 && record.reserved2_u64 == 0;
}

QString partitionTypeName(HardwareInterface* hw, quint16 type)
{
    if (!hw)
        return QString();
    const QString name = hw->m_getPartitionTypeName_QS(type);
    if (type != PART_TYPE_GPT_PROTECTIVE)
        return name;
    // "0xEE " and the name.
    return name.left(5) + gptProtectiveName();
}

QString sizeText(quint64 bytes)
{
    QString text = AbstractFileSystemClass::m_sizeText_QS(bytes);
    // The engine writes a point before the two decimals, as the log and hvscan keep them.
    const int point = text.indexOf(QLatin1Char('.'));
    if (point > 0 && text.at(point - 1).isDigit())
        text[point] = QLocale().decimalPoint();
    return text;
}

QString serialText(const DRIVE_INFO& record)
{
    if (record.driveType_u8 == DRIVE_TYPE_PHYSICAL && record.serial_QS == QLatin1String("Unknown"))
        return QCoreApplication::translate("DisplayNames", "Unknown");
    return record.serial_QS;
}

QString elementName(const STRUCTURE_ELEMENT* elem)
{
    if (!elem)
        return QString();
    const QString& name = elem->name_QS;
    if (isUnknownFolder(elem))
        return QCoreApplication::translate("DisplayNames", "Unknown");
    if (isRawFolder(elem))
        return QCoreApplication::translate("DisplayNames", "RAW Files");
    if (elem->parent_pSE && isRawFolder(elem->parent_pSE) && elem->isDir_u8) {
        for (const char* group : kRawGroups)
            if (name == QLatin1String(group))
                return QCoreApplication::translate("DisplayNames", group);
        return name;
    }
    // A name the engine gave for want of a usable one: "Dir" or "File" and the element's id.
    if (elem->id_u64 != ALL_ONES) {
        const QString id = QString::number(elem->id_u64);
        if (elem->isDir_u8 && name == QLatin1String("Dir") + id)
            return QCoreApplication::translate("DisplayNames", "Dir%1").arg(id);
        if (!elem->isDir_u8 && name == QLatin1String("File") + id)
            return QCoreApplication::translate("DisplayNames", "File%1").arg(id);
    }
    return name;
}

QString localPage(const QString& fileName)
{
    const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    const QString translated = QStringLiteral(":/web/%1/%2").arg(language, fileName);
    if (language != QLatin1String("en") && QFile::exists(translated))
        return translated;
    return QStringLiteral(":/web/") + fileName;
}

} // namespace displaynames
