#pragma once
// Where an exFAT image keeps a folder's entries, read straight from its bytes, for tests that
// put faults under them: the clusters of a folder by its FAT chain, and its entry sets with
// the sectors they lie in.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct ExfatEntrySet {
    QString name;
    quint32 firstCluster = 0;
    QSet<quint64> sectors; // of its file, stream and name entries
};

// The root folder's first cluster, and the first sector of heap cluster `cluster`.
quint32 exfatRootCluster(const QByteArray& image);
quint64 exfatClusterSector(const QByteArray& image, quint32 cluster);
// The clusters of the folder that begins at `first`, by its FAT chain.
QList<quint32> exfatFolderClusters(const QByteArray& image, quint32 first);
// The entry sets (live and deleted) of the folder in `clusters`, in order.
QList<ExfatEntrySet> exfatEntrySets(const QByteArray& image, const QList<quint32>& clusters);
// The paths of the entry sets of folder `folder` (empty: the root) that have an entry in
// `sector`, below which nothing of that set can be listed.
QStringList exfatSetsIn(const QByteArray& image, const QString& folder, quint64 sector);
// The first cluster of the folder at `path` ("a/b"; empty: the root), found set by set.
quint32 exfatFolderCluster(const QByteArray& image, const QString& path);
