// The standard world with the main interface, entered in this process: the tools panel's load hook
// sets the Diagnostics preference, so the debug panels show left of the debug corner's anchor with
// no console command: the two frame-rate panels, the disk-cache panel and the connection panel,
// stacked one line apart, collapsed. Setting the preference back to 0 removes them. Places and
// colours come from diagnostics_world_expected.py (the content's layout formulas, FreeType on the
// overlay font's file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/prefs/Preferences.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using Rgb = std::vector<int32_t>;
constexpr int32_t kDiagnosticsIndex = 32;

// "name v0 v1 ..." lines of diagnostics_world_expected.py panels; the panel lines by their index.
struct Expected {
    std::map<std::string, std::vector<int32_t>> values;
    std::vector<std::vector<int32_t>> panels;  // x0 y0 x1 y1
};

Expected ReadExpected()
{
    int32_t status = -1;
    const std::string out = test::RunCommand("/usr/bin/python3 -B " + std::string(MRV_SOURCE_DIR) +
                                                 "/client/app/tests/diagnostics_world_expected.py panels",
                                             &status);
    EXPECT_EQ(status, 0) << out;
    Expected expected;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        std::vector<int32_t> v;
        for (int32_t x = 0; in >> x;) v.push_back(x);
        if (name == "panel" && v.size() == 5) {
            expected.panels.push_back({v[1], v[2], v[3], v[4]});
        } else {
            expected.values[name] = v;
        }
    }
    return expected;
}

class StandardWorldDiagnostics : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_diagnostics", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    std::string OverlayState() const
    {
        const std::shared_ptr<DebugOverlays>& o = app->GetDebugOverlays();
        if (!o) return "no overlays";
        std::ostringstream out;
        out << "enabled " << o->m_enabled << ", hover " << o->m_hoverExpand << ", anchor " << o->m_anchorX << " "
            << o->m_anchorY << ", line height " << o->m_lineHeight;
        for (const auto& d : o->Displays()) {
            out << "; panel " << d->m_id << " visible " << d->m_visible << " height " << d->m_currentHeight
                << " graph " << d->m_graphWidth << " width " << d->m_width << " drawn " << d->m_lastDrawTime;
        }
        return out.str();
    }

    static std::string s_dir, s_script;
};

std::string StandardWorldDiagnostics::s_dir, StandardWorldDiagnostics::s_script;

TEST_F(StandardWorldDiagnostics, TheToolsPanelsLoadHookShowsTheDebugPanelsLeftOfTheAnchor)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const Expected expected = ReadExpected();
    ASSERT_EQ(expected.panels.size(), 4u);
    std::map<std::string, std::vector<int32_t>> v = expected.values;
    ASSERT_EQ(v["anchor"].size(), 2u);
    ASSERT_EQ(v["step"].size(), 1u);
    ASSERT_EQ(v["text"].size(), 1u);
    ASSERT_EQ(v["corner"].size(), 4u);
    const Rgb backdrop = v["backdrop"], corner = v["colour"];
    ASSERT_EQ(backdrop.size(), 3u);
    ASSERT_EQ(corner.size(), 3u);
    const int32_t anchorX = v["anchor"][0], step = v["step"][0], textEnd = v["text"][0];
    // Every panel and its text lie inside the debug corner, above the minimap.
    const std::vector<int32_t>& box = v["corner"];
    ASSERT_GE(expected.panels.back()[1] + 2 * step, 0);
    EXPECT_LE(expected.panels.back()[1] + 2 * step, box[3]);

    Preferences* preferences = app->GetPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->GetValueByIndex(kDiagnosticsIndex), 1);
    for (int i = 0; i < 30; ++i) Frame();
    const std::vector<uint8_t> shown = CaptureFrame();
    ASSERT_FALSE(shown.empty());

    struct Point {
        const char* what;
        int32_t x, y;
        enum { kBackdrop, kDrawn, kCorner } want;
    };
    std::vector<std::vector<Point>> perPanel;
    for (size_t k = 0; k < expected.panels.size(); ++k) {
        const int32_t x0 = expected.panels[k][0], y0 = expected.panels[k][1];
        const int32_t x1 = expected.panels[k][2], y1 = expected.panels[k][3];
        ASSERT_EQ(x1, anchorX);
        // The frame-rate graphs may stand full height (bars from 80 frames a second); the
        // disk-cache and connection bars are a few pixels at most, so their tops show the
        // background.
        const bool rates = k < 2;
        std::vector<Point> points = {
            {"graph top left", x0, y0, rates ? Point::kDrawn : Point::kBackdrop},
            {"graph top right", x1 - 1, y0, rates ? Point::kDrawn : Point::kBackdrop},
            {"graph bottom left", x0, y1 - 1, Point::kDrawn},
            {"right of the anchor", x1 + 2, (y0 + y1) / 2, Point::kCorner},
            {"gap before the graph", x0 - 1, (y0 + y1) / 2, Point::kCorner},
        };
        // Under every graph but the last panel's (its further lines sit there) the two rows
        // before the next panel.
        if (k + 1 < expected.panels.size()) points.push_back({"below the graph", (x0 + x1) / 2, y1, Point::kCorner});
        if (k == 0 && y0 > 0) points.push_back({"above the first graph", x0 + 4, y0 - 1, Point::kCorner});
        perPanel.push_back(points);
    }
    for (size_t k = 0; k < perPanel.size(); ++k) {
        for (const Point& p : perPanel[k]) {
            const Rgb at = Pixel(shown, p.x, p.y);
            const bool ok = p.want == Point::kBackdrop ? Near(at, backdrop)
                            : p.want == Point::kCorner ? Near(at, corner)
                                                       : !Near(at, corner, 6);
            EXPECT_TRUE(ok) << "panel " << k << " " << p.what << " (" << p.x << ", " << p.y << "): " << Text(at)
                            << "\n"
                            << OverlayState();
        }
        // The first line ends 2 pixels left of the graph: bright ink in its last glyph's
        // columns on its rows.
        const int32_t y0 = expected.panels[k][1];
        int32_t ink = 0;
        for (int32_t y = y0; y < y0 + step; ++y) {
            for (int32_t x = textEnd - 10; x < textEnd; ++x) {
                const Rgb at = Pixel(shown, x, y);
                ink += std::max({at[0], at[1], at[2]}) - std::max({corner[0], corner[1], corner[2]}) > 100 ? 1 : 0;
            }
        }
        EXPECT_GE(ink, 3) << "panel " << k << "\n" << OverlayState();
    }

    // Diagnostics off again (as a script sets it): the corner shows everywhere.
    preferences->SetByIndex(kDiagnosticsIndex, 0, preferences->Renderer(), preferences->Effects());
    for (int i = 0; i < 5; ++i) Frame();
    const std::vector<uint8_t> hidden = CaptureFrame();
    ASSERT_FALSE(hidden.empty());
    for (size_t k = 0; k < perPanel.size(); ++k) {
        for (const Point& p : perPanel[k]) {
            const Rgb at = Pixel(hidden, p.x, p.y);
            EXPECT_TRUE(Near(at, corner)) << "hidden: panel " << k << " " << p.what << ": " << Text(at);
        }
    }
}

}  // namespace
}  // namespace mrv
