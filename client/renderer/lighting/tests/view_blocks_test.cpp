// The pose buffers and their evaluation and gather with a counting animator, the stipple cutout
// against view_atmosphere_cases.py, the alpha-test threshold's bits, and the fog and scattering
// block data with and without transitions (no GL: the blocks compute their data all the same).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/lighting/PoseBuffer.h"
#include "client/renderer/lighting/SimpleScattering.h"
#include "client/renderer/lighting/StippleCutout.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

#include "view_atmosphere_cases.inc"

// Twelve floats per transform: the nine of the 3 x 3 part, then the translation at indices 9 to
// 11. The comparisons with it use memcmp, so they are bitwise and a -0 would not pass for 0.
const float kIdentity12[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Pins the layout of the single allocation behind the three arrays, then the two outcomes of a
// later Reserve: keep everything when the block is large enough, or start over with a new one.
TEST(PoseBufferTest, ReserveAllocatesOneBlockAndOnlyGrows) {
    PoseBuffer pose;
    EXPECT_FALSE(pose.HasStorage());
    // All three counts are in floats or whole transforms, not billboard records: 2 x 12 x 4 = 96
    // bytes, 8 x 4 = 32 and 16 x 4 = 64, together 192.
    EXPECT_EQ(PoseBuffer::BlockBytes(2, 8, 16), 192u);
    pose.Reserve(2, 8, 16);
    ASSERT_TRUE(pose.HasStorage());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pose.m_transforms) % 16, 0u);
    // The arrays follow each other without padding, so the label deltas start right after 2
    // transforms of 48 bytes and the billboards 8 floats, or 32 bytes, later.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(pose.m_labelDeltas) - reinterpret_cast<unsigned char*>(pose.m_transforms), 96);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(pose.m_billboardTransforms) -
                  reinterpret_cast<unsigned char*>(pose.m_labelDeltas),
              32);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(std::memcmp(pose.m_transforms + 12 * t, kIdentity12, sizeof kIdentity12), 0) << t;
    }
    EXPECT_EQ(std::vector<float>(pose.m_labelDeltas, pose.m_labelDeltas + 8), std::vector<float>(8, 0.0f));
    const std::vector<float> billboards(pose.m_billboardTransforms, pose.m_billboardTransforms + 16);
    // A billboard record is eight floats, 0, 0, 1, 1 and four zeros; 16 floats hold two of them.
    EXPECT_EQ(billboards, (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));

    // A mark that a refill would wipe, so the checks below can tell kept storage from new storage.
    pose.m_labelDeltas[3] = 0.5f;
    float* const before = pose.m_transforms;
    // Smaller in all three counts. The counts stay at the larger values as well as the pointer, so
    // m_transformCount is still 2 and not 1.
    pose.Reserve(1, 4, 8);
    EXPECT_EQ(pose.m_transforms, before);
    EXPECT_EQ(pose.m_transformCount, 2u);
    EXPECT_EQ(pose.m_labelDeltas[3], 0.5f) << "large enough: nothing changes";

    // One count above the current one (3 over 2) is enough to reallocate. The other counts then
    // become what was asked for, so the label deltas drop from 8 to 4; a caller that needs the old
    // sizes has to pass them again. Index 3 is still valid as the last of the 4.
    pose.Reserve(3, 4, 8);
    EXPECT_EQ(pose.m_transformCount, 3u);
    EXPECT_EQ(pose.m_labelDeltaCount, 4u);
    EXPECT_EQ(pose.m_billboardCount, 8u);
    EXPECT_EQ(pose.m_labelDeltas[3], 0.0f) << "a reallocation fills afresh";
    EXPECT_EQ(std::memcmp(pose.m_transforms + 24, kIdentity12, sizeof kIdentity12), 0);
}

