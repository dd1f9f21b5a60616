// The standard world entered as in the standard world tests (this process, the real render
// device, the loopback servers), then its window resized through the window manager between
// 1280 x 720 and 960 x 600, 52 times, while it draws: after each resize the frame read back has
// the new size and, at two check points tools/contentpack/world/project.py projects for that
// size, the ground colours it gives. A resize rebuilds the scene's render targets while frames
// that name the old ones are still queued for replay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "platform/EventLoop.h"

namespace mrv {

namespace {

const std::string kSource = MRV_SOURCE_DIR;

struct WindowSize {
    int32_t width;
    int32_t height;
};
constexpr WindowSize kSizes[2] = {{960, 600}, {1280, 720}};
constexpr int kResizes = 52;

class WorldResizeTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_worldresize", s_dir, s_script));
        for (size_t i = 0; i < 2; ++i) {
            const std::string size = std::to_string(kSizes[i].width) + "x" + std::to_string(kSizes[i].height);
            const std::string out = s_dir + "/points-" + size + ".txt";
            int status = -1;
            test::RunCommand("python3 " + kSource + "/tools/contentpack/world/project.py --size " + size + " " + out,
                             &status);
            ASSERT_EQ(status, 0) << size;
            s_expected[i] = test::ReadWorldPoints(out);
            // Two ground points far apart: the first and the last block centre of the list.
            std::vector<test::CheckPoint> ground;
            for (const test::CheckPoint& p : s_expected[i].points) {
                if (p.name.rfind("block", 0) == 0 && p.colour.rfind("ground", 0) == 0) ground.push_back(p);
            }
            ASSERT_GE(ground.size(), 2u) << size;
            s_checks[i] = {ground.front(), ground.back()};
        }
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }
    void EnterWorld() { StandardWorldClient::EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir); }

    // The frame loop with the window's events delivered (the resizes come as events).
    void EventFrame()
    {
        (void)platform::ProcessEvents(0);
        Frame();
    }
    // The size the recording side has for the main surface.
    static WindowSize SurfaceSize()
    {
        WindowSize size{0, 0};
        if (DeferredRenderContext_OGL* main = GetRenderDevice() ? GetRenderDevice()->GetMainContext() : nullptr) {
            main->GetSurfaceSize(size.width, size.height);
        }
        return size;
    }

    static std::string s_dir, s_script;
    static test::WorldPoints s_expected[2];
    static std::array<test::CheckPoint, 2> s_checks[2];
};

std::string WorldResizeTest::s_dir, WorldResizeTest::s_script;
test::WorldPoints WorldResizeTest::s_expected[2];
std::array<test::CheckPoint, 2> WorldResizeTest::s_checks[2];

TEST_F(WorldResizeTest, EachResizeWhileTheWorldDrawsGivesAFrameOfTheNewSizeWithItsGroundColours)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();

    const std::string window =
        test::RunCommand("xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " --name '^Thornvale$'");
    ASSERT_FALSE(window.empty());
    const std::string id = window.substr(0, window.find('\n'));

    for (int i = 0; i < kResizes; ++i) {
        const WindowSize size = kSizes[i % 2];
        const test::WorldPoints& expected = s_expected[i % 2];
        SCOPED_TRACE("resize " + std::to_string(i) + " to " + std::to_string(size.width) + " x " +
                     std::to_string(size.height));
        int status = -1;
        test::RunCommand("xdotool windowsize --sync " + id + " " + std::to_string(size.width) + " " +
                             std::to_string(size.height),
                         &status);
        ASSERT_EQ(status, 0);
        // Frames draw meanwhile; the new size reaches the recording side through the replay.
        bool sized = false;
        for (int frame = 0; frame < 600 && !sized; ++frame) {
            EventFrame();
            const WindowSize now = SurfaceSize();
            sized = now.width == size.width && now.height == size.height;
        }
        ASSERT_TRUE(sized) << "surface " << SurfaceSize().width << " x " << SurfaceSize().height;
        // A frame that began after the new size was known: the scene's targets are rebuilt.
        EventFrame();
        const std::vector<uint8_t> rgba = CaptureFrame(size.width, size.height);
        ASSERT_EQ(rgba.size(), size_t(size.width) * size_t(size.height) * 4);
        for (const test::CheckPoint& point : s_checks[i % 2]) {
            std::array<double, 3> mean;
            EXPECT_EQ(test::NearestColour(rgba, size.width, size.height, point, expected.colours, mean), point.colour)
                << point.name << " at (" << point.x << ", " << point.y << ") the mean is " << mean[0] << " "
                << mean[1] << " " << mean[2];
        }
        if (HasFailure()) break;
    }
    EXPECT_EQ(State(), kInWorld);
}

}  // namespace
}  // namespace mrv
