// The libFuzzer entry points of one target, chosen at build time by HALVORINE_FUZZ_TARGET.
// Sparse-image targets get a mutator that mostly changes bytes inside one sector record, so
// that mutations hit the structures on disk instead of shifting every record behind them.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

const fuzz::Target* target()
{
    static const fuzz::Target* t = fuzz::findTarget(HALVORINE_FUZZ_TARGET);
    return t;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!target()) {
        std::fprintf(stderr, "no fuzz target %s\n", HALVORINE_FUZZ_TARGET);
        std::abort();
    }
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    target()->run(data, size);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    using fuzz::HEADER_SIZE;
    using fuzz::RECORD_SIZE;
    using fuzz::SECTOR_SIZE;
    std::minstd_rand rng(seed);
    const size_t records = size >= HEADER_SIZE ? (size - HEADER_SIZE) / RECORD_SIZE : 0;
    if (!target()->sparseImage || records == 0 || rng() % 8 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t pick = HEADER_SIZE + (rng() % records) * RECORD_SIZE;
    const unsigned kind = rng() % 32;
    if (kind < 26) {
        // The sector's bytes, its size kept (a shorter result leaves the old tail).
        LLVMFuzzerMutate(data + pick + 4, SECTOR_SIZE, SECTOR_SIZE);
    } else if (kind < 28) {
        LLVMFuzzerMutate(data + pick, 4, 4);
    } else if (kind < 30) {
        LLVMFuzzerMutate(data, HEADER_SIZE, HEADER_SIZE);
    } else if (size + RECORD_SIZE <= maxSize && (size - HEADER_SIZE) % RECORD_SIZE == 0) {
        // A copy of a sector placed elsewhere: structures that repeat (FAT copies, MFT
        // mirrors, boot-sector backups, chained records) appear in new places.
        std::memmove(data + size, data + pick, RECORD_SIZE);
        quint32 sector = fuzz::le32(data + size) + quint32(rng() % 64) - 32;
        if (rng() % 4 == 0)
            sector = quint32(rng() % 4096);
        for (int i = 0; i < 4; ++i)
            data[size + i] = uint8_t(sector >> (8 * i));
        size += RECORD_SIZE;
    } else {
        LLVMFuzzerMutate(data + pick + 4, SECTOR_SIZE, SECTOR_SIZE);
    }
    return size;
}
