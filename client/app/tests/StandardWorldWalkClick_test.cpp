// The walk by the option menu in the running client over the standard world with the main
// interface: a right click at the world view's centre opens the plain box with "Walk here" and
// "Cancel", a left click on its top row sends the walk packet to the loopback game server, and
// the walk's click cross starts at the click and the ground marker stands on the walk's tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/scene/entities/MarkerEntityList.h"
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
};

namespace {

using WalkAccess = ClientAppTestAccessT<WalkClickTag>;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// The standard set's menu font: font 0, DejaVu Sans at 12 pixels (content.py's FONTS).
constexpr const char* kMenuFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kMenuFontSize = 12;

std::string Shell(const std::string& command, int* status) { return test::RunCommand(command, status); }

// The text tests' python measure (FreeType, apart from the client) of the menu font: its ascent
// and descent and the widths of the texts.
struct Measured {
    int32_t ascent = 0, descent = 0;
    std::vector<int32_t> widths;
};

Measured MeasureMenuTexts(const std::string& dir, const std::vector<std::string>& texts)
{
    Measured m;
    const std::string script = std::string(MRV_SOURCE_DIR) + "/client/ui/text/tests/text_expected.py";
    const std::string table = dir + "/menu12.txt";
    int status = -1;
    std::string out = Shell("/usr/bin/python3 -B " + script + " freetype " + kMenuFontFile + " " +
                              std::to_string(kMenuFontSize) + " " + table + " " + dir + "/menu12.rgba 2>&1",
                          &status);
    EXPECT_EQ(status, 0) << out;
    {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string key;
            s >> key;
            if (key == "line") s >> m.ascent >> m.descent;
        }
    }
    {
        std::ofstream cases(dir + "/menu_cases.txt");
        for (const std::string& t : texts) {
            std::string hex;
            char b[3];
            for (unsigned char c : t) {
                std::snprintf(b, sizeof b, "%02x", c);
                hex += b;
            }
            cases << "measure 0 0 -1 0 0 0 " << hex << "\n";
        }
    }
    out = Shell("/usr/bin/python3 -B " + script + " layout " + table + " " + dir + "/menu_cases.txt " + dir +
                  "/menu_widths.txt 2>&1",
              &status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(dir + "/menu_widths.txt");
    for (int32_t w; in >> w;) m.widths.push_back(w);
    return m;
}

class StandardWorldWalkClick : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_walkclick", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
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

    // The ground tile menu_tiles.py puts under a window pixel (the world test's camera model).
    static std::pair<int32_t, int32_t> PythonTile(int32_t x, int32_t y)
    {
        int status = -1;
        const std::string out = Shell("python3 " + std::string(MRV_SOURCE_DIR) + "/client/app/tests/menu_tiles.py " +
                                        std::to_string(x) + "," + std::to_string(y),
                                    &status);
        std::istringstream in(out);
        int32_t px = 0, py = 0;
        std::pair<int32_t, int32_t> tile{-1, -1};
        in >> px >> py >> tile.first >> tile.second;
        EXPECT_EQ(status, 0) << out;
        return tile;
    }

    static std::string s_dir, s_script;
};

std::string StandardWorldWalkClick::s_dir, StandardWorldWalkClick::s_script;

// The plain box opens at the press: width = the widest of "Choose Option", "Walk here" and
// "Cancel" + 18, x = 640 - width / 2, y = 360, height = title (ascent + 6) + two rows of
// ascent + descent. Its top row is the walk entry; a click there sends packet 117 with the tile
// menu_tiles.py names at the centre as x (short, low byte + 128), the Control byte 0 and z (the
// same form), starts the walk's cross (kind 1) at the click and sets the ground marker, with the model a script chose, on that tile's centre.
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
    const int32_t cx = kWidth / 2, cy = kHeight / 2;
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

    const Measured m = MeasureMenuTexts(s_dir, {"Choose Option", "Walk here", "Cancel"});
    ASSERT_EQ(m.widths.size(), 3u);
    ASSERT_GT(m.ascent, 0);
    const int32_t w = *std::max_element(m.widths.begin(), m.widths.end()) + 18;
    const int32_t T = m.ascent + 6, R = m.ascent + m.descent;
    const Minimenu::Box box = menu->MainBox();
    EXPECT_EQ(box.x, cx - w / 2);
    EXPECT_EQ(box.y, cy);
    EXPECT_EQ(box.width, w);
    EXPECT_EQ(box.height, T + 2 * R);

    std::vector<uint8_t> frame = CaptureFrame();
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(Pixel(frame, box.x, box.y + box.height - 1), 0x5D5447u);
    EXPECT_EQ(Pixel(frame, box.x + 2, box.y + 2), 0x000000u) << "the title band";
    // Both rows show white text inside the outline (no row is under the mouse on the band).
    EXPECT_GT(WhiteIn(frame, box.x + 2, box.x + box.width - 2, box.y + T, box.y + T + R), 10) << "Walk here";
    EXPECT_GT(WhiteIn(frame, box.x + 2, box.x + box.width - 2, box.y + T + R, box.y + T + 2 * R), 10) << "Cancel";

    // A left click on the top row, the cross's frames held for 100 ticks each (the script
    // setting of 1528) while it is checked.
    SetClickCross(ClickCrossSettings::kDefaultSet, 100, false);
    const int32_t px = box.x + box.width / 2, py = box.y + T + R / 2;
    client->mouse.OnMove(float(px), float(py));
    Frame();
    client->mouse.OnLeftDown(float(px), float(py));
    client->mouse.OnLeftUp(float(px), float(py));
    ASSERT_TRUE(FramesUntil([&] { return !menu->IsOpen(); }, 60)) << Dump();
    EXPECT_EQ(menu->CrossKind(), 1) << "the walk's cross";
    EXPECT_EQ(std::make_pair(menu->CrossX(), menu->CrossY()), std::make_pair(px, py));

    SetClickCross(ClickCrossSettings::kDefaultSet, 5, false);

    const std::pair<int32_t, int32_t> tile = PythonTile(cx, cy);
    char sent[64];
    std::snprintf(sent, sizeof sent, "world recv 117 5 %02X%02X00%02X%02X", (tile.first >> 8) & 0xFF,
                  (tile.first + 128) & 0xFF, (tile.second >> 8) & 0xFF, (tile.second + 128) & 0xFF);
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
    EXPECT_EQ(int32_t(at.x), tile.first * 512 + 256);
    EXPECT_EQ(int32_t(at.z), tile.second * 512 + 256);
    EXPECT_FALSE(marker.fadingOut);
    EXPECT_NE(marker.model, nullptr);
}

}  // namespace
}  // namespace mrv
