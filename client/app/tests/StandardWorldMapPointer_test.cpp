// The world map's pointer state in the running client over the standard world with the main
// interface, the map opened by the main interface's own open script and worked with the
// client's mouse:
// - while the map is pressed or dragged the option menu holds a click back: a press on the map
//   runs the world's default entry ("Walk here", packet 117 at the game server) only when it is
//   released without a drag, and a drag drops it;
// - a mouse-blocking component over the map (its close button) ends a drag: the map stops
//   following the pointer once the pointer is over the button;
// - a press on the map with Control held and rights (the world reply's rights byte is 3) prints
//   the place as the console's tele line and sends no map walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/dev/console/GameConsole.h"
#include "client/scene/MapModules.h"
#include "client/script/ScriptSystem.h"
#include "client/ui/menu/Minimenu.h"
#include "client/worldmap/WorldMapView.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct MapPointerTag {};
}  // namespace

template <>
class ClientAppTestAccessT<MapPointerTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using MapAccess = ClientAppTestAccessT<MapPointerTag>;

// interfaces.py's layout at 1280 x 720: the world-map component over (460, 90, 580, 540), its
// close button at (952, 98, 80, 28).
constexpr int32_t kMapX = 460, kMapY = 90, kMapWidth = 580, kMapHeight = 540;
constexpr int32_t kCloseX = 952, kCloseY = 98, kCloseWidth = 80, kCloseHeight = 28;

