// The walk by the option menu in the running client over the standard world with the main
// interface: a right click at the world view's centre opens the plain box with "Walk here" and
// "Cancel", a left click on its top row sends the walk packet to the loopback game server, and
// the walk's click cross starts at the click and the ground marker stands, drawn, on the walk's
// tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/core/SsaoPass.h"
#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/WorldManager.h"
#include "client/prefs/Preferences.h"
#include "client/ui/menu/MenuHost.h"
#include "client/config/DefinitionManager.h"
#include "client/dev/console/GameConsole.h"
#include "client/scene/MapModules.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/menu/MinimenuSettings.h"
#include "client/ui/menu/MinimenuStyle.h"
#include "client/renderer/models/Model.h"
#include "client/script/ScriptSystem.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct WalkClickTag {};
}  // namespace

template <>
class ClientAppTestAccessT<WalkClickTag> {
public:
    static MarkerEntityList* Markers(ClientApp& a) { return static_cast<MarkerEntityList*>(a.m_MarkerEntityList.get()); }
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
    static MinimapModule* Minimap(ClientApp& a) { return a.m_MinimapModule.get(); }
};

namespace {

using WalkAccess = ClientAppTestAccessT<WalkClickTag>;

// The standard set's menu font: font 0, DejaVu Sans at 12 pixels (content.py's FONTS).
constexpr const char* kMenuFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kMenuFontSize = 12;

std::string Shell(const std::string& command, int* status) { return test::RunCommand(command, status); }

// menu_walk_expected.py's values for a press at a window pixel: the box, its title band and row
// height, the walk row's middle, the tile under the press and packet 117's payload.
struct WalkExpected {
    int32_t x = 0, y = 0, width = 0, height = 0, titleHeight = 0, rowHeight = 0, clickX = 0, clickY = 0;
    std::pair<int32_t, int32_t> tile{-1, -1};
    std::string walk;
    int32_t markerX = -1, markerY = -1;
    uint32_t markerColour = 0;
    std::vector<uint32_t> others;
};

WalkExpected ExpectedWalk(const std::string& dir, int32_t pressX, int32_t pressY)
{
    int status = -1;
    const std::string out =
        Shell("/usr/bin/python3 -B " + std::string(MRV_SOURCE_DIR) + "/client/app/tests/menu_walk_expected.py " +
                  kMenuFontFile + " " + std::to_string(kMenuFontSize) + " " + dir + " " + std::to_string(pressX) +
                  " " + std::to_string(pressY) + " 2>&1",
              &status);
    EXPECT_EQ(status, 0) << out;
    WalkExpected e;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "box") s >> e.x >> e.y >> e.width >> e.height;
        else if (key == "rows") s >> e.titleHeight >> e.rowHeight;
        else if (key == "click") s >> e.clickX >> e.clickY;
        else if (key == "tile") s >> e.tile.first >> e.tile.second;
        else if (key == "walk") s >> e.walk;
        else if (key == "marker") s >> e.markerX >> e.markerY >> std::hex >> e.markerColour;
        else if (key == "others")
            for (uint32_t c = 0; s >> std::hex >> c;) e.others.push_back(c);
    }
    EXPECT_FALSE(e.walk.empty()) << out;
    return e;
}

