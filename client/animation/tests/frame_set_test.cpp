// Frame sets loaded through the archive store from the content server: frames against the
// reference reader, shared skeletons, the hand-worked value cases, refused and missing files,
// and the spacing of load attempts.
#include <gtest/gtest.h>

#include "client/animation/FrameSet.h"
#include "client/animation/tests/AnimationTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

using namespace test;

// Builds sets over the skeleton and frame archives, drives them through FrameSetCache and checks
// what the set holds once it is done. LoadToEnd ticks until the done flag is set, and ExpectFrame
// then compares one slot of frames with the reference. Done covers both success and failure, so
// LoadToEnd's answer or the failed flag has to be read as well. The spacing test moves FrameClock
// by hand and calls LoadIfDue instead, because lastAttempt follows that clock.
class FrameSetTest : public ServedAnimationTest {
protected:
    std::unique_ptr<FrameSet> NewSet(uint32_t group)
    {
        return std::make_unique<FrameSet>(group, Store(), Archive(Skeleton::kArchive), Archive(Frame::kArchive));
    }
    // Loads until the set is done; LoadOnMiss's last answer.
    bool LoadToEnd(FrameSet& set)
    {
        // The wait ends on done, which a failed load sets too, so TickUntil succeeds either way
        // and only the returned answer tells the two apart.
        bool loaded = false;
        EXPECT_TRUE(TickUntil([&] {
            loaded = FrameSetCache::LoadOnMiss(set);
            return set.done != 0;
        }));
        return loaded;
    }
    // The frame's entries against the reference.
    void ExpectFrame(const FrameSet& set, uint32_t group, uint32_t file)
    {
        const std::string key = "frameset/" + std::to_string(group) + "/frame/" + std::to_string(file);
        SCOPED_TRACE(key);
        ASSERT_LT(file, set.frames.size());
        const std::shared_ptr<Frame>& frame = set.frames[file];
        // A negative skeleton id in the reference marks a slot without a frame, as for an empty
        // file or one cut inside its header; the set must hold null there.
        if (Reference().One(key + "/skeleton") < 0) {
            EXPECT_EQ(frame, nullptr);
            return;
        }
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->skeleton, nullptr);
        EXPECT_EQ(frame->skeleton->id, Reference().One(key + "/skeleton"));
        // A refused frame can still fill its slot: files 3 and 4 of group 2 keep their skeleton
        // but have loaded 0 and no entries. The pointer alone therefore does not show that the
        // values were accepted.
        EXPECT_EQ(frame->loaded, Reference().One(key + "/refused") == 0 ? 1 : 0);
        ASSERT_EQ(frame->count, Reference().One(key + "/count"));
        for (uint32_t e = 0; e < frame->count; ++e) {
            ExpectNearList(EntryValues(frame->entries[e]), Reference().Get(key + "/entry/" + std::to_string(e)), 1e-6,
                           key + " entry " + std::to_string(e));
        }
    }
};

TEST_F(FrameSetTest, PackedFrameSetsEqualTheReferenceDecode)
{
    const struct {
        uint32_t group;
        std::vector<uint32_t> files;
    } groups[] = {{0, {0, 1, 2, 3}}, {1, {0, 1, 2}}, {2, {0, 1, 2, 3, 4}}, {5, {0}}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.group);
        std::unique_ptr<FrameSet> set = NewSet(g.group);
        EXPECT_TRUE(LoadToEnd(*set));
        EXPECT_EQ(set->failed, 0);
        EXPECT_EQ(set->frames.size(), Reference().One("frameset/" + std::to_string(g.group) + "/size"));
        EXPECT_TRUE(set->fileIds.empty());
        EXPECT_TRUE(set->fileBuffers.empty());
        for (uint32_t file : g.files) {
            // Group 0 has no file 2, yet the slot exists because frames is sized by the highest
            // file id: ids 0, 1 and 3 give size 4. The next test checks that null slot.
            if (g.group == 0 && file == 2) continue;
            ExpectFrame(*set, g.group, file);
        }
        EXPECT_TRUE(FrameSetCache::LoadOnMiss(*set));  // and on every later call
    }
}

