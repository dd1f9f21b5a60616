// Particle systems and the manager's per-frame slices: registration, emitter and effector
// upkeep, the 64-slot system pool with its heap fall-back, system selection by material, the
// jobs Update posts over a real pool (and a stopping one), and every system simulated once.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/particles/ParticleSystemPool.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

// Drives ParticleSystem, ParticleManager and the system pool directly, with small hand-made
// inputs. Fill writes default definitions into the manager's table and compiles them, because a
// system adds no emitter or effector before that. Point makes the shared source an emitter or
// effector is tied to, and the three constants here are the corners passed for each emitter.
// Systems enter the manager's list when constructed and leave it when destroyed, so each test
// declares the manager before its systems. The system pool is shared by the whole process, so the
// pool test must leave it empty and at 64 slots.
constexpr float kA[3] = {0.0f, 0.0f, 0.0f};
constexpr float kB[3] = {1.0f, 0.0f, 0.0f};
constexpr float kC[3] = {0.0f, 0.0f, 1.0f};

// n emitter definitions with the given material indices and k effector definitions.
void Fill(ParticleManager& manager, const std::vector<int32_t>& materials, size_t k = 1)
{
    // An assertion that fails in here returns from Fill alone and the calling test goes on; gtest
    // allows ASSERT only in functions that return void.
    ParticleDefinitionTable& t = manager.Table();
    const size_t n = materials.size();
    // One entry more than asked for, because the compile step leaves out the last entry of each
    // table.
    ASSERT_TRUE(t.emitterEntries.Resize(n + 1, kArrayReallocate));
    ParticleDefinition::SetDefaults(t.emitterEntries.Data(), n + 1);
    for (size_t i = 0; i < n; ++i) t.emitterEntries[i].materialIndex = materials[i];
    ASSERT_TRUE(t.effectorEntries.Resize(k + 1, kArrayReallocate));
    // Three different components let the rotation test tell which axis ended up where. The extra
    // last entry gets no force.
    for (size_t i = 0; i < k; ++i) {
        t.effectorEntries[i].force[0] = 1.0f;
        t.effectorEntries[i].force[1] = 2.0f;
        t.effectorEntries[i].force[2] = 3.0f;
    }
    // The bounds count only the usable entries: with n = 3 the ids 0 to 2 are valid and entry 3
    // lies outside.
    t.emitterIdBound = uint32_t(n);
    t.effectorIdBound = uint32_t(k);
    manager.CompileDefinitions();
}

// Each call makes a new source, so two points with the same id still count as different emitters.
// The caller holds the only reference at first, which the use_count checks build on.
std::shared_ptr<ModelParticlePoint> Point(uint32_t id, uint8_t kind = ModelParticlePoint::kEmitter)
{
    auto p = std::make_shared<ModelParticlePoint>();
    p->kind = kind;
    p->id = id;
    return p;
}

TEST(ParticleSystems, RegisterOnceRemoveByLastAndKeepEmitterOrderOnErase)
{
    ParticleManager manager(1024, nullptr);
    Fill(manager, {-1, -1, -1});
    auto a = std::make_unique<ParticleSystem>(&manager);
    auto b = std::make_unique<ParticleSystem>(&manager);
    auto c = std::make_unique<ParticleSystem>(&manager);
    // The constructor has already registered b, so this second call must change nothing.
    manager.Register(b.get());
    EXPECT_EQ(manager.Systems(), (std::vector<ParticleSystem*>{a.get(), b.get(), c.get()})) << "one entry per address";
    ParticleSystem* first = a.get();
    a.reset();
    // Removal moves the last entry into the gap: a, b, c becomes c, b. Code that walks this list
    // can't count on creation order.
    EXPECT_EQ(manager.Systems(), (std::vector<ParticleSystem*>{c.get(), b.get()})) << "the last takes its place";
    (void)first;

    std::shared_ptr<ModelParticlePoint> points[3] = {Point(0), Point(1), Point(2)};
    for (auto& p : points) b->AddOrUpdateEmitter(p, kA, kB, kC, false, false);
    EXPECT_EQ(b->materialsChanged, 1);
    ASSERT_EQ(b->emitters.Size(), 3u);
    // The particle sits in the third emitter, which has to move from index 2 to 1 when the middle
    // one goes.
    b->emitters[2].particles.PushBack(Particle{});
    b->RemoveEmittersExcept({points[0], points[2]});
    ASSERT_EQ(b->emitters.Size(), 2u);
    EXPECT_EQ(b->emitters[0].source, points[0]);
    EXPECT_EQ(b->emitters[1].source, points[2]) << "the order of the kept ones stays";
    EXPECT_EQ(b->emitters[1].particles.Size(), 1u) << "with its particles";
    // Only the local array still refers to the removed point, so the erased emitter has dropped
    // its reference.
    EXPECT_EQ(points[1].use_count(), 1);
    b->RemoveEmittersExcept({});
    EXPECT_TRUE(b->emitters.Empty()) << "an empty list empties the system";
}

