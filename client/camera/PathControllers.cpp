/*
 * Flies a camera channel along a row of curves. A player holds the legs with their pauses and
 * speeds: Advance spends the frame time on pauses and tick-sized sub-steps, and SubStep turns a
 * sub-step into distance along the current leg. The eye and look-at controllers own a player,
 * advance it from UpdateDirect and turn its leg, distance or parameter into points and values. The
 * synced look-at has a curve but no player, so the linked eye flight must be advanced first for
 * both to show the same frame.
 */
#include "client/camera/PathControllers.h"

#include <cmath>
#include <utility>

#include "client/camera/CameraPayload.h"
#include "core/assert/Assert.h"

namespace mrv {

// Reads everything into locals and moves them into the members only once the whole payload has
// been read, so a failure part-way leaves a running flight as it was.
bool CameraPathPlayer::Decode(PacketT& packet) {
  const uint64_t start = packet.position;
  const auto fail = [&] {
    packet.ClearFailure();
    packet.position = start;
    return false;
  };
  if (packet.Remaining() < 1) return fail();
  const size_t n = packet.ReadU8();
  std::vector<CameraPath> legs(n);
  std::vector<float> pauses(n);
  for (size_t i = 0; i < n; ++i) {
    if (!legs[i].Decode(packet) || packet.Remaining() < 4) return fail();
    pauses[i] = ReadPayloadFloat(packet);
  }
  std::vector<double> starts, ends, durations;
  // Bytes per leg: three floats (start speed, end speed, duration) in mode 2, two in mode 3, none
  // in mode 1. Three legs in mode 2 therefore need 36 bytes, checked once before the loop.
  const size_t perLeg = m_mode == 2 ? 12 : (m_mode == 3 ? 8 : 0);
  if (packet.Remaining() < perLeg * n) return fail();
  if (perLeg != 0) {
    for (size_t i = 0; i < n; ++i) {
      starts.push_back(ReadPayloadFloat(packet));
      ends.push_back(ReadPayloadFloat(packet));
      if (m_mode == 2) durations.push_back(ReadPayloadFloat(packet));
    }
  }
  m_legs = std::move(legs);
  m_pauses = std::move(pauses);
  // Decoded legs carry no event ids, which is why Advance checks the list's size before it reads
  // one. Reached events not yet taken are dropped too.
  m_legEvents.clear();
  m_reachedEvents.clear();
  m_startSpeeds = std::move(starts);
  m_endSpeeds = std::move(ends);
  m_legDurations = std::move(durations);
  m_currentLeg = 0;
  m_distance = m_parameter = m_speed = 0.0;
  m_active = true;
  return true;
}

// The progress is left alone, so a leg added after the flight has ended lets the next Advance
// carry on into it. The pause and event lists grow with the legs because they share the leg index.
void CameraPathPlayer::AddLeg(const CameraPath& path, double startSpeed, double endSpeed) {
  m_active = true;
  m_legs.push_back(CameraPath(path));
  m_pauses.push_back(0.0f);
  m_legEvents.push_back(-1);
  if (m_mode == 3) {
    m_startSpeeds.push_back(startSpeed);
    m_endSpeeds.push_back(endSpeed);
  }
}

void CameraPathPlayer::TakeEvents(std::vector<int32_t>& out) {
  out.insert(out.end(), m_reachedEvents.begin(), m_reachedEvents.end());
  m_reachedEvents.clear();
}

bool CameraPathPlayer::IsFinished() {
  if (m_legs.empty() || size_t(m_currentLeg) + 1 != m_legs.size()) return false;
  CameraPath& leg = m_legs.back();
  if (leg.Segments().empty()) return !(m_distance < 0.0);
  return !(m_distance < leg.Length());
}

double CameraPathPlayer::At(const std::vector<double>& list, int32_t leg) {
  return size_t(leg) < list.size() ? list[size_t(leg)] : 0.0;
}

// The pause is counted down in place, so it is spent only once. With 0.05 s of pause and 0.02 s
// remaining, 0.03 s is left for the next call and nothing for moving; with 0.01 s of pause, 0.01 s
// is left to move.
void CameraPathPlayer::ConsumePause(double& remaining) {
  if (size_t(m_currentLeg) >= m_pauses.size()) return;
  float& pause = m_pauses[size_t(m_currentLeg)];
  if (!(pause > 0.0f)) return;
  if (!(remaining > double(pause))) {
    pause = float(double(pause) - remaining);
    remaining = 0.0;
  } else {
    remaining -= double(pause);
    pause = 0.0f;
  }
}

void CameraPathPlayer::Advance(const Vector3& speed, const Vector3& acceleration, float dt) {
  // A non-finite frame time would never run out.
  if (m_legs.empty() || !std::isfinite(dt)) return;
  double remaining = dt;
  ConsumePause(remaining);
  if (!(remaining > 0.0)) return;
  const double step = double(1.0f / float(TicksPerSecond));
  while (remaining > 0.0) {
    double length = m_legs[size_t(m_currentLeg)].Length();
    if (!(m_distance < length)) {
      if (size_t(m_currentLeg) + 1 >= m_legs.size()) return;
      // The finished leg's event, then the next leg's pause from the same time.
      if (size_t(m_currentLeg) < m_legEvents.size()) m_reachedEvents.push_back(m_legEvents[size_t(m_currentLeg)]);
      ++m_currentLeg;
      m_distance = m_parameter = m_speed = 0.0;
      length = m_legs[size_t(m_currentLeg)].Length();
      ConsumePause(remaining);
    }
    // A frame of 0.05 s runs as sub-steps of about 0.02, 0.02 and 0.01 s. Subtracting a full step
    // after the short one takes remaining to zero or below, which ends both loops.
    while (m_distance < length && remaining > 0.0) {
      SubStep(speed, acceleration, remaining < step ? remaining : step, length);
      remaining -= step;
    }
  }
}

void CameraPathPlayer::SubStep(const Vector3& speed, const Vector3& acceleration, double h, double length) {
  CameraPath& leg = m_legs[size_t(m_currentLeg)];
  // Mode 1 keeps m_speed as distance per sub-step: h scales the change of speed, not the move.
  // With an acceleration of 10, a full sub-step adds 0.2, and braking starts when less than 5 is
  // left. Once braked to 0, the next sub-step speeds up again, so the leg can still reach its end.
  if (m_mode == 1) {
    const double vmax = Length(Vector3d(speed));
    double v = m_speed;
    // A NaN or infinite x acceleration means no ramp: full speed at once.
    if (std::isnan(acceleration.x) || acceleration.x == INFINITY) {
      v = vmax;
    } else {
      const double a = Length(Vector3d(acceleration));
      if (v > 0.0 && a / 2.0 > length - m_distance) {
        v = v - a * h;
        if (v < 0.0) v = 0.0;
      } else if (v < vmax) {
        v = v + a * h;
        if (v > vmax) v = vmax;
      }
    }
    m_speed = v;
    m_distance = m_distance + v < length ? m_distance + v : length;
  } else if (m_mode == 2) {
    double t = m_distance / length;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double startSpeed = At(m_startSpeeds, m_currentLeg), endSpeed = At(m_endSpeeds, m_currentLeg);
    // The ramp follows the distance covered, not time, so a start speed of 0 holds the leg at its
    // start.
    double s = startSpeed + (endSpeed - startSpeed) * t;
    const double duration = At(m_legDurations, m_currentLeg);
    // With a duration the speeds become factors of the average speed: factor 1, length 100 and
    // duration 4 give 25 per second, or 0.5 in a full sub-step.
    if (duration != 0.0) s = s * length / duration;
    const double v = h * s;
    m_speed = v;
    m_distance = m_distance + v < length ? m_distance + v : length;
  } else if (m_mode == 3) {
    const double n = double(leg.Segments().size());
    double t = m_parameter / n;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double startSpeed = At(m_startSpeeds, m_currentLeg), endSpeed = At(m_endSpeeds, m_currentLeg);
    const double s = startSpeed + (endSpeed - startSpeed) * t;
    // Here s is parameter per tick. On 4 segments with speeds 0.1 to 0.3, parameter 2 gives t 0.5
    // and s 0.2, so a full sub-step moves to 2.2. The distance is then derived from the parameter,
    // since Advance ends legs by distance.
    const double v = h * double(TicksPerSecond) * s;
    m_speed = v;
    m_parameter = m_parameter + v < n ? m_parameter + v : n;
    m_distance = leg.DistanceAtParameter(m_parameter);
  }
}

namespace {

Vector3 Narrow(const Vector3d& v) { return v.ToFloat(); }

}  // namespace

void PathLookAtController::UpdateDirect(const Vector3d& speed, const Vector3d& acceleration, float dt) {
  m_player.Advance(Narrow(speed), Narrow(acceleration), dt);
}

Vector3d* PathLookAtController::GetPointRef() {
  // Only mode 3 moves the parameter; in the other modes this stays at parameter 0.
  m_point = m_player.Legs().empty() ? Vector3d{} : m_player.Legs().front().PointAtParameter(m_player.Parameter());
  return &m_point;
}

Vector3d* PathLookAtController::GetBasePoint(Vector3d&) {
  // Shares m_point with GetPointRef, so this call also zeroes the point behind a pointer obtained
  // there.
  m_point = {};
  return &m_point;
}

void PathLookAtController::GetLookAtPoint(Vector3d& out) {
  out = m_player.Legs().empty() ? Vector3d{}
                                : m_player.Legs()[size_t(m_player.CurrentLeg())].PointAtDistance(m_player.Distance());
}

double PathLookAtController::GetPathValue() {
  return m_player.Legs().empty() ? 0.0 : m_player.Legs().front().ValueAtDistance(m_player.Distance());
}

bool PathLookAtController::Decode(PacketT& packet, const EntityResolver& resolver) {
  MRV_CHECK(resolver);
  return m_player.Decode(packet);
}

void PathPositionController::UpdateDirect(const Vector3d& speed, const Vector3d& acceleration, float dt) {
  m_player.Advance(Narrow(speed), Narrow(acceleration), dt);
}

void PathPositionController::GetCurrentPoint(Vector3d& out) {
  out = m_player.Legs().empty() ? Vector3d{}
                                : m_player.Legs()[size_t(m_player.CurrentLeg())].PointAtDistance(m_player.Distance());
}

double PathPositionController::GetPathValue() {
  return m_player.Legs().empty() ? 0.0
                                 : m_player.Legs()[size_t(m_player.CurrentLeg())].ValueAtDistance(m_player.Distance());
}

bool PathPositionController::Decode(PacketT& packet, const EntityResolver& resolver) {
  MRV_CHECK(resolver);
  return m_player.Decode(packet);
}

bool PathSyncedLookAtController::LinkedParameter(double& out) {
  // The lock keeps the linked flight alive while it is read.
  const std::shared_ptr<PathPositionController> link = m_link.lock();
  if (!link) return false;
  CameraPathPlayer& player = link->m_player;
  out = player.Legs().empty() ? 0.0 : player.Legs().front().ParameterAtDistance(player.Distance());
  return true;
}

Vector3d* PathSyncedLookAtController::GetPointRef() {
  double p = 0.0;
  m_point = LinkedParameter(p) && !m_path.Segments().empty() ? m_path.PointAtParameter(p) : Vector3d{};
  return &m_point;
}

Vector3d* PathSyncedLookAtController::GetBasePoint(Vector3d&) {
  m_point = {};
  return &m_point;
}

void PathSyncedLookAtController::GetLookAtPoint(Vector3d& out) {
  double p = 0.0;
  // Without a link out keeps its value, whereas GetPointRef gives the zero point.
  if (!LinkedParameter(p)) return;
  out = m_path.Segments().empty() ? Vector3d{} : m_path.PointAtParameter(p);
}

double PathSyncedLookAtController::GetPathValue() {
  double p = 0.0;
  if (!LinkedParameter(p) || m_path.Segments().empty()) return 0.0;
  const std::vector<double>& values = m_path.Values();
  const double k = std::floor(p);
  // Values sit at segment borders and are blended between them: with p 1.25 and values[1] 10,
  // values[2] 20 the result is 12.5. At the end of the curve the last value is used.
  if (k < double(m_path.Segments().size()) && size_t(k) + 1 < values.size()) {
    const size_t i = size_t(k);
    return values[i] + (values[i + 1] - values[i]) * (p - k);
  }
  return values.back();
}

bool PathSyncedLookAtController::Decode(PacketT& packet, const EntityResolver& resolver) {
  MRV_CHECK(resolver);
  CameraPath path;
  if (!path.Decode(packet)) return false;
  m_path = std::move(path);
  return true;
}

}  // namespace mrv
