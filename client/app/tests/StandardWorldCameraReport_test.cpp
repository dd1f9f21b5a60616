// The camera angles the loopback game server sets in the standard world (packet 69 puts the orbit
// camera back on the local player, packet 29 turns it) come back to it as the client's camera
// report (packet 56: the yaw little-endian, then the pitch big-endian, both in 2048ths of a turn),
// sent by the running client's own ticks once per change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/StandardWorldClient.h"

namespace mrv {

namespace {

// The angles the server sends, in 2048ths of a turn: a pitch inside the orbit camera's range and
// a yaw past a half turn.
constexpr int32_t kPitch = 300;
constexpr int32_t kYaw = 1500;

// What the report carries for them, worked out by hand from the rotation the camera packet builds
// (yaw (1024 - yaw) about Y, then the pitch about the turned X axis, tilting the turned Z axis up)
// and the report's reading of the turned Z axis: atan2(x, z) gives 1024 - yaw back, sent as
// (3072 - it) mod 2048 = the yaw; the axis points up by the pitch (y = sin pitch), which the
// report sends as it is. The report truncates the angles: a value may come out one below. The
// eye, on that axis at the zoom's distance, sits well above the ground, so the camera's ground
// avoidance leaves the rotation alone however many frames pass before the report.
constexpr int32_t kReportedYaw = kYaw;
constexpr int32_t kReportedPitch = kPitch;

struct Report {
    int32_t yaw = -1;
    int32_t pitch = -1;
};

bool NearAngle(int32_t got, int32_t want) { return got == want || (got + 1) % 2048 == want; }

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

    // The camera reports the server received after it sent packet 29 (none before it counts).
    std::vector<std::string> ReportsAfterTurn() const
    {
        std::vector<std::string> out;
        bool turned = false;
        for (const std::string& line : game.LogLines()) {
            if (line.rfind("world sent 29 ", 0) == 0) turned = true;
            if (turned && line.rfind("world recv 56 ", 0) == 0) out.push_back(line.substr(14));
        }
        return out;
    }
    static bool Decode(const std::string& payload, Report& report)
    {
        // "4 LLHHPPPP": yaw low byte, yaw high byte, pitch high byte, pitch low byte.
        if (payload.size() != 10 || payload.compare(0, 2, "4 ") != 0) return false;
        const unsigned long bytes = std::strtoul(payload.c_str() + 2, nullptr, 16);
        report.yaw = int32_t(((bytes >> 16) & 0xFF) << 8 | (bytes >> 24));
        report.pitch = int32_t(bytes & 0xFFFF);
        return true;
    }
    // Frames for ms of wall time (the ticks follow the clock, 20 ms each).
    void FramesFor(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        ASSERT_TRUE(FramesUntil([&] { return std::chrono::steady_clock::now() >= until; }));
    }
    std::string Listing() const
    {
        std::string all;
        for (const std::string& r : ReportsAfterTurn()) all += r + "\n";
        return all;
    }

    static std::string s_dir, s_script;
};

std::string StandardWorldCameraReport::s_dir, StandardWorldCameraReport::s_script;

TEST_F(StandardWorldCameraReport, TheAnglesTheServerSetComeBackInTheCameraReportOnce)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    ASSERT_TRUE(FramesUntil([&] { return !ReportsAfterTurn().empty(); }, 3000)) << Dump() << "reports:\n"
                                                                                 << Listing();
    // The reset (69) and the turn (29) may be read in two ticks, and then reported twice, the
    // second one at least 20 ticks after the first: the last report carries the turn.
    ASSERT_NO_FATAL_FAILURE(FramesFor(1000));
    const std::vector<std::string> reports = ReportsAfterTurn();
    ASSERT_LE(reports.size(), 2u) << Listing();
    Report report;
    ASSERT_TRUE(Decode(reports.back(), report)) << reports.back();
    EXPECT_TRUE(NearAngle(report.yaw, kReportedYaw)) << "yaw " << report.yaw;
    EXPECT_TRUE(NearAngle(report.pitch, kReportedPitch)) << "pitch " << report.pitch;
    // The report took the view's flag: with the camera left alone no report follows.
    ASSERT_NO_FATAL_FAILURE(FramesFor(1500));
    EXPECT_EQ(ReportsAfterTurn().size(), reports.size()) << Listing();
}

}  // namespace
}  // namespace mrv
