#pragma once
// The folder list of the Disk Image tab's Destination page: Qt's file-system model, with the
// dates in the window's language. Qt writes them in the system's, so a Portuguese window on
// an English system would show "18 Dec 2026".

#include <QFileSystemModel>

class DestinationFolderModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;

    static constexpr int DATE_COLUMN = 3;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
