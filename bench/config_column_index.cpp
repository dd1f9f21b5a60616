// DbColumnIndex::Find of integer keys in a sub-index of 10,000 keys, beside std::lower_bound
// over a sorted std::vector<int32_t> of the same keys, both over the same lookup sequence (four
// in five keys present).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "client/config/records/DbColumnIndex.h"
#include "client/values/ValueKind.h"

namespace {

// Encodes 10,000 integer keys as index bytes in shuffled order, and keeps the same keys in a
// sorted vector. Both benchmarks take this data from one lazily built static and walk the same
// 4,096 lookups in a circle, one through DbColumnIndex and one through a binary search.
constexpr int32_t kKeys = 10000;

void PutLeb128(std::vector<uint8_t>& out, uint32_t v)
{
    while (v >= 0x80) {
        // Low seven bits first, with the top bit set while more follow: 300 becomes AC 02. Zero
        // still writes one byte.
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

// Keys 3 x i - 15000, in shuffled file order, each with the one row i.
struct Data {
    std::vector<int32_t> sorted;
    std::vector<int32_t> lookups;
    mrv::PacketT file;

    Data()
    {
        mrv::CreateValueKinds();
        // A fixed seed repeats the same order and lookups on every run.
        std::mt19937 random(11);
        std::vector<int32_t> order(kKeys);
        for (int32_t i = 0; i < kKeys; ++i) order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), random);
        std::vector<uint8_t> bytes;
        PutLeb128(bytes, 1);
        bytes.push_back(0);
        PutLeb128(bytes, kKeys);
        for (int32_t i : order) {
            const uint32_t key = uint32_t(3 * i - 15000);
            // Keys are written most significant byte first in two's complement, so row 0, key
            // -15000, is FF FF C5 68.
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(key >> shift));
            PutLeb128(bytes, 1);
            PutLeb128(bytes, uint32_t(i));
            sorted.push_back(int32_t(key));
        }
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 4096; ++i) {
            const int32_t k = int32_t(random() % kKeys);
            // Every key is a multiple of 3, so adding 1 is certain to miss. That happens for 820
            // of the 4,096 lookups.
            lookups.push_back(3 * k - 15000 + (i % 5 == 0 ? 1 : 0));
        }
        file = mrv::PacketT(bytes.size());
        std::copy(bytes.begin(), bytes.end(), file.Data());
    }
};

Data& TheData()
{
    static Data data;
    return data;
}

void BM_ColumnIndexFind(benchmark::State& state)
{
    Data& d = TheData();
    const mrv::DbColumnIndex index(d.file);
    std::vector<mrv::Variant> keys(d.lookups.size());
    // The Variants are made before the loop, so their construction is not timed.
    for (size_t i = 0; i < keys.size(); ++i) keys[i].SetInt(d.lookups[i]);
    size_t at = 0;
    for (auto _ : state) {
        const std::vector<int32_t>& rows = index.Find(keys[at], 0);
        benchmark::DoNotOptimize(rows.data());
        // The mask wraps only because there are 4,096 lookups, a power of two; change both
        // together.
        at = (at + 1) & 4095;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ColumnIndexFind);

void BM_SortedVectorLowerBound(benchmark::State& state)
{
    Data& d = TheData();
    size_t at = 0;
    for (auto _ : state) {
        const int32_t key = d.lookups[at];
        const auto it = std::lower_bound(d.sorted.begin(), d.sorted.end(), key);
        // lower_bound returns an insertion point for an absent key, so the end test and then the
        // comparison decide whether it was found.
        const bool found = it != d.sorted.end() && *it == key;
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(it);
        at = (at + 1) & 4095;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SortedVectorLowerBound);

}  // namespace

BENCHMARK_MAIN();
