// The point, anchored and free-look controllers on payloads from the game server's encoders:
// their fields, cut payloads, entity references, timed transitions, rotation blending, yaw and
// pitch, and the free look's turns, moves and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CameraTestSupport.h"
#include "client/camera/AnchoredControllers.h"
#include "client/camera/CameraPayload.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/PointControllers.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

constexpr double kPi = std::numbers::pi;

void SetClockMs(uint64_t ms) { FrameClock::UpdateAt(ms * 1000000u); }

void ExpectNear(const Vector3d& got, const Vector3d& want, double tol = 1e-6) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

class ControllersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameClock::Reset();
    target = std::make_shared<test::FixtureTarget>();
    resolver = [this](int32_t kind, int32_t id) -> std::shared_ptr<ICameraTarget> {
      ++resolves;
      return target && kind == target->kind && id == target->id ? target : nullptr;
    };
  }
  void TearDown() override { FrameClock::Reset(); }

  std::shared_ptr<test::FixtureTarget> target;
  int resolves = 0;
  EntityResolver resolver;
};

TEST_F(ControllersTest, CreatedByTypeNumber) {
  for (int32_t t : {0, 1, 2, 3, 4, 5, 6}) EXPECT_TRUE(CreateLookAtController(t)) << t;
  for (int32_t t : {0, 1, 2, 3, 4}) EXPECT_TRUE(CreatePositionController(t)) << t;
  for (int32_t t : {7, 100, -1}) EXPECT_FALSE(CreateLookAtController(t)) << t;
  for (int32_t t : {5, 6, -1}) EXPECT_FALSE(CreatePositionController(t)) << t;
  // Every one starts inactive.
  EXPECT_FALSE(CreateLookAtController(kLookAtAnchored)->IsActive());
  EXPECT_FALSE(CreatePositionController(kPositionAnchored)->IsActive());
}

TEST_F(ControllersTest, PointPayloadSetsTheTarget) {
  PointLookAtController look;
  PointPositionController eye;
  Vector3d* track[4] = {};
  LevelPoint level;
  // Never decoded: no track points and level -1.
  EXPECT_FALSE(look.GetTrackPoints(track));
  look.GetPointOnLevel(level);
  EXPECT_EQ(level.level, -1);
  EXPECT_FALSE(eye.GetTrackPoints(track, 0.5));

  PacketT packet = test::EncodedPacket("a 1.5 -2 300.25", "\x7f");
  ASSERT_TRUE(look.Decode(packet, resolver));
  EXPECT_EQ(packet.position, 12u);
  EXPECT_TRUE(look.IsActive());
  Vector3d p;
  look.GetTargetPoint(p);
  EXPECT_EQ(p, (Vector3d{1.5, -2.0, 300.25}));
  ASSERT_TRUE(look.GetTrackPoints(track));
  EXPECT_EQ(track[0], &look.m_move);
  EXPECT_EQ(track[1], &look.m_current);
  EXPECT_EQ(track[2], &look.m_target);
  EXPECT_EQ(track[3], &look.m_velocity);

  packet.position = 0;
  ASSERT_TRUE(eye.Decode(packet, resolver));
  EXPECT_EQ(packet.position, 12u);
  eye.GetTargetPoint(p);
  EXPECT_EQ(p, (Vector3d{1.5, -2.0, 300.25}));
  ASSERT_TRUE(eye.GetTrackPoints(track, 0.5));
  EXPECT_EQ(track[0], &eye.m_current);
  EXPECT_EQ(track[1], &eye.m_target);
  eye.SetCurrentPoint({4, 5, 6});
  eye.GetScaledPositionAt(p, 99, 3.0);
  EXPECT_EQ(p, (Vector3d{4, 5, 6}));
  EXPECT_EQ(resolves, 0);
}

