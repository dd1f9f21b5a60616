// The camera angles the loopback game server sets in the standard world (packet 69 puts the orbit
// camera back on the local player, packet 29 turns it) come back to the server as the client's
// camera report (packet 56: the yaw little-endian, then the pitch big-endian, both in 2048ths of a
// turn), sent by the running client's own ticks once per change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/StandardWorldClient.h"

namespace mrv {

namespace {

// The angles the server sends, in 2048ths of a turn: a pitch inside the orbit camera's held range
// (128..384, so it passes unchanged) and a yaw past a half turn.
constexpr int32_t kPitch = 300;
constexpr int32_t kYaw = 1500;
// What the report carries for them, worked out from the formulas apart from the client: packet 29
// builds the rotation from pitch 300 x 8 and yaw (1024 - 1500) x 8 in 16384ths (angles reduced in
// single precision); the report turns (0, 0, 1) by it, giving a forward axis tilted down by 300 of
// 2048, so its pitch reads 2048 - 300 less the truncation of 2 pi - 0.92039 radians, 1747, and its
// yaw 1572 (atan2 of the axis), sent as (3072 - 1572) mod 2048 = 1500.
const std::string kReport = "world client 56 camera yaw=1500 pitch=1747";

class StandardWorldCameraReport : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_camera_report", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "angles", s_script,
                                            "--camera-angles " + std::to_string(kPitch) + " " + std::to_string(kYaw)));
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // The decoded camera reports the server received, in order.
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> out;
        for (const std::string& line : game.LogLines()) {
            if (line.rfind("world client 56 ", 0) == 0) out.push_back(line);
        }
        return out;
    }
    static std::string Text(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }

    static std::string s_dir, s_script;
};

std::string StandardWorldCameraReport::s_dir, StandardWorldCameraReport::s_script;

TEST_F(StandardWorldCameraReport, TheAnglesTheServerSetComeBackAsTheCameraReportOnce)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    auto count = [&] {
        int n = 0;
        for (const std::string& r : Reports()) n += r == kReport ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(FramesUntil([&] { return count() >= 1; }, 3000)) << Dump() << "reports:\n" << Text(Reports());
    // The report took the view's flag: with the camera left alone no report follows, though the
    // countdown between two reports (20 ticks) runs out many times over.
    const size_t reports = Reports().size();
    for (int i = 0; i < 240; ++i) Frame();
    EXPECT_EQ(Reports().size(), reports) << Text(Reports());
    EXPECT_EQ(count(), 1) << Text(Reports());
}

}  // namespace
}  // namespace mrv
