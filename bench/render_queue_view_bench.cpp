// One view render through a render queue set in steady state: 1,000 renderables file an entry
// each into the configured main-geometry queues, the pass prepares, and the queues are cleared
// by the next render. The counter reports how often a queue's storage moved after the first
// frame (the reserves from the configuration should leave it at 0).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"

namespace {

using namespace mrv;

class StaticItem final : public DrawItem {
public:
    void Release() override {}
    void Draw(SceneRenderer&, RenderItem&, RenderViewDesc&, int32_t, EffectBlockSet&) override {}
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }
};

// Files its one item (owned by the renderable, so the bench measures the set) per render.
class FilingRenderable final : public Renderable {
public:
    explicit FilingRenderable(int32_t queue) : Renderable(0), m_queue(queue) {}
    void Submit(RenderPassSlot* slots, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) override {
        RenderQueue& queue = slots[kPassMainGeometry].queues[m_queue];
        queue.PushBackGrow(RenderQueueEntry(queue.PackKey(1, uint16_t(m_queue), 7, 0), &m_item, this));
    }

private:
    StaticItem m_item;
    int32_t m_queue;
};

class PreparingPass final : public RenderPass {
public:
    PreparingPass() : RenderPass(kPassMainGeometry) {}
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}
};

void BM_RenderViewSteadyState(benchmark::State& state) {
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    RenderQueueSet set(&renderer, {{4, 1024, 2}, {5, 384, 2}}, 0, 1024);
    std::vector<std::unique_ptr<FilingRenderable>> renderables;
    for (int i = 0; i < 1000; ++i) {
        renderables.push_back(std::make_unique<FilingRenderable>(i % 3));
        set.AddRenderable(renderables.back().get());
    }
    PreparingPass pass;
    RenderViewDesc view;
    view.AddPass(&pass);
    set.RenderView(nullptr, view, nullptr, renderer.EffectBlocks(), false, 0);
    std::array<const void*, 3> storage{};
    for (int q = 0; q < 3; ++q) storage[size_t(q)] = set.Queue(kPassMainGeometry, q).entries.data();
    int64_t moves = 0;
    for (auto _ : state) {
        set.RenderView(nullptr, view, nullptr, renderer.EffectBlocks(), false, 0);
        for (int q = 0; q < 3; ++q) {
            const void* now = set.Queue(kPassMainGeometry, q).entries.data();
            if (now != storage[size_t(q)]) ++moves;
            storage[size_t(q)] = now;
        }
        benchmark::DoNotOptimize(set.Queue(kPassMainGeometry, 0).entries.data());
    }
    // The renderables (and their items) go before the set: its entries must not reach them then.
    for (int q = 0; q < 3; ++q) {
        for (RenderQueueEntry& entry : set.Queue(kPassMainGeometry, q).entries) entry.drawItem = nullptr;
    }
    state.counters["queue_moves"] = double(moves);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_RenderViewSteadyState);

}  // namespace

BENCHMARK_MAIN();