TEST_F(ControllersTest, CutPayloadsChangeNothing) {
  struct Case {
    const char* args;
    size_t size;
    bool position;  // a position controller's payload
    int32_t type;
  };
  const Case cases[] = {
      {"a 1 2 3", 12, false, kLookAtPoint},
      {"a 1 2 3", 12, true, kPositionPoint},
      {"b 2 4660 1 2 3 1", 16, false, kLookAtAnchored},
      {"c 0 0 0 1", 16, false, kLookAtFree},
      {"d 2 4660 1 2 3 0 0 0 1 1 7 100", 36, true, kPositionAnchored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const PacketT whole = test::EncodedPacket(c.args);
    ASSERT_EQ(whole.Size(), c.size);
    for (size_t cut : {size_t(0), c.size / 2, c.size - 1}) {
      PacketT packet = test::Cut(whole, cut);
      const bool decoded = c.position ? CreatePositionController(c.type)->Decode(packet, resolver)
                                      : CreateLookAtController(c.type)->Decode(packet, resolver);
      EXPECT_FALSE(decoded) << cut;
      EXPECT_EQ(packet.position, 0u);
      EXPECT_FALSE(packet.Failed());
    }
    // A decoded controller keeps its state when a later payload is cut.
    if (c.type == kLookAtPoint && !c.position) {
      PointLookAtController look;
      PacketT first = test::EncodedPacket("a 9 8 7");
      ASSERT_TRUE(look.Decode(first, resolver));
      PacketT cut = test::Cut(whole, 11);
      EXPECT_FALSE(look.Decode(cut, resolver));
      EXPECT_EQ(look.m_target, (Vector3d{9, 8, 7}));
      EXPECT_TRUE(look.IsActive());
    }
  }
  EXPECT_EQ(resolves, 0);
}

TEST_F(ControllersTest, AnchoredLookAtFollowsItsEntity) {
  AnchoredLookAtController look;
  PacketT packet = test::EncodedPacket("b 2 4660 10 20 30 1", "\x01\x02");
  ASSERT_TRUE(look.Decode(packet, resolver));
  EXPECT_EQ(packet.position, 16u);
  EXPECT_EQ(resolves, 1);
  EXPECT_EQ(look.m_anchor.kind, 2);
  EXPECT_EQ(look.m_anchor.id, 0x1234);
  EXPECT_EQ(look.m_offset, (Vector3d{10, 20, 30}));
  EXPECT_TRUE(look.m_rotateWithAnchor);
  EXPECT_EQ(look.GetTargetEntity(), target);

  target->position = {100, 0, 200};
  target->rotation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};  // a quarter turn about y
  Vector3d* track[4] = {};
  ASSERT_TRUE(look.GetTrackPoints(track));
  EXPECT_EQ(track[2], &look.m_anchorPosition);
  ExpectNear(look.m_anchorPosition, {100, 0, 200});
  look.SetCurrentPoint({1, 2, 3});
  EXPECT_EQ(look.m_move, (Vector3d{1, 2, 3}));
  // The offset (10, 20, 30) turned a quarter about y is (30, 20, -10).
  Vector3d p;
  look.GetLookAtPoint(p);
  ExpectNear(p, {31, 22, -7}, 1e-5);
  look.GetTargetPoint(p);
  ExpectNear(p, {130, 20, 190}, 1e-5);
  Vector3d base;
  EXPECT_EQ(look.GetBasePoint(base), &base);
  EXPECT_EQ(base, (Vector3d{10, 20, 30}));

  // The entity goes: no track points, and the turned offset falls back to the bare offset.
  target.reset();
  EXPECT_FALSE(look.GetTrackPoints(track));
  EXPECT_FALSE(look.GetTargetEntity());
  look.GetLookAtPoint(p);
  EXPECT_EQ(p, (Vector3d{10, 20, 30}));
  // Without the flag the offset sits at the current point.
  look.m_rotateWithAnchor = false;
  look.GetLookAtPoint(p);
  EXPECT_EQ(p, (Vector3d{11, 22, 33}));

  // The flag byte is 1 for yes only.
  AnchoredLookAtController other;
  PacketT two = test::EncodedPacket("b 9 1 0 0 0 0");
  two.Data()[15] = 2;
  ASSERT_TRUE(other.Decode(two, resolver));
  EXPECT_FALSE(other.m_rotateWithAnchor);
  EXPECT_FALSE(other.GetTargetEntity());  // nothing answers (9, 1)
}