// Covers a billboard count that is not a multiple of eight, and the deep copy between buffers of
// different sizes.
TEST(PoseBufferTest, PartialBillboardRecordsAndCopies) {
    PoseBuffer odd;
    // 12 floats are one record and a half. The default fill has to stop inside the second record,
    // at floats 8 to 11, and not run on to a full eight.
    odd.Reserve(0, 0, 12);
    EXPECT_EQ(std::vector<float>(odd.m_billboardTransforms + 8, odd.m_billboardTransforms + 12),
              (std::vector<float>{0, 0, 1, 1}));
    PoseBuffer source;
    source.Reserve(2, 40, 0);
    for (int i = 0; i < 40; ++i) source.m_labelDeltas[i] = float(i) * 0.25f;
    // Float 1 of the second transform (12 + 1), a value no default fill produces there.
    source.m_transforms[13] = 7.0f;
    PoseBuffer copy;
    // The destination has no storage yet, so CopyFrom has to allocate and take over the counts as
    // well as the contents.
    copy.CopyFrom(source);
    EXPECT_EQ(copy.m_transformCount, 2u);
    EXPECT_EQ(copy.m_labelDeltaCount, 40u);
    EXPECT_EQ(std::vector<float>(copy.m_labelDeltas, copy.m_labelDeltas + 40),
              std::vector<float>(source.m_labelDeltas, source.m_labelDeltas + 40));
    EXPECT_EQ(copy.m_transforms[13], 7.0f);
    // Separate storage: writing to one buffer later must not show in the other.
    EXPECT_NE(copy.m_labelDeltas, source.m_labelDeltas);
}

// Samples the shared arrays far from their start: transform 799, delta 127 and the tenth billboard
// record (floats 72 to 79). The arrays therefore have to hold at least 800 transforms, 128 deltas
// and 80 billboard floats, filled with the same defaults as a PoseBuffer.
TEST(PoseBufferTest, TheDefaultArraysHoldIdentitiesZerosAndBillboardDefaults) {
    const DefaultSkinningArrays& d = DefaultSkinningArrays::Get();
    EXPECT_EQ(std::memcmp(d.boneTransforms + 12 * 799, kIdentity12, sizeof kIdentity12), 0);
    EXPECT_EQ(d.labelDeltas[127], 0.0f);
    EXPECT_EQ(std::vector<float>(d.billboardLabels + 72, d.billboardLabels + 80),
              (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 0}));
    // Each call hands back the same object, so its pointers can be shared and compared.
    EXPECT_EQ(&DefaultSkinningArrays::Get(), &d);
}

// An animator face that counts its jobs and a layer that records what it was asked to write.
class CountingLayer final : public AnimationLayer {
public:
    // Leaves no pose of its own; it just raises the flag that marks the layer as evaluated.
    void EvaluatePose(const LabelCentroids&) override { m_evaluated = true; }
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& source) override {
        ++bones;
        lastBoneCount = destination.count;
        lastRemapSize = source.end - source.begin;
        // The mark goes in after the counters, and is skipped for an empty destination, where
        // there is no float to write to.
        if (destination.count) destination.transforms[9] = 4.0f;
    }
    void ApplyToLabels(const LabelFloatArray& destination, const RemapList&, int32_t kind) override {
        kinds.push_back(kind);
        // The mark depends on the kind, so the test can tell which array each call was given.
        if (destination.count) destination.floats[0] = float(kind) + 1.0f;
    }
    int bones = 0;
    uint64_t lastBoneCount = 0;
    ptrdiff_t lastRemapSize = 0;
    std::vector<int32_t> kinds;
};

class CountingAnimator final : public AnimatorState {
public:
    // Finishes the job before returning: the promise is fulfilled here, and its shared state lives
    // on in the future, so a later wait on m_pendingEvaluation ends at once. Without set_value the
    // promise's destructor would leave a broken_promise error in the future instead.
    void EvaluateAsync(int32_t frame, const LabelCentroids&) override {
        frames.push_back(frame);
        std::promise<void> done;
        m_pendingEvaluation = done.get_future();
        done.set_value();
        m_evaluated = 1;
    }
    std::vector<int32_t> frames;
};

