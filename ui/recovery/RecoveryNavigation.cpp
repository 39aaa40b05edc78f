/*
 * Turns the tab's state into one enabled flag per step, and an engine result into the page to
 * show. Both functions work on their arguments alone and keep nothing between calls. In steps() a
 * later rule overrides an earlier one, so a running operation has the last word over position,
 * source and built tree.
 */
#include "ui/recovery/RecoveryNavigation.h"

#include "engine/drive/EngineRecords.h"

namespace RecoveryNavigation {

Steps steps(const State& state)
{
    Steps out;
    out.current = state.reached;
    auto enable = [&out](Step step, bool on) { out.enabled[size_t(step)] = on; };
    // Position alone opens the steps up to one past the reached one: with Scan (1) reached, 0, 1
    // and 2.
    for (int i = 0; i < STEP_COUNT; ++i)
        out.enabled[size_t(i)] = i <= int(state.reached) + 1;
    if (state.partitionSource) {
        enable(Step::Found, false);
        // A partition scan goes from its progress straight to the tree.
        if (state.reached == Step::Scan)
            enable(Step::Tree, true);
    }
    if (state.treeBuilt)
        enable(Step::Tree, true);
    switch (state.operation) {
    case OPERATION_SCAN_DRIVE:
    case OPERATION_SCAN_PARTITION:
    case OPERATION_SAVE_STRUCT:
    case OPERATION_LOAD_STRUCT:
        // Options would drop what the running job fills; the tree is not whole yet.
        enable(Step::Options, false);
        // Has to come after the treeBuilt rule, which would open the tree again.
        enable(Step::Tree, false);
        break;
    case OPERATION_RECOVER_FILES:
        for (Step step : {Step::Options, Step::Scan, Step::Found, Step::Tree})
            enable(step, false);
        break;
    default:
        break;
    }
    return out;
}

std::optional<Step> pageAfterScanFile(quint8 operation, quint32 result)
{
    if (operation == OPERATION_SAVE_STRUCT && (result == SAVE_STRUCT_DRIVE || result == SAVE_STRUCT_PARTITION))
        return result == SAVE_STRUCT_DRIVE ? Step::Found : Step::Tree;
    if (operation == OPERATION_LOAD_STRUCT && (result == LOAD_STRUCT_DRIVE || result == LOAD_STRUCT_PARTITION))
        return result == LOAD_STRUCT_DRIVE ? Step::Found : Step::Tree;
    return std::nullopt;
}

} // namespace RecoveryNavigation