TEST_F(FrameSetTest, FilesZeroOneAndThreeGiveFourEntriesWithTwoEmpty)
{
    std::unique_ptr<FrameSet> set = NewSet(0);
    ASSERT_TRUE(LoadToEnd(*set));
    ASSERT_EQ(set->frames.size(), 4u);
    EXPECT_NE(set->frames[0], nullptr);
    EXPECT_NE(set->frames[1], nullptr);
    EXPECT_EQ(set->frames[2], nullptr);
    ASSERT_NE(set->frames[3], nullptr);
    EXPECT_EQ(set->frames[3]->count, 0u);  // every flag 0
    EXPECT_EQ(set->frames[3]->loaded, 1);

    const Frame& every = *set->frames[0];
    // Searches by transform index, because transforms without an entry are left out and an entry's
    // position is not its transform's index. Gives null when the frame has no such entry.
    auto entryOf = [](const Frame& f, int32_t transform) -> const FrameTransform* {
        for (uint32_t e = 0; e < f.count; ++e) {
            if (f.entries[e].transformIndex == transform) return &f.entries[e];
        }
        return nullptr;
    };
    // Rotate with flag 0x01 and the bytes 40 7F: sine 0 and cosine 63/16383 on x; y and z at rest.
    const FrameTransform* rotate = entryOf(every, 2);
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->x, 0.0f);
    EXPECT_FLOAT_EQ(rotate->cosX, 63.0f / 16383.0f);
    EXPECT_EQ(rotate->y, 0.0f);
    EXPECT_EQ(rotate->z, 0.0f);
    EXPECT_FLOAT_EQ(rotate->cosY, 1.0f);
    EXPECT_FLOAT_EQ(rotate->cosZ, 1.0f);
    // Scale with flag 0x18: mode 3, nothing read, 1.0 on every axis.
    const FrameTransform* scale = entryOf(every, 3);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->mode, 3u);
    EXPECT_EQ(scale->x, 1.0f);
    EXPECT_EQ(scale->y, 1.0f);
    EXPECT_EQ(scale->z, 1.0f);
    // Origin (flag 0), Translate, Rotate: the translate names origin 0, the rotate none.
    EXPECT_EQ(entryOf(every, 1)->originReference, 0);
    EXPECT_EQ(rotate->originReference, -1);
    // The reference holds the origin's own transform index, not a flag: 7 here, 0 above, and -1
    // for none.
    EXPECT_EQ(entryOf(every, 8)->originReference, 7);
    // With the origin's own entry, neither names it.
    const Frame& second = *set->frames[1];
    EXPECT_EQ(entryOf(second, 1)->originReference, -1);
    EXPECT_EQ(entryOf(second, 2)->originReference, -1);
    // Colour: single values in version 1, pairs (second one skipped) in version 2.
    const FrameTransform* colour1 = entryOf(every, 10);
    EXPECT_EQ((Vector3{colour1->x, colour1->y, colour1->z}), (Vector3{1, 2, -3}));
    const FrameTransform* colour2 = entryOf(second, 10);
    EXPECT_EQ((Vector3{colour2->x, colour2->y, colour2->z}), (Vector3{5, -6, 7}));
}

TEST_F(FrameSetTest, FramesOfOneSkeletonShareOneDecodedSkeleton)
{
    std::unique_ptr<FrameSet> set = NewSet(1);
    ASSERT_TRUE(LoadToEnd(*set));
    ASSERT_EQ(set->frames.size(), 3u);
    // Comparing shared pointers compares addresses, so this proves one shared object, which equal
    // ids alone would not.
    EXPECT_EQ(set->frames[0]->skeleton, set->frames[2]->skeleton);
    EXPECT_EQ(set->frames[0]->skeleton->id, 10u);
    EXPECT_NE(set->frames[1]->skeleton, set->frames[0]->skeleton);
    EXPECT_EQ(set->frames[1]->skeleton->id, 11u);
}

TEST_F(FrameSetTest, AFrameOverATwoPoseSkeletonListedChildrenFirstLoads)
{
    // Skeleton 18 lists its bones before their parents; its second bind pose's parents loop.
    std::unique_ptr<FrameSet> set = NewSet(5);
    ASSERT_TRUE(LoadToEnd(*set));
    EXPECT_EQ(set->failed, 0);
    ASSERT_EQ(set->frames.size(), 1u);
    const std::shared_ptr<Frame>& frame = set->frames[0];
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->loaded, 1);
    ASSERT_NE(frame->skeleton, nullptr);
    EXPECT_EQ(frame->skeleton->id, 18u);
    // Both poses are kept: the loop in the second does not refuse the skeleton, whereas bad
    // parents in bind pose 0 fail the whole set, as group 4 shows below.
    EXPECT_EQ(frame->skeleton->bindPoses.size(), 2u);
    // Rotate x: sine 0, cosine 1.
    ASSERT_EQ(frame->count, 1u);
    EXPECT_EQ(frame->entries[0].transformIndex, 1);
    EXPECT_EQ(frame->entries[0].x, 0.0f);
    EXPECT_EQ(frame->entries[0].cosX, 1.0f);
}

