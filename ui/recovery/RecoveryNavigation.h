#pragma once
// Which steps of the Data Recovery tab the user may enter. A plain rule over the tab's state,
// with no widgets: the tab keeps one RecoveryNavigation::State, asks for the steps and shows
// what it gets. Steps are tab positions, not pages: the Scan and Found partitions pages change
// places after a drive search.

#include <QtGlobal>

#include <array>

namespace RecoveryNavigation {

constexpr int STEP_COUNT = 5;

struct State {
    int reached = 0;              // the step last reached; a refused move goes back to it
    bool partitionSource = false; // the source is one partition: it has no found partitions
    bool treeBuilt = false;       // an element tree has been built and may be browsed again
    bool scanValid = false;       // a scan started or a scan file loaded whole: its files can be saved
    quint8 operation = 0;         // the engine's running operation (OPERATION_*); none when idle
};

struct Steps {
    std::array<bool, STEP_COUNT> enabled{};
    int current = 0; // the step the tab stands on when it has settled: the one reached
};

Steps steps(const State& state);

} // namespace RecoveryNavigation
