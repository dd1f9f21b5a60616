// Path flights: the player's pauses, its three speed modes and leg changes, the curve queries
// by arc length, the path controllers, and the decoded payload from the game server's encoder.
#include <gtest/gtest.h>

#include <cmath>

#include "CameraTestSupport.h"
#include "client/camera/OrbitCamera.h"
#include "client/camera/PathControllers.h"

namespace mrv {
namespace {

// A straight path of segments along x, each `length` long with evenly spaced control points
// (so its arc-length samples are equal), values 0, 1, 2, ...
CameraPath StraightPath(int segments, double length) {
  CameraPath path;
  const auto at = [&](double x) { return Vector3d{x, 10.0, -5.0}; };
  path.SetFirstSegment({at(0), at(length / 3), at(2 * length / 3), at(length)}, 0.0, 1.0);
  for (int s = 1; s < segments; ++s) path.AppendSegment(at((s + 1) * length), at((s + 1) * length - length / 3), s + 1.0);
  return path;
}

const Vector3 kNoSpeed{0.0f, 0.0f, 0.0f};

TEST(CameraPathQueriesTest, DistanceParameterPointAndValue) {
  CameraPath path = StraightPath(2, 300.0);
  EXPECT_NEAR(path.Length(), 600.0, 1e-9);
  // Equal samples: the parameter is linear in the distance.
  for (double d : {0.0, 30.0, 150.0, 299.0, 300.0, 450.0, 599.0}) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(path.ParameterAtDistance(d), d / 300.0, 1e-9);
    EXPECT_NEAR(path.PointAtDistance(d).x, d, 1e-6);
    EXPECT_NEAR(path.ValueAtDistance(d), d / 300.0, 1e-9);
    EXPECT_NEAR(path.DistanceAtParameter(d / 300.0), d, 1e-6);
  }
  // Past the end: the segment count, the last end point, the last value.
  EXPECT_EQ(path.ParameterAtDistance(1000.0), 2.0);
  EXPECT_EQ(path.PointAtDistance(1000.0), Vector3d(600.0, 10.0, -5.0));
  EXPECT_EQ(path.ValueAtDistance(1000.0), 2.0);
  EXPECT_EQ(path.PointAtParameter(-1.0), Vector3d(0.0, 10.0, -5.0));
  CameraPath empty;
  EXPECT_EQ(empty.PointAtParameter(0.5), Vector3d());
  EXPECT_EQ(empty.ValueAtDistance(5.0), 0.0);
  EXPECT_EQ(empty.ParameterAtDistance(5.0), 0.0);
}

TEST(CameraPathPlayerTest, PauseHoldsTheLegThenTheRestMoves) {
  // Mode 2, no duration, speed 100 per second, pause 0.5 s.
  CameraPathPlayer paused(2);
  PacketT packet = test::EncodedPacket("flight 2 2 0 0 0 100 0 0 0 300 0 0 400 0 0 0 0.5 100 100 0");
  ASSERT_TRUE(paused.Decode(packet));
  EXPECT_EQ(packet.Remaining(), 0u);
  ASSERT_TRUE(paused.IsActive());
  paused.Advance(kNoSpeed, kNoSpeed, 0.3f);
  EXPECT_EQ(paused.Distance(), 0.0);
  paused.Advance(kNoSpeed, kNoSpeed, 0.19f);
  EXPECT_EQ(paused.Distance(), 0.0);
  // 0.49 s waited: of this 0.05 s, 0.04 s move at 100 per second.
  paused.Advance(kNoSpeed, kNoSpeed, 0.05f);
  EXPECT_NEAR(paused.Distance(), 4.0, 1e-4);
}

TEST(CameraPathPlayerTest, AccelerateModeRunsTickSubSteps) {
  // 0.05 s at 50 ticks per second: sub-steps of 0.02, 0.02 and 0.01 s.
  CameraPathPlayer instant(1);
  instant.AddLeg(StraightPath(1, 10000.0), 0.0, 0.0);
  instant.Advance({30.0f, 40.0f, 0.0f}, {INFINITY, 0.0f, 0.0f}, 0.05f);
  EXPECT_NEAR(instant.Distance(), 150.0, 1e-9);  // 50 (|S|) a sub-step from the first on
  EXPECT_EQ(instant.Speed(), 50.0);

  CameraPathPlayer ramp(1);
  ramp.AddLeg(StraightPath(1, 10000.0), 0.0, 0.0);
  ramp.Advance({1000.0f, 0.0f, 0.0f}, {0.0f, 100.0f, 0.0f}, 0.05f);
  // Speeds 2, 4 and 5 after the three sub-steps.
  EXPECT_NEAR(ramp.Speed(), 5.0, 1e-5);
  EXPECT_NEAR(ramp.Distance(), 11.0, 1e-5);
}

TEST(CameraPathPlayerTest, RampModeCrossesALegInItsDuration) {
  const struct {
    double length, speed, duration, seconds;
  } cases[] = {{300.0, 1.0, 2.0, 2.0}, {5000.0, 1.0, 2.0, 2.0}, {800.0, 10.0, 2.0, 0.2}, {1000.0, 100.0, 0.0, 10.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    CameraPathPlayer player(2);
    std::string args = "flight 2 2 0 0 0 1 0 0 0 " + std::to_string(c.length) + " 0 0 " +
                       std::to_string(c.length + 1) + " 0 0 0 0 " + std::to_string(c.speed) + " " +
                       std::to_string(c.speed) + " " + std::to_string(c.duration);
    PacketT packet = test::EncodedPacket(args);
    ASSERT_TRUE(player.Decode(packet));
    const double length = player.Legs()[0].Length();
    const int frames = int(std::lround(c.seconds / 0.02));
    for (int f = 0; f + 1 < frames; ++f) player.Advance(kNoSpeed, kNoSpeed, 0.02f);
    EXPECT_LT(player.Distance(), length * 0.999);
    player.Advance(kNoSpeed, kNoSpeed, 0.02f);
    EXPECT_NEAR(player.Distance(), length, length * 1e-6);
  }
}

TEST(CameraPathPlayerTest, ParameterModeAdvancesOneSegmentASecond) {
  CameraPathPlayer player(3);
  player.AddLeg(StraightPath(3, 200.0), 0.02, 0.02);
  for (int f = 0; f < 50; ++f) player.Advance(kNoSpeed, kNoSpeed, 0.02f);
  EXPECT_NEAR(player.Parameter(), 1.0, 1e-6);
  EXPECT_NEAR(player.Distance(), 200.0, 1e-3);
  player.Advance(kNoSpeed, kNoSpeed, 1.0f);
  EXPECT_NEAR(player.Parameter(), 2.0, 1e-6);
}

TEST(CameraPathPlayerTest, LegChangeTakesTheNextPauseAndQueuesTheEvent) {
  CameraPathPlayer player(2);
  PacketT packet = test::EncodedPacket("flight 2 2 0 0 0 1 0 0 0 100 0 0 101 0 0 0 0 100 100 0 "
                                       "2 0 0 0 1 0 0 0 100 0 0 101 0 0 0 0.5 100 100 0");
  ASSERT_TRUE(player.Decode(packet));
  // The first leg ends on the 51st frame (sub-steps a hair under 2 units); the 52nd moves to
  // the second leg, which then waits.
  for (int f = 0; f < 52; ++f) player.Advance(kNoSpeed, kNoSpeed, 0.02f);
  EXPECT_EQ(player.CurrentLeg(), 1);
  EXPECT_EQ(player.Distance(), 0.0);
  EXPECT_GT(player.Pauses()[1], 0.4f);
  std::vector<int32_t> events;
  player.TakeEvents(events);
  EXPECT_TRUE(events.empty());  // decoded flights carry no leg events
  for (int f = 0; f < 100; ++f) player.Advance(kNoSpeed, kNoSpeed, 0.02f);
  EXPECT_GT(player.Distance(), 0.0);

  // Legs the camera adds carry event -1, reached at the leg change.
  CameraPathPlayer added(1);
  added.AddLeg(StraightPath(1, 10.0), 0.0, 0.0);
  added.AddLeg(StraightPath(1, 10.0), 0.0, 0.0);
  added.Advance({5.0f, 0.0f, 0.0f}, {INFINITY, 0.0f, 0.0f}, 0.1f);
  added.TakeEvents(events);
  EXPECT_EQ(events, std::vector<int32_t>{-1});
  added.TakeEvents(events);
  EXPECT_EQ(events.size(), 1u);
}

TEST(CameraPathPlayerTest, CutPayloadsChangeNothing) {
  PacketT full = test::EncodedPacket("flight 3 2 0 0 0 1 0 0 0 100 0 0 101 0 0 0 0.25 1 2");
  for (size_t cut : {size_t(0), size_t(1), size_t(30), full.Size() - 1}) {
    SCOPED_TRACE(cut);
    CameraPathPlayer player(3);
    player.AddLeg(StraightPath(1, 50.0), 1.0, 1.0);
    PacketT packet = test::Cut(full, cut);
    EXPECT_FALSE(player.Decode(packet));
    EXPECT_EQ(packet.position, 0u);
    EXPECT_FALSE(packet.Failed());
    EXPECT_EQ(player.Legs().size(), 1u);
  }
  CameraPathPlayer player(3);
  EXPECT_FALSE(player.IsActive());
  ASSERT_TRUE(player.Decode(full));
  EXPECT_TRUE(player.IsActive());
  EXPECT_EQ(player.Pauses(), std::vector<float>{0.25f});
}

TEST(CameraPathControllersTest, PointsValuesAndTheFinishedFlight) {
  const EntityResolver resolver = [](int32_t, int32_t) { return std::shared_ptr<ICameraTarget>(); };
  OrbitCamera camera(resolver);
  camera.SetPositionControllerType(kPositionPathAccelerate, false);
  camera.SetLookAtControllerType(kLookAtPathAccelerate, false);
  auto& position = dynamic_cast<PathPositionController&>(*camera.GetPositionControllerHandle());
  auto& look = dynamic_cast<PathLookAtController&>(*camera.GetLookAtControllerHandle());
  Vector3d out{1.0, 2.0, 3.0};
  position.GetCurrentPoint(out);
  EXPECT_EQ(out, Vector3d());
  EXPECT_FALSE(camera.HasTargets());
  position.m_player.AddLeg(StraightPath(2, 100.0), 0.0, 0.0);
  look.m_player.AddLeg(StraightPath(1, 100.0), 0.0, 0.0);
  ASSERT_TRUE(camera.HasTargets());
  camera.SetControlMode(OrbitCamera::kModePath);
  camera.SetPositionMaxSpeed({10.0, 0.0, 0.0});
  camera.SetPositionAcceleration({INFINITY, 0.0, 0.0});
  camera.SetLookAtMaxSpeed({10.0, 0.0, 0.0});
  camera.SetLookAtAcceleration({INFINITY, 0.0, 0.0});
  for (int f = 0; f < 5; ++f) camera.Update(nullptr, nullptr, 434, 800, 0.02f);  // a sub-step of 10 each
  EXPECT_NEAR(position.m_player.Distance(), 50.0, 1e-9);
  position.GetCurrentPoint(out);
  EXPECT_NEAR(out.x, 50.0, 1e-6);
  EXPECT_NEAR(position.GetPathValue(), 0.5, 1e-9);
  look.GetLookAtPoint(out);
  EXPECT_NEAR(out.x, 50.0, 1e-6);
  EXPECT_NEAR(look.GetPointRef()->x, 0.0, 1e-9);  // the first leg at parameter 0
  EXPECT_FALSE(camera.TakePathFinished());
  for (int f = 0; f < 50; ++f) camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  position.GetCurrentPoint(out);
  EXPECT_EQ(out, Vector3d(200.0, 10.0, -5.0));  // the last segment's end
  EXPECT_EQ(position.GetPathValue(), 2.0);
  EXPECT_TRUE(camera.TakePathFinished());
  EXPECT_FALSE(camera.TakePathFinished());
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  EXPECT_TRUE(camera.TakePathFinished());  // raised again by every update at the end

  // The synced curve follows the linked flight's progress, and answers zero without a link.
  PathSyncedLookAtController synced;
  PacketT packet = test::EncodedPacket("path 0 0 0 0 0 0 0 0 0 500 0 0 -500 4");
  ASSERT_TRUE(synced.Decode(packet, resolver));
  EXPECT_TRUE(synced.IsActive());
  out = {7.0, 7.0, 7.0};
  synced.GetLookAtPoint(out);
  EXPECT_EQ(out, Vector3d(7.0, 7.0, 7.0));
  EXPECT_EQ(*synced.GetPointRef(), Vector3d());
  EXPECT_EQ(synced.GetPathValue(), 0.0);
  auto linked = std::make_shared<PathPositionController>(kPositionPathAccelerate);
  linked->m_player.AddLeg(StraightPath(2, 100.0), 0.0, 0.0);
  linked->UpdateDirect({50.0, 0.0, 0.0}, {INFINITY, 0.0, 0.0}, 0.02f);  // distance 50: parameter 0.5
  synced.SetLink(linked);
  synced.GetLookAtPoint(out);
  // The own curve at 0.5: control points z = 0, 0, 1500 (2 x 500 - (-500)), 500, so
  // 0.375 x 1500 + 0.125 x 500.
  EXPECT_NEAR(out.z, 625.0, 1e-6);
  EXPECT_NEAR(synced.GetPathValue(), 2.0, 1e-6);
  linked.reset();
  EXPECT_EQ(*synced.GetPointRef(), Vector3d());
}

// What the world view asks of both channels' controllers: the reached events (trigger 76) and
// whether the controller flies its channel itself.
TEST(CameraControllerTest, TriggersAndEngagement) {
  PathPositionController flight(kPositionPathAccelerate);
  flight.m_player.AddLeg(StraightPath(1, 10.0), 0.0, 0.0);
  flight.m_player.AddLeg(StraightPath(1, 10.0), 0.0, 0.0);
  CameraController& controller = flight;
  std::vector<int32_t> events{7};
  EXPECT_FALSE(controller.TakeTriggers(events)) << "nothing reached yet";
  EXPECT_EQ(events, std::vector<int32_t>{7});
  flight.m_player.Advance({5.0f, 0.0f, 0.0f}, {INFINITY, 0.0f, 0.0f}, 0.1f);
  EXPECT_TRUE(controller.TakeTriggers(events));
  EXPECT_EQ(events, (std::vector<int32_t>{7, -1})) << "appended after what was there";
  EXPECT_FALSE(controller.TakeTriggers(events)) << "taken once";

  // Path flights of both channels are engaged; the other controllers are not.
  for (int32_t type = 0; type <= 6; ++type) {
    std::shared_ptr<ILookAtController> look = CreateLookAtController(type);
    ASSERT_NE(look, nullptr) << type;
    const bool path = type == 2 || type == 4 || type == 5 || type == 6;
    EXPECT_EQ(look->IsEngaged(), path) << "look-at type " << type;
    std::vector<int32_t> none;
    EXPECT_FALSE(look->TakeTriggers(none));
  }
  for (int32_t type = 0; type <= 4; ++type) {
    std::shared_ptr<IPositionController> eye = CreatePositionController(type);
    ASSERT_NE(eye, nullptr) << type;
    EXPECT_EQ(eye->IsEngaged(), type >= 2) << "position type " << type;
  }
}

}  // namespace
}  // namespace mrv