TEST_F(ControllersTest, EntityRefResolution) {
  EntityRef none;
  none.Resolve(resolver);
  EXPECT_EQ(resolves, 0);
  EXPECT_FALSE(none.Get());

  EntityRef ref{2, 0x1234, {}};
  ref.Resolve(resolver);
  EXPECT_EQ(ref.Get(), target);
  // An empty answer clears the reference.
  ref.id = 7;
  ref.Resolve(resolver);
  EXPECT_FALSE(ref.Get());
  EXPECT_EQ(resolves, 2);
}

TEST(TimedTransitionTest, LinearMoveOverFrameMilliseconds) {
  TimedTransition<3> offset;
  offset.target = {2, 4, 6};
  offset.SetTarget({12, 24, 36}, 100, 1000);
  using V = TimedTransition<3>::Value;
  EXPECT_EQ(offset.ValueAt(999), (V{2, 4, 6}));
  EXPECT_EQ(offset.ValueAt(1000), (V{2, 4, 6}));
  EXPECT_EQ(offset.ValueAt(1050), (V{7, 14, 21}));
  EXPECT_EQ(offset.ValueAt(1100), (V{12, 24, 36}));
  EXPECT_EQ(offset.ValueAt(5000), (V{12, 24, 36}));
  // A new target mid-way starts from where the move is.
  offset.SetTarget({0, 0, 0}, 10, 1050);
  EXPECT_EQ(offset.ValueAt(1055), (V{3.5, 7, 10.5}));
  offset.SetTarget({1, 1, 1}, 0, 1056);
  EXPECT_EQ(offset.ValueAt(1056), (V{1, 1, 1}));
  EXPECT_EQ(offset.endTime, 0u);
  offset.SetTarget({5, 5, 5}, -3, 1057);
  EXPECT_EQ(offset.ValueAt(0), (V{5, 5, 5}));

  // The four-component form rounds the fraction to a float: 1/3 as float is 0.3333333432674408.
  TimedTransition<4> rotation{0, {0, 0, 0, 0}, 0, {0, 0, 0, 0}};
  rotation.SetTarget({3, 0, 0, 0}, 3, 0);
  EXPECT_EQ(rotation.ValueAt(1)[0], 3 * 0.3333333432674408);
}

TEST_F(ControllersTest, AnchoredPositionPayload) {
  SetClockMs(5000);
  AnchoredPositionController eye;
  PacketT packet = test::EncodedPacket("d 2 4660 0 0 10 0 0.70710677 0 0.70710677 1 513 0", "\xAA");
  ASSERT_TRUE(eye.Decode(packet, resolver));
  EXPECT_EQ(packet.position, 36u);
  EXPECT_TRUE(eye.IsActive());
  EXPECT_EQ(eye.GetTargetEntity(), target);
  EXPECT_TRUE(eye.m_followAnchorYaw);
  EXPECT_EQ(eye.m_storedValue, 513);
  EXPECT_EQ(eye.m_transitionDuration, 0);
  // Duration 0: the new offset and rotation take effect at once.
  Vector3d p;
  eye.GetTargetOffset(p);
  EXPECT_EQ(p, (Vector3d{0, 0, 10}));
  eye.SetCurrentPoint({1, 1, 1});
  eye.GetPositionAt(p, 5000);
  EXPECT_EQ(p, (Vector3d{1, 1, 11}));  // current rotation still identity
  EXPECT_FLOAT_EQ(float(eye.m_rotation.target[1]), 0.70710677f);
  target->position = {50, 0, 0};
  Vector3d* track[3] = {};
  ASSERT_TRUE(eye.GetTrackPoints(track, 0.0));
  eye.GetTargetPoint(p);
  ExpectNear(p, {60, 0, 0}, 1e-5);  // (0, 0, 10) turned a quarter about y is (10, 0, 0)

  // Duration 200 from (0, 0, 10) to (20, 0, 10): linear over 200 ms from the time of decoding.
  SetClockMs(6000);
  PacketT moved = test::EncodedPacket("d 2 4660 20 0 10 0 0 0 1 0 200 200");
  ASSERT_TRUE(eye.Decode(moved, resolver));
  EXPECT_FALSE(eye.m_followAnchorYaw);
  eye.GetTargetOffset(p);
  EXPECT_EQ(p, (Vector3d{20, 0, 10}));
  Vector3d at;
  eye.GetPositionAt(at, 6000);
  ExpectNear(at, {1, 1, 11});
  eye.GetPositionAt(at, 6050);
  ExpectNear(at, {6, 1, 11});
  eye.GetPositionAt(at, 6200);
  ExpectNear(at, {21, 1, 11});
  // The rotation target is identity now, but the current rotation moves only through
  // GetTrackPoints.
  EXPECT_EQ(eye.m_currentRotation, (Quaterniond{0, 0, 0, 1}));
  LevelPoint level;
  eye.m_level = 2;
  eye.GetPointOnLevel(level, 6200);
  EXPECT_EQ(level.level, 2);
  EXPECT_EQ(level.x, 21.0f);
}

