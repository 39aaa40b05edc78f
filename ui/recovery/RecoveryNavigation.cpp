#include "ui/recovery/RecoveryNavigation.h"

#include "engine/drive/EngineRecords.h"

namespace RecoveryNavigation {

Steps steps(const State& state)
{
    constexpr int FOUND = 2, TREE = 3;
    Steps out;
    out.current = state.reached;
    for (int i = 0; i < STEP_COUNT; ++i)
        out.enabled[size_t(i)] = i <= state.reached + 1;
    if (state.partitionSource) {
        out.enabled[FOUND] = false;
        // A partition scan goes from its progress straight to the tree.
        if (state.reached == 1)
            out.enabled[TREE] = true;
    }
    if (state.treeBuilt)
        out.enabled[TREE] = true;
    switch (state.operation) {
    case OPERATION_SCAN_DRIVE:
    case OPERATION_SCAN_PARTITION:
    case OPERATION_SAVE_STRUCT:
    case OPERATION_LOAD_STRUCT:
        // Options would drop what the running job fills; the tree is not whole yet.
        out.enabled[0] = false;
        out.enabled[TREE] = false;
        break;
    case OPERATION_RECOVER_FILES:
        for (int i = 0; i <= TREE; ++i)
            out.enabled[size_t(i)] = false;
        break;
    default:
        break;
    }
    return out;
}

} // namespace RecoveryNavigation
