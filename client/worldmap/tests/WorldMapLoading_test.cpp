#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <functional>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Batch2DTestSupport.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/config/records/MapElementType.h"
#include "client/text/Font.h"
#include "client/text/FontRegistry.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/worldmap/WorldMapView.h"
#include "client/worldmap/tests/ServedWorldMapView.h"
#include "client/worldmap/tests/WorldMapTestSupport.h"

namespace mrv {
namespace {

using test::ExpectedLines;
using test::ServedView;
using test::Words;

constexpr uint32_t kTileDataGroup = 7;  // the standard set's tile-data group (worldmap.py)

uint32_t Fnv1a(const uint8_t* data, size_t size)
{
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x01000193u;
    return h;
}

// Batch coordinates (y downwards) into the read-back (bottom row first).
test::Pixel AtTop(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y)
{
    return test::At(pixels, test::kSize, x, test::kSize - 1 - y);
}

bool IsBar(const test::Pixel& p) { return p[0] == 0x8C && p[1] == 0x11 && p[2] == 0x11; }
bool IsBlack(const test::Pixel& p) { return p[0] < 3 && p[1] < 3 && p[2] < 3; }
int32_t LightPixels(const std::vector<test::Pixel>& pixels)
{
    int32_t n = 0;
    if (pixels.empty()) return 0;
    for (int32_t y = 111; y <= 144; ++y) {
        for (int32_t x = 0; x < test::kSize; ++x) {
            const test::Pixel p = AtTop(pixels, x, y);
            if (p[0] > 160 && p[1] > 160 && p[2] > 160) ++n;
        }
    }
    return n;
}

// The bar of the loading screen over the 256 x 256 component at (0, 0): centre (128, 128), the
// fill from cx - 150 = -22 for 3 x progress pixels, rows cy - 15 .. cy + 15; the frame's top rows
// cy - 17 and cy - 16.
void ExpectBar(const std::vector<test::Pixel>& pixels, int32_t progress)
{
    const int32_t end = 128 - 150 + 3 * progress;
    SCOPED_TRACE("progress " + std::to_string(progress));
    EXPECT_TRUE(IsBar(AtTop(pixels, end - 3, 120)));
    EXPECT_TRUE(IsBlack(AtTop(pixels, end + 3, 120)));
    EXPECT_TRUE(IsBar(AtTop(pixels, end + 3, 111)));
    EXPECT_TRUE(IsBar(AtTop(pixels, end + 3, 112)));
    EXPECT_TRUE(IsBlack(AtTop(pixels, end + 3, 114)));
    EXPECT_TRUE(IsBlack(AtTop(pixels, end + 3, 109)));
}

TEST_F(ServedView, TheTileDataHoldsStageTwoAndTheLoadedMapEqualsTheDescription)
{
    Serve({"--hold", "41/" + std::to_string(kTileDataGroup)});
    view->SetMap(0, -1, -1, false);
    EXPECT_EQ(view->defaultMap, 1);
    // Before the geometry stage nothing is drawn.
    {
        const std::vector<test::Pixel> pixels = LoadingScreen(0, 0);
        EXPECT_TRUE(IsBlack(AtTop(pixels, 100, 120)));
        EXPECT_EQ(LightPixels(pixels), 0);
    }
    ASSERT_TRUE(StepUntil(2));
    EXPECT_EQ(view->tileDataGroup, int32_t(kTileDataGroup));
    EXPECT_TRUE(Holds(2));
    ExpectBar(LoadingScreen(0, -1), 20);
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 10, 20, 50, 60, 70, 80, 90, 100}));

    for (const Words& w : ExpectedLines("view")) {
        const std::string& kind = w[0];
        if (kind == "geometry") {
            EXPECT_EQ(view->originX, std::stoi(w[1]));
            EXPECT_EQ(view->originZ, std::stoi(w[2]));
            EXPECT_EQ(view->extentX, std::stoi(w[3]));
            EXPECT_EQ(view->extentZ, std::stoi(w[4]));
            EXPECT_EQ(view->zonesX, std::stoi(w[5]));
            EXPECT_EQ(view->zonesZ, std::stoi(w[6]));
        } else if (kind == "grid") {
            std::string bytes;
            for (const uint8_t b : view->zoneGrid) bytes += char('0' + b);
            EXPECT_EQ(bytes, w[1]);
            EXPECT_EQ(view->visibleZones.Count(), size_t(std::stoi(w[2])));
        } else if (kind == "scroll" && w[1] == "player") {
            EXPECT_EQ(view->playerX, std::stoi(w[2]));
            EXPECT_EQ(view->playerZ, std::stoi(w[3]));
            EXPECT_EQ(view->targetScrollX, std::stoi(w[4]));
            EXPECT_EQ(view->targetScrollZ, std::stoi(w[5]));
        } else if (kind == "zoneflags" || kind == "squareflags") {
            const Array<uint8_t>& flags = kind == "zoneflags" ? view->zoneFlags : view->squareFlags;
            std::string bytes;
            for (const uint8_t b : flags) bytes += char('0' + b);
            EXPECT_EQ(bytes, w[1]) << kind;
        } else if (kind == "elements" && w[1] == "1") {
            ASSERT_EQ(view->elements.size(), size_t(std::stoi(w[2])));
            for (size_t i = 0; i < view->elements.size(); ++i) {
                const WorldMapPlacedElement& e = view->elements[i];
                EXPECT_EQ(e.level, std::stoi(w[3 + 4 * i])) << i;
                EXPECT_EQ(e.x, std::stoi(w[4 + 4 * i])) << i;
                EXPECT_EQ(e.z, std::stoi(w[5 + 4 * i])) << i;
                EXPECT_EQ(e.definitionId, std::stoi(w[6 + 4 * i])) << i;
            }
        } else if (kind == "detail") {
            EXPECT_EQ(view->detailWidth, std::stoi(w[1]));
            EXPECT_EQ(view->detailHeight, std::stoi(w[2]));
            EXPECT_EQ(view->detailColumns, std::stoi(w[3]));
            EXPECT_EQ(view->detailRows, std::stoi(w[4]));
            EXPECT_EQ(Fnv1a(view->detailPixels.Data(), view->detailPixels.Count()), std::stoul(w[5]));
        } else if (kind == "pixel") {
            const size_t at = (size_t(std::stoi(w[2])) * size_t(view->detailWidth) + size_t(std::stoi(w[1]))) * 4;
            for (size_t c = 0; c < 4; ++c) EXPECT_EQ(view->detailPixels[at + c], std::stoi(w[3 + c])) << w[1] << " " << w[2];
        } else if (kind == "overview") {
            ASSERT_TRUE(view->overviewTexture);
            EXPECT_EQ(view->overviewTexture->GetDesc().width, std::stoi(w[1]));
            EXPECT_EQ(view->overviewTexture->GetDesc().height, std::stoi(w[2]));
        }
    }
    // Lines, sprites and shaped tiles in order, per zone and per square.
    std::vector<std::string> lines, sprites, shaped, expectedLines, expectedSprites, expectedShaped;
    for (const Words& w : ExpectedLines("view")) {
        std::string joined;
        for (size_t i = 1; i < w.size(); ++i) joined += w[i] + " ";
        if (w[0] == "line") expectedLines.push_back(joined);
        if (w[0] == "sprite") expectedSprites.push_back(joined);
        if (w[0] == "shaped") expectedShaped.push_back(joined);
    }
    const auto number = [](float v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s += '0';
        return s;
    };
    for (size_t zone = 0; zone < view->zoneLines.size(); ++zone) {
        for (const WorldMapLine& l : view->zoneLines[zone]) {
            lines.push_back(std::to_string(zone) + " " + number(l.x0) + " " + number(l.z0) + " " + number(l.x1) + " " +
                            number(l.z1) + " " + std::to_string(l.colour) + " ");
        }
        for (const WorldMapSprite& s : view->zoneSprites[zone]) {
            sprites.push_back(std::to_string(zone) + " " + std::to_string(s.tileX) + " " + std::to_string(s.tileZ) +
                              " " + std::to_string(s.x) + " " + std::to_string(s.z) + " " + std::to_string(s.spriteId) +
                              " " + std::to_string(s.locId) + " " + std::to_string(s.rotation) + " " +
                              std::to_string(s.spriteFlag) + " ");
        }
    }
    for (size_t square = 0; square < view->shapedTiles.size(); ++square) {
        for (const WorldMapShapedTile& t : view->shapedTiles[square]) {
            std::string s = std::to_string(square) + " " + std::to_string(t.tileX) + " " + std::to_string(t.tileZ) + " ";
            for (const uint8_t c : t.colourA) s += std::to_string(c) + " ";
            for (const uint8_t c : t.colourB) s += std::to_string(c) + " ";
            shaped.push_back(s + std::to_string(t.blend) + " " + std::to_string(t.shape) + " ");
        }
    }
    std::sort(expectedLines.begin(), expectedLines.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b);
    });
    std::stable_sort(expectedSprites.begin(), expectedSprites.end(),
                     [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    std::stable_sort(expectedShaped.begin(), expectedShaped.end(),
                     [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(lines, expectedLines);
    EXPECT_EQ(sprites, expectedSprites);
    EXPECT_EQ(shaped, expectedShaped);

    // A device reset's phase 0 drops the overview texture and keeps the map; phase 1 keeps it.
    view->OnDeviceReset(1);
    EXPECT_TRUE(view->overviewTexture);
    view->OnDeviceReset(0);
    EXPECT_FALSE(view->overviewTexture);
    EXPECT_EQ(view->loadState, WorldMapView::kLoaded);
    ASSERT_TRUE(harness->TickUntil([&] { return view->LoadOverviewTexture() && view->overviewTexture != nullptr; }));
    EXPECT_EQ(view->overviewTexture->GetDesc().width, 48);
}

TEST_F(ServedView, TheDetailImageHoldsStageSevenAndTheScreenShowsItsTextByFont)
{
    Serve({"--hold", "23/4"});
    view->SetMap(0, 3210, 3220, true);
    ASSERT_TRUE(StepUntil(7));
    EXPECT_TRUE(Holds(7));
    // The centre request won over the player's position and was used up.
    EXPECT_EQ(view->scrollX, 74);
    EXPECT_EQ(view->scrollZ, 84);
    EXPECT_EQ(view->centreRequest, 0);
    EXPECT_EQ(view->centreRequestX, -1);
    const std::vector<test::Pixel> withText = LoadingScreen(0, 0);
    ExpectBar(withText, 90);
    EXPECT_GT(LightPixels(withText), 20);
    EXPECT_EQ(LightPixels(LoadingScreen(0, -1)), 0);
    EXPECT_EQ(LightPixels(LoadingScreen(4, 0)), 0);
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    EXPECT_EQ(view->detailWidth, 192);
    // Loaded: every font slot names a font of the set and holds it.
    for (int32_t k = 0; k < WorldMapView::kFontSlots; ++k) EXPECT_TRUE(view->FontSlot(k)) << k;
}

// Slots filled by definition id after a refresh, as a string of 0 and 1.
std::string FilledSlots(const WorldMapView& view)
{
    std::string out;
    for (const WorldMapElementSlot& slot : view.elementSlots) out += slot.definition != nullptr ? '1' : '0';
    return out;
}

TEST_F(ServedView, SlotsRefreshOnTheirIntervalAndAfterEverySettingChange)
{
    Serve({});
    uint64_t now = 1000000;
    view->SetClock([&] { return now; });
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    ASSERT_EQ(view->elementSlots.size(), 5u);
    // The first update once loaded refreshes: elements 0, 1, 2 and 4 are placed and shown; 3 is
    // not shown on the map and not placed.
    Step();
    EXPECT_EQ(FilledSlots(*view), "11101");

    // The iterator walks every placed element but element 4 (left out of the walk; none has a
    // condition), then keeps giving the end marker until First.
    WorldMapElementIterator iterator(*view);
    std::vector<int32_t> ids;
    for (const WorldMapPlacedElement* e = &iterator.First(nullptr); e->level != -1; e = &iterator.Next(nullptr)) {
        ids.push_back(e->definitionId);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 2, 0, 1, 1}));
    EXPECT_EQ(iterator.Next(nullptr).level, -1);
    EXPECT_EQ(iterator.Next(nullptr).level, -1);
    EXPECT_EQ(iterator.First(nullptr).definitionId, 2);

    struct Case {
        const char* name;
        std::function<void()> change;
        const char* slots;
    };
    const Case cases[] = {
        {"element 1 hidden", [&] { view->SetElementTypeHidden(1, true); }, "10101"},
        {"element 1 shown", [&] { view->SetElementTypeHidden(1, false); }, "11101"},
        {"category 5 hidden (elements 0 and 2)", [&] { view->SetCategoryHidden(5, true); }, "01001"},
        {"category 5 shown", [&] { view->SetCategoryHidden(5, false); }, "11101"},
        {"labels of size 0 off (element 2 has none)", [&] { view->SetLabelClassSwitch(0, true); }, "01101"},
        {"labels of size 1 off", [&] { view->SetLabelClassSwitch(1, true); }, "00101"},
        {"labels back", [&] { view->SetLabelClassSwitch(0, false); view->SetLabelClassSwitch(1, false); }, "11101"},
    };
    for (const Case& c : cases) {
        c.change();
        Step();
        EXPECT_EQ(FilledSlots(*view), c.slots) << c.name;
    }
    // A change that does not ask for a refresh waits for the interval.
    view->hiddenElementTypes[0] = 1;
    now += WorldMapView::kRefreshIntervalMs - 1;
    Step();
    EXPECT_EQ(FilledSlots(*view), "11101");
    now += 1;
    Step();
    EXPECT_EQ(FilledSlots(*view), "01101");

    // Another map: no tile-data group has its name, so it has no walls, sprites or revealed
    // zones (never another map's data), and no element group either. Loading clears the hidden
    // flags.
    view->SetMap(1, -1, -1, false);
    EXPECT_EQ(view->loadState, 0);
    EXPECT_EQ(view->defaultMap, 0);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    EXPECT_EQ(view->tileDataGroup, -1);
    for (const uint8_t flag : view->zoneFlags) EXPECT_EQ(flag, 0);
    for (const auto& lines : view->zoneLines) EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(view->elements.empty());
    for (const uint8_t hidden : view->hiddenElementTypes) EXPECT_EQ(hidden, 0);
    // Area 1: destination x 100..195, z 40..71 -> origin (64, 0), extent (192, 128).
    EXPECT_EQ(view->originX, 64);
    EXPECT_EQ(view->originZ, 0);
    EXPECT_EQ(view->extentX, 192);
    EXPECT_EQ(view->extentZ, 128);
    EXPECT_FALSE(view->overviewTexture == nullptr);
    EXPECT_EQ(view->detailWidth, 0);  // no detail file: the stage completes without one
}

// Near (x, y), one pixel either way, a pixel of the colour within 2 per channel.
bool HasColourNear(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b,
                   int32_t tolerance = 2)
{
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const test::Pixel p = AtTop(pixels, x + dx, y + dy);
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

::testing::AssertionResult ColourAt(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y, int32_t r,
                                    int32_t g, int32_t b, int32_t tolerance)
{
    const test::Pixel p = AtTop(pixels, x, y);
    if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " wanted "
                                         << r << " " << g << " " << b;
}

TEST_F(ServedView, TheMapDrawsItsBackgroundAndZoneLinesAndTheOverviewItsImageFrameAndDots)
{
    Serve({});
    view->SetMap(0, -1, -1, false);
    // While loading the overview is only its black fill (over a grey clear). As in the client, the
    // main map draws first in the same frame (leaving its own textures bound), the overview
    // component flushes and draws the overview.
    const auto overviewPixels = [&](int32_t width) {
        // The read-back trails the first frame after other work: the second frame is read.
        for (int i = 0; i < 2; ++i) {
            Frame([&](Batch2D& batch) {
                batch.FillRect(0, 0, test::kSize, test::kSize, 0x808080FFu, true);
                view->Draw(batch, 0, 0, test::kSize, test::kSize, false);
                batch.Flush();
                view->DrawImage(batch, 20, 20, width, 200);
            });
        }
        return Pixels();
    };
    {
        const std::vector<test::Pixel> loading = overviewPixels(200);
        for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{34, 205}, {90, 148}, {200, 40}}) {
            EXPECT_TRUE(ColourAt(loading, x, y, 0, 0, 0, 2)) << x << ", " << y;
        }
        EXPECT_TRUE(ColourAt(loading, 10, 10, 0x80, 0x80, 0x80, 2));
        // The map itself draws nothing before it is loaded; only the size words are written.
        for (int i = 0; i < 2; ++i) {
            Frame([&](Batch2D& batch) {
                batch.FillRect(0, 0, test::kSize, test::kSize, 0x808080FFu, true);
                view->Draw(batch, 0, 0, test::kSize, test::kSize, false);
            });
        }
        EXPECT_TRUE(ColourAt(Pixels(), 100, 100, 0x80, 0x80, 0x80, 2));
        EXPECT_EQ(view->halfScaleSize[0], int32_t(float(2 * test::kSize) * (1.0f / view->zoom)));
    }
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    Step();
    const auto drawAt = [&](float zoom, int32_t sx, int32_t sz, bool showAll) {
        view->zoom = view->targetZoom = zoom;
        view->scrollX = view->targetScrollX = sx;
        view->scrollZ = view->targetScrollZ = sz;
        Frame([&](Batch2D& batch) { view->Draw(batch, 0, 0, test::kSize, test::kSize, showAll); });
        return Pixels();
    };
    const std::vector<Words> draws = ExpectedLines("draw");
    // Midpoints by position, the last drawn line's colour kept.
    std::map<std::pair<int32_t, int32_t>, std::array<int32_t, 3>> midpoints;
    for (const Words& w : draws) {
        if (w[0] == "midpoint" && w[1] == "lines") {
            midpoints[{std::stoi(w[2]), std::stoi(w[3])}] = {std::stoi(w[4]), std::stoi(w[5]), std::stoi(w[6])};
        }
    }
    ASSERT_EQ(midpoints.size(), 4u);
    std::vector<test::Pixel> pixels = drawAt(8.0f, 68, 68, false);
    for (const Words& w : draws) {
        if (w[0] != "draw" || w[1] != "lines") continue;
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(view->visibleArea[i], std::stof(w[5 + i]), 1e-5) << i;
        EXPECT_EQ(view->visibleZoneCount, std::stoi(w[9]));
    }
    for (const auto& [at, rgb] : midpoints) {
        EXPECT_TRUE(HasColourNear(pixels, at.first, at.second, rgb[0], rgb[1], rgb[2])) << at.first << ", " << at.second;
    }
    // The fog F over unrevealed zones, its edge E along revealed neighbours, the map beneath
    // through the corner cut between two revealed neighbours.
    std::map<std::string, std::vector<Words>> fogPoints;
    for (const Words& w : ExpectedLines("fog")) fogPoints[w[1]].push_back(w);
    ASSERT_EQ(fogPoints["lines"].size(), 5u);
    for (const Words& w : fogPoints["lines"]) {
        EXPECT_TRUE(ColourAt(pixels, std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]), std::stoi(w[6]), std::stoi(w[7]), 3))
            << w[2];
    }
    // With showAll there is no fog: the map shows where the fog body was.
    {
        const std::vector<Words>& lines = fogPoints["lines"];
        const std::vector<test::Pixel> clear = drawAt(8.0f, 68, 68, true);
        EXPECT_TRUE(ColourAt(clear, std::stoi(lines[0][3]), std::stoi(lines[0][4]), std::stoi(lines[0][8]),
                             std::stoi(lines[0][9]), std::stoi(lines[0][10]), 2));
        // A square unrevealed throughout, border included, is covered by one fog quad.
        const std::vector<test::Pixel> squares = drawAt(2.0f, 96, 160, false);
        ASSERT_EQ(fogPoints["square"].size(), 1u);
        const Words& w = fogPoints["square"][0];
        EXPECT_TRUE(ColourAt(squares, std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]), std::stoi(w[6]), std::stoi(w[7]), 3));
    }

    // The lines' layer switched off; a zone not revealed under the zone filter; showAll lifts it.
    const auto linesShown = [&](const std::vector<test::Pixel>& p) {
        size_t shown = 0;
        for (const auto& [at, rgb] : midpoints) shown += HasColourNear(p, at.first, at.second, rgb[0], rgb[1], rgb[2]);
        return shown;
    };
    view->SetLayerSwitch(1, 1);
    EXPECT_EQ(linesShown(drawAt(8.0f, 68, 68, false)), 0u);
    view->SetLayerSwitch(1, 0);
    view->zoneFlags[200] = 0;
    EXPECT_EQ(linesShown(drawAt(8.0f, 68, 68, false)), 0u);
    EXPECT_EQ(linesShown(drawAt(8.0f, 68, 68, true)), midpoints.size());
    view->zoneFlags[200] = 1;

    // Zooming 2 to 4 halves the visible area's fractions.
    drawAt(2.0f, 68, 68, false);
    const std::array<float, 4> atTwo = view->visibleArea;
    drawAt(4.0f, 68, 68, false);
    EXPECT_FLOAT_EQ(view->visibleArea[2], atTwo[2] / 2);
    EXPECT_FLOAT_EQ(view->visibleArea[3], atTwo[3] / 2);

    // The overview after the "lines" draw, element 2 flashing with its timer at 25 of 50.
    drawAt(8.0f, 68, 68, false);
    view->FlashElementType(2);
    for (int i = 0; i < 25; ++i) view->Update(player, nullptr, true);
    ASSERT_EQ(view->elementTypeFlashes.size(), 1u);
    ASSERT_EQ(view->elementTypeFlashes[0].timer, 25);
    const std::vector<Words> image = ExpectedLines("image");
    for (const int32_t width : {200, 100}) {
        const std::vector<test::Pixel> overview = overviewPixels(width);
        size_t checks = 0;
        for (const Words& w : image) {
            if (w.size() < 3 || w[2] != std::to_string(width)) continue;
            SCOPED_TRACE(w[0] + " " + w[3] + " " + w[4]);
            if (w[0] == "texel") {
                EXPECT_TRUE(ColourAt(overview, std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]), std::stoi(w[6]),
                                     std::stoi(w[7]), 6));
                ++checks;
            } else if (w[0] == "frame") {
                EXPECT_TRUE(ColourAt(overview, std::stoi(w[7]), std::stoi(w[8]), std::stoi(w[9]), std::stoi(w[10]),
                                     std::stoi(w[11]), 6));
                ++checks;
            } else if (w[0] == "dot" && std::stoi(w[3]) >= 0) {
                EXPECT_TRUE(ColourAt(overview, std::stoi(w[3]) + 2, std::stoi(w[4]) + 2, std::stoi(w[6]),
                                     std::stoi(w[7]), std::stoi(w[8]), 8));
                ++checks;
            }
        }
        EXPECT_GE(checks, 3u) << width;
    }
}

