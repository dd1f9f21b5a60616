// The standard world entered in this process with the main interface as the root (the world-entry
// script's interface packet 87): the interface's world-view component, which fills the root, is
// the interface runtime's current world view and draws the world inside the interface pass. The
// frame, read back before its swap, shows the colours tools/contentpack/world/project.py works out
// at the check points that client/app/tests/interface_capture.py finds outside the main
// interface's panels, and the panel's own colour where that script puts its points: the world is
// drawn under the interfaces, not over them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/scene/WorldViewModule.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/Interface.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

const std::string kSource = MRV_SOURCE_DIR;

class StandardWorldView : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_view", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    void EnterWorld() { StandardWorldClient::EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir); }

    // A script's output file of check lines.
    static void RunScript(const std::string& python, const std::string& script, const std::string& arguments)
    {
        int status = -1;
        const std::string out = test::RunCommand(python + " " + kSource + script + " " + arguments, &status);
        ASSERT_EQ(status, 0) << out;
    }

    static std::string s_dir, s_script;
};

std::string StandardWorldView::s_dir, StandardWorldView::s_script;

TEST_F(StandardWorldView, TheMainInterfacesWorldViewDrawsTheWorldUnderItsPanels)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    InterfaceManager* interfaces = Access::Interfaces(*app);
    ASSERT_NE(interfaces, nullptr);
    const std::shared_ptr<Interface> root = interfaces->RootInterface();
    ASSERT_NE(root, nullptr);
    // The main interface's first component is its world view over the whole root.
    ASSERT_FALSE(root->slots.empty());
    const std::shared_ptr<Component> view = root->slots[0].component;
    ASSERT_NE(dynamic_cast<WorldViewComponent*>(view.get()), nullptr);
    EXPECT_EQ(view->x, 0);
    EXPECT_EQ(view->y, 0);
    EXPECT_EQ(view->width, kWidth);
    EXPECT_EQ(view->height, kHeight);

    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    // The view's input pass made it the runtime's current world view.
    EXPECT_EQ(interfaces->WorldViewComponent(), view);

    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    test::WorldPoints toned;
    ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "", toned, adapted));
    const std::string all = s_dir + "/standard-adapted-points.txt";
    const std::string outside = s_dir + "/outside-panels.txt";
    ASSERT_NO_FATAL_FAILURE(
        RunScript("python3", "/client/app/tests/interface_capture.py", "outside '" + all + "' '" + outside + "'"));
    const test::WorldPoints kept = test::ReadWorldPoints(outside);
    ASSERT_EQ(kept.colours.size(), toned.colours.size());
    // The panels hide few of the 24 points.
    ASSERT_GE(kept.points.size(), 20u);
    ASSERT_LT(kept.points.size(), toned.points.size());

    for (const test::CheckPoint& point : kept.points) {
        SCOPED_TRACE(point.name);
        std::array<double, 3> mean;
        EXPECT_EQ(test::NearestColour(rgba, kWidth, kHeight, point, kept.colours, mean), point.colour)
            << "at (" << point.x << ", " << point.y << ") the mean is " << mean[0] << " " << mean[1] << " "
            << mean[2];
        for (const test::WorldColour& colour : kept.colours) {
            if (colour.name != point.colour) continue;
            for (size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(mean[ch], colour.rgb[ch], 8.0) << "channel " << ch;
        }
    }

    // The panel over the world: its points' 5 x 5 means within 24 of its colour.
    const std::string panel = s_dir + "/main-panel.txt";
    ASSERT_NO_FATAL_FAILURE(
        RunScript(MRV_SYSTEM_PYTHON, "/client/app/tests/interface_capture.py", "points main '" + panel + "'"));
    const test::WorldPoints panelChecks = test::ReadWorldPoints(panel);
    ASSERT_FALSE(panelChecks.points.empty());
    int checked = 0;
    for (const test::CheckPoint& point : panelChecks.points) {
        for (const test::WorldColour& colour : panelChecks.colours) {
            if (colour.name != point.colour) continue;
            SCOPED_TRACE(point.name);
            std::array<double, 3> mean;
            test::NearestColour(rgba, kWidth, kHeight, point, panelChecks.colours, mean);
            EXPECT_LE(std::hypot(mean[0] - colour.rgb[0], mean[1] - colour.rgb[1], mean[2] - colour.rgb[2]), 24.0)
                << "the mean is " << mean[0] << " " << mean[1] << " " << mean[2];
            ++checked;
        }
    }
    EXPECT_EQ(size_t(checked), panelChecks.points.size());

    // The component draws the world in every frame.
    int drawn = 0;
    for (int i = 0; i < 30; ++i) {
        Frame();
        if (interfaces->worldViewDrawn) ++drawn;
    }
    EXPECT_EQ(drawn, 30);
}

}  // namespace
}  // namespace mrv
