// Camera paths: records from the game server's encoder, their failures, arc-length tables,
// slices and the script-built paths of CameraPathSet. Control points are worked by hand from
// the keyframes (P1 the outgoing handle, P2 the mirrored handle 2 x point - handle).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "CameraTestSupport.h"
#include "client/camera/CameraPath.h"

namespace mrv {
namespace {

struct Key {
  Vector3d point, handle;
  double value;
};

// Keyframes with exactly representable coordinates.
std::vector<Key> Keys(int n) {
  std::vector<Key> keys;
  for (int k = 0; k < n; ++k) {
    keys.push_back({{k * 100.0, k * 2.0, -k * 4.0}, {k * 100.0 + 25.0, k * 2.0 + 8.0, 1.5}, k * 0.25});
  }
  return keys;
}

std::string PathArgs(const std::vector<Key>& keys) {
  std::ostringstream out;
  out << "path";
  for (const Key& k : keys) {
    out << ' ' << k.point.x << ' ' << k.point.y << ' ' << k.point.z << ' ' << k.handle.x << ' ' << k.handle.y << ' '
        << k.handle.z << ' ' << k.value;
  }
  return out.str();
}

void ExpectSegmentsEqual(const CameraPathSegment& a, const CameraPathSegment& b) {
  EXPECT_EQ(a.p0, b.p0);
  EXPECT_EQ(a.p1, b.p1);
  EXPECT_EQ(a.p2, b.p2);
  EXPECT_EQ(a.p3, b.p3);
}

TEST(CameraPathTest, DecodeRecords) {
  for (int n : {2, 3, 5, 130}) {
    SCOPED_TRACE(n);
    const std::vector<Key> keys = Keys(n);
    PacketT packet = test::EncodedPacket(PathArgs(keys), "\x09");
    CameraPath path;
    ASSERT_TRUE(path.Decode(packet));
    EXPECT_EQ(packet.position, packet.Size() - 1);
    EXPECT_EQ(packet.position, (n < 128 ? 1u : 2u) + 28u * n);
    ASSERT_EQ(path.Segments().size(), size_t(n - 1));
    ASSERT_EQ(path.Values().size(), size_t(n));
    for (int k = 0; k < n; ++k) EXPECT_EQ(path.Values()[size_t(k)], keys[size_t(k)].value);
    for (int s = 0; s + 1 < n; ++s) {
      const CameraPathSegment& seg = path.Segments()[size_t(s)];
      const Key &from = keys[size_t(s)], &to = keys[size_t(s) + 1];
      EXPECT_EQ(seg.p0, from.point);
      EXPECT_EQ(seg.p1, from.handle);
      EXPECT_EQ(seg.p2, to.point * 2.0 - to.handle);
      EXPECT_EQ(seg.p3, to.point);
      EXPECT_EQ(seg.length, -1.0);
      EXPECT_TRUE(seg.samples.empty());
    }
  }
}

TEST(CameraPathTest, BadRecordsAppendNothing) {
  const PacketT two = test::EncodedPacket(PathArgs(Keys(2)));
  struct Case {
    const char* name;
    PacketT packet;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", PacketT()});
  for (uint8_t count : {0, 1, 3}) {
    PacketT p = test::Cut(two, two.Size());
    p.Data()[0] = count;
    cases.push_back({count == 3 ? "count past the end" : "count below 2", std::move(p)});
  }
  cases.push_back({"cut", test::Cut(two, two.Size() - 1)});
  cases.push_back({"cut two-byte count", test::Cut(two, 1)});
  cases.back().packet.Data()[0] = 0x80;
  for (size_t at : {size_t(1), size_t(1 + 16), size_t(1 + 28 + 8)}) {  // a point x, a handle y, a point z
    for (uint32_t bits : {0x7F800000u, 0xFF800000u, 0x7FC00000u}) {
      PacketT p = test::Cut(two, two.Size());
      for (int i = 0; i < 4; ++i) p.Data()[at + size_t(i)] = uint8_t(bits >> (24 - 8 * i));
      cases.push_back({"non-finite coordinate", std::move(p)});
    }
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraPath path;
    EXPECT_FALSE(path.Decode(c.packet));
    EXPECT_TRUE(path.Segments().empty());
    EXPECT_TRUE(path.Values().empty());
    EXPECT_EQ(c.packet.position, 0u);
    EXPECT_FALSE(c.packet.Failed());
  }
}

TEST(CameraPathTest, ArcLengthTable) {
  // Straight segments with the handles at one and two thirds.
  for (auto [length, count, sample] : {std::tuple{100.0, 20u, 5.0}, std::tuple{1000.0, 50u, 20.0}}) {
    CameraPathSegment seg({0, 0, 0}, {length / 3, 0, 0}, {2 * length / 3, 0, 0}, {length, 0, 0});
    seg.ComputeLength();
    ASSERT_EQ(seg.samples.size(), count) << length;
    for (double s : seg.samples) EXPECT_NEAR(s, sample, 1e-9);
    EXPECT_NEAR(seg.length, length, 1e-9);
  }
  // A quarter-circle-like arc of radius 1000 (handles 0.5523 of the radius along the tangents):
  // length about 1000 x pi / 2 = 1570.8, so 78 steps.
  CameraPathSegment arc({1000, 0, 0}, {1000, 552.2847, 0}, {552.2847, 1000, 0}, {0, 1000, 0});
  arc.ComputeLength();
  EXPECT_EQ(arc.samples.size(), 78u);
  EXPECT_NEAR(arc.length, 1570.8, 1.0);
  // A huge segment is capped; a non-finite estimate counts as length 0 (20 steps).
  CameraPathSegment huge({0, 0, 0}, {1e9, 0, 0}, {2e9, 0, 0}, {3e9, 0, 0});
  huge.ComputeLength();
  EXPECT_EQ(huge.samples.size(), size_t(CameraPathSegment::kMaxSamples));
  CameraPathSegment infinite({-1e308, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1e308, 0, 0});
  infinite.ComputeLength();
  EXPECT_EQ(infinite.samples.size(), 20u);
}

TEST(CameraPathTest, GrowingTheListDropsMeasurements) {
  CameraPath path;
  path.SetFirstSegment({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, 0.0, 1.0);
  ASSERT_EQ(path.Segments().capacity(), 1u);
  path.Segments()[0].ComputeLength();
  EXPECT_EQ(path.Segments()[0].samples.size(), 20u);
  path.AppendSegment({60, 0, 0}, {50, 0, 0}, 2.0);
  EXPECT_EQ(path.Segments()[0].length, -1.0);
  EXPECT_TRUE(path.Segments()[0].samples.empty());
  EXPECT_EQ(path.Segments()[1].p1, (Vector3d{40, 0, 0}));
  EXPECT_EQ(path.Values(), (std::vector<double>{0.0, 1.0, 2.0}));

  // A copy keeps control points and values but not measurements.
  path.Segments()[1].ComputeLength();
  const CameraPath copy(path);
  EXPECT_EQ(copy.Values(), path.Values());
  ExpectSegmentsEqual(copy.Segments()[1], path.Segments()[1]);
  EXPECT_EQ(copy.Segments()[1].length, -1.0);
  EXPECT_TRUE(copy.Segments()[1].samples.empty());
}

TEST(CameraPathTest, Slices) {
  PacketT packet = test::EncodedPacket(PathArgs(Keys(6)));
  CameraPath source;
  ASSERT_TRUE(source.Decode(packet));
  ASSERT_EQ(source.Segments().size(), 5u);
  source.Segments()[2].ComputeLength();
  struct Case {
    int32_t first, last;
    size_t from, count;  // expected: source segments from .. from + count
  };
  const Case cases[] = {
      {2, 3, 2, 1}, {0, -1, 0, 5}, {0, 5, 0, 5}, {3, 1, 1, 2}, {2, 2, 2, 1},
      {-5, 2, 0, 2}, {4, 99, 4, 1}, {1, -1, 1, 4}, {9, 9, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.last));
    const CameraPath slice = CameraPath::Slice(source, c.first, c.last);
    ASSERT_EQ(slice.Segments().size(), c.count);
    ASSERT_EQ(slice.Values().size(), c.count + 1);
    for (size_t i = 0; i < c.count; ++i) {
      ExpectSegmentsEqual(slice.Segments()[i], source.Segments()[c.from + i]);
      EXPECT_EQ(slice.Segments()[i].length, -1.0);
    }
    for (size_t i = 0; i <= c.count; ++i) EXPECT_EQ(slice.Values()[i], source.Values()[c.from + i]);
  }
  // A source under two segments is copied whole, whatever the bounds.
  PacketT one = test::EncodedPacket(PathArgs(Keys(2)));
  CameraPath single;
  ASSERT_TRUE(single.Decode(one));
  const CameraPath copy = CameraPath::Slice(single, 3, 7);
  ASSERT_EQ(copy.Segments().size(), 1u);
  ExpectSegmentsEqual(copy.Segments()[0], single.Segments()[0]);
  EXPECT_EQ(copy.Values(), single.Values());
  EXPECT_TRUE(CameraPath::Slice(CameraPath(), 0, -1).Segments().empty());
}

TEST(CameraPathSetTest, ScriptBuiltPaths) {
  CameraPathSet set;
  EXPECT_EQ(set.GetDeclaredCount(0), 0);
  EXPECT_EQ(set.GetDeclaredCount(1), 0);
  // Nothing declared yet: keyframes change nothing.
  set.SetKeyframe(0, 0, {1, 2, 3}, {0, 0, 0}, 1.0f);
  set.SetKeyframe(0, 0, {4, 5, 6}, {0, 0, 0}, 1.0f);
  EXPECT_TRUE(set.GetPath(0).Segments().empty());
  // Counts below 2 and other indexes change nothing.
  set.Reset(0, 1);
  set.Reset(2, 5);
  set.Reset(-1, 5);
  EXPECT_EQ(set.GetDeclaredCount(0), 0);

  set.Reset(0, 3);
  EXPECT_EQ(set.GetDeclaredCount(0), 3);
  for (int32_t key : {3, -1, 100}) set.SetKeyframe(0, key, {1, 1, 1}, {1, 1, 1}, 1.0f);
  set.SetKeyframe(2, 0, {1, 1, 1}, {1, 1, 1}, 1.0f);
  set.SetKeyframe(1, 0, {1, 1, 1}, {1, 1, 1}, 1.0f);
  set.SetKeyframe(0, 0, {0, 0, 0}, {10, 0, 0}, 0.5f);  // pending
  EXPECT_TRUE(set.GetPath(0).Segments().empty());
  set.SetKeyframe(0, 1, {100, 0, 0}, {110, 5, 0}, 1.5f);
  const CameraPath& path = set.GetPath(0);
  ASSERT_EQ(path.Segments().size(), 1u);
  EXPECT_EQ(path.Segments()[0].p0, (Vector3d{0, 0, 0}));
  EXPECT_EQ(path.Segments()[0].p1, (Vector3d{10, 0, 0}));
  EXPECT_EQ(path.Segments()[0].p2, (Vector3d{90, -5, 0}));
  EXPECT_EQ(path.Segments()[0].p3, (Vector3d{100, 0, 0}));
  // The first keyframe keeps the value its call gave.
  EXPECT_EQ(path.Values(), (std::vector<double>{0.5, 1.5}));
  // The third keyframe's segment starts with P1 = the second keyframe's handle.
  set.SetKeyframe(0, 2, {200, 0, 0}, {190, 0, 0}, 2.5f);
  ASSERT_EQ(path.Segments().size(), 2u);
  EXPECT_EQ(path.Segments()[1].p0, (Vector3d{100, 0, 0}));
  EXPECT_EQ(path.Segments()[1].p1, (Vector3d{110, 5, 0}));
  EXPECT_EQ(path.Segments()[1].p2, (Vector3d{210, 0, 0}));
  // The key index selects nothing: the same valid key keeps appending.
  set.SetKeyframe(0, 2, {300, 0, 0}, {300, 0, 0}, 3.5f);
  set.SetKeyframe(0, 2, {400, 0, 0}, {400, 0, 0}, 4.5f);
  EXPECT_EQ(path.Segments().size(), 4u);
  EXPECT_EQ(path.Values().size(), 5u);
  EXPECT_TRUE(set.GetPath(1).Segments().empty());
  EXPECT_TRUE(set.GetPath(7).Segments().empty());
  EXPECT_EQ(&set.GetPath(7), &set.GetPath(-3));

  // Reset(0, 1) keeps the path; Reset(0, 2) starts it over, pending keyframe cleared.
  set.Reset(0, 1);
  EXPECT_EQ(path.Segments().size(), 4u);
  EXPECT_EQ(set.GetDeclaredCount(0), 3);
  set.Reset(0, 2);
  EXPECT_TRUE(path.Segments().empty());
  EXPECT_TRUE(path.Values().empty());
  set.SetKeyframe(0, 1, {5, 5, 5}, {5, 5, 5}, 0.0f);
  EXPECT_TRUE(path.Segments().empty());
  set.SetKeyframe(0, 1, {6, 6, 6}, {6, 6, 6}, 0.0f);
  EXPECT_EQ(path.Segments().size(), 1u);
  EXPECT_EQ(path.Segments()[0].p0, (Vector3d{5, 5, 5}));
}

}  // namespace
}  // namespace mrv
