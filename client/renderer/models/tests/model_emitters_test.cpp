// A model's emitter and effector points driving particle systems: corners placed by the world
// transform, hidden points excluded, every system receiving every effector point, skinned
// corners skipped until the animation has a pose, and the effector's bone matrix applied.
#include <gtest/gtest.h>

#include <memory>

#include "client/renderer/models/Model.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/particles/tests/CompiledParticlesSupport.h"

namespace mrv {
namespace {

using Particles = test::CompiledParticles;

// Corner B is (1, 0, 0) and corner C (0, 0, 1); corner A keeps its default place. A bone of -1
// means no bone, and all corners get it first, so that boneB alone decides whether the new point
// is skinned.
std::shared_ptr<ModelParticlePoint> Point(uint8_t kind, uint32_t id, int32_t key, int32_t boneB = -1)
{
    auto p = std::make_shared<ModelParticlePoint>();
    p->kind = kind;
    p->id = id;
    p->tilePosition = key;
    for (auto& c : p->corners) c.bone = -1;
    p->corners[1] = {1.0f, 0.0f, 0.0f, boneB};
    p->corners[2] = {0.0f, 0.0f, 1.0f, -1};
    return p;
}

// Evaluating does nothing, so no pose turns up by itself; the test supplies one by setting the
// layer and m_evaluated by hand.
class NoPose final : public AnimatorState {
public:
    void EvaluateAsync(int32_t, const LabelCentroids&) override {}
};

// A pose whose every bone moves points by (0, 100, 0).
class Lifted final : public AnimationLayer {
public:
    void EvaluatePose(const LabelCentroids&) override {}
    void ApplyToBones(const BoneTransformArray& d, const RemapList&) override
    {
        // An identity rotation in the first nine values, then the translation. One matrix is
        // written, which suffices because UpdateEmitters asks for one bone at a time.
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 100, 0};
        for (int i = 0; i < 12; ++i) d.transforms[i] = m[i];
    }
    void ApplyToLabels(const LabelFloatArray&, const RemapList&, int32_t) override {}
};

TEST(ModelEmitters, PointsArePlacedByTheTransformHiddenOnesExcludedAndEverySystemGetsEachEffector)
{
    Particles particles;
    Model model;
    model.emitterPoints = {Point(ModelParticlePoint::kEmitter, 0, 7), Point(ModelParticlePoint::kEmitter, 1, 9)};
    model.effectorPoints = {Point(ModelParticlePoint::kEffector, 0, 0)};
    // Moved by (10, 20, 30) this lands at x = 12 and z = 34 in both systems.
    model.effectorPoints[0]->corners[0] = {2.0f, 3.0f, 4.0f, -1};
    const Matrix4x4 moved = Matrix4x4::Translation({10.0f, 20.0f, 30.0f});
    const RunVisibilityList hidden = {{7, 0, 0}, {9, 1, 0}};
    ParticleSystemList systems;
    model.UpdateEmitters(particles.manager, systems, moved, nullptr, &hidden, false);

    ASSERT_EQ(systems.Size(), 2u) << "layered and plain materials take two systems";
    const ParticleEmitter& first = systems[0]->emitters[0];
    EXPECT_EQ(first.source, model.emitterPoints[0]);
    EXPECT_EQ(first.corners[1][0], 11.0f);
    EXPECT_EQ(first.corners[1][1], 20.0f);
    EXPECT_EQ(first.corners[2][2], 31.0f);
    EXPECT_EQ(first.excluded, 0) << "key 7's hide byte is 0";
    EXPECT_EQ(systems[1]->emitters[0].excluded, 1) << "key 9 is hidden";
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(systems[i]->effectors.size(), 1u) << "system " << i;
        EXPECT_EQ(systems[i]->effectors[0].position[0], 12.0f);
        EXPECT_EQ(systems[i]->effectors[0].position[2], 34.0f);
        EXPECT_EQ(systems[i]->effectors[0].force[1], 1.0f);
    }
    // Updating with the same points must refresh the existing emitters and not add new ones; the
    // last argument stops their emission.
    model.UpdateEmitters(particles.manager, systems, moved, nullptr, &hidden, true);
    EXPECT_EQ(systems.Size(), 2u) << "the same systems again";
    EXPECT_EQ(systems[0]->emitters.Size(), 1u);
    EXPECT_EQ(systems[0]->emitters[0].emissionStopped, 1);
}

TEST(ModelEmitters, ASkinnedCornerWaitsForThePoseAndTheEffectorTakesItsBoneMatrix)
{
    Particles particles;
    Model model;
    // Both points share id 1 and so one system; the first has corner B bound to bone 5, the second
    // has no bone.
    model.emitterPoints = {Point(ModelParticlePoint::kEmitter, 1, 0, 5), Point(ModelParticlePoint::kEmitter, 1, 1)};
    model.effectorPoints = {Point(ModelParticlePoint::kEffector, 0, 0)};
    model.effectorPoints[0]->corners[0] = {1.0f, 2.0f, 3.0f, 4};
    NoPose animation;
    ParticleSystemList systems;
    model.UpdateEmitters(particles.manager, systems, Matrix4x4::Identity(), &animation, nullptr, false);
    ASSERT_EQ(systems.Size(), 1u);
    ASSERT_EQ(systems[0]->emitters.Size(), 1u) << "bone B = 5 without a pose: skipped";
    EXPECT_EQ(systems[0]->emitters[0].source, model.emitterPoints[1]) << "the unskinned point is refreshed";
    EXPECT_EQ(systems[0]->effectors[0].position[1], 2.0f) << "an unready effector stays untransformed";

    Lifted layer;
    // These two members make the animation ready, so the emitter skipped before is now added. It
    // comes after the one already there, hence index 1 for emitter point 0.
    animation.m_currentLayer = &layer;
    animation.m_evaluated = 1;
    model.UpdateEmitters(particles.manager, systems, Matrix4x4::Identity(), &animation, nullptr, false);
    ASSERT_EQ(systems[0]->emitters.Size(), 2u);
    const ParticleEmitter& skinned = systems[0]->emitters[1];
    EXPECT_EQ(skinned.corners[1][1], 100.0f) << "corner B through the bone";
    EXPECT_EQ(skinned.corners[2][1], 0.0f) << "corner C has no bone";
    // 2 from the corner plus 100 from the bone.
    EXPECT_EQ(systems[0]->effectors[0].position[1], 102.0f);
    // The list does not grow from one lookup to the next: the emitter asked for bone 5, then the
    // effector for bone 4, which is what remains.
    ASSERT_EQ(model.boneList.size(), 1u);
    EXPECT_EQ(model.boneList[0].label, 4) << "the last bone asked for";
}

}  // namespace
}  // namespace mrv
