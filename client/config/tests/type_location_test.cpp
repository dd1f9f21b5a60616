// The location table, the caching-mode tables and the request-state bytes.
#include <gtest/gtest.h>

#include <set>

#include "client/config/FileRequestStates.h"
#include "client/config/OwnedBufferArray.h"
#include "client/config/TypeLocation.h"

namespace mrv {
namespace {

TEST(TypeLocation, TableHoldsTheOrdinalsInUseAndTheirShifts)
{
    // The 33 gaps and the 53 ordinals in use add up to the 86 slots the loop visits. An ordinal
    // moved in or out of use needs this set, its size check and the final count changed together.
    const std::set<int32_t> unused = {0,  14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 37, 38, 39, 43, 44, 45,
                                      50, 51, 53, 55, 56, 57, 58, 59, 71, 73, 74, 78, 79, 81, 82, 84};
    ASSERT_EQ(unused.size(), 33u);
    int inUse = 0;
    for (int32_t i = 0; i < kTypeOrdinalCount; ++i) {
        const TypeLocation& location = GetTypeLocation(i);
        // A gap still has a slot, marked by ordinal -1 and shift 0, so looking it up by number
        // yields a recognisable entry.
        if (unused.count(i) != 0) {
            EXPECT_EQ(location.ordinal, -1) << i;
            EXPECT_EQ(location.shift, 0) << i;
            continue;
        }
        ++inUse;
        EXPECT_EQ(location.ordinal, i);
        const int32_t shift = (i == 6 || i == 8 || i == 10 || i == 13) ? 8 : (i == 9 || i == 12 || i == 85) ? 7 : i == 26 ? 5 : 0;
        EXPECT_EQ(location.shift, shift) << i;
    }
    EXPECT_EQ(inUse, 53);
    // Compares addresses, not contents: a lookup that returned an equal copy would fail here.
    EXPECT_EQ(&GetTypeLocation(9), &TypeLocations()[9]) << "locations are known by identity";
}

TEST(TypeLocation, CachingModeTables)
{
    const CachingModeTable plain(CachingMode::GroupLoad);
    ASSERT_EQ(plain.Count(), 86u);
    for (int32_t i = 0; i < 86; ++i) EXPECT_EQ(plain.At(i), CachingMode::GroupLoad);

    const CachingModeTable startup = MakeStartupCachingModes();
    ASSERT_EQ(startup.Count(), 86u);
    for (int32_t i = 0; i < 86; ++i) {
        const CachingMode want = i == 34 ? CachingMode::Cache : i == 83 ? CachingMode::Preload : CachingMode::GroupLoad;
        EXPECT_EQ(startup.At(i), want) << i;
    }
    EXPECT_EQ(startup[GetTypeLocation(TypeOrdinal::MapSprite)], CachingMode::Cache);
}

TEST(FileRequestStates, RetryDelayFollowsTheTickRate)
{
    // The delay is a tenth of the tick rate, rounded down, with a floor of 2: 35 gives 3, 29 gives
    // 2, and 0 is raised to 2.
    const std::pair<uint32_t, int32_t> cases[] = {{50, 5}, {29, 2}, {0, 2}, {20, 2}, {30, 3}, {35, 3}, {640, 64}};
    for (const auto& [ticks, delay] : cases) {
        EXPECT_EQ(FileRequestStates(3, ticks).RetryDelay(), delay) << ticks;
    }
    EXPECT_EQ(FileRequestStates(1).RetryDelay(), 5);
    EXPECT_EQ(FileRequestStates(0).Count(), 0);
}

TEST(FileRequestStates, PassStepCountsDownAndRefetches)
{
    struct Case {
        uint8_t before;
        bool fetch;
        uint8_t after;
    };
    // With the top bit alone set, the low bits count down: 0x83 becomes 0x82 without a fetch. At
    // 0x80 the step asks for a fetch and reloads the delay of 5, giving 0x85. 0x40 asks on each
    // step and stays; 0xC0 and 0xC7 are left alone.
    const Case cases[] = {
        {0x00, false, 0x00}, {0x40, true, 0x40}, {0x83, false, 0x82},
        {0x81, false, 0x80}, {0x80, true, 0x85}, {0xC0, false, 0xC0}, {0xC7, false, 0xC7},
    };
    FileRequestStates states(1, 50);
    for (const Case& c : cases) {
        states[0] = c.before;
        EXPECT_EQ(states.Step(0), c.fetch) << int(c.before);
        EXPECT_EQ(states[0], c.after) << int(c.before);
    }
    states[0] = FileRequestStates::kWanted;
    states.MarkWaiting(0);
    EXPECT_EQ(states[0], 0x85);
    states.MarkDone(0);
    EXPECT_EQ(states.StateOf(0), FileRequestStates::kDone);
}

TEST(OwnedBufferArray, ResizesOnlyFromEmptyOrToZero)
{
    OwnedBufferArray buffers;
    ASSERT_TRUE(buffers.Resize(3));
    EXPECT_EQ(buffers.Count(), 3u);
    (void)buffers[1].bytes.Resize(10, 0);
    // A refused resize must leave the array as it was, so the ten bytes put into element 1 are
    // checked afterwards.
    EXPECT_FALSE(buffers.Resize(4));
    EXPECT_EQ(buffers[1].Size(), 10u);
    ASSERT_TRUE(buffers.Resize(0));
    EXPECT_EQ(buffers.Count(), 0u);
}

}  // namespace
}  // namespace mrv
