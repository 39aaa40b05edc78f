#include "ui/copy/DestinationFolderModel.h"

#include <QDateTime>
#include <QLocale>

QVariant DestinationFolderModel::data(const QModelIndex& index, int role) const
{
    // The default locale is the window's language (set at start-up with its translation).
    if (role == Qt::DisplayRole && index.column() == DATE_COLUMN)
        return QLocale().toString(lastModified(index), QLocale::ShortFormat);
    return QFileSystemModel::data(index, role);
}