// The square entry of (column, row), or null.
const SquareTextureEntry* SquareAt(const WorldMapView& view, int32_t column, int32_t row)
{
    for (const SquareTextureEntry& e : view.squareTextures) {
        if (e.column == column && e.row == row) return &e;
    }
    return nullptr;
}

// Whether any page of the manager still holds the texture id.
bool ManagerHolds(TextureManager& textures, int64_t id)
{
    for (const auto& page : textures.Pages()) {
        if (page->Find(id) != nullptr) return true;
    }
    return false;
}

TEST_F(ServedView, TheSquareLayerShowsTheDetailImageAtTexturesSizedToTheZoom)
{
    Serve({});
    uint64_t now = 5000000;
    view->SetClock([&] { return now; });
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    Step();
    // The square layer alone: elements, zone lines and zone sprites switched off.
    for (int32_t layer = 0; layer < 3; ++layer) view->SetLayerSwitch(layer, 1);
    const auto drawAt = [&](std::array<int32_t, 4> r, float zoom, int32_t sx, int32_t sz) {
        view->zoom = view->targetZoom = zoom;
        view->scrollX = view->targetScrollX = sx;
        view->scrollZ = view->targetScrollZ = sz;
        Frame([&](Batch2D& batch) {
            batch.FillRect(0, 0, test::kSize, test::kSize, 0x000000FFu, true);
            view->Draw(batch, r[0], r[1], r[2], r[3], true);
        });
        return Pixels();
    };
    // The squares Python requests, their size, the detail texels at block centres and the shaped
    // tiles' colours at their mask pixels (blended ones by the >> 8 rule, translucent ones over
    // the background; "corner" shows tile (2, 1)'s colour B at alpha 0x80).
    std::map<std::string, std::vector<Words>> points;
    std::map<std::string, Words> cases;
    for (const Words& w : ExpectedLines("squares")) {
        if (w[0] == "squares") {
            cases[w[1]] = w;
        } else {
            points[w[1]].push_back(w);
        }
    }
    const std::map<std::string, std::pair<std::array<int32_t, 4>, std::array<float, 3>>> draws = {
        {"near", {{0, 0, 256, 256}, {8.0f, 70, 66}}},
        {"wide", {{20, 10, 200, 220}, {2.0f, 96, 96}}},
        {"edge", {{0, 0, 256, 256}, {8.0f, 132, 8}}},
        {"top", {{0, 0, 256, 256}, {8.0f, 6, 186}}},
        {"corner", {{0, 0, 256, 256}, {8.0f, 10, 10}}}};
    ASSERT_EQ(cases.size(), draws.size());
    for (const auto& [name, d] : draws) {
        SCOPED_TRACE(name);
        ++now;
        const std::vector<test::Pixel> pixels = drawAt(d.first, d.second[0], int32_t(d.second[1]), int32_t(d.second[2]));
        const Words& c = cases[name];
        const int32_t size = std::stoi(c[5]);
        const int32_t count = std::stoi(c[6]);
        int32_t seen = 0;
        for (const SquareTextureEntry& e : view->squareTextures) seen += e.lastSeen == int64_t(now);
        EXPECT_EQ(seen, count);
        for (int32_t i = 0; i < count; ++i) {
            const SquareTextureEntry* e = SquareAt(*view, std::stoi(c[7 + 2 * i]), std::stoi(c[8 + 2 * i]));
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(e->builtSize, size);
        }
        size_t checked = 0;
        for (const Words& w : points[name]) {
            EXPECT_TRUE(ColourAt(pixels, std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]),
                                 std::stoi(w[6]), 2))
                << w[0] << " " << w[2] << ", " << w[3];
            ++checked;
        }
        EXPECT_GT(checked, 10u);
    }

    // Sizes by zoom: the texture manager's records have the built size.
    struct SizeCase {
        float zoom;
        int32_t size;
    };
    for (const SizeCase& c : {SizeCase{2.99f, 32}, {3.0f, 64}, {6.0f, 128}, {6.01f, 256}, {8.0f, 256}, {8.01f, 512}}) {
        ++now;
        const SquareTextureEntry* before = SquareAt(*view, 1, 1);
        const int64_t oldId = before != nullptr && before->texture ? before->texture->id : 0;
        const int32_t oldSize = before != nullptr ? before->builtSize : -1;
        drawAt({0, 0, 256, 256}, c.zoom, 96, 96);
        const SquareTextureEntry* e = SquareAt(*view, 1, 1);
        ASSERT_NE(e, nullptr) << c.zoom;
        ASSERT_TRUE(e->texture) << c.zoom;
        EXPECT_EQ(e->builtSize, c.size) << c.zoom;
        const TextureSlotRecord& slot = e->texture->page->GetSlot(e->texture->slot);
        EXPECT_EQ(slot.width, c.size) << c.zoom;
        EXPECT_EQ(slot.height, c.size) << c.zoom;
        // Rebuilt in the draw of a size change only.
        if (oldSize == c.size) {
            EXPECT_EQ(e->texture->id, oldId) << c.zoom;
        } else {
            EXPECT_NE(e->texture->id, oldId) << c.zoom;
        }
    }

    // Out of view 200 ms the texture stays; 201 ms and it goes, and the manager frees it at once.
    drawAt({0, 0, 256, 256}, 8.0f, 10, 10);  // square (0, 0) only
    ASSERT_TRUE(SquareAt(*view, 0, 0)->texture);
    const int64_t keptId = SquareAt(*view, 0, 0)->texture->id;
    const std::weak_ptr<TextureEntry> watched = SquareAt(*view, 0, 0)->texture;
    now += 200;
    drawAt({0, 0, 256, 256}, 8.0f, 180, 180);  // square (2, 2) only
    ASSERT_NE(SquareAt(*view, 0, 0), nullptr);
    EXPECT_EQ(SquareAt(*view, 0, 0)->texture->id, keptId);
    now += 1;
    drawAt({0, 0, 256, 256}, 8.0f, 180, 180);
    EXPECT_EQ(SquareAt(*view, 0, 0), nullptr);
    EXPECT_TRUE(ManagerHolds(m_renderer->Textures(), keptId));
    m_renderer->Textures().EvictUnused();
    m_renderer->Textures().EvictUnused();
    EXPECT_FALSE(ManagerHolds(m_renderer->Textures(), keptId));
    EXPECT_TRUE(watched.expired());
    ++now;
    drawAt({0, 0, 256, 256}, 8.0f, 10, 10);
    ASSERT_NE(SquareAt(*view, 0, 0), nullptr);
    EXPECT_NE(SquareAt(*view, 0, 0)->texture->id, keptId);

    // A square whose 64 zones are all empty gets no entry and shows the background.
    for (int32_t zr = 8; zr < 16; ++zr) {
        for (int32_t zc = 8; zc < 16; ++zc) view->zoneGrid[size_t(zr * view->zonesX + zc)] = 0;
    }
    ++now;
    const std::vector<test::Pixel> empty = drawAt({0, 0, 256, 256}, 2.0f, 96, 96);
    EXPECT_EQ(SquareAt(*view, 1, 1), nullptr);
    EXPECT_NE(SquareAt(*view, 0, 0), nullptr);
    // Square (1, 1) at zoom 2 from (96, 96): x0 = 128 - 96 = 32, y0 = 128 + 96.5 -> 224; it spans
    // x 96 .. 160 and y 96 .. 160.
    EXPECT_TRUE(ColourAt(empty, 128, 128, 0x20, 0x30, 0x40, 2));

    // A detail image said to be larger than the map: its squares past the zone grid are skipped.
    view->detailColumns = 4;
    view->detailRows = 4;
    ++now;
    (void)drawAt({0, 0, 256, 256}, 2.0f, 180, 180);
    EXPECT_NE(SquareAt(*view, 2, 2), nullptr);
    for (const SquareTextureEntry& e : view->squareTextures) EXPECT_TRUE(e.column < 3 && e.row < 3);
}