// The main interface's minimap rectangle (x, y, width, height) as minimap_capture.py lays it out.
std::vector<int32_t> MinimapRectangle()
{
    int status = -1;
    const std::string out = Shell("/usr/bin/python3 -B -c \"import sys; sys.path.insert(0, '" + std::string(MRV_SOURCE_DIR) +
                                      "/client/app/tests'); import minimap_capture as m; print(*m.rectangle())\" 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<int32_t> r;
    std::istringstream in(out);
    for (int32_t v; in >> v;) r.push_back(v);
    EXPECT_EQ(r.size(), 4u) << out;
    return r;
}

// The destination flag's first frame (content.py's MINIMAP_FLAG_RGB[0]), the option menu's kind.
constexpr uint32_t kFlagColour = 0xFF2020;
// The defaults' console font (opcode 24: content.py's font 0) and the default font slot 1 names
// (sprite slot 1: font 31).
constexpr int32_t kConsoleFontId = 0;
constexpr int32_t kDefaultSlotFontId = 31;
// content.py's font 3 (DejaVu Sans 16), the console font of the case that packs its own set.
constexpr int32_t kOtherConsoleFontId = 3;
// content.py's crate, an object with a model.
constexpr int32_t kCrate = 9;
// A loc id in a group of the loc archive that the standard set does not pack (it packs groups 0
// and 1).
constexpr int32_t kAbsentLoc = 60000;

// The main interface's packed id of the world map's (empty) parent container and its
// rectangle, as interfaces.py lays them out.
std::vector<int32_t> WorldMapParent()
{
    int status = -1;
    const std::string out = Shell(
        "/usr/bin/python3 -B -c \"import sys; sys.path.insert(0, '" + std::string(MRV_SOURCE_DIR) +
            "/tools/contentpack/standard'); sys.path.insert(0, '" + MRV_SOURCE_DIR +
            "/tools/contentpack/world'); import interfaces as ui; i = ui.MAIN_WORLD_MAP_PARENT; "
            "print(ui.MAIN_INTERFACE << 16 | i, *ui.layout(ui.MAIN_COMPONENTS)[i])\" 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<int32_t> r;
    std::istringstream in(out);
    for (int32_t v; in >> v;) r.push_back(v);
    EXPECT_EQ(r.size(), 5u) << out;
    return r;
}

// The main interface's packed id of the crate's model component (interfaces.py's MAIN_OBJECT: its
// load hook shows object 9 there).
int32_t MainObjectComponent()
{
    int status = -1;
    const std::string out = Shell(
        "/usr/bin/python3 -B -c \"import sys; sys.path.insert(0, '" + std::string(MRV_SOURCE_DIR) +
            "/tools/contentpack/standard'); sys.path.insert(0, '" + MRV_SOURCE_DIR +
            "/tools/contentpack/world'); import interfaces as ui; print(ui.MAIN_INTERFACE << 16 | ui.MAIN_OBJECT)\" 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return std::atoi(out.c_str());
}

class StandardWorldWalkClick : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_walkclick", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "large", s_largeScript, "--interface main --size 2"));
        // After the walk packet the server adds, in the zone of tile (3200, 3200) (zone steps 16 16
        // from the region base 3072, world.py), a scenery object of a loc type the content lacks.
        const size_t waits = s_script.find("\nwait 60000\n");
        ASSERT_NE(waits, std::string::npos) << s_script;
        s_changeScript = s_script;
        s_changeScript.insert(waits + 1, "wait-packet 117\nencode 80 16 16 0\nencode 8 0x23 40 " +
                                             std::to_string(kAbsentLoc) + "\n");
    }

    void SetUp() override { SetUpClient(); }
    test::ScriptStacks RunScript(const std::string& text)
    {
        return test::RunWorldScript(WalkAccess::Scripts(*app), m_assembled, text);
    }
    std::map<std::string, std::string> m_assembled;
    void TearDown() override { TearDownClient(); }

    // The frame's pixel at (x, y) from the top, 0xRRGGBB.
    static uint32_t Pixel(const std::vector<uint8_t>& rgba, int32_t x, int32_t y)
    {
        const size_t at = (size_t(kHeight - 1 - y) * size_t(kWidth) + size_t(x)) * 4;
        return uint32_t(rgba[at]) << 16 | uint32_t(rgba[at + 1]) << 8 | rgba[at + 2];
    }
    // Pixels of a row band that are near white (the row texts' ink).
    static int32_t WhiteIn(const std::vector<uint8_t>& rgba, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const uint32_t p = Pixel(rgba, x, y);
                if ((p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0) ++n;
            }
        return n;
    }

    // Pixels of the rectangle within 24 per channel of the colour.
    static bool IsNear(uint32_t p, uint32_t colour)
    {
        bool near = true;
        for (int32_t shift : {16, 8, 0})
            near = near && std::abs(int32_t(p >> shift & 0xFF) - int32_t(colour >> shift & 0xFF)) <= 24;
        return near;
    }
    // The pixels of the rectangle near the colour; with an earlier frame, only those that were
    // not near it there.
    static int32_t CountNear(const std::vector<uint8_t>& rgba, const std::vector<int32_t>& r, uint32_t colour,
                             const std::vector<uint8_t>* earlier = nullptr)
    {
        int32_t n = 0;
        for (int32_t y = r[1]; y < r[1] + r[3]; ++y)
            for (int32_t x = r[0]; x < r[0] + r[2]; ++x) {
                if (!IsNear(Pixel(rgba, x, y), colour)) continue;
                if (earlier == nullptr || !IsNear(Pixel(*earlier, x, y), colour)) ++n;
            }
        return n;
    }
    // Right press at the view's centre until the walk entry is filed, then a left click on it.
    void WalkByTheMenu(const WalkExpected& expected)
    {
        Minimenu* menu = app->GetMinimenu();
        GameClient* client = app->GetGameClient();
        const int32_t cx = kWidth / 2, cy = kHeight / 2;
        ASSERT_TRUE(test::RightPressWorldAt(*this, cx, cy)) << Dump();
        for (int32_t tries = 0; tries < 20 && menu->Entries().size() < 2u; ++tries) {
            menu->Close(false);
            for (int32_t i = 0; i < 10; ++i) Frame();
            ASSERT_TRUE(test::RightPressWorldAt(*this, cx, cy)) << Dump();
        }
        ASSERT_EQ(menu->Entries().size(), 2u);
        ASSERT_EQ(menu->Entries()[1]->m_verb, "Walk here");
        client->mouse.OnMove(float(expected.clickX), float(expected.clickY));
        Frame();
        client->mouse.OnLeftDown(float(expected.clickX), float(expected.clickY));
        client->mouse.OnLeftUp(float(expected.clickX), float(expected.clickY));
        ASSERT_TRUE(FramesUntil([&] { return !menu->IsOpen(); }, 60)) << Dump();
        client->mouse.OnMove(40.0f, 40.0f);
    }

    static std::string s_dir, s_script, s_changeScript, s_largeScript;
};

std::string StandardWorldWalkClick::s_dir, StandardWorldWalkClick::s_script, StandardWorldWalkClick::s_changeScript,
    StandardWorldWalkClick::s_largeScript;

// The plain box opens at the press where menu_walk_expected.py puts it; its top row is the walk
// entry. A click there sends packet 117 with the script's tile and payload, draws the walk's cross
// (kind 1: the standard cross's first frame, yellow at its centre, its corners clear) round the
// click and sets the ground marker, with the model a script chose, on that tile's centre, where
// the frame shows it.
TEST_F(StandardWorldWalkClick, ARightClickAtTheViewCentreWalksByTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    GameClient* client = app->GetGameClient();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(client, nullptr);

    // The ground marker shows a model the game's scripts choose (399): the standard world's
    // box model 110, once built.
    EXPECT_TRUE(RunScript("push_int -1\npush_int 110\nop 399\nreturn\n").ints.empty());
    MarkerEntityList* markers = WalkAccess::Markers(*app);
    ASSERT_NE(markers, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return markers->model != nullptr && markers->model->buildState == ModelBuildState::Renderable; },
                            600))
        << "the marker model is never built";
    // The cross's sprite set loads when first asked for, and a set not loaded yet draws no cross
    // that frame: it is asked for and loaded before the click, as after any earlier click.
    ASSERT_NE(menu->Host(), nullptr);
    ASSERT_TRUE(FramesUntil(
        [&] {
            const std::shared_ptr<SpriteSet> set = menu->Host()->CrossSpriteSet(ClickCrossSettings::kDefaultSet);
            if (set == nullptr || set->FrameCount() != 8) return false;
            for (const SpriteFrame& f : set->frames)
                if (f.texture == nullptr || !f.texture->IsReady()) return false;
            return true;
        },
        600))
        << "the standard cross never loads";

    const int32_t cx = kWidth / 2, cy = kHeight / 2;
    const WalkExpected expected = ExpectedWalk(s_dir, cx, cy);
    ASSERT_GT(expected.rowHeight, 0);
    // Until the square under the view's centre has loaded, a press there files Cancel only: the
    // press is made again (the box closed between) until the walk entry is there.
    ASSERT_TRUE(test::RightPressWorldAt(*this, cx, cy)) << Dump();
    for (int32_t tries = 0; tries < 20 && menu->Entries().size() < 2u; ++tries) {
        menu->Close(false);
        for (int32_t i = 0; i < 10; ++i) Frame();
        ASSERT_TRUE(test::RightPressWorldAt(*this, cx, cy)) << Dump();
    }
    ASSERT_TRUE(menu->IsOpen());
    ASSERT_EQ(menu->Entries().size(), 2u);
    EXPECT_EQ(menu->Entries()[1]->m_verb, "Walk here");
    EXPECT_EQ(menu->Entries()[0]->m_verb, "Cancel");

    const int32_t T = expected.titleHeight, R = expected.rowHeight;
    const Minimenu::Box box = menu->MainBox();
    EXPECT_EQ(box.x, expected.x);
    EXPECT_EQ(box.y, expected.y);
    EXPECT_EQ(box.width, expected.width);
    EXPECT_EQ(box.height, expected.height);

    std::vector<uint8_t> frame = CaptureFrame();
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(Pixel(frame, expected.x, expected.y + expected.height - 1), 0x5D5447u);
    EXPECT_EQ(Pixel(frame, expected.x + 2, expected.y + 2), 0x000000u) << "the title band";
    // Both rows show white text inside the outline (no row is under the mouse on the band).
    const int32_t left = expected.x + 2, right = expected.x + expected.width - 2;
    EXPECT_GT(WhiteIn(frame, left, right, expected.y + T, expected.y + T + R), 10) << "Walk here";
    EXPECT_GT(WhiteIn(frame, left, right, expected.y + T + R, expected.y + T + 2 * R), 10) << "Cancel";

    // A left click on the top row. The cross's frames are held for 100 ticks each here (the
    // script setting of 1528), so that a read-back frame still shows the first.
    SetClickCross(ClickCrossSettings::kDefaultSet, 100, false);
    const int32_t px = expected.clickX, py = expected.clickY;
    client->mouse.OnMove(float(px), float(py));
    Frame();
    client->mouse.OnLeftDown(float(px), float(py));
    client->mouse.OnLeftUp(float(px), float(py));
    ASSERT_TRUE(FramesUntil([&] { return !menu->IsOpen(); }, 60)) << Dump();
    EXPECT_EQ(menu->CrossKind(), 1) << "the walk's cross";
    EXPECT_EQ(std::make_pair(menu->CrossX(), menu->CrossY()), std::make_pair(px, py));

    // The cross draws while its four frames last: the click point is its yellow (the standard
    // cross's frame 0: a yellow plus, 3 wide, through a 9 x 9 field of clear texels). The mouse
    // moves off, so that its cursor does not cover the cross.
    client->mouse.OnMove(40.0f, 40.0f);
    frame = CaptureFrame();
    ASSERT_FALSE(frame.empty());
    SetClickCross(ClickCrossSettings::kDefaultSet, 5, false);
    if (menu->CrossKind() == 1) {
        const uint32_t at = Pixel(frame, px, py);
        EXPECT_EQ(at, 0xFFFF00u) << std::hex << at;
        const uint32_t corner = Pixel(frame, px - 4, py - 4);
        EXPECT_NE(corner, 0xFFFF00u) << "the cross's corners are clear";
    } else {
        ADD_FAILURE() << "the cross ended before a frame was read back";
    }

    const std::string sent = "world recv 117 5 " + expected.walk;
    EXPECT_TRUE(FramesUntil(
        [&] {
            const std::vector<std::string> lines = game.LogLines();
            return std::find(lines.begin(), lines.end(), sent) != lines.end();
        },
        300))
        << sent << "\n"
        << Dump();

    ASSERT_FALSE(markers->List().Empty()) << "no ground marker";
    const MarkerEntity& marker = *markers->List()[markers->List().Size() - 1];
    const Vector3 at = marker.GetWorldPosition();
    EXPECT_EQ(int32_t(at.x), expected.tile.first * 512 + 256);
    EXPECT_EQ(int32_t(at.z), expected.tile.second * 512 + 256);
    EXPECT_FALSE(marker.fadingOut);
    EXPECT_NE(marker.model, nullptr);

    // The marker's box stands on the tile and shows in the frame: the pixel at its middle,
    // where the script projects it, is nearest to the no-target tint of all the colours that
    // can stand there (the script's list). A few frames let its fade-in (100 ms) end.
    ASSERT_FALSE(expected.others.empty());
    for (int32_t i = 0; i < 3; ++i) Frame();
    frame = CaptureFrame();
    ASSERT_FALSE(frame.empty());
    const uint32_t shown = Pixel(frame, expected.markerX, expected.markerY);
    const auto distance = [shown](uint32_t c) {
        int32_t sum = 0;
        for (int32_t shift : {16, 8, 0}) {
            const int32_t d = int32_t(shown >> shift & 0xFF) - int32_t(c >> shift & 0xFF);
            sum += d * d;
        }
        return sum;
    };
    for (const uint32_t other : expected.others) {
        EXPECT_LT(distance(expected.markerColour), distance(other))
            << std::hex << "the marker's pixel " << shown << " is nearer to " << other;
    }
}