TEST_F(ControllersTest, AnchoredPositionRotationBlend) {
  SetClockMs(1000);
  SetClockMs(1020);  // a 20 ms frame: sqrt(0.02 x 50) = 1
  AnchoredPositionController eye;
  PacketT packet = test::EncodedPacket("d 2 4660 0 0 1 0 0.70710677 0 0.70710677 0 0 0");
  ASSERT_TRUE(eye.Decode(packet, resolver));
  const Quaterniond identity;
  const Quaterniond quarter{0, 0.70710677, 0, 0.70710677};
  Vector3d* track[3] = {};

  // Blend 0 leaves the rotation and clears snap.
  eye.m_snap = true;
  ASSERT_TRUE(eye.GetTrackPoints(track, 0.0));
  EXPECT_EQ(eye.m_currentRotation, identity);
  EXPECT_FALSE(eye.m_snap);
  EXPECT_EQ(track[0], &eye.m_currentBase);
  EXPECT_EQ(track[1], &eye.m_anchorPosition);
  EXPECT_EQ(track[2], &eye.m_velocity);

  // A partial blend: t = 1 x 0.25, normalise(0.25 target + 0.75 current).
  ASSERT_TRUE(eye.GetTrackPoints(track, -0.25));
  const double y = 0.25 * 0.70710677, w = 0.75 + 0.25 * 0.70710677, n = std::sqrt(y * y + w * w);
  EXPECT_NEAR(eye.m_currentRotation.y, y / n, 1e-7);
  EXPECT_NEAR(eye.m_currentRotation.w, w / n, 1e-7);
  EXPECT_FALSE(eye.m_snap);

  // 1.0 and NaN snap to the target.
  for (double blend : {1.0, std::nan("")}) {
    eye.m_currentRotation = identity;
    ASSERT_TRUE(eye.GetTrackPoints(track, blend));
    EXPECT_NEAR(eye.m_currentRotation.y, quarter.y, 1e-7);
    EXPECT_NEAR(eye.m_currentRotation.w, quarter.w, 1e-7);
    EXPECT_TRUE(eye.m_snap);
  }

  // Following the anchor's heading: a quarter turn of the entity adds a quarter turn.
  eye.m_followAnchorYaw = true;
  target->rotation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
  ASSERT_TRUE(eye.GetTrackPoints(track, 1.0));
  EXPECT_NEAR(eye.m_currentRotation.y, 1.0, 1e-6);
  EXPECT_NEAR(eye.m_currentRotation.w, 0.0, 1e-6);

  // The entity goes: no track points.
  target.reset();
  EXPECT_FALSE(eye.GetTrackPoints(track, 1.0));
  EXPECT_FALSE(eye.GetTargetEntity());
}

