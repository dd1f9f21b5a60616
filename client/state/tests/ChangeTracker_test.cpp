// The change tracker: rings of the last 64 ids, the reader rule over counts and stamps, and the
// resets on entering the login screen and the lobby.
#include <gtest/gtest.h>

#include <vector>

#include "client/state/ChangeTracker.h"

namespace mrv {
namespace {

// Posts ids 0, 1, ... count-1 to ring 0.
void PostSequence(ChangeTracker& tracker, int32_t count) {
    for (int32_t id = 0; id < count; ++id) tracker.Post(0, id);
}

TEST(ChangeTracker, SeventyPostsKeepTheLastSixtyFourAndCountSeventy) {
    ChangeTracker tracker;
    PostSequence(tracker, 70);
    const ChangeTracker::Ring& ring = tracker.GetRing(0);
    EXPECT_EQ(ring.count, 70u);
    for (uint32_t slot = 0; slot < 64; ++slot) {
        const int32_t expected = slot < 6 ? int32_t(slot + 64) : int32_t(slot);
        EXPECT_EQ(ring.buffer[slot], expected) << slot;
    }
    EXPECT_EQ(tracker.GetRing(1).count, 0u);
}

TEST(ChangeTracker, ReaderRuleOverSeventyPosts) {
    struct Case {
        uint32_t remembered;
        std::vector<int32_t> watched;
        bool reported;
    };
    // A reader at 0 is 70 behind: it reports whatever it watches. One at 10 looks at slots 10
    // to 63, then 0 to 5 (ids 10..69); id 9 and the overwritten ids 0..5 are not seen.
    const Case cases[] = {
        {0, {9999}, true},   {0, {}, true},        {10, {}, true},      {10, {10}, true},
        {10, {63}, true},    {10, {64}, true},     {10, {69}, true},    {10, {9}, false},
        {10, {3}, false},    {10, {70, 9999}, false}, {69, {69}, true}, {69, {68}, false},
        {70, {}, false},     {71, {}, false},
    };
    ChangeTracker tracker;
    PostSequence(tracker, 70);
    for (const Case& c : cases) {
        uint32_t remembered = c.remembered;
        EXPECT_EQ(ReadRingChange(tracker.GetRing(0), remembered, c.watched), c.reported)
            << "remembered " << c.remembered << " watching " << (c.watched.empty() ? -1 : c.watched[0]);
        // A look that reports or checks moves the reader up; one with nothing new leaves it.
        EXPECT_EQ(remembered, c.remembered >= 70 ? c.remembered : 70u) << c.remembered;
    }
}

TEST(ChangeTracker, AddingSixtyFiveMakesEveryUpToDateReaderReport) {
    ChangeTracker tracker;
    PostSequence(tracker, 5);
    uint32_t reader = 5;
    const std::vector<int32_t> watched = {12345};
    EXPECT_FALSE(ReadRingChange(tracker.GetRing(0), reader, watched));
    tracker.AddToCount(0, 65);
    EXPECT_TRUE(ReadRingChange(tracker.GetRing(0), reader, watched));
    EXPECT_EQ(reader, 70u);
}

// A reader that watches stamps 3 and 6 and remembers the current tick after each look.
bool LookAtStamps(const ChangeTracker& tracker, uint32_t& remembered) {
    bool changed = false;
    for (uint32_t stamp : {3u, 6u}) changed = StampMarkedSince(tracker, stamp, remembered) || changed;
    remembered = tracker.CurrentTick();
    return changed;
}

TEST(ChangeTracker, StampMarkedAfterALookInTheSameTickIsSeen) {
    ChangeTracker tracker;
    tracker.UpdateTick(50);
    uint32_t remembered = 0;
    LookAtStamps(tracker, remembered);
    EXPECT_EQ(remembered, 50u);
    tracker.Mark(6);  // same tick, after the look
    tracker.UpdateTick(51);
    EXPECT_TRUE(LookAtStamps(tracker, remembered));
    EXPECT_EQ(remembered, 51u);
    EXPECT_FALSE(LookAtStamps(tracker, remembered));
    // A stamp the component does not watch is not its change.
    tracker.Mark(2);
    EXPECT_FALSE(LookAtStamps(tracker, remembered));
    EXPECT_EQ(tracker.GetStamp(2).tick, 51u);
    EXPECT_EQ(tracker.GetStamp(2).tracker, &tracker);
    // A stamp number past the last is never marked.
    EXPECT_FALSE(StampMarkedSince(tracker, ChangeTracker::kStamps, 0));
}

TEST(ChangeTracker, LoginScreenAndLobbyResetCountsAndStampsButNotBuffers) {
    for (int32_t state : {10, 20, 30, 1, 23}) {
        ChangeTracker tracker;
        tracker.UpdateTick(9);
        PostSequence(tracker, 40);
        tracker.Post(5, 77);
        tracker.Mark(4);
        tracker.OnMainStateChange(0, state);
        const bool resets = state == 10 || state == 20;
        EXPECT_EQ(tracker.GetRing(0).count, resets ? 0u : 40u) << state;
        EXPECT_EQ(tracker.GetRing(5).count, resets ? 0u : 1u) << state;
        EXPECT_EQ(tracker.GetStamp(4).tick, resets ? 0u : 9u) << state;
        EXPECT_EQ(tracker.GetRing(0).buffer[39], 39) << state;
        EXPECT_EQ(tracker.GetRing(5).buffer[0], 77) << state;
    }
}

TEST(ChangeTracker, AfterTheLobbyResetAReaderAtThirtyWaitsAndThenReadsFromSlotThirty) {
    ChangeTracker tracker;
    PostSequence(tracker, 30);
    tracker.OnMainStateChange(10, 20);
    uint32_t reader = 30;
    const std::vector<int32_t> watched = {500};
    for (int32_t id = 100; id < 130; ++id) tracker.Post(0, id);  // count back to 30
    EXPECT_FALSE(ReadRingChange(tracker.GetRing(0), reader, {}));
    EXPECT_EQ(reader, 30u);
    tracker.Post(0, 500);  // slot 30
    EXPECT_TRUE(ReadRingChange(tracker.GetRing(0), reader, watched));
    EXPECT_EQ(tracker.GetRing(0).buffer[30], 500);
}

TEST(ChangeTracker, StartsAtTickOneWithEverythingZero) {
    ChangeTracker tracker;
    EXPECT_EQ(tracker.CurrentTick(), 1u);
    for (uint32_t r = 0; r < ChangeTracker::kRings; ++r) {
        EXPECT_EQ(tracker.GetRing(r).count, 0u);
        for (int32_t id : tracker.GetRing(r).buffer) EXPECT_EQ(id, 0);
    }
    for (uint32_t s = 0; s < ChangeTracker::kStamps; ++s) EXPECT_EQ(tracker.GetStamp(s).tick, 0u);
    tracker.Post(6, 1);   // no ring 6
    tracker.Mark(11);     // no stamp 11
    for (uint32_t r = 0; r < ChangeTracker::kRings; ++r) EXPECT_EQ(tracker.GetRing(r).count, 0u);
}

}  // namespace
}  // namespace mrv
