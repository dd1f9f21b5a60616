// The minimap overlay's rules against minimap_expected.py: the dot of each kind of player, the
// destination flag's reach, the markers' blink and the visible rectangle.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/scene/world/MinimapOverlay.h"
#include "client/scene/world/MinimapWalls.h"
#include "client/scene/world/tests/MinimapExpected.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::IntOf;
using test::MinimapExpected;

// Each rule is replayed from rows of the script's output, grouped by their first word; a row holds
// the inputs first and the expected answer after them. The four loops are independent and share
// only the parsed rows. The wall test further down needs no script: it checks segments and colours
// against literal values.
TEST(MinimapOverlay, RulesFollowTheScript)
{
    const auto expected = MinimapExpected();
    // An empty range would skip its loop without failing, so each loop counts its rows and the
    // counts are checked at the end.
    size_t dots = 0, flags = 0, blinks = 0, views = 0;
    for (auto [it, end] = expected.equal_range("dot"); it != end; ++it, ++dots) {
        // Words 0 to 6 fill the facts by position and words 7 and 8 the expected style. Two
        // swapped bool members in the struct would still compile here, so the script's column
        // order has to follow the declaration.
        const auto& v = it->second;
        const MinimapPlayerFacts facts{IntOf(v[0]) != 0, IntOf(v[1]) != 0, IntOf(v[2]), IntOf(v[3]) != 0,
                                       IntOf(v[4]) != 0, IntOf(v[5]) != 0, IntOf(v[6]) != 0};
        EXPECT_EQ(MinimapPlayerDotStyle(facts), (MinimapDotStyle{IntOf(v[7]), IntOf(v[8])})) << dots;
    }
    for (auto [it, end] = expected.equal_range("flag"); it != end; ++it, ++flags) {
        const auto& v = it->second;
        EXPECT_EQ(MinimapFlagReached(IntOf(v[0]), IntOf(v[1]), std::stof(v[2]), std::stof(v[3])), IntOf(v[4]) != 0)
            << v[2] << " " << v[3];
    }
    for (auto [it, end] = expected.equal_range("blink"); it != end; ++it, ++blinks) {
        EXPECT_EQ(MinimapMarkerShown(uint32_t(IntOf(it->second[0]))), IntOf(it->second[1]) != 0) << it->second[0];
    }
    for (auto [it, end] = expected.equal_range("inview"); it != end; ++it, ++views) {
        const auto& v = it->second;
        EXPECT_EQ(MinimapInView(std::stof(v[0]), std::stof(v[1]), std::stof(v[2]), IntOf(v[3]), IntOf(v[4]), std::stof(v[5])),
                  IntOf(v[6]) != 0)
            << v[0] << " " << v[1] << " angle " << v[2];
    }
    // The dot rows are counted exactly, so a row added to the script needs this number raised; the
    // other groups only have a minimum.
    EXPECT_EQ(dots, 10u);
    EXPECT_GE(flags, 4u);
    EXPECT_GE(blinks, 4u);
    EXPECT_GE(views, 6u);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// For shapes 0, 2 and 23 the rotation picks the edge, 0 to 3 being west, north, east and south;
// shape 9 gives a diagonal.
TEST(MinimapWalls, SegmentsByShapeAndRotation)
{
    // Tile (3200, 3201): its corner at (1638400, 1638912); north is +z, east +x.
    const float x = 3200 * 512.0f, z = 3201 * 512.0f;
    struct Case {
        uint8_t shape, rotation;
        bool line;
        MinimapWallSegment segment;
    };
    // Rotation 1 of shape 0 runs from (1638400, 1639424) to (1638912, 1639424). Whole numbers of
    // this size are exact in a float, so plain equality works, and it also fixes which end comes
    // first.
    for (const Case& c : {Case{0, 0, true, {x, z, x, z + 512}},               // west edge
                          Case{0, 1, true, {x, z + 512, x + 512, z + 512}},   // north edge
                          Case{0, 2, true, {x + 512, z, x + 512, z + 512}},   // east edge
                          Case{2, 3, true, {x, z, x + 512, z}},               // south edge
                          Case{23, 2, true, {x + 512, z, x + 512, z + 512}},
                          Case{9, 0, true, {x, z, x + 512, z + 512}},
                          Case{9, 3, true, {x, z + 512, x + 512, z}},         // north-west to south-east
                          Case{3, 0, false, {}}, Case{1, 2, false, {}}, Case{10, 0, false, {}},
                          Case{0, 4, false, {}}}) {
        // The fill of -1 is no corner of the tile, so an end the call left unwritten would fail
        // the comparison.
        MinimapWallSegment out{-1, -1, -1, -1};
        ASSERT_EQ(MinimapWallLine(c.shape, c.rotation, x, z, out), c.line) << int(c.shape) << " r" << int(c.rotation);
        if (!c.line) continue;
        EXPECT_EQ(out.x0, c.segment.x0);
        EXPECT_EQ(out.z0, c.segment.z0);
        EXPECT_EQ(out.x1, c.segment.x1);
        EXPECT_EQ(out.z1, c.segment.z1);
    }
    EXPECT_EQ(MinimapWallColour(1), 0xFF0000FFu);
    EXPECT_EQ(MinimapWallColour(0), 0xFFFFFFFFu);
    EXPECT_EQ(MinimapWallColour(2), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace mrv
