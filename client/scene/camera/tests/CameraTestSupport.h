// Payload bytes from the game server's camera encoders (tools/gameserver/gamesrv/camera.py),
// and a small scene entity to anchor controllers to.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/scene/camera/CameraTarget.h"
#include "core/container/Packet.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// The encoder's bytes for "camera.py ARGS", followed by the tail bytes.
inline PacketT EncodedPacket(const std::string& args, const std::string& tail = "") {
  int status = -1;
  const std::string hex = Trimmed(
      RunCommand("python3 " MRV_SOURCE_DIR "/tools/gameserver/gamesrv/camera.py " + args, &status));
  EXPECT_EQ(status, 0) << args;
  const std::string bytes = [&] {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out + tail;
  }();
  PacketT packet(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) packet.Data()[i] = uint8_t(bytes[i]);
  return packet;
}

// The first count bytes of packet.
inline PacketT Cut(const PacketT& packet, size_t count) {
  PacketT out(count);
  for (size_t i = 0; i < count; ++i) out.Data()[i] = packet.Data()[i];
  return out;
}

class FixtureTarget final : public ICameraTarget {
 public:
  int32_t GetRefKind() const override { return kind; }
  int32_t GetRefId() const override { return id; }
  int32_t GetLevel() const override { return level; }
  int32_t GetRenderLevel() const override { return level; }
  Vector3 GetLocalPosition() const override { return position; }
  Quaternion GetLocalRotation() const override { return rotation; }

  int32_t kind = 2, id = 0x1234, level = 1;
  Vector3 position;
  Quaternion rotation;
};

}  // namespace mrv::test