// Follows a pose through its cycle: Evaluate starts a job and marks the buffer dirty, the gather
// writes the layer's results and clears the mark, and repeats of either do nothing.
TEST(PoseBufferTest, EvaluationStartsForNewTicksOnlyAndTheGatherWritesItsPoseOnce) {
    CountingAnimator animator;
    CountingLayer layer;
    animator.m_currentLayer = &layer;
    PoseBuffer pose;
    pose.Reserve(2, 8, 8);
    pose.Evaluate(6, {});
    EXPECT_FALSE(pose.m_dirty) << "without an animator nothing starts";
    EXPECT_FALSE(pose.NeedsGather());
    pose.m_source = &animator;
    // Stands in for an evaluation already made at tick 5, so that the next call with 5 is a repeat
    // and the one with 6 is new.
    pose.m_lastTick = 5;
    pose.Evaluate(5, {});
    EXPECT_TRUE(animator.frames.empty()) << "the tick evaluated last starts nothing";
    EXPECT_FALSE(pose.m_dirty);
    pose.Evaluate(6, {});
    EXPECT_EQ(animator.frames, std::vector<int32_t>{6});
    EXPECT_TRUE(pose.NeedsGather());
    pose.Evaluate(6, {});
    EXPECT_EQ(animator.frames, std::vector<int32_t>{6}) << "once a tick";

    // Three pairs over two transforms, so the remap size the layer sees (3) cannot be mistaken for
    // the bone count (2).
    const RemapPair pairs[3] = {{0, 0}, {1, 1}, {2, 1}};
    const RemapList remap{pairs, pairs + 3};
    // One gather makes one bone call and two label calls, deltas first and billboards second; the
    // kinds vector checks that order.
    pose.GatherFromMaps(remap, remap, remap);
    EXPECT_EQ(layer.bones, 1);
    EXPECT_EQ(layer.lastBoneCount, 2u);
    EXPECT_EQ(layer.lastRemapSize, 3);
    EXPECT_EQ(layer.kinds, (std::vector<int32_t>{LABEL_DATA_DELTAS, LABEL_DATA_BILLBOARD}));
    // The layer's marks: bone 0's x translation 4, the first label delta 0 + 1, the first
    // billboard float 1 + 1; bone 1 keeps the identity.
    EXPECT_EQ(pose.m_transforms[9], 4.0f);
    EXPECT_EQ(std::memcmp(pose.m_transforms + 12, kIdentity12, sizeof kIdentity12), 0);
    EXPECT_EQ(pose.m_labelDeltas[0], 1.0f);
    EXPECT_EQ(pose.m_billboardTransforms[0], 2.0f);
    EXPECT_FALSE(pose.m_dirty);
    // The dirty mark is already down, so this call must not reach the layer, whose bone counter
    // stays at 1.
    pose.GatherFromMaps(remap, remap, remap);
    EXPECT_EQ(layer.bones, 1) << "gathered once";
}

// Runs each scripted view through the static Compute and compares all seven results, then checks
// the value that default parameters put in the block.
TEST(StippleCutoutTest, ComputeFollowsTheScriptsCases) {
    for (const StippleCase& c : kStippleCases) {
        Matrix4x4 view;
        std::memcpy(view.m, c.view, sizeof view.m);
        Matrix4x4 projection;
        std::memcpy(projection.m, kStippleProjection, sizeof projection.m);
        const AABB box({c.boxMin[0], c.boxMin[1], c.boxMin[2]}, {c.boxMax[0], c.boxMax[1], c.boxMax[2]});
        const StippleCutoutParams p =
            StippleCutout::Compute(box, {c.camera[0], c.camera[1], c.camera[2]}, view, projection, c.visibility);
        const float got[7] = {p.screenX, p.screenY, p.distance, p.visibility, p.start, p.range, p.minimumAlpha};
        for (int i = 0; i < 7; ++i) {
            EXPECT_FALSE(std::isnan(got[i]));
            // The tolerance is absolute up to a magnitude of 1 and relative above it: an expected
            // 200 may be off by 200 x 1e-5 = 0.002, an expected 0.1 by 1e-5.
            EXPECT_NEAR(got[i], c.expected[i], 1e-5f * std::max(1.0f, std::fabs(c.expected[i])))
                << "camera " << c.camera[0] << " field " << i;
        }
    }
    StippleCutout block(nullptr, nullptr);
    block.SetParams(StippleCutoutParams{});
    // Start 0, range 1 and minimum alpha 0 in x, y and z.
    EXPECT_EQ(block.m_startRangeMinAlpha, (Vector4{0, 1, 0, 0})) << "the default without a focus entity";
}

// The value is the threshold in 255ths plus half a step. 0 gives about 0.00196, 255 about 1.00196,
// which is above 1, and -1 the exact negative of the value for 0, so those two differ in the sign
// bit alone. Comparing bits catches a change of precision or of the order of operations that a
// tolerance would hide.
TEST(PerDrawValuesTest, AlphaThresholdsInSinglePrecision) {
    // Bits from python3: struct.pack('<f', t * float32(0.003921569) + float32(0.0019607844)).
    EXPECT_EQ(std::bit_cast<uint32_t>(AlphaTestUniform::Value(0)), 0x3b008081u);
    EXPECT_EQ(std::bit_cast<uint32_t>(AlphaTestUniform::Value(255)), 0x3f804040u);
    EXPECT_EQ(std::bit_cast<uint32_t>(AlphaTestUniform::Value(-1)), 0xbb008081u);
}