TEST_F(ControllersTest, AnchoredPositionYawAndPitch) {
  AnchoredPositionController eye;
  EXPECT_EQ(eye.GetYaw(), 0.0);  // zero offset
  eye.m_offset.target = {0, 0, 1};
  EXPECT_DOUBLE_EQ(eye.GetYaw(), -kPi);
  // Offset along +x: atan2(1, 0) = pi/2 above 0, so -(pi/2 - pi) = pi/2.
  eye.m_offset.target = {1, 0, 0};
  EXPECT_DOUBLE_EQ(eye.GetYaw(), kPi / 2);
  // Along -x: atan2(-1, 0) = -pi/2, so -(-pi/2 + pi) = -pi/2.
  eye.m_offset.target = {-1, 0, 0};
  EXPECT_DOUBLE_EQ(eye.GetYaw(), -kPi / 2);
  eye.m_angles = {123, -45};
  std::pair<int32_t, int32_t> angles;
  EXPECT_DOUBLE_EQ(eye.GetAngles(angles), -kPi / 2);
  EXPECT_EQ(angles, (std::pair<int32_t, int32_t>{123, -45}));

  EXPECT_EQ(eye.GetPitch(), 0.0);  // level forward
  // Turned about x so that forward climbs by 0.8 rad, then by -0.8 rad: 0.8 x 16384 / 2pi =
  // 2086.08 units, low bits cleared 2080; 2pi - 0.8 gives 14297.92, cleared 14296.
  for (auto [angle, units] : {std::pair{0.8, 2080}, std::pair{-0.8, 14296}}) {
    eye.m_currentRotation = {std::sin(-angle / 2), 0, 0, std::cos(-angle / 2)};
    const float want = units > 8192 ? float(units) * 0.0003834952f - 6.2831855f : float(units) * 0.0003834952f;
    EXPECT_FLOAT_EQ(float(eye.GetPitch()), want) << angle;
  }
  // A NaN rotation from the wire has no pitch (and no undefined conversion).
  eye.m_currentRotation = {std::nan(""), 0, 0, 1};
  EXPECT_EQ(eye.GetPitch(), 0.0);
}

TEST(CameraAnglesTest, UnitsToRadians) {
  const std::pair<int32_t, float> cases[] = {
      {0, 0.0f},
      {4096, 4096 * 0.0003834952f},
      {8192, 8192 * 0.0003834952f},
      {8193, 8193 * 0.0003834952f - 6.2831855f},
      {-4096, 12288 * 0.0003834952f - 6.2831855f},
      {16384, 0.0f},
      {-16384, 0.0f},
      {20480, 4096 * 0.0003834952f},
      {INT32_MIN, 0.0f},  // 2^31 is a whole number of turns
  };
  for (auto [units, radians] : cases) EXPECT_EQ(AngleUnitsToRadians(units), radians) << units;
  EXPECT_NEAR(AngleUnitsToRadians(4096), kPi / 2, 1e-6);
  EXPECT_NEAR(AngleUnitsToRadians(-4096), -kPi / 2, 1e-6);
}

