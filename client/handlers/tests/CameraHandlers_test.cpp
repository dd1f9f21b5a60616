// The camera packets from the loopback game server over a ciphered world connection: against
// a recording camera face for the moves, angles and shakes, and against the real world view
// for its resets, report flag and hidden-area focus.
#include <gtest/gtest.h>

#include <cmath>

#include "client/handlers/tests/WorldPacketsSupport.h"

namespace mrv {
namespace {

using test::RecordingCameraControl;
using test::WorldPacketsTest;

int32_t Centre(int32_t tile) { return tile * 512 + 256; }

TEST_F(WorldPacketsTest, CameraAnglesClampMaskAndReport)
{
    struct Case {
        bool fixedPoint;
        int32_t pitch, yaw, wantPitch, wantYaw;
    } cases[] = {
        {true, 100, 0, 128, 1024},   {true, 500, 2048, 384, 1024},   {false, 100, 0, 100, 1024},
        {false, 500, 2048, 500, -1024}, {false, 0, 1024, 0, 0},
    };
    int32_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        camera.fixedPoint = c.fixedPoint;
        ASSERT_TRUE(Serve("encode 29 " + std::to_string(c.pitch) + " " + std::to_string(c.yaw) + "\n"));
        ASSERT_EQ(camera.rotations.size(), size_t(++count));
        EXPECT_EQ(camera.rotations.back().pitch, c.wantPitch);
        EXPECT_EQ(camera.rotations.back().yaw, c.wantYaw);
        EXPECT_EQ(camera.reportFlags, count);
        EXPECT_EQ(keyed.ReceiveCount(), count);
    }
    // Pitch 0 and yaw 1024 turn by nothing: the identity.
    const Quaterniond& q = camera.rotations.back().rotation;
    EXPECT_NEAR(q.x, 0.0, 1e-9);
    EXPECT_NEAR(q.y, 0.0, 1e-9);
    EXPECT_NEAR(q.z, 0.0, 1e-9);
    EXPECT_NEAR(std::abs(q.w), 1.0, 1e-9);
    EXPECT_EQ(&Run(29, "0064 00"), &HandlerStatus::Failed);
    EXPECT_EQ(keyed.ReceiveCount(), count);
}

TEST_F(WorldPacketsTest, CameraMoveAndTurnAimAtZoneTileCentresAndRetryUnloadedGround)
{
    camera.failures = 2;
    // 116: z 0, speed 1, acceleration 2, x byte 80 (0), height 10 x 4; then z 3, x 5.
    ASSERT_TRUE(Serve("packet 116 00 7F FE 80 8A 00\n"
                      "encode 116 3 0 0 5 0\n"));
    using Move = RecordingCameraControl::Move;
    ASSERT_EQ(camera.moves.size(), 4u) << "two answers of Retry, then both moves";
    EXPECT_EQ(camera.moves[0], (Move{Centre(kBaseX), Centre(kBaseZ), 40, 1, 2, 1}));
    EXPECT_EQ(camera.moves[2], camera.moves[0]);
    EXPECT_EQ(camera.moves[3], (Move{Centre(kBaseX + 5), Centre(kBaseZ + 3), 0, 0, 0, 1}));
    EXPECT_EQ(keyed.ReceiveCount(), 2) << "no change counted for a Retry";

    // 22: x byte 80 gives 0, 7F gives 1.
    ASSERT_TRUE(Serve("packet 22 80 008A 80 7F 00\n"
                      "packet 22 7F 0080 7F 80 04\n"));
    ASSERT_EQ(camera.turns.size(), 2u);
    EXPECT_EQ(camera.turns[0], (Move{Centre(kBaseX), Centre(kBaseZ), 40, 1, 0, 0}));
    EXPECT_EQ(camera.turns[1], (Move{Centre(kBaseX + 1), Centre(kBaseZ + 4), 0, 0, 1, 0}));

    camera.failures = 1;
    ASSERT_TRUE(Serve("packet 17\n"));
    EXPECT_EQ(camera.retargets, 2);
    EXPECT_EQ(keyed.ReceiveCount(), 5);
    EXPECT_EQ(&Run(116, "00 7F FE 80 8A"), &HandlerStatus::Failed);
}

TEST_F(WorldPacketsTest, CameraMessageShakeResetsAndFocusOnTheFace)
{
    changes.UpdateTick(55);
    // Flag clear, then set; a shake while the plain camera is active; the resets.
    ASSERT_TRUE(Serve("packet 120 00 0102\n"
                      "packet 120 01 0304\n"));
    ASSERT_EQ(camera.messages.size(), 2u);
    EXPECT_EQ(camera.messages[0], (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(camera.speedResets, 1) << "only for the message with its flag clear";
    EXPECT_EQ(changes.GetStamp(9).tick, 55u);

    camera.mode = 6;
    ASSERT_TRUE(Serve("encode 104 3 4 0x0102 1 5\n"
                      "encode 69 2\nencode 69 1\nencode 69 0\npacket 38\n"
                      "packet 119 FFFFFFFF\n"
                      "encode 119 " + std::to_string(1 << 28 | 5 << 14 | 6) + "\n"));
    using Shake = RecordingCameraControl::Shake;
    using Focus = RecordingCameraControl::Focus;
    EXPECT_EQ(camera.shakes, (std::vector<Shake>{{1, 3, 4, 0x0102, 5}}));
    EXPECT_EQ(camera.resets, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(camera.focus, (std::vector<Focus>{{false, -1, 0, 0}, {true, 1, 5, 6}}));
    EXPECT_EQ(keyed.ReceiveCount(), 4) << "104, 38 and both 119";
}

TEST_F(WorldPacketsTest, CameraPacketsOnTheWorldView)
{
    context.camera = &view;
    ASSERT_TRUE(Serve("encode 69 2\n"));
    EXPECT_EQ(view.CameraMode(), 1) << "byte 2 acts as 0";
    ASSERT_TRUE(Serve("encode 69 1\n"
                      "encode 29 100 0\n"
                      "encode 119 " + std::to_string(2 << 28 | 7 << 14 | 9) + "\n"));
    EXPECT_EQ(view.CameraMode(), 6);
    EXPECT_TRUE(view.cameraReportFlag);
    EXPECT_TRUE(view.hiddenAreaFocusSet);
    EXPECT_EQ(view.hiddenAreaFocusLevel, 2);
    EXPECT_EQ(view.hiddenAreaFocusX, 7);
    EXPECT_EQ(view.hiddenAreaFocusZ, 9);
    ASSERT_TRUE(Serve("packet 119 FFFFFFFF\n"));
    EXPECT_FALSE(view.hiddenAreaFocusSet);
    EXPECT_EQ(view.hiddenAreaFocusLevel, -1);
    EXPECT_EQ(view.hiddenAreaFocusX, 0);
}

}  // namespace
}  // namespace mrv
