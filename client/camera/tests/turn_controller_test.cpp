// Expected rotations come from turn_reference.py; the yaw wraps, the sphere points and the
// restart rules are worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/camera/TurnController.h"

namespace mrv {
namespace {

constexpr float kPi = 3.1415927f;

void ExpectRotation(const Quaternion& got, const Quaternion& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 2e-6f) << what;
  EXPECT_NEAR(got.y, want.y, 2e-6f) << what;
  EXPECT_NEAR(got.z, want.z, 2e-6f) << what;
  EXPECT_NEAR(got.w, want.w, 2e-6f) << what;
}

struct TurnCase {
  const char* name;
  Quaternion start;
  float rate;
  float yaw;
  float stepCount;
  Quaternion target;
  std::vector<Quaternion> steps;
};

Quaternion AboutX(float a) { return {std::sin(a / 2), 0.0f, 0.0f, std::cos(a / 2)}; }

TEST(TurnControllerSteps, EachStepHandsOutTheReferenceBlendThenTheTargetEndsTheTurn) {
  const std::vector<TurnCase> cases = {
      {"identity to a quarter turn", {}, kPi / 8, kPi / 2, 4.0f, {0.0f, 0.7071068f, 0.0f, 0.7071068f},
       {{0.0f, 0.1873656f, 0.0f, 0.9822903f},
        {0.0f, 0.3826834f, 0.0f, 0.9238795f},
        {0.0f, 0.5620967f, 0.0f, 0.8270716f},
        {0.0f, 0.7071068f, 0.0f, 0.7071068f}}},
      {"fractional count", {}, 0.3f, 1.0f, 3.3333333f, {0.0f, 0.4794255f, 0.0f, 0.8775826f},
       {{0.0f, 0.1476741f, 0.0f, 0.9890361f},
        {0.0f, 0.2964984f, 0.0f, 0.9550334f},
        {0.0f, 0.4363169f, 0.0f, 0.8997931f},
        {0.0f, 0.4794255f, 0.0f, 0.8775826f}}},
      {"pitched start", AboutX(0.5f), 0.25f, -2.0f, 8.0f, {0.1336729f, -0.8153117f, 0.2081833f, 0.5235056f},
       {{0.2458776f, -0.1074601f, 0.0274391f, 0.9629349f},
        {0.2406984f, -0.2240526f, 0.0572100f, 0.9426514f},
        {0.2311708f, -0.3451865f, 0.0881406f, 0.9053384f},
        {0.2171174f, -0.4645214f, 0.1186118f, 0.8503006f},
        {0.1990699f, -0.5753109f, 0.1469010f, 0.7796209f},
        {0.1781905f, -0.6721577f, 0.1716300f, 0.6978505f},
        {0.1559374f, -0.7522208f, 0.1920735f, 0.6107005f},
        {0.1336729f, -0.8153117f, 0.2081833f, 0.5235056f}}},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    TurnController turn;
    turn.StartToYaw(c.start, c.rate, c.yaw);
    EXPECT_TRUE(turn.IsActive());
    EXPECT_NEAR(turn.StepCount(), c.stepCount, 1e-5f);
    ExpectRotation(turn.TargetRotation(), c.target, "target");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      ExpectRotation(turn.Step(), c.steps[i], "step");
      EXPECT_TRUE(turn.IsActive());
    }
    ExpectRotation(turn.Step(), c.target, "after the last step");
    EXPECT_FALSE(turn.IsActive());
    EXPECT_NEAR(turn.GetTargetYaw(), c.yaw, 1e-5f);
  }
}

TEST(TurnControllerSteps, TheYawDifferenceWrapsIntoTheHalfOpenTurn) {
  struct Wrap {
    float from, to, angle;
    bool negative;
  };
  // Exactly -pi goes the positive way; 3pi/2 becomes -pi/2.
  const Wrap wraps[] = {{0.0f, -kPi, kPi, false}, {0.0f, 1.5f * kPi, -kPi / 2, true},
                        {-3.0f, 3.0f, 6.0f - 6.2831855f, true}, {0.25f, 0.5f, 0.25f, false}};
  for (const Wrap& w : wraps) {
    TurnController turn;
    const Quaternion start{0.0f, std::sin(w.from / 2), 0.0f, std::cos(w.from / 2)};
    turn.StartToYaw(start, 0.125f, w.to);
    EXPECT_EQ(turn.IsNegative(), w.negative) << w.from << " to " << w.to;
    EXPECT_NEAR(turn.StepCount(), std::fabs(w.angle) / 0.125f, 1e-4f) << w.from << " to " << w.to;
  }
}

TEST(TurnControllerStart, ATargetPointDefinesTheYawAwayFromIt) {
  TurnController turn;
  // The target lies along -x from the object: the object's +z turns to +x, yaw pi/2.
  turn.Start({10.0f, 0.0f, 5.0f}, {}, {4.0f, 0.0f, 5.0f}, 0.5f);
  EXPECT_TRUE(turn.IsActive());
  EXPECT_NEAR(turn.GetTargetYaw(), kPi / 2, 1e-6f);

  // Straight above: yaw 0, so from yaw 1 the turn is -1.
  TurnController above;
  const Quaternion yawOne{0.0f, std::sin(0.5f), 0.0f, std::cos(0.5f)};
  above.Start({1.0f, 2.0f, 3.0f}, yawOne, {1.0f, 50.0f, 3.0f}, 0.25f);
  EXPECT_TRUE(above.IsNegative());
  EXPECT_NEAR(above.StepCount(), 4.0f, 1e-5f);
  EXPECT_NEAR(above.GetTargetYaw(), 0.0f, 1e-6f);
}