// Copies a run of block data into a vector, so that gtest compares it whole and prints it on a
// mismatch.
std::vector<float> Floats(const float* data, int count) { return std::vector<float>(data, data + count); }

// Checks the eight floats by index: 0 to 2 colour, 3 intensity, 4 the reciprocal of the distance
// between the two fog distances, 5 the second distance, 6 the scale made from their ratio.
TEST(DistanceFogTest, BlockDataFromDistancesColourAndIntensity) {
    DistanceFog fresh(nullptr, nullptr);
    fresh.UpdateUniforms();
    EXPECT_EQ(Floats(fresh.GetBlockData(), 4), (std::vector<float>{0, 0, 0, 0.5f}));
    // The two distances start out equal, so their difference is 0 and its reciprocal infinite; the
    // ratio is then 1 and float 6 is the full 32.
    EXPECT_EQ(fresh.GetBlockData()[4], std::numeric_limits<float>::infinity());
    EXPECT_EQ(Floats(fresh.GetBlockData() + 5, 3), (std::vector<float>{100000, 32, 0}));

    DistanceFog fog(nullptr, nullptr);
    fog.SetDistances(2560, 25600, 0, 0);
    // SetDistances takes 256ths: 2560 / 256 = 10 and 25600 / 256 = 100.
    EXPECT_EQ(fog.m_distances.Evaluate(0), (std::array<float, 2>{10, 100}));
    fog.SetIntensity(1.0f);
    EXPECT_EQ(fog.GetBlockData()[3], 0.0f) << "nothing until UpdateUniforms";
    fog.UpdateUniforms();
    // 1 / (100 - 10). The ratio used below for float 6 is 10 / 100.
    EXPECT_FLOAT_EQ(fog.GetBlockData()[4], 1.0f / 90.0f);
    EXPECT_EQ(fog.GetBlockData()[5], 100.0f);
    EXPECT_NEAR(fog.GetBlockData()[6], 3.2e-7f, 1e-12f) << "0.1 ^ 8 x 32";
    EXPECT_EQ(fog.GetBlockData()[3], 1.0f);
    EXPECT_TRUE(fog.IsPastFogStart(101.0f));
    // The comparison is strict and made against the second distance: exactly 100 is not yet past
    // it.
    EXPECT_FALSE(fog.IsPastFogStart(100.0f));

    // Both distances 0: the ratio counts as 1, so z is the angle scale.
    fog.SetDistances(0, 0, 0, 0);
    fog.UpdateUniforms();
    EXPECT_EQ(fog.GetBlockData()[6], 32.0f);
    EXPECT_TRUE(std::isinf(fog.GetBlockData()[4]));

    float outNear = 0, outFar = 0;
    struct LimitCase {
        // The limit can only pull the far distance in. 0 and -1 count as no limit, 50 cuts 80 down
        // to 50 (12800 in 256ths), and 500 lies beyond 80 and changes nothing. The near distance
        // stays at 10 x 256 = 2560 throughout.
        float limit, far;
    } limits[] = {{0.0f, 80.0f}, {-1.0f, 80.0f}, {50.0f, 50.0f}, {500.0f, 80.0f}};
    for (const LimitCase& c : limits) {
        DistanceFog::DistancesInUnits(10.0f, 80.0f, c.limit, outNear, outFar);
        EXPECT_EQ(outNear, 2560.0f);
        EXPECT_EQ(outFar, c.far * 256.0f) << c.limit;
    }
}

