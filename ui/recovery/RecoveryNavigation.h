#pragma once
// Which steps of the Data Recovery tab the user may enter. A plain rule over the tab's state,
// with no widgets: the tab keeps one RecoveryNavigation::State, asks for the steps and shows
// what it gets. Steps are tab positions, not pages: the Scan and Found partitions pages change
// places after a drive search.

#include <QtGlobal>

#include <array>
#include <optional>

namespace RecoveryNavigation {

// The steps, by their place in the tab's bar. Each page carries as tab data the step it
// starts at, which names the page wherever it stands: after a drive search the Found
// partitions page stands at Step::Scan and the Scan page at Step::Found.
enum class Step : int { Options = 0, Scan = 1, Found = 2, Tree = 3, Save = 4 };
constexpr int STEP_COUNT = 5;

struct State {
    Step reached = Step::Options; // the step last reached; a refused move goes back to it
    bool partitionSource = false; // the source is one partition: it has no found partitions
    bool treeBuilt = false;       // an element tree has been built and may be browsed again
    bool scanValid = false;       // a scan started or a scan file loaded whole: its files can be saved
    quint8 operation = 0;         // the engine's running operation (OPERATION_*); none when idle
};

struct Steps {
    std::array<bool, STEP_COUNT> enabled{};
    Step current = Step::Options; // the step the tab stands on when it has settled: the one reached
};

Steps steps(const State& state);

// The page a scan file shows once the engine has saved or loaded it (`operation`, with what
// the engine returned): a whole drive's search its found partitions, one partition its tree.
// None when the operation failed.
std::optional<Step> pageAfterScanFile(quint8 operation, quint32 result);

} // namespace RecoveryNavigation
