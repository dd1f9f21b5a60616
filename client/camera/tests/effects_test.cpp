// Camera effects: oscillations, rolls and shakes on a view matrix, their payloads from the game
// server's encoders, and the shake's injected noise. Expected matrices are worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CameraTestSupport.h"
#include "client/camera/CameraEffects.h"

namespace mrv {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

int RandZero() { return 0; }
int RandMax() { return 2147483647; }

// A matrix whose every element differs, so that a wrong column or row shows.
Matrix4x4 Numbered() {
  Matrix4x4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
  return m;
}

// m with columns (j, k) of every row turned by x: (c mj - s mk, c mk + s mj).
Matrix4x4 Turned(Matrix4x4 m, int j, int k, float x) {
  const double c = std::cos(double(x)), s = std::sin(double(x));
  for (int r = 0; r < 4; ++r) {
    const double a = m.m[4 * r + j], b = m.m[4 * r + k];
    m.m[4 * r + j] = float(c * a - s * b);
    m.m[4 * r + k] = float(c * b + s * a);
  }
  return m;
}

void ExpectMatrixNear(const Matrix4x4& got, const Matrix4x4& want, float tol = 1e-4f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

TEST(CameraEffectsTest, OscillationOnAxisOne) {
  CameraOscillation wave(4, 1, 10.0f, kPi);
  EXPECT_EQ(wave.m_kind, kCameraEffectOscillation);
  EXPECT_EQ(wave.m_key, 4);
  for (int i = 0; i < 5; ++i) wave.Update(0.1f);
  EXPECT_NEAR(wave.m_value, 10.0f, 1e-5f);
  Matrix4x4 m = Numbered();
  wave.Apply(m);
  Matrix4x4 want = Numbered();
  want.m[13] += wave.m_value;
  EXPECT_EQ(m, want);
  EXPECT_NEAR(m.m[13] - 14.0f, 10.0f, 1e-5f);
}

TEST(CameraEffectsTest, OscillationAxes) {
  const float x = 0.3f;
  struct Case {
    int32_t axis;
    Matrix4x4 want;
  };
  Matrix4x4 moved[3] = {Numbered(), Numbered(), Numbered()};
  for (int a = 0; a < 3; ++a) moved[a].m[12 + a] += x;
  // Axis 4 turns columns (0, 2) as (c m0 + s m2, c m2 - s m0): the turn by -x of the rule.
  const Case cases[] = {
      {0, moved[0]},
      {1, moved[1]},
      {2, moved[2]},
      {3, Turned(Numbered(), 1, 2, x)},
      {4, Turned(Numbered(), 0, 2, -x)},
      {5, Turned(Numbered(), 0, 1, x)},
      {6, Numbered()},
      {255, Numbered()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    CameraOscillation wave(0, c.axis, 1.0f, 1.0f);
    wave.m_value = x;
    Matrix4x4 m = Numbered();
    wave.Apply(m);
    ExpectMatrixNear(m, c.want);
  }
  // A quarter turn on axis 5 by hand: row 0 (1, 2) becomes (-2, 1).
  CameraOscillation quarter(0, 5, 1.0f, 1.0f);
  quarter.m_value = kPi / 2;
  Matrix4x4 m = Numbered();
  quarter.Apply(m);
  EXPECT_NEAR(m.m[0], -2.0f, 1e-5f);
  EXPECT_NEAR(m.m[1], 1.0f, 1e-5f);
}

TEST(CameraEffectsTest, OscillationPayload) {
  CameraOscillation wave(2, 0, 0.0f, 0.0f);
  wave.Update(0.25f);
  PacketT packet = test::EncodedPacket("e 2 10 3.14159265", "\x33");
  ASSERT_TRUE(wave.Decode(packet));
  EXPECT_EQ(packet.position, 9u);
  EXPECT_EQ(wave.m_axis, 2);
  EXPECT_EQ(wave.m_amplitude, 10.0f);
  EXPECT_EQ(wave.m_frequency, kPi);
  wave.Update(0.5f);
  EXPECT_NEAR(wave.m_value, 10.0f, 1e-5f);
  wave.Update(0.25f);
  // Re-decoding restarts the phase but keeps the value until the next update.
  packet.position = 0;
  ASSERT_TRUE(wave.Decode(packet));
  EXPECT_EQ(wave.m_phase, 0.0f);
  EXPECT_NEAR(wave.m_value, 10.0f * std::sin(0.75f * kPi), 1e-5f);
  wave.Update(0.5f);
  EXPECT_NEAR(wave.m_value, 10.0f, 1e-5f);

  // Cut payloads fail and change nothing.
  PacketT cut = test::Cut(packet, 8);
  wave.m_axis = 1;
  EXPECT_FALSE(wave.Decode(cut));
  EXPECT_EQ(wave.m_axis, 1);
  EXPECT_EQ(cut.position, 0u);
}

TEST(CameraEffectsTest, Roll) {
  CameraRoll roll(1, 0.0f);
  EXPECT_EQ(roll.m_kind, kCameraEffectRoll);
  PacketT packet = test::EncodedPacket("f 0.5", "\x01");
  ASSERT_TRUE(roll.Decode(packet));
  EXPECT_EQ(packet.position, 4u);
  EXPECT_EQ(roll.m_angle, 0.5f);
  roll.Update(1.0f);
  EXPECT_EQ(roll.m_angle, 0.5f);
  Matrix4x4 m = Numbered();
  roll.Apply(m);
  ExpectMatrixNear(m, Turned(Numbered(), 0, 1, 0.5f));
  PacketT cut = test::Cut(packet, 3);
  EXPECT_FALSE(roll.Decode(cut));
  EXPECT_EQ(roll.m_angle, 0.5f);
}

TEST(CameraEffectsTest, ShakeTurnsByWholeUnits) {
  // Key 3, a quarter turn (4096 units) either way: row 0 of the identity (1, 0, 0) becomes
  // (c, 0, -s) = (0, 0, -1) for +4096 and (0, 0, 1) for -4096.
  for (auto [value, s] : {std::pair{4096.7f, 1.0f}, std::pair{-4096.2f, -1.0f}}) {
    CameraShake shake(3, 0.0f, 0.0f, 0.0f, 0.0f, &RandZero);
    shake.m_value = value;
    Matrix4x4 m;
    shake.Apply(m);
    EXPECT_NEAR(m.m[0], 0.0f, 1e-6f) << value;
    EXPECT_NEAR(m.m[2], -s, 1e-6f) << value;
    EXPECT_NEAR(m.m[8], s, 1e-6f) << value;
  }
  // Keys 0 to 2 move; 5 and above do nothing; NaN turns by nothing.
  for (int32_t key : {0, 1, 2, 5, 9}) {
    CameraShake shake(key, 0.0f, 0.0f, 0.0f, 0.0f, &RandZero);
    shake.m_value = 2.5f;
    Matrix4x4 m = Numbered(), want = Numbered();
    if (key < 3) want.m[12 + key] += 2.5f;
    shake.Apply(m);
    EXPECT_EQ(m, want) << key;
  }
  CameraShake nan(3, 0.0f, 0.0f, 0.0f, 0.0f, &RandZero);
  nan.m_value = std::nanf("");
  Matrix4x4 m = Numbered();
  nan.Apply(m);
  ExpectMatrixNear(m, Numbered());
}

TEST(CameraEffectsTest, ShakeClampedPitch) {
  // Forward tipped by pi/4 from the horizontal: rows (1, 0, 0, 0), (0, c, s, 0), (0, -s, c, 0),
  // (0, 0, 0, 1) with c = s = cos(pi/4); the applied point (0, 0, 1) is (0, s, c), so p = pi/4.
  const float h = 0.70710677f;
  const Matrix4x4 tipped = Matrix4x4::FromRows({1, 0, 0, 0}, {0, h, h, 0}, {0, -h, h, 0}, {0, 0, 0, 1});
  // 4096 units is pi/2: p - a = -pi/4 < pi/8 gives theta = pi/8; -4096 gives p - a = 3pi/4 above
  // 3pi/8, theta = -pi/8; 0 stays 0.
  for (auto [value, theta] : {std::pair{4096.0f, kPi / 8}, std::pair{-4096.0f, -kPi / 8}, std::pair{0.0f, 0.0f}}) {
    CameraShake shake(4, 0.0f, 0.0f, 0.0f, 0.0f, &RandZero);
    shake.m_value = value;
    Matrix4x4 m = tipped;
    shake.Apply(m);
    ExpectMatrixNear(m, Turned(tipped, 1, 2, theta), 1e-5f);
  }
}

TEST(CameraEffectsTest, ShakeNoise) {
  // Jitter 0: the noise is r, from 0 to just below 1.
  CameraShake low(0, 0.0f, 0.0f, 0.0f, 0.0f, &RandZero);
  EXPECT_EQ(low.Update(0.1f), 0.0f);
  CameraShake high(0, 0.0f, 0.0f, 0.0f, 0.0f, &RandMax);
  const float r = high.Update(0.1f);
  EXPECT_LT(r, 1.0f);
  EXPECT_GT(r, 0.9999999f);
  // Jitter 2: from -2 to just below 3 (2 x jitter + 1 wide), around the wave's sin(phase) x 10.
  CameraShake jittery(1, 10.0f, kPi, 0.5f * kPi, 2.0f, &RandZero);
  EXPECT_EQ(jittery.m_kind, kCameraEffectShake);
  EXPECT_NEAR(jittery.Update(0.0f), 10.0f - 2.0f, 1e-5f);
  CameraShake jitteryHigh(1, 10.0f, kPi, 0.0f, 2.0f, &RandMax);
  const float v = jitteryHigh.Update(0.5f);
  // 10 - 2 + 5 x (1 - 2^-24), which rounds to 13 at this magnitude.
  EXPECT_NEAR(v, 13.0f, 1e-5f);
  EXPECT_LE(v, 13.0f);
  EXPECT_EQ(jitteryHigh.m_phase, 0.5f * kPi);
  // No payload.
  PacketT empty;
  EXPECT_TRUE(jittery.Decode(empty));
}

}  // namespace
}  // namespace mrv
