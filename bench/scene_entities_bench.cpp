// Take and release of a pooled animator, a pooled shared model and a pooled particle system
// beside the same objects on the heap, with 1 and 64 objects held meanwhile, and one ticket
// through the tick table (register, mark done, ask in the next tick, remove).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "client/animation/Animator.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/assets/EntityPools.h"

namespace {

// Each pair of benchmarks creates and releases the same kind of object, once through its pool and
// once through the heap. A pass first fills all the holders and then empties them, so with an
// argument of 64 there are 64 objects alive at once and the pool cannot serve the pass by handing
// one object out again and again. Items are counted per object, which makes the runs with 1 and 64
// comparable. The ticket benchmark stands apart and drives the process-wide tick table.
void PooledAnimator(benchmark::State& state) {
    std::vector<mrv::PooledUnique<mrv::AnimatorState>> held(size_t(state.range(0)));
    for (auto _ : state) {
        for (auto& h : held) mrv::CreatePooledAnimator(h);
        for (auto& h : held) h.reset();
    }
    // One item is one create and release: 10 passes with 64 holders count as 640.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(PooledAnimator)->Arg(1)->Arg(64);

void HeapAnimator(benchmark::State& state) {
    std::vector<std::unique_ptr<mrv::AnimatorState>> held(size_t(state.range(0)));
    for (auto _ : state) {
        // Held through the base type, as in the pooled version, so the release also goes through
        // AnimatorState.
        for (auto& h : held) h = std::make_unique<mrv::Animator>();
        for (auto& h : held) h.reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(HeapAnimator)->Arg(1)->Arg(64);

void PooledModel(benchmark::State& state) {
    std::vector<std::shared_ptr<mrv::Model>> held(size_t(state.range(0)));
    for (auto _ : state) {
        for (auto& h : held) h = mrv::CreatePooledModel();
        for (auto& h : held) h.reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(PooledModel)->Arg(1)->Arg(64);

void HeapModel(benchmark::State& state) {
    std::vector<std::shared_ptr<mrv::Model>> held(size_t(state.range(0)));
    for (auto _ : state) {
        // make_shared puts the object and its reference counts in one heap allocation.
        for (auto& h : held) h = std::make_shared<mrv::Model>();
        for (auto& h : held) h.reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(HeapModel)->Arg(1)->Arg(64);

void PooledRenderable(benchmark::State& state) {
    // Declared before the holders so that it is destroyed after them.
    mrv::ParticleManager manager(1024, nullptr);
    const mrv::ModelParticlePoint point;
    std::vector<mrv::ParticleSystemList> held(size_t(state.range(0)));
    for (auto _ : state) {
        for (auto& h : held) mrv::SelectParticleSystem(manager, h, point);
        for (auto& h : held) h.Clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(PooledRenderable)->Arg(1)->Arg(64);

void HeapRenderable(benchmark::State& state) {
    // The systems are given this manager's address, so it must outlive them; being declared first,
    // it is destroyed last.
    mrv::ParticleManager manager(1024, nullptr);
    std::vector<std::unique_ptr<mrv::ParticleSystem>> held(size_t(state.range(0)));
    for (auto _ : state) {
        for (auto& h : held) h = std::make_unique<mrv::ParticleSystem>(&manager);
        for (auto& h : held) h.reset();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(HeapRenderable)->Arg(1)->Arg(64);

void TicketRoundTrip(benchmark::State& state) {
    // The table is installed and destroyed within each call, since the library may run this
    // function more than once.
    mrv::TickSyncTable::Install(new mrv::TickSyncTable());
    mrv::TickSyncTable* table = mrv::TickSyncTable::Instance();
    table->SetCurrentTick(1);
    // Starts at the table's current tick. The increment in the loop comes before the call, so the
    // first pass asks with 2, after the table has advanced.
    uint32_t frame = 1;
    for (auto _ : state) {
        mrv::TickTicket ticket(0);
        mrv::TickSyncTable::AddTicketNow(ticket);
        ticket.MarkDone(true);
        // The ticket is marked done before the tick advances, so the question below is asked in a
        // later tick than the one it was registered in.
        table->AdvanceTick();
        benchmark::DoNotOptimize(mrv::TickSyncTable::IsTicketReady(ticket, ++frame));
        // Every add is paired with a remove before the ticket goes out of scope, so registrations
        // do not pile up over the passes.
        mrv::TickSyncTable::RemoveTicket(ticket);
    }
    mrv::TickSyncTable::DestroyInstance();
}
BENCHMARK(TicketRoundTrip);

}  // namespace

BENCHMARK_MAIN();
