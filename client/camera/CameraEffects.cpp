#include "client/camera/CameraEffects.h"

#include <cmath>

#include "client/camera/CameraPayload.h"

namespace mrv {
namespace {

// Turns columns (j, k) of every row by x: (c mj - s mk, c mk + s mj).
void TurnColumns(Matrix4x4& m, int j, int k, float x) {
  const float c = std::cos(x), s = std::sin(x);
  for (int r = 0; r < 4; ++r) {
    const float a = m.m[4 * r + j], b = m.m[4 * r + k];
    m.m[4 * r + j] = c * a - s * b;
    m.m[4 * r + k] = c * b + s * a;
  }
}

// Axes 0 to 2 add x to the translation; true when the axis was one of them.
bool Translate(Matrix4x4& m, int32_t axis, float x) {
  if (axis < 0 || axis > 2) return false;
  m.m[12 + axis] += x;
  return true;
}

// A turn about view y: columns (0, 2) become (c m0 + s m2, c m2 - s m0).
void TurnAboutY(Matrix4x4& m, float x) { TurnColumns(m, 0, 2, -x); }

// The value truncated toward zero as 16384ths of a turn, in radians; out-of-range and NaN values
// saturate instead of overflowing the conversion.
float TruncatedAngle(float value) {
  if (std::isnan(value)) return 0.0f;
  if (value <= -2147483520.0f) return AngleUnitsToRadians(INT32_MIN);
  if (value >= 2147483520.0f) return AngleUnitsToRadians(INT32_MAX);
  return AngleUnitsToRadians(int32_t(value));
}

}  // namespace

float CameraOscillation::Update(float dt) {
  m_phase = dt * m_frequency + m_phase;
  m_value = std::sin(m_phase) * m_amplitude;
  return m_value;
}

void CameraOscillation::Apply(Matrix4x4& view) {
  if (Translate(view, m_axis, m_value)) return;
  switch (m_axis) {
    case 3:
      TurnColumns(view, 1, 2, m_value);
      break;
    case 4:
      TurnAboutY(view, m_value);
      break;
    case 5:
      TurnColumns(view, 0, 1, m_value);
      break;
    default:
      break;
  }
}

bool CameraOscillation::Decode(PacketT& packet) {
  if (packet.Remaining() < kOscillationPayloadSize) return false;
  m_axis = packet.ReadU8();
  m_amplitude = ReadPayloadFloat(packet);
  m_frequency = ReadPayloadFloat(packet);
  m_phase = 0.0f;
  return true;
}

void CameraRoll::Apply(Matrix4x4& view) { TurnColumns(view, 0, 1, m_angle); }

bool CameraRoll::Decode(PacketT& packet) {
  if (packet.Remaining() < kRollPayloadSize) return false;
  m_angle = ReadPayloadFloat(packet);
  return true;
}

float CameraShake::Update(float dt) {
  m_phase = dt * m_frequency + m_phase;
  m_value = std::sin(m_phase) * m_amplitude;
  // r in 0 to just below 1: the generator's top 24 bits, so that 2^31 - 1 does not round up
  // to 1 in single precision.
  const float r = float(uint32_t(m_random()) >> 7) * 0x1p-24f;
  m_value = m_value - m_jitter + (2.0f * m_jitter + 1.0f) * r;
  return m_value;
}

void CameraShake::Apply(Matrix4x4& view) {
  if (Translate(view, m_key, m_value)) return;
  if (m_key == 3) {
    TurnAboutY(view, TruncatedAngle(m_value));
  } else if (m_key == 4) {
    // Pitch limited to between pi/8 and 3pi/8 below the view's angle to the horizontal.
    const float a = TruncatedAngle(m_value);
    const Vector3 n = Normalize(Vector3{view.m[2] + view.m[3], view.m[6] + view.m[7], view.m[10] + view.m[11]});
    const float p = std::acos(std::fmin(std::sqrt(n.x * n.x + n.z * n.z), 1.0f));
    float theta = a;
    if (p - a < 0.392699093f) theta = p - 0.392699093f;
    if (p - a > 1.17809725f) theta = p - 1.17809725f;
    TurnColumns(view, 1, 2, theta);
  }
}

}  // namespace mrv