// Instruction 1528 names the cross's sprite set. A set other than the built-in one becomes the
// sprite-set cache's override of the built-in slot (11), and the cross draws the overriding
// slot's set; naming the built-in set again clears the override, and a later override loads its
// sprites anew (the change dropped the ones loaded before). The standard content (content.py):
// the built-in cross, sprite 60, has eight 9 x 9 frames; sprite 150 (the minimap's dots) nine
// 4 x 4 ones.
TEST_F(StandardWorldWalkClick, TheScriptsCrossSetIsTheSpriteCachesOverride)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Minimenu* menu = app->GetMinimenu();
    SpriteSetCache* cache = app->GetSpriteSetCache();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->Host(), nullptr);
    ASSERT_NE(cache, nullptr);
    const auto shown = [&] { return menu->Host()->CrossSpriteSet(ClickCross().spriteSet); };
    const auto loads = [&](size_t frames, int32_t width) {
        return FramesUntil(
            [&] {
                const std::shared_ptr<SpriteSet> set = shown();
                return set != nullptr && set->frames.size() == frames && set->frames[0].width == width &&
                       set->frames[0].height == width;
            },
            600);
    };
    SpriteSetRef& builtIn = cache->Slot(SpriteSetCache::kOverriddenSlot);
    SpriteSetRef& overriding = cache->Slot(SpriteSetCache::kOverrideSlot);

    ASSERT_TRUE(loads(8, 9)) << "the built-in cross never loads";
    EXPECT_EQ(builtIn.id, 60);
    EXPECT_EQ(&cache->GetOverridableRef(), &builtIn);

    EXPECT_TRUE(RunScript("push_int 150\npush_int 5\npush_int 0\nop 1528\nreturn\n").ints.empty());
    ASSERT_TRUE(loads(9, 4)) << "the script's set never shows";
    EXPECT_EQ(overriding.id, 150);
    EXPECT_EQ(&cache->GetOverridableRef(), &overriding);
    const std::shared_ptr<SpriteSet> first = shown();
    EXPECT_EQ(overriding.set, first) << "the override slot holds the set it shows";

    EXPECT_TRUE(RunScript("push_int 60\npush_int 5\npush_int 0\nop 1528\nreturn\n").ints.empty());
    EXPECT_EQ(ClickCross().spriteSet, ClickCrossSettings::kDefaultSet) << "the built-in id selects the default";
    ASSERT_TRUE(loads(8, 9));
    EXPECT_EQ(overriding.id, -1);
    EXPECT_EQ(overriding.set, nullptr) << "clearing the override drops its sprites";
    EXPECT_EQ(&cache->GetOverridableRef(), &builtIn);

    EXPECT_TRUE(RunScript("push_int 150\npush_int 5\npush_int 0\nop 1528\nreturn\n").ints.empty());
    ASSERT_TRUE(loads(9, 4));
    EXPECT_NE(shown(), first) << "the set is loaded again, not kept from before";
    SetClickCross(ClickCrossSettings::kDefaultSet, 5, false);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// "Walk here" through the option menu sets the minimap's destination flag to the tile's centre
