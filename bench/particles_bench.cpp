// ParticleSystem::Simulate over 4 emitters of 2000 particles (no effectors, no fades) beside a
// plain loop that ages, moves and swap-removes the same particles in one array; and
// ParticleManager::Update over 64 such systems beside simulating them in turn.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "core/thread/ThreadPool.h"

namespace {

using namespace mrv;

constexpr float kA[3] = {0.0f, 0.0f, 0.0f};
constexpr float kB[3] = {1.0f, 0.0f, 0.0f};
constexpr float kC[3] = {0.0f, 0.0f, 1.0f};
constexpr size_t kEmitters = 4;
constexpr size_t kParticles = 2000;

// Both benchmarks call this before they make any system, so the definitions are compiled by the
// time emitters are added.
void Compile(ParticleManager& manager)
{
    ParticleDefinitionTable& t = manager.Table();
    (void)t.emitterEntries.Resize(2, kArrayReallocate);
    ParticleDefinition::SetDefaults(t.emitterEntries.Data(), 2);
    (void)t.effectorEntries.Resize(2, kArrayReallocate);
    t.emitterIdBound = 1;
    t.effectorIdBound = 1;
    manager.CompileDefinitions();
}

// The lifetime is far beyond the simulated time, so no particle expires and every batch handles
// the same number. A step of 0.02 moves each one by 0.06 in x and 0.03 in y.
Particle Moving(size_t i)
{
    Particle p{};
    p.position[0] = float(i);
    p.direction[0] = 1.0f;
    p.direction[1] = 0.5f;
    p.speed = 3.0f;
    p.size = 2.0f;
    p.lifetime = 1e9f;
    return p;
}

// One system with 4 emitters of 2000 particles, 8000 in all. The points are kept so that Touch can
// hand the same ones in again.
struct Loaded {
    explicit Loaded(ParticleManager& manager) : system(&manager)
    {
        for (size_t e = 0; e < kEmitters; ++e) {
            auto point = std::make_shared<ModelParticlePoint>();
            points.push_back(point);
            system.AddOrUpdateEmitter(point, kA, kB, kC, true, false);
            // Indexing by e relies on each new point adding its emitter at the end of the list.
            for (size_t i = 0; i < kParticles; ++i) system.emitters[e].particles.PushBack(Moving(i));
        }
    }
    void Touch()
    {
        for (auto& p : points) system.AddOrUpdateEmitter(p, kA, kB, kC, true, false);
    }
    ParticleSystem system;
    std::vector<std::shared_ptr<ModelParticlePoint>> points;
};

void BM_SimulateBesidePlainLoop(benchmark::State& state)
{
    ParticleManager manager(1024, nullptr);
    Compile(manager);
    Loaded loaded(manager);
    // The peer's array holds copies of the system's particles, emitter after emitter.
    std::vector<Particle> flat;
    for (const ParticleEmitter& e : loaded.system.emitters) flat.insert(flat.end(), e.particles.begin(), e.particles.end());
    const float t = 0.02f;
    bench::RunBesidePeer(
        state, 20,
        [&] {
            // Touch is inside the timed body, so its cost counts as ours; the plain loop has no
            // such step.
            loaded.Touch();
            loaded.system.Simulate(t);
            benchmark::DoNotOptimize(loaded.system.particleCount);
        },
        [&] {
            for (size_t i = 0; i < flat.size();) {
                Particle& p = flat[i];
                p.age += t;
                if (p.age >= p.lifetime) {
                    p = flat.back();
                    flat.pop_back();
                    // The index stays put because the last particle now sits in this slot and has
                    // not been aged yet. With 5 particles and slot 1 expiring, particle 4 moves to
                    // slot 1 and is handled next.
                    continue;
                }
                const float s = p.speed * t;
                for (int c = 0; c < 3; ++c) p.position[c] += p.direction[c] * s;
                ++i;
            }
            benchmark::DoNotOptimize(flat.data());
        });
    state.counters["particles"] = double(loaded.system.particleCount);
}
BENCHMARK(BM_SimulateBesidePlainLoop)->UseManualTime()->Iterations(100);

void BM_UpdateBesideInTurn(benchmark::State& state)
{
    // Half the hardware threads, but at least 2: 16 give 8, and an unknown count, reported as 0,
    // gives 2.
    ThreadPool pool(int(std::max(2u, std::thread::hardware_concurrency() / 2)), "ImmediateTP");
    // Declared after the pool and before the systems, so it is destroyed before the pool it points
    // to and after the systems that were given its address.
    ParticleManager manager(1024, &pool);
    Compile(manager);
    std::vector<std::unique_ptr<Loaded>> systems;
    for (int i = 0; i < 64; ++i) systems.push_back(std::make_unique<Loaded>(manager));
    // Called in both bodies, so its cost weighs on both sides alike.
    auto touch = [&] {
        for (auto& s : systems) s->Touch();
    };
    bench::RunBesidePeer(
        state, 5,
        [&] {
            touch();
            manager.Update(0.02f);
        },
        [&] {
            touch();
            // These are the same 64 systems that Update works on, so both sides advance one shared
            // state, here one system after another on this thread.
            for (auto& s : systems) s->system.Simulate(0.02f);
        });
    state.counters["workers"] = double(manager.WorkerCount());
}
BENCHMARK(BM_UpdateBesideInTurn)->UseManualTime()->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