TEST(ParticleSystems, EmittersPastTheInlineFourDoubleTheListAndKeepTheirSourcesAndParticles)
{
    ParticleManager manager(1024, nullptr);
    // Nine definitions make the ids 0 to 8 valid, so no add below is turned away for its id.
    Fill(manager, std::vector<int32_t>(9, -1));
    ParticleSystem system(&manager);
    std::vector<std::shared_ptr<ModelParticlePoint>> points;
    for (uint32_t i = 0; i < 9; ++i) points.push_back(Point(i));
    // The fifth emitter takes the capacity from 4 to 8 and the ninth from 8 to 16; both steps move
    // the emitters already there.
    const size_t capacities[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (size_t i = 0; i < points.size(); ++i) {
        system.AddOrUpdateEmitter(points[i], kA, kB, kC, false, false);
        system.emitters[i].particles.PushBack(Particle{});
        // The size differs for each emitter (2 for the first, 10 for the ninth), so particles that
        // land in the wrong emitter show up.
        system.emitters[i].particles[0].size = float(i) + 2.0f;
        EXPECT_EQ(system.emitters.Capacity(), capacities[i]) << "after emitter " << i;
    }
    ASSERT_EQ(system.emitters.Size(), 9u);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(system.emitters[i].source, points[i]) << "emitter " << i << " moved in order";
        // The back pointer has to survive the move to new storage.
        EXPECT_EQ(system.emitters[i].system, &system);
        ASSERT_EQ(system.emitters[i].particles.Size(), 1u);
        EXPECT_EQ(system.emitters[i].particles[0].size, float(i) + 2.0f) << "its particles came along";
        // The two references are the one in points and the one in the emitter.
        EXPECT_EQ(points[i].use_count(), 2) << "one reference moved, none copied";
    }
}

TEST(ParticleSystems, NothingIsAddedBeforeCompilingOrForAnIdBeyondTheTables)
{
    ParticleManager manager(1024, nullptr);
    ParticleSystem system(&manager);
    auto p = Point(0);
    const float rows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Nothing has been compiled yet, so even id 0 has no definition to use.
    system.AddOrUpdateEmitter(p, kA, kB, kC, false, false);
    system.AddOrUpdateEffector(Point(0, ModelParticlePoint::kEffector), kA, rows);
    EXPECT_TRUE(system.emitters.Empty());
    EXPECT_TRUE(system.effectors.empty());
    // Two emitter definitions and one effector definition make 2 and 1 the first ids out of range.
    Fill(manager, {-1, -1}, 1);
    system.AddOrUpdateEmitter(Point(2), kA, kB, kC, false, false);
    system.AddOrUpdateEffector(Point(1, ModelParticlePoint::kEffector), kA, rows);
    EXPECT_TRUE(system.emitters.Empty()) << "emitter id 2 of 2 definitions";
    EXPECT_TRUE(system.effectors.empty()) << "effector id 1 of 1";
    // The first call stops emission and the second, for the same source, passes false: it must
    // find the existing emitter and leave the flag set.
    system.AddOrUpdateEmitter(p, kA, kB, kC, true, false);
    system.AddOrUpdateEmitter(p, kA, kB, kC, false, false);
    ASSERT_EQ(system.emitters.Size(), 1u);
    EXPECT_EQ(system.emitters[0].emissionStopped, 1) << "never cleared by a later update";
}