TEST_F(ServedView, WithoutATextureManagerEverySquareShowsItsPartOfTheOverview)
{
    Serve({});
    uint64_t now = 1000;
    view = std::make_unique<WorldMapView>(nullptr, &areas, definitions.get(), harness->store.get(), fonts.get(), &text);
    view->SetClock([&] { return now; });
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    view->zoom = view->targetZoom = 8.0f;
    view->scrollX = view->targetScrollX = 96;
    view->scrollZ = view->targetScrollZ = 96;
    Frame([&](Batch2D& batch) { view->Draw(batch, 0, 0, test::kSize, test::kSize, true); });
    const std::vector<test::Pixel> pixels = Pixels();
    ASSERT_FALSE(view->squareTextures.empty());
    for (const SquareTextureEntry& e : view->squareTextures) EXPECT_FALSE(e.texture);
    // Zoom 8 from (96, 96): x0 = 128 - 384 = -256, y0 = 128 + 385 = 513; 4 pixels a tile, an
    // overview texel (4 x 4 tiles) 16 pixels. The texel (column k, image row m) has its centre at
    // tile (4k + 2, 4m + 2): x = -256 + 16k + 8, y = 513 - 16m - 8.
    for (const auto& [k, m] : std::vector<std::pair<int32_t, int32_t>>{{17, 17}, {20, 30}, {30, 20}, {24, 24}}) {
        const int32_t x = -256 + 16 * k + 8;
        const int32_t y = 513 - 16 * m - 8;
        EXPECT_TRUE(ColourAt(pixels, x, y, (k * 5) & 255, (m * 7) & 255, 60, 2)) << k << " " << m;
    }
}

