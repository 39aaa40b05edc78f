/*
 * Reads exFAT structures out of an image held in memory, using 512-byte sectors throughout. A path
 * is resolved from the root cluster down: exfatFolderClusters follows the FAT chain of a folder,
 * exfatEntrySets decodes the entries in those clusters, and the set with the wanted name gives the
 * next folder's first cluster. The image must hold at least a whole boot sector, as its fields are
 * read without a size check.
 */
#include "tests/common/ExfatLayout.h"

#include <QVector>
#include <QtEndian>

namespace {

const uchar* bytesOf(const QByteArray& image) { return reinterpret_cast<const uchar*>(image.constData()); }

} // namespace

quint32 exfatRootCluster(const QByteArray& image) { return qFromLittleEndian<quint32>(bytesOf(image) + 96); }

quint64 exfatClusterSector(const QByteArray& image, quint32 cluster)
{
    const uchar* d = bytesOf(image);
    // Heap clusters are numbered from 2, so `cluster` must not be less. With the heap at sector
    // 4096 and a shift of 3 (8 sectors a cluster), cluster 5 begins at 4096 + 3 * 8 = 4120.
    return qFromLittleEndian<quint32>(d + 88) + quint64(cluster - 2) * (quint32(1) << d[109]);
}

QList<quint32> exfatFolderClusters(const QByteArray& image, quint32 first)
{
    const uchar* d = bytesOf(image);
    const quint64 fat = quint64(qFromLittleEndian<quint32>(d + 80)) * 512;
    QList<quint32> clusters;
    // The chain ends at a value below 2, at the bad-cluster mark or above, at a cluster already
    // listed, or where the FAT entry would lie outside the image. The check for repeats keeps a
    // circular chain from running forever.
    for (quint32 c = first; c >= 2 && c < 0xFFFFFFF7u && !clusters.contains(c)
                            && fat + quint64(c) * 4 + 4 <= quint64(image.size());
         c = qFromLittleEndian<quint32>(d + fat + quint64(c) * 4))
        clusters << c;
    return clusters;
}

QList<ExfatEntrySet> exfatEntrySets(const QByteArray& image, const QList<quint32>& clusters)
{
    const uchar* d = bytesOf(image);
    // A sector holds 16 entries of 32 bytes, so a shift of 3 gives 128 entries a cluster.
    const quint32 entries = (quint32(1) << d[109]) * 16;
    // A set may run from one cluster into the next of the chain, which need not be its neighbour
    // on disk; going through this list keeps its entries together.
    QVector<quint64> at; // the byte offset of every entry of the folder, in order
    for (const quint32 c : clusters)
        for (quint32 i = 0; i < entries; ++i)
            at << exfatClusterSector(image, c) * 512 + 32 * i;
    QList<ExfatEntrySet> sets;
    for (int k = 0; k + 1 < at.size(); ++k) {
        // 0x85 is a file entry in use, 0x05 the same entry with its in-use bit cleared, as
        // deletion leaves it.
        if (d[at[k]] != 0x85 && d[at[k]] != 0x05)
            continue;
        const int count = d[at[k] + 1];
        ExfatEntrySet set;
        set.firstCluster = qFromLittleEndian<quint32>(d + at[k + 1] + 20);
        // The file entry counts the entries after it: with a count of 3, k is the file entry, k +
        // 1 the stream entry, and k + 2 and k + 3 hold the name.
        for (int j = k; j <= k + count && j < at.size(); ++j) {
            set.sectors.insert(at[j] / 512);
            if (j >= k + 2)
                set.name += QString::fromUtf16(reinterpret_cast<const ushort*>(d + at[j] + 2), 15);
        }
        // Each name entry adds 15 characters, used or not. A name of 20 characters fills two
        // entries, so 30 are read and then cut to the length in the stream entry.
        set.name.truncate(d[at[k + 1] + 3]);
        sets << set;
        k += count;
    }
    return sets;
}

quint32 exfatFolderCluster(const QByteArray& image, const QString& path)
{
    quint32 cluster = exfatRootCluster(image);
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        quint32 next = 0;
        for (const ExfatEntrySet& set : exfatEntrySets(image, exfatFolderClusters(image, cluster)))
            if (set.name == name)
                next = set.firstCluster;
        if (next == 0)
            return 0;
        cluster = next;
    }
    return cluster;
}

QStringList exfatSetsIn(const QByteArray& image, const QString& folder, quint64 sector)
{
    QStringList paths;
    // A folder that is not found gives cluster 0, which yields no clusters and so an empty list.
    const QList<quint32> clusters = exfatFolderClusters(image, exfatFolderCluster(image, folder));
    for (const ExfatEntrySet& set : exfatEntrySets(image, clusters))
        if (set.sectors.contains(sector))
            paths << (folder.isEmpty() ? set.name : folder + QLatin1Char('/') + set.name);
    return paths;
}
