// The camera control instructions on a real world view: controller types, tile moves and turns,
// targets, resets, angles, keyboard steps, the focus-tile override, attaching the scripted
// camera, the fields of view and ranges, and the mode queries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/camera/AnchoredControllers.h"
#include "client/scene/tests/FlatSquareScene.h"
#include "client/script/instructions/tests/CameraRun.h"

namespace mrv {
namespace {

using test::CameraRun;
using test::InstructionResult;
using test::PushInts;

// GoogleTest builds a new fixture object for each test, so each test starts with its own camera
// and world. Within a test, successive runs share that state: what one script sets is still there
// for the next, and the order of the runs matters. Tests that need an untouched camera for each
// case make a local CameraRun instead.
class CameraControlTest : public ::testing::Test {
protected:
    CameraRun run;
};

// Op 0 pops the look-at type and op 1335 the position type. Both change the scripted camera only
// while its control byte is set.
TEST_F(CameraControlTest, ControllerTypesFollowTheScriptControlByte)
{
    InstructionResult r = run.Run(PushInts({3}) + "op 0\n" + PushInts({0}) + "op 1335\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    EXPECT_EQ(run.Scripted().GetLookAtType(), 3);
    EXPECT_EQ(run.Scripted().GetPositionType(), 0);
    EXPECT_TRUE(run.world.view.cameraReportFlag);
    // With the byte clear the types stay.
    run.Scripted().SetEnabled(false);
    // The stacks are read bottom first, so the 3 is the look-at type kept from the first run, not
    // the 2 pushed here. Finding exactly three ints also shows that both setters popped their
    // argument although they changed nothing.
    r = run.Run(PushInts({2}) + "op 0\n" + PushInts({1}) + "op 1335\nop 166\nop 642\nop 1095\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 3, 0}));
}

// The first int packs a tile: the level from bit 28 up, x from bit 14 up and z in the low 14 bits.
// 0x10004005 is therefore level 1, x 1, z 5. The second int is a height in units of four.
TEST_F(CameraControlTest, TileMovesWaitForTheCameraThenTargetTheTileCentre)
{
    // No local player state: the run waits with its four ints.
    InstructionResult r = run.Run(PushInts({0x10004005, 10, 5, 7}) + "op 281\nreturn\n");
    EXPECT_TRUE(r.suspended);
    // A waiting instruction must leave its arguments in their pushed order, because the next tick
    // executes it again and pops them again. Collect puts back what it reads, so looking at the
    // stacks here does not disturb that.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0x10004005, 10, 5, 7}));
    run.LogIn();
    run.Follow();
    // No new script starts here. The tick retries op 281 in the same run, so the player and the
    // camera have to be in place before it.
    r = run.Resume();
    ASSERT_FALSE(r.failed) << r.reports[0];
    EXPECT_FALSE(r.suspended);
    EXPECT_TRUE(r.ints.empty());
    Vector3d target;
    run.Orbit().GetPositionControllerHandle()->GetTargetPoint(target);
    // Tile (1, 5): centre 1 x 512 + 256 and 5 x 512 + 256; height 10 x 4 above ground 0.
    EXPECT_EQ(target.x, 768.0);
    EXPECT_EQ(target.y, 40.0);
    EXPECT_EQ(target.z, 2816.0);
    EXPECT_EQ(run.Orbit().GetControlMode(), OrbitCamera::kModeScriptedMove);

    // Op 998 reads the same kind of tile word but moves the look-at controller. Tile (2, 3) gives
    // 2 x 512 + 256 = 1280 and 3 x 512 + 256 = 1792, and height 25 x 4 = 100.
    r = run.Run(PushInts({(2 << 14) | 3, 25, 5, 7}) + "op 998\nreturn\n");
    ASSERT_FALSE(r.failed);
    run.Orbit().GetLookAtControllerHandle()->GetTargetPoint(target);
    EXPECT_EQ(target.x, 1280.0);
    EXPECT_EQ(target.y, 100.0);
    EXPECT_EQ(target.z, 1792.0);
}

// Over a scene: a tile in a square outside the loaded range leaves the run waiting with its ints,
// tried again each tick, until the square loads; the flat ground there is at 1000.
TEST(CameraTileMoves, ATileOutsideTheLoadedSquaresWaitsWithItsIntsUntilTheSquareLoads)
{
    using test::FlatSquareScene;
    const int32_t x = FlatSquareScene::Centre(50, 6), z = FlatSquareScene::Centre(51, 16);
    // A square is 64 tiles wide, so x is 50 x 64 + 6 = 3206 and z is 51 x 64 + 16 = 3280. Both fit
    // the 14 bits each has in the word; the level is 0.
    const int32_t tile = ((50 * 64 + 6) << 14) | (51 * 64 + 16);
    // Ops 281 and 998 take their height from the second int times four (10 gives 40, 25 gives
    // 100). Op 110 takes the tile alone and has a fixed height of 200.
    struct Case {
        const char* op;
        std::vector<int32_t> ints;
        double height;  // above the ground
    } cases[] = {{"281", {tile, 10, 5, 7}, 40.0}, {"998", {tile, 25, 5, 7}, 100.0}, {"110", {tile}, 200.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Each case needs its own scene, since a square loaded for one op would leave the next
        // with nothing to wait for. The scene is declared before the run so that it is destroyed
        // after it: the run's view is given a pointer to the scene's manager.
        FlatSquareScene world;
        CameraRun run;
        int32_t ticks = 0;
        run.world.view.SetFocusSources(&world.manager, nullptr, &ticks);
        world.Make();
        run.LogIn();
        run.Follow();
        std::string text;
        for (int32_t v : c.ints) text += "push_int " + std::to_string(v) + "\n";
        InstructionResult r = run.Run(text + "op " + c.op + "\nreturn\n");
        // Waiting is not failing: a suspended run leaves no error report, so both flags have to be
        // checked.
        ASSERT_FALSE(r.failed) << r.reports[0];
        EXPECT_TRUE(r.suspended);
        EXPECT_EQ(r.ints, c.ints);
        r = run.Resume();
        EXPECT_TRUE(r.suspended) << "still not loaded";
        EXPECT_EQ(r.ints, c.ints);
        // This is the square that holds the tile: 3206 / 64 = 50 and 3280 / 64 = 51.
        world.Load(50, 51);
        r = run.Resume();
        ASSERT_FALSE(r.failed) << r.reports[0];
        EXPECT_FALSE(r.suspended);
        EXPECT_TRUE(r.ints.empty());
        Vector3d target;
        // Op 110 sets no controller target but places a held object, whose position is in floats.
        // The tile centres here, such as 3206 x 512 + 256 = 1641728, are whole numbers below 2^24,
        // so widening them to doubles still allows an exact comparison.
        if (std::string(c.op) == "110") {
            ASSERT_TRUE(run.Orbit().GetHeldTarget());
            const Vector3 p = run.Orbit().GetHeldTarget()->GetLocalPosition();
            target = Vector3d(p.x, p.y, p.z);
        } else if (std::string(c.op) == "281") {
            run.Orbit().GetPositionControllerHandle()->GetTargetPoint(target);
        } else {
            run.Orbit().GetLookAtControllerHandle()->GetTargetPoint(target);
        }
        EXPECT_EQ(target.x, double(x));
        EXPECT_EQ(target.y, 1000.0 + c.height);
        EXPECT_EQ(target.z, double(z));
    }
}

TEST_F(CameraControlTest, HoldPlacesTheTargetTwoHundredAboveTheGround)
{
    run.LogIn();
    run.Follow();
    InstructionResult r = run.Run(PushInts({(4 << 14) | 9}) + "op 110\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    EXPECT_EQ(run.Orbit().GetControlMode(), OrbitCamera::kModeHeldTarget);
    ASSERT_TRUE(run.Orbit().GetHeldTarget());
    const Vector3 p = run.Orbit().GetHeldTarget()->GetLocalPosition();
    EXPECT_EQ(p.x, 4.0f * 512 + 256);
    EXPECT_EQ(p.y, 200.0f);
    EXPECT_EQ(p.z, 9.0f * 512 + 256);
}

// Op 29 takes no arguments, so the waiting run has only its instruction to try again. Once the
// free camera switch answers true, the retry finishes although there is still no local player.
TEST_F(CameraControlTest, RetargetWaitsUntilATargetResolves)
{
    // Without a local player the orbit camera cannot be handed back.
    InstructionResult r = run.Run("op 29\nreturn\n");
    EXPECT_TRUE(r.suspended);
    run.world.view.SetFreeCameraSwitch([] { return true; });
    r = run.Resume();
    EXPECT_FALSE(r.suspended);
    EXPECT_FALSE(r.failed);
}

TEST_F(CameraControlTest, ResetsChooseTheControlMode)
{
    struct Case {
        std::string script;
        bool freeSwitch;
        int32_t mode;
    };
    // For op 247 the argument decides: 1 gives mode 6, while 0 and 2 give mode 1. The switch is
    // set against the expected mode in those rows, so a reset that followed the switch would fail.
    // Op 1241 takes no argument and does follow it.
    const Case cases[] = {
        {PushInts({1}) + "op 247\n", false, 6},  {PushInts({0}) + "op 247\n", true, 1}, {PushInts({2}) + "op 247\n", true, 1},
        {"op 1241\n", true, 6},             {"op 1241\n", false, 1},
    };
    for (const Case& c : cases) {
        run.world.view.SetFreeCameraSwitch([&] { return c.freeSwitch; });
        InstructionResult r = run.Run(c.script + "op 251\nop 401\nreturn\n");
        ASSERT_FALSE(r.failed) << c.script;
        EXPECT_EQ(run.Orbit().GetControlMode(), c.mode) << c.script;
        // Op 251 answers whether the mode is 6 and op 401 whether it is 1, so each case expects
        // one 1 and one 0.
        EXPECT_EQ(r.ints, (std::vector<int32_t>{c.mode == 6, c.mode == 1})) << c.script;
    }
}

TEST_F(CameraControlTest, AnglesAreHeldToTheScriptedRange)
{
    InstructionResult r = run.Run(PushInts({50, -1}) + "op 1219\nreturn\n");
    EXPECT_TRUE(r.suspended);
    run.LogIn();
    run.Follow();
    r = run.Resume();
    ASSERT_FALSE(r.failed) << r.reports[0];
    // The angles are a member of the anchored controller only, so the cast also checks that the
    // orbit camera has that kind of position controller.
    auto* anchored = dynamic_cast<AnchoredPositionController*>(run.Orbit().GetPositionControllerHandle().get());
    ASSERT_NE(anchored, nullptr);
    // Pitch 50 becomes 128 and yaw -1 becomes 2047; the camera keeps (pitch, 1024 - yaw).
    EXPECT_EQ(anchored->m_angles.first, 128);
    // The result is -1023: the yaw is wrapped into 0..2047 before the subtraction, and the
    // difference is not wrapped again.
    EXPECT_EQ(anchored->m_angles.second, 1024 - 2047);
}

TEST_F(CameraControlTest, KeyboardStepsOnceAFrame)
{
    InstructionResult r = run.Run("op 486\nreturn\n");
    EXPECT_TRUE(r.suspended);
    run.LogIn();
    run.Follow();
    r = run.Resume();
    ASSERT_FALSE(r.failed);
    const double yaw = run.Orbit().GetYawSpeed();
    EXPECT_NE(yaw, 0.0);
    // A second step of either sign in the same frame is dropped; the pitch steps on its own.
    r = run.Run("op 486\nop 1026\nop 1033\nop 172\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(run.Orbit().GetYawSpeed(), yaw);
    const double pitch = run.Orbit().GetPitchSpeed();
    EXPECT_NE(pitch, 0.0);
    // Different magnitudes show that the pitch has a step of its own rather than a copy of the
    // yaw's.
    EXPECT_NE(std::abs(pitch), std::abs(yaw));
    EXPECT_TRUE(run.world.view.cameraReportFlag);
}

TEST_F(CameraControlTest, FocusTileOverride)
{
    InstructionResult r = run.Run(PushInts({0x10004005}) + "op 1720\nreturn\n");
    ASSERT_FALSE(r.failed);
    WorldViewModule& v = run.world.view;
    EXPECT_TRUE(v.hiddenAreaFocusSet);
    EXPECT_EQ(v.hiddenAreaFocusLevel, 1);
    EXPECT_EQ(v.hiddenAreaFocusX, 1);
    EXPECT_EQ(v.hiddenAreaFocusZ, 5);
    // -1 has all its bits set and would unpack to x and z of 16383. It has to be recognised as "no
    // tile" before unpacking, and it puts the level back to -1 and both coordinates to 0.
    r = run.Run(PushInts({-1}) + "op 1720\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_FALSE(v.hiddenAreaFocusSet);
    EXPECT_EQ(v.hiddenAreaFocusLevel, -1);
    EXPECT_EQ(v.hiddenAreaFocusX, 0);
    EXPECT_EQ(v.hiddenAreaFocusZ, 0);
}

TEST_F(CameraControlTest, AttachingNeedsAScriptedPosition)
{
    // Ops 222 and 420 take these four ints, the first three being the look-at offset. Ops 274 and
    // 271 take the eight below, of which the seventh becomes the position controller's stored
    // value.
    const std::string lookAt = PushInts({10, 20, 30, 1});
    const std::string place = PushInts({1, 2, 3, 4, 5, 1, 7, 0});
    for (const char* op : {"op 222\n", "op 420\n", "op 274\n", "op 271\n"}) {
        // Position type 0 is set on a separate camera, so the shared one keeps the position type
        // it started with for the checks after the loop.
        CameraRun fresh;
        fresh.Run(PushInts({0}) + "op 1335\nreturn\n");
        const std::string args = std::string(op) == "op 222\n" || std::string(op) == "op 420\n" ? lookAt : place;
        InstructionResult r = fresh.Run(args + op + "return\n");
        EXPECT_TRUE(r.failed) << op;
    }
    // Position type 1 without a local player state: the ints go and nothing else happens.
    InstructionResult r = run.Run(lookAt + "op 222\n" + place + "op 274\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    EXPECT_TRUE(r.ints.empty());
    // A missing controller and an inactive one both count as nothing attached.
    EXPECT_FALSE(run.Scripted().GetPositionControllerHandle() && run.Scripted().GetPositionControllerHandle()->IsActive());
    // The run's subject is none here: nothing happens either.
    r = run.Run(lookAt + "op 420\n" + place + "op 271\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_TRUE(r.ints.empty());

    run.LogIn();
    run.PlacePlayer(0, 2000.0f, 0.0f, 4000.0f);
    // The same arguments that had no effect above now attach both controllers to the player. Op
    // 1424, which fails on an untouched camera, passes after them.
    r = run.Run(lookAt + "op 222\n" + place + "op 274\nop 1424\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    auto* look = dynamic_cast<AnchoredLookAtController*>(run.Scripted().GetLookAtControllerHandle().get());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->GetTargetEntity(), run.world.player);
    EXPECT_EQ(look->m_offset.x, 10.0);
    EXPECT_EQ(look->m_offset.y, 20.0);
    EXPECT_EQ(look->m_offset.z, 30.0);
    auto* position = dynamic_cast<AnchoredPositionController*>(run.Scripted().GetPositionControllerHandle().get());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->GetTargetEntity(), run.world.player);
    EXPECT_EQ(position->m_storedValue, 7);
    EXPECT_TRUE(position->m_followAnchorYaw);
}

TEST_F(CameraControlTest, ReadinessAndPathQueriesFailOtherwise)
{
    EXPECT_TRUE(run.Run("op 1424\nreturn\n").failed);
    EXPECT_TRUE(run.Run("op 315\nreturn\n").failed);
    // Op 315 passes for these look-at types and fails for type 3 below. It gives its answer by
    // ending the run with an error, not by pushing a value.
    for (int32_t type : {2, 4, 5, 6}) {
        CameraRun fresh;
        InstructionResult r = fresh.Run(PushInts({type}) + "op 0\nop 315\nreturn\n");
        EXPECT_FALSE(r.failed) << type;
    }
    EXPECT_TRUE(run.Run(PushInts({3}) + "op 0\nop 315\nreturn\n").failed);
}

TEST_F(CameraControlTest, ViewDistance)
{
    struct Case {
        int32_t distance;
        double expected;
    };
    // The first int is the distance, and 0 or less gives the default of 460. The second int is
    // popped as well, which the empty stack shows.
    for (const Case& c : {Case{0, 460.0}, Case{-5, 460.0}, Case{1000, 1000.0}}) {
        InstructionResult r = run.Run(PushInts({c.distance, 99}) + "op 1646\nreturn\n");
        ASSERT_FALSE(r.failed);
        EXPECT_TRUE(r.ints.empty());
        EXPECT_EQ(run.Scripted().GetViewDistance(), c.expected) << c.distance;
    }
}

TEST_F(CameraControlTest, VerticalFieldOfView)
{
    // No viewport yet: height 0.
    EXPECT_TRUE(run.Run(PushInts({0, 2048}) + "op 138\nreturn\n").failed);
    // The height comes first and the width second, as the 1280 / 720 ratio expected below shows.
    run.Orbit().SetViewportSize(720, 1280);
    struct Case {
        int32_t angle;
        float vertical;  // by hand: 2048 x 0.0003834952; a negative angle gains pi
    };
    for (const Case& c : {Case{2048, 0.7853982f}, Case{-2048, 2.3561945f}}) {
        InstructionResult r = run.Run(PushInts({0, c.angle}) + "op 138\nreturn\n");
        ASSERT_FALSE(r.failed);
        EXPECT_NEAR(run.Scripted().GetVerticalFovRadians(), c.vertical, 1e-6) << c.angle;
        // The horizontal angle is the vertical one scaled directly by the aspect ratio, without
        // tangents: 0.7853982 x 1280 / 720 = 1.3962634.
        EXPECT_NEAR(run.Scripted().GetHorizontalFovRadians(), c.vertical * 1280.0f / 720.0f, 1e-5) << c.angle;
    }
}

TEST_F(CameraControlTest, FieldOfViewFromTheScreen)
{
    struct Case {
        int32_t width, height, distance;
    };
    for (const Case& c : {Case{3840, 2160, 100}, Case{1280, 720, 300}, Case{800, 1080, 50}}) {
        const std::vector<double> expected =
            test::CameraCase("fov" + test::NumberArgs({double(c.width), double(c.height), double(c.distance)}));
        // Stops the test before the two elements, vertical then horizontal, are read from a
        // shorter answer.
        ASSERT_EQ(expected.size(), 2u);
        InstructionResult r = run.Run(PushInts({c.width, c.height, c.distance}) + "op 1642\nreturn\n");
        ASSERT_FALSE(r.failed);
        EXPECT_NEAR(run.Scripted().GetVerticalFovRadians(), expected[0], 1e-5) << c.height;
        EXPECT_NEAR(run.Scripted().GetHorizontalFovRadians(), expected[1], 1e-5) << c.height;
        const float aspect = float(c.width) / float(c.height);
        EXPECT_FLOAT_EQ(float(run.Scripted().GetAspectRatio()), aspect);
        // The factor is never below 1. For 800 x 1080 the product is 0.7407 x 0.5625 = 0.4167 and
        // is raised to 1; the two 16:9 sizes come to 1 by themselves.
        EXPECT_FLOAT_EQ(run.Scripted().GetZoomFactor(), std::max(aspect * 0.5625f, 1.0f));
    }
    // A zero distance, and a height of 0 or less, fail and change nothing.
    const float before = run.Scripted().GetVerticalFovRadians();
    // The comparison is exact because a failing run must not write the angle at all, so the value
    // left by the last good case has to survive.
    for (const std::string& args : {PushInts({1280, 720, 0}), PushInts({1280, 0, 100}), PushInts({1280, -720, 100})}) {
        EXPECT_TRUE(run.Run(args + "op 1642\nreturn\n").failed) << args;
        EXPECT_EQ(run.Scripted().GetVerticalFovRadians(), before);
    }
}

TEST_F(CameraControlTest, OrbitRanges)
{
    struct Case {
        std::string script;
        float minFov, maxFov;
        int32_t zoomNear, zoomFar;
        std::vector<int32_t> ints;  // 871 then 1406
    };
    // 23040 / 256 = 90, 23040 / 205 = 112.39024; 871 truncates.
    const Case cases[] = {
        {PushInts({0, 0}) + "op 1220\n" + PushInts({0, -5}) + "op 619\n", 90.0f, 112.39024f, 256, 320, {90, 112, 256, 320}},
        {PushInts({256, 205}) + "op 1220\n" + PushInts({300, 900}) + "op 619\n", 90.0f, 112.39024f, 300, 900,
         {90, 112, 300, 900}},
        {PushInts({512, 128}) + "op 1220\n", 45.0f, 180.0f, 300, 900, {45, 180, 300, 900}},
    };
    // The cases share one camera and depend on their order. The third does not run op 619, so the
    // zoom range it expects, 300 to 900, is the one the second case left.
    for (const Case& c : cases) {
        // A 0 argument to op 1220 stands for its default, 256 for the first and 205 for the
        // second, hence 90 and 112.39. In op 619, 0 and -5 likewise give 256 and 320.
        InstructionResult r = run.Run(c.script + "op 871\nop 1406\nreturn\n");
        ASSERT_FALSE(r.failed);
        EXPECT_FLOAT_EQ(run.Orbit().GetMinFov(), c.minFov);
        EXPECT_FLOAT_EQ(run.Orbit().GetMaxFov(), c.maxFov);
        EXPECT_EQ(run.Orbit().GetZoomMin(), c.zoomNear);
        EXPECT_EQ(run.Orbit().GetZoomMax(), c.zoomFar);
        EXPECT_EQ(r.ints, c.ints) << c.script;
    }
}

// Before the camera follows anything, ops 251, 401 and 136 all answer 0, so the control mode is
// then neither 6 nor 1. Following makes it 1, and op 136 answers 1 as well.
TEST_F(CameraControlTest, ModeQueries)
{
    InstructionResult r = run.Run("op 251\nop 401\nop 136\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0, 0}));
    run.Follow();
    r = run.Run("op 251\nop 401\nop 136\nreturn\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 1, 1}));
}

}  // namespace
}  // namespace mrv