TEST_F(ServedView, ZoneSpritesDrawTheirFramesAtTheirTilesAndLocSizes)
{
    Serve({});
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    Step();
    view->SetLayerSwitch(0, 1);
    view->SetLayerSwitch(1, 1);
    const auto drawn = [&] {
        view->zoom = view->targetZoom = 16.0f;
        view->scrollX = view->targetScrollX = 67;
        view->scrollZ = view->targetScrollZ = 70;
        // The sprite textures load on the first frames; the read-back is of a later one.
        for (int i = 0; i < 3; ++i) {
            harness->Tick();
            Frame([&](Batch2D& batch) { view->Draw(batch, 0, 0, test::kSize, test::kSize, true); });
        }
        return Pixels();
    };
    const std::vector<Words> expected = ExpectedLines("zonesprites");
    std::vector<test::Pixel> pixels;
    // Each sprite's definition and texture load on their own, so under load one sprite can show
    // frames before another: the read-back is of a frame with all of them.
    const auto allDrawn = [&] {
        for (const Words& w : expected) {
            if (w[0] == "spritepixel" &&
                !ColourAt(pixels, std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]), 2)) {
                return false;
            }
        }
        return true;
    };
    (void)harness->TickUntil([&] {
        pixels = drawn();
        return allDrawn();
    }, 15000);
    size_t checked = 0;
    std::vector<std::pair<int32_t, int32_t>> opaque;
    for (const Words& w : expected) {
        if (w[0] != "spritepixel") continue;
        const int32_t x = std::stoi(w[1]);
        const int32_t y = std::stoi(w[2]);
        EXPECT_TRUE(ColourAt(pixels, x, y, std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]), 2)) << x << ", " << y;
        if (w[3] == "255" && w[4] == "208") opaque.emplace_back(x, y);
        ++checked;
    }
    EXPECT_GT(checked, 100u);
    ASSERT_FALSE(opaque.empty());
    // The sprites' layer switched off: the statue's texels are gone.
    view->SetLayerSwitch(2, 1);
    pixels = drawn();
    for (const auto& [x, y] : opaque) EXPECT_FALSE(ColourAt(pixels, x, y, 255, 208, 64, 2)) << x << ", " << y;
}

