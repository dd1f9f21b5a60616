// The entity model component's particle systems: its emitter points' systems come from the
// renderer's 64-slot system pool (one system for points that can share a draw, a second for a
// material that cannot), they stay while the model has points and go back when it has none or
// the component goes; the highlight mark, the mask bits and the move reach the systems.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "client/renderer/models/ModelParticlePoint.h"
#include "client/renderer/particles/tests/CompiledParticlesSupport.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"

namespace mrv {
namespace {

void AddEmitterPoint(Model& model, uint32_t id)
{
    auto point = std::make_shared<ModelParticlePoint>();
    point->kind = ModelParticlePoint::kEmitter;
    point->id = id;
    for (auto& c : point->corners) c.bone = -1;
    point->corners[1].x = 1.0f;
    point->corners[2].z = 1.0f;
    model.emitterPoints.push_back(point);
}

TEST(EntityModelEmitters, TheSystemsComeFromThePoolAndGoBackWhenThePointsGo)
{
    test::CompiledParticles particles;
    const size_t before = ParticleSystemPoolInUse();
    {
        test::RecordingOwner owner;
        owner.SetParticleManager(&particles.manager);
        owner.primaryPair = test::NewPair();
        AddEmitterPoint(*owner.primaryPair.instance, 1);
        owner.Update(1, 1, false, 0);
        ASSERT_EQ(owner.Emitters().Size(), 1u);
        EXPECT_TRUE(owner.Emitters().handles.IsInline()) << "one system needs no allocation";
        EXPECT_EQ(owner.Emitters().handles[0].marker, 0) << "a pool system";
        EXPECT_EQ(ParticleSystemPoolInUse(), before + 1);

        // The same material shares the system; the layered one (definition 0) cannot.
        AddEmitterPoint(*owner.primaryPair.instance, 1);
        AddEmitterPoint(*owner.primaryPair.instance, 0);
        owner.Update(1, 2, false, 0);
        ASSERT_EQ(owner.Emitters().Size(), 2u);
        EXPECT_EQ(owner.Emitters()[0]->emitters.Size(), 2u);
        EXPECT_EQ(owner.Emitters()[1]->emitters.Size(), 1u);
        EXPECT_EQ(ParticleSystemPoolInUse(), before + 2);
        EXPECT_EQ(particles.manager.Systems().size(), 2u);

        owner.primaryPair.instance->emitterPoints.clear();
        owner.Update(1, 3, false, 0);
        EXPECT_EQ(owner.Emitters().Size(), 0u) << "a model without points keeps no systems";
        EXPECT_EQ(ParticleSystemPoolInUse(), before);
        AddEmitterPoint(*owner.primaryPair.instance, 1);
        owner.Update(1, 4, false, 0);
        EXPECT_EQ(ParticleSystemPoolInUse(), before + 1);
    }
    EXPECT_EQ(ParticleSystemPoolInUse(), before) << "the component's destruction released them";
    EXPECT_TRUE(particles.manager.Systems().empty());
}

// Points the displayed model no longer has lose their emitters at the next update; the others
// keep theirs, particles and order included.
TEST(EntityModelEmitters, AnEmitterWhosePointLeftTheModelGoesAtTheNextUpdate)
{
    test::CompiledParticles particles;
    test::RecordingOwner owner;
    owner.SetParticleManager(&particles.manager);
    owner.primaryPair = test::NewPair();
    std::vector<std::shared_ptr<ModelParticlePoint>>& points = owner.primaryPair.instance->emitterPoints;
    for (int i = 0; i < 3; ++i) AddEmitterPoint(*owner.primaryPair.instance, 1);
    const std::vector<std::shared_ptr<ModelParticlePoint>> p = points;
    points = {p[0], p[1]};
    owner.Update(1, 1, false, 0);
    ASSERT_EQ(owner.Emitters().Size(), 1u);
    ParticleSystem& system = *owner.Emitters()[0];
    ASSERT_EQ(system.emitters.Size(), 2u);
    system.emitters[1].particles.PushBack(Particle{});

    const struct {
        std::vector<size_t> points;
        std::vector<size_t> sources;
        size_t particlesOfFirst;
    } steps[] = {
        {{1, 2}, {1, 2}, 1},  // p0 went; p1 keeps its particle
        {{2}, {2}, 0},
    };
    int32_t tick = 2;
    for (const auto& s : steps) {
        points.clear();
        for (size_t i : s.points) points.push_back(p[i]);
        owner.Update(1, tick++, false, 0);
        ASSERT_EQ(owner.Emitters().Size(), 1u);
        ASSERT_EQ(system.emitters.Size(), s.sources.size()) << "after " << tick - 1;
        for (size_t i = 0; i < s.sources.size(); ++i) {
            EXPECT_EQ(system.emitters[i].source.get(), p[s.sources[i]].get()) << i;
        }
        EXPECT_EQ(system.emitters[0].particles.Size(), s.particlesOfFirst);
    }
}

TEST(EntityModelEmitters, WithoutAManagerNoSystemIsMade)
{
    test::RecordingOwner owner;
    owner.primaryPair = test::NewPair();
    AddEmitterPoint(*owner.primaryPair.instance, 1);
    owner.Update(1, 1, false, 0);
    EXPECT_EQ(owner.Emitters().Size(), 0u);
}

TEST(EntityModelEmitters, HighlightMaskAndMoveReachTheSystems)
{
    test::CompiledParticles particles;
    test::RecordingOwner owner;
    owner.SetParticleManager(&particles.manager);
    owner.primaryPair = test::NewPair();
    AddEmitterPoint(*owner.primaryPair.instance, 1);
    AddEmitterPoint(*owner.primaryPair.instance, 0);
    owner.Update(1, 1, false, 0);
    ASSERT_EQ(owner.Emitters().Size(), 2u);

    EXPECT_FALSE(owner.HasHighlight());
    owner.SetHighlight(true);
    EXPECT_TRUE(owner.HasHighlight());
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(owner.Emitters()[i]->passFlags, 21u | 8u) << i;
    owner.SetHighlight(false);
    EXPECT_FALSE(owner.HasHighlight());
    EXPECT_EQ(owner.Emitters()[0]->passFlags, 21u);

    for (const auto& [bit, on, mask] : std::vector<std::tuple<int32_t, bool, uint64_t>>{
             {3, true, 8}, {31, true, 0x80000008ull}, {32, true, 0x80000008ull}, {40, true, 0x80000008ull},
             {-1, true, 0x80000008ull}, {3, false, 0x80000000ull}}) {
        owner.SetEmitterMaskBit(bit, on);
        EXPECT_EQ(owner.EmitterMask(), mask) << bit;
    }

    // A particle and the triangle move with the owner.
    ParticleEmitter& e = owner.Emitters()[1]->emitters[0];
    e.particles.PushBack(Particle{});
    const float cornerY = e.corners[2][1];
    owner.MoveEmitters(Vector3{4.0f, 5.0f, 6.0f});
    EXPECT_EQ(e.particles[0].position[1], 5.0f);
    EXPECT_EQ(e.corners[2][1], cornerY + 5.0f);
}

}  // namespace
}  // namespace mrv
