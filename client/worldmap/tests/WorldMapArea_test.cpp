/*
 * Checks world-map area decoding and lookups on bytes held in memory, with a null store, so no
 * server or worker takes part. Hex text becomes packets, an area decodes them, and the results are
 * compared either with values worked out by hand or with the lines the standard set's description
 * gives. The lookup test first gathers those areas into a list in file order, then asks it about
 * points by position and by id. The remaining tests feed name hashing, zone rasterising, element
 * group decoding and zone rotation with small literal cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/worldmap/WorldMapArea.h"
#include "client/worldmap/tests/WorldMapTestSupport.h"

namespace mrv {
namespace {

using test::ExpectedLines;
using test::HexPacket;
using test::Words;

// Both hex strings must be plain digit pairs, so a caller with spaced bytes strips them first; an
// empty composition string stands for an empty file.
std::shared_ptr<WorldMapArea> AreaFromHex(int32_t id, const std::string& detail, const std::string& composition)
{
    auto area = std::make_shared<WorldMapArea>(nullptr, id);
    PacketT d = HexPacket(detail);
    PacketT c = HexPacket(composition);
    area->Decode(d, c);
    return area;
}

// The standard set's areas, decoded from the bytes worldmap.py writes, in file order.
WorldMapAreaList StandardAreas()
{
    WorldMapAreaList list;
    list.Init(nullptr);
    for (const Words& line : ExpectedLines("areas")) {
        // An "empty" line still pushes a null slot, so list positions match the described file
        // order and the lookups have a null to step over.
        list.Areas().push_back(line[0] == "empty" ? nullptr : AreaFromHex(std::stoi(line[2]), line[3], line[4]));
    }
    return list;
}

TEST(WorldMapArea, HandBytesGiveNamesCentreColourZoomAndOneRectangle)
{
    // After the two NUL-ended names, 03200C80 packs the centre: the low 14 bits give z = 0x0C80 =
    // 3200, the next 14 give x = 3200, and the bits above give level 0. Colour 00336699 is moved
    // up a byte and gets alpha FF.
    std::string bytes = "74 65 73 74 00 54 00 03 20 0C 80 00 33 66 99 01 64 00 01 00 0C 80 0C 80 0C BF 0C BF 00 00 00 00 00 3F 00 3F";
    bytes.erase(std::remove(bytes.begin(), bytes.end(), ' '), bytes.end());
    const auto area = AreaFromHex(4, bytes, "");
    EXPECT_EQ(area->internalName, "test");
    EXPECT_EQ(area->displayName, "T");
    EXPECT_EQ(area->defaultCentre.level, 0);
    EXPECT_EQ(area->defaultCentre.x, 3200);
    EXPECT_EQ(area->defaultCentre.z, 3200);
    EXPECT_EQ(area->colour, 0x336699FFu);
    EXPECT_EQ(area->shown, 1);
    EXPECT_EQ(area->defaultZoomPercent, 100);
    ASSERT_EQ(area->rects.size(), 1u);
    WorldMapPosition map;
    // The rectangle's source starts at 3200, 3200 and its destination at 0, 0, so 3210 maps to
    // 3210 - 3200 = 10 and 3250 to 50.
    ASSERT_TRUE(area->WorldToMap({0, 3210, 3250}, map));
    EXPECT_EQ(map.x, 10);
    EXPECT_EQ(map.z, 50);
    // An empty composition file keeps the defaults: no mappings, trailing values 1 and 1.
    EXPECT_EQ(area->trailingA, 1);
    EXPECT_EQ(area->trailingB, 1);
    EXPECT_EQ(area->zoneBounds.minX, 1600);
    // With no mappings to narrow them the bounds stay inverted: 1600 zones of 8 tiles are 12800
    // tiles, and 7 - 12800 = -12793.
    EXPECT_EQ(area->tileBounds.extentX, -12793);
}

TEST(WorldMapArea, CutFilesReadNothingPastTheirEnd)
{
    // Names without their NUL, then nothing: every later field keeps its default.
    const auto named = AreaFromHex(1, "6162", "0005");
    EXPECT_EQ(named->internalName, "ab");
    EXPECT_EQ(named->displayName, "");
    EXPECT_EQ(named->colour, WorldMapArea::kDefaultColour);
    EXPECT_TRUE(named->rects.empty());
    // A count of 255 rectangles with one byte of them: the rest read as zeroes.
    const auto cut = AreaFromHex(2, "610062000000000000000000000000ff000102", "");
    // The announced count sets the size even when the data runs out. The first rectangle still
    // finds its level byte and 0102; the second finds nothing and reads 0.
    EXPECT_EQ(cut->rects.size(), 255u);
    EXPECT_EQ(cut->rects[0].sourceX, 0x0102);
    EXPECT_EQ(cut->rects[1].sourceX, 0);
}

TEST(WorldMapArea, StandardAreasEqualTheDescription)
{
    const std::vector<Words> lines = ExpectedLines("areas");
    // Guards the loop below, which would pass without checking anything if the description came
    // back empty.
    ASSERT_EQ(lines.size(), 5u);
    for (const Words& line : lines) {
        if (line[0] == "empty") continue;
        const auto area = AreaFromHex(std::stoi(line[2]), line[3], line[4]);
        test::ExpectAreaEquals(*area, line);
    }
}

TEST(WorldMapArea, LookupsFollowTheRectangles)
{
    const WorldMapAreaList list = StandardAreas();
    for (const Words& w : ExpectedLines("points")) {
        SCOPED_TRACE([&] {
            std::string s;
            for (const std::string& x : w) s += x + " ";
            return s;
        }());
        if (w[0] == "at") {
            const WorldMapPosition at{std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3])};
            // Starts at a value no lookup reports, so the -1 expected on a miss proves that FindAt
            // wrote it.
            int32_t rect = -2;
            const auto found = list.FindAt(at, rect);
            if (w[4] == "none") {
                EXPECT_FALSE(found);
                EXPECT_EQ(rect, -1);
            } else {
                ASSERT_TRUE(found);
                EXPECT_EQ(found->id, std::stoi(w[4]));
                EXPECT_EQ(rect, std::stoi(w[5]));
            }
            std::vector<std::shared_ptr<WorldMapArea>> all;
            list.FindAreasAt(all, at);
            ASSERT_EQ(all.size(), size_t(std::stoi(w[6])));
            // The order counts too: the ids must come back in the order the line lists them.
            for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->id, std::stoi(w[7 + i]));
        } else if (w[0] == "w2m") {
            const auto area = list.FindById(std::stoi(w[1]));
            ASSERT_TRUE(area);
            WorldMapPosition map{-5, -5, -5};
            const bool found = area->WorldToMap({std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4])}, map);
            // Must stop here on a mismatch, because "none" is not a number and the conversions
            // below would throw on it.
            ASSERT_EQ(found, w[5] != "none");
            if (found) {
                EXPECT_EQ(map.level, 0);
                EXPECT_EQ(map.x, std::stoi(w[5]));
                EXPECT_EQ(map.z, std::stoi(w[6]));
            }
        } else if (w[0] == "m2w") {
            const auto area = list.FindById(std::stoi(w[1]));
            ASSERT_TRUE(area);
            WorldMapPosition world;
            const bool found = area->MapToWorld(std::stoi(w[2]), std::stoi(w[3]), world);
            ASSERT_EQ(found, w[4] != "none");
            if (found) {
                EXPECT_EQ(world.level, std::stoi(w[4]));
                EXPECT_EQ(world.x, std::stoi(w[5]));
                EXPECT_EQ(world.z, std::stoi(w[6]));
            }
        }
    }
    // The not-shown area is found by id, never by position.
    const auto hidden = list.FindById(2);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->shown, 0);
    EXPECT_FALSE(list.FindById(3));
    // The unpaired detail file's empty slot is skipped by every lookup.
    EXPECT_FALSE(list.FindById(6));
    // The count includes the null slot, so it is the number of positions and not of usable areas.
    EXPECT_EQ(list.Count(), 5u);
}

// Each step is hash * 31 + byte, with the byte sign-extended. For "a" then 0xFF that is 97 * 31 -
// 1 = 3006; an unsigned byte would give 3262 and miss groups stored under the signed hash.
TEST(WorldMapArea, NameHashTakesBytesAsSigned)
{
    EXPECT_EQ(WorldMapNameHash(""), 0);
    EXPECT_EQ(WorldMapNameHash("main"), 3343801);
    EXPECT_EQ(WorldMapNameHash(std::string("\x80", 1)), -128);
    EXPECT_EQ(WorldMapNameHash(std::string("a\xff", 2)), 97 * 31 - 1);
}

// The number of zones comes from the width alone, (width + 1) / 8 rounded down, counted from the
// zone of the first corner. Start 68 with width 15 gives 16 / 8 = 2 zones from 68 / 8 = 8, so 8
// and 9 are marked, though the far corner 83 lies in zone 10.
TEST(WorldMapArea, RasteriseMarksWholeZonesFromTheFirstCorner)
{
    struct Case {
        int32_t destX, destWidth, x0, width;
        std::vector<uint8_t> row;
    };
    const Case cases[] = {
        {64, 7, 8, 3, {1, 0, 0}},     // one zone of 8 tiles
        {60, 7, 8, 3, {0, 0, 0}},     // zone 7, left of the window
        {64, 6, 8, 3, {0, 0, 0}},     // narrower than a zone
        {68, 15, 8, 3, {1, 1, 0}},    // starts mid-zone: zones 8 and 9
        {80, 100, 8, 4, {0, 0, 1, 1}},  // runs past the window's right edge
    };
    for (const Case& c : cases) {
        WorldMapArea area(nullptr, 0);
        area.rects.push_back({0, 0, 0, 0, 0, c.destX, 0, c.destWidth, 7});
        Array<uint8_t> grid;
        // The second pass reuses the filled grid: it must be sized again, not appended to, and
        // give the same marks.
        for (int pass = 0; pass < 2; ++pass) {
            WorldMapArea::RasteriseCells(area, grid, c.x0, 0, c.width, 2);
            ASSERT_EQ(grid.Count(), size_t(c.width) * 2);
            for (int32_t i = 0; i < c.width; ++i) {
                EXPECT_EQ(grid[size_t(i)], c.row[size_t(i)]) << c.destX << " column " << i;
                // A height of 7 covers one zone row, so the window's second row stays clear.
                EXPECT_EQ(grid[size_t(c.width + i)], 0) << c.destX << " row 1";
            }
        }
    }
}

TEST(WorldMapArea, ElementGroupFileReadsPlacements)
{
    // After a two-byte count each placement takes seven bytes: a packed position, a two-byte id
    // and a flag byte. 10028014 unpacks to level 1, x 10, z 20, while ffffffff means no position
    // and gives level -1.
    WorldMapElementGroup group;
    // Three placements announced, two present: none/id 7/flag 1, then level 1 (10, 20) id 300 flag 2.
    PacketT file = HexPacket("0003" "ffffffff000701" "10028014012c02");
    WorldMapDataGroup::Decode(group, file);
    ASSERT_EQ(group.count, 3u);
    ASSERT_EQ(group.placements.size(), 3u);
    const WorldMapElementPlacement& a = group.placements[0];
    EXPECT_EQ(a.level, -1);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.definitionId, 7);
    EXPECT_EQ(a.flag, 1);
    const WorldMapElementPlacement& b = group.placements[1];
    EXPECT_EQ(b.level, 1);
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.z, 20);
    EXPECT_EQ(b.definitionId, 300);
    // The flag byte here is 2 and decodes to 0, unlike the byte 1 above, so the field does not
    // keep the raw byte.
    EXPECT_EQ(b.flag, 0);
    EXPECT_EQ(group.placements[2].definitionId, 0);
}

// Tiles turn within 0..7 and fine units within 0..4095. For (1, 2), rotation 1 gives (z, 7 - x) =
// (2, 6), and in fine units (2, 4095 - 1) = (2, 4094). Rotation 7 must equal 3, since only the low
// two bits count.
TEST(WorldMapArea, ZoneRotations)
{
    struct Case {
        int32_t x, z, r;
        int32_t tx, tz, fx, fz;
    };
    const Case cases[] = {
        {1, 2, 0, 1, 2, 1, 2}, {1, 2, 1, 2, 6, 2, 4094}, {1, 2, 2, 6, 5, 4094, 4093}, {1, 2, 3, 5, 1, 4093, 1},
        {1, 2, 7, 5, 1, 4093, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoneRotateX(c.x, c.z, uint8_t(c.r)), c.tx) << c.r;
        EXPECT_EQ(ZoneRotateZ(c.x, c.z, uint8_t(c.r)), c.tz) << c.r;
        EXPECT_EQ(ZoneRotateFineX(c.x, c.z, uint8_t(c.r)), c.fx) << c.r;
        EXPECT_EQ(ZoneRotateFineZ(c.x, c.z, uint8_t(c.r)), c.fz) << c.r;
    }
    // An object's turned corner also backs off by its size less one, and an odd object rotation
    // swaps the two sizes first. With size 2 by 1, rotation 1 makes the x size 1: 7 - 2 - 0 = 5;
    // unrotated it is 2: 7 - 2 - 1 = 4.
    EXPECT_EQ(ZoneRotateObjectX(2, 3, 2, 2, 1, 1), 5);
    EXPECT_EQ(ZoneRotateObjectX(2, 3, 2, 2, 1, 0), 4);
    EXPECT_EQ(ZoneRotateObjectZ(2, 3, 1, 2, 1, 0), 4);
    EXPECT_EQ(ZoneRotateObjectZ(2, 3, 6, 2, 1, 1), 3);
}

}  // namespace
}  // namespace mrv
