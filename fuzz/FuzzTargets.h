#pragma once
// The fuzz targets by name: each takes one input and runs one parser of the engine over it.
// The libFuzzer binaries call one each; the regression test runs stored inputs through them.

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Target {
    const char* name;
    void (*run)(const uint8_t* data, size_t size);
    // True when the input is a sparse image (the mutator then keeps its records aligned).
    bool sparseImage;
};

// Null when there is no target of that name.
const Target* findTarget(const char* name);
// All targets, ended by an entry with a null name.
const Target* allTargets();

} // namespace fuzz