TEST(ParticleSystems, EffectorForcesAreRowVectorTimesRotationAndAHiddenEmitterIsSimulatedNotCounted)
{
    ParticleManager manager(1024, nullptr);
    Fill(manager, {-1});
    ParticleSystem system(&manager);
    auto x = Point(0, ModelParticlePoint::kEffector);
    // A quarter turn about y: rows (0, 0, -1), (0, 1, 0), (1, 0, 0).
    const float rows[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    const float at[3] = {4, 5, 6};
    system.AddOrUpdateEffector(x, at, rows);
    // The same source again updates its effector; a second entry would apply the force twice.
    system.AddOrUpdateEffector(x, at, rows);
    ASSERT_EQ(system.effectors.size(), 1u);
    // (1, 2, 3) x rows = (3, 2, -1).
    EXPECT_EQ(system.effectors[0].force[0], 3.0f);
    EXPECT_EQ(system.effectors[0].force[1], 2.0f);
    EXPECT_EQ(system.effectors[0].force[2], -1.0f);
    EXPECT_EQ(system.effectors[0].position[2], 6.0f);

    auto hidden = Point(0);
    // The last argument hides the emitter, which the count, the box and Translate then leave out.
    system.AddOrUpdateEmitter(hidden, kA, kB, kC, false, true);
    // The reference stays valid because the later update finds the same source and adds nothing; a
    // new emitter could move the list.
    ParticleEmitter& e = system.emitters[0];
    Particle p{};
    // Far longer than the 0.02 step, so the particle is still alive when its age is read.
    p.lifetime = 10.0f;
    p.size = 2.0f;
    e.particles.PushBack(p);
    system.Simulate(0.02f);
    EXPECT_EQ(e.particles[0].age, 0.02f) << "simulated";
    EXPECT_EQ(system.particleCount, 0) << "but left out of the count";
    // A minimum above the maximum is the empty box, as no counted emitter has widened it.
    EXPECT_GT(system.boundsMin[0], system.boundsMax[0]) << "and of the box";

    const float offset[3] = {10, 0, 0};
    system.Translate(offset);
    EXPECT_EQ(e.particles[0].position[0], 0.0f) << "an excluded emitter does not move";
    system.AddOrUpdateEmitter(hidden, kA, kB, kC, false, false);
    // Cleared by hand, so that the 1 read below can only come from Translate.
    e.dirty = 0;
    system.Translate(offset);
    EXPECT_EQ(e.particles[0].position[0], 10.0f);
    // Corner 1 was passed as kB with x = 1, and the offset of 10 makes it 11.
    EXPECT_EQ(e.corners[1][0], 11.0f);
    EXPECT_EQ(e.dirty, 1);
}

TEST(ParticleSystems, SixtyFourSystemsComeFromThePoolTheNextFromTheHeapAndAResetWaitsForAnEmptyPool)
{
    ParticleManager manager(1024, nullptr);
    Fill(manager, {-1});
    const size_t before = ParticleSystemPoolInUse();
    // The counts below are absolute, so a system left over from another test would make them all
    // wrong.
    ASSERT_EQ(before, 0u);
    std::vector<std::unique_ptr<ParticleSystemList>> lists;
    for (int i = 0; i < 65; ++i) {
        lists.push_back(std::make_unique<ParticleSystemList>());
        // An empty list has no system to offer, so each call creates one and returns its index 0.
        EXPECT_EQ(SelectParticleSystem(manager, *lists.back(), *Point(0)), 0u);
    }
    EXPECT_EQ(ParticleSystemPoolInUse(), 64u);
    EXPECT_EQ(lists[63]->handles[0].marker, 0);
    // The bits above the low byte of the marker tell a heap system from a pooled one, whose marker
    // is 0.
    EXPECT_EQ(lists[64]->handles[0].marker >> 8, 1) << "the 65th is a heap one";
    EXPECT_EQ(manager.Systems().size(), 65u);
    lists[64].reset();
    EXPECT_EQ(ParticleSystemPoolInUse(), 64u) << "its release deleted it";
    EXPECT_EQ(manager.Systems().size(), 64u);
    lists[10].reset();
    EXPECT_EQ(ParticleSystemPoolInUse(), 63u);
    ParticleSystemList again;
    SelectParticleSystem(manager, again, *Point(0));
    EXPECT_EQ(again.handles[0].marker, 0) << "the freed slot is taken again";
    // The arguments are the slot count and the alignment. The reset is refused while a slot is
    // taken, since the systems in it would lose their storage.
    EXPECT_FALSE(ResetRenderablePool(8, 16)) << "systems live in the pool";
    EXPECT_EQ(ParticleSystemPoolCapacity(), 64u);
    lists.clear();
    // This list holds a slot as well, so clearing the others is not enough to empty the pool.
    again.Clear();
    EXPECT_EQ(ParticleSystemPoolInUse(), 0u);
    EXPECT_TRUE(manager.Systems().empty());

    // A reset pool of 8: the ninth system is a heap one; then back to 64.
    EXPECT_FALSE(ResetRenderablePool(8, 24)) << "not a power of two";
    ASSERT_TRUE(ResetRenderablePool(8, 64));
    EXPECT_EQ(ParticleSystemPoolCapacity(), 8u);
    for (int i = 0; i < 9; ++i) {
        lists.push_back(std::make_unique<ParticleSystemList>());
        SelectParticleSystem(manager, *lists.back(), *Point(0));
        if (i < 8) {
            // Pooled addresses must be multiples of the 64 asked for. The ninth system is left out
            // because it doesn't come from the pool.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(lists.back()->handles[0].system) % 64, 0u) << i;
        }
    }
    EXPECT_EQ(ParticleSystemPoolInUse(), 8u);
    EXPECT_EQ(lists[8]->handles[0].marker >> 8, 1);
    lists.clear();
    // Puts back the 64 slots other tests in this process start from; the lists are cleared first
    // because a pool in use refuses a reset.
    ASSERT_TRUE(ResetRenderablePool(64, 16));
    EXPECT_EQ(ParticleSystemPoolCapacity(), 64u);
}

TEST(ParticleSystems, SelectionTakesTheSourcesSystemThenTheFirstEmptyOrCompatibleOne)
{
    MaterialTable materials;
    MaterialRecord layered;
    layered.valid = 1;
    layered.twoLevel = 1;
    MaterialRecord plain;
    plain.valid = 1;
    MaterialRecord mapped = plain;
    mapped.value100 = 3;  // viewport map index
    // The record index is the material index given to Fill, so definition i uses record i. Records
    // 1 and 3 are equal, which lets their emitters share a system.
    materials.Records() = {layered, plain, mapped, plain};
    ParticleManager manager(1024, nullptr);
    manager.SetSource(nullptr, nullptr, &materials);
    Fill(manager, {0, 1, 2, 3});
    ParticleSystemList list;
    // Selecting only finds or creates a system. The emitter has to be added before the next
    // selection, which compares against what the systems already hold.
    auto add = [&](const std::shared_ptr<ModelParticlePoint>& p) {
        const size_t i = SelectParticleSystem(manager, list, *p);
        list[i]->AddOrUpdateEmitter(p, kA, kB, kC, false, false);
        return i;
    };
    auto layeredPoint = Point(0), plainPoint = Point(1), mappedPoint = Point(2), plainAgain = Point(3);
    EXPECT_EQ(add(layeredPoint), 0u);
    EXPECT_EQ(add(plainPoint), 1u) << "the layered byte differs";
    EXPECT_EQ(add(mappedPoint), 2u) << "the viewport map index differs";
    EXPECT_EQ(add(plainAgain), 1u) << "compatible with system 1";
    EXPECT_EQ(add(layeredPoint), 0u) << "the source's own system";
    list[0]->RemoveEmittersExcept({});
    // This is a new point whose material suits system 1, yet system 0, now empty, comes first in
    // the list.
    EXPECT_EQ(add(Point(1)), 0u) << "an empty system earlier in the list wins";
    EXPECT_EQ(list.Size(), 3u);
}

TEST(ParticleManagerSlices, JobsAndSlicesForEachSystemCount)
{
    struct Case {
        size_t n, slice, jobs;
    };
    // With 4 workers and 10 systems the slice is 10 / 4 = 2, so 3 jobs take 6 systems and 4 are
    // left for the caller. With 3 systems, 2 jobs take one each and the caller has the third.
    for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{3, 1, 2}, Case{4, 1, 3}, Case{5, 1, 3}, Case{10, 2, 3}}) {
        size_t slice = 0, jobs = 0;
        ParticleManager::Slices(c.n, 4, slice, jobs);
        EXPECT_EQ(slice, c.slice) << c.n;
        EXPECT_EQ(jobs, c.jobs) << c.n;
    }
    // A small count is raised, so the tests below ask WorkerCount for W instead of using the 2
    // given to the pool.
    EXPECT_EQ(ParticleManager::WorkerCountFor(2), 4);
    EXPECT_EQ(ParticleManager::WorkerCountFor(16), 16);
}

