// The label mask and animation sequence decoders over the record packer's files: the opcode
// cases, the post-decode fix-ups, the sound value pick and the wait of the destructor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/LabelMaskType.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "core/random/RandomSource.h"

namespace mrv {
namespace {

// Decodes packed fixture files straight into label mask and animation sequence records built with
// a null list, then compares the decoded fields with fixed numbers. Values and SetLabels turn the
// records' arrays into vectors so that a failed comparison prints whole contents. Most sequence
// tests get their record from Decoded, which reports a failed decode but still hands the record
// back. With no list behind a record a mask id cannot be resolved, and the mode test relies on
// that. The last test decodes nothing: it drives the destructor with a future it completes itself.
template <typename T>
std::vector<int32_t> Values(const Array<T>& a)
{
    return std::vector<int32_t>(a.begin(), a.end());
}

// Gives the indices of the non-zero flags in ascending order, so expected labels must be listed
// ascending too: flags set at 5 and 256 give {5, 256}.
std::vector<int32_t> SetLabels(const LabelMaskType& mask)
{
    std::vector<int32_t> labels;
    for (size_t i = 0; i < mask.labelFlags.Count(); ++i) {
        if (mask.labelFlags[i] != 0) labels.push_back(int32_t(i));
    }
    return labels;
}

struct MaskCase {
    const char* fixture;
    size_t flagCount;
    std::vector<int32_t> labels;
    // Not the same as having flags: mask_cleared holds 800 of them, none set, and expects false.
    bool hasLabels;
};

TEST(LabelMaskType, OpcodesTwoAndThree)
{
    const MaskCase cases[] = {
        {"mask_empty", 0, {}, false},
        {"mask_labels", 800, {5, 256}, true},
        {"mask_cleared", 800, {}, false},
        {"mask_op3", 0, {}, false},
        {"mask_beyond", 800, {799}, true},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        LabelMaskType mask(nullptr, 1);
        uint64_t at = 0;
        ASSERT_EQ(test::DecodeFixture(mask, c.fixture, &at), ArchiveStatus::Ready);
        // The decoder leaves its end position in at; a position short of the file size would mean
        // unread bytes.
        EXPECT_EQ(at, test::ReadFixture(c.fixture).size()) << "every byte consumed";
        EXPECT_EQ(mask.labelFlags.Count(), c.flagCount);
        EXPECT_EQ(SetLabels(mask), c.labels);
        EXPECT_EQ(mask.hasLabels, c.hasLabels);
    }
    LabelMaskType mask(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(mask, "mask_labels"), ArchiveStatus::Ready);
    EXPECT_TRUE(mask.HasLabel(256));
    EXPECT_FALSE(mask.HasLabel(6));
    // With 800 flags the last index is 799, so 800 and -1 probe just outside both ends and must
    // answer false.
    EXPECT_FALSE(mask.HasLabel(800));
    EXPECT_FALSE(mask.HasLabel(-1));
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. After a failed decode the caller therefore goes on with the record as the
// decoder left it, never with null.
std::unique_ptr<AnimSequenceType> Decoded(const std::string& fixture, uint64_t* at = nullptr)
{
    auto sequence = std::make_unique<AnimSequenceType>(nullptr, 3);
    EXPECT_EQ(test::DecodeFixture(*sequence, fixture, at), ArchiveStatus::Ready) << fixture;
    return sequence;
}

TEST(AnimSequenceType, FramesAndDurations)
{
    auto frames = Decoded("seq_frames");
    EXPECT_EQ(Values(frames->frameDurations), (std::vector<int32_t>{5, 6}));
    // A frame id holds the group in the high 16 bits and the file in the low 16: 2 << 16 | 11 is
    // 131083, which splits back into 2 and 11.
    EXPECT_EQ(Values(frames->frameIds), (std::vector<int32_t>{1 << 16 | 10, 2 << 16 | 11}));
    EXPECT_EQ(AnimSequenceType::FrameGroup(frames->frameIds[1]), 2);
    EXPECT_EQ(AnimSequenceType::FrameFile(frames->frameIds[1]), 11);
    EXPECT_EQ(frames->totalDuration, 11);

    auto empty = Decoded("seq_frames_empty");
    EXPECT_TRUE(empty->frameDurations.Empty());
    EXPECT_TRUE(empty->frameIds.Empty());
    EXPECT_EQ(empty->totalDuration, 0);

    // 65535 x 65535 ticks is beyond the int32 range.
    auto longest = Decoded("seq_frames_longest");
    EXPECT_EQ(longest->frameDurations.Count(), 65535u);
    // The true sum is 4294836225; the total stops at the largest int32 instead of wrapping.
    EXPECT_EQ(longest->totalDuration, 2147483647);

    // Opcodes 12 and 112 fill one list; the last one read wins.
    EXPECT_EQ(Values(Decoded("seq_op12_then_112")->opcode12FrameIds),
              (std::vector<int32_t>{9 << 16 | 7, 10 << 16 | 8}));
    // Two entries in either order show that the later opcode replaces the list and does not append
    // to it.
    EXPECT_EQ(Values(Decoded("seq_op112_then_12")->opcode12FrameIds),
              (std::vector<int32_t>{7 << 16 | 5, 8 << 16 | 6}));

    uint64_t at = 0;
    auto skipped = Decoded("seq_op3_skip", &at);
    EXPECT_EQ(at, test::ReadFixture("seq_op3_skip").size());
    EXPECT_EQ(skipped->priority, 7) << "the 130 values are skipped";
    EXPECT_TRUE(skipped->frameIds.Empty());
}

TEST(AnimSequenceType, PlainValuesAndOpcodesWithoutFields)
{
    auto values = Decoded("seq_values");
    const int32_t got[] = {values->loopBackFrames, values->priority,      values->opcode6Id,
                           values->opcode7Id,      values->maxLoops,      values->repeatMode,
                           values->animationSetId, values->opcode9Mode,   values->opcode10Mode};
    const int32_t expected[] = {65535, 10, 65535, 300, 3, 0, 65535, 1, 5};
    // The two arrays are matched by position, so a value added to one needs its partner at the
    // same index in the other.
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(got[i], expected[i]) << i;
    ASSERT_TRUE(values->Params());
    ASSERT_NE(values->Params()->Find(0x10), nullptr);
    EXPECT_EQ(values->Params()->Find(0x10)->AsInt(), -5);
    EXPECT_FALSE(values->Sound()) << "no sound opcode";

    auto bare = Decoded("seq_no_payload");
    EXPECT_EQ(bare->priority, 9) << "4, 14 to 18 and 21 read nothing";
    EXPECT_FALSE(bare->Sound());
}

TEST(AnimSequenceType, FrameSoundsAndTheirPerFrameValues)
{
    auto sounds = Decoded("seq_sounds");
    ASSERT_TRUE(sounds->Sound());
    const SequenceSoundData& s = *sounds->Sound();
    ASSERT_EQ(s.frameSounds.Count(), 3u);
    EXPECT_EQ(Values(s.frameSounds[0]), (std::vector<int32_t>{0x123456, 7, 8}));
    EXPECT_TRUE(s.frameSounds[1].Empty());
    EXPECT_EQ(Values(s.frameSounds[2]), (std::vector<int32_t>{0x000102}));
    // Indexed by frame whether or not the frame has sounds: frame 1 has none, yet holds 42.
    EXPECT_EQ(Values(s.frameSoundBytes), (std::vector<int32_t>{255, 42, 255}));
    EXPECT_EQ(Values(s.frameSoundLow), (std::vector<int32_t>{256, 256, 100}));
    EXPECT_EQ(Values(s.frameSoundHigh), (std::vector<int32_t>{256, 256, 200}));
    EXPECT_EQ(s.soundByte, 9);
    // The fraction runs from low to high: 100 + 0.5 * (200 - 100) = 150.
    EXPECT_EQ(sounds->PickFrameSoundValue(2, 0.5f), 150);
    EXPECT_EQ(sounds->PickFrameSoundValue(2, 0.0f), 100);
    EXPECT_EQ(sounds->PickFrameSoundValue(3, 0.5f), 256) << "beyond the frames";
    EXPECT_EQ(sounds->PickFrameSoundValue(-1, 0.5f), 256);
    ASSERT_NE(RandomFile::EnsureCreated(), nullptr);
    for (int i = 0; i < 50; ++i) {
        const int32_t drawn = sounds->PickFrameSoundValue(2);
        EXPECT_GE(drawn, 100);
        // The high value is exclusive, so 200 itself is never drawn.
        EXPECT_LT(drawn, 200);
    }

    auto wide = Decoded("seq_sounds_wide");
    ASSERT_TRUE(wide->Sound());
    const SequenceSoundData& w = *wide->Sound();
    EXPECT_EQ(Values(w.frameSoundBytes), (std::vector<int32_t>{255, 77})) << "frames 2 and 300 are ignored";
    EXPECT_EQ(Values(w.frameSoundLow), (std::vector<int32_t>{300, 256}));
    EXPECT_EQ(Values(w.frameSoundHigh), (std::vector<int32_t>{100, 256}));
    // Plain interpolation from 300 down to 100 would give about 120 at 0.9.
    EXPECT_EQ(wide->PickFrameSoundValue(0, 0.9f), 300) << "a high value below the low one gives the low one";

    // A sequence without sound data answers 256 even for frame 0, the same value as for a frame
    // out of range.
    for (const char* fixture : {"seq_frames", "seq_values"}) {
        EXPECT_EQ(Decoded(fixture)->PickFrameSoundValue(0, 0.5f), 256) << fixture;
    }
}

TEST(AnimSequenceType, ModesWithoutALabelMask)
{
    struct ModeCase {
        const char* fixture;
        int32_t mode9;
        int32_t mode10;
    };
    // Outside a list no mask can be found: a mask id leaves the reference empty.
    const ModeCase cases[] = {
        {"seq_modes_default", 0, 0}, {"seq_modes_explicit", 0, 0}, {"seq_mask_labels", 0, 0},
        {"seq_mask_given", 1, 0},    {"seq_values", 1, 5},
    };
    // Through the manager's list seq_mask_labels gets modes 2 and 2; here both stay 0. A mode the
    // file gives survives without a mask, as the 1 of seq_mask_given does.
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto sequence = Decoded(c.fixture);
        EXPECT_FALSE(sequence->LabelMask());
        EXPECT_EQ(sequence->opcode9Mode, c.mode9);
        EXPECT_EQ(sequence->opcode10Mode, c.mode10);
    }
}

TEST(AnimSequenceType, DestructionNeverWaitsForTheFrameDecodeTasksAndAbandonsTheirOutput)
{
    auto sequence = std::make_unique<AnimSequenceType>(nullptr, 1);
    std::promise<void> decoded;
    // A future taken from a promise does not block when destroyed, unlike one from std::async, so
    // any wait seen here comes from the record's own destructor.
    sequence->DecodeFutures().push_back(decoded.get_future());
    // The test keeps its own reference, so the output can still be read once the record is gone.
    auto output = std::make_shared<SkeletalBakeOutput>();
    sequence->PendingBake() = output;
    // The task finishes once the record is gone, or gives up after 20 s and says so.
    std::promise<void> destroyed;
    std::future<void> recordGone = destroyed.get_future();
    std::atomic<bool> gaveUp{false};
    std::thread task([&] {
        // If the destructor did wait for decoded, destroyed would never be set and both threads
        // would hang. The time limit ends that deadlock and turns it into a failed check.
        if (recordGone.wait_for(std::chrono::seconds(20)) != std::future_status::ready) gaveUp = true;
        decoded.set_value();
    });
    sequence.reset();
    destroyed.set_value();
    // Joining first makes gaveUp final and keeps the promises alive for as long as the thread uses
    // them.
    task.join();
    EXPECT_FALSE(gaveUp) << "the destruction waited for its decode task";
    EXPECT_TRUE(output->abandoned);
}

}  // namespace
}  // namespace mrv
