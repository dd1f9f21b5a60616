// A pose buffer gathering its animator's pose through remap lists built from label maps.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/lighting/PoseBuffer.h"

namespace mrv {
namespace {

// Writes, for each pair, the source index into every float of the destination slot (plus 100
// for label deltas, 200 for billboard records).
class IndexLayer : public AnimationLayer {
public:
    void EvaluatePose(const LabelCentroids&) override { m_evaluated = true; }
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) override {
        // The loop ends at the first destination past the buffer instead of skipping it, so pairs
        // must come in ascending destination order for none to be lost. Source 7 with destination
        // 2 fills floats 24 to 35 with 7.
        for (const RemapPair* p = remap.begin; p != remap.end && p->destination < destination.count; ++p) {
            for (size_t j = 0; j < kBoneTransformFloats; ++j) {
                destination.transforms[p->destination * kBoneTransformFloats + j] = float(p->source);
            }
        }
    }
    void ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) override {
        const uint64_t s = LabelKindStride(kind);
        for (const RemapPair* p = remap.begin; p != remap.end; ++p) {
            // A slot is written only if it fits whole. With stride 4 and 8 floats, destination 1
            // ends at 8 and fits, while destination 2 would end at 12 and is skipped. Unlike the
            // bone loop, this one goes on to later pairs.
            if ((p->destination + 1u) * s > destination.count) continue;
            for (uint64_t j = 0; j < s; ++j) {
                destination.floats[p->destination * s + j] = float(p->source + (kind == 0 ? 100 : 200));
            }
        }
    }
};

class TestAnimator : public AnimatorState {
public:
    // Does nothing, so that the tests alone decide when m_evaluated changes and what
    // m_pendingEvaluation holds.
    void EvaluateAsync(int32_t, const LabelCentroids&) override {}
};

struct PoseGather : ::testing::Test {
    void SetUp() override {
        // Room for three bone slots, two label slots of 4 floats and two billboard slots of 8. The
        // maps name no slot 0, which therefore shows whether defaults survive a gather.
        pose.Reserve(3, 4 * 2, 8 * 2);
        animator.m_currentLayer = &layer;
    }
    // The list only points into the vector, so the vector must outlive it and must not be resized
    // meanwhile; the fixture's members meet that.
    RemapList List(const std::vector<RemapPair>& pairs) { return {pairs.data(), pairs.data() + pairs.size()}; }
    void Gather() { pose.GatherFromMaps(List(bones), List(labels), List(billboards)); }

    PoseBuffer pose;
    IndexLayer layer;
    TestAnimator animator;
    // label -> local id, as the geometry's sorted maps hold them
    std::vector<RemapPair> bones = {{7, 2}, {9, 1}};
    std::vector<RemapPair> labels = {{4, 1}};
    std::vector<RemapPair> billboards = {{300, 1}};
};

TEST_F(PoseGather, AnEvaluatedSourceFillsEverySlotItsMapsNameAndClearsTheMark)
{
    pose.m_source = &animator;
    pose.m_dirty = true;
    animator.m_evaluated = 1;
    Gather();
    EXPECT_FALSE(pose.m_dirty);
    // Slot 0 keeps the identity; slot 1 takes label 9, slot 2 label 7.
    EXPECT_EQ(pose.m_transforms[0], 1.0f);
    EXPECT_EQ(pose.m_transforms[1], 0.0f);
    // Floats 12 and 35 are the first of slot 1 and the last of slot 2, so a slot filled only in
    // part or shifted would show.
    EXPECT_EQ(pose.m_transforms[12], 9.0f);
    EXPECT_EQ(pose.m_transforms[35], 7.0f);
    EXPECT_EQ(pose.m_labelDeltas[0], 0.0f);
    // Label 4 plus 100, at both ends of slot 1; slot 0 above stays zero.
    EXPECT_EQ(pose.m_labelDeltas[4], 104.0f);
    EXPECT_EQ(pose.m_labelDeltas[7], 104.0f);
    EXPECT_EQ(pose.m_billboardTransforms[2], 1.0f);  // slot 0: the default record's scale
    // Label 300 plus 200, again at the first and last float of slot 1.
    EXPECT_EQ(pose.m_billboardTransforms[8], 500.0f);
    EXPECT_EQ(pose.m_billboardTransforms[15], 500.0f);
}

TEST_F(PoseGather, NothingIsWrittenWithoutTheMarkASourceOrAPose)
{
    struct Case {
        bool dirty;
        bool source;
        uint8_t evaluated;
        bool dirtyAfter;
    };
    // Each row takes away one of the three conditions. Where the mark was set it has to stay set,
    // so that a later gather can still fill the buffer.
    for (const Case c : {Case{false, true, 1, false}, Case{true, false, 1, true}, Case{true, true, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.dirty << c.source << int(c.evaluated));
        // Puts the defaults back before each row, since the checks below compare slot 1 with them:
        // 1 for the first float of the identity, 0 for the others.
        pose.FillDefaults();
        pose.m_dirty = c.dirty;
        pose.m_source = c.source ? &animator : nullptr;
        animator.m_evaluated = c.evaluated;
        Gather();
        EXPECT_EQ(pose.m_dirty, c.dirtyAfter);
        EXPECT_EQ(pose.m_transforms[12], 1.0f);
        EXPECT_EQ(pose.m_labelDeltas[4], 0.0f);
        EXPECT_EQ(pose.m_billboardTransforms[8], 0.0f);
    }
}

TEST_F(PoseGather, ThePendingEvaluationIsAwaitedOnlyWhileAsynchronousBuildingIsOn)
{
    pose.m_source = &animator;
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait);
        // This sets a process-wide switch through a returned reference, so the test puts it back
        // to 1 at its end.
        AsynchronousBuilding() = wait ? 1 : 0;
        pose.m_dirty = true;
        animator.m_evaluated = 0;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        animator.m_pendingEvaluation = std::async(std::launch::async, [this, released] {
            // The time limit keeps a gather that waits when it should not from hanging the test:
            // the job ends after ten seconds and the check on the mark fails instead.
            released.wait_for(std::chrono::seconds(10));
            animator.m_evaluated = 1;
        });
        if (wait) {
            // The release comes from another thread because Gather blocks this one. The short
            // sleep gives Gather time to reach its wait before the job is let go.
            std::thread opener([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                release.set_value();
            });
            Gather();
            // The thread uses release by reference, so it has to end before the loop body does;
            // destroying a joinable thread would also terminate the process.
            opener.join();
            EXPECT_FALSE(pose.m_dirty);
            EXPECT_EQ(pose.m_transforms[12], 9.0f);
        } else {
            Gather();
            EXPECT_TRUE(pose.m_dirty) << "read before the job finished";
            // The job is let go only after the check, so Gather could see nothing but m_evaluated
            // at 0. Waiting for it then keeps its late write from falling into the next round,
            // which resets the flag.
            release.set_value();
            animator.WaitForEvaluation();
        }
    }
    AsynchronousBuilding() = 1;
}

}  // namespace
}  // namespace mrv