// One blend of (r, g, b) at alpha over a pixel, as the blend unit does it.
test::Pixel Over(const test::Pixel& under, int32_t r, int32_t g, int32_t b, int32_t alpha)
{
    test::Pixel out = under;
    const int32_t c[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) out[size_t(k)] = uint8_t((c[k] * alpha + under[size_t(k)] * (255 - alpha) + 127) / 255);
    return out;
}

bool Near(const test::Pixel& a, const test::Pixel& b, int32_t tolerance = 2)
{
    for (int k = 0; k < 3; ++k) {
        if (std::abs(int32_t(a[size_t(k)]) - int32_t(b[size_t(k)])) > tolerance) return false;
    }
    return true;
}

TEST_F(ServedView, ElementsLayOutAndDrawTheirShapesIconsGlowSecondarySpritesAndLabels)
{
    Serve({});
    uint64_t now = 1000000;
    view->SetClock([&] { return now; });
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    Step();
    view->SetLayerSwitch(1, 1);
    view->SetLayerSwitch(2, 1);
    bool showAll = true;
    const auto drawn = [&] {
        view->zoom = 8.0f;
        view->scrollX = view->targetScrollX = 90;
        view->scrollZ = view->targetScrollZ = 60;
        for (int i = 0; i < 3; ++i) {
            harness->Tick();
            Frame([&](Batch2D& batch) { view->Draw(batch, 0, 0, test::kSize, test::kSize, showAll); });
        }
        return Pixels();
    };
    view->targetZoom = 8.0f;
    // The icons' sprites (and the secondary one) arrive over a few frames.
    ManagedTextureSource source(m_renderer->Textures());
    std::vector<test::Pixel> pixels;
    ASSERT_TRUE(harness->TickUntil([&] {
        pixels = drawn();
        for (int32_t id : {0, 1, 2}) {
            MapElementType* d = view->elementSlots[size_t(id)].definition;
            if (d == nullptr || !source.IsUsable(d->GetSprite(&source, false))) return false;
        }
        return source.IsUsable(view->elementSlots[2].definition->GetSecondarySprite(&source));
    }, 5000));
    pixels = drawn();
    const std::vector<Words> expected = ExpectedLines("elements");
    std::map<std::string, int32_t> levels;
    for (const Words& w : expected) {
        if (w[0] == "level") levels[w[1]] = std::stoi(w[2]);
    }
    ASSERT_EQ(levels.size(), 6u);
    // The rectangle Python's layout gives with the label measured in the font of the level.
    struct Label {
        int32_t lx = 0, ly = 0, tw = 0, th = 0;
        bool shown = false;
    };
    const auto layout = [&](const Words& w, int32_t level, Label& label) {
        const auto value = [&](size_t i) { return std::stoi(w[i]); };
        int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        const auto widen = [&](int64_t x, int64_t y) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        };
        if (w[11] != "none") {
            left = value(11);
            top = value(12);
            right = value(13);
            bottom = value(14);
        }
        if (w[7] != "none") {
            widen(value(7), value(8));
            widen(value(9), value(10));
        }
        label = {};
        if (w[15] != "none" && level >= 0) {
            const Font* font = view->fontSets[size_t(value(15))].fonts[size_t(level)].get();
            const MapElementType* d = view->elementSlots[size_t(value(2))].definition;
            if (font != nullptr && d != nullptr) {
                const auto* t = reinterpret_cast<const uint8_t*>(d->text.data());
                label.th = Font::MeasureWrappedHeight(t, d->text.size(), test::kSize, 0, *font->Face(), false);
                label.tw = Font::MeasureWrappedWidth(t, d->text.size(), test::kSize, *font->Face(), false);
                label.lx = value(3) - (label.tw >> 1);
                label.ly = w[6] == "1" ? value(4) - ((value(5) >> 1) + label.th) : value(4) - (label.th >> 1);
                label.shown = true;
                widen(label.lx, label.ly);
                widen(label.lx + label.tw, label.ly + label.th);
            }
        }
        if (left == INT32_MAX) return std::array<int32_t, 4>{INT32_MAX, INT32_MAX, 1, 1};
        return std::array<int32_t, 4>{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    };
    const auto stored = [](const WorldMapPlacedElement& e) {
        return std::array<int32_t, 4>{e.screenLeft, e.screenTop, e.screenWidth, e.screenHeight};
    };
    Label well;
    size_t elementLines = 0;
    for (const Words& w : expected) {
        if (w[0] != "element") continue;
        ++elementLines;
        const WorldMapPlacedElement& e = view->elements[size_t(std::stoi(w[1]))];
        Label label;
        EXPECT_EQ(stored(e), layout(w, 4, label)) << "element " << w[1];
        EXPECT_EQ(e.hidden, 0) << w[1];
        if (w[2] == "0") well = label;
    }
    ASSERT_EQ(elementLines, view->elements.size());
    ASSERT_TRUE(well.shown);
    ASSERT_GT(well.tw, 0);

    // The shape's fill, its edges (the one with a colour index outside the table left out), the
    // Keep's icon texels over the map.
    for (const Words& w : expected) {
        const int32_t x = w.size() > 2 ? std::stoi(w[1]) : 0;
        const int32_t y = w.size() > 2 ? std::stoi(w[2]) : 0;
        if (w[0] == "fill" || w[0] == "icon") {
            EXPECT_TRUE(ColourAt(pixels, x, y, std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]), 2)) << w[0] << " " << x << ", " << y;
        } else if (w[0] == "edge") {
            EXPECT_TRUE(HasColourNear(pixels, x, y, std::stoi(w[3]), std::stoi(w[4]), std::stoi(w[5]))) << x << ", " << y;
        } else if (w[0] == "noedge") {
            EXPECT_FALSE(HasColourNear(pixels, x, y, 0, 255, 0));
            EXPECT_FALSE(HasColourNear(pixels, x, y, 255, 255, 0));
        }
    }
    // Edge colours at alpha 0x80 blend over what lies under the edge (the fill or the map).
    {
        const MapElementType* d = view->elementSlots[size_t(view->elements[0].definitionId)].definition;
        ASSERT_TRUE(d != nullptr && d->Shape() != nullptr);
        std::vector<uint32_t>& palette = const_cast<MapElementShape*>(d->Shape())->edgePalette;
        const std::vector<uint32_t> opaque = palette;
        for (uint32_t& c : palette) c = (c & 0xFFFFFF00u) | 0x80u;
        const std::vector<test::Pixel> half = drawn();
        palette = opaque;
        size_t checked = 0;
        for (const Words& w : expected) {
            if (w[0] != "halfedge") continue;
            const auto v = [&](size_t i) { return std::stoi(w[i]); };
            SCOPED_TRACE(w[1] + ", " + w[2]);
            EXPECT_TRUE(HasColourNear(half, v(1), v(2), v(4), v(5), v(6)) || HasColourNear(half, v(1), v(2), v(7), v(8), v(9)));
            EXPECT_FALSE(HasColourNear(half, v(1), v(2), 0, 255, 0));
            EXPECT_FALSE(HasColourNear(half, v(1), v(2), 255, 255, 0));
            ++checked;
        }
        EXPECT_EQ(checked, 3u);
    }
    // The Well's label: its box (0x183050) and border (0xF0F0F0), text in the text colour, and in
    // the hover colour while hovered.
    const auto textPixels = [&](const std::vector<test::Pixel>& p, int32_t r, int32_t g, int32_t b) {
        int32_t n = 0;
        for (int32_t y = well.ly; y < well.ly + well.th; ++y) {
            for (int32_t x = well.lx; x < well.lx + well.tw; ++x) n += ColourAt(p, x, y, r, g, b, 2) == true;
        }
        return n;
    };
    EXPECT_TRUE(ColourAt(pixels, well.lx - 3, well.ly + (well.th + 3) / 2, 0x18, 0x30, 0x50, 2));
    EXPECT_TRUE(ColourAt(pixels, well.lx - 5, well.ly + 2 + (well.th - 1) / 2, 0xF0, 0xF0, 0xF0, 2));
    EXPECT_GT(textPixels(pixels, 0xFF, 0xE0, 0x80), 0);
    EXPECT_EQ(textPixels(pixels, 0x40, 0xFF, 0xFF), 0);
    const size_t wellIndex = size_t(std::find_if(view->elements.begin(), view->elements.end(),
                                                 [](const WorldMapPlacedElement& e) { return e.definitionId == 0; }) -
                                    view->elements.begin());
    view->elements[wellIndex].hover = 1;
    const std::vector<test::Pixel> hovered = drawn();
    EXPECT_GT(textPixels(hovered, 0x40, 0xFF, 0xFF), 0);
    EXPECT_EQ(textPixels(hovered, 0xFF, 0xE0, 0x80), 0);
    view->elements[wellIndex].hover = 0;

    // Label levels by the target zoom (the drawn zoom stays 8).
    for (const auto& [zoom, level] : levels) {
        view->targetZoom = std::stof(zoom);
        (void)drawn();
        for (const Words& w : expected) {
            if (w[0] != "element") continue;
            Label label;
            EXPECT_EQ(stored(view->elements[size_t(std::stoi(w[1]))]), layout(w, level, label))
                << "element " << w[1] << " at target zoom " << zoom;
        }
    }
    view->targetZoom = 8.0f;

    // Flashing: the Well (no secondary sprite) glows in five yellow quads of alpha v; element 2
    // shows its secondary sprite tinted with the flash colour and no glow. Timer 25 of 50: v 127.
    const std::vector<test::Pixel> before = drawn();
    view->FlashElementType(0);
    view->FlashElementType(2);
    for (int i = 0; i < 25; ++i) view->Update(player, nullptr, true);
    ASSERT_EQ(view->elementTypeFlashes.size(), 2u);
    ASSERT_EQ(view->elementTypeFlashes[0].timer, 25);
    const std::vector<test::Pixel> flashing = drawn();
    const auto at = [](const std::vector<test::Pixel>& p, int32_t x, int32_t y) { return AtTop(p, x, y); };
    // The Well at (24, 74), 3 wide, centred: the glow square's corner (23, 73).
    EXPECT_TRUE(Near(at(flashing, 17, 80), Over(at(before, 17, 80), 255, 255, 0, 127)));
    EXPECT_TRUE(Near(at(flashing, 19, 76), Over(Over(at(before, 19, 76), 255, 255, 0, 127), 255, 255, 0, 127)));
    EXPECT_TRUE(Near(at(flashing, 15, 76), at(before, 15, 76)));
    // Element 2 at (52, 114): sprite 33 (red, green / blue, white) tinted yellow at (51, 113).
    const int32_t texels[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t x = 51 + i % 2;
        const int32_t y = 113 + i / 2;
        EXPECT_TRUE(Near(at(flashing, x, y), Over(at(before, x, y), texels[i][0], texels[i][1], 0, 127))) << i;
    }
    EXPECT_TRUE(Near(at(flashing, 45, 114), at(before, 45, 114)));
    view->ClearFlashLists();

    // The elements' layer switched off: the shape is gone and the rectangles stay.
    std::vector<std::array<int32_t, 4>> rects;
    for (const WorldMapPlacedElement& e : view->elements) rects.push_back(stored(e));
    view->SetLayerSwitch(0, 1);
    const std::vector<test::Pixel> off = drawn();
    const Words& fill = *std::find_if(expected.begin(), expected.end(), [](const Words& w) { return w[0] == "fill"; });
    EXPECT_FALSE(ColourAt(off, std::stoi(fill[1]), std::stoi(fill[2]), 106, 42, 138, 2));
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(stored(view->elements[i]), rects[i]) << i;
    view->SetLayerSwitch(0, 0);

    // Under the zone filter an element in an unrevealed zone keeps its old rectangle and is not
    // drawn; a revealed one is laid out again.
    for (WorldMapPlacedElement& e : view->elements) e.screenLeft = -7;
    showAll = false;
    (void)drawn();
    for (const WorldMapPlacedElement& e : view->elements) {
        const bool revealed = view->zoneFlags[size_t(e.z / 8) * size_t(view->zonesX) + size_t(e.x / 8)] != 0;
        EXPECT_EQ(e.screenLeft == -7, !revealed) << e.x << ", " << e.z;
        EXPECT_EQ(e.hidden, 0);
    }
    // While loc records wait every element is hidden.
    view->locRecords.push_back({});
    (void)drawn();
    for (const WorldMapPlacedElement& e : view->elements) EXPECT_EQ(e.hidden, 1);
    view->locRecords.clear();
}

