// Sorting one render queue: SortEntriesByKey64 over 10,000 queue entries beside std::sort of
// the same bare 64-bit keys (the floor any entry sort is measured against).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "client/renderer/core/RenderQueue.h"

namespace {

// Both benchmarks sort the same pseudo-random keys, restored before each pass with the clock
// paused, because a sort leaves its input ordered and the next pass would otherwise time sorted
// data. Rates are reported in keys per second, so the two results compare directly.
constexpr size_t kEntries = 10000;

std::vector<uint64_t> Keys() {
    // The fixed seed makes each call return the same sequence, which is what gives both benchmarks
    // equal input.
    std::mt19937_64 random(20261227);
    std::vector<uint64_t> keys(kEntries);
    for (uint64_t& k : keys) k = random();
    return keys;
}

void BM_SortEntriesByKey64(benchmark::State& state) {
    const std::vector<uint64_t> keys = Keys();
    std::vector<mrv::RenderQueueEntry> entries(kEntries);
    for (auto _ : state) {
        state.PauseTiming();
        // Only the key is rewritten; the other fields stay as they are, but the sort still has to
        // carry them along.
        for (size_t i = 0; i < kEntries; ++i) entries[i].key = keys[i];
        state.ResumeTiming();
        mrv::SortEntriesByKey64(entries.data(), entries.data() + entries.size());
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kEntries));
}
BENCHMARK(BM_SortEntriesByKey64);

void BM_StdSortBareKeys(benchmark::State& state) {
    const std::vector<uint64_t> keys = Keys();
    std::vector<uint64_t> sorted(kEntries);
    for (auto _ : state) {
        state.PauseTiming();
        // The vector already has the right size, so this copies into existing storage.
        sorted = keys;
        state.ResumeTiming();
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kEntries));
}
BENCHMARK(BM_StdSortBareKeys);

}  // namespace

BENCHMARK_MAIN();