// (the option menu's kind 0), and the minimap draws the flag's first frame, which it did not
// before the walk (the local player stands 7 tiles from the walk's tile, so the flag stays).
TEST_F(StandardWorldWalkClick, AWalkByTheMenuShowsItsDestinationOnTheMinimap)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    MinimapModule* minimap = WalkAccess::Minimap(*app);
    ASSERT_NE(minimap, nullptr);
    EXPECT_EQ(minimap->GetState().flagX, -1) << "no flag before the walk";
    const std::vector<int32_t> rect = MinimapRectangle();
    ASSERT_EQ(rect.size(), 4u);
    // The minimap has drawn its mosaic (the frame is not all black inside it) without the flag.
    std::vector<uint8_t> frame;
    ASSERT_TRUE(FramesUntil(
        [&] {
            frame = CaptureFrame();
            return !frame.empty() && CountNear(frame, rect, 0x000000) < rect[2] * rect[3] / 2;
        },
        600))
        << "the minimap never draws";
    // The sunlit slopes of the red ground come near the flag's red: the flag is what the walk adds.
    const std::vector<uint8_t> before = frame;

    const WalkExpected expected = ExpectedWalk(s_dir, kWidth / 2, kHeight / 2);
    ASSERT_NO_FATAL_FAILURE(WalkByTheMenu(expected));
    const MinimapModule::State& state = minimap->GetState();
    EXPECT_EQ(state.flagX, expected.tile.first * 512 + 256);
    EXPECT_EQ(state.flagZ, expected.tile.second * 512 + 256);
    EXPECT_EQ(state.flagKind, 0);
    // The flag sprite is 6 x 8 texels; the minimap shows it once its next redraw composes it.
    int32_t shown = 0;
    EXPECT_TRUE(FramesUntil(
        [&] {
            frame = CaptureFrame();
            shown = frame.empty() ? 0 : CountNear(frame, rect, kFlagColour, &before);
            return shown >= 12;
        },
        600))
        << "the flag shows " << shown << " pixels\n"
        << Dump();
    EXPECT_EQ(minimap->GetState().flagX, expected.tile.first * 512 + 256) << "the flag stays";
}

// The pointer over the minimap files the walk to the tile under it; in target mode with a target
// that takes tiles (settings bit 17, mask 0x40) it files the use on that tile instead: the target's
// verb, " -> ", action 59, the source's object (the crate, 9) and the source's key (its packed id
// + 5 x child -1). A target that takes no tiles (bit 14) leaves the walk; a source that is gone
// ends target mode.
TEST_F(StandardWorldWalkClick, TheMinimapFilesTheUseOnATileInTargetMode)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    MinimapModule* minimap = WalkAccess::Minimap(*app);
    ASSERT_NE(minimap, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return minimap->Renderer() != nullptr; }, 600)) << "the minimap never draws";
    Minimenu* menu = app->GetMinimenu();
    InterfaceManager* interfaces = app->GetInterfaceManager();
    GameClient* client = app->GetGameClient();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(interfaces, nullptr);
    ASSERT_NE(client, nullptr);
    const std::vector<int32_t> rect = MinimapRectangle();
    ASSERT_EQ(rect.size(), 4u);
    client->mouse.OnMove(float(rect[0] + rect[2] / 2), float(rect[1] + rect[3] / 2));

    const auto find = [&](const std::function<bool(const MinimenuEntry&)>& match) -> const MinimenuEntry* {
        for (const auto& entry : menu->Entries()) {
            if (entry != nullptr && match(*entry)) return entry.get();
        }
        return nullptr;
    };
    const auto minimapWalk = [](const MinimenuEntry& e) { return e.m_verb == "Walk here" && e.m_args[1] == 1; };
    // The world view under the minimap files its own use on the ground (object -1); the
    // minimap's carries the source's object.
    const auto tileUse = [](const MinimenuEntry& e) { return e.m_target == " -> " && e.m_args[0] == kCrate; };
    const MinimenuEntry* walk = nullptr;
    ASSERT_TRUE(FramesUntil([&] { return (walk = find(minimapWalk)) != nullptr; }, 300)) << Dump();
    const int32_t tileX = walk->m_args[2], tileZ = walk->m_args[3];

    const int32_t packed = MainObjectComponent();
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<Component> source = interfaces->Interfaces()->GetComponent(status, packed, -1);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return source->GetObjectId() == kCrate; }, 300)) << "the load hook's object";

    interfaces->SetComponentSettingsRange(uint32_t(packed), -1, -1, 1u << 17, -1, false);
    interfaces->EnterTargetMode(source, nullptr);
    ASSERT_TRUE(interfaces->TargetMode());
    ASSERT_EQ(interfaces->TargetMask(), 0x40);
    const MinimenuEntry* use = nullptr;
    ASSERT_TRUE(FramesUntil([&] { return (use = find(tileUse)) != nullptr; }, 300)) << Dump();
    EXPECT_EQ(use->m_verb, interfaces->TargetVerb());
    EXPECT_EQ(use->m_cursor, interfaces->TargetEntryCursor());
    ASSERT_NE(use->m_action, nullptr);
    EXPECT_EQ(use->m_action->m_id, 59);
    EXPECT_EQ(use->m_args[0], kCrate);
    EXPECT_EQ(use->m_args[2], tileX);
    EXPECT_EQ(use->m_args[3], tileZ);
    EXPECT_EQ(use->m_groupKey, packed - 5);
    EXPECT_EQ(find(minimapWalk), nullptr) << "no walk beside the use";
    interfaces->ExitTargetMode();

    // A target for other players only: the minimap walks.
    interfaces->SetComponentSettingsRange(uint32_t(packed), -1, -1, 1u << 14, -1, false);
    interfaces->EnterTargetMode(source, nullptr);
    ASSERT_EQ(interfaces->TargetMask(), 8);
    for (int32_t i = 0; i < 5; ++i) Frame();
    EXPECT_TRUE(FramesUntil([&] { return find(minimapWalk) != nullptr; }, 300)) << Dump();
    EXPECT_EQ(find(tileUse), nullptr);
    interfaces->ExitTargetMode();

    // A source whose interface does not exist: the minimap leaves target mode.
    auto gone = std::make_shared<GraphicComponent>(nullptr, 0);
    gone->interfaceId = 30000;
    gone->componentIndex = 4;
    gone->settings = 1u << 17;
    interfaces->EnterTargetMode(gone, nullptr);
    ASSERT_TRUE(interfaces->TargetMode());
    EXPECT_TRUE(FramesUntil([&] { return !interfaces->TargetMode(); }, 300)) << Dump();
}

