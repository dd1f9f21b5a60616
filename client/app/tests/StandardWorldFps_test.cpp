// The standard world with the main interface, entered in this process: the console's "displayfps"
// draws the main frame-rate panel left of the main interface's debug anchor, and a second one
// removes it. Places and colours come from fps_world_expected.py (the content's layout formulas,
// FreeType on the overlay font's file).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/prefs/Preferences.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct FpsWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<FpsWorldTag> {
public:
    static GameConsole* Console(ClientApp& a) { return a.m_GameConsole.get(); }
};

namespace {

using FpsAccess = ClientAppTestAccessT<FpsWorldTag>;

using Rgb = std::vector<int32_t>;

// "name v0 v1 ..." lines of fps_world_expected.py panel.
std::map<std::string, std::vector<int32_t>> ExpectedPanel()
{
    int32_t status = -1;
    const std::string out = test::RunCommand(
        "/usr/bin/python3 -B " + std::string(MRV_SOURCE_DIR) + "/client/app/tests/fps_world_expected.py panel", &status);
    EXPECT_EQ(status, 0) << out;
    std::map<std::string, std::vector<int32_t>> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        for (int32_t v = 0; in >> v;) values[name].push_back(v);
    }
    return values;
}

class StandardWorldFps : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_fps", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }


    // What the overlays hold, for a failure's message.
    std::string OverlayState() const
    {
        const std::shared_ptr<DebugOverlays>& o = app->GetDebugOverlays();
        if (!o) return "no overlays";
        std::ostringstream out;
        out << "enabled " << o->m_enabled << ", anchor " << o->m_anchorX << " " << o->m_anchorY << ", line height "
            << o->m_lineHeight << ", font " << (o->GetFont() != nullptr);
        for (const auto& d : o->Displays()) {
            out << "; panel " << d->m_id << " visible " << d->m_visible << " height " << d->m_currentHeight
                << " graph " << d->m_graphWidth << " drawn " << d->m_lastDrawTime;
        }
        return out.str();
    }

    static std::string s_dir, s_script;
};

std::string StandardWorldFps::s_dir, StandardWorldFps::s_script;

// Before: the debug corner shows through. After "displayfps": the graph's background (black at
// alpha 128) fills the collapsed panel's graph rectangle left of the anchor (its left half: the
// bars of the first second stand at the right edge), the corner shows right of it, below it and in
// the 2-pixel gap to the text, and the first line's last glyph is inked in the panel's light green
// where FreeType puts it. A second "displayfps" removes the panel.
TEST_F(StandardWorldFps, DisplayFpsDrawsTheMainPanelLeftOfTheAnchor)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    std::map<std::string, std::vector<int32_t>> expected = ExpectedPanel();
    ASSERT_EQ(expected["graph"].size(), 4u);
    ASSERT_EQ(expected["ink"].size(), 4u);
    ASSERT_EQ(expected["anchor"].size(), 2u);
    const std::vector<int32_t>& graph = expected["graph"];
    const std::vector<int32_t>& ink = expected["ink"];
    const Rgb backdrop = expected["backdrop"], corner = expected["corner"];
    ASSERT_EQ(backdrop.size(), 3u);
    ASSERT_EQ(corner.size(), 3u);
    const int32_t x0 = graph[0], y0 = graph[1], x1 = graph[2], y1 = graph[3];
    ASSERT_EQ(x1, expected["anchor"][0]);
    ASSERT_GT(x0, ink[2]);
    const int32_t midY = (y0 + y1) / 2;
    struct Point {
        const char* what;
        int32_t x, y;
        bool inside;
    };
    const Point points[] = {
        {"graph top left", x0, y0, true},
        {"graph bottom left", x0, y1 - 1, true},
        {"graph middle", (x0 + x1) / 2, midY, true},
        {"right of the graph", x1, midY, false},
        {"below the graph", (x0 + x1) / 2, y1, false},
        {"above the graph", x0 + 4, y0 - 1, false},
        {"gap before the graph", x0 - 1, midY, false},
    };

    GameConsole* console = FpsAccess::Console(*app);
    ASSERT_NE(console, nullptr);
    // The tools panel's load hook switched the Diagnostics preference on; off again (as a script
    // sets it), so that displayfps starts from hidden panels, and the frame-rate samples taken
    // while they showed are dropped, so that the graph starts at displayfps.
    Preferences* preferences = app->GetPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->SetByIndex(32, 0, preferences->Renderer(), preferences->Effects());
    ASSERT_NE(app->GetDebugOverlays(), nullptr);
    for (const auto& display : app->GetDebugOverlays()->Displays()) {
        if (display->m_id == 1) display->m_history.Clear();
    }
    for (int i = 0; i < 5; ++i) Frame();
    const std::vector<uint8_t> before = CaptureFrame();
    ASSERT_FALSE(before.empty());
    for (const Point& p : points) EXPECT_TRUE(Near(Pixel(before, p.x, p.y), corner)) << p.what;

    console->Dispatch("displayfps", false, nullptr, -1);
    // The panel fades in over kExpandMs. Its graph places each sample by its age in a 15 s window,
    // so the frames end soon after the fade: a loaded machine draws a frame in a second or more,
    // and 30 of them would reach the graph's left edge.
    const auto shownAt = std::chrono::steady_clock::now();
    for (int i = 0; i < 5 || std::chrono::steady_clock::now() - shownAt <
                                 std::chrono::milliseconds(3 * DebugDisplay::kExpandMs); ++i) {
        Frame();
    }
    const std::vector<uint8_t> shown = CaptureFrame();
    ASSERT_FALSE(shown.empty());
    for (const Point& p : points) {
        const Rgb at = Pixel(shown, p.x, p.y);
        EXPECT_TRUE(Near(at, p.inside ? backdrop : corner))
            << p.what << " (" << p.x << ", " << p.y << "): " << Text(at) << "\n" << OverlayState();
    }
    // The last glyph in the light green the line is drawn in, its black shadow one pixel off.
    int32_t green = 0;
    for (int32_t y = ink[1]; y < ink[3]; ++y) {
        for (int32_t x = ink[0]; x < ink[2]; ++x) {
            const Rgb at = Pixel(shown, x, y);
            green += at[1] - std::max(at[0], at[2]) > 100 ? 1 : 0;
        }
    }
    EXPECT_GE(green, 3) << "ink box " << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];
    // Nothing between the glyph's shadow and the graph.
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = ink[2] + 1; x < x0; ++x) {
            EXPECT_TRUE(Near(Pixel(shown, x, y), corner)) << "(" << x << ", " << y << "): " << Text(Pixel(shown, x, y));
        }
    }

    console->Dispatch("displayfps", false, nullptr, -1);
    for (int i = 0; i < 5; ++i) Frame();
    const std::vector<uint8_t> hidden = CaptureFrame();
    ASSERT_FALSE(hidden.empty());
    for (const Point& p : points) EXPECT_TRUE(Near(Pixel(hidden, p.x, p.y), corner)) << p.what;
}

}  // namespace

}  // namespace mrv
