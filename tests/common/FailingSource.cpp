/*
 * Builds the rows of failure tests and the source each row reads. FailingKind pairs a failure mode
 * with the way the disk is reached, and FailingSource sets up the failing disk first, then the
 * loop device over its file if the row asks for one.
 */
#include "tests/common/FailingSource.h"

QVector<FailingKind> FailingKind::all()
{
    QVector<FailingKind> kinds = filesOnly();
    for (const BadSectorDisk::Failure f : BadSectorDisk::allFailures())
        if (f != BadSectorDisk::Failure::PageCache)
            kinds.append({f, true});
    return kinds;
}

QVector<FailingKind> FailingKind::filesOnly()
{
    QVector<FailingKind> kinds;
    for (const BadSectorDisk::Failure f : BadSectorDisk::allFailures())
        kinds.append({f, false});
    return kinds;
}

QByteArray FailingKind::name() const
{
    return QByteArray(BadSectorDisk::failureName(failure)) + (loopDevice ? ", loop device" : ", image file");
}

quint64 FailingKind::mostRequests() const
{
    // ShortRead through a loop device and PageCache on the file allow 3 requests; the other
    // pairings allow 2.
    const bool asksAgain = loopDevice ? failure == BadSectorDisk::Failure::ShortRead
                                      : failure == BadSectorDisk::Failure::PageCache;
    return asksAgain ? 3 : 2;
}

FailingSource::FailingSource(const QString& image, const QVector<quint64>& badReads, const FailingKind& kind)
    : m_disk(image, badReads, kind.failure)
{
    // Without a ready disk m_loop stays null, so skipReason gives the disk's reason.
    if (kind.loopDevice && m_disk.isReady())
        m_loop = std::make_unique<LoopDevice>(m_disk.path(), true);
}