// A left click at the minimap's centre walks from the local player's own position and size,
// whatever the map is centred on. world_entry.py's player two tiles wide (--size 2) at the start
// tile (3200, 3200) stands on that tile's north-east corner, 3201 x 512 on both axes; at the
// centre (dx = dy = 0) the click's tile is trunc((3201 x 512 - 256) / 512) = 3200 on both
// axes, while the camera, and the map with it, looks at world.py's LOOK_TILE (3201, 3207). The
// walk goes out as the minimap's packet 115: x 3200 (0C 80) as a short with 128 added to its low
// byte (0C 00), the Control byte 00, z the same (0C 00).
TEST_F(StandardWorldWalkClick, AMinimapClickWalksFromTheLargePlayersOwnTile)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_largeScript, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    MinimapModule* minimap = WalkAccess::Minimap(*app);
    Minimenu* menu = app->GetMinimenu();
    GameClient* client = app->GetGameClient();
    ASSERT_NE(minimap, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return minimap->Renderer() != nullptr; }, 600)) << "the minimap never draws";
    MinimapClickPlayer local;
    ASSERT_TRUE(FramesUntil([&] { return app->ComponentMinimapPlayer(local) && local.size == 2; }, 600))
        << "the local player is never two tiles wide: " << local.size;
    EXPECT_EQ(int32_t(local.x), 3201 * 512);
    EXPECT_EQ(int32_t(local.z), 3201 * 512);
    EXPECT_GT(std::abs(look.z - local.z), 4.0f * 512.0f) << "the map's centre is away from the player";

    const std::vector<int32_t> rect = MinimapRectangle();
    ASSERT_EQ(rect.size(), 4u);
    const float cx = float(rect[0] + rect[2] / 2), cy = float(rect[1] + rect[3] / 2);
    client->mouse.OnMove(cx, cy);
    const MinimenuEntry* walk = nullptr;
    ASSERT_TRUE(FramesUntil(
        [&] {
            walk = nullptr;
            for (const auto& entry : menu->Entries())
                if (entry != nullptr && entry->m_verb == "Walk here" && entry->m_args[1] == 1) walk = entry.get();
            return walk != nullptr;
        },
        300))
        << Dump();
    EXPECT_EQ(walk->m_args[2], 3200);
    EXPECT_EQ(walk->m_args[3], 3200);

    client->mouse.OnLeftDown(cx, cy);
    client->mouse.OnLeftUp(cx, cy);
    const std::string sent = "world recv 115 18 0C00000C00";
    EXPECT_TRUE(FramesUntil(
        [&] {
            for (const std::string& line : game.LogLines())
                if (line.rfind(sent, 0) == 0) return true;
            return false;
        },
        300))
        << sent << "\n"
        << Dump();
}

// The minimap the main interface draws takes the size of elements without one of their own from
// the defaults record (opcode 21, 100 in the standard set's group 3), not 0, which would draw such
// elements at no size at all.
TEST_F(StandardWorldWalkClick, TheMinimapTakesTheDefaultsElementSize)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    MinimapModule* minimap = WalkAccess::Minimap(*app);
    ASSERT_NE(minimap, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return minimap->Renderer() != nullptr; }, 600)) << "the minimap never draws";
    EXPECT_EQ(minimap->Renderer()->DefaultElementSize(), 100);
}

// The "DrawDistance" setting reaches the world the player stands in: levels 0 to 3 give the
// current scene's distance band 0, 1, 2 and 4 at once (the band its square window and detail
// levels follow) and ask the scene to re-evaluate every square.
TEST_F(StandardWorldWalkClick, TheDrawDistanceSettingReachesTheCurrentScene)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    WorldManager* worlds = app->GetWorldManager();
    ASSERT_NE(worlds, nullptr);
    ASSERT_TRUE(worlds->HasCurrentScene());
    WorldScene* scene = worlds->CurrentScene();
    Preferences* prefs = app->GetPreferences();
    ASSERT_NE(prefs, nullptr);
    SceneRenderer& renderer = *app->GetSceneRenderer();
    const FourLevel kept = prefs->DrawDistance.m_value;
    struct Case {
        int32_t level;
        uint8_t band;
    };
    for (const Case c : {Case{3, 4}, Case{0, 0}, Case{2, 2}, Case{1, 1}}) {
        scene->refreshAllSquares = false;
        prefs->DrawDistance.SetValue(FourLevel(c.level), renderer, renderer.EffectBlocks());
        EXPECT_EQ(int32_t(scene->distanceBands.CurrentBand()), int32_t(c.band)) << "level " << c.level;
        EXPECT_TRUE(scene->refreshAllSquares) << "level " << c.level;
    }
    prefs->DrawDistance.SetValue(kept, renderer, renderer.EffectBlocks());
}