TEST_F(ControllersTest, FreeLookPayloadTurnsAndMoves) {
  FreeLookAtController look;
  PacketT packet = test::EncodedPacket("c 0 0.70710677 0 0.70710677", "\x05");
  ASSERT_TRUE(look.Decode(packet, resolver));
  EXPECT_EQ(packet.position, 16u);
  EXPECT_TRUE(look.IsActive());
  EXPECT_EQ(*look.GetRotationRef(), (Quaternion{0.0f, 0.70710677f, 0.0f, 0.70710677f}));
  Vector3d* track[4] = {};
  EXPECT_FALSE(look.GetTrackPoints(track));
  LevelPoint level;
  level.level = 5;
  look.GetPointOnLevel(level);
  EXPECT_EQ(level.level, -1);

  // Nothing pending: no move, the moved point keeps its value.
  look.m_movedPoint = {7, 7, 7};
  EXPECT_FALSE(look.ApplyPendingMotion());
  EXPECT_EQ(look.m_movedPoint, (Vector3d{7, 7, 7}));

  // Facing +x (a quarter turn about y), a forward move of 10 goes along +x.
  look.m_point = {1, 2, 3};
  look.m_pendingMove[1] = 10.0f;
  EXPECT_TRUE(look.ApplyPendingMotion());
  ExpectNear(look.m_movedPoint, {11, 2, 3}, 1e-5);
  EXPECT_EQ(look.m_pendingMove[1], 0.0f);
  Vector3d p;
  look.GetTargetPoint(p);
  EXPECT_EQ(p, look.m_movedPoint);

  // A yaw of a quarter turn (4096 units) turns back to facing +z; pitch 0 leaves it level.
  look.m_pendingYaw = 4096;
  EXPECT_FALSE(look.ApplyPendingMotion());
  EXPECT_EQ(look.m_pendingYaw, 0);
  const Vector3d forward = Rotate({0, 0, 1}, Quaterniond(look.m_rotation));
  ExpectNear(forward, {0, 0, 1}, 1e-5);
  // A pitch of a quarter turn about x tips forward to -y.
  look.m_pendingPitch = 4096;
  look.ApplyPendingMotion();
  ExpectNear(Rotate({0, 0, 1}, Quaterniond(look.m_rotation)), {0, -1, 0}, 1e-5);
}

TEST_F(ControllersTest, FreeLookBounds) {
  FreeLookAtController look;
  look.m_point = {50, 10, 10};
  look.m_bounds[0] = 0;    // minimum x
  look.m_bounds[3] = 100;  // maximum x
  look.m_pendingMove[0] = 100.0f;
  ASSERT_TRUE(look.ApplyPendingMotion());
  EXPECT_EQ(look.m_movedPoint, (Vector3d{100, 10, 10}));
  look.m_pendingMove[0] = -80.0f;
  ASSERT_TRUE(look.ApplyPendingMotion());
  EXPECT_EQ(look.m_movedPoint, (Vector3d{0, 10, 10}));

  // A bound of -1 is never applied: a minimum of -1 lets x reach -50.
  look.m_bounds[0] = -1;
  look.m_bounds[5] = 4;  // maximum z
  look.m_pendingMove[0] = -100.0f;
  look.m_pendingMove[1] = 1.0f;
  ASSERT_TRUE(look.ApplyPendingMotion());
  EXPECT_EQ(look.m_movedPoint, (Vector3d{-50, 10, 4}));
}

TEST(FreeLookDirectionTest, SetDirection) {
  FreeLookAtController look;
  // Straight up: the reference axis is (1, 0, 0), so right = (0, 0, 1), up = (1, 0, 0); the
  // matrix rows (0, 1, 0), (0, 0, 1), (1, 0, 0) have trace 0, and the largest-diagonal branch
  // gives (0.5, 0.5, 0.5, 0.5), negated in x, y and z.
  look.SetDirection({0.0f, 5.0f, 0.0f});
  EXPECT_TRUE(look.IsActive());
  EXPECT_EQ(look.m_rotation, (Quaternion{-0.5f, -0.5f, -0.5f, 0.5f}));
  ExpectNear(Rotate({0, 0, 1}, Quaterniond(look.m_rotation)), {0, 1, 0}, 1e-6);

  for (const Vector3 d : {Vector3{3, 0, 0}, Vector3{0, 0, -2}, Vector3{1, -2, 3}}) {
    look.SetDirection(d);
    const Vector3d want = Normalize(Vector3d(d));
    ExpectNear(Rotate({0, 0, 1}, Quaterniond(look.m_rotation)), want, 1e-5);
  }
  look.SetDirection({0.0f, 0.0f, 1e-7f});
  EXPECT_EQ(look.m_rotation, Quaternion{});
}

}  // namespace
}  // namespace mrv
