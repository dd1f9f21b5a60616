/*
 * Builds camera paths as chains of cubic Bezier segments from keyframes, and converts between
 * distance along a path, path parameter and keyframe value. A parameter is a segment index plus a
 * fraction, so 1.5 is halfway through the second segment's curve parameter. Segments are measured
 * on the first query that needs a distance, which is why those queries change the path while
 * PointAtParameter does not. A path holds one more value than it has segments, and the first
 * segment must be set before others are appended.
 */
#include "client/camera/CameraPath.h"

#include <cmath>
#include <utility>

#include "client/camera/CameraPayload.h"

namespace mrv {
namespace {

bool IsFinite(const Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Copies the control points only; the length of -1 makes Measure sample the curve again when it is
// next needed.
CameraPathSegment& CameraPathSegment::operator=(const CameraPathSegment& other) {
  p0 = other.p0;
  p1 = other.p1;
  p2 = other.p2;
  p3 = other.p3;
  samples.clear();
  length = -1.0;
  return *this;
}

Vector3d CameraPathSegment::PointAt(double t) const {
  // Power form: ((d t + c) t + b) t + P0.
  const Vector3d b = (p1 - p0) * 3.0;
  const Vector3d c = (p2 - p1) * 3.0 - b;
  const Vector3d d = p3 - p0 - (p2 - p1) * 3.0;
  return ((d * t + c) * t + b) * t + p0;
}

// Measures twice: 20 chords give a rough length, which then picks about one step per 20 units,
// from 20 up to kMaxSamples. An estimate of 1000 gives 50 steps, one of 300 still gives 20.
void CameraPathSegment::ComputeLength() {
  double estimate = 0.0;
  Vector3d previous = PointAt(0.0);
  for (int k = 1; k <= 20; ++k) {
    const Vector3d next = PointAt(k / 20.0);
    estimate += Length(next - previous);
    previous = next;
  }
  // An infinite estimate would otherwise select kMaxSamples steps; as 0 it gets the minimum of 20.
  if (!std::isfinite(estimate)) estimate = 0.0;
  const double steps = estimate * 0.05;
  const int32_t m = steps >= kMaxSamples ? kMaxSamples : (steps > 20.0 ? int32_t(steps) : 20);
  samples.assign(size_t(m), 0.0);
  const double step = 1.0 / m;
  length = 0.0;
  previous = PointAt(0.0);
  for (int32_t k = 1; k <= m; ++k) {
    const Vector3d next = PointAt(k * step);
    // Each sample is the length of one step, not a running total; both distance conversions add
    // them up.
    samples[size_t(k - 1)] = Length(next - previous);
    length += samples[size_t(k - 1)];
    previous = next;
  }
}

bool CameraPath::Decode(PacketT& packet) {
  const uint64_t start = packet.position;
  const uint16_t count = packet.ReadSmart();
  // Checking the remaining bytes before the key list is allocated keeps a large count in a cut
  // packet from reserving memory.
  if (packet.Failed() || count < 2 || packet.Remaining() < size_t(count) * kKeyframeSize) {
    packet.ClearFailure();
    packet.position = start;
    return false;
  }
  struct Keyframe {
    Vector3d point, handle;
    double value;
  };
  std::vector<Keyframe> keys(count);
  for (Keyframe& k : keys) {
    k.point = ReadPayloadPoint(packet);
    k.handle = ReadPayloadPoint(packet);
    k.value = ReadPayloadFloat(packet);
    if (!IsFinite(k.point) || !IsFinite(k.handle)) {
      packet.position = start;
      return false;
    }
  }
  // Built aside and moved in at the end, so a refused payload leaves the current path as it was.
  CameraPath path;
  path.m_segments.reserve(count - 1u);
  path.m_values.reserve(count);
  // A handle is the control point leaving its keyframe; the one arriving is its mirror image. With
  // point 10 and handle 13 the arriving control is 7, and AppendSegment mirrors that back to 13
  // for the next segment.
  path.SetFirstSegment({keys[0].point, keys[0].handle, keys[1].point * 2.0 - keys[1].handle, keys[1].point},
                       keys[0].value, keys[1].value);
  for (size_t k = 2; k < keys.size(); ++k) {
    path.AppendSegment(keys[k].point, keys[k].point * 2.0 - keys[k].handle, keys[k].value);
  }
  *this = std::move(path);
  return true;
}

void CameraPath::SetFirstSegment(const CameraPathSegment& segment, double startValue, double endValue) {
  Clear();
  Append(CameraPathSegment(segment));
  m_values.push_back(startValue);
  m_values.push_back(endValue);
}

void CameraPath::Append(CameraPathSegment&& segment) {
  if (m_segments.size() == m_segments.capacity()) {
    // Segments that move to a new list keep their control points only.
    for (CameraPathSegment& s : m_segments) {
      s.samples = {};
      s.length = -1.0;
    }
  }
  m_segments.push_back(std::move(segment));
}

void CameraPath::AppendSegment(const Vector3d& end, const Vector3d& control, double value) {
  const CameraPathSegment& last = m_segments.back();
  // Built in full before Append, which may move the list and leave the reference to the last
  // segment dangling.
  CameraPathSegment segment(last.p3, last.p3 * 2.0 - last.p2, control, end);
  Append(std::move(segment));
  m_values.push_back(value);
}

// Copies segments lo up to but not including hi, with the bounds in either order and -1 as last
// meaning the end. With five segments, 4 and 1 give segments 1 to 3 and values 1 to 4. Equal
// bounds still give one segment.
CameraPath CameraPath::Slice(const CameraPath& source, int32_t first, int32_t last) {
  const int32_t n = int32_t(source.m_segments.size());
  if (last == -1) last = n;
  int32_t lo = first < last ? first : last;
  int32_t hi = first < last ? last : first;
  if (n < 2 || (lo == 0 && hi == n)) return source;
  lo = lo < 0 ? 0 : (lo > n - 1 ? n - 1 : lo);
  hi = hi < 0 ? 0 : (hi > n ? n : hi);
  CameraPath out;
  out.SetFirstSegment(source.m_segments[size_t(lo)], source.m_values[size_t(lo)], source.m_values[size_t(lo) + 1]);
  for (int32_t i = lo + 1; i < hi; ++i) {
    const CameraPathSegment& s = source.m_segments[size_t(i)];
    out.AppendSegment(s.p3, s.p2, source.m_values[size_t(i) + 1]);
  }
  return out;
}

namespace {

void Measure(CameraPathSegment& segment) {
  if (segment.length < 0.0) segment.ComputeLength();
}

}  // namespace

double CameraPath::Length() {
  double total = 0.0;
  for (CameraPathSegment& s : m_segments) {
    Measure(s);
    total += s.length;
  }
  return total;
}

double CameraPath::ParameterAtDistance(double distance) {
  double c = 0.0;
  for (size_t i = 0; i < m_segments.size(); ++i) {
    CameraPathSegment& s = m_segments[i];
    Measure(s);
    // The negated test also skips zero-length segments, which would divide by zero below, and
    // sends a NaN distance to the path's end.
    if (!(c + s.length > distance)) {
      c += s.length;
      continue;
    }
    const double a = distance - c;
    double t;
    if (!(a > 0.0)) {
      t = 0.0;
    } else if (!(a < s.length)) {
      t = 1.0;
    } else {
      const size_t m = s.samples.size();
      // g is the distance at the end of the tested step and h at its start; lo and hi begin as the
      // last step, for when the loop finds none earlier.
      double g = s.samples[0], h = 0.0, lo = double(m - 1) / double(m), hi = 1.0;
      for (size_t j = 1; j < m; ++j) {
        if (g > a) {
          lo = double(j - 1) / double(m);
          hi = double(j) / double(m);
          break;
        }
        h = g;
        g += s.samples[j];
      }
      t = lo + (hi - lo) * (a - h) / (g - h);
    }
    return double(i) + t;
  }
  return double(m_segments.size());
}

Vector3d CameraPath::PointAtParameter(double parameter) const {
  if (m_segments.empty()) return {};
  const double u = parameter > 0.0 ? parameter : 0.0;
  // The end has no segment of its own to index, so it is answered from the last control point.
  if (!(u < double(m_segments.size()))) return m_segments.back().p3;
  const size_t k = size_t(u);
  return m_segments[k].PointAt(u - double(k));
}

double CameraPath::ValueAtDistance(double distance) {
  if (m_values.empty()) return 0.0;
  const double u = ParameterAtDistance(distance);
  if (!(u < double(m_segments.size())) || m_values.size() < m_segments.size() + 1) return m_values.back();
  const size_t k = size_t(u > 0.0 ? u : 0.0);
  const double f = u - double(k);
  // Linear between the segment's two keyframes: at u = 1.25 with values 10, 20 and 40 the result
  // is 25.
  return (1.0 - f) * m_values[k] + f * m_values[k + 1];
}

// The inverse of ParameterAtDistance, using the same samples so that the two agree.
double CameraPath::DistanceAtParameter(double parameter) {
  const double n = double(m_segments.size());
  if (!(parameter > 0.0)) return 0.0;
  if (!(parameter < n)) return Length();
  const size_t k = size_t(parameter);
  double distance = 0.0;
  for (size_t i = 0; i < k; ++i) {
    Measure(m_segments[i]);
    distance += m_segments[i].length;
  }
  CameraPathSegment& s = m_segments[k];
  Measure(s);
  const double x = (parameter - double(k)) * double(s.samples.size());
  const size_t j = size_t(x);
  for (size_t i = 0; i < j; ++i) distance += s.samples[i];
  if (j < s.samples.size()) distance += (x - double(j)) * s.samples[j];
  return distance;
}

void CameraPath::Clear() {
  m_segments = {};
  m_values = {};
}

// Declares how many keyframes SetKeyframe will accept indices for; a bad index or a count below 2
// leaves the old path in place.
void CameraPathSet::Reset(int32_t index, int32_t count) {
  if ((index != 0 && index != 1) || count < 2) return;
  m_paths[size_t(index)].Clear();
  m_pending[size_t(index)] = PendingKeyframe{};
  m_declared[size_t(index)] = count;
}

const CameraPath& CameraPathSet::GetPath(int32_t index) const {
  static const CameraPath* const empty = new CameraPath();  // lives until the program exits
  return index == 0 || index == 1 ? m_paths[size_t(index)] : *empty;
}

// Keyframes join in the order of the calls, as key is only checked against the declared count. The
// first is held as pending, the second forms the first segment with it, and later ones append.
void CameraPathSet::SetKeyframe(int32_t index, int32_t key, const Vector3& point, const Vector3& handle, float value) {
  if ((index != 0 && index != 1) || key < 0 || key >= m_declared[size_t(index)]) return;
  CameraPath& path = m_paths[size_t(index)];
  PendingKeyframe& pending = m_pending[size_t(index)];
  const Vector3d p(point), h(handle);
  if (!path.Segments().empty()) {
    path.AppendSegment(p, p * 2.0 - h, value);
    return;
  }
  if (!pending.set) {
    pending = {true, handle, point, value};
    return;
  }
  // The first segment: the pending keyframe stays set until the next Reset.
  path.SetFirstSegment({Vector3d(pending.point), Vector3d(pending.handle), p * 2.0 - h, p}, pending.value, value);
}

}  // namespace mrv
