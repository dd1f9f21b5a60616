// Payload bytes from the game server's camera encoders (tools/gameserver/gamesrv/camera.py),
// the camera reference script's lines, a small scene entity to anchor controllers to, and a
// height-field ground of 3 x 3 squares with one bridge tile.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/camera/CameraGround.h"
#include "client/camera/CameraTarget.h"
#include "core/container/Packet.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"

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

namespace mrv::test {

// The camera reference script's output for "camera_reference.py ARGS", split into lines.
inline std::vector<std::string> ReferenceLines(const std::string& args) {
  int status = -1;
  const std::string out =
      RunCommand("python3 " MRV_SOURCE_DIR "/client/camera/tests/camera_reference.py " + args, &status);
  EXPECT_EQ(status, 0) << args;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers of a reference line (words that are not numbers are skipped).
inline std::vector<double> Numbers(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end != word.c_str() && *end == '\0') out.push_back(v);
  }
  return out;
}

// The reference script's height field: squares 10 to 12 in x and z, a ridge along x = 376832
// (or flat ground), levels 960 apart, and the bridge tile (32, 32) of square (11, 11) carrying
// flag 2 on level 1; with its five draw distances. Every height query is logged.
class HeightFieldGround final : public CameraGround {
 public:
  static constexpr int32_t kFirst = 10, kLast = 12, kRidgeX = 376832;

  explicit HeightFieldGround(bool flat = false) : m_flat(flat) {}

  GroundHeightStatus GetGroundHeightAt(int32_t& out, int32_t level, int32_t x, int32_t z, int32_t mode,
                                       bool flag) const override {
    queries.push_back({level, x, z});
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(flag);
    if (!InGrid(x >> 15, z >> 15)) return GroundHeightStatus::kNoHeight;
    const int32_t ridge = std::min(6000, std::abs(x - kRidgeX));
    out = 960 * level + (m_flat ? 0 : 6000 - ridge);
    return GroundHeightStatus::kAvailable;
  }
  bool GetSquareRange(SquareRange& out) const override {
    out = {kFirst, kFirst, kLast, kLast};
    return true;
  }
  int32_t GetTileFlags(int32_t sx, int32_t sz, int32_t level, int32_t tx, int32_t tz) const override {
    if (!InGrid(sx, sz) || tx < 0 || tx > 63 || tz < 0 || tz > 63 || level < 0 || level > 3) return -1;
    return level == 1 && sx == 11 && sz == 11 && tx == 32 && tz == 32 ? kBridgeTileFlag : 0;
  }
  int32_t GetDrawDistanceLevel() const override { return drawLevel; }
  int32_t GetDrawDistance(int32_t index) const override { return distances[size_t(index)]; }

  struct Query {
    int32_t level, x, z;
  };
  mutable std::vector<Query> queries;
  int32_t drawLevel = 2;
  std::array<int32_t, 5> distances{1000, 2000, 3000, 4000, 5000};

 private:
  static bool InGrid(int32_t sx, int32_t sz) { return sx >= kFirst && sx <= kLast && sz >= kFirst && sz <= kLast; }
  bool m_flat;
};

// A target that reports its render level from the height field's bridge tile.
class GroundTarget final : public ICameraTarget {
 public:
  int32_t GetRefKind() const override { return kind; }
  int32_t GetRefId() const override { return id; }
  int32_t GetLevel() const override { return level; }
  int32_t GetRenderLevel() const override {
    const int32_t flags = TileFlagsAt(&ground, 1, position.x, position.z);
    return level + (flags >= 0 && (flags & CameraGround::kBridgeTileFlag) ? 1 : 0);
  }
  Vector3 GetLocalPosition() const override { return position; }
  Quaternion GetLocalRotation() const override { return rotation; }

  HeightFieldGround ground;
  int32_t kind = 2, id = 7, level = 0;
  Vector3 position;
  Quaternion rotation;
};

// Steps the frame clock to ms milliseconds.
inline void SetFrameClockMs(uint64_t ms) { FrameClock::UpdateAt(ms * 1000000u); }

}  // namespace mrv::test