// Server packet 0 colours a range of an interface's components, and the scripts read a
// component's colour back with instruction 1658. After the world-entry report the server colours
// the main interface's crate model component (interfaces.py's MAIN_OBJECT) 0x123456; the
// instruction then reads that from it and 0 from the component before it, which the packet left.
TEST_F(StandardWorldWalkClick, TheServersComponentColourIsWhatTheScriptsReadBack)
{
    const int32_t packed = MainObjectComponent();
    const int32_t iface = packed >> 16, index = packed & 0xFFFF;
    ASSERT_GT(index, 0);
    std::string script = s_script;
    const size_t waits = script.find("\nwait 60000\n");
    ASSERT_NE(waits, std::string::npos) << script;
    script.insert(waits + 1, "wait-packet 59\nui 0 " + std::to_string(iface) + " " + std::to_string(index) + " " +
                                 std::to_string(index + 1) + " 18 52 86\n");
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, script, s_dir));
    const auto colourOf = [&](int32_t id) {
        const std::vector<int32_t> ints = RunScript("push_int " + std::to_string(id) + "\nop 1658\nreturn\n").ints;
        return ints.size() == 1 ? ints[0] : -1;
    };
    EXPECT_TRUE(FramesUntil([&] { return colourOf(packed) == 0x123456; }, 600))
        << "read " << colourOf(packed) << Dump();
    EXPECT_EQ(colourOf(packed - 1), 0);
}

// Each frame applies the cursor the interfaces ask for: with the pointer over the interface and
// neither the option menu nor target mode asking, the scripts' default cursor (instruction 1679).
// Instruction 1267 reads back the cursor shown: the standard content's cursor type 1
// (content.py: sprite 33) once its sprite has loaded.
TEST_F(StandardWorldWalkClick, TheScriptsReadTheCursorTheFrameShows)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    GameClient* client = app->GetGameClient();
    ASSERT_NE(client, nullptr);
    client->mouse.OnMove(40.0f, 40.0f);
    const auto shown = [&] {
        const std::vector<int32_t> ints = RunScript("op 1267\nreturn\n").ints;
        return ints.size() == 1 ? ints[0] : -2;
    };
    EXPECT_TRUE(RunScript("push_int 1\npush_int 1\nop 1679\nreturn\n").ints.empty());
    ASSERT_TRUE(FramesUntil([&] { return shown() == 1; }, 300)) << "read " << shown();
    EXPECT_EQ(app->GetInterfaceManager()->CurrentCursor(), 1);
    // Switching custom cursors off puts the system cursor back at once (its change callback),
    // before the next frame; switched on again, the frames show the default cursor again.
    Preferences* prefs = app->GetPreferences();
    ASSERT_NE(prefs, nullptr);
    SceneRenderer& renderer = *app->GetSceneRenderer();
    prefs->CustomCursors.SetValue(OnOffLevel(0), renderer, renderer.EffectBlocks());
    EXPECT_EQ(shown(), -1);
    prefs->CustomCursors.SetValue(OnOffLevel(1), renderer, renderer.EffectBlocks());
    EXPECT_TRUE(FramesUntil([&] { return shown() == 1; }, 300)) << "read " << shown();
}

// What the renderer's post chain sees while it runs: the ambient-occlusion mode and level and the
// image the pass draws into ("SSAO" for the world, "ModelSpriteSSAO_..." for an interface model).
class OcclusionProbe final : public PostEffect {
public:
    struct Seen {
        std::string target;
        uint32_t mode = 0;
        int32_t level = 0;
    };
    explicit OcclusionProbe(SceneRenderer& renderer) : m_renderer(renderer) { m_enabled = 1; }
    void Render(DeferredRenderContext_OGL&, RenderTarget_OGL*, Texture_OGL*, Texture_OGL*, const Viewport&,
                PostProcessChain&) override
    {
        if (!recording) return;
        const RenderTargetHandle& target = m_renderer.AmbientOcclusionPass().ssaoTarget;
        seen.push_back({target ? target->GetName() : "", SsaoMode.load(), m_renderer.ambientOcclusionLevel});
    }
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override {}
    std::vector<Seen> seen;
    bool recording = true;

private:
    SceneRenderer& m_renderer;
};

// On a device without texture barriers the "AmbientOcclusion" setting stops at 1, and the main
// interface's crate model, rendered with occlusion while the setting is on, draws at that level
// too: the interface's model sprite and the world take one device limit.
TEST_F(StandardWorldWalkClick, AnInterfaceModelsOcclusionStaysAtTheSettingsDeviceLimit)
{
    bool barrier = true;
    afterWindow = [&] {
        RenderDevice_OGL* device = GetRenderDevice();
        ASSERT_NE(device, nullptr);
        barrier = device->m_hasTextureBarrier;
        device->m_hasTextureBarrier = false;
    };
    struct Restore {
        bool& barrier;
        ~Restore()
        {
            if (RenderDevice_OGL* device = GetRenderDevice()) device->m_hasTextureBarrier = barrier;
        }
    } restore{barrier};
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Preferences* prefs = app->GetPreferences();
    ASSERT_NE(prefs, nullptr);
    SceneRenderer& renderer = *app->GetSceneRenderer();
    ASSERT_EQ(int32_t(prefs->AmbientOcclusion.m_max), 1) << "the device's SSAO block is not available";

    prefs->AmbientOcclusion.SetValue(AmbientOcclusionLevel(2), renderer, renderer.EffectBlocks());
    EXPECT_EQ(int32_t(prefs->AmbientOcclusion.GetValue()), 1);
    auto probe = std::make_shared<OcclusionProbe>(renderer);
    renderer.PostChain().AddEffect(probe);
    const auto sprite = [&]() -> const OcclusionProbe::Seen* {
        for (const OcclusionProbe::Seen& s : probe->seen)
            if (s.target.rfind("ModelSpriteSSAO_", 0) == 0) return &s;
        return nullptr;
    };
    const bool drawn = FramesUntil([&] { return sprite() != nullptr; }, 600);
    std::vector<OcclusionProbe::Seen> seen = probe->seen;
    probe->recording = false;
    prefs->AmbientOcclusion.SetValue(AmbientOcclusionLevel(0), renderer, renderer.EffectBlocks());
    ASSERT_TRUE(drawn) << "the crate's model never rendered with occlusion";
    for (const OcclusionProbe::Seen& s : seen) {
        SCOPED_TRACE(s.target);
        EXPECT_EQ(s.mode, 1u);
        EXPECT_EQ(s.level, 1);
    }
}

