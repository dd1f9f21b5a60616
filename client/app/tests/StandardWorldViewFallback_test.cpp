// The standard world entered in this process twice: once the main interface is the root (the
// world-entry script's interface packet 87) the world is drawn only by the interface's
// world-view component, so the interface manager no longer draws it over the whole window; the component's input pass hands its rectangle to the world manager; and the frame,
// read back before its swap, shows the colours tools/contentpack/world/project.py works out at
// the check points client/app/tests/interface_capture.py finds inside the component's rectangle
// and outside the main interface's panels. Without a root interface every world frame is a
// whole-window draw.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/Interface.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

const std::string kSource = MRV_SOURCE_DIR;

class StandardWorldViewFallback : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_fallback", s_dir, s_plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_main, "--interface main"));
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    static std::string s_dir, s_plain, s_main;
};

std::string StandardWorldViewFallback::s_dir, StandardWorldViewFallback::s_plain, StandardWorldViewFallback::s_main;

TEST_F(StandardWorldViewFallback, WithTheMainInterfaceOnlyItsWorldViewDrawsTheWorld)
{
    // The world entered as EnterWorld does, watching for the frame the root interface comes in.
    ASSERT_NO_FATAL_FAILURE(StartClient(MRV_CONTENT_STANDARD_DIR, s_main, s_dir));
    InterfaceManager* interfaces = Access::Interfaces(*app);
    ASSERT_NE(interfaces, nullptr);
    EXPECT_EQ(interfaces->WholeWindowWorldDraws(), 0u) << "before the world";
    ASSERT_TRUE(app->GetLoginModule()->LoginWithPassword("ada", "secret", "", 0));
    // The login screen's root goes with the world's entry; until packet 87's interface is the
    // root, the world frames have no world-view component and the manager draws them; from then
    // on it draws none.
    ASSERT_TRUE(FramesUntil([&] { return State() == kInWorld && interfaces->RootHasWorldView(); })) << Dump();
    const uint64_t beforeRoot = interfaces->WholeWindowWorldDraws();
    WorldViewModule& worldView = Access::WorldView(*app);
    ASSERT_TRUE(FramesUntil(
        [&] {
            return State() == kInWorld && ReadySquares() == 9 && !worldView.m_loading &&
                   worldView.m_lastReadiness >= 90;
        },
        6000))
        << Dump();
    const std::shared_ptr<Interface> root = interfaces->RootInterface();
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->slots.empty());
    const std::shared_ptr<Component> view = root->slots[0].component;
    ASSERT_NE(dynamic_cast<WorldViewComponent*>(view.get()), nullptr);
    EXPECT_EQ(interfaces->WholeWindowWorldDraws(), beforeRoot) << "while the world loaded";

    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    EXPECT_EQ(interfaces->WorldViewComponent(), view);
    // The component's rectangle, the whole root, is the world manager's view rectangle.
    const WorldManager::ViewRect& rect = app->GetWorldManager()->viewRect;
    EXPECT_EQ(rect.x, view->x);
    EXPECT_EQ(rect.y, view->y);
    EXPECT_EQ(rect.width, kWidth);
    EXPECT_EQ(rect.height, kHeight);

    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    test::WorldPoints toned;
    ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "", toned, adapted));
    const std::string outside = s_dir + "/fallback-outside-panels.txt";
    int status = -1;
    const std::string out = test::RunCommand("python3 " + kSource + "/client/app/tests/interface_capture.py outside '" +
                                                 s_dir + "/standard-adapted-points.txt' '" + outside + "'",
                                             &status);
    ASSERT_EQ(status, 0) << out;
    const test::WorldPoints kept = test::ReadWorldPoints(outside);
    ASSERT_EQ(toned.points.size(), 24u);
    ASSERT_GE(kept.points.size(), 20u);
    for (const test::CheckPoint& point : kept.points) {
        SCOPED_TRACE(point.name);
        // Inside the component's rectangle.
        ASSERT_GE(point.x, view->x);
        ASSERT_GE(point.y, view->y);
        ASSERT_LT(point.x, view->x + view->width);
        ASSERT_LT(point.y, view->y + view->height);
        std::array<double, 3> mean;
        EXPECT_EQ(test::NearestColour(rgba, kWidth, kHeight, point, kept.colours, mean), point.colour)
            << "at (" << point.x << ", " << point.y << ") the mean is " << mean[0] << " " << mean[1] << " "
            << mean[2];
    }

    for (int i = 0; i < 30; ++i) {
        Frame();
        EXPECT_TRUE(interfaces->worldViewDrawn) << "frame " << i;
    }
    EXPECT_EQ(interfaces->WholeWindowWorldDraws(), beforeRoot);
}

TEST_F(StandardWorldViewFallback, WithoutARootInterfaceEveryWorldFrameIsAWholeWindowDraw)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_plain, s_dir));
    InterfaceManager* interfaces = Access::Interfaces(*app);
    ASSERT_NE(interfaces, nullptr);
    ASSERT_EQ(interfaces->RootInterface(), nullptr);
    const uint64_t before = interfaces->WholeWindowWorldDraws();
    EXPECT_GT(before, 0u);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(interfaces->WholeWindowWorldDraws(), before + 10);
}

}  // namespace
}  // namespace mrv
