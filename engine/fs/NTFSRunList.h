#pragma once
// Decoder of an NTFS data-run list (the mapping pairs of a non-resident attribute) into
// EXTENT records {first cluster, cluster count}. Pure: it reads only the bytes it is given,
// which end at the attribute's end, and never past them.

#include "engine/fs/ByteView.h"
#include "engine/fs/StructureElement.h"

#include <QList>

class NTFSRunList {
public:
    // First cluster of a sparse run (a run without offset bytes: no clusters on disk).
    static constexpr quint64 SPARSE = ~quint64(0);

    enum Result { Ok, BadHeader, Truncated, BadCluster };

    // Appends one EXTENT per run up to the 0 header byte. On a failure the runs decoded
    // before the bad one stay appended. `clusters` (optional) gets the sum of run lengths.
    static Result decode(ByteView runs, QList<EXTENT>* target, quint64* clusters = nullptr);
};
