// The map components: the walk value's masked fields, the minimap's wheel, pointer bounds,
// centre and clicked tile and the overview's click scroll, against minimap_expected.py; the
// world map's drag through its input, against worldmap_drag_expected.py; the minimap component's
// renderer and its target formats on its first draw, mode 2, the centre's ground height, and the
// client's world-map areas it is given.
#include "client/text/tests/Batch2DTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/MapModules.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/components/Components.h"
#include "client/worldmap/WorldMapArea.h"
#include "client/worldmap/WorldMapView.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// Each call runs the script again and returns its rows keyed by their first word, with the
// remaining words as the value, so v[0] is the first word after the key. Rows under one key keep
// the order in which they were inserted.
std::multimap<std::string, std::vector<std::string>> Expected()
{
    // Starting at -1 makes the check below fail if the helper never sets a status. It is EXPECT
    // and not ASSERT because a fatal assertion can only be used in a function that returns void.
    int status = -1;
    auto out = test::LinesByFirstWord(std::string("python3 ") + MRV_MINIMAP_EXPECTED, &status);
    EXPECT_EQ(status, 0);
    return out;
}

int I(const std::string& s) { return std::stoi(s); }
float F(const std::string& s) { return std::stof(s); }

// Splits by shifts, so the result does not depend on the byte order of the machine running the
// test: 0x13200C80 becomes 80 0C 20 13, the order of the bytes in the walk rows.
std::array<uint8_t, 4> LowByteFirst(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST(WorldMapComponent, WalkPositionPacksMaskedFields)
{
    struct Case {
        int32_t level, x, z;
        std::array<uint8_t, 4> bytes;
    };
    // Hand-packed: 1 << 28 | 3200 << 14 | 3200 = 0x13200C80.
    for (const Case& c : {Case{1, 3200, 3200, {0x80, 0x0C, 0x20, 0x13}},
                          Case{3, 12800, 16383, {0xFF, 0x3F, 0x80, 0x3C}},
                          // x 16389 is 5 in its 14 bits: nothing spills into the level.
                          Case{0, 16389, 7, {0x07, 0x40, 0x01, 0x00}},
                          Case{17, 0, 16384, {0x00, 0x00, 0x00, 0x10}}}) {
        // In the second case 3 << 28 | 12800 << 14 | 16383 is 0x3C803FFF. In the last, level 17
        // leaves 1 and z 16384, which is 1 << 14, leaves 0, so only 0x10000000 remains.
        EXPECT_EQ(LowByteFirst(WorldMapComponent::PackWalkPosition(c.level, c.x, c.z)), c.bytes)
            << c.level << " " << c.x << " " << c.z;
    }
    const auto expected = Expected();
    // A walk row holds level, x and z, then the four expected bytes with the lowest first. The
    // packet test further down sends these same rows over a connection.
    for (auto [it, end] = expected.equal_range("walk"); it != end; ++it) {
        const auto& v = it->second;
        EXPECT_EQ(LowByteFirst(WorldMapComponent::PackWalkPosition(I(v[0]), I(v[1]), I(v[2]))),
                  (std::array<uint8_t, 4>{uint8_t(I(v[3])), uint8_t(I(v[4])), uint8_t(I(v[5])), uint8_t(I(v[6]))}));
    }
}

TEST(MinimapComponent, WheelBoundsCentreAndClickedTile)
{
    const auto expected = Expected();
    for (auto [it, end] = expected.equal_range("wheel"); it != end; ++it) {
        const auto& v = it->second;
        EXPECT_FLOAT_EQ(MinimapComponent::WheelZoom(F(v[0]), I(v[1])), F(v[2])) << v[0] << " " << v[1];
    }
    // Both far edges are inclusive, so a component 200 wide takes the 201 columns 0 to 200. The
    // checks below step one past each far edge and one before the left one.
    EXPECT_TRUE(MinimapComponent::TakesPointer(200, 150, 200, 150)) << "the right and bottom edges take input";
    EXPECT_FALSE(MinimapComponent::TakesPointer(201, 10, 200, 150));
    EXPECT_FALSE(MinimapComponent::TakesPointer(10, 151, 200, 150));
    EXPECT_FALSE(MinimapComponent::TakesPointer(-1, 10, 200, 150));

    // One tile is 512 units. The look-at point is kept up to 64 tiles from the player: 60 tiles
    // away it is returned unchanged, with its own height of 5, while at 70 tiles the player's
    // whole position replaces it.
    const std::array<float, 3> player{3200 * 512.0f, 0.0f, 3200 * 512.0f};
    const std::array<float, 3> far{player[0] + 70 * 512.0f, 5.0f, player[2]};
    const std::array<float, 3> near{player[0], 5.0f, player[2] - 60 * 512.0f};
    EXPECT_EQ(MinimapComponent::Centre(far, player), player) << "70 tiles away: the player";
    EXPECT_EQ(MinimapComponent::Centre(near, player), near);

    for (auto [it, end] = expected.equal_range("tile"); it != end; ++it) {
        const auto& v = it->second;
        // A tile row starts with the camera angle and the pointer's place inside the component.
        // v[5] is the displayed zoom, v[6] the player's size in tiles, v[7] and v[8] the player's
        // position, and v[9] and v[10] the tile expected.
        const auto tile = MinimapComponent::ClickedTile(F(v[0]), I(v[1]), I(v[2]), I(v[3]), I(v[4]), F(v[5]), I(v[6]),
                                                        F(v[7]), F(v[8]));
        EXPECT_EQ(tile, (std::array<int32_t, 2>{I(v[9]), I(v[10])})) << "angle " << v[0] << " at " << v[1] << "," << v[2];
    }
}

TEST(WorldMapComponent, OverviewClickScroll)
{
    const auto expected = Expected();
    for (auto [it, end] = expected.equal_range("overview"); it != end; ++it) {
        const auto& v = it->second;
        EXPECT_EQ(WorldMapOverviewComponent::ScrollFor(F(v[0]), F(v[1]), I(v[2]), I(v[3])),
                  (std::array<int32_t, 2>{I(v[4]), I(v[5])}))
            << v[0] << " " << v[1] << " over " << v[2] << " x " << v[3];
    }
}

// Walks through the conditions for a wheel step one at a time, changing one input between calls.
// The requested zoom has to stay at 1.0 until the renderer exists, the mode is 0 and the pointer
// is inside.
TEST(MinimapComponent, WheelChangesTheModuleZoomOnlyInModeZeroOverTheComponent)
{
    MinimapModule module(nullptr);
    MinimapComponent component(nullptr, 1338);
    component.minimap = &module;
    component.width = 200;
    component.height = 150;
    ComponentInput input;
    input.pointerX = 110;
    input.pointerY = 60;
    input.wheelDelta = -10;
    // The component is placed at (10, 10), so the pointer at (110, 60) is at (100, 50) inside it.
    // What blocks this first call is the absent renderer, not the position.
    component.HandleInput(input, 10, 10);
    EXPECT_EQ(module.GetState().requestedZoom, 1.0f) << "no renderer yet";
    // The null arguments are enough because this test never draws; handling input only needs a
    // renderer to be present.
    component.renderer = std::make_unique<MinimapRenderer>(nullptr, nullptr, 4, 200, 150, 0);
    module.GetState().displayMode = 1;
    component.HandleInput(input, 10, 10);
    EXPECT_EQ(module.GetState().requestedZoom, 1.0f) << "mode 1 takes no input";
    module.GetState().displayMode = 0;
    // 211 - 10 = 201 is one past the width of 200. The later 210 gives exactly 200, which still
    // counts as inside.
    input.pointerX = 211;
    component.HandleInput(input, 10, 10);
    EXPECT_EQ(module.GetState().requestedZoom, 1.0f) << "one past the right edge";
    input.pointerX = 210;
    component.HandleInput(input, 10, 10);
    EXPECT_FLOAT_EQ(module.GetState().requestedZoom, 3.0f);
    // Input writes only requestedZoom. The zoom in force stays at 1.0, so a reader of the state
    // must not expect the wheel to show there at once.
    EXPECT_EQ(module.GetState().zoom, 1.0f) << "the interface update puts the request in force";
}

TEST(WorldMapComponent, PressAndDragFollowThePointer)
{
    WorldMapModule module(nullptr);
    // The maker has to be set before CreateWorldMapView, which uses it to build the view. The raw
    // pointer is kept so the test can set the scroll and read it back between input calls.
    module.SetViewMaker([] { return std::make_unique<WorldMapView>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
    WorldMapView* view = module.CreateWorldMapView();
    view->extentX = 500;
    view->extentZ = 400;
    view->scrollX = 10;
    view->scrollZ = 20;
    view->zoom = 1.0f;
    WorldMapComponent component(nullptr, 1400);
    component.worldMap = &module;
    component.width = 300;
    component.height = 200;
    ComponentInput press;
    press.hasEvent = true;
    press.eventKind = ComponentInput::kPress;
    press.pointerX = 100;
    press.pointerY = 100;
    // A press puts dragState at 1 and stores the pointer as the point the drag is measured from.
    // State 2 needs a later movement while held, and an input without held returns it to 0.
    component.HandleInput(press, 0, 0);
    EXPECT_EQ(module.dragState, 1);
    EXPECT_EQ(component.mouseX, 100);
    ComponentInput held;
    held.held = true;
    held.pointerX = 100;
    held.pointerY = 100;
    component.HandleInput(held, 0, 0);
    EXPECT_EQ(module.dragState, 1) << "no movement, no drag";
    EXPECT_EQ(component.dragged, 0);
    // The pointer moves 200 to the right, which would take the scroll from 10 to below 0, so it is
    // clamped to 0. The target is clamped with it, and scrollZ keeps 20 because the pointer's y
    // did not change.
    held.pointerX = 300;  // right: the scroll would pass the left edge
    component.HandleInput(held, 0, 0);
    EXPECT_EQ(module.dragState, 2);
    EXPECT_EQ(component.dragged, 1);
    EXPECT_EQ(view->scrollX, 0);
    EXPECT_EQ(view->targetScrollX, 0);
    EXPECT_EQ(view->scrollZ, 20);
    // A default ComponentInput has neither an event nor held set, and that alone is what ends the
    // drag.
    ComponentInput released;
    component.HandleInput(released, 0, 0);
    EXPECT_EQ(module.dragState, 0) << "released";

    // Press, a first movement, then the pointer's last place: the scroll follows from the pressed
    // point, in floats (worldmap_drag_expected.py; some rows differ by a tile in double).
    int status = -1;
    const auto drags =
        test::LinesByFirstWord(std::string("python3 ") + MRV_WORLDMAP_DRAG_EXPECTED, &status);
    // Without the script's rows the loop below would have nothing to compare, so the test stops
    // here.
    ASSERT_EQ(status, 0);
    int rows = 0, precisionRows = 0;
    for (auto [it, end] = drags.equal_range("drag"); it != end; ++it) {
        const auto& v = it->second;
        ASSERT_EQ(v.size(), 12u);
        SCOPED_TRACE("zoom " + v[0] + " from " + v[5] + "," + v[6] + " to " + v[7] + "," + v[8]);
        ++rows;
        // The last word of a row is 0 where a double computation gives another tile. The final
        // count of 3 makes sure such rows are really among those tested.
        precisionRows += I(v[11]) == 0;
        view->zoom = F(v[0]);
        // Scroll and target are set together, so nothing left over from the previous row can move
        // the view during this one.
        view->scrollX = view->targetScrollX = I(v[1]);
        view->scrollZ = view->targetScrollZ = I(v[2]);
        view->extentX = I(v[3]);
        view->extentZ = I(v[4]);
        press.pointerX = I(v[5]);
        press.pointerY = I(v[6]);
        component.HandleInput(press, 0, 0);
        // One pixel of movement is enough to turn the press into a drag. The next input jumps to
        // the last place, and since the scroll is measured from the pressed point, this small step
        // must not add to the result.
        held.pointerX = I(v[5]) + 1;
        held.pointerY = I(v[6]) + 1;
        component.HandleInput(held, 0, 0);
        ASSERT_EQ(module.dragState, 2);
        held.pointerX = I(v[7]);
        held.pointerY = I(v[8]);
        component.HandleInput(held, 0, 0);
        EXPECT_EQ((std::array<int32_t, 4>{view->scrollX, view->scrollZ, view->targetScrollX, view->targetScrollZ}),
                  (std::array<int32_t, 4>{I(v[9]), I(v[10]), I(v[9]), I(v[10])}));
        // The release takes dragState back to 0, so the next row's press starts a new drag from
        // its own point.
        component.HandleInput(released, 0, 0);
    }
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(precisionRows, 3) << "rows where a double computation moves a tile more or less";
}

// Records the pending action a release runs.
class PendingMenu final : public IInterfaceMenu {
public:
    // The menu's open state is a plain field, so a test can open or close it between two inputs.
    // The calls the tests care about are recorded in runs and walks, and the others do nothing.
    bool IsOpen() const override { return open; }
    bool IsScriptDriven() const override { return false; }
    void Clear() override {}
    void AddComponentEntries(const ComponentSlot&) override {}
    void RunPendingAction(float x, float y) override { runs.push_back({x, y}); }
    void AddWalkHereEntry(int32_t x, int32_t z, int32_t source) override { walks.push_back({x, z, source}); }
    bool open = false;
    std::vector<std::array<float, 2>> runs;
    std::vector<std::array<int32_t, 3>> walks;
};

TEST(WorldMapComponent, AReleaseWithoutDragRunsTheMenuAndAClickSendsTheWalkPacket)
{
    test::GameServerProcess server;
    // The script's seed words are the same four numbers as kSessionKey below, so both ends set up
    // matching ciphers.
    ASSERT_TRUE(server.Start("seed 1 2 3 4\nwait 30000\n"));
    auto connection = std::make_shared<ServerConnection>();
    connection->Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(test::PollUntil([&] { return !connection->IsConnecting(); }));
    // Connecting also ends when the attempt fails, so the wait above does not prove there is a
    // connection.
    ASSERT_TRUE(connection->IsConnected());
    static constexpr uint32_t kSessionKey[4] = {1, 2, 3, 4};
    connection->InstallSessionCiphers(kSessionKey);
    // Waits until the server has logged its seed before any packet is sent. Otherwise the first
    // packets could arrive ahead of the setup they depend on.
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4", 30000));

    WorldMapModule module(nullptr);
    module.SetViewMaker([] { return std::make_unique<WorldMapView>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
    WorldMapView* view = module.CreateWorldMapView();
    view->extentX = 500;
    view->extentZ = 400;
    PendingMenu menu;
    WorldMapComponent component(nullptr, 1400);
    component.worldMap = &module;
    component.minimenu = &menu;
    // The component asks for the connection through this callback, and the shared pointer it
    // returns is the one the test later flushes.
    component.gameConnection = [&] { return connection; };
    component.width = 300;
    component.height = 200;

    // Press and release in place: the menu's pending action at the pressed point.
    ComponentInput press;
    press.hasEvent = true;
    press.eventKind = ComponentInput::kPress;
    press.pointerX = 120;
    press.pointerY = 80;
    component.HandleInput(press, 0, 0);
    ComponentInput released;
    released.pointerX = 120;
    released.pointerY = 80;
    component.HandleInput(released, 0, 0);
    ASSERT_EQ(menu.runs.size(), 1u);
    EXPECT_EQ(menu.runs[0], (std::array<float, 2>{120.0f, 80.0f}));
    // A drag runs no menu.
    component.HandleInput(press, 0, 0);
    // The pointer goes 20 pixels to the right and is back on the pressed point at the release. The
    // menu still must not run: having dragged decides this, not where the pointer ends up.
    ComponentInput held;
    held.held = true;
    held.pointerX = 140;
    held.pointerY = 80;
    component.HandleInput(held, 0, 0);
    component.HandleInput(released, 0, 0);
    EXPECT_EQ(menu.runs.size(), 1u);

    // Clicked map positions go out as packet 102; a spilling x is masked to its 14 bits.
    const auto expected = Expected();
    std::vector<std::string> want;
    for (auto [it, end] = expected.equal_range("walk"); it != end; ++it) {
        const std::vector<std::string>& v = it->second;
        // The clicked position and the pending flag are set by hand, standing in for a click on
        // the map. The next input turns them into one packet and clears the flag, so a click is
        // sent once.
        component.clickedMap[0] = I(v[0]);
        component.clickedMap[1] = I(v[1]);
        component.clickedMap[2] = I(v[2]);
        module.clickPending = 1;
        component.HandleInput(released, 0, 0);
        EXPECT_EQ(module.clickPending, 0);
        std::string hex;
        for (size_t k = 3; k < v.size(); ++k) {
            // Two hex digits and the terminator; each word of the row is one byte, so it fits.
            char b[3];
            std::snprintf(b, sizeof b, "%02X", unsigned(std::stoul(v[k])));
            hex += b;
        }
        // Builds the text the server logs for a packet: its number 102, its length of 4 bytes,
        // then the payload in hex.
        want.push_back("102 4 " + hex);
    }
    ASSERT_GE(want.size(), 2u);
    component.HandleInput(released, 0, 0);  // nothing pending: nothing sent
    // Input handling only queues the packets, so the queue is flushed repeatedly until it is
    // empty.
    ASSERT_TRUE(test::PollUntil(
        [&] {
            connection->FlushSendQueue();
            return connection->QueuedPackets() == 0;
        },
        20000));
    // The connection keeps the order of its packets, so once the last one is logged the earlier
    // ones are in the log too.
    ASSERT_TRUE(server.WaitForLine("world recv " + want.back(), 30000));
    std::vector<std::string> received;
    for (const std::string& line : server.LogLines()) {
        // "world recv " is 11 characters long; what follows it has the same form as the entries in
        // want.
        if (line.rfind("world recv ", 0) == 0) received.push_back(line.substr(11));
    }
    EXPECT_EQ(received, want);
    EXPECT_NE(std::find(want.begin(), want.end(), "102 4 800C2013"), want.end()) << "level 1, x 3200, z 3200";
}

TEST(MinimapComponent, TheTileUnderThePointerGetsTheMinimapWalkEntry)
{
    MinimapModule module(nullptr);
    PendingMenu menu;
    MinimapComponent component(nullptr, 1338);
    component.minimap = &module;
    component.minimenu = &menu;
    component.width = 200;
    component.height = 150;
    float angle = 0.0f;
    bool hasCamera = false;
    // The callbacks capture by reference, so changing angle, hasCamera, local or hasPlayer between
    // inputs takes effect on the next one. Both fill their output even when they return false,
    // which shows that the component goes by the return value.
    component.cameraAngle = [&](float& out) {
        out = angle;
        return hasCamera;
    };
    MinimapClickPlayer local;
    bool hasPlayer = true;
    component.localPlayer = [&](MinimapClickPlayer& out) {
        out = local;
        return hasPlayer;
    };
    component.renderer = std::make_unique<MinimapRenderer>(nullptr, nullptr, 4, 200, 150, 0);
    // The map centred at tile 3200's corner; zoom 1.0 shows at 0.5 once the ramp is over. The
    // tile follows the local player's position and size, wherever the map is centred.
    const float at = 1638656.0f;
    // The position 1638656 is 3200 * 512 + 256, so it lies half a tile into tile 3200. The second
    // call comes 300 later in its first argument, and by then the displayed zoom has settled at
    // 0.5.
    component.renderer->RenderTiles(1000, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    component.renderer->RenderTiles(1300, 10, true, MinimapPlayer{0, at, 0.0f, at}, 0.0f, 1.0f);
    ASSERT_FLOAT_EQ(component.renderer->DisplayedZoom(), 0.5f);
    const auto expected = Expected();
    int cases = 0, larger = 0;
    for (auto [it, end] = expected.equal_range("tile"); it != end; ++it) {
        const auto& v = it->second;
        // The renderer now shows 0.5, so only rows made for that zoom can match. Comparing floats
        // exactly works because 0.5 has an exact binary form.
        if (F(v[5]) != 0.5f) continue;
        ++cases;
        larger += I(v[6]) > 1;
        local = MinimapClickPlayer{I(v[6]), F(v[7]), F(v[8])};
        ComponentInput over;
        // The component is placed at (30, 40) in these calls, while the row's pointer is relative
        // to the component.
        over.pointerX = 30 + I(v[1]);
        over.pointerY = 40 + I(v[2]);
        angle = F(v[0]);
        menu.walks.clear();
        hasCamera = false;
        // The same input is repeated with one condition changed at a time: no camera, then an open
        // menu, then neither. Only the third call may add an entry, so an entry from either
        // earlier one would show at once.
        component.HandleInput(over, 30, 40);
        EXPECT_TRUE(menu.walks.empty()) << "no camera, no entry";
        hasCamera = true;
        menu.open = true;
        component.HandleInput(over, 30, 40);
        EXPECT_TRUE(menu.walks.empty()) << "an open menu takes no entries";
        menu.open = false;
        component.HandleInput(over, 30, 40);
        ASSERT_EQ(menu.walks.size(), 1u);
        EXPECT_EQ(menu.walks[0], (std::array<int32_t, 3>{I(v[9]), I(v[10]), 1})) << "angle " << v[0];
        // An input that carries a wheel step adds no entry even though the pointer still lies over
        // the same tile.
        over.wheelDelta = 1;
        component.HandleInput(over, 30, 40);
        EXPECT_EQ(menu.walks.size(), 1u) << "the wheel adds nothing";
        // Without a local player the tile is (0, 0).
        hasPlayer = false;
        over.wheelDelta = 0;
        component.HandleInput(over, 30, 40);
        // Put back before the assertions so that the next row has a player again.
        hasPlayer = true;
        ASSERT_EQ(menu.walks.size(), 2u);
        EXPECT_EQ(menu.walks[1], (std::array<int32_t, 3>{0, 0, 1}));
    }
    // The counts guard against the zoom filter skipping the rows and leaving the loop with nothing
    // tested.
    EXPECT_EQ(cases, 4);
    EXPECT_EQ(larger, 1) << "a player two tiles wide, away from the map's centre";
}

// Gives the drawing tests the fixture's renderer, frames and pixel read-back. It has its own name
// because GoogleTest does not allow TEST and TEST_F in one suite, and MinimapComponent is already
// used with TEST.
class MinimapComponentDraw : public test::Batch2DFixture {};

// The colour of a read-back pixel without its alpha.
std::array<uint8_t, 3> Rgb(const test::Pixel& p) { return {p[0], p[1], p[2]}; }

TEST_F(MinimapComponentDraw, FirstDrawMakesTheRendererAndModeTwoIsBlack)
{
    MinimapModule module(nullptr);
    // Held by pointer so that it can be destroyed before the module and the effect on the module
    // checked at the end.
    auto component = std::make_unique<MinimapComponent>(nullptr, 1338);
    component->minimap = &module;
    component->width = 200;
    component->height = 150;
    Frame([&](Batch2D& b) {
        ComponentDrawArgs args;
        args.batch = &b;
        // The first draw is given the scene renderer because that is when the component makes its
        // own. The later draws here leave it out, since the component already has one.
        args.renderer = m_renderer.get();
        args.x = 10;
        args.y = 20;
        component->Draw(args);
    });
    ASSERT_TRUE(component->renderer);
    // The module only points to the renderer; the component owns it. The last check of this test
    // depends on that pointer being cleared.
    EXPECT_EQ(module.Renderer(), component->renderer.get());
    EXPECT_TRUE(component->renderer->MosaicTarget());
    EXPECT_EQ(component->renderer->CompositeSize(), 256);
    // The device reports feature level 2 or 3: below 4, "mb" and "mc" are 8-bit RGB (format 16).
    for (const RenderTarget_OGL* target :
         {component->renderer->MosaicTarget().get(), component->renderer->CompositeTarget().get()}) {
        ASSERT_NE(target, nullptr);
        ASSERT_NE(target->GetColourTexture(0), nullptr);
        EXPECT_EQ(target->GetColourTexture(0)->GetDesc().format, 16) << target->GetName();
    }
    // A width of 300 no longer fits the 256 composite. The next draw has to resize the existing
    // renderer, giving 512.
    component->width = 300;
    Frame([&](Batch2D& b) {
        ComponentDrawArgs args;
        args.batch = &b;
        component->Draw(args);
    });
    EXPECT_EQ(component->renderer->CompositeSize(), 512) << "resized to the component";

    module.GetState().displayMode = 2;
    component->width = 200;
    Frame([&](Batch2D& b) {
        // The white fill makes the black of mode 2 visible and also shows where it stops.
        b.FillRect(0, 0, test::kSize, test::kSize, 0xFFFFFFFFu, true);
        ComponentDrawArgs args;
        args.batch = &b;
        args.x = 10;
        args.y = 20;
        component->Draw(args);
    });
    const std::vector<test::Pixel> pixels = Pixels();
    using C = std::array<uint8_t, 3>;
    EXPECT_EQ(Rgb(At(pixels, 10, 20)), (C{0, 0, 0}));
    // The last pixel of the rectangle is 10 + 200 - 1 = 209 across and 20 + 150 - 1 = 169 down.
    // With the first corner above, this pins both ends of the black area.
    EXPECT_EQ(Rgb(At(pixels, 209, 169)), (C{0, 0, 0}));
    EXPECT_EQ(Rgb(At(pixels, 5, 20)), (C{255, 255, 255})) << "only the component is black";
    EXPECT_EQ(Rgb(At(pixels, 211, 100)), (C{255, 255, 255}));

    component.reset();
    EXPECT_EQ(module.Renderer(), nullptr) << "the module lets go of a destroyed component's renderer";
}

TEST_F(MinimapComponentDraw, EachFrameCentresOnThePlayerAndDrawsTheCentreSquare)
{
    MinimapModule module(nullptr);
    auto scene = std::make_shared<WorldScene>();
    scene->renderedOnce = true;
    // Tile 3200 begins at 3200 * 512, and the 256 moves the player to the middle of it.
    const float at = 3200 * 512 + 256;
    MinimapComponent component(nullptr, 1338);
    component.minimap = &module;
    component.width = 200;
    component.height = 150;
    bool available = false;
    // The source fills the whole frame and then reports whether it is available. While it returns
    // false, the component must ignore the filled values.
    component.frameSource = [&](MinimapFrameSource& frame) {
        frame.scene = scene.get();
        frame.tick = 10;
        frame.level = 0;
        frame.player[0] = frame.player[2] = at;
        frame.lookAt[0] = at + 70 * 512.0f;  // 70 tiles away: the map centres on the player
        frame.lookAt[2] = at;
        frame.yaw = 0.0f;
        return available;
    };
    const auto draw = [&] {
        Frame([&](Batch2D& b) {
            // Grey differs from both the black map and the white square, so a pixel still at 128
            // shows that nothing was drawn over it.
            b.FillRect(0, 0, test::kSize, test::kSize, 0x808080FFu, true);
            ComponentDrawArgs args;
            args.batch = &b;
            args.renderer = m_renderer.get();
            args.x = 10;
            args.y = 20;
            component.Draw(args);
        });
    };
    draw();
    ASSERT_TRUE(component.renderer);
    EXPECT_EQ(component.renderer->Player().level, -1) << "no frame source: nothing rendered";
    // (110, 95) is the middle of the rectangle, 10 + 200 / 2 and 20 + 150 / 2. If anything had
    // been drawn, the centre square would be here.
    EXPECT_EQ(Rgb(At(Pixels(), 110, 95)), (std::array<uint8_t, 3>{128, 128, 128}));
    available = true;
    // Recentre, then the tiles (outside the scene's grid: complete at once) finish, half of
    // the pending ones a frame.
    for (int i = 0; i < 8 && (i < 2 || !component.renderer->Pending().empty()); ++i) draw();
    // The loop above draws at least twice and stops after eight frames or when no tile is pending.
    // This extra frame shows the map with those tiles finished.
    draw();
    EXPECT_FLOAT_EQ(component.renderer->Player().x, at);
    EXPECT_TRUE(component.renderer->Pending().empty());
    // The square of "mc" pixels lo..hi-1 shows at (lo - 28, lo - 53) of the rectangle.
    const auto expected = Expected();
    const auto marker = expected.find("marker");
    // The row must exist before the iterator is read on the next line.
    ASSERT_NE(marker, expected.end());
    const int32_t lo = I(marker->second[0]), hi = I(marker->second[1]);
    const std::vector<test::Pixel> pixels = Pixels();
    using C = std::array<uint8_t, 3>;
    for (int32_t v : {lo, hi - 1}) {
        // The 200 x 150 rectangle shows the middle of the 256 composite: (256 - 200) / 2 = 28
        // columns and (256 - 150) / 2 = 53 rows are cut off before it. lo and hi - 1 are the
        // square's first and last pixels on its diagonal.
        EXPECT_EQ(Rgb(At(pixels, 10 + v - 28, 20 + v - 53)), (C{255, 255, 255})) << v;
    }
    // One pixel to the left of the square, on its first row. The next check is one pixel to the
    // right, on its last row: hi - 54 is the same as (hi - 1) - 53.
    EXPECT_EQ(Rgb(At(pixels, 10 + lo - 29, 20 + lo - 53)), (C{0, 0, 0})) << "black around the square";
    EXPECT_EQ(Rgb(At(pixels, 10 + hi - 28, 20 + hi - 54)), (C{0, 0, 0}));
    EXPECT_EQ(Rgb(At(pixels, 10, 20)), (C{0, 0, 0})) << "the map fills the rectangle";
    EXPECT_EQ(Rgb(At(pixels, 5, 20)), (C{128, 128, 128})) << "and nothing beyond it";
}

// Flat ground at one height on every level.
class FlatGround final : public SquareGround {
public:
    // The height is the only thing that varies. GetHeight returns it for whatever level and
    // position it is asked, so the expected centre does not depend on where in the square the
    // point lies.
    explicit FlatGround(int32_t h) : height(h) {}
    int32_t GetTileFlags(int32_t, int32_t, int32_t) const override { return 0; }
    bool HasTileData(TileData) const override { return true; }
    bool IsTileDataComplete(TileData) const override { return true; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return height; }
    const TileDataEntry* GetEntry(TileData, int32_t) const override { return nullptr; }
    void AddTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SubtractTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}

    int32_t height;
};

// Square (50, 50) is flat at -960; the camera looks at a point raised to -1500 above it. The
// centre stands on the ground there, or is the player's own position when the point lies more
// than 64 tiles away.
TEST_F(MinimapComponentDraw, TheCentreTakesTheGroundHeightUnderTheLookAtPoint)
{
    auto scene = std::make_shared<WorldScene>();
    scene->renderedOnce = true;
    scene->SetGridBounds(49, 49, 51, 51);
    for (int32_t x = 49; x <= 51; ++x) {
        // The whole grid is marked Missing first, and then the middle cell alone is replaced by
        // one that has ground and is Ready.
        for (int32_t z = 49; z <= 51; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Missing;
    }
    *scene->MutableCell(50, 50) = {std::make_shared<FlatGround>(-960), ArchiveStatus::Ready};
    // A square is 64 tiles wide, so square 50 begins at tile 50 * 64 = 3200. The player's tile and
    // the point 5 tiles further on are both in it.
    scene->squaresInRange.push_back({50, 50, 1});
    const float at = 3200 * 512 + 256;
    struct Case {
        const char* what;
        float lookAtX;
        std::array<float, 3> centre;
    };
    // In the first case the height must be the ground's -960, not the point's -1500 or the
    // player's -700. In the second the point is too far away, so the player's position is taken
    // with its own -700 and the ground is not used.
    for (const Case& k : {Case{"5 tiles away", at + 5 * 512.0f, {at + 5 * 512.0f, -960.0f, at}},
                          Case{"70 tiles away", at + 70 * 512.0f, {at, -700.0f, at}}}) {
        SCOPED_TRACE(k.what);
        MinimapModule module(nullptr);
        MinimapComponent component(nullptr, 1338);
        component.minimap = &module;
        component.width = 200;
        component.height = 150;
        component.frameSource = [&](MinimapFrameSource& frame) {
            frame.scene = scene.get();
            frame.tick = 10;
            frame.level = 0;
            frame.player[0] = frame.player[2] = at;
            frame.player[1] = -700.0f;
            frame.lookAt[0] = k.lookAtX;
            frame.lookAt[1] = -1500.0f;
            frame.lookAt[2] = at;
            return true;
        };
        Frame([&](Batch2D& b) {
            ComponentDrawArgs args;
            args.batch = &b;
            args.renderer = m_renderer.get();
            component.Draw(args);
        });
        ASSERT_TRUE(component.renderer);
        const MinimapPlayer& centre = component.renderer->Player();
        EXPECT_EQ((std::array<float, 3>{centre.x, centre.y, centre.z}), k.centre);
    }
    for (SquareCell& cell : scene->cells) cell.square.reset();
}

// The client's world-map areas, through the services the component asks.
class AreaServices final : public IComponentServices {
public:
    // Every service but the area list is null, so areas are the only thing this client can provide
    // to the component.
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    WorldMapAreaList* ComponentWorldMapAreas() override { return areas; }

    WorldMapAreaList* areas = nullptr;
};

// At namespace scope because the lookup lambda below has no captures and could not reach a local
// object.
AreaServices g_areaServices;
// Only ever handed to the services lookup, never used as a client.
ClientApp* const kAreaClient = reinterpret_cast<ClientApp*>(&g_areaServices);

// A minimap over square (50, 50) of a scene and one area whose element lies on it: the renderer
// the component makes collects the element from the client's areas; without services nothing.
TEST_F(MinimapComponentDraw, TheRendererTakesTheClientsWorldMapAreas)
{
    // The lookup answers for this one pointer only. It compares the address and never reads
    // through it, so a null client gets no services.
    RegisterComponentServices([](ClientApp* c) -> IComponentServices* {
        return c == kAreaClient ? &g_areaServices : nullptr;
    });
    auto scene = std::make_shared<WorldScene>();
    scene->renderedOnce = true;
    scene->SetGridBounds(48, 48, 51, 51);
    for (int32_t x = 48; x <= 51; ++x) {
        for (int32_t z = 48; z <= 51; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Missing;
    }
    auto square = std::make_shared<MapSquare>(nullptr, scene, 50, 50, nullptr);
    // The square lies in the scene's cell, while it was itself made with a shared pointer to that
    // scene. The loop at the end of the test empties the cells again.
    scene->MutableCell(50, 50)->square = square;
    scene->MutableCell(50, 50)->status = ArchiveStatus::Ready;
    WorldMapAreaList areas;
    auto area = std::make_shared<WorldMapArea>(nullptr, 1);
    WorldMapAreaRect rect;
    // The rectangle covers tiles 3000 to 3399 both ways, so it contains the element at (3202,
    // 3203). That tile also lies in square (50, 50), which covers 3200 to 3263.
    rect.sourceX = 3000;
    rect.sourceZ = 3000;
    rect.sourceWidth = 400;
    rect.sourceHeight = 400;
    area->rects = {rect};
    // Marks the element list as loaded, so the placement below is used without anything being read
    // from an archive.
    area->elements.loaded = 1;
    area->elements.placements = {{0, 3202, 3203, 7, 0}};
    areas.Areas().push_back(area);
    g_areaServices.areas = &areas;

    const float at = 3200 * 512 + 256;
    // Builds a new module and component for each client, so the second run cannot see elements
    // collected by the first.
    const auto elementsSeen = [&](ClientApp* client) {
        MinimapModule module(nullptr);
        MinimapComponent component(nullptr, 1338);
        // Must be set before the first draw, because the renderer is made there and takes the
        // client's areas.
        component.client = client;
        component.minimap = &module;
        component.width = 200;
        component.height = 150;
        component.frameSource = [&](MinimapFrameSource& frame) {
            frame.scene = scene.get();
            frame.tick = 10;
            frame.level = 0;
            frame.player[0] = frame.player[2] = at;
            frame.lookAt[0] = frame.lookAt[2] = at;
            return true;
        };
        const auto draw = [&] {
            Frame([&](Batch2D& b) {
                ComponentDrawArgs args;
                args.batch = &b;
                args.renderer = m_renderer.get();
                component.Draw(args);
            });
        };
        draw();
        EXPECT_TRUE(component.renderer);
        // A lambda that returns a value cannot use ASSERT, so the missing renderer is reported
        // above and an empty list is returned here.
        if (!component.renderer) return std::vector<MinimapElement>{};
        // Can only be set after the first draw has made the renderer. It reports any element as
        // loaded, so no real element data is needed.
        component.renderer->SetElementLookup([](int32_t) { return MinimapRenderer::ElementState::Loaded; });
        // Several frames are drawn because the tiles, and the elements with them, are not finished
        // in a single one.
        for (int i = 0; i < 4; ++i) draw();
        // Returned by value, since the component and its renderer are destroyed when the lambda
        // ends.
        return component.renderer->WorldElements();
    };
    const std::vector<MinimapElement> seen = elementsSeen(kAreaClient);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 7);
    // A shift by 9 multiplies by the 512 units of a tile, so 3202 becomes 1639424, the tile's
    // corner and not its middle.
    EXPECT_EQ(seen[0].x, 3202 << 9);
    EXPECT_EQ(seen[0].z, 3203 << 9);
    EXPECT_TRUE(elementsSeen(nullptr).empty()) << "no services: no areas";
    // The registered lookup outlasts this test, so it is removed for the tests that follow. The
    // areas pointer is cleared as well because it points to a local list.
    RegisterComponentServices(nullptr);
    g_areaServices.areas = nullptr;
    for (SquareCell& cell : scene->cells) cell.square.reset();
}

}  // namespace
}  // namespace mrv