// The draw-distance setting moves the fog with the camera's effective view distance over the
// current scene (1024 + the band's threshold), not with the camera's own view distance. The
// standard environment has no fog range (its fog end lies beyond every distance, start offset
// 0), so the fog end is that distance d and
// its start d (256 - 0.017246025 x 1024) / 256; values worked out by hand from the thresholds
// 16384, 32768, 49152, 65536 (band 4 reads the fifth, 65536).
TEST_F(StandardWorldWalkClick, TheDrawDistanceFogFollowsTheEffectiveViewDistance)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    WorldManager* worlds = app->GetWorldManager();
    ASSERT_NE(worlds, nullptr);
    ASSERT_TRUE(worlds->HasCurrentScene());
    WorldScene* scene = worlds->CurrentScene();
    ASSERT_TRUE(scene->currentEnvironment != nullptr);
    ASSERT_GT(scene->currentEnvironment->rangeValues[0], 66560.0f);
    ASSERT_EQ(scene->currentEnvironment->integerA, 0);
    Preferences* prefs = app->GetPreferences();
    ASSERT_NE(prefs, nullptr);
    SceneRenderer& renderer = *app->GetSceneRenderer();
    EffectBlockSet& effects = renderer.EffectBlocks();
    ASSERT_TRUE(effects.ActiveMask().Test(EFFECT_FOG_DISTANCE));
    auto* fog = dynamic_cast<DistanceFog*>(&effects.GetBlock(EFFECT_FOG_DISTANCE));
    ASSERT_NE(fog, nullptr);
    const FourLevel kept = prefs->DrawDistance.m_value;
    struct Case {
        int32_t level;
        float fogStart;
        float fogEnd;
    };
    for (const Case c : {Case{3, 61968.418f, 66560.0f}, Case{0, 16207.125f, 17408.0f}, Case{2, 46714.654f, 50176.0f},
                         Case{1, 31460.889f, 33792.0f}}) {
        prefs->DrawDistance.SetValue(FourLevel(c.level), renderer, effects);
        EXPECT_NEAR(fog->m_evaluatedDistances[0], c.fogStart, 0.05f) << "level " << c.level;
        EXPECT_NEAR(fog->m_evaluatedDistances[1], c.fogEnd, 0.05f) << "level " << c.level;
    }
    prefs->DrawDistance.SetValue(kept, renderer, effects);
}

// The minimap's element transforms read the player's variables: the renderer the main
// interface's minimap makes holds the client's variable store and definitions.
TEST_F(StandardWorldWalkClick, TheMinimapsElementTransformsReadThePlayersVariables)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    MinimapModule* minimap = WalkAccess::Minimap(*app);
    ASSERT_NE(minimap, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return minimap->Renderer() != nullptr; }, 600)) << "the minimap never draws";
    EXPECT_EQ(minimap->Renderer()->Variables(), static_cast<VarDomain*>(&app->GetVariableStore()));
    EXPECT_EQ(minimap->Renderer()->VariableDefinitions(),
              static_cast<MapVarDefinitions*>(app->GetDefinitionManager()));
}

// A scenery change the server sends reaches the minimap the main interface draws: the loc add of
// a type the content lacks, on a square of the minimap's window, is looked up and dropped there
// (the minimap counts it), rather than never told.
TEST_F(StandardWorldWalkClick, ASceneryChangeReachesTheMinimap)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_changeScript, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    MinimapModule* minimap = WalkAccess::Minimap(*app);
    ASSERT_NE(minimap, nullptr);
    const auto windowed = [&] {
        MinimapRenderer* r = minimap->Renderer();
        return r != nullptr && !(r->Pending().empty() && r->Finished().empty());
    };
    ASSERT_TRUE(FramesUntil(windowed, 600)) << "the minimap never lays out its squares";
    ASSERT_EQ(minimap->Renderer()->DroppedLocChanges(), 0u);
    // The walk packet lets the server send the change.
    ASSERT_NO_FATAL_FAILURE(WalkByTheMenu(ExpectedWalk(s_dir, kWidth / 2, kHeight / 2)));
    EXPECT_TRUE(FramesUntil([&] { return minimap->Renderer()->DroppedLocChanges() == 1u; }, 600))
        << "dropped " << minimap->Renderer()->DroppedLocChanges() << ", waiting "
        << minimap->Renderer()->PendingLocChanges().size() << "\n"
        << Dump();
}

// The frame gives the console the defaults' console font (opcode 24), not the first font face
// that happens to be ready and not the default font of slot 1 (that one is for the input line).
TEST_F(StandardWorldWalkClick, TheConsoleDrawsWithTheDefaultsConsoleFont)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    GameConsole* console = app->GetGameConsole();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return console->HasFont(); }, 600)) << "the console never gets a font";
    const std::shared_ptr<Font> font = console->CurrentFont();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->Face(), nullptr);
    DefinitionManager* definitions = app->GetDefinitionManager();
    ASSERT_NE(definitions, nullptr);
    std::shared_ptr<FontFace> consoleFace, slotFace;
    for (const auto& [id, face] : definitions->Fonts()) {
        if (id == kConsoleFontId) consoleFace = face;
        if (id == kDefaultSlotFontId) slotFace = face;
    }
    ASSERT_NE(consoleFace, nullptr);
    ASSERT_NE(slotFace, nullptr);
    EXPECT_EQ(font->Face().get(), consoleFace.get()) << "font " << font->Face()->FontId();
    EXPECT_NE(font->Face().get(), slotFace.get());
    EXPECT_EQ(console->LineHeight(), int32_t(consoleFace->Ascent()) + int32_t(consoleFace->Descent()));
}

