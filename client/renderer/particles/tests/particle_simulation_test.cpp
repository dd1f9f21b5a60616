// The emitter simulation of one system with every range pinned (min = max), so nothing depends
// on the generator's values: the 20 ms sub-steps, a frame of no time, stale emitters, the
// emission rate's steady count, the capped spawning, long directions, the spin's wrap, the
// level band and the effector cones. Expected values come from simulation_expected.py.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/ParticleEmitter.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/particles/RuntimeParticleDefinitions.h"

namespace mrv {
namespace {

#include "client/renderer/particles/tests/simulation_expected.inc"

// Drives whole particle systems through small, fully determined scenes and compares the particles
// with precomputed constants. A test shapes raw definitions in the manager's tables, compiles
// them, builds a ParticleSystem on that manager, registers emitters by source point and triangle,
// and then calls Simulate. Many tests also push particles straight into an emitter, so that one
// rule can be watched apart from spawning. The three corners here form the usual emitter triangle,
// a right triangle in the plane y = 0 where x + z stays at or below 1.
constexpr float kA[3] = {0.0f, 0.0f, 0.0f};
constexpr float kB[3] = {1.0f, 0.0f, 0.0f};
constexpr float kC[3] = {0.0f, 0.0f, 1.0f};
constexpr float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// A manager without a pool whose tables hold n emitter and k effector definitions, each
// shaped by the callers before Compile.
struct Definitions {
    // Both tables get one entry more than their id bound, so n = 1 makes two emitter entries with
    // the bound at 1. The checks are EXPECT because gtest's ASSERT macros return from the function
    // and cannot be used in a constructor.
    explicit Definitions(size_t n, size_t k = 1) : manager(1024, nullptr)
    {
        ParticleDefinitionTable& t = manager.Table();
        EXPECT_TRUE(t.emitterEntries.Resize(n + 1, kArrayReallocate));
        ParticleDefinition::SetDefaults(t.emitterEntries.Data(), n + 1);
        EXPECT_TRUE(t.effectorEntries.Resize(k + 1, kArrayReallocate));
        t.emitterIdBound = uint32_t(n);
        t.effectorIdBound = uint32_t(k);
    }
    ParticleEmitterDefinition& Emitter(size_t i) { return manager.Table().emitterEntries[i]; }
    ParticleEffectorDefinition& Effector(size_t i) { return manager.Table().effectorEntries[i]; }
    // Has to run after the last change to the raw entries and before the simulation, which works
    // from the compiled definitions.
    void Compile() { manager.CompileDefinitions(); }

