/*
 * Reads a target point from a packet into either controller and marks it active, after which
 * GetTrackPoints lends the camera pointers to the controller's own points.
 */
#include "client/camera/PointControllers.h"

#include "client/camera/CameraPayload.h"
#include "core/assert/Assert.h"

namespace mrv {
namespace {

// Payload A: the target point; the controller becomes active.
bool DecodeTarget(PacketT& packet, const EntityResolver& resolver, Vector3d& target, bool& active) {
  MRV_CHECK(resolver);
  // The size is tested before anything is written, so a short packet leaves the old target and the
  // active flag as they were.
  if (packet.Remaining() < kPointPayloadSize) return false;
  target = ReadPayloadPoint(packet);
  active = true;
  return true;
}

}  // namespace

// Leaves out untouched when inactive, so callers must test the result.
bool PointLookAtController::GetTrackPoints(Vector3d* out[4]) {
  if (!m_active) return false;
  out[0] = &m_move;
  out[1] = &m_current;
  out[2] = &m_target;
  out[3] = &m_velocity;
  return true;
}

bool PointLookAtController::Decode(PacketT& packet, const EntityResolver& resolver) {
  return DecodeTarget(packet, resolver, m_target, m_active);
}

bool PointPositionController::GetTrackPoints(Vector3d* out[3], double) {
  if (!m_active) return false;
  out[0] = &m_current;
  out[1] = &m_target;
  out[2] = &m_velocity;
  return true;
}

bool PointPositionController::Decode(PacketT& packet, const EntityResolver& resolver) {
  return DecodeTarget(packet, resolver, m_target, m_active);
}

}  // namespace mrv
