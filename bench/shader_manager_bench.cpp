// A resident program request: ShaderManager::GetProgram over 200 resident keys beside a
// std::lower_bound over a sorted vector of the same 200 keys plus a shared_ptr copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "HalTestSupport.h"
#include "bench/peer_ratio.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/commands/HalGlobals.h"

namespace {

using namespace mrv;

// Fills a shader manager with a fixed set of keys, then times repeated requests against a binary
// search over the same entries. Both sides ask in the same order and end with their own shared
// pointer to the entry, so the lookups are what differs. The slot count is checked before and
// after the timing. The render device and HAL must be up before any benchmark runs, which is why
// main is written out here.
constexpr int kKeys = 200;

void BM_GetProgramBesideLowerBound(benchmark::State& state) {
    ShaderManager manager(kKeys);
    std::vector<std::array<uint64_t, 2>> masks(kKeys);
    std::vector<std::pair<uint64_t, ShaderProgramEntryPtr>> sorted;
    std::vector<uint64_t> requestKeys;  // the peer looks the keys up in our request order
    for (int i = 0; i < kKeys; ++i) {
        // The multiplier is odd, so the first words of all 200 masks differ even where the product
        // wraps at 64 bits.
        masks[size_t(i)] = {uint64_t(i) * 0x9e3779b97f4a7c15ull, uint64_t(i) & 0x3ff};
        // Program 0 has no texts in this build: resident entries without a GL compile each.
        ShaderProgramEntryPtr entry = manager.GetProgram(0, nullptr, masks[size_t(i)].data(), nullptr, 0, -1);
        requestKeys.push_back(ShaderRequestKey(masks[size_t(i)].data(), 0, 0));
        sorted.emplace_back(requestKeys.back(), entry);
    }
    // lower_bound needs this order. requestKeys keeps the creation order, so the searches do not
    // simply walk the vector from front to back.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two requests sharing a slot would leave fewer than 200 here.
    if (manager.SlotCount() != kKeys) {
        state.SkipWithError("the 200 keys are not resident");
        return;
    }
    int next = 0, peerNext = 0;
    mrv::bench::RunBesidePeer(
        state, 2000,
        [&] {
            ShaderProgramEntryPtr entry = manager.GetProgram(0, nullptr, masks[size_t(next)].data(), nullptr, 0, -1);
            benchmark::DoNotOptimize(entry);
            // Wraps from 199 to 0.
            next = next + 1 == kKeys ? 0 : next + 1;
        },
        [&] {
            const uint64_t key = requestKeys[size_t(peerNext)];
            auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                       [](const auto& slot, uint64_t k) { return slot.first < k; });
            // No end check is needed, because every key searched for was also put into the vector.
            ShaderProgramEntryPtr entry = it->second;
            benchmark::DoNotOptimize(entry);
            peerNext = peerNext + 1 == kKeys ? 0 : peerNext + 1;
        });
    // A count that moved away from 200 means the loop timed something other than plain hits.
    if (manager.SlotCount() != kKeys) state.SkipWithError("a request missed");
}

}  // namespace

// With manual time, the result is whatever time the benchmark body reports for each iteration, not
// the library's own clock.
BENCHMARK(BM_GetProgramBesideLowerBound)->UseManualTime();

int main(int argc, char** argv) {
    if (!test::InitHalTestProcess()) return 2;
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(false);
    if (!device) {
        std::fprintf(stderr, "no render device\n");
        return 1;
    }
    InitialiseRenderHAL(HalPoolSizes());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs before the device is released at the end of main.
    ShutdownRenderHAL();
    return 0;
}
