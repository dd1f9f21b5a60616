// The camera motion, target point, effect and path instructions on a real world view and the
// real camera path set; the geometry queries against camera_cases.py on the camera's points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/camera/AnchoredControllers.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/PointControllers.h"
#include "client/script/instructions/tests/CameraRun.h"

namespace mrv {
namespace {

using test::CameraRun;
using test::InstructionResult;
using test::PushInts;

// Runs short text scripts of numbered instructions against a scripted camera and compares its
// settings, controllers, effects and paths with expected values. A script pushes its numbers and
// then names an op; the result tells whether the run failed or was suspended and which ints and
// strings it left. Camera state lasts from one run to the next within a test, so later scripts
// build on what earlier ones installed. Expected geometry comes from a reference calculation fed
// with the same camera points.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares exactly instead of within a tolerance, because two infinite limits have no usable
// difference (inf - inf is NaN). The checks are non-fatal, so one call can report all three
// components, each labelled with the op in question.
void ExpectVector(const Vector3d& v, double x, double y, double z, const std::string& what)
{
    EXPECT_EQ(v.x, x) << what;
    EXPECT_EQ(v.y, y) << what;
    EXPECT_EQ(v.z, z) << what;
}

class CameraMotionTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each TEST_F, so no camera state passes from one test
    // to another.
    CameraRun run;
};

TEST_F(CameraMotionTest, LimitsAndTimeConstants)
{
    // -1 on an axis lifts that axis's limit, which reads back as infinity. The fourth number is in
    // thousandths: 250 becomes a blend of 0.25 and 1500 becomes 1.5.
    InstructionResult r = run.Run(PushInts({-1, 3, -1, 250}) + "op 198\n" + PushInts({7, -1, 8, 1500}) + "op 1228\nreturn\n");
    // reports[0] is evaluated only when the assertion fails, so a run without reports never
    // indexes an empty list.
    ASSERT_FALSE(r.failed) << r.reports[0];
    ExpectVector(run.Scripted().GetPositionParameters().acceleration, kInf, 3.0, kInf, "198");
    EXPECT_DOUBLE_EQ(run.Scripted().GetPositionBlend(), 0.25);
    ExpectVector(run.Scripted().GetLookAtParameters().acceleration, 7.0, kInf, 8.0, "1228");
    EXPECT_DOUBLE_EQ(run.Scripted().GetLookAtBlend(), 1.5);

    // These four ops take one number for all three axes: 40 gives (40, 40, 40), and -1 lifts all
    // three limits. The checks follow the whole script, so the 0.1 and 0.02 blends also show that
    // the 0 passed to 411 and 1762 does not reach the blends.
    r = run.Run(PushInts({40, 100}) + "op 336\n" + PushInts({-1, 20}) + "op 1687\n" + PushInts({6, 0}) + "op 411\n" +
                PushInts({9, 0}) + "op 1762\nreturn\n");
    ASSERT_FALSE(r.failed);
    ExpectVector(run.Scripted().GetPositionParameters().acceleration, 40, 40, 40, "336");
    EXPECT_DOUBLE_EQ(run.Scripted().GetPositionBlend(), 0.1);
    ExpectVector(run.Scripted().GetLookAtParameters().acceleration, kInf, kInf, kInf, "1687");
    EXPECT_DOUBLE_EQ(run.Scripted().GetLookAtBlend(), 0.02);
    ExpectVector(run.Scripted().GetPositionParameters().maxSpeed, 6, 6, 6, "411");
    ExpectVector(run.Scripted().GetLookAtParameters().maxSpeed, 9, 9, 9, "1762");

    // A zero limit or rate fails.
    for (const char* op : {"op 336\n", "op 1687\n", "op 411\n", "op 1762\n"}) {
        // Each op gets its own run, so a failure of one cannot hide the result of the next.
        r = run.Run(PushInts({0, 5}) + op + "return\n");
        EXPECT_TRUE(r.failed) << op;
    }
    // The refused 0 must leave the earlier limit of 40 in place.
    ExpectVector(run.Scripted().GetPositionParameters().acceleration, 40, 40, 40, "after the failures");
}

TEST_F(CameraMotionTest, RatesModesAndSnapSettings)
{
    InstructionResult r =
        run.Run(PushInts({1, 2, 3, 0}) + "op 1139\n" + PushInts({4, 5, 6, 0}) + "op 1386\n" + PushInts({300}) + "op 829\n" +
                PushInts({400}) + "op 162\n" + PushInts({2}) + "op 1364\n" + PushInts({77, 1500}) + "op 1533\n" +
                PushInts({10, 11, 12, 100}) + "op 273\n" + PushInts({13, 14, 15, 200}) + "op 1506\n" + PushInts({900, 30, 0x101}) +
                "op 1274\n" + PushInts({0, 1}) + "op 954\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    // The reference is kept for the second script below, whose checks read the same camera.
    Camera& c = run.Scripted();
    ExpectVector(c.GetPositionParameters().maxSpeed, 1, 2, 3, "1139");
    ExpectVector(c.GetLookAtParameters().maxSpeed, 4, 5, 6, "1386");
    EXPECT_DOUBLE_EQ(c.GetPositionBlend(), 0.3);
    EXPECT_DOUBLE_EQ(c.GetLookAtBlend(), 0.4);
    // Mode 2 is set here and has to survive the two refused values in the second script.
    EXPECT_EQ(c.GetSmoothingMode(), 2);
    EXPECT_EQ(c.GetSmoothingSettings().accelReferenceDistance, 77);
    // Only the second number of 1533 is scaled: 1500 becomes 1.5 while 77 is stored as given.
    EXPECT_DOUBLE_EQ(c.GetSmoothingSettings().accelScale, 1.5);
    // 273 sets both channels, then 1506 the position's again.
    ExpectVector(c.GetLookAtParameters().spring, 10, 11, 12, "273");
    EXPECT_DOUBLE_EQ(c.GetLookAtParameters().springFactor, 0.1);
    ExpectVector(c.GetPositionParameters().spring, 13, 14, 15, "1506");
    EXPECT_DOUBLE_EQ(c.GetPositionParameters().springFactor, 0.2);
    EXPECT_EQ(c.GetSmoothingSettings().maxFollowDistance, 900);
    EXPECT_EQ(c.GetSmoothingSettings().snapDistance, 30);
    EXPECT_EQ(c.GetSmoothingSettings().springSnapDistance, 1);  // the low byte of 0x101
    EXPECT_FALSE(c.GetGroundQueryFlag());
    EXPECT_TRUE(c.GetAvoidGround());

    // 1075 changes the look-at spring, and 647 takes no numbers and puts the follow and snap
    // distances at fixed values. The two 1364 calls with bad modes are ignored and do not fail the
    // script.
    r = run.Run(PushInts({16, 17, 18, 50}) + "op 1075\nop 647\n" + PushInts({3}) + "op 1364\n" + PushInts({-1}) +
                "op 1364\nreturn\n");
    ASSERT_FALSE(r.failed);
    ExpectVector(c.GetLookAtParameters().spring, 16, 17, 18, "1075");
    EXPECT_EQ(c.GetSmoothingSettings().maxFollowDistance, 5120);
    EXPECT_EQ(c.GetSmoothingSettings().snapDistance, 10);
    EXPECT_EQ(c.GetSmoothingSettings().springSnapDistance, 1);
    // 3 and -1 are no modes.
    EXPECT_EQ(c.GetSmoothingMode(), 2);
}

TEST_F(CameraMotionTest, ChannelPointsAsWorldPoints)
{
    // A position channel of another type: a level -1 point of zeros, so the stack stays whole.
    InstructionResult r = run.Run("op 86\nreturn\n");
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.strings.size(), 1u);
    WorldPoint p;
    ASSERT_TRUE(run.PointAt(0, p));
    // A missing point still yields one result, so the script can go on popping what it expects.
    EXPECT_EQ(p, (WorldPoint{-1, 0.0f, 0.0f, 0.0f}));

    // Point controllers on both channels, then targets from packed coordinates.
    run.world.view.cameraReportFlag = false;
    r = run.Run(PushInts({0}) + "op 0\n" + PushInts({0}) + "op 1335\n" + PushInts({0x10004005, 1}) + "op 250\nop 196\n" +
                PushInts({0x20008003, 0}) + "op 250\nop 1409\n" + PushInts({1}) + "op 1400\nop 86\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    auto* look = dynamic_cast<PointLookAtController*>(run.Scripted().GetLookAtControllerHandle().get());
    ASSERT_NE(look, nullptr);
    // Packed 0x10004005 holds level 1, tile x 1 and tile z 5, with 14 bits for each tile number.
    // The 1 passed to 250 asks for the tile centre: 1 * 512 + 256 = 768 and 5 * 512 + 256 = 2816.
    ExpectVector(look->m_target, 768, 0, 2816, "196");
    // On a fresh controller the current point starts at the target, with no travel from the
    // origin.
    ExpectVector(look->m_current, 768, 0, 2816, "196 on a fresh controller");
    EXPECT_EQ(look->m_level, 1);
    auto* position = dynamic_cast<PointPositionController*>(run.Scripted().GetPositionControllerHandle().get());
    ASSERT_NE(position, nullptr);
    EXPECT_TRUE(position->m_groundClamp);
    ASSERT_TRUE(run.PointAt(0, p));
    // 0x20008003 is level 2, tile (2, 3). With 0 passed to 250 the result is the tile corner: 2 *
    // 512 = 1024 and 3 * 512 = 1536.
    EXPECT_EQ(p, (WorldPoint{2, 1024.0f, 0.0f, 1536.0f}));
    // The flag was cleared before the script, so a true value here must come from the script.
    EXPECT_TRUE(run.world.view.cameraReportFlag);

    // Another look-at type: the point is taken and nothing more.
    r = run.Run(PushInts({1}) + "op 0\n" + PushInts({0, 1}) + "op 250\nop 196\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_TRUE(r.strings.empty());
}

TEST_F(CameraMotionTest, FreeLookSettingsAndBox)
{
    // Six extents come first, then the point that 250 makes from the packed tile; 1044 consumes
    // both.
    const std::string box = PushInts({-1, -1, -1, -1, -1, -1}) + PushInts({0x10004005, 1}) + "op 250\nop 1044\n";
    for (const std::string& script :
         {PushInts({1, 0, 0}) + "op 1392\n", PushInts({5}) + "op 527\n", PushInts({5}) + "op 592\n", PushInts({5}) + "op 834\n",
          PushInts({5}) + "op 1767\n", box}) {
        // No free look controller is installed yet, so each of these ops must fail, even with
        // numbers it would otherwise accept.
        EXPECT_TRUE(run.Run(script + "return\n").failed) << script;
    }
    // Type 3 installs the free look controller. It stays on the camera, so the next script can set
    // it up without another op 0.
    InstructionResult r = run.Run(PushInts({3}) + "op 0\n" + box + "return\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    auto* free = dynamic_cast<FreeLookAtController*>(run.Scripted().GetLookAtControllerHandle().get());
    ASSERT_NE(free, nullptr);
    // An extent of -1 leaves that side open, and the bound itself is stored as -1 instead of a
    // distance from the centre.
    for (double bound : free->m_bounds) EXPECT_EQ(bound, -1.0);
    // Extents in tiles around (768, 0, 2816): x 1 and 2, z 3 and -1 (open), y 0 and 4.
    r = run.Run(PushInts({1, 2, 3, -1, 0, 4}) + PushInts({0x10004005, 1}) + "op 250\nop 1044\n" + PushInts({0, 0, 1}) +
                "op 1392\n" + PushInts({7}) + "op 527\n" + PushInts({9}) + "op 592\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    // The script gives pairs in the order x, z, y, while the bounds hold the lower x, y, z and
    // then the upper x, y, z. The numbers are 256, 0, 1280, 1792, 2048 and -1; the open upper z
    // stays -1 and is not turned into 2816 - 512.
    const double expected[6] = {768 - 512, 0, 2816 - 3 * 512, 768 + 2 * 512, 4 * 512, -1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(free->m_bounds[i], expected[i]) << i;
    EXPECT_EQ(free->m_pendingYaw, 7);
    EXPECT_EQ(free->m_pendingPitch, 9);
    EXPECT_TRUE(free->m_active);
}

TEST_F(CameraMotionTest, EffectsById)
{
    // Each creating op returns the id of its effect. The first id is 1, and both kinds of effect
    // draw from the same sequence.
    InstructionResult r = run.Run(PushInts({4, -4096, 1500}) + "op 922\n" + PushInts({1, -4096, 250}) + "op 922\n" +
                                  PushInts({4096}) + "op 147\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 2, 3}));
    auto* angle = dynamic_cast<CameraOscillation*>(run.Scripted().FindEffect(1));
    ASSERT_NE(angle, nullptr);
    // -4096 sixteen-thousandths: three quarters of a turn.
    EXPECT_NEAR(angle->m_amplitude, 4.712389f, 1e-6);
    EXPECT_EQ(angle->m_axis, 4);
    // The frequency is given in thousandths, so 1500 becomes 1.5.
    EXPECT_FLOAT_EQ(angle->m_frequency, 1.5f);
    auto* plain = dynamic_cast<CameraOscillation*>(run.Scripted().FindEffect(2));
    ASSERT_NE(plain, nullptr);
    // On axis 1 the amplitude is a plain value and keeps its sign, whereas on axis 4 the same
    // -4096 wraps to 12288 of 16384 and becomes radians.
    EXPECT_EQ(plain->m_amplitude, -4096.0f);
    auto* roll = dynamic_cast<CameraRoll*>(run.Scripted().FindEffect(3));
    ASSERT_NE(roll, nullptr);
    // A full turn is 16384 units, so 4096 is a quarter turn, or pi / 2.
    EXPECT_NEAR(roll->m_angle, 1.5707964f, 1e-6);

    // 1559 turns an angle effect, fails on a value effect and on an id without an effect.
    r = run.Run(PushInts({3, 2048}) + "op 1559\nreturn\n");
    ASSERT_FALSE(r.failed);
    // Reading through the old pointer shows that 1559 changes the effect in place: 2048 / 16384 of
    // a turn is pi / 4.
    EXPECT_NEAR(roll->m_angle, 0.7853982f, 1e-6);
    // Id 1 is an oscillation and id 50 was never given out; 1559 accepts the roll and refuses both
    // of these.
    EXPECT_TRUE(run.Run(PushInts({1, 2048}) + "op 1559\nreturn\n").failed);
    EXPECT_TRUE(run.Run(PushInts({50, 2048}) + "op 1559\nreturn\n").failed);

    // Removing the unknown id 99 is no failure. Of the three effects only id 2 goes, which leaves
    // two.
    r = run.Run(PushInts({2}) + "op 785\n" + PushInts({99}) + "op 785\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(run.Scripted().Effects().Size(), 2u);
    r = run.Run("op 677\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(run.Scripted().Effects().Size(), 0u);

    // Ids 4 .. 125, then 0 and 1 again.
    std::string many;
    // Clearing the effects does not restart the ids, so the first new one is 4. Result 121 is
    // therefore 4 + 121 = 125, the last id before the count wraps to 0.
    for (int i = 0; i < 124; ++i) many += PushInts({0}) + "op 147\n";
    r = run.Run(many + "return\n");
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.ints.size(), 124u);
    EXPECT_EQ(r.ints[121], 125);
    EXPECT_EQ(r.ints[122], 0);
    EXPECT_EQ(r.ints[123], 1);
}

// Both channels anchored on the local player, the eye offset and turned.
void AnchorOnPlayer(CameraRun& run)
{
    run.LogIn();
    run.PlacePlayer(0, 5000.0f, 100.0f, 7000.0f);
    InstructionResult r =
        run.Run(PushInts({0, 300, 0, 0}) + "op 222\n" + PushInts({0, 200, -1500, 1200, 3000, 0, 0, 0}) + "op 274\nreturn\n");
    // A fatal assertion only leaves this helper, not the test that called it. Callers need
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_FALSE(r.failed) << r.reports[0];
}

TEST_F(CameraMotionTest, GeometryQueriesNeedAnchoredChannels)
{
    // This installs a point controller, which has no anchor, so the queries have nothing to
    // measure from.
    run.Run(PushInts({0}) + "op 1335\nreturn\n");
    for (const std::string& s : {std::string("op 195\n"), std::string("op 789\n"), std::string("op 1329\n"),
                                 PushInts({0}) + "op 1624\n"})
        EXPECT_TRUE(run.Run(s + "return\n").failed) << s;
}

TEST_F(CameraMotionTest, GeometryQueriesAgainstTheFormulas)
{
    ASSERT_NO_FATAL_FAILURE(AnchorOnPlayer(run));
    Camera& c = run.Scripted();
    Vector3d p, l;
    ASSERT_TRUE(c.GetPositionPoint(p));
    ASSERT_TRUE(c.GetLookAtPoint(l));
    Quaterniond q;
    c.GetOrbitRotation(q);
    Vector3d offset;
    c.GetPositionControllerHandle()->GetTargetOffset(offset);
    // The sphere that 1624 is checked against has the length of the eye's offset as its radius.
    const double radius = Length(offset);

    const std::vector<double> pitchYaw = test::CameraCase("pitchyaw" + test::NumberArgs({q.x, q.y, q.z, q.w}));
    const std::vector<double> toward = test::CameraCase("toward" + test::NumberArgs({p.x, p.y, p.z, l.x, l.y, l.z}));
    // The sizes are asserted before the lists are indexed below.
    ASSERT_EQ(pitchYaw.size(), 2u);
    ASSERT_EQ(toward.size(), 2u);
    InstructionResult r = run.Run("op 195\nop 789\nop 1329\nreturn\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    // The casts drop the fraction toward zero, so the instructions have to truncate and not round.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{int32_t(pitchYaw[0]), int32_t(pitchYaw[1]), int32_t(toward[0]),
                                            int32_t(toward[1])}));

    // 1624 for raises that hit the sphere and one that cannot.
    for (int32_t k : {0, 400, -250, 1000000}) {
        const std::vector<double> sphere =
            test::CameraCase("sphere" + test::NumberArgs({p.x, p.y, p.z, l.x, l.y, l.z, double(k), radius}));
        r = run.Run(PushInts({k}) + "op 1624\nreturn\n");
        // The reference calculation picks the expected outcome: an empty list means the raised
        // point cannot be met on the sphere, and then the instruction must fail.
        if (sphere.empty()) {
            EXPECT_TRUE(r.failed) << k;
        } else {
            ASSERT_FALSE(r.failed) << k;
            EXPECT_EQ(r.ints, (std::vector<int32_t>{0, int32_t(sphere[1])})) << k;
        }
    }
}

TEST_F(CameraMotionTest, PathsSizeKeyframesAndFlight)
{
    // Counts below 2 are ignored; any larger count is taken.
    InstructionResult r = run.Run(PushInts({0, 1}) + "op 770\n" + PushInts({1, 2000}) + "op 770\n" + PushInts({0}) + "op 176\n" +
                                  PushInts({1}) + "op 176\nreturn\n");
    ASSERT_FALSE(r.failed);
    // The count of 1 was ignored, so path 0 still reads 0.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 2000}));
    r = run.Run(PushInts({0, 3}) + "op 770\n" + PushInts({1, 2}) + "op 770\n" + PushInts({0}) + "op 176\n" + PushInts({1}) +
                "op 176\n" + PushInts({2}) + "op 176\n" + PushInts({-1}) + "op 176\nreturn\n");
    ASSERT_FALSE(r.failed);
    // Path numbers 2 and -1 name no path and read as a count of 0 without failing.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{3, 2, 0, 0}));

    // Both calls come before any flight. Without them 1773 suspends, as FlightWaitsForTheCamera
    // shows, and the failures expected below would not appear.
    run.LogIn();
    run.Follow();
    // The first and fifth numbers choose the two paths, here 0 and 1.
    const std::string fly = PushInts({0, 0, 6553, 13107, 1, 0}) + "op 1773\n";
    // Right after 770 the paths have no segments.
    EXPECT_TRUE(run.Run(fly + "return\n").failed);
    auto key = [](int32_t path, int32_t index, int32_t tile) {
        return PushInts({path, index, tile, 50, tile + 3, 10, 0}) + "op 581\n";
    };
    // Index 3 (= the count of path 0) is ignored; path 0 gets keyframes 0 to 2, path 1 0 and 1.
    r = run.Run(key(0, 3, 40) + key(0, 0, 1) + key(0, 1, 2) + key(0, 2, 3) + key(1, 0, 10) + key(1, 1, 11) +
                "return\n");
    ASSERT_FALSE(r.failed);
    // Each segment joins two neighbouring keyframes, so 3 keyframes give 2 segments and 2 give 1.
    EXPECT_EQ(run.world.paths.GetPath(0).Segments().size(), 2u);
    EXPECT_EQ(run.world.paths.GetPath(1).Segments().size(), 1u);
    // The first keyframe of path 0 is at tile (0, 1): centre (256, 200, 768).
    ExpectVector(run.world.paths.GetPath(0).Segments()[0].p0, 256, 200, 768, "keyframe 0");
    // A path number of 2 selects an empty path.
    EXPECT_TRUE(run.Run(PushInts({2, 0, 6553, 13107, 1, 0}) + "op 1773\nreturn\n").failed);
    // The same empty path is refused in the fifth number too.
    EXPECT_TRUE(run.Run(PushInts({0, 0, 6553, 13107, 2, 0}) + "op 1773\nreturn\n").failed);
    // The refused flights must not have switched the orbit camera to path mode.
    EXPECT_NE(run.Orbit().GetControlMode(), OrbitCamera::kModePath);
    r = run.Run(fly + "return\n");
    ASSERT_FALSE(r.failed) << r.reports[0];
    EXPECT_EQ(run.Orbit().GetControlMode(), OrbitCamera::kModePath);

    // A new count of any size starts path 0 over: its segments are gone and 1773 fails.
    r = run.Run(PushInts({0, 2000}) + "op 770\n" + PushInts({0}) + "op 176\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{2000}));
    EXPECT_TRUE(run.world.paths.GetPath(0).Segments().empty());
    EXPECT_TRUE(run.Run(fly + "return\n").failed);
}

TEST_F(CameraMotionTest, FlightWaitsForTheCamera)
{
    InstructionResult r = run.Run(PushInts({0, 0, 1, 1, 1, 0}) + "op 1773\nreturn\n");
    // Here the player is not logged in and nothing is followed, so the flight waits and does not
    // fail.
    EXPECT_TRUE(r.suspended);
    // All six arguments are still on the stack, so the instruction can run again with them later.
    EXPECT_EQ(r.ints.size(), 6u);
}

}  // namespace
}  // namespace mrv
