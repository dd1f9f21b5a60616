// Binding the effect blocks of one draw: BindUsed over a program mask with eight bindable
// features beside a loop that tests all 106 bits of the same mask.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "bench/peer_ratio.h"
#include "hal/render/OGL/commands/RenderItem.h"

namespace {

using namespace mrv;

class CountingBlock final : public RendererEffectBlock {
public:
    explicit CountingBlock(uint64_t& count) : RendererEffectBlock(nullptr, nullptr), m_count(count) {}
    void Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL&) override { ++m_count; }
    uint64_t& m_count;
};

constexpr uint8_t kBound[8] = {3, 12, 40, 63, 64, 77, 90, 104};

struct Fixture {
    uint64_t count = 0;
    EffectBlockSet set{nullptr};
    EffectMask mask;
    RenderItem item;
    Fixture() {
        for (uint8_t i : kBound) {
            set.ReplaceBlockForTest(i, std::make_unique<CountingBlock>(count), true);
            set.SetEnabled(i, true);
            mask.Set(i);
        }
        for (uint8_t i : {7, 19, 20, 55}) mask.Set(i);  // plain features ride along
    }
};

// BindUsed against a loop testing every one of the 106 bits; vs_peer is the ratio.
void BM_BindUsedBesideAllBitLoop(benchmark::State& state) {
    Fixture f;
    // The blocks never touch the context or the program.
    auto& context = *reinterpret_cast<DeferredRenderContext_OGL*>(&f.item);
    auto& program = *reinterpret_cast<ShaderProgram_OGL*>(&f.item);
    const EffectMask active = f.set.ActiveMask();
    mrv::bench::RunBesidePeer(
        state, 1000, [&] { f.set.BindUsed(f.item, context, program, f.mask); },
        [&] {
            for (uint32_t i = 0; i < kEffectCount; ++i) {
                if (f.mask.Test(i) && active.Test(i)) {
                    f.set.GetBlock(static_cast<uint8_t>(i)).Bind(f.item, context, program);
                }
            }
        });
    benchmark::DoNotOptimize(f.count);
}

}  // namespace

BENCHMARK(BM_BindUsedBesideAllBitLoop)->UseManualTime();
BENCHMARK_MAIN();
