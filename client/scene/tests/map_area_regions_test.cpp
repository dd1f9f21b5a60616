// The world-map areas' region rectangles: both-way mapping and the area lookups at a point.
#include <gtest/gtest.h>

#include <memory>

#include "client/worldmap/WorldMapArea.h"

namespace mrv {
namespace {

// (min level, world x, z, width, height, map x, z, width, height).
WorldMapAreaRect Rect(int32_t level, int32_t wx, int32_t wz, int32_t ww, int32_t wh, int32_t mx, int32_t mz,
                      int32_t mw, int32_t mh)
{
    return {level, wx, wz, ww, wh, mx, mz, mw, mh};
}

std::shared_ptr<WorldMapArea> Area(int32_t id, uint8_t enabled, std::vector<WorldMapAreaRect> rects)
{
    auto area = std::make_shared<WorldMapArea>(nullptr, id);
    area->shown = enabled;
    area->rects = std::move(rects);
    return area;
}

TEST(MapAreaRegions, WorldToMapAndBack)
{
    // The first rectangle needs level 1; the second overlaps it and covers level 0 up.
    auto area = Area(5, 1, {Rect(1, 3200, 3200, 64, 64, 100, 100, 64, 64), Rect(0, 3200, 3200, 128, 128, 900, 900, 128, 128)});
    struct Case {
        WorldMapPosition world;
        bool found;
        WorldMapPosition map;
    };
    for (const Case& c : {Case{{1, 3264, 3264}, true, {0, 164, 164}},   // far edge inside, earliest wins
                          Case{{2, 3200, 3200}, true, {0, 100, 100}},   // above the min level
                          Case{{0, 3210, 3220}, true, {0, 910, 920}},   // below level 1: the next one
                          Case{{0, 3328, 3328}, true, {0, 1028, 1028}}, // far edge of the second
                          Case{{0, 3329, 3300}, false, {7, 7, 7}},
                          Case{{3, 3199, 3300}, false, {7, 7, 7}}}) {
        WorldMapPosition map{7, 7, 7};
        EXPECT_EQ(area->WorldToMap(c.world, map), c.found) << c.world.x << "," << c.world.z;
        EXPECT_EQ(map.level, c.map.level);
        EXPECT_EQ(map.x, c.map.x);
        EXPECT_EQ(map.z, c.map.z);
    }
    WorldMapPosition world{9, 9, 9};
    ASSERT_TRUE(area->MapToWorld(164, 100, world));
    EXPECT_EQ(world.level, 1) << "the rectangle's min level";
    EXPECT_EQ(world.x, 3264);
    EXPECT_EQ(world.z, 3200);
    ASSERT_TRUE(area->MapToWorld(1028, 1028, world));
    EXPECT_EQ(world.level, 0);
    EXPECT_EQ(world.x, 3328);
    world = {9, 9, 9};
    EXPECT_FALSE(area->MapToWorld(1029, 900, world));
    EXPECT_EQ(world.x, 9) << "untouched without a match";
}

TEST(MapAreaRegions, FindAtSkipsDisabledAreasAndIgnoresLevel)
{
    WorldMapAreaList list;
    list.Areas().push_back(Area(1, 0, {Rect(0, 0, 0, 6400, 6400, 0, 0, 6400, 6400)}));
    list.Areas().push_back(nullptr);
    list.Areas().push_back(Area(2, 1, {Rect(0, 100, 100, 10, 10, 0, 0, 10, 10), Rect(3, 3000, 3000, 500, 500, 0, 0, 500, 500)}));
    list.Areas().push_back(Area(3, 1, {Rect(0, 3000, 3000, 500, 500, 0, 0, 500, 500)}));
    int32_t rect = -9;
    EXPECT_EQ(list.FindAt({0, 50, 50}, rect), nullptr) << "only the disabled area holds it";
    EXPECT_EQ(rect, -1);
    std::shared_ptr<WorldMapArea> found = list.FindAt({0, 3500, 3500}, rect);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, 2) << "level is not tested; the earlier area wins";
    EXPECT_EQ(rect, 1);
    found = list.FindAt({0, 110, 110}, rect);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(rect, 0);
    ASSERT_NE(list.FindById(1), nullptr) << "by id finds a disabled area too";
    EXPECT_EQ(list.FindById(3)->id, 3);
    EXPECT_EQ(list.FindById(4), nullptr);
}

}  // namespace
}  // namespace mrv