// Systems with one emitter each; the emitter's step count tells how often it was simulated.
struct Population {
    // Fills and compiles the manager's definitions afresh on each construction, so one manager can
    // serve several populations in turn. The systems leave the manager when the population dies,
    // which must happen before the manager does.
    Population(ParticleManager& manager, size_t n)
    {
        Fill(manager, {-1});
        for (size_t i = 0; i < n; ++i) {
            systems.push_back(std::make_unique<ParticleSystem>(&manager));
            points.push_back(Point(0));
            systems.back()->AddOrUpdateEmitter(points.back(), kA, kB, kC, true, false);
        }
    }
    std::vector<int32_t> Steps() const
    {
        // Reads the first emitter of each system, which the constructor has put there.
        std::vector<int32_t> steps;
        for (const auto& s : systems) steps.push_back(s->emitters[0].stepCount);
        return steps;
    }
    std::vector<std::unique_ptr<ParticleSystem>> systems;
    std::vector<std::shared_ptr<ModelParticlePoint>> points;
};

TEST(ParticleManagerUpdate, EverySystemIsSimulatedOncePerUpdateOverThePool)
{
    ThreadPool pool(2, "ImmediateTP");
    ParticleManager manager(1024, &pool);
    const int32_t w = manager.WorkerCount();
    // The counts cover no work, a lone system for the caller, one system for each worker, and two
    // cases with a remainder.
    for (size_t n : {size_t(0), size_t(1), size_t(w), size_t(w + 1), size_t(3 * w + 2)}) {
        Population population(manager, n);
        for (int frame = 0; frame < 3; ++frame) manager.Update(0.02f);
        // After three frames each count must be 3: a skipped system would show less and one in two
        // slices more.
        EXPECT_EQ(population.Steps(), std::vector<int32_t>(n, 3)) << n << " systems";
        EXPECT_EQ(manager.LastJobCount(), n == 0 ? 0u : std::min<size_t>(size_t(w), n) - 1);
    }
}