// The same colour change with the transitions effect on and off: a blend over the duration in the
// first case, the final colour at once in the second.
TEST(DistanceFogTest, ColourChangesPlayOnlyWithTransitions) {
    FrameClock::Reset();
    for (bool transitions : {true, false}) {
        EffectBlockSet set(nullptr);
        set.SetEnabled(EFFECT_TRANSITIONS, transitions);
        set.SetEnabled(EFFECT_FOG_DISTANCE, true);
        // Fatal on purpose, since the cast below is unchecked and relies on the fog block being
        // there.
        ASSERT_TRUE(set.IsEnabled(EFFECT_FOG_DISTANCE));
        auto& fog = static_cast<DistanceFog&>(set.GetBlock(EFFECT_FOG_DISTANCE));
        fog.SetIntensity(1.0f);
        // UpdateAt takes nanoseconds while SetColour takes milliseconds, hence the factor of
        // 1000000.
        FrameClock::UpdateAt(1000ull * 1000000ull);
        fog.SetColour({1.0f, 0.5f, 0.0f, 1.0f}, 5000, 1000);
        FrameClock::UpdateAt(3500ull * 1000000ull);
        fog.UpdateUniforms();
        // At 3500 ms, 2500 of the 5000 ms have passed since the start at 1000, so the colour is
        // halfway from black: 0.5, 0.25, 0. The fourth float is the intensity, set to 1 before the
        // change.
        const std::vector<float> want =
            transitions ? std::vector<float>{0.5f, 0.25f, 0.0f, 1.0f} : std::vector<float>{1.0f, 0.5f, 0.0f, 1.0f};
        EXPECT_EQ(Floats(fog.GetBlockData(), 4), want) << transitions;
    }
    // The clock is global, so a time left in it would carry over into other tests.
    FrameClock::Reset();
}

// First a block on its own, to show when its scales arrive, then one inside a set, to show a
// transition being interrupted.
TEST(SimpleScatteringTest, DefaultsScalesAndBlendsFromWhatShows) {
    SimpleScattering block(nullptr, nullptr);
    const std::vector<float> initial = {0.3f, 0.3f, 0.3f, 0, 0.3f, 0.3f, 0.5f, 0, 0.6f, 0.6f, 0.6f, 0,
                                        0.00001f, 17500, 8, 1.5f};
    EXPECT_EQ(Floats(block.GetBlockData(), 16), initial);
    block.UpdateUniforms();
    EXPECT_EQ(block.GetBlockData()[0], 0.0f) << "the scales are 0 until Update";
    ASSERT_TRUE(block.Update());
    block.UpdateUniforms();
    // Differs from the initial data in float 12 alone: Update brings in a scale of 1000 for it, so
    // 0.00001 becomes 0.01. The other parameters and the three colours come through with a factor
    // of 1.
    const std::vector<float> ready = {0.3f, 0.3f, 0.3f, 0, 0.3f, 0.3f, 0.5f, 0, 0.6f, 0.6f, 0.6f, 0,
                                      0.01f, 17500, 8, 1.5f};
    EXPECT_EQ(Floats(block.GetBlockData(), 16), ready);

    // The start times passed below count from 0, so the clock has to start there too.
    FrameClock::Reset();
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_TRANSITIONS, true);
    set.SetEnabled(EFFECT_LIGHT_SCATTERING, true);
    auto& s = static_cast<SimpleScattering&>(set.GetBlock(EFFECT_LIGHT_SCATTERING));
    ScatteringParams p;
    p.outScattering = {1, 1, 1, 0};
    p.inScattering = {0, 0, 0, 0};
    p.tint = {1, 0, 0, 0};
    p.parameters = {0.001f, 1000, 2, 3};
    s.SetParams(p, 0, 0);
    s.UpdateUniforms();
    // 0.001 x 1000 = 1. The scales are in place without a call to Update here, unlike for the lone
    // block above.
    EXPECT_EQ(Floats(s.GetBlockData() + 12, 4), (std::vector<float>{1, 1000, 2, 3})) << "duration 0 shows at once";
    // 0 to 1000 ms towards out 0; a second change at 500 ms starts from 0.5.
    p.outScattering = {0, 0, 0, 0};
    s.SetParams(p, 1000, 0);
    FrameClock::UpdateAt(500ull * 1000000ull);
    p.outScattering = {1, 1, 1, 0};
    s.SetParams(p, 1000, 500);
    // Out-scattering ran from 1 towards 0 and is halfway at 500 ms. The new transition takes that
    // 0.5 as its start, so the picture does not jump.
    EXPECT_EQ(s.m_outScattering.startValue[0], 0.5f);
    FrameClock::UpdateAt(1000ull * 1000000ull);
    s.UpdateUniforms();
    // The second change runs from 500 to 1500 ms; at 1000 it is half done: 0.5 + 0.5 x (1 - 0.5) =
    // 0.75.
    EXPECT_FLOAT_EQ(s.GetBlockData()[0], 0.75f);
    FrameClock::Reset();
}

}  // namespace
}  // namespace mrv
