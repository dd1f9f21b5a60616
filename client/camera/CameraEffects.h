// Keyed modifiers of the camera's view matrix: oscillations along or about an axis, a fixed
// roll and a noisy shake. The camera advances each once per frame and applies them in key
// order to its row-vector view matrix.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/container/Packet.h"
#include "core/math/Matrix.h"

namespace mrv {

enum CameraEffectKind : int32_t {
  kCameraEffectShake = -1,
  kCameraEffectOscillation = 0,
  kCameraEffectRoll = 1,
};

// Payload E: axis byte, amplitude, frequency. Payload F: the roll angle.
inline constexpr size_t kOscillationPayloadSize = 9;
inline constexpr size_t kRollPayloadSize = 4;

class ICameraEffect {
 public:
  ICameraEffect(int32_t kind, int32_t key) : m_kind(kind), m_key(key) {}
  virtual ~ICameraEffect() = default;
  // Advances the effect by dt seconds; returns its new value.
  virtual float Update(float dt) = 0;
  virtual void Apply(Matrix4x4& view) = 0;
  // Re-reads the parameters from the camera message; a cut payload fails and changes nothing.
  virtual bool Decode(PacketT& packet) = 0;

  int32_t m_kind;
  int32_t m_key;
};

class CameraOscillation final : public ICameraEffect {
 public:
  CameraOscillation(int32_t key, int32_t axis, float amplitude, float frequency)
      : ICameraEffect(kCameraEffectOscillation, key), m_axis(axis), m_amplitude(amplitude), m_frequency(frequency) {}
  float Update(float dt) override;
  // Axis 0 to 2 moves along view x, y or z; 3 to 5 turns about them; others do nothing.
  void Apply(Matrix4x4& view) override;
  // Restarts the phase; the value stays until the next update.
  bool Decode(PacketT& packet) override;

  int32_t m_axis;
  float m_amplitude;  // world units for axes 0 to 2, radians for 3 to 5
  float m_frequency;  // radians of phase per second
  float m_phase = 0.0f;
  float m_value = 0.0f;
};

class CameraRoll final : public ICameraEffect {
 public:
  CameraRoll(int32_t key, float angle) : ICameraEffect(kCameraEffectRoll, key), m_angle(angle) {}
  float Update(float) override { return m_angle; }
  void Apply(Matrix4x4& view) override;
  bool Decode(PacketT& packet) override;

  float m_angle;  // radians
};

class CameraShake final : public ICameraEffect {
 public:
  // The C library generator, or a stand-in with its range 0..2^31-1.
  using RandomFunction = int (*)();

  // The key is also the axis: 0 to 2 moves, 3 turns about view y, 4 a clamped pitch.
  CameraShake(int32_t key, float amplitude, float frequency, float phase, float jitter,
              RandomFunction random = &std::rand)
      : ICameraEffect(kCameraEffectShake, key),
        m_amplitude(amplitude),
        m_frequency(frequency),
        m_phase(phase),
        m_jitter(jitter),
        m_random(random) {}
  float Update(float dt) override;
  void Apply(Matrix4x4& view) override;
  // A shake has no payload.
  bool Decode(PacketT&) override { return true; }

  float m_amplitude, m_frequency, m_phase, m_jitter;
  float m_value = 0.0f;

 private:
  RandomFunction m_random;
};

}  // namespace mrv