TEST_F(FrameSetTest, MalformedFramesAreRefusedAndLogged)
{
    std::unique_ptr<FrameSet> set = NewSet(2);
    LogCapture log;
    // The set succeeds although four of its five files are unusable. A bad frame costs only its
    // own slot; a missing or refused skeleton fails the set.
    ASSERT_TRUE(LoadToEnd(*set));
    const std::string logged = log.Take();
    ASSERT_EQ(set->frames.size(), 5u);
    EXPECT_EQ(set->frames[0]->count, 1u);
    EXPECT_EQ(set->frames[1], nullptr);  // empty: skipped
    EXPECT_EQ(set->frames[2], nullptr);  // cut inside the skeleton id
    for (uint32_t file : {3u, 4u}) {
        ASSERT_NE(set->frames[file], nullptr);
        EXPECT_EQ(set->frames[file]->count, 0u);
        EXPECT_EQ(set->frames[file]->loaded, 0);
    }
    for (const char* line : {"Frame set: archive 48 group 2 file 2 refused: cut in the header",
                             "Frame set: archive 48 group 2 file 3 refused: transform count 3 exceeds the skeleton's 2",
                             "Frame set: archive 48 group 2 file 4 refused: cut in the values"}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    }
    // An empty file is passed over without a message. The space after the 1 ends the number, so a
    // longer file id cannot match.
    EXPECT_EQ(logged.find("file 1 "), std::string::npos) << logged;
}

TEST_F(FrameSetTest, MissingOrRefusedContentEndsTheLoadFailed)
{
    // Groups 3 and 4 depend on a skeleton that is missing or refused, while group 9 itself is not
    // in the index. The texts are searched for as substrings, so the second can stop before the
    // bone number.
    const struct {
        uint32_t group;
        const char* line;
    } cases[] = {
        {3, "Frame set: archive 1 group 99 file 0 is missing; the frame set fails"},
        {4, "Frame set: archive 1 group 20 file 0 refused: bind pose 0: the parents of bone"},
        {9, "Frame set: archive 48 group 9 file 0 is missing: the index has no such group; the frame set fails"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        std::unique_ptr<FrameSet> set = NewSet(c.group);
        LogCapture log;
        EXPECT_FALSE(LoadToEnd(*set));
        const std::string logged = log.Take();
        EXPECT_EQ(set->done, 1);
        EXPECT_EQ(set->failed, 1);
        EXPECT_TRUE(set->frames.empty());
        EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
        EXPECT_FALSE(FrameSetCache::LoadOnMiss(*set));
        EXPECT_FALSE(FrameSetCache::LoadIfDue(*set));
    }
}

TEST_F(FrameSetTest, TwoCallsWithinFiveMillisecondsRunOneAttempt)
{
    // UpdateAt takes nanoseconds and lastAttempt is in milliseconds, so 1000 * 1000000 reads back
    // as 1000.
    FrameClock::UpdateAt(1000 * 1000000ull);
    std::unique_ptr<FrameSet> set = NewSet(0);
    FrameSetCache::LoadIfDue(*set);
    EXPECT_EQ(set->lastAttempt, 1000);
    FrameClock::UpdateAt(1004 * 1000000ull);
    EXPECT_FALSE(FrameSetCache::LoadIfDue(*set));
    EXPECT_EQ(set->lastAttempt, 1000);
    // The limit is inclusive: 1005 - 1000 = 5 is still too early and leaves lastAttempt alone,
    // while 1006 - 1000 = 6 starts a new attempt.
    FrameClock::UpdateAt(1005 * 1000000ull);
    EXPECT_FALSE(FrameSetCache::LoadIfDue(*set));
    EXPECT_EQ(set->lastAttempt, 1000);
    FrameClock::UpdateAt(1006 * 1000000ull);
    FrameSetCache::LoadIfDue(*set);
    EXPECT_EQ(set->lastAttempt, 1006);
    // Driven through the rule to the end.
    uint64_t ms = 1006;
    EXPECT_TRUE(TickUntil([&] {
        // Each poll adds one millisecond, so the polls at 1007 to 1011 fall inside the spacing and
        // the next attempt is due at 1012.
        FrameClock::UpdateAt(++ms * 1000000ull);
        return FrameSetCache::LoadIfDue(*set);
    }));
    // The clock's state outlives this test. Only EXPECT checks come before this line, so a failed
    // check cannot skip the reset.
    FrameClock::Reset();
}

}  // namespace
}  // namespace mrv