class StandardWorldMapPointer : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_mappointer", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
        // The open script's operands and the two rectangles, from interfaces.py.
        int status = -1;
        const std::string out = test::RunCommand(
            "/usr/bin/python3 -B -c \"import sys; sys.path.insert(0, '" + std::string(MRV_SOURCE_DIR) +
                "/tools/contentpack/standard'); sys.path.insert(0, '" + MRV_SOURCE_DIR +
                "/tools/contentpack/world'); import interfaces as ui; c = ui.SCRIPT_CONSTANTS; "
                "print(c['WORLD_MAP_PARENT'], c['WORLD_MAP_INTERFACE'], c['WORLD_MAP_ID'], c['WORLD_MAP_CENTRE']); "
                "x, y, w, h = ui.world_map_rect(); print(x, y, w, h); "
                "bx, by, bw, bh = ui.layout(ui.WORLD_MAP_COMPONENTS, w, h)[ui.WORLD_MAP_CLOSE]; "
                "print(x + bx, y + by, bw, bh)\" 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream in(out);
        int64_t parent = 0, iface = 0, map = 0, centre = 0;
        ASSERT_TRUE(in >> parent >> iface >> map >> centre) << out;
        int32_t rects[8] = {};
        for (int32_t& v : rects) ASSERT_TRUE(in >> v) << out;
        ASSERT_EQ(std::vector<int32_t>(rects, rects + 8),
                  (std::vector<int32_t>{kMapX, kMapY, kMapWidth, kMapHeight, kCloseX, kCloseY, kCloseWidth,
                                        kCloseHeight}))
            << out;
        s_open = "push_int " + std::to_string(parent) + "\npush_int " + std::to_string(iface) +
                 "\nopen_script_interface\npush_int " + std::to_string(map) + "\npush_int " +
                 std::to_string(int32_t(centre)) + "\nworld_map_set_map_and_centre\nreturn\n";
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // In the world with the map open and loaded.
    void OpenMap()
    {
        ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
        EXPECT_TRUE(test::RunWorldScript(MapAccess::Scripts(*app), m_assembled, s_open).ints.empty());
        ASSERT_TRUE(FramesUntil([&] { return View() != nullptr && View()->loadState == WorldMapView::kLoaded; }, 2500))
            << "the map never loaded";
        // The view eases to its centre; the drags start from where it rests.
        int32_t previousScrollX = -2, previousScrollZ = -2;
        ASSERT_TRUE(FramesUntil([&] {
            const bool still = View()->scrollX == previousScrollX && View()->scrollZ == previousScrollZ;
            previousScrollX = View()->scrollX;
            previousScrollZ = View()->scrollZ;
            return still;
        }, 600));
    }
    WorldMapView* View() const
    {
        WorldMapModule* module = app->GetWorldMapModule();
        return module != nullptr ? module->View() : nullptr;
    }
    MouseCapture& Mouse() { return app->GetGameClient()->mouse; }
    void MoveTo(int32_t x, int32_t y, int32_t frames = 3)
    {
        Mouse().OnMove(float(x), float(y));
        for (int i = 0; i < frames; ++i) Frame();
    }
    size_t Count(const std::string& prefix) const
    {
        const std::vector<std::string> lines = game.LogLines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    // The drag's scroll for the pointer at (mx, my), the press having been at (px, py) over the
    // scroll (sx, sz) at the view's zoom: f = 1 / (ceil(zoom x 4) x 0.125); x = sx +
    // floor((px - mx) f), z = sz - floor((py - my) f), each kept inside the map.
    std::pair<int32_t, int32_t> Dragged(int32_t sx, int32_t sz, int32_t px, int32_t py, int32_t mx, int32_t my) const
    {
        const double f = 1.0 / (std::ceil(double(View()->zoom) * 4.0) * 0.125);
        const int32_t x = sx + int32_t(std::floor(double(px - mx) * f));
        const int32_t z = sz - int32_t(std::floor(double(py - my) * f));
        return {std::clamp(x, 0, std::max(0, View()->extentX - 1)), std::clamp(z, 0, std::max(0, View()->extentZ - 1))};
    }
    // The last packet opcode's payload bytes as the server logged them ("world recv OP LEN HEX").
    std::string LastPayload(const std::string& prefix) const
    {
        std::string last;
        for (const std::string& line : game.LogLines())
            if (line.rfind(prefix, 0) == 0) last = line.substr(line.rfind(' ') + 1);
        return last;
    }
    bool ConsoleHas(const std::string& text) const
    {
        for (const ConsoleLine& line : app->GetGameConsole()->CopyOutput())
            if (line.text == text) return true;
        return false;
    }
    size_t TeleLines() const
    {
        size_t n = 0;
        for (const ConsoleLine& line : app->GetGameConsole()->CopyOutput()) n += line.text.rfind("tele ", 0) == 0;
        return n;
    }
    std::pair<int32_t, int32_t> Scroll() const { return {View()->scrollX, View()->scrollZ}; }

    std::map<std::string, std::string> m_assembled;
    static inline std::string s_dir, s_script, s_open;
};

TEST_F(StandardWorldMapPointer, APressOnTheMapHoldsTheWorldsClickUntilItsReleaseAndADragDropsIt)
{
    ASSERT_NO_FATAL_FAILURE(OpenMap());
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    const int32_t px = 700, py = 400;
    MoveTo(px, py);
    ASSERT_NE(menu->DefaultEntry(), nullptr) << "no default entry over the map";
    const size_t walks = Count("world recv 117 "), mapWalks = Count("world recv 102 ");

    // Pressed and dragged 40 units left: the map follows, the walk waits, and the release after
    // the drag drops it; the map's own walk to the pressed place goes out.
    const std::pair<int32_t, int32_t> start = Scroll();
    Mouse().OnLeftDown(float(px), float(py));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(menu->PendingAction(), 1) << "the click waits for the release";
    MoveTo(px - 40, py);
    EXPECT_EQ(Scroll(), Dragged(start.first, start.second, px, py, px - 40, py));
    Mouse().OnLeftUp(float(px - 40), float(py));
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(menu->PendingAction(), 0);
    EXPECT_EQ(Count("world recv 117 "), walks) << Dump();
    EXPECT_TRUE(FramesUntil([&] { return Count("world recv 102 ") == mapWalks + 1; }, 60)) << Dump();

    // Pressed and released in place: the walk runs at the release.
    MoveTo(px, py);
    Mouse().OnLeftDown(float(px), float(py));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Count("world recv 117 "), walks) << "not at the press";
    Mouse().OnLeftUp(float(px), float(py));
    EXPECT_TRUE(FramesUntil([&] { return Count("world recv 117 ") == walks + 1; }, 60)) << Dump();
}