// The future list has min(W, capacity) - 1 entries: a manager made for fewer systems than
// workers posts no more jobs than that, and the caller simulates the rest.
TEST(ParticleManagerUpdate, AManagerWithFewerFuturesThanWorkersPostsOnlyThatMany)
{
    ThreadPool pool(2, "ImmediateTP");
    for (size_t capacity : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
        ParticleManager manager(capacity, &pool);
        const size_t w = size_t(manager.WorkerCount());
        ASSERT_GT(w, capacity);
        // More systems than workers, so only the length of the future list can hold the job count
        // below W - 1.
        Population population(manager, 2 * w + 1);
        manager.Update(0.02f);
        EXPECT_EQ(manager.LastJobCount(), capacity == 0 ? 0u : capacity - 1) << "capacity " << capacity;
        EXPECT_EQ(population.Steps(), std::vector<int32_t>(2 * w + 1, 1)) << "capacity " << capacity;
    }
}

TEST(ParticleManagerUpdate, ASliceTheStoppingPoolRefusesRunsOnTheCaller)
{
    ThreadPool pool(2, "ImmediateTP");
    // Stopped before the manager exists, so the pool is already stopping when Update tries to
    // post.
    pool.Stop();
    ParticleManager manager(1024, &pool);
    // Twice as many systems as workers gives slices of two, so a refused job that was dropped
    // would leave two systems at step 0.
    Population population(manager, size_t(2 * manager.WorkerCount()));
    manager.Update(0.02f);
    EXPECT_EQ(population.Steps(), std::vector<int32_t>(population.systems.size(), 1));
}

TEST(ParticleManagerUpdate, WithoutDefinitionsOrMaterialsUpdateStillSimulatesAndNeverCompiles)
{
    MaterialTable materials;
    ParticleManager manager(1024, nullptr);
    // There is no store or archive and the material table holds no record, so the conditions for
    // compiling are never met.
    manager.SetSource(nullptr, nullptr, &materials);
    ParticleSystem system(&manager);
    for (int i = 0; i < 3; ++i) manager.Update(0.02f);
    EXPECT_EQ(manager.CompileCount(), 0u);
    EXPECT_FALSE(manager.Compiled());
}

}  // namespace
}  // namespace mrv