// An icon worn by the local player renders with the local player's looks (the appearance the
// world-entry packets gave it): the client hands its appearance to the icon render, and the
// icon's key carries bit 20; the same object not worn keeps bit 20 clear.
TEST_F(StandardWorldWalkClick, AWornIconRendersInTheLocalPlayersLook)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const LocalPlayerState* local = app->GetLocalPlayerState();
    ASSERT_NE(local, nullptr);
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    std::shared_ptr<PlayerEntity> player;
    ASSERT_TRUE(FramesUntil(
        [&] {
            player = std::dynamic_pointer_cast<PlayerEntity>(local->entity);
            if (player == nullptr && local->playerIndex >= 0) player = players->Get(local->playerIndex);
            return player != nullptr && player->appearance != nullptr;
        },
        600))
        << "the local player has no looks";
    ObjectIconServices reach;
    ASSERT_TRUE(app->ComponentIconServices(reach));
    ASSERT_NE(reach.appearance, nullptr);
    EXPECT_EQ(reach.appearance, player->appearance->objectModelCache.get());

    GraphicComponent worn(app.get(), 0), plain(app.get(), 0);
    for (GraphicComponent* g : {&worn, &plain}) {
        g->client = app.get();
        g->SetObjectId(kCrate);
        g->SetObjectCount(1);
    }
    worn.sprite.wornByLocalPlayer = 1;
    const ArchiveStatus* wornStatus = ArchiveStatus::Pending;
    const ArchiveStatus* plainStatus = ArchiveStatus::Pending;
    ASSERT_TRUE(FramesUntil(
        [&] {
            if (wornStatus != ArchiveStatus::Ready) wornStatus = worn.RenderObjectIcon();
            if (plainStatus != ArchiveStatus::Ready) plainStatus = plain.RenderObjectIcon();
            return wornStatus == ArchiveStatus::Ready && plainStatus == ArchiveStatus::Ready;
        },
        600))
        << "the icons never render: worn " << (wornStatus == ArchiveStatus::Ready) << " plain "
        << (plainStatus == ArchiveStatus::Ready) << " missing " << (wornStatus == ArchiveStatus::Missing) << " "
        << (plainStatus == ArchiveStatus::Missing);
    ASSERT_NE(worn.sprite.cachedKey, ObjectSprite::kNoKey);
    EXPECT_EQ((worn.sprite.cachedKey >> 20) & 1, 1) << std::hex << worn.sprite.cachedKey;
    EXPECT_EQ((plain.sprite.cachedKey >> 20) & 1, 0) << std::hex << plain.sprite.cachedKey;
    EXPECT_EQ(worn.sprite.cachedKey & 0x1FFFF, kCrate);
}

// Item icons show their count: a script makes two graphic children in an empty container of the
// main interface, the crate with 5000 (the count text "5000" in the defaults' first colour,
// yellow, over the icon's top left) and the crate with 1 (no text: one of an object that does
// not stack); the frame shows yellow text pixels over the first and none over the second.
TEST_F(StandardWorldWalkClick, AnItemIconShowsItsCount)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const std::vector<int32_t> parent = WorldMapParent();
    ASSERT_EQ(parent.size(), 5u);
    const auto child = [&](int32_t index, int32_t count, int32_t x) {
        const std::string i = std::to_string(index);
        return "push_int " + std::to_string(parent[0]) + "\npush_int 5\npush_int " + i + "\nop 654\npush_int " +
               std::to_string(kCrate) + "\npush_int " + std::to_string(count) +
               "\nop 869\npush_int 36\npush_int 32\npush_int 0\npush_int 0\nop 1435\npush_int " + std::to_string(x) +
               "\npush_int 0\npush_int 0\npush_int 0\nop 461\n";
    };
    EXPECT_TRUE(RunScript(child(0, 5000, 0) + child(1, 1, 100) + "return\n").ints.empty());
    // Yellow: the count's colour 0xFFFF00, anti-aliased edges left out.
    const auto yellow = [&](const std::vector<uint8_t>& rgba, int32_t x0) {
        int32_t n = 0;
        for (int32_t y = parent[2]; y < parent[2] + 32; ++y)
            for (int32_t x = parent[1] + x0; x < parent[1] + x0 + 36; ++x) {
                const uint32_t p = Pixel(rgba, x, y);
                if ((p >> 16) > 0xD0 && ((p >> 8) & 0xFF) > 0xD0 && (p & 0xFF) < 0x60) ++n;
            }
        return n;
    };
    std::vector<uint8_t> frame;
    int32_t counted = 0, single = 0;
    EXPECT_TRUE(FramesUntil(
        [&] {
            frame = CaptureFrame();
            if (frame.empty()) return false;
            counted = yellow(frame, 0);
            single = yellow(frame, 100);
            return counted >= 15;
        },
        600))
        << "yellow pixels over the icon of 5000: " << counted << "\n"
        << Dump();
    EXPECT_EQ(single, 0) << "no count over the icon of 1";
}

// With the defaults naming font 3 as the console font (the standard set with that one value
// changed, packed here), the console takes font 3, not the first ready font face, font 0.
TEST_F(StandardWorldWalkClick, TheConsoleTakesTheDefaultsFontOverTheFirstReadyFace)
{
    int status = -1;
    const std::string manifest = s_dir + "/console-font.json", set = s_dir + "/console-font";
    std::string out = Shell("/usr/bin/python3 -B " + std::string(MRV_SOURCE_DIR) +
                                "/client/app/tests/console_font_content.py " + MRV_CONTENT_STANDARD_DIR + " " +
                                std::to_string(kOtherConsoleFontId) + " " + manifest + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0) << out;
    out = Shell("rm -rf '" + set + "'; " + std::string(MRV_CONTENTPACK) + " --manifest " + manifest + " --key " +
                    MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + set + " 2>&1",
                &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NO_FATAL_FAILURE(EnterWorld(set, s_script, s_dir));
    GameConsole* console = app->GetGameConsole();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return console->HasFont(); }, 600)) << "the console never gets a font";
    std::shared_ptr<FontFace> chosen, first;
    for (const auto& [id, face] : app->GetDefinitionManager()->Fonts()) {
        if (id == kOtherConsoleFontId) chosen = face;
        if (id == kConsoleFontId) first = face;
    }
    ASSERT_NE(chosen, nullptr);
    const std::shared_ptr<Font> font = console->CurrentFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Face().get(), chosen.get()) << "font " << font->Face()->FontId();
    // The first ready face of the font list (the lowest id of a FreeType face with glyphs) is
    // font 0, which the console passed over.
    std::shared_ptr<FontFace> firstReady;
    for (const auto& [id, face] : app->GetDefinitionManager()->Fonts()) {
        if (face != nullptr && face->Type() == FontFace::kFreeTypeFont && face->HasTypeface() && face->AtlasWidth() > 0) {
            firstReady = face;
            break;
        }
    }
    EXPECT_EQ(firstReady.get(), first.get()) << "the first ready face";
    EXPECT_EQ(console->LineHeight(), int32_t(chosen->Ascent()) + int32_t(chosen->Descent()));
}

}  // namespace
}  // namespace mrv
