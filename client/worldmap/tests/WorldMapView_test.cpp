/*
 * Drives a world-map view whose services are all null by writing its fields directly, calling one
 * operation and reading the fields back. Tests of movement and flashing use a fixture that poses
 * as fully loaded, and they count time in Update calls because its clock stands still. The zoom,
 * mask and screen-point tests compare with lines printed by the Python script, so that script must
 * run for them to pass. The detail tests build a file in memory and hand it to the reader. Each
 * test makes its own views, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/worldmap/WorldMapView.h"
#include "core/image/Image.h"
#include "core/image/Png.h"
#include "client/worldmap/tests/WorldMapTestSupport.h"

namespace mrv {
namespace {

using test::ExpectedLines;
using test::Words;

// A view with no services, set loaded over a 256 x 128 map so that the update moves zoom and
// scroll.
struct LoadedView {
    // The clock set below captures this, so a LoadedView must stay where it was built: a copy's
    // view would still read the first object's now.
    WorldMapView view{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    uint64_t now = 100000;

    LoadedView()
    {
        view.area = std::make_shared<WorldMapArea>(nullptr, 0);
        view.loadState = WorldMapView::kLoaded;
        view.extentX = 256;
        view.extentZ = 128;
        view.SetClock([this] { return now; });
    }
    void Update() { view.Update({0, 0, 0}, nullptr, false); }
};

// Upwards each update multiplies the zoom by 1.1: 2.0, 2.2, 2.42. The next step would be 2.662,
// past the target, so the zoom lands on exactly 2.5, which is why that check is EXPECT_EQ and not
// the tolerant float one. The scroll stays at 300 until that same update, then it and its target
// are cut to the extent, 256.
TEST(WorldMapView, ZoomMovesGeometricallyAndSnapsOntoItsTarget)
{
    LoadedView v;
    v.view.scrollX = v.view.targetScrollX = 300;  // past the extent: clamped only once marked changed
    v.view.scrollZ = v.view.targetScrollZ = 10;
    v.view.zoom = 2.0f;
    v.view.targetZoom = 2.5f;
    v.Update();
    EXPECT_FLOAT_EQ(v.view.zoom, 2.2f);
    EXPECT_EQ(v.view.scrollX, 300);
    v.Update();
    EXPECT_FLOAT_EQ(v.view.zoom, 2.42f);
    EXPECT_EQ(v.view.scrollX, 300);
    v.Update();
    EXPECT_EQ(v.view.zoom, 2.5f);
    EXPECT_EQ(v.view.scrollX, 256);
    EXPECT_EQ(v.view.targetScrollX, 256);
    // Downwards: 0.9 per frame.
    v.view.targetZoom = 2.0f;
    v.Update();
    EXPECT_FLOAT_EQ(v.view.zoom, 2.25f);
}

TEST(WorldMapView, ScrollTakesAnEighthAtLeastOneTileAndIsClampedPastTheExtent)
{
    LoadedView v;
    v.view.zoom = v.view.targetZoom = 4.0f;
    v.view.scrollX = 0;
    v.view.targetScrollX = 20;
    v.view.scrollZ = v.view.targetScrollZ = 5;
    std::vector<int32_t> steps;
    // From 0 to 20 the steps are the remaining distance over 8, rounded down: 20, 18 and 16 give 2
    // each, 14 gives 1. The 13 tiles left after scrollX 7 then go one at a time, since an eighth
    // would round to 0 and never arrive, which makes 4 + 13 = 17 updates. The limit of 40 ends the
    // loop if the scroll stalls.
    while (v.view.scrollX != 20 && steps.size() < 40) {
        v.Update();
        steps.push_back(v.view.scrollX);
    }
    ASSERT_EQ(steps.size(), 17u);
    EXPECT_EQ(steps[0], 2);
    EXPECT_EQ(steps[1], 4);
    EXPECT_EQ(steps[2], 6);
    EXPECT_EQ(steps[3], 7);
    // A target past the extent: approached, then current and target clamped to the extent.
    v.view.targetScrollZ = 200;
    // The loop ends when the target is clamped, and scrollZ must be 128 by then. So the target has
    // to keep its value of 200 during the approach: clamped at the first update, it would end the
    // loop with scrollZ at only 5 + 195 / 8 = 29.
    for (int i = 0; i < 40 && v.view.targetScrollZ != 128; ++i) v.Update();
    EXPECT_EQ(v.view.scrollZ, 128);
    EXPECT_EQ(v.view.targetScrollZ, 128);
    v.view.targetScrollX = -30;
    for (int i = 0; i < 40 && v.view.targetScrollX != 0; ++i) v.Update();
    EXPECT_EQ(v.view.scrollX, 0);
}

// The zoom differs from its target, so an update that did not stop early would change it. The view
// has neither a load state nor an area, and AdvanceLoading also has to report false.
TEST(WorldMapView, NothingMovesUntilLoadedOrWithoutAnArea)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.zoom = 2.0f;
    view.targetZoom = 3.0f;
    view.Update({0, 0, 0}, nullptr, false);
    EXPECT_EQ(view.zoom, 2.0f);
    EXPECT_EQ(view.loadState, 0);
    EXPECT_FALSE(view.AdvanceLoading({0, 0, 0}, nullptr, false));
}

TEST(WorldMapView, ZoomPercentsReadBackAsInSinglePrecision)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::vector<Words> lines = ExpectedLines("zooms");
    ASSERT_EQ(lines.size(), 178u);
    // Each line holds the percent, the zoom it sets and the percent read back. The zoom is
    // compared exactly, so the arithmetic has to round as the script's does. One view serves all
    // the lines because only the target is set and no update runs.
    for (const Words& w : lines) {
        view.SetZoomPercent(std::stoi(w[1]));
        EXPECT_EQ(view.targetZoom, std::stof(w[2])) << w[1];
        EXPECT_EQ(view.GetZoomPercent(), std::stoi(w[3])) << w[1];
    }
    // The round trip may lose one: 32 comes back as 31. Code that compares a percent it set with
    // the one it reads must allow for that.
    view.SetZoomPercent(32);
    EXPECT_EQ(view.GetZoomPercent(), 31);
}

TEST(WorldMapView, SettingAZoomStopsTheScrollOnlyWhenTheTargetDiffersFromTheZoom)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.scrollX = 10;
    view.scrollZ = 12;
    view.targetScrollX = 50;
    view.targetScrollZ = 60;
    view.zoom = 8.0f;
    // With the target equal to the current zoom nothing is about to change, so the pending scroll
    // to 50 survives. At 50 percent the target differs, and the scroll targets are pulled back to
    // the current position, 10 and 12.
    view.SetZoomPercent(100);  // 8.0, equal to the zoom
    EXPECT_EQ(view.targetScrollX, 50);
    view.SetZoomPercent(50);
    EXPECT_EQ(view.targetScrollX, 10);
    EXPECT_EQ(view.targetScrollZ, 12);
}

TEST(WorldMapView, ShapeMasksEqualTheTable)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::vector<Words> lines = ExpectedLines("masks");
    ASSERT_EQ(lines.size(), 128u);
    for (const Words& w : lines) {
        const int32_t shape = std::stoi(w[1]);
        const int32_t rotation = std::stoi(w[2]);
        const int32_t side = std::stoi(w[3]);
        // The sides 8, 4, 2 and 1 are resolutions 0 to 3. An unexpected side would also pick 3,
        // but the count check below would then fail.
        const int32_t resolution = side == 8 ? 0 : side == 4 ? 1 : side == 2 ? 2 : 3;
        // Shapes are numbered from 1 in the script's lines, while Mask takes them from 0.
        const Array<uint8_t>& mask = view.shapeMasks.Mask(shape - 1, rotation, resolution);
        ASSERT_EQ(mask.Count(), size_t(side * side));
        std::string bits;
        for (const uint8_t b : mask) bits += char('0' + b);
        EXPECT_EQ(bits, w[4]) << shape << " " << rotation << " " << side;
    }
}

// An entry starts with 3 cycles of 50 updates, so it is still there after 149 updates and gone
// after the 150th. Element types and categories have separate lists, and key 2, though added after
// 7, stands first because the list is ordered by key.
TEST(WorldMapView, FlashesLastTheirCyclesOrForEverWithRepeat)
{
    LoadedView v;
    v.view.zoom = v.view.targetZoom = 4.0f;
    v.view.scrollX = v.view.targetScrollX = 0;
    v.view.scrollZ = v.view.targetScrollZ = 0;
    v.view.FlashElementType(7);
    v.view.FlashCategory(3);
    v.view.FlashElementType(2);
    ASSERT_EQ(v.view.elementTypeFlashes.size(), 2u);
    EXPECT_EQ(v.view.elementTypeFlashes[0].key, 2);
    EXPECT_EQ(v.view.elementTypeFlashes[0].cyclesLeft, 3);
    EXPECT_EQ(v.view.elementTypeFlashes[0].timer, 50);
    for (int i = 0; i < 149; ++i) v.Update();
    EXPECT_EQ(v.view.elementTypeFlashes.size(), 2u);
    EXPECT_EQ(v.view.categoryFlashes.size(), 1u);
    v.Update();
    EXPECT_TRUE(v.view.elementTypeFlashes.empty());
    EXPECT_TRUE(v.view.categoryFlashes.empty());

    v.view.flashRepeat = 1;
    v.view.FlashCategory(9);
    // 1000 updates are 20 periods of 50, far more than the 3 cycles. With repeat on the entry
    // stays and its count runs below zero, so code must not take a negative cyclesLeft for a
    // finished flash.
    for (int i = 0; i < 1000; ++i) v.Update();
    ASSERT_EQ(v.view.categoryFlashes.size(), 1u);
    EXPECT_LT(v.view.categoryFlashes[0].cyclesLeft, 0);
}

TEST(WorldMapView, AddedElementsAreUniqueByLevelPositionAndId)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.originX = 64;
    view.originZ = 128;
    // The last argument true marks map coordinates, which are made local by taking off the origin:
    // 70 - 64 = 6 and 130 - 128 = 2. With false they are taken as local already, so the second
    // call meets the same key and adds nothing. Another level or another id alone is enough for a
    // new element.
    view.AddElement(3, 0, 70, 130, true);
    view.AddElement(3, 0, 6, 2, false);  // the same once made local
    view.AddElement(3, 1, 6, 2, false);
    view.AddElement(4, 0, 6, 2, false);
    ASSERT_EQ(view.elements.size(), 3u);
    EXPECT_EQ(view.elements[0].x, 6);
    EXPECT_EQ(view.elements[0].z, 2);
    EXPECT_EQ(view.elements[0].hidden, 1);
    EXPECT_EQ(WorldMapView::EndOfElements().level, -1);
}

TEST(WorldMapView, LoadingTextsByLanguage)
{
    const char* expected[] = {"Loading...", "Lade...", "Chargement en cours...", "Carregando...", "", "", "Cargando...",
                              ""};
    // Languages without a text, and an index below the range, give an empty string and not null;
    // EXPECT_STREQ tells the two apart.
    for (int32_t i = 0; i < 8; ++i) EXPECT_STREQ(WorldMapView::LoadingText(i), expected[i]) << i;
    EXPECT_STREQ(WorldMapView::LoadingText(-1), "");
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// A detail file: a PNG of width x height written by the test's encoder, then records.
PacketT DetailFile(int32_t width, int32_t height, uint32_t claimedLength, const std::vector<std::array<uint32_t, 4>>& records)
{
    // The layout is a 32-bit PNG length, the PNG, then records of 14 bytes: three 32-bit words and
    // two single bytes. A record's fourth value carries both bytes, the blend above the shape, so
    // 0x0146 is blend 1 and shape 0x46. A claimedLength of 0xFFFFFFFF stands for the true length;
    // other values are written as given, to make broken files.
    Image image;
    EXPECT_TRUE(image.Create(width, height));
    for (int32_t i = 0; i < width * height * 4; ++i) image.Pixels()[i] = uint8_t(i * 7);
    PacketT png;
    EXPECT_TRUE(EncodePng(png, image));
    PacketT file(0);
    (void)file.bytes.Resize(4 + png.bytes.Count() + records.size() * 14, 0);
    file.WriteU32(claimedLength == 0xFFFFFFFFu ? uint32_t(png.bytes.Count()) : claimedLength);
    file.WriteBytes(png.bytes.Data(), png.bytes.Count());
    for (const auto& r : records) {
        file.WriteU32(r[0]);
        file.WriteU32(r[1]);
        file.WriteU32(r[2]);
        file.WriteU8(uint8_t(r[3] >> 8));
        file.WriteU8(uint8_t(r[3]));
    }
    // Writing leaves the position at the end, so it goes back to the start for the reader.
    file.position = 0;
    return file;
}

TEST(WorldMapViewDetail, RecordsAreBinnedBySquareAndColoursTurnedToRgba)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.extentX = 128;
    // 128 x 128 pixels: a 2 x 2 square grid. Records: p = 130 -> (2, 1); 65 * 128 + 70 -> square
    // (1, 1) tile (6, 1); shape 0 and shape 9 have no mask; one past the grid.
    PacketT file = DetailFile(128, 128, 0xFFFFFFFFu,
                              {{130, 0x80112233u, 0xFF445566u, 0x0001u}, {65 * 128 + 70, 0xFF000000u, 0xFFFFFFFFu, 0x0146u},
                               {131, 0xFF000000u, 0xFF000000u, 0x0000u}, {132, 0xFF000000u, 0xFF000000u, 0x0009u},
                               {128 * 130, 0xFF000000u, 0xFF000000u, 0x0001u}});
    // A record's first word is z * width + x, so 130 is tile (2, 1). 65 * 128 + 70 is x 70, z 65:
    // square (1, 1), tile (6, 1) within it, and list 1 * 2 + 1 = 3. Position 128 * 130 lies in row
    // 130 of a 128-row image and must be dropped instead of indexing past the four lists.
    view.ReadDetailFile(file);
    EXPECT_EQ(view.detailWidth, 128);
    EXPECT_EQ(view.detailColumns, 2);
    EXPECT_EQ(view.detailRows, 2);
    ASSERT_EQ(view.shapedTiles.size(), 4u);
    ASSERT_EQ(view.shapedTiles[0].size(), 1u);
    const WorldMapShapedTile& a = view.shapedTiles[0][0];
    EXPECT_EQ(a.tileX, 2);
    EXPECT_EQ(a.tileZ, 1);
    // The file's word has alpha in its top byte: 0x80112233 becomes red 0x11, green 0x22, blue
    // 0x33 and then alpha 0x80.
    EXPECT_EQ(a.colourA, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x80}));
    EXPECT_EQ(a.blend, 0);
    ASSERT_EQ(view.shapedTiles[3].size(), 1u);
    EXPECT_EQ(view.shapedTiles[3][0].tileX, 6);
    EXPECT_EQ(view.shapedTiles[3][0].tileZ, 1);
    EXPECT_EQ(view.shapedTiles[3][0].blend, 1);
    EXPECT_EQ(view.shapedTiles[3][0].shape, 0x46);
    EXPECT_TRUE(view.shapedTiles[1].empty());
    EXPECT_TRUE(view.shapedTiles[2].empty());
    EXPECT_EQ(view.detailPixels[5], uint8_t(5 * 7));
}

TEST(WorldMapViewDetail, ALengthPastTheFileOrZeroGivesNoImage)
{
    // The raw image is only 64 * 64 * 4 = 16384 bytes, so 100000 runs past the end of the file. In
    // both cases the record is not read either, although it is well formed: its start is only
    // known from a valid length.
    for (const uint32_t length : {0u, 100000u}) {
        WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        view.extentX = 64;
        PacketT file = DetailFile(64, 64, length, {{1, 0, 0, 1}});
        view.ReadDetailFile(file);
        EXPECT_EQ(view.detailWidth, 0) << length;
        EXPECT_TRUE(view.detailPixels.Empty()) << length;
        EXPECT_TRUE(view.shapedTiles.empty()) << length;
    }
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST(WorldMapViewQueries, ScreenPointsGiveTheTilesOfTheFirstRectangleHoldingThem)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // worldmap_expected.py's SCREEN_VIEW.
    view.area = std::make_shared<WorldMapArea>(nullptr, 0);
    // Both rectangles start at the view's origin and overlap. The small one comes first, so it has
    // to win for points that both hold; swapping the two lines would change the expected levels.
    view.area->rects.push_back({2, 5000, 5000, 36, 12, 64, 128, 36, 12});
    view.area->rects.push_back({1, 3000, 3000, 128, 64, 64, 128, 128, 64});
    view.originX = 64;
    view.originZ = 128;
    view.extentX = 128;
    view.extentZ = 64;
    view.zoom = 2.6f;
    view.scrollX = 40;
    view.scrollZ = 20;
    size_t checked = 0;
    for (const Words& w : ExpectedLines("screen")) {
        if (w[0] != "screen") continue;
        WorldMapPosition out{-9, -9, -9};
        const bool found = view.ScreenToMap(out, std::stoi(w[1]), std::stoi(w[2]), 100, 50, 800, 600);
        ASSERT_EQ(found, w[3] != "none") << w[1] << " " << w[2];
        if (found) {
            EXPECT_EQ(out.level, std::stoi(w[3])) << w[1] << " " << w[2];
            EXPECT_EQ(out.x, std::stoi(w[4])) << w[1] << " " << w[2];
            EXPECT_EQ(out.z, std::stoi(w[5])) << w[1] << " " << w[2];
        } else {
            // A miss must leave the caller's position as it was, which the -9 shows.
            EXPECT_EQ(out.level, -9);
        }
        ++checked;
    }
    // Lines with another tag are skipped, so without this count the test would also pass if no
    // screen line were printed.
    EXPECT_EQ(checked, 12u);
}

TEST(WorldMapViewQueries, NearestElementTiesToTheFirstAndSquaresIn64Bits)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.originX = 100;
    view.originZ = 200;
    WorldMapPosition out{-1, -1, -1};
    // There are three results: -2 while the map is not loaded, -1 when no element has the id, and
    // 0 when one is found.
    EXPECT_EQ(view.FindNearestElement(out, 4, {0, 0, 0}), -2);
    view.loadState = WorldMapView::kLoaded;
    EXPECT_EQ(view.FindNearestElement(out, 4, {0, 0, 0}), -1);
    view.AddElement(4, 1, 10, 10, false);
    view.AddElement(5, 0, 12, 10, false);
    view.AddElement(4, 2, 14, 10, false);  // as far from (12, 10) as the first
    view.AddElement(4, 3, 30, 30, false);
    // The point is in map coordinates and becomes local (12, 10). The id 5 element right there
    // does not count, and the two of id 4 are both 2 tiles away, so the earlier one wins. The
    // answer is local too, 10 and not 110, and the point's own level 0 does not restrict the
    // search.
    EXPECT_EQ(view.FindNearestElement(out, 4, {0, 112, 210}), 0);
    EXPECT_EQ(out.level, 1);
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(view.FindNearestElement(out, 4, {0, 131, 231}), 0);
    EXPECT_EQ(out.level, 3);
    EXPECT_EQ(view.FindNearestElement(out, 9, {0, 112, 210}), -1);
    // A far point: its squared distances pass 2^31 and still order by distance.
    EXPECT_EQ(view.FindNearestElement(out, 4, {0, 100 + 60000, 200 + 60000}), 0);
    EXPECT_EQ(out.level, 3);
    EXPECT_EQ(view.FindNearestElement(out, 4, {0, 100 - 60000, 200 - 60000}), 0);
    EXPECT_EQ(out.level, 1);
}

TEST(WorldMapViewQueries, DraggingFollowsThePointerAndClampsInsideTheMap)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.originX = 64;
    view.originZ = 128;
    view.extentX = 128;
    view.extentZ = 64;
    view.zoom = 2.0f;  // 8 pixels a zone, one a tile
    view.scrollX = view.targetScrollX = 50;
    view.scrollZ = view.targetScrollZ = 30;
    view.BeginDrag(400, 300);
    view.DragTo(390, 305);  // 10 pixels left: the map moves right; 5 down: z grows
    EXPECT_EQ(view.scrollX, 60);
    EXPECT_EQ(view.scrollZ, 35);
    EXPECT_EQ(view.targetScrollX, 60);
    // Dragging stops at the last tile, 127 or 63, one short of the extent that the other scroll
    // limits allow.
    view.DragTo(-1000, -1000);
    EXPECT_EQ(view.scrollX, 127);  // width - 1
    EXPECT_EQ(view.scrollZ, 0);
    view.DragTo(5000, 5000);
    EXPECT_EQ(view.scrollX, 0);
    EXPECT_EQ(view.scrollZ, 63);  // height - 1
    // Under a tile of pixels at zoom 16 (64 pixels a zone, 8 a tile): to the right moves a tile,
    // to the left none.
    view.zoom = 16.0f;
    view.scrollX = 50;
    view.BeginDrag(400, 300);
    // Distances round down and not towards zero: 400 - 403 = -3 pixels over 8 gives -1, while 400
    // - 397 = 3 gives 0. The second call ends at 50 and not 49 because it counts from where the
    // drag began, not from the previous call.
    view.DragTo(403, 300);
    EXPECT_EQ(view.scrollX, 49);
    view.DragTo(397, 300);
    EXPECT_EQ(view.scrollX, 50);

    // With true the view jumps: local (500, -7) is clamped at once to (128, 0) in both position
    // and target. With false only the target is set, left unclamped at 500, and the current scroll
    // stays for later updates to move.
    view.ScrollToPoint({0, 64 + 500, 128 - 7}, true);
    EXPECT_EQ(view.scrollX, 128);  // width
    EXPECT_EQ(view.scrollZ, 0);
    EXPECT_EQ(view.targetScrollX, 128);
    view.ScrollToPoint({0, 64 + 500, 128 + 10}, false);
    EXPECT_EQ(view.targetScrollX, 500);
    EXPECT_EQ(view.scrollX, 128);
}

TEST(WorldMapViewQueries, SwitchesHiddenFlagsAndFlashSettingsForceARefresh)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    (void)view.hiddenElementTypes.Resize(4, 0);
    uint8_t value = 9;
    for (int32_t index = -1; index <= 3; ++index) {
        const bool valid = index >= 0 && index <= 2;
        // A non-zero value is put back before each setter so that its reset to 0 can be seen. The
        // refresh is forced even for the indices -1 and 3, which the setters refuse.
        view.lastElementRefresh = 77;
        EXPECT_EQ(view.SetLayerSwitch(index, 1), valid) << index;
        EXPECT_EQ(view.lastElementRefresh, 0u) << index;
        EXPECT_EQ(view.GetLayerSwitch(value, index), valid) << index;
        if (valid) {
            EXPECT_EQ(value, 1) << index;
        }
        view.lastElementRefresh = 77;
        EXPECT_EQ(view.SetLabelClassSwitch(index, 2), valid) << index;
        EXPECT_EQ(view.lastElementRefresh, 0u) << index;
        EXPECT_EQ(view.GetLabelClassSwitch(value, index), valid) << index;
        if (valid) {
            EXPECT_EQ(value, 2) << index;
        }
    }
    view.lastElementRefresh = 77;
    view.SetElementTypeHidden(9, 1);  // outside the array: ignored, the refresh still forced
    EXPECT_EQ(view.lastElementRefresh, 0u);
    view.SetElementTypeHidden(3, 5);
    EXPECT_EQ(view.hiddenElementTypes[3], 5);
    // Categories are held by key and need no sizing first, unlike the element type array, which
    // was resized to 4 above.
    view.SetCategoryHidden(40, 1);
    EXPECT_EQ(view.hiddenCategories.at(40), 1);
    // Count and period come before the flashes, as a new entry starts from them: cyclesLeft 2 and
    // timer 4. Flashing 8 a second time leaves a single entry for it, after key 3.
    view.SetFlashCount(2);
    view.SetFlashPeriod(4);
    view.SetFlashRepeat(1);
    view.FlashCategory(8);
    view.FlashCategory(3);
    view.FlashCategory(8);
    ASSERT_EQ(view.categoryFlashes.size(), 2u);
    EXPECT_EQ(view.categoryFlashes[0].key, 3);
    EXPECT_EQ(view.categoryFlashes[1].cyclesLeft, 2);
    EXPECT_EQ(view.categoryFlashes[1].timer, 4);
    EXPECT_EQ(view.flashRepeat, 1);
    view.FlashElementType(1);
    view.ClearFlashLists();
    EXPECT_TRUE(view.categoryFlashes.empty());
    EXPECT_TRUE(view.elementTypeFlashes.empty());
}

}  // namespace
}  // namespace mrv