TEST_F(StandardWorldMapPointer, TheCloseButtonUnderTheDraggingPointerEndsTheDrag)
{
    ASSERT_NO_FATAL_FAILURE(OpenMap());
    // Pressed at (700, 200), dragged right to (900, 110) and on over the close button to
    // (980, 110) and (1010, 115).
    const int32_t px = 700, py = 200;
    MoveTo(px, py);
    const std::pair<int32_t, int32_t> start = Scroll();
    Mouse().OnLeftDown(float(px), float(py));
    for (int i = 0; i < 3; ++i) Frame();
    MoveTo(900, 110);
    EXPECT_EQ(Scroll(), Dragged(start.first, start.second, px, py, 900, 110));
    // The map, walked before the button, takes the first position over it; the button then ends
    // the drag, and the map stays there while the pointer goes on.
    MoveTo(980, 110, 1);
    const std::pair<int32_t, int32_t> onButton = Dragged(start.first, start.second, px, py, 980, 110);
    EXPECT_EQ(Scroll(), onButton);
    MoveTo(1010, 115);
    EXPECT_EQ(Scroll(), onButton) << "the drag goes on under the button";
    // Back over the map with the button still held: no drag without a new press.
    MoveTo(800, 300);
    EXPECT_EQ(Scroll(), onButton);
    Mouse().OnLeftUp(800.0f, 300.0f);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Scroll(), onButton);
}

TEST_F(StandardWorldMapPointer, AControlPressWithRightsPrintsTheTeleLineAndSendsNoWalk)
{
    ASSERT_NO_FATAL_FAILURE(OpenMap());
    ASSERT_NE(app->GetGameConsole(), nullptr);
    const int32_t px = 700, py = 400;
    MoveTo(px, py);
    const size_t mapWalks = Count("world recv 102 ");
    const size_t teles = TeleLines();

    // Control (key 59) held: the tele line, no walk packet.
    KeyboardCapture& keys = app->GetGameClient()->keyboard;
    keys.OnKeyDown(59);
    for (int i = 0; i < 3; ++i) Frame();
    Mouse().OnLeftDown(float(px), float(py));
    for (int i = 0; i < 3; ++i) Frame();
    Mouse().OnLeftUp(float(px), float(py));
    for (int i = 0; i < 30; ++i) Frame();
    keys.OnKeyUp(59);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(TeleLines(), teles + 1) << Dump();
    EXPECT_EQ(Count("world recv 102 "), mapWalks) << "a walk went out with Control held";

    // The same press without Control sends the walk to that place: its value (level << 28 |
    // x << 14 | z, low byte first) is the place the tele line named (level, x / 64, z / 64,
    // x % 64, z % 64).
    Mouse().OnLeftDown(float(px), float(py));
    for (int i = 0; i < 3; ++i) Frame();
    Mouse().OnLeftUp(float(px), float(py));
    ASSERT_TRUE(FramesUntil([&] { return Count("world recv 102 ") == mapWalks + 1; }, 60)) << Dump();
    const std::string hex = LastPayload("world recv 102 ");
    ASSERT_EQ(hex.size(), 8u) << hex;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(std::stoul(hex.substr(size_t(i) * 2, 2), nullptr, 16)) << (8 * i);
    const uint32_t level = value >> 28, x = (value >> 14) & 0x3FFF, z = value & 0x3FFF;
    const std::string tele = "tele " + std::to_string(level) + "," + std::to_string(x / 64) + "," +
                             std::to_string(z / 64) + "," + std::to_string(x % 64) + "," + std::to_string(z % 64);
    EXPECT_TRUE(ConsoleHas(tele)) << tele;
    EXPECT_EQ(TeleLines(), teles + 1) << "a tele line without Control";
}

}  // namespace
}  // namespace mrv
