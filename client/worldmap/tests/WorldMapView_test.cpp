#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/worldmap/WorldMapView.h"
#include "client/worldmap/tests/WorldMapTestSupport.h"

namespace mrv {
namespace {

using test::ExpectedLines;
using test::Words;

// A view with no services, set loaded over a 256 x 128 map so that the update moves zoom and
// scroll.
struct LoadedView {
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
    for (int i = 0; i < 40 && v.view.targetScrollZ != 128; ++i) v.Update();
    EXPECT_EQ(v.view.scrollZ, 128);
    EXPECT_EQ(v.view.targetScrollZ, 128);
    v.view.targetScrollX = -30;
    for (int i = 0; i < 40 && v.view.targetScrollX != 0; ++i) v.Update();
    EXPECT_EQ(v.view.scrollX, 0);
}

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
    for (const Words& w : lines) {
        view.SetZoomPercent(std::stoi(w[1]));
        EXPECT_EQ(view.targetZoom, std::stof(w[2])) << w[1];
        EXPECT_EQ(view.GetZoomPercent(), std::stoi(w[3])) << w[1];
    }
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
        const int32_t resolution = side == 8 ? 0 : side == 4 ? 1 : side == 2 ? 2 : 3;
        const Array<uint8_t>& mask = view.shapeMasks.Mask(shape - 1, rotation, resolution);
        ASSERT_EQ(mask.Count(), size_t(side * side));
        std::string bits;
        for (const uint8_t b : mask) bits += char('0' + b);
        EXPECT_EQ(bits, w[4]) << shape << " " << rotation << " " << side;
    }
}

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
    for (int i = 0; i < 1000; ++i) v.Update();
    ASSERT_EQ(v.view.categoryFlashes.size(), 1u);
    EXPECT_LT(v.view.categoryFlashes[0].cyclesLeft, 0);
}

TEST(WorldMapView, AddedElementsAreUniqueByLevelPositionAndId)
{
    WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.originX = 64;
    view.originZ = 128;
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
    for (int32_t i = 0; i < 8; ++i) EXPECT_STREQ(WorldMapView::LoadingText(i), expected[i]) << i;
    EXPECT_STREQ(WorldMapView::LoadingText(-1), "");
}

}  // namespace
}  // namespace mrv
