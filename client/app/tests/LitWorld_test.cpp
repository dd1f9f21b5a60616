// The standard world with a sun in every square's environment (tools/contentpack/world/
// lit_world.py), packed by the test and entered with the real client frame loop in this process,
// on the real render device in a 1280 x 720 window, against the loopback web, content and game
// servers (the world-entry script). The frame, read back before its swap, shows at the points
// that tools/contentpack/world/project.py --case lit works out the gold crate's shadow on the
// ground in the ground's ambient-only colour, the ground beside it in its sunlit colour (diffuse and
// specular sun), the other ground blocks in the light they lie in and the boxes in their colours.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/audio/SoundManager.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

const std::string kSource = MRV_SOURCE_DIR;

class LitWorldTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_litworld", s_dir, s_script));
        // The lit set beside the test's files, signed with the standard set's key.
        int status = -1;
        test::RunCommand("python3 " + kSource + "/tools/contentpack/world/lit_world.py " +
                             std::string(MRV_CONTENT_STANDARD_DIR) + " " + s_dir + "/lit-manifest",
                         &status);
        ASSERT_EQ(status, 0);
        status = -1;
        test::RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + s_dir + "/lit-manifest/lit.json --key " +
                             std::string(MRV_CONTENT_KEYS_DIR) + "/master_index.pem --out " + s_dir + "/lit",
                         &status);
        ASSERT_EQ(status, 0);
        ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "lit", s_expected));
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    static std::string s_dir, s_script;
    static test::WorldPoints s_expected;
};

std::string LitWorldTest::s_dir, LitWorldTest::s_script;
test::WorldPoints LitWorldTest::s_expected;

TEST_F(LitWorldTest, TheGoldCratesShadowLiesOnTheGroundAndTheSunlitGroundBesideIt)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(s_dir + "/lit", s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    // The lit colours through the frame's tone mapping at the luminance it adapted to.
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    test::WorldPoints expected;
    ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "lit", expected, adapted));
    ASSERT_EQ(expected.points.size(), s_expected.points.size());
    // Two colours of the table within one step of each other on every channel count as the same.
    auto sameColour = [&](const std::string& a, const std::string& b) {
        const test::WorldColour* ca = nullptr;
        const test::WorldColour* cb = nullptr;
        for (const test::WorldColour& c : expected.colours) {
            if (c.name == a) ca = &c;
            if (c.name == b) cb = &c;
        }
        if (ca == nullptr || cb == nullptr) return false;
        for (int i = 0; i < 3; ++i) {
            if (std::abs(ca->rgb[size_t(i)] - cb->rgb[size_t(i)]) > 1.0) return false;
        }
        return true;
    };
    bool shadowChecked = false, sunlitChecked = false;
    for (const test::CheckPoint& point : expected.points) {
        SCOPED_TRACE(point.name);
        const bool gold = point.name == "gold_shadow" || point.name == "gold_sunlit";
        shadowChecked |= point.name == "gold_shadow";
        sunlitChecked |= point.name == "gold_sunlit";
        std::array<double, 3> mean;
        const std::string nearest = test::NearestColour(rgba, kWidth, kHeight, point, expected.colours, mean);
        // The crate's shadow and the sunlit ground beside it by name; the rest within one step.
        EXPECT_TRUE(nearest == point.colour || (!gold && sameColour(nearest, point.colour)))
            << "nearest " << nearest << " at (" << point.x << ", " << point.y << "), the mean is " << mean[0] << " "
            << mean[1] << " " << mean[2];
    }
    EXPECT_TRUE(shadowChecked);
    EXPECT_TRUE(sunlitChecked);
}

}  // namespace
}  // namespace mrv
