// Readers of the camera message's payload fields: big-endian, floats are 32-bit singles widened
// to doubles, angles in 16384ths of a turn. Callers check the payload's size first.
#pragma once

#include <bit>
#include <cstdint>

#include "core/container/Packet.h"
#include "core/math/DoubleVector.h"

namespace mrv {

inline float ReadPayloadFloat(PacketT& packet) { return std::bit_cast<float>(packet.ReadU32()); }

inline Vector3d ReadPayloadPoint(PacketT& packet) {
  const double x = ReadPayloadFloat(packet);
  const double y = ReadPayloadFloat(packet);
  const double z = ReadPayloadFloat(packet);
  return {x, y, z};
}

// 16384ths of a turn to radians: reduced to 0..16383, values above 8192 negative.
inline float AngleUnitsToRadians(int32_t units) {
  int64_t v = units;
  if (v < 0) {
    const int64_t r = (-v) % 16384;
    v = r == 0 ? 0 : 16384 - r;
  } else {
    v %= 16384;
  }
  float radians = float(v) * 0.0003834952f;
  if (v > 8192) radians -= 6.2831855f;
  return radians;
}

}  // namespace mrv
