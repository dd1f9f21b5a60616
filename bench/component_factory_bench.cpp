// Creating and releasing one component through the factory (a pool slot) beside the same class
// made with std::make_shared (a heap block), for a text (type 4) and a button (type 10); and a
// batch of 1000 live at once, released together.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/Components.h"

namespace {

mrv::ClientApp* const kClient = nullptr;

void FactoryCreateRelease(benchmark::State& state)
{
    const auto type = uint32_t(state.range(0));
    for (auto _ : state) {
        std::shared_ptr<mrv::Component> made;
        mrv::ComponentFactory::Create(made, &kClient, nullptr, type, 0);
        benchmark::DoNotOptimize(made.get());
    }
}
BENCHMARK(FactoryCreateRelease)->Arg(4)->Arg(10);

template <typename T>
void HeapCreateRelease(benchmark::State& state)
{
    for (auto _ : state) {
        std::shared_ptr<mrv::Component> made = std::make_shared<T>(nullptr, uint16_t(0));
        benchmark::DoNotOptimize(made.get());
    }
}
BENCHMARK(HeapCreateRelease<mrv::TextComponent>);
BENCHMARK(HeapCreateRelease<mrv::ButtonComponent>);

void FactoryBatch(benchmark::State& state)
{
    std::vector<std::shared_ptr<mrv::Component>> live(1000);
    for (auto _ : state) {
        for (auto& slot : live) mrv::ComponentFactory::Create(slot, &kClient, nullptr, 10, 0);
        for (auto& slot : live) slot.reset();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(live.size()));
}
BENCHMARK(FactoryBatch);

void HeapBatch(benchmark::State& state)
{
    std::vector<std::shared_ptr<mrv::Component>> live(1000);
    for (auto _ : state) {
        for (auto& slot : live) slot = std::make_shared<mrv::ButtonComponent>(nullptr, uint16_t(0));
        for (auto& slot : live) slot.reset();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(live.size()));
}
BENCHMARK(HeapBatch);

}  // namespace

BENCHMARK_MAIN();
