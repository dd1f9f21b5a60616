// The minimap renderer's sizes, window, tile lists, zoom ramp, periodic requeue and scenery
// changes, against minimap_expected.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/records/MapElementType.h"
#include "client/scene/LocRequest.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/scene/world/MinimapPass.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/MinimapExpected.h"
#include "client/worldmap/WorldMapArea.h"
#include "core/container/Packet.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {
namespace {

using test::IntOf;
using test::MinimapExpected;

// A renderer on the standard world's square (50, 50) with its first frame done (recentred).
struct Placed {
    // 1638656, the middle of tile 3200 in units of 512 to a tile; 3200 / 64 gives square 50. The
    // value is exact in a float.
    static constexpr float kCentre = 3200 * 512 + 256;

    // Without a drawer the tiles still finish, which the tests that loop until nothing is pending
    // rely on.
    explicit Placed(MinimapRenderer::TileDrawer drawer = {}) : renderer(nullptr, nullptr, 4, 200, 150, 0)
    {
        // The drawer is set before the first frame, but that frame only recentres and does not
        // call it, so a test's counters are still zero when the constructor returns.
        renderer.SetTileDrawer(std::move(drawer));
        Frame(kCentre, kCentre);
    }
    // Neither the time nor the tick advances by itself: a test that needs either to pass changes
    // the member before the call.
    void Frame(float x, float z, int32_t level = 0, float zoom = 1.0f)
    {
        renderer.RenderTiles(now, tick, true, MinimapPlayer{level, x, 0.0f, z}, 0.0f, zoom);
    }
    uint64_t now = 1000;
    // Ten ticks is below the 250 that must be exceeded before finished tiles are requeued, so no
    // test sees a refresh unless it raises this.
    uint32_t tick = 10;
    MinimapRenderer renderer;
};

TEST(MinimapRenderer, SizesFollowTheComponent)
{
    const auto expected = MinimapExpected();
    for (auto [it, end] = expected.equal_range("size"); it != end; ++it) {
        const auto& v = it->second;
        // A new renderer for each row, because the mosaic's size is settled at construction and a
        // later resize would not show the row's value.
        MinimapRenderer r(nullptr, nullptr, 4, IntOf(v[0]), IntOf(v[1]), 0);
        SCOPED_TRACE(v[0] + " x " + v[1]);
        EXPECT_EQ(r.SquaresAcross(), IntOf(v[2]));
        EXPECT_EQ(r.MosaicSize(), IntOf(v[3]));
        EXPECT_EQ(r.CompositeSize(), IntOf(v[4]));
    }
    for (auto [it, end] = expected.equal_range("mosaic"); it != end; ++it) {
        EXPECT_EQ(MinimapRenderer::MosaicSizeFor(IntOf(it->second[0])), IntOf(it->second[1])) << it->second[0];
    }
    MinimapRenderer r(nullptr, nullptr, 4, 200, 150, 0);
    EXPECT_EQ(r.ColourFormat(), MinimapRenderer::kColourFormat);
    // The third argument selects the format: 4 gives the normal one and 3 the low one.
    EXPECT_EQ(MinimapRenderer(nullptr, nullptr, 3, 1, 1, 0).ColourFormat(), MinimapRenderer::kLowColourFormat);
    // Only the composite follows the resize, here to 1024; the mosaic must still report the size
    // it got from 200 x 150.
    r.SetSize(600, 100);
    EXPECT_EQ(r.CompositeSize(), 1024);
    EXPECT_EQ(r.MosaicSize(), 2048) << "a new size keeps the mosaic";
}

TEST(MinimapRenderer, NoPositionOrUnrenderedSceneChangesNothing)
{
    // One renderer takes both refused calls, so what is checked afterwards is its state as
    // constructed.
    MinimapRenderer r(nullptr, nullptr, 4, 200, 150, 0);
    // An x of 32767 stands for a player without a position; the z beside it is an ordinary number,
    // so x alone is enough to refuse the frame.
    r.RenderTiles(0, 0, true, MinimapPlayer{0, 32767.0f, 0.0f, 100.0f}, 0.0f, 1.0f);
    // Here the position is good and the third argument alone stops the frame.
    r.RenderTiles(0, 0, false, MinimapPlayer{0, Placed::kCentre, 0.0f, Placed::kCentre}, 0.0f, 1.0f);
    // Level -1 means the window was never placed. The requested zoom being still 0 shows that the
    // frame returns before it stores the zoom it was given.
    EXPECT_EQ(r.Window().level, -1);
    EXPECT_TRUE(r.Pending().empty());
    EXPECT_EQ(r.Compositions(), 0u);
    EXPECT_EQ(r.RequestedZoom(), 0.0f);
}

TEST(MinimapRenderer, WindowAndDrift)
{
    const auto expected = MinimapExpected();
    const auto& w = expected.find("window")->second;
    Placed p;
    const MinimapWindowBounds& b = p.renderer.Bounds();
    EXPECT_EQ(p.renderer.Compositions(), 0u) << "the recentring frame composes nothing";
    // Words 2 to 9 of the row are the bounds in this order, x before z. The square ends are
    // exclusive: 48 to 52 covers squares 48, 49, 50 and 51.
    EXPECT_EQ((std::vector<int>{b.xSquareStart, b.xSquareEnd, b.xTileMin, b.xTileMax, b.zSquareStart, b.zSquareEnd,
                                b.zTileMin, b.zTileMax}),
              (std::vector<int>{IntOf(w[2]), IntOf(w[3]), IntOf(w[4]), IntOf(w[5]), IntOf(w[6]), IntOf(w[7]), IntOf(w[8]), IntOf(w[9])}));
    EXPECT_EQ(int(p.renderer.Window().centreX), IntOf(w[10]));
    EXPECT_EQ(int(p.renderer.Window().centreZ), IntOf(w[11]));
    // Four squares on each axis, 4 x 4 = 16 tiles, all waiting after a recentre.
    EXPECT_EQ(p.renderer.Pending().size(), 16u);
    EXPECT_EQ(p.renderer.Pending().front().squareX, 50) << "the centre square first";
    for (auto [it, end] = expected.equal_range("drift"); it != end; ++it) {
        const auto& v = it->second;
        Placed q;
        // The constructor's frame recentred and composed nothing, so this second frame makes the
        // first composition, the baseline for the move below.
        q.Frame(Placed::kCentre, Placed::kCentre);
        ASSERT_EQ(q.renderer.Compositions(), 1u);
        q.Frame(float(IntOf(v[1])), Placed::kCentre);
        // A frame that recentres composes nothing, so the count tells which happened: it stays at
        // 1 when word 2 says the move recentres the window and becomes 2 when the window is kept.
        EXPECT_EQ(q.renderer.Compositions(), IntOf(v[2]) ? 1u : 2u) << v[0] << " " << v[1];
    }
}

TEST(MinimapRenderer, LevelChangeRecentresAndClears)
{
    Placed p;
    // Eight frames at one place finish some tiles and use up the pending depth clear, so that the
    // checks after the level change cannot pass on leftovers of the first recentre.
    for (int i = 0; i < 8; ++i) p.Frame(Placed::kCentre, Placed::kCentre);
    ASSERT_FALSE(p.renderer.ClearDepthPending());
    ASSERT_FALSE(p.renderer.Finished().empty());
    const uint32_t composed = p.renderer.Compositions();
    // The position is the same and only the level differs, so the recentre can have no other
    // cause.
    p.Frame(Placed::kCentre, Placed::kCentre, 1);
    EXPECT_EQ(p.renderer.Compositions(), composed);
    EXPECT_EQ(p.renderer.Window().level, 1);
    EXPECT_TRUE(p.renderer.ClearDepthPending());
    EXPECT_TRUE(p.renderer.ClearColourPending());
    EXPECT_TRUE(p.renderer.Finished().empty());
    ASSERT_EQ(p.renderer.Pending().size(), 16u);
    // The tiles must start afresh on the new level: a ground band kept from level 0 would count
    // ground as drawn that the clear is about to remove.
    for (const MinimapTile& t : p.renderer.Pending()) {
        EXPECT_EQ(t.groundBand, MinimapTile::kNotDrawn);
        EXPECT_EQ(t.level, 1);
    }
}

TEST(MinimapRenderer, TilesPerFrameAndPeriodicRequeue)
{
    const auto expected = MinimapExpected();
    // Keyed by how many tiles are pending when the frame starts, giving how many full draws that
    // frame may make.
    std::map<int, int> drawnFor;
    for (auto [it, end] = expected.equal_range("drawn"); it != end; ++it) drawnFor[IntOf(it->second[0])] = IntOf(it->second[1]);
    std::map<int, int> requeueFor;
    for (auto [it, end] = expected.equal_range("requeue"); it != end; ++it) {
        requeueFor[IntOf(it->second[0])] = IntOf(it->second[1]);
    }

    // The drawers of both renderers below count into these by reference, so they are set back to 0
    // before each frame that is measured.
    int ground = 0, full = 0;
    bool stuck = false;
    Placed p([&](MinimapTile& t, int32_t, bool groundPass) {
        (groundPass ? ground : full) += 1;
        return !(stuck && t.squareX == 48 && t.squareZ == 48);
    });
    p.Frame(Placed::kCentre, Placed::kCentre);
    // The full pass is limited for each frame while the ground pass is not, so a new window shows
    // its ground at once and its detail over several frames.
    EXPECT_EQ(full, drawnFor[16]);
    EXPECT_EQ(ground, 16) << "the ground pass visits every pending tile";
    full = 0;
    p.Frame(Placed::kCentre, Placed::kCentre);
    // The first frame finished 8 of the 16 tiles, so this one starts with 8 pending and is looked
    // up under that number.
    EXPECT_EQ(full, drawnFor[8]);
    while (!p.renderer.Pending().empty()) p.Frame(Placed::kCentre, Placed::kCentre);
    ASSERT_EQ(p.renderer.Finished().size(), 16u);
    EXPECT_FALSE(p.renderer.Dirty());

    // The last refresh tick starts at 0.
    p.tick = 250;
    // Nothing is pending at this point, so a ground call in the next frames can only come from a
    // requeued tile.
    ground = 0;
    p.Frame(Placed::kCentre, Placed::kCentre);
    // The refresh needs more than 250 ticks since the last one: 250 - 0 is not enough, 251 - 0 is.
    EXPECT_EQ(ground, 0) << "250 ticks requeue nothing";
    p.tick = 251;
    p.Frame(Placed::kCentre, Placed::kCentre);
    // Requeued tiles are visited in the same frame, so the ground count equals the number requeued
    // from 16 finished ones.
    EXPECT_EQ(ground, requeueFor[16]);

    // Fifteen finished and one that never completes.
    Placed q([&](MinimapTile& t, int32_t, bool groundPass) {
        (groundPass ? ground : full) += 1;
        // Tile (48, 48) returns false from both passes and so stays pending for good, while the
        // other fifteen finish.
        return !(t.squareX == 48 && t.squareZ == 48);
    });
    for (int i = 0; i < 12; ++i) q.Frame(Placed::kCentre, Placed::kCentre);
    ASSERT_EQ(q.renderer.Finished().size(), 15u);
    ASSERT_EQ(q.renderer.Pending().size(), 1u);
    q.tick = 251;
    ground = 0;
    q.Frame(Placed::kCentre, Placed::kCentre);
    // The 1 is the ground visit of the tile that never completes; the rest are the tiles requeued
    // out of fifteen finished ones.
    EXPECT_EQ(ground, 1 + requeueFor[15]);
}

TEST(MinimapRenderer, ZoomRampsToHalfTheSettingIn200Ms)
{
    const auto expected = MinimapExpected();
    Placed p;
    // The first frame ran at time 1000, so at 5000 the ramp is long over and the displayed zoom
    // has settled at half of 1.0.
    p.now = 5000;
    p.Frame(Placed::kCentre, Placed::kCentre);
    ASSERT_FLOAT_EQ(p.renderer.DisplayedZoom(), 0.5f);
    const uint64_t t0 = p.now;
    for (auto [it, end] = expected.equal_range("zoom"); it != end; ++it) {
        // The offsets count from the last settled frame. All rows run on one renderer, and a
        // multimap keeps equal keys in insertion order, so the ramp plays through in the order of
        // the script's lines.
        p.now = t0 + uint64_t(IntOf(it->second[0]));
        p.Frame(Placed::kCentre, Placed::kCentre, 0, 2.0f);
        EXPECT_NEAR(p.renderer.DisplayedZoom(), std::stof(it->second[1]), 1e-5) << it->second[0];
        // The request is stored at once, while the displayed zoom moves from 0.5 towards 2.0 / 2 =
        // 1.0.
        EXPECT_FLOAT_EQ(p.renderer.RequestedZoom(), 2.0f);
    }
}

TEST(MinimapRenderer, ChunkElementsUseTheTileRemap)
{
    const auto expected = MinimapExpected();
    for (auto [it, end] = expected.equal_range("chunk"); it != end; ++it) {
        const auto& v = it->second;
        // The inputs are a tile's two offsets within its chunk of 8 x 8 tiles and the chunk's
        // rotation; the result is again a pair of offsets, so a caller has to add the chunk's own
        // origin.
        const auto at = MinimapRenderer::RotateChunkTile(IntOf(v[0]), IntOf(v[1]), IntOf(v[2]));
        EXPECT_EQ(at[0], IntOf(v[3])) << v[0] << "," << v[1] << " r" << v[2];
        EXPECT_EQ(at[1], IntOf(v[4])) << v[0] << "," << v[1] << " r" << v[2];
        EXPECT_TRUE(at[0] >= 0 && at[0] < 8 && at[1] >= 0 && at[1] < 8) << "stays inside its chunk";
    }
}

// Builds a request with only the place, type and rotation set. It is shared because the renderer
// keeps a change whose type is not loaded yet.
std::shared_ptr<LocRequest> Change(int32_t x, int32_t z, int32_t locId, uint8_t rotation = 0)
{
    auto c = std::make_shared<LocRequest>();
    c->x = x;
    c->z = z;
    c->locId = locId;
    c->rotation = rotation;
    return c;
}

TEST(MinimapRenderer, SceneryChanges)
{
    const auto expected = MinimapExpected();
    // Loc 7 is absent for good, loc 9 loads once `loaded` is set; every other is 2 x 3 or 1 x 1.
    bool loaded = false;
    // The lookup holds `loaded` by reference, so setting the flag later changes the answer for loc
    // 9 without installing a new lookup.
    const auto lookup = [&](int32_t id) {
        using S = MinimapRenderer::LocSize::State;
        if (id == 7) return MinimapRenderer::LocSize{S::Missing, 1, 1};
        if (id == 9 && !loaded) return MinimapRenderer::LocSize{S::Waiting, 1, 1};
        if (id == 1) return MinimapRenderer::LocSize{S::Loaded, 1, 1};
        return MinimapRenderer::LocSize{S::Loaded, 2, 3};
    };
    for (auto [it, end] = expected.equal_range("clear"); it != end; ++it) {
        const auto& v = it->second;
        Placed p;
        p.renderer.SetLocSizeLookup(lookup);
        while (!p.renderer.Pending().empty()) p.Frame(Placed::kCentre, Placed::kCentre);
        // Word 2 chooses the loc: 1 takes loc 1, which is 1 x 1, and other values take loc 5,
        // which is 2 x 3. Its two sides differ, so the rotation in word 4 can alter the rectangle
        // that is cleared.
        p.renderer.OnLocChanged(Change(IntOf(v[0]), IntOf(v[1]), IntOf(v[2]) == 1 ? 1 : 5, uint8_t(IntOf(v[4]))));
        ASSERT_EQ(p.renderer.DepthClears().size(), 1u);
        EXPECT_EQ(p.renderer.DepthClears()[0], (MinimapRect{IntOf(v[5]), IntOf(v[6]), IntOf(v[7]), IntOf(v[8])}));
        // All sixteen tiles were finished before the change, so finding them pending again is the
        // effect of the change alone.
        EXPECT_EQ(p.renderer.Pending().size(), 16u) << "every tile is drawn again";
        EXPECT_TRUE(p.renderer.Finished().empty());
    }

    Placed p;
    p.renderer.SetLocSizeLookup(lookup);
    while (!p.renderer.Pending().empty()) p.Frame(Placed::kCentre, Placed::kCentre);
    // Tile 3400 lies in square 53 (3400 / 64), and the window ends with square 51.
    p.renderer.OnLocChanged(Change(3400, 3200, 5));
    EXPECT_EQ(p.renderer.Finished().size(), 16u) << "a square outside the window changes nothing";
    EXPECT_TRUE(p.renderer.DepthClears().empty());

    // A missing type can never give a size, so the change is counted as dropped rather than kept
    // for a retry, and no tile is drawn again.
    p.renderer.OnLocChanged(Change(3200, 3200, 7));
    EXPECT_TRUE(p.renderer.PendingLocChanges().empty()) << "an absent loc type is dropped";
    EXPECT_EQ(p.renderer.DroppedLocChanges(), 1u);
    EXPECT_EQ(p.renderer.Finished().size(), 16u);

    // A waiting type may still load, so the change is kept; without its size there is no rectangle
    // to clear yet.
    p.renderer.OnLocChanged(Change(3200, 3200, 9));
    ASSERT_EQ(p.renderer.PendingLocChanges().size(), 1u);
    // 10 + 251 = 261 passes the refresh limit, and waiting changes are tried again then. The next
    // step, to 512, is again 251 ticks on.
    p.tick += 251;
    p.Frame(Placed::kCentre, Placed::kCentre);
    EXPECT_EQ(p.renderer.PendingLocChanges().size(), 1u) << "retried and still waiting";
    loaded = true;
    p.tick += 251;
    p.Frame(Placed::kCentre, Placed::kCentre);
    EXPECT_TRUE(p.renderer.PendingLocChanges().empty());
    // The reset puts all 16 tiles back to pending and the same frame then finishes 8. Had the
    // reset come after the drawing, none would be finished here.
    EXPECT_EQ(p.renderer.Finished().size(), 8u) << "the loaded change resets the squares before the frame draws";
}

TEST(MinimapRenderer, WaitingChangesAreBounded)
{
    Placed p;
    p.renderer.SetLocSizeLookup([](int32_t) { return MinimapRenderer::LocSize{MinimapRenderer::LocSize::State::Waiting}; });
    const size_t limit = MinimapRenderer::kMaxPendingLocChanges;
    // The loop includes `limit` itself and so files one change too many, with the ids 100 to 100 +
    // limit. Id 100 makes room for the last one, which leaves 101 at the front.
    for (size_t i = 0; i <= limit; ++i) p.renderer.OnLocChanged(Change(3200, 3200, int32_t(100 + i)));
    ASSERT_EQ(p.renderer.PendingLocChanges().size(), limit);
    EXPECT_EQ(p.renderer.PendingLocChanges().front()->locId, 101) << "the oldest is dropped";
    EXPECT_EQ(p.renderer.PendingLocChanges().back()->locId, int32_t(100 + limit));
    // The counter covers changes pushed out by the limit as well as those whose type is missing.
    EXPECT_EQ(p.renderer.DroppedLocChanges(), 1u);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// The window around tile 3200's corner (squares 48..51 on both axes) over a scene holding
// square (50, 50) and one world-map area whose elements lie on it.
// The icons of the tiles: every finished tile's, and a waiting tile's only while its square is
// in the scene's grid and not given up.
TEST(MinimapRenderer, WaitingTilesOfSquaresGivenUpOrOffTheGridShowNoIcons)
{
    auto scene = std::make_shared<WorldScene>();
    // The window reaches z square 51 while the grid stops at 50, which leaves four waiting tiles
    // without a cell.
    scene->SetGridBounds(48, 48, 51, 50);  // row 51 off the grid
    for (int32_t x = 48; x <= 51; ++x) {
        for (int32_t z = 48; z <= 50; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Ready;
    }
    // Missing marks a square that was given up: its cell exists, but its waiting tile must show no
    // icons.
    scene->MutableCell(48, 48)->status = ArchiveStatus::Missing;
    const float at = Placed::kCentre;
    MinimapRenderer r(nullptr, nullptr, 4, 200, 150, 0);
    r.SetScene(scene.get());
    // One icon per tile at its square; square (49, 49) finishes, the others keep waiting.
    r.SetTileDrawer([](MinimapTile& tile, int32_t, bool ground) {
        // The drawer runs for a tile in both passes and in several frames, so the icon is added
        // only once; otherwise the count of 11 at the end would not hold.
        if (tile.elements.empty()) {
            MinimapElement icon;
            icon.x = tile.squareX;
            icon.z = tile.squareZ;
            tile.elements.push_back(icon);
        }
        return !ground && tile.squareX == 49 && tile.squareZ == 49;
    });
    r.RenderTiles(1000, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);  // recentres
    // Nine frames, from 1020 to 1180, with the tick held at 10, so that no refresh puts the
    // finished tile back among the waiting ones.
    for (uint64_t now = 1020; now < 1200; now += 20) {
        r.RenderTiles(now, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    }
    ASSERT_EQ(r.Finished().size(), 1u);
    ASSERT_EQ(r.Pending().size(), 15u);
    std::set<std::pair<int32_t, int32_t>> shown;
    for (const MinimapElement& e : r.TileElements()) shown.insert({e.x, e.z});
    // 4 x 3 squares in the grid, less the given-up one; the finished one is among them.
    std::set<std::pair<int32_t, int32_t>> expected;
    for (int32_t x = 48; x <= 51; ++x) {
        for (int32_t z = 48; z <= 50; ++z) expected.insert({x, z});
    }
    expected.erase({48, 48});
    EXPECT_EQ(shown, expected);
    // 4 x 3 - 1 = 11. The set above would hide an icon listed twice, so the length is checked as
    // well.
    EXPECT_EQ(r.TileElements().size(), 11u);
}

TEST(MinimapRenderer, WorldElementsComeFromTheAreasOnceTheScanIsComplete)
{
    auto scene = std::make_shared<WorldScene>();
    scene->SetGridBounds(48, 48, 51, 51);
    for (int32_t x = 48; x <= 51; ++x) {
        // Missing squares do not hold up the scan, so only the cells changed below decide whether
        // it completes.
        for (int32_t z = 48; z <= 51; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Missing;
    }
    auto square = std::make_shared<MapSquare>(nullptr, scene, 50, 50, nullptr);
    // The square holds the scene and this cell holds the square, a cycle of shared pointers that
    // the test has to break at its end.
    scene->MutableCell(50, 50)->square = square;
    scene->MutableCell(50, 50)->status = ArchiveStatus::Ready;
    scene->MutableCell(49, 50)->status = ArchiveStatus::Pending;  // on its way: the scan waits

    WorldMapAreaList areas;
    auto area = std::make_shared<WorldMapArea>(nullptr, 1);
    // The rectangle covers source tiles 3000 to 3399 on both axes, which includes all of square
    // (50, 50), tiles 3200 to 3263.
    WorldMapAreaRect rect;
    rect.sourceX = 3000;
    rect.sourceZ = 3000;
    rect.sourceWidth = 400;
    rect.sourceHeight = 400;
    area->rects = {rect};
    area->elements.loaded = 1;
    // A placement starts with level, tile x, tile z and element id. Each row meets a different
    // rule of the scan, so the ids in the result tell which rows passed.
    area->elements.placements = {
        {0, 3202, 3203, 7, 0},   // collected
        {1, 3204, 3204, 8, 0},   // another level
        {0, 3205, 3206, 9, 0},   // waits for its record, then collected
        {0, 3207, 3207, 10, 0},  // no such element: passed over
        {0, 3270, 3203, 11, 0},  // square (51, 50): not a square of the scene
    };
    areas.Areas().push_back(area);

    MinimapRenderer r(nullptr, nullptr, 4, 200, 150, 0);
    r.SetWorldMapAreas(&areas);
    bool nineLoaded = false;
    r.SetElementLookup([&](int32_t id) {
        if (id == 10) return MinimapRenderer::ElementState::Missing;
        if (id == 9 && !nineLoaded) return MinimapRenderer::ElementState::Waiting;
        return MinimapRenderer::ElementState::Loaded;
    });
    const float at = 3200 * 512 + 256;
    // This renderer is given no scene. The frame only places the window, and the scan is then
    // called by hand to look at each of its answers.
    r.RenderTiles(1000, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    ASSERT_EQ(r.Bounds().xSquareStart, 48);
    ASSERT_EQ(r.Bounds().xSquareEnd, 52);

    EXPECT_FALSE(r.CollectWorldElements(*scene)) << "a square still on its way";
    EXPECT_TRUE(r.WorldElements().empty());
    // A scan that gives up leaves the range at -1, which matches no window, so it counts as still
    // to be done.
    EXPECT_EQ(r.ElementRange(), (std::array<int32_t, 4>{-1, -1, -1, -1}));
    scene->MutableCell(49, 50)->status = ArchiveStatus::Missing;
    EXPECT_FALSE(r.CollectWorldElements(*scene)) << "an element record on its way";
    // Element 7 was ready, yet the list is empty: the scan publishes everything or nothing, so a
    // half-collected list is never seen.
    EXPECT_TRUE(r.WorldElements().empty());
    nineLoaded = true;
    ASSERT_TRUE(r.CollectWorldElements(*scene));
    ASSERT_EQ(r.WorldElements().size(), 2u);
    EXPECT_EQ(r.WorldElements()[0].id, 7);
    // Tiles become world units by a shift of 9 bits: 3202 << 9 = 1639424, the tile's corner and
    // not its middle.
    EXPECT_EQ(r.WorldElements()[0].x, 3202 << 9);
    EXPECT_EQ(r.WorldElements()[0].z, 3203 << 9);
    EXPECT_EQ(r.WorldElements()[1].id, 9);
    // The range is stored with the exclusive end before the start, 52 then 48, for each axis.
    EXPECT_EQ(r.ElementRange(), (std::array<int32_t, 4>{52, 48, 52, 48}));

    // The frame collects by itself while the window's range differs from the last scan's.
    MinimapRenderer framed(nullptr, nullptr, 4, 200, 150, 0);
    framed.SetWorldMapAreas(&areas);
    framed.SetElementLookup([](int32_t id) {
        return id == 10 ? MinimapRenderer::ElementState::Missing : MinimapRenderer::ElementState::Loaded;
    });
    framed.SetScene(scene.get());
    framed.SetTileDrawer([](MinimapTile&, int32_t, bool ground) { return !ground; });
    framed.RenderTiles(1000, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);  // recentres
    // The recentring frame does not scan; the new window's elements arrive with the next frame.
    EXPECT_TRUE(framed.WorldElements().empty());
    framed.RenderTiles(1020, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    EXPECT_EQ(framed.WorldElements().size(), 2u);
    // The square holds its scene: the cells let go of it first.
    for (SquareCell& cell : scene->cells) cell.square.reset();
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// Square (50, 50) built from chunks of others: each used chunk takes the elements of its source
// chunk on the cell's source level, turned as the script turns a tile and placed in the target
// chunk; records of other levels, of the next source chunk and under empty cells stay out.
TEST(MinimapRenderer, AChunkBuiltSquareTakesItsSourceChunksElementsTurnedIntoItsChunks)
{
    auto scene = std::make_shared<WorldScene>();
    scene->SetGridBounds(48, 48, 51, 51);
    for (int32_t x = 48; x <= 51; ++x) {
        // As no other square holds up the scan, the first refusal below can only come from the
        // element records.
        for (int32_t z = 48; z <= 51; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Missing;
    }
    auto chunks = std::make_shared<SquareChunkTemplate>();
    auto area = std::make_shared<WorldMapArea>(nullptr, 1);
    WorldMapAreaRect rect;
    rect.sourceX = 3000;
    rect.sourceZ = 3000;
    rect.sourceWidth = 400;
    rect.sourceHeight = 400;
    area->rects = {rect};
    area->elements.loaded = 1;

    struct Want {
        int32_t id, x, z;
        // Sorting by id is enough because each case has its own id; equality also compares the
        // place.
        bool operator<(const Want& o) const { return id < o.id; }
        bool operator==(const Want& o) const { return id == o.id && x == o.x && z == o.z; }
    };
    std::vector<Want> want;
    const auto expected = MinimapExpected();
    int32_t i = 0;
    for (auto [it, end] = expected.equal_range("chunk"); it != end; ++it, ++i) {
        const auto& v = it->second;
        const int32_t lx = IntOf(v[0]), lz = IntOf(v[1]), rotation = IntOf(v[2]);
        // Target chunk (i, 3i mod 8) of the square; source chunk (400 + i, 405) of the world,
        // tiles 3200 + 8i.., 3240..; the last case's source is on level 1.
        const int32_t bx = i, bz = (3 * i) % 8, level = i == 5 ? 1 : 0;
        SquareChunkCell* cell = chunks->CellAt(0, bx, bz);
        ASSERT_NE(cell, nullptr);
        cell->sourceLevel = level;
        // Source positions count chunks of 8 tiles: 400 * 8 = 3200 and 405 * 8 = 3240, which are
        // the tiles sx and sz start from.
        cell->sourceZoneX = 400 + i;
        cell->sourceZoneZ = 405;
        cell->rotation = rotation;
        const int32_t sx = 3200 + 8 * i, sz = 3240;
        area->elements.placements.push_back({level, sx + lx, sz + lz, 20 + i, 0});
        // The same tile on the other level with an id from 40 up: if the scan ignored the cell's
        // source level, this element would appear in the result.
        area->elements.placements.push_back({1 - level, sx + lx, sz + lz, 40 + i, 0});  // another level
        // Square origin, plus target chunk, plus the turned offset. For case 1 the chunk starts at
        // tile (3208, 3224). The ids rise with i, so this list is already in sorted order.
        want.push_back({20 + i, 50 * 64 + bx * 8 + IntOf(v[3]), 50 * 64 + bz * 8 + IntOf(v[4])});
    }
    // Case 5 is the one that reads from level 1, so fewer rows from the script would leave that
    // rule untested.
    ASSERT_EQ(i, 6);
    // The first tile past the last used source chunk, and a tile of a chunk no cell takes.
    area->elements.placements.push_back({0, 3200 + 8 * 6, 3240, 60, 0});
    area->elements.placements.push_back({0, 3200 + 8 * 7 + 3, 3241, 61, 0});
    WorldMapAreaList areas;
    areas.Areas().push_back(area);
    auto square = std::make_shared<MapSquare>(nullptr, scene, 50, 50, chunks);
    // The scan finds the source chunks through the square, so the template has to have arrived
    // there first.
    ASSERT_EQ(square->chunkTemplate, chunks);
    scene->MutableCell(50, 50)->square = square;
    scene->MutableCell(50, 50)->status = ArchiveStatus::Ready;

    MinimapRenderer r(nullptr, nullptr, 4, 200, 150, 0);
    r.SetWorldMapAreas(&areas);
    bool loaded = false;
    r.SetElementLookup([&](int32_t) {
        return loaded ? MinimapRenderer::ElementState::Loaded : MinimapRenderer::ElementState::Waiting;
    });
    const float at = 3200 * 512 + 256;
    r.RenderTiles(1000, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    ASSERT_EQ(r.Bounds().xSquareStart, 48);
    EXPECT_FALSE(r.CollectWorldElements(*scene)) << "a chunk's element records on their way";
    EXPECT_TRUE(r.WorldElements().empty());
    loaded = true;
    ASSERT_TRUE(r.CollectWorldElements(*scene));
    std::vector<Want> got;
    // Shifting down by 9 bits turns world units into tiles but would hide a remainder; the last
    // loop checks that x has none.
    for (const MinimapElement& e : r.WorldElements()) got.push_back({e.id, e.x >> 9, e.z >> 9});
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    for (const MinimapElement& e : r.WorldElements()) EXPECT_EQ(e.x & 511, 0);
    // Breaks the cycle between scene and square; without it neither would be freed.
    for (SquareCell& cell : scene->cells) cell.square.reset();
}

// Polygon elements on square (50, 50) of the window of squares 48..51 (tiles 3072 to 3328):
// collected while their tile box moved to the record's tile reaches the window, an edge
// touching it included.
TEST(MinimapRenderer, APolygonElementIsCollectedOnlyWhenItsBoxReachesTheWindow)
{
    // A 4 x 4-tile square from x0 (tile offsets), the record packer's bytes.
    const auto element = [](int32_t id, int32_t x0) {
        // Only the x offsets vary. The z side stays at 0 to 4, tiles 3203 to 3207, well inside the
        // window, so x alone decides each case.
        const std::string xs = std::to_string(x0), xe = std::to_string(x0 + 4);
        const std::string script =
            "import sys; sys.path.insert(0, '" MRV_RECORDPACK_DIR "'); import recordpack\n"
            "(_, d), = recordpack.parse(['record r', 'u8 15 4', 's16 " + xs + " 0 " + xe + " 0 " + xe + " 4 " + xs +
            " 4', 'u32 0xFF00FF00', 'u8 1', 'u32 0xFFFF0000', 's8 0 0 0 0', 'u8 0'])\n"
            "print(d.hex())\n";
        int status = -1;
        const std::string hex = test::RunCommand("python3 -B -c \"" + script + "\"", &status);
        EXPECT_EQ(status, 0) << hex;
        // Two hex digits make one byte. The division rounds down, so a line end after the digits
        // adds no byte.
        PacketT packet(hex.size() / 2);
        for (size_t i = 0; i < hex.size() / 2; ++i) {
            packet.Data()[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        }
        auto type = std::make_shared<MapElementType>(nullptr, id);
        // The record is decoded first and finished by PostDecode; the test later requires a
        // non-null Shape, without which there would be no box to compare.
        EXPECT_EQ(type->Decode(packet), ArchiveStatus::Ready);
        type->PostDecode();
        return type;
    };
    struct Case {
        int32_t id, x0;
        bool collected;
    };
    // The record's tile x is 3202: 3202 + 126 = 3328 is the window's end, 3202 + 127 past it;
    // 3202 - 134 + 4 = 3072 its start, one tile less before it.
    const Case cases[] = {{1, 0, true}, {2, 126, true}, {3, 127, false}, {4, -134, true}, {5, -135, false}};
    std::map<int32_t, std::shared_ptr<MapElementType>> types;
    auto scene = std::make_shared<WorldScene>();
    scene->SetGridBounds(48, 48, 51, 51);
    for (int32_t x = 48; x <= 51; ++x) {
        for (int32_t z = 48; z <= 51; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Missing;
    }
    auto square = std::make_shared<MapSquare>(nullptr, scene, 50, 50, nullptr);
    scene->MutableCell(50, 50)->square = square;
    scene->MutableCell(50, 50)->status = ArchiveStatus::Ready;
    auto area = std::make_shared<WorldMapArea>(nullptr, 1);
    WorldMapAreaRect rect;
    rect.sourceX = 3000;
    rect.sourceZ = 3000;
    rect.sourceWidth = 400;
    rect.sourceHeight = 400;
    area->rects = {rect};
    area->elements.loaded = 1;
    for (const Case& c : cases) {
        types[c.id] = element(c.id, c.x0);
        ASSERT_NE(types[c.id]->Shape(), nullptr) << c.id;
        // All five share one tile inside square (50, 50), so the tests of level and square treat
        // them alike and only the shape's box can tell them apart.
        area->elements.placements.push_back({0, 3202, 3203, c.id, 0});
    }
    WorldMapAreaList areas;
    areas.Areas().push_back(area);
    MinimapRenderer r(nullptr, nullptr, 4, 200, 150, 0);
    r.SetWorldMapAreas(&areas);
    r.SetElementLookup([](int32_t) { return MinimapRenderer::ElementState::Loaded; });
    // The scan needs the decoded shape as well as the loaded state. The lookup refers to `types`,
    // which is declared before the renderer and therefore outlives it.
    r.SetElementDefinitionLookup([&](int32_t id) { return types[id]; });
    const float at = 3200 * 512 + 256;
    r.RenderTiles(1000, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    ASSERT_EQ(r.Bounds().xSquareStart, 48);
    ASSERT_EQ(r.Bounds().xSquareEnd, 52);
    ASSERT_TRUE(r.CollectWorldElements(*scene));
    for (const Case& c : cases) {
        const bool found = std::any_of(r.WorldElements().begin(), r.WorldElements().end(),
                                       [&](const MinimapElement& e) { return e.id == c.id; });
        EXPECT_EQ(found, c.collected) << "element " << c.id << " from tile offset " << c.x0;
    }
    for (SquareCell& cell : scene->cells) cell.square.reset();
}

// What the minimap pass draws, in order: queues 0 and 1 with the first preset blend state
// (opaque), then queue 3 and queue 2 with the second (alpha to coverage), each queue in
// ascending key order whatever the order the entries were filed in.
class MinimapPassDraw : public DrawItem {
public:
    struct Drawn {
        uint64_t key;
        // Kept as an address, because the test asks which preset object was in force and not
        // whether two states have equal contents.
        const BlendState* blend;
    };
    MinimapPassDraw(std::vector<Drawn>& log, uint64_t key) : m_log(log), m_key(key) {}
    // The item deletes itself, so it has to be created with new.
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& item, RenderViewDesc&, int32_t, EffectBlockSet&) override
    {
        // The blend state is read while the item is being drawn, so the log shows what the pass
        // had set at that moment.
        m_log.push_back({m_key, item.GetStateSet()->m_blend});
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    std::vector<Drawn>& m_log;
    uint64_t m_key;
};

// A queue entry names the renderable it belongs to. Submit can stay empty because the test files
// the entries itself.
class MinimapPassOwner : public Renderable {
public:
    MinimapPassOwner() : Renderable(0) {}
    void Submit(RenderPassSlot*, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) override {}
};

TEST(MinimapPassRender, QueuesZeroOneThreeTwoEachByKeyWithTheirBlendStates)
{
    // No device is needed: the draw items only write to the log, so the order and the states can
    // be checked without a GL context.
    auto renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                    0, 1, 1);
    RenderQueueSet queues(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    MinimapPass pass;
    MinimapPassOwner owner;
    std::vector<MinimapPassDraw::Drawn> log;
    // Queue q's entries are filed with the keys 100 q + 3, 100 q + 1 and 100 q + 2.
    for (int32_t q : {0, 1, 2, 3}) {
        // The order 3, 1, 2 is neither rising nor falling, so drawing a queue as filed or reversed
        // would both fail.
        for (uint64_t k : {3u, 1u, 2u}) {
            const uint64_t key = uint64_t(100 * q) + k;
            queues.Queue(pass.Index(), q).entries.emplace_back(key, new MinimapPassDraw(log, key), &owner);
        }
    }
    RenderItem item;
    RenderViewDesc view;
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    // Queue 3 comes before queue 2, so the keys from 301 stand ahead of those from 201; a single
    // sort over all keys would not give this order.
    const std::vector<uint64_t> order{1, 2, 3, 101, 102, 103, 301, 302, 303, 201, 202, 203};
    ASSERT_EQ(log.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(log[i].key, order[i]) << i;
        // Keys are 100 times the queue plus 1 to 3, so those below 200 belong to queues 0 and 1.
        const bool opaque = order[i] < 200;
        EXPECT_EQ(log[i].blend, opaque ? &states.m_opaqueBlend : &states.m_alphaBlend) << order[i];
    }
}

}  // namespace
}  // namespace mrv
