// World points and packed coordinates, the client input and camera getters, the client state and
// world view instructions and the miscellaneous client-state instructions, on the camera
// fixture's real world view; the turn heading against camera_cases.py.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "client/camera/AnchoredControllers.h"
#include "client/script/instructions/tests/CameraRun.h"

namespace mrv {
namespace {

using test::CameraRun;
using test::InstructionResult;
using test::PushInts;

// Each test gets its own run, so login, player and camera changes do not reach the next one.
class ClientViewTest : public ::testing::Test {
protected:
    CameraRun run;
};

// A packed coordinate has the level from bit 28, the x tile from bit 14 and the z tile in the low
// 14 bits; a tile is 512 units wide. 0x10004005 is level 1, x 1, z 5, and with the centre flag its
// point is 1 * 512 + 256 = 768 and 5 * 512 + 256 = 2816.
TEST_F(ClientViewTest, PackedCoordinatesAndWorldPoints)
{
    struct Case {
        int32_t coord, centre;
        WorldPoint point;
        int32_t packed;  // 702 on the point
    };
    // The coordinate -1 gives a point of level -1 at tile 0, 0, not at tile 16383. Packing it
    // keeps the level bits alone, so the way back yields 0xF0000000 and not -1.
    const Case cases[] = {
        {0x10004005, 1, {1, 768.0f, 0.0f, 2816.0f}, 0x10004005},
        {0x10004005, 0, {1, 512.0f, 0.0f, 2560.0f}, 0x10004005},
        {-1, 0, {-1, 0.0f, 0.0f, 0.0f}, int32_t(0xF0000000u)},
        {-1, 1, {-1, 256.0f, 0.0f, 256.0f}, int32_t(0xF0000000u)},
        {int32_t(0x3000FFFFu), 1, {3, 3 * 512 + 256, 0.0f, 16383 * 512 + 256}, int32_t(0x3000FFFFu)},
    };
    for (const Case& c : cases) {
        InstructionResult r = run.Run(PushInts({c.coord, c.centre}) + "op 250\nreturn\n");
        ASSERT_FALSE(r.failed);
        WorldPoint p;
        ASSERT_TRUE(run.PointAt(0, p));
        EXPECT_EQ(p, c.point) << c.coord;
        // A second run packs the point again, because the first one had to leave it on the stack
        // to be read.
        r = run.Run(PushInts({c.coord, c.centre}) + "op 250\nop 702\nreturn\n");
        ASSERT_FALSE(r.failed);
        EXPECT_EQ(r.ints, (std::vector<int32_t>{c.packed})) << c.coord;
    }
    // The parts of a point, and of a coordinate (unsigned shifts: -1 is level 15).
    InstructionResult r = run.Run(PushInts({0x10004005, 1}) + "op 250\nop 1069\n" + PushInts({0x10004005, 1}) +
                                  "op 250\nop 589\n" + PushInts({0x10004005, 1}) + "op 250\nop 5\n" +
                                  PushInts({0x10004005, 1}) + "op 250\nop 388\n" + PushInts({-1}) + "op 1583\n" + PushInts({-1}) +
                                  "op 1575\n" + PushInts({-1}) + "op 469\n" + PushInts({0x2000C007}) + "op 1575\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    // The last value comes from 0x2000C007: its low 28 bits are 0xC007, and shifted right by 14
    // they give x tile 3.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{768, 0, 2816, 1, 15, 16383, 16383, 3}));
}

// Op 326 takes the level, x, y and z steps from below the point and adds them.
TEST_F(ClientViewTest, OffsetMovesAPoint)
{
    InstructionResult r = run.Run(PushInts({0, 512, 0, -512}) + PushInts({0x10004005, 1}) + "op 250\nop 326\nreturn\n");
    ASSERT_FALSE(r.failed);
    WorldPoint p;
    ASSERT_TRUE(run.PointAt(0, p));
    // One tile along +x, one along -z, level kept.
    EXPECT_EQ(p, (WorldPoint{1, 1280.0f, 0.0f, 2304.0f}));
    // Starting from level 0 at the origin, the result equals the steps themselves, so the level is
    // added too and negative positions are kept.
    r = run.Run(PushInts({1, -8, 30, 7}) + PushInts({0, 0}) + "op 250\nop 326\nreturn\n");
    ASSERT_TRUE(run.PointAt(0, p));
    EXPECT_EQ(p, (WorldPoint{1, -8.0f, 30.0f, 7.0f}));
}

// Points travel on the string stack, so each instruction that takes one must check what it finds
// there. An ordinary string or an empty stack has to end the script with a failure.
TEST_F(ClientViewTest, AStringWhereAPointBelongsFailsTheScript)
{
    const std::string text = "push_string \"not a point\"\n";
    const std::string cases[] = {
        text + "op 702\n",
        PushInts({0, 0, 0, 0}) + text + "op 326\n",
        text + "op 1069\n",
        text + "op 589\n",
        text + "op 5\n",
        text + "op 388\n",
        PushInts({0}) + "op 0\n" + text + "op 196\n",
        PushInts({0}) + "op 1335\n" + text + "op 1409\n",
        PushInts({3}) + "op 0\n" + PushInts({1, 1, 1, 1, 1, 1}) + text + "op 1044\n",
        "op 702\n",  // an empty string stack
    };
    for (const std::string& c : cases) {
        InstructionResult r = run.Run(c + "return\n");
        EXPECT_TRUE(r.failed) << c;
    }
}

// Op 322 gives the player's exact point and op 1184 the packed tile. Without a player both answer
// with level -1 or -1 instead of failing.
TEST_F(ClientViewTest, LocalPlayerPosition)
{
    // Outside the world.
    InstructionResult r = run.Run("op 322\nop 1184\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1}));
    WorldPoint p;
    ASSERT_TRUE(run.PointAt(0, p));
    EXPECT_EQ(p, (WorldPoint{-1, 0.0f, 0.0f, 0.0f}));
    // At level 2, tile (12, 34) and a bit.
    run.PlacePlayer(2, 12 * 512 + 100.5f, 37.25f, 34 * 512 + 511.0f);
    r = run.Run("op 322\nop 1184\nreturn\n");
    ASSERT_FALSE(r.failed);
    // Packing drops the part inside the tile: 34 * 512 + 511 is the last whole unit of tile 34 and
    // still gives 34.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{(2 << 28) | (12 << 14) | 34}));
    ASSERT_TRUE(run.PointAt(0, p));
    EXPECT_EQ(p, (WorldPoint{2, 12 * 512 + 100.5f, 37.25f, 34 * 512 + 511.0f}));
}

// Sets the input state directly and reads it back through the getters.
TEST_F(ClientViewTest, InputGetters)
{
    struct Case {
        float x, y;
        std::vector<int32_t> ints;
    };
    // Bits 0 and 2 are set, which read back as 1, 0, 1; the three button values follow as they
    // are, 255 included.
    run.world.inputFlags = 0x5;
    run.world.buttons[0] = 1;
    run.world.buttons[2] = 255;
    // Mouse positions are cut toward zero: -7.99 gives -7, where rounding down would give -8, and
    // -0.5 gives 0.
    for (const Case& c : {Case{12.9f, -0.5f, {12, 0}}, Case{-7.99f, 300.2f, {-7, 300}}}) {
        run.world.mouseX = c.x;
        run.world.mouseY = c.y;
        InstructionResult r = run.Run("op 549\nop 1039\nreturn\n");
        EXPECT_EQ(r.ints, c.ints) << c.x;
    }
    InstructionResult r = run.Run("op 919\nop 1612\nop 202\nop 1504\nop 142\nreturn\n");
    ASSERT_FALSE(r.failed);
    // No window here: no key focus.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 0, 1, 1, 0, 255, 0}));
}

// The first getter suspends the script until a camera exists, with nothing pushed. After that the
// results are compared with the angles the orbit camera itself reports.
TEST_F(ClientViewTest, OrientationWaitsForTheCameraThenMapsTheYaw)
{
    InstructionResult r = run.Run("op 190\nop 1655\nreturn\n");
    EXPECT_TRUE(r.suspended);
    EXPECT_TRUE(r.ints.empty());
    run.LogIn();
    run.Follow();
    auto* anchored = dynamic_cast<AnchoredPositionController*>(run.Orbit().GetPositionControllerHandle().get());
    ASSERT_NE(anchored, nullptr);
    // Without a transition time the camera takes new angles at once, so a reading does not catch
    // it on its way.
    anchored->m_transitionDuration = 0;
    r = run.Resume();
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints.size(), 2u);
    // 190 gives the camera's first angle, 1655 (3072 - second) mod 2048: second angles 0 and
    // 1024 give 1024 and 0 (by hand); the others follow the formula.
    const std::map<int32_t, int32_t> byHand = {{0, 1024}, {1024, 0}};
    std::set<int32_t> seen;
    // The mapped value wraps where the second angle passes 1024: 1023 gives 1, 1024 gives 0 and
    // 1025 gives 2047.
    for (int32_t yaw : {0, 1, 300, 1023, 1024, 1025, 1026, 1700, 2047}) {
        r = run.Run(PushInts({200, yaw}) + "op 1219\nop 190\nop 1655\nreturn\n");
        ASSERT_FALSE(r.failed);
        Quaterniond rotation;
        std::pair<int32_t, int32_t> angles;
        ASSERT_TRUE(run.Orbit().GetOrbitAngles(rotation, angles));
        // Adding 3072 keeps the difference positive for angles up to 2047, so the remainder needs
        // no correction: 300 gives 2772, less 2048, which is 724.
        ASSERT_EQ(r.ints, (std::vector<int32_t>{angles.first, (3072 - angles.second) % 2048})) << yaw;
        auto it = byHand.find(angles.second);
        if (it != byHand.end()) {
            EXPECT_EQ(r.ints[1], it->second);
            seen.insert(angles.second);
        }
    }
    // Makes sure both hand-worked angles really came up; otherwise the formula alone would have
    // been checked.
    EXPECT_EQ(seen.size(), byHand.size());
}

// Before a login the seven getters give 0 and do not wait.
TEST_F(ClientViewTest, LoginValues)
{
    InstructionResult r = run.Run("op 1\nop 723\nop 1349\nop 1466\nop 666\nop 1597\nop 447\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0}));
    struct Case {
        int32_t byte0, byte1;
        bool flag8, members, flag5;
        int32_t counter;
        std::vector<int32_t> ints;
    };
    // The second byte runs over both edges of a range: op 1349 gives 1 for 5 and 9, and 0 for 4
    // and 10. The flags are mixed so that no two of the getters agree in all cases.
    const Case cases[] = {
        {2, 5, true, true, false, 750, {2, 5, 1, 1, 1, 0, 750}},
        {0, 9, false, false, true, 0, {0, 9, 1, 0, 0, 1, 0}},
        {1, 10, false, true, true, 3, {1, 10, 0, 0, 1, 1, 3}},
        {1, 4, true, false, false, 3, {1, 4, 0, 1, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        run.LogIn();
        run.login->replyByte1 = c.byte0;
        run.login->replyByte2 = c.byte1;
        run.login->lobbyBit0 = c.flag8;
        // A new record for each case, so no flag of the previous one remains.
        run.world.flags = std::make_unique<LoginFlagsRecord>(nullptr);
        run.world.flags->m_contentFlag = c.members;
        run.world.flags->m_typedChatOff = c.flag5;
        run.world.flags->m_countdown = c.counter;
        r = run.Run("op 1\nop 723\nop 1349\nop 1466\nop 666\nop 1597\nop 447\nreturn\n");
        EXPECT_EQ(r.ints, c.ints) << c.byte1;
    }
}

// The tick getter reads the current value in each run.
TEST_F(ClientViewTest, TicksAndTheLocalPlayersValue)
{
    run.world.ticks = 41;
    InstructionResult r = run.Run("op 387\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{41}));
    run.world.ticks = 42;
    EXPECT_EQ(run.Run("op 387\nreturn\n").ints, (std::vector<int32_t>{42}));

    // 1401 waits until the local player entity exists; the instruction count starts at 1 again
    // after the resume.
    r = run.Run("op 1560\nop 1401\nop 1560\nreturn\n");
    EXPECT_TRUE(r.suspended);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1}));
    run.LogIn();
    r = run.Resume();
    // The login alone is not enough; the instruction goes on waiting until the player is placed.
    EXPECT_TRUE(r.suspended);
    run.PlacePlayer(0, 0.0f, 0.0f, 0.0f);
    run.world.menuValue = 126;
    r = run.Resume();
    ASSERT_FALSE(r.failed);
    EXPECT_FALSE(r.suspended);
    // The 1 was pushed before the wait. After the last resume op 1401 counts as the first
    // instruction and op 1560 as the second, hence the 2.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 126, 2}));
}

// Without a turn both heading values are 0. Then three targets in different directions from the
// origin are turned to, and the script's values must match the separate Python calculation.
TEST_F(ClientViewTest, TurnHeadingAgainstTheFormula)
{
    EXPECT_EQ(run.Run("op 1320\nop 419\nreturn\n").ints, (std::vector<int32_t>{0, 0}));
    run.LogIn();
    run.PlacePlayer(0, 0.0f, 0.0f, 0.0f);
    for (const Vector3& target : {Vector3(100.0f, 0.0f, 40.0f), Vector3(-30.0f, 0.0f, -90.0f), Vector3(5.0f, 0.0f, -1.0f)}) {
        run.world.turn.Start(Vector3(0.0f, 0.0f, 0.0f), Quaternion(), target, 0.1f);
        // The turn must still be under way, since the getters are to be compared with its target
        // rotation.
        ASSERT_LT(float(run.world.turn.StepIndex()), run.world.turn.StepCount());
        const Quaternion& q = run.world.turn.TargetRotation();
        // The Python side gets the client's own target rotation, so just the step from rotation to
        // heading values is compared.
        const std::vector<double> expected = test::CameraCase("heading" + test::NumberArgs({q.x, q.y, q.z, q.w}));
        ASSERT_EQ(expected.size(), 2u);
        InstructionResult r = run.Run("op 1320\nop 419\nreturn\n");
        EXPECT_EQ(r.ints, (std::vector<int32_t>{int32_t(expected[0]), int32_t(expected[1])})) << target.x;
    }
}

// Op 1604 moves the scene focus to a packed coordinate, and -1 leaves it where it was: level 1 and
// x 20 survive the first run.
TEST_F(ClientViewTest, WorldViewFocusAndProgress)
{
    WorldViewModule& v = run.world.view;
    v.SetSceneFocus(1, 20, 30);
    InstructionResult r = run.Run(PushInts({-1}) + "op 1604\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(v.m_sceneFocus.level, 1);
    EXPECT_EQ(v.m_sceneFocus.x, 20);
    r = run.Run(PushInts({(2 << 28) | (40 << 14) | 50}) + "op 1604\nreturn\n");
    EXPECT_EQ(v.m_sceneFocus.level, 2);
    EXPECT_EQ(v.m_sceneFocus.x, 40);
    EXPECT_EQ(v.m_sceneFocus.z, 50);

    struct Case {
        int32_t progress;
        bool waitingBefore, waitingAfter;
    };
    // Op 1626 stores the two bounds and ends the loading state if the last readiness is above the
    // upper one: 60 against 50 ends it, 40 does not. It does not start loading again when that was
    // already over.
    for (const Case& c : {Case{60, true, false}, Case{40, true, true}, Case{40, false, false}}) {
        v.m_lastReadiness = c.progress;
        v.m_minReadiness = 35;
        v.m_loading = c.waitingBefore;
        r = run.Run(PushInts({10, 50}) + "op 1626\nop 1726\nop 221\nreturn\n");
        ASSERT_FALSE(r.failed);
        EXPECT_EQ(v.m_loadingLow, 10);
        EXPECT_EQ(v.m_loadingHigh, 50);
        EXPECT_EQ(r.ints, (std::vector<int32_t>{c.waitingAfter, 35})) << c.progress;
    }
}

// Op 848 divides a constant by each value, one constant for the first pair and another for the
// second, so a larger value gives a smaller angle.
TEST_F(ClientViewTest, FieldOfViewLimits)
{
    // 23040 / 256 = 90, 35318.805 / 256 = 137.96408 (by hand).
    InstructionResult r = run.Run(PushInts({256, 256, 256, 256}) + "op 848\nreturn\n");
    ASSERT_FALSE(r.failed);
    float limits[4];
    run.Orbit().GetFovLimits(limits);
    EXPECT_FLOAT_EQ(limits[0], 90.0f);
    EXPECT_FLOAT_EQ(limits[1], 90.0f);
    EXPECT_FLOAT_EQ(limits[2], 137.96408f);
    EXPECT_FLOAT_EQ(limits[3], 137.96408f);
    // One 0 among the first values sets all four limits to -1, the ones with valid values
    // included.
    r = run.Run(PushInts({0, 256, 256, 256}) + "op 848\nreturn\n");
    run.Orbit().GetFovLimits(limits);
    for (float l : limits) EXPECT_EQ(l, -1.0f);
    // In the free-camera mode the limits go to the camera that mode shows, not the orbit camera
    // (23040 / 128 = 180, 23040 / 512 = 45, 35318.805 / 1024 = 34.49102 by hand).
    run.world.view.ResetCamera(true);
    ASSERT_EQ(run.Orbit().GetControlMode(), OrbitCamera::kModePlainCamera);
    r = run.Run(PushInts({128, 512, 1024, -5}) + "op 848\nreturn\n");
    ASSERT_FALSE(r.failed);
    // The orbit camera still has the -1 from the run before, which shows that the new limits went
    // past it.
    run.Orbit().GetFovLimits(limits);
    for (float l : limits) EXPECT_EQ(l, -1.0f);
    run.Scripted().GetFovLimits(limits);
    EXPECT_FLOAT_EQ(limits[0], 180.0f);
    EXPECT_FLOAT_EQ(limits[1], 45.0f);
    EXPECT_FLOAT_EQ(limits[2], 34.49102f);
    // A negative last value gives a limit of 0 and leaves the other three in force, unlike the 0
    // in the first place above.
    EXPECT_EQ(limits[3], 0.0f);
}

// Three instructions leave four values here, so one of them pushes two.
TEST_F(ClientViewTest, MiscellaneousState)
{
    // No world-view component took input.
    InstructionResult r = run.Run("op 446\nop 1314\nop 1339\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1, -1, 0, 0}));
    run.world.shadersDone = 3;
    run.world.shaderCount = 4;
    // Progress is a percentage: 3 of 4 shaders done gives 75.
    EXPECT_EQ(run.Run("op 1314\nreturn\n").ints, (std::vector<int32_t>{75}));
    // 871 gives the stored degrees truncated.
    r = run.Run(PushInts({0, 0}) + "op 1220\nop 871\nreturn\n");
    // Op 1220 does not store the two zeros as they are; 90 and 112 are read back.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{90, 112}));
}

// These instructions do nothing but must still take exactly their arguments. The 7 and "kept" lie
// below those arguments and have to survive; one pop too many would remove them, one too few would
// leave an extra value. The two zeros are results that some of the instructions push.
TEST_F(ClientViewTest, InstructionsWithoutEffect)
{
    InstructionResult r = run.Run(PushInts({7}) + "push_string \"kept\"\n" + PushInts({1, 2}) + "push_string \"gone\"\nop 1429\n" +
                                  "op 1628\nop 459\nop 964\n" + PushInts({1, 2, 3, 4, 5}) + "op 330\n" + PushInts({6}) +
                                  "op 298\nop 1681\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    EXPECT_EQ(r.ints, (std::vector<int32_t>{7, 0, 0}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"kept"}));
}

}  // namespace
}  // namespace mrv