TEST(TurnControllerStart, NoRateOrATargetOnThePositionLeavesTheTurnStateAsItWas) {
  const Quaternion rotation = AboutX(0.3f);
  TurnController turn;
  turn.StartToYaw({}, 0.5f, 1.0f);
  const float count = turn.StepCount();
  turn.Step();

  turn.Start({1.0f, 1.0f, 1.0f}, rotation, {5.0f, 1.0f, 1.0f}, 0.0f);
  EXPECT_EQ(turn.Rate(), 0.0f);
  EXPECT_EQ(turn.TargetRotation(), rotation);
  EXPECT_TRUE(turn.IsActive());
  EXPECT_EQ(turn.StepIndex(), 1);
  EXPECT_EQ(turn.StepCount(), count);

  turn.Start({1.0f, 1.0f, 1.0f}, rotation, {1.0f, 1.0f, 1.0f}, 0.5f);
  EXPECT_EQ(turn.Rate(), 0.5f);
  EXPECT_EQ(turn.TargetRotation(), rotation);
  EXPECT_EQ(turn.StepIndex(), 1);

  TurnController negativeRate;
  negativeRate.StartToYaw(rotation, -1.0f, 2.0f);
  EXPECT_EQ(negativeRate.Rate(), 0.0f);
  EXPECT_FALSE(negativeRate.IsActive());
  EXPECT_EQ(negativeRate.Step(), rotation);
}

TEST(TurnControllerStart, AStartEqualToTheTargetOrItsNegationYieldsTheTargetAtEveryStep) {
  // A full turn of 2pi wraps to 0: the target equals the start.
  TurnController same;
  same.StartToYaw({}, 0.001f, 0.0f);
  EXPECT_TRUE(same.IsActive());
  EXPECT_EQ(same.StepCount(), 0.0f);
  EXPECT_EQ(same.Step(), same.TargetRotation());
  EXPECT_FALSE(same.IsActive());

  // A quarter turn from the negated identity: the same turn as from the identity, every
  // component negated.
  TurnController negated;
  negated.StartToYaw({0.0f, 0.0f, 0.0f, -1.0f}, kPi / 8, kPi / 2);
  const Quaternion target = negated.TargetRotation();
  ExpectRotation(target, {0.0f, -0.7071068f, 0.0f, -0.7071068f}, "target");
  const Quaternion first = negated.Step();
  ExpectRotation(first, {0.0f, -0.1873656f, 0.0f, -0.9822903f}, "first step");
}

TEST(TurnControllerToward, AMovingTargetRestartsTheTurnOnlyWhenTheOffsetChanges) {
  TurnController turn;
  turn.Start({0.0f, 0.0f, 0.0f}, {}, {0.0f, 0.0f, 8.0f}, kPi / 8);  // yaw pi: 8 steps
  EXPECT_NEAR(turn.StepCount(), 8.0f, 1e-5f);
  turn.Step();
  turn.Step();
  // Object and target move together: same offset, the turn goes on.
  turn.TurnToward({3.0f, 0.0f, 8.0f}, {3.0f, 0.0f, 0.0f}, {});
  EXPECT_EQ(turn.StepIndex(), 3);
  EXPECT_NEAR(turn.StepCount(), 8.0f, 1e-5f);

  // The target moves to +x of the object: the turn restarts from the given rotation toward
  // yaw -pi/2, and its first step is taken.
  const Quaternion now = turn.CurrentRotation();
  const Quaternion& r = turn.TurnToward({13.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, now);
  EXPECT_EQ(turn.StepIndex(), 1);
  EXPECT_NEAR(turn.GetTargetYaw(), -kPi / 2, 1e-5f);
  EXPECT_NE(r, now);

  // Without a rate the controller only steps.
  TurnController idle;
  idle.StartToYaw({}, 0.0f, 1.0f);
  idle.TurnToward({5.0f, 0.0f, 0.0f}, {}, {});
  EXPECT_EQ(idle.Rate(), 0.0f);
  EXPECT_FALSE(idle.IsActive());
}

TEST(IntersectRaySphereTest, TwoPointsOneTangentPointOrAMiss) {
  SphereIntersection hit;
  ASSERT_TRUE(IntersectRaySphere(hit, {10.0, 20.0, 30.0}, {1.0, 0.0, 0.0}, {10.0, 20.0, 30.0}, 5.0));
  EXPECT_EQ(hit.count, 2);
  EXPECT_EQ(hit.first, Vector3d(5.0, 20.0, 30.0));
  EXPECT_EQ(hit.second, Vector3d(15.0, 20.0, 30.0));

  // A line 5 units from the centre of a sphere of radius 5 touches it once; the second point
  // keeps what it held.
  SphereIntersection tangent;
  tangent.second = {7.0, 7.0, 7.0};
  ASSERT_TRUE(IntersectRaySphere(tangent, {-20.0, 5.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 5.0));
  EXPECT_EQ(tangent.count, 1);
  EXPECT_EQ(tangent.first, Vector3d(0.0, 5.0, 0.0));
  EXPECT_EQ(tangent.second, Vector3d(7.0, 7.0, 7.0));

  // Behind the origin counts: the line extends both ways.
  SphereIntersection behind;
  ASSERT_TRUE(IntersectRaySphere(behind, {0.0, 0.0, 10.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 2.0));
  EXPECT_EQ(behind.first, Vector3d(0.0, 0.0, -2.0));
  EXPECT_EQ(behind.second, Vector3d(0.0, 0.0, 2.0));

  SphereIntersection miss;
  miss.count = 9;
  EXPECT_FALSE(IntersectRaySphere(miss, {-20.0, 5.5, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 5.0));
  EXPECT_EQ(miss.count, 9);
}

}  // namespace
}  // namespace mrv