    // Systems hold a pointer to this manager, so a test declares its Definitions before its
    // ParticleSystem; locals are destroyed in reverse order and the manager goes last.
    ParticleManager manager;
};

// The id picks the definition, matching the index given to Emitter() or Effector(). The caller's
// shared_ptr also identifies the emitter: passing the same point again refreshes it.
std::shared_ptr<ModelParticlePoint> Point(uint32_t id, uint8_t kind = ModelParticlePoint::kEmitter)
{
    auto p = std::make_shared<ModelParticlePoint>();
    p->kind = kind;
    p->id = id;
    return p;
}

// Points along +x, so travel shows up in position[0] alone. The default lifetime of 100 s far
// outlasts the fractions of a second simulated with it, so such a particle cannot die of age
// midway.
Particle Resting(float x, float y, float z, float lifetime = 100.0f)
{
    Particle p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.direction[0] = 1.0f;
    p.lifetime = lifetime;
    p.size = 2.0f;
    return p;
}

void SetIds(Array<uint32_t>& list, std::initializer_list<uint32_t> ids)
{
    // A failed ASSERT leaves only this helper; the calling test would carry on.
    ASSERT_TRUE(list.Resize(ids.size(), kArrayReallocate));
    size_t i = 0;
    for (uint32_t id : ids) list[i++] = id;
}

TEST(ParticleSimulation, AFrameRunsInTwentyMillisecondSubStepsAndNoTimeMovesNothing)
{
    Definitions defs(1);
    defs.Emitter(0).targetSpeed = 5243;
    defs.Emitter(0).lifetime[1] = 500;
    defs.Compile();
    ASSERT_FLOAT_EQ(defs.manager.EmitterDefinitions()[0].speedRate, kTargetSpeedRate);
    ParticleSystem system(&defs.manager);
    auto point = Point(0);
    system.AddOrUpdateEmitter(point, kA, kB, kC, true, false);
    ASSERT_EQ(system.emitters.Size(), 1u);
    ParticleEmitter& e = system.emitters[0];
    e.particles.PushBack(Resting(0.0f, 0.0f, 0.0f));
    e.particles[0].speed = 0.0f;

    system.Simulate(0.0f);
    EXPECT_EQ(e.particles[0].age, 0.0f) << "no time ages nothing";
    EXPECT_EQ(e.particles[0].position[0], 0.0f);
    EXPECT_EQ(e.stepCount, 1) << "the step count still advances";
    EXPECT_EQ(system.particleCount, 1) << "and the count still adds up";
    // A minimum above the maximum marks a box that no particle has widened, although the emitter
    // holds one.
    EXPECT_GT(system.boundsMin[0], system.boundsMax[0]) << "an empty box";

    // The speed changes in every sub-step and feeds the next move, so the distance depends on how
    // the 0.05 s is cut up; a single long step would end elsewhere.
    system.Simulate(0.05f);
    EXPECT_EQ(e.particles[0].age, kSubStepAge);
    EXPECT_EQ(e.particles[0].speed, kSubStepSpeed);
    EXPECT_EQ(e.particles[0].position[0], kSubStepX) << "0.02 + 0.02 + 0.01, not one step (" << kOneStepX << ")";
    EXPECT_EQ(system.boundsMin[0], kSubStepX - 2.0f) << "the box is position -/+ size";
    EXPECT_EQ(system.boundsMax[2], 2.0f);
}

// An emitter goes once the step count on entry is 50 past its stamp. Stamped at 10, it survives
// the call entered with 59 (49 past) and is removed by the one entered with 60. The count advances
// even in frames of no time, which is how the first ten calls reach 10.
TEST(ParticleSimulation, AnEmitterTouchedAtStepTenGoesOnTheCallWhoseCountWasSixty)
{
    Definitions defs(1);
    defs.Compile();
    ParticleSystem system(&defs.manager);
    auto point = Point(0);
    system.AddOrUpdateEmitter(point, kA, kB, kC, false, false);
    for (int i = 0; i < 10; ++i) system.Simulate(0.0f);
    system.AddOrUpdateEmitter(point, kA, kB, kC, false, false);
    EXPECT_EQ(system.emitters[0].stamp, 10);
    for (int i = 10; i < 60; ++i) system.Simulate(0.02f);
    ASSERT_EQ(system.emitters.Size(), 1u) << "the call with count 59 keeps it";
    EXPECT_EQ(system.emitters[0].stepCount, 60);
    system.Simulate(0.02f);
    EXPECT_EQ(system.emitters.Size(), 0u);
    // One owner is left, the test's own pointer.
    EXPECT_EQ(point.use_count(), 1) << "the removed emitter let its source go";
}

TEST(ParticleSimulation, FiftyASecondForASecondHoldsFiftyAndTheSpawnedParticlesArePinned)
{
    Definitions defs(1);
    ParticleEmitterDefinition& d = defs.Emitter(0);
    // Raw units scale on compiling: rate by 50/64, lifetime by 0.02 s and size by 4, so 64, 50 and
    // 5 become 50 a second, 1 s and 20 units.
    d.rate[0] = d.rate[1] = 64;          // 50 a second
    d.lifetime[0] = d.lifetime[1] = 50;  // 1 s
    d.size[0] = d.size[1] = 5;           // 20 units
    d.colour[0] = d.colour[1] = 0xFF102030u;
    d.rotation[0] = d.rotation[1] = 0.5f;
    defs.Compile();
    ParticleSystem system(&defs.manager);
    auto point = Point(0);
    // 150 frames of 0.02 s are 3 s, three lifetimes, so births and deaths have long balanced at
    // one of each per frame.
    for (int i = 0; i < 150; ++i) {
        // Needed in every frame: without a fresh stamp the emitter would be stale after 50 steps
        // and vanish before the loop ends.
        system.AddOrUpdateEmitter(point, kA, kB, kC, false, false);
        system.Simulate(0.02f);
    }
    const ParticleEmitter& e = system.emitters[0];
    EXPECT_GE(e.particles.Size(), 49u);
    // One particle either way is allowed for rounding at the moment of birth or death.
    EXPECT_LE(e.particles.Size(), 51u);
    EXPECT_EQ(system.particleCount, int32_t(e.particles.Size()));
    for (const Particle& p : e.particles) {
        EXPECT_EQ(p.lifetime, 1.0f);
        EXPECT_EQ(p.size, 20.0f);
        // The definition keeps alpha in the top byte and the particle in the lowest: 0xFF102030
        // turns into 0x102030FF. The channels hold the same bytes as floats, 0x10 being 16.
        EXPECT_EQ(p.packedColour, 0x102030FFu);
        EXPECT_EQ(p.channels[0], 16.0f);
        EXPECT_EQ(p.channels[3], 255.0f);
        EXPECT_EQ(p.rotation, 0.5f);
        // No spread: along the normal of (B - A) x (C - A), here -y, at speed 0.
        EXPECT_EQ(p.direction[1], -1.0f);
        EXPECT_EQ(p.position[1], 0.0f);
        EXPECT_GE(p.position[0], 0.0f);
        EXPECT_GE(p.position[2], 0.0f);
        EXPECT_LE(p.position[0] + p.position[2], 1.0f + 1e-6f) << "inside the triangle";
    }
}

TEST(ParticleSimulation, AnEmitterOf2048StillSpawnsOneMoreAndAnEqualTriangleNone)
{
    Definitions defs(1);
    // 20000 x 50/64 is 15625 a second, or 312.5 in 0.02 s, so far more particles are due than may
    // be added.
    defs.Emitter(0).rate[0] = defs.Emitter(0).rate[1] = 20000;  // 312 a sub-step
    defs.Emitter(0).lifetime[0] = defs.Emitter(0).lifetime[1] = 5000;
    defs.Compile();
    ParticleSystem system(&defs.manager);
    auto point = Point(0);
    system.AddOrUpdateEmitter(point, kA, kB, kC, false, false);
    ParticleEmitter& e = system.emitters[0];
    // The long lifetime keeps all 2048 alive through both frames; a death would make room and blur
    // the count.
    for (int i = 0; i < 2048; ++i) e.particles.PushBack(Resting(0.0f, 0.0f, 0.0f, 1000.0f));
    system.Simulate(0.02f);
    EXPECT_EQ(e.particles.Size(), 2049u);
    system.Simulate(0.02f);
    EXPECT_EQ(e.particles.Size(), 2049u) << "none above 2048 more";

    Definitions fresh(1);
    fresh.Emitter(0).rate[0] = fresh.Emitter(0).rate[1] = 20000;
    fresh.Emitter(0).lifetime[0] = fresh.Emitter(0).lifetime[1] = 5000;
    fresh.Compile();
    ParticleSystem equal(&fresh.manager);
    // With three equal corners the cross product is zero, so the triangle has neither area nor
    // normal.
    equal.AddOrUpdateEmitter(point, kB, kB, kB, false, false);
    equal.emitters[0].particles.PushBack(Resting(0.0f, 0.0f, 0.0f));
    equal.emitters[0].particles[0].speed = 1.0f;
    equal.Simulate(0.02f);
    EXPECT_EQ(equal.emitters[0].particles.Size(), 1u) << "equal corners spawn nothing";
    EXPECT_GT(equal.emitters[0].particles[0].position[0], 0.0f) << "yet the old particles keep moving";
}

TEST(ParticleSimulation, LongDirectionsHalveWhileTheSpeedDoublesAndSpinWrapsIntoOneTurn)
{
    Definitions defs(1);
    defs.Compile();
    ParticleSystem system(&defs.manager);
    auto point = Point(0);
    system.AddOrUpdateEmitter(point, kA, kB, kC, true, false);
    ParticleEmitter& e = system.emitters[0];
    Particle longOne = Resting(0.0f, 0.0f, 0.0f);
    // Halving the direction while doubling the speed keeps their product: 40000 x 1 equals 20000 x
    // 2.
    longOne.direction[0] = 40000.0f;
    longOne.speed = 1.0f;
    longOne.directionChanged = 1;
    Particle spun = Resting(0.0f, 0.0f, 0.0f);
    // The step subtracts spin times time, 5 x 0.02 = 0.1, which takes a rotation of 0 below zero.
    spun.spin = 5.0f;
    e.particles.PushBack(longOne);
    e.particles.PushBack(spun);
    system.Simulate(0.02f);
    EXPECT_EQ(e.particles[0].direction[0], kHalvedDirection);
    EXPECT_EQ(e.particles[0].speed, kHalvedSpeed);
    EXPECT_EQ(e.particles[0].position[0], kHalvedX);
    EXPECT_EQ(e.particles[0].directionChanged, 0);
    EXPECT_EQ(e.particles[1].rotation, kSpunRotation) << "-0.1 becomes 2 pi - 0.1";
}

// A level source whose success the test switches on. It fills in the heights even when it returns
// false, so the simulation must go by the result and not by the array. Its NeedsRequery always
// asks for a new query.
class Heights final : public LevelProvider {
public:
    bool QueryLevels(int32_t heights[5], const float point[3]) override
    {
        lastY = point[1];
        const int32_t h[5] = {500, 400, 100, 300, 600};
        for (int i = 0; i < 5; ++i) heights[i] = h[i];
        return answer;
    }
    bool NeedsRequery(const float*, const float*) override { return true; }
    bool answer = false;
    float lastY = 0.0f;
};

TEST(ParticleSimulation, TheEmittersOwnLevelBandKeepsItsHeightsAndWaitsForThem)
{
    Definitions defs(1);
    // With -1 at both ends the band is the emitter's own level, found from the heights once they
    // arrive.
    defs.Emitter(0).firstLevel = -1;
    defs.Emitter(0).lastLevel = -1;
    defs.Compile();
    Heights heights;
    defs.manager.SetLevelProvider(&heights);
    ParticleSystem system(&defs.manager);
    auto point = Point(0);
    // All corners lie at y = 250, and so does the centroid. Of the heights 500, 400, 100, the
    // third is the first below 250, which gives level 2 and a band from 100 up to 300.
    const float a[3] = {0, 250, 0}, b[3] = {3, 250, 0}, c[3] = {0, 250, 3};
    system.AddOrUpdateEmitter(point, a, b, c, false, false);
    ParticleEmitter& e = system.emitters[0];
    // Values on and beside both edges: 100 is kept and 300 is not. Speed 0 holds each y where it
    // was put.
    for (float y : {99.0f, 100.0f, 250.0f, 299.0f, 300.0f}) {
        e.particles.PushBack(Resting(0.0f, y, 0.0f));
        e.particles[e.particles.Size() - 1].speed = 0.0f;
    }
    system.Simulate(0.02f);
    system.Simulate(0.02f);
    EXPECT_EQ(e.particles.Size(), 5u) << "no heights yet: the band waits";
    EXPECT_EQ(e.heightsQueryPending, 1);
    heights.answer = true;
    system.Simulate(0.02f);
    EXPECT_EQ(heights.lastY, 250.0f) << "asked at the centroid";
    EXPECT_EQ(e.level, 2) << "the first height below the centroid";
    std::vector<float> kept;
    for (const Particle& p : e.particles) kept.push_back(p.position[1]);
    // Sorted so that the check does not depend on the order in which removals leave the survivors.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<float>{100.0f, 250.0f, 299.0f})) << "heights[2] <= y < heights[3]";
}

TEST(ParticleSimulation, ARepellingReferenceTestsTheConeFourTimesOverAndAFullTurnSkipsIt)
{
    Definitions defs(3, 3);
    // Each emitter refers to just one effector, its own, so the three cases cannot disturb each
    // other.
    SetIds(defs.Emitter(0).attractingIds, {0});
    SetIds(defs.Emitter(1).repellingIds, {1});
    SetIds(defs.Emitter(2).attractingIds, {2});
    for (size_t i = 0; i < 3; ++i) {
        ParticleEffectorDefinition& f = defs.Effector(i);
        f.force[0] = 10.0f;
        f.movesPositions = 1;
        // The narrow cone admits cosines from 0.9 up. The repelling case compares four times the
        // cosine, so the same particle position that fails for emitter 0 passes for emitter 1.
        f.coneAngle = i == 2 ? 6.2831855f : std::acos(0.9f);
    }
    defs.Compile();
    ParticleSystem system(&defs.manager);
    std::shared_ptr<ModelParticlePoint> emitters[3] = {Point(0), Point(1), Point(2)};
    const float origin[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 3; ++i) system.AddOrUpdateEffector(Point(i, ModelParticlePoint::kEffector), origin, kIdentity);
    ASSERT_EQ(system.effectors.size(), 3u);
    // Added in id order, so that emitters[i] below is the one using definition i.
    for (auto& p : emitters) system.AddOrUpdateEmitter(p, kA, kB, kC, true, false);
    for (size_t i = 0; i < 3; ++i) {
        // The third particle sits at x = -10, behind the effector, where only a skipped cone test
        // lets the force reach it.
        Particle p = Resting(i == 2 ? -10.0f : 3.0f, 0.0f, i == 2 ? 0.0f : kConeZ);
        // At speed 0 a particle does not travel by itself, so a change in x comes from the
        // effector.
        p.speed = 0.0f;
        system.emitters[i].particles.PushBack(p);
    }
    system.Simulate(0.02f);
    EXPECT_EQ(system.emitters[0].particles[0].position[0], 3.0f)
        << "attracting: cosine " << kConeCosine << " is below the cone's 0.9";
    EXPECT_EQ(system.emitters[1].particles[0].position[0], kConePushedX) << "repelling: 4 x " << kConeCosine;
    EXPECT_EQ(system.emitters[2].particles[0].position[0], kConeBehindPushedX) << "a 2 pi cone pushes behind it";
}

}  // namespace
}  // namespace mrv
