#pragma once
// A failing source for tables of cases: a BadSectorDisk in one of its failure modes, read as
// the image file itself or as a block device, through a loop device over that file.
//
//     QTest::addColumn<FailingKind>("kind");
//     for (const FailingKind& k : FailingKind::all())
//         QTest::newRow(k.name().constData()) << k;
//     ...
//     FailingSource source(image, {100}, kind);
//     REQUIRE_READY(source);
//     ... read source.path() ...
//     QVERIFY(source.disk().mostHits() <= kind.mostRequests());

#include "tests/common/BadSectors.h"

#include <QByteArray>
#include <QMetaType>
#include <memory>

struct FailingKind {
    BadSectorDisk::Failure failure = BadSectorDisk::Failure::ShortRead;
    bool loopDevice = false;

    // Every failure mode on the file, and those a loop device can stand on. A loop device
    // reads its file through that file's page cache, so under a cached file every 512-byte
    // read of the device fails with its whole page: a disk of 4 KiB bad blocks, which is not
    // what the rows compare.
    static QVector<FailingKind> all();
    // The failure modes on the file only.
    static QVector<FailingKind> filesOnly();
    // "whole request, loop device"
    QByteArray name() const;
    // The most requests that may reach the disk for one bad sector: the larger read that met
    // it and its own read; one more where a layer below asks again by itself (a loop device
    // asks its file again for the rest of a short read; a page cache asks again for a page
    // that failed, before the reader knows of any trouble).
    quint64 mostRequests() const;
};
Q_DECLARE_METATYPE(FailingKind)

class FailingSource {
public:
    FailingSource(const QString& image, const QVector<quint64>& badReads, const FailingKind& kind);

    bool isReady() const { return m_disk.isReady() && (!m_loop || m_loop->isReady()); }
    QString skipReason() const { return !m_disk.isReady() ? m_disk.skipReason() : m_loop ? m_loop->skipReason() : QString(); }

    // What the program reads: the failing file, or the loop device over it.
    QString path() const { return m_loop ? m_loop->device() : m_disk.path(); }
    BadSectorDisk& disk() { return m_disk; }

private:
    BadSectorDisk m_disk;
    std::unique_ptr<LoopDevice> m_loop; // after the disk: detached first
};