TEST_F(ServedView, TheFirstScrollFallsBackToTheDefaultCentreAndRestrictedPlacementsStayOut)
{
    Serve({});
    std::map<std::string, Words> scrolls;
    std::map<std::string, Words> placed;
    for (const Words& w : ExpectedLines("view")) {
        if (w[0] == "scroll") scrolls[w[1]] = w;
        if (w[0] == "elements") placed[w[1]] = w;
    }
    // The player off the map: the area's default centre.
    player = {0, 5000, 5000};
    includeRestricted = false;
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    EXPECT_EQ(view->playerX, std::stoi(scrolls["centre"][2]));
    EXPECT_EQ(view->scrollX, std::stoi(scrolls["centre"][4]));
    EXPECT_EQ(view->scrollZ, std::stoi(scrolls["centre"][5]));
    // Without restricted placements the flag-1 placement is neither waited for nor placed.
    const Words& open = placed["0"];
    ASSERT_EQ(view->elements.size(), size_t(std::stoi(open[2])));
    for (size_t i = 0; i < view->elements.size(); ++i) {
        EXPECT_EQ(view->elements[i].x, std::stoi(open[4 + 4 * i])) << i;
        EXPECT_EQ(view->elements[i].z, std::stoi(open[5 + 4 * i])) << i;
        EXPECT_EQ(view->elements[i].definitionId, std::stoi(open[6 + 4 * i])) << i;
    }
    // A centre request no level-0 rectangle maps is dropped and the scroll kept.
    view->scrollX = view->targetScrollX = 33;
    view->scrollZ = view->targetScrollZ = 44;
    player = {0, 3150, 3300};
    view->SetMap(1, -1, -1, false);
    view->SetMap(0, 9000, 9000, true);
    ASSERT_EQ(scrolls["dropped"][4], "keep");
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    EXPECT_EQ(view->scrollX, 33);
    EXPECT_EQ(view->scrollZ, 44);
    EXPECT_EQ(view->centreRequest, 0);
    EXPECT_EQ(view->centreRequestX, -1);
}

TEST_F(ServedView, AFontIdTheFontsArchiveLacksDoesNotHoldTheFontStage)
{
    Serve({});
    // Row 0 of the world-map font table names a font the set does not have.
    definitions->Defaults().colours->cells[9] = 77;
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(WorldMapView::kLoaded));
    for (int32_t k = 0; k < WorldMapView::kFontSlots; ++k) EXPECT_EQ(view->FontSlot(k) == nullptr, k == 2) << k;
    // Reset with the fonts released empties every slot; a map change alone keeps them.
    view->SetMap(1, -1, -1, false);
    EXPECT_TRUE(view->FontSlot(0));
    view->ResetWithFonts();
    for (int32_t k = 0; k < WorldMapView::kFontSlots; ++k) EXPECT_FALSE(view->FontSlot(k)) << k;
}

}  // namespace
}  // namespace mrv
