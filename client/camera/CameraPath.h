// Camera paths: chains of cubic Bezier segments through keyframes, with one value (a roll
// angle in radians) per keyframe; decoded from the camera message, cut into slices and measured
// by arc length. CameraPathSet holds the two paths client scripts build keyframe by keyframe.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/container/Packet.h"
#include "core/math/DoubleVector.h"

namespace mrv {

struct CameraPathSegment {
  // Upper bound of the arc-length table of one segment.
  static constexpr int32_t kMaxSamples = 65536;

  Vector3d p0;  // start point, P3 of the previous segment
  Vector3d p1;  // outgoing handle of the start keyframe
  Vector3d p2;  // incoming control point of the end keyframe
  Vector3d p3;  // end point
  std::vector<double> samples;  // chord length of each equal parameter step; empty until computed
  double length = -1.0;          // sum of the samples; -1 until computed

  CameraPathSegment() = default;
  CameraPathSegment(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d)
      : p0(a), p1(b), p2(c), p3(d) {}
  // Copies the control points only: the copy is not yet measured.
  CameraPathSegment(const CameraPathSegment& other) : p0(other.p0), p1(other.p1), p2(other.p2), p3(other.p3) {}
  CameraPathSegment& operator=(const CameraPathSegment& other);
  CameraPathSegment(CameraPathSegment&&) = default;
  CameraPathSegment& operator=(CameraPathSegment&&) = default;

  // The curve at t in [0, 1].
  Vector3d PointAt(double t) const;
  // Fills the samples (one step per 20 world units, at least 20, at most kMaxSamples) and the
  // length; a non-finite length estimate counts as 0.
  void ComputeLength();
};

class CameraPath {
 public:
  // Size of one keyframe of the camera-path record: point, handle, value.
  static constexpr size_t kKeyframeSize = 28;

  CameraPath() = default;
  // Copies the control points and values; the copy's segments are not yet measured.
  CameraPath(const CameraPath& other) = default;
  CameraPath& operator=(const CameraPath& other) = default;
  CameraPath(CameraPath&&) = default;
  CameraPath& operator=(CameraPath&&) = default;

  // Reads one camera-path record at the packet's position into this empty path and moves past
  // it. A count below 2, a record running past the packet or a non-finite coordinate fails:
  // nothing is appended and the position stays.
  bool Decode(PacketT& packet);
  // Appends a segment from the last one's end through its mirrored handle, control and end;
  // the path must hold a segment.
  void AppendSegment(const Vector3d& end, const Vector3d& control, double value);
  // The source's segments first up to, not including, last (-1: to the end), with their values.
  static CameraPath Slice(const CameraPath& source, int32_t first, int32_t last);
  // Makes this the path of one segment with its two values.
  void SetFirstSegment(const CameraPathSegment& segment, double startValue, double endValue);
  // Drops every segment and value.
  void Clear();

  // Curve queries by arc length; segments are measured on first use.
  // Sum of the segment lengths.
  double Length();
  // Segment index plus the fraction inside it; the segment count past the end.
  double ParameterAtDistance(double distance);
  Vector3d PointAtDistance(double distance) { return PointAtParameter(ParameterAtDistance(distance)); }
  // The last segment's end point from the segment count on; zero without segments.
  Vector3d PointAtParameter(double parameter) const;
  // The keyframe values blended across the segment; the last value past the end.
  double ValueAtDistance(double distance);
  // The arc length from the start to a parameter, through the segments' samples.
  double DistanceAtParameter(double parameter);

  const std::vector<CameraPathSegment>& Segments() const { return m_segments; }
  std::vector<CameraPathSegment>& Segments() { return m_segments; }
  // One per keyframe: value k belongs to the start of segment k, the last to the end.
  const std::vector<double>& Values() const { return m_values; }

 private:
  void Append(CameraPathSegment&& segment);

  std::vector<CameraPathSegment> m_segments;
  std::vector<double> m_values;
};

class CameraPathSet {
 public:
  // Starts path index over with a declared keyframe count; ignored unless index is 0 or 1 and
  // count is at least 2.
  void Reset(int32_t index, int32_t count);
  // Path 0 or 1; an empty path for any other index.
  const CameraPath& GetPath(int32_t index) const;
  // Adds a keyframe to path index in call order; ignored unless index is 0 or 1 and key lies
  // in 0 up to the declared count. The first keyframe waits for the second.
  void SetKeyframe(int32_t index, int32_t key, const Vector3& point, const Vector3& handle, float value);
  int32_t GetDeclaredCount(int32_t index) const { return index == 0 || index == 1 ? m_declared[size_t(index)] : 0; }

 private:
  struct PendingKeyframe {
    bool set = false;
    Vector3 handle;
    Vector3 point;
    float value = 0.0f;
  };

  std::array<CameraPath, 2> m_paths;
  std::array<PendingKeyframe, 2> m_pending;
  std::array<int32_t, 2> m_declared{0, 0};
};

}  // namespace mrv
