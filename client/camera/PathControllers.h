// Scripted camera flights: the path player that waits before each leg and moves along it by
// distance in one of three speed modes, and the controllers that fly a channel with it.
#pragma once

#include <memory>
#include <vector>

#include "client/camera/CameraControllers.h"
#include "client/camera/CameraPath.h"

namespace mrv {

// The logic tick rate of the 20 ms tick; the player's sub-step is one tick.
inline constexpr int32_t TicksPerSecond = 50;

class CameraPathPlayer {
 public:
  // 1 accelerates toward a speed, 2 ramps the speed over each leg, 3 ramps it in parameter space.
  explicit CameraPathPlayer(int32_t mode) : m_mode(mode) {}

  // Replaces the flight with the payload and makes the player active: a leg count, each leg's
  // path and pause, then the per-leg speeds of modes 2 and 3. A cut or bad payload changes
  // nothing and leaves the packet where it was.
  bool Decode(PacketT& packet);
  // Moves the flight on by dt seconds.
  void Advance(const Vector3& speed, const Vector3& acceleration, float dt);
  // Moves the reached event ids, oldest first, to the end of out.
  void TakeEvents(std::vector<int32_t>& out);
  // Appends a leg as the camera's path mode does: pause 0, event -1, and in mode 3 the pair as
  // start and end speed.
  void AddLeg(const CameraPath& path, double startSpeed, double endSpeed);

  bool IsActive() const { return m_active && !m_legs.empty(); }
  // The current leg reached its end and no leg follows (an empty last leg counts once the
  // distance is not negative).
  bool IsFinished();
  int32_t Mode() const { return m_mode; }
  int32_t CurrentLeg() const { return m_currentLeg; }
  std::vector<CameraPath>& Legs() { return m_legs; }
  double Distance() const { return m_distance; }
  double Parameter() const { return m_parameter; }
  double Speed() const { return m_speed; }
  const std::vector<float>& Pauses() const { return m_pauses; }
  const std::vector<int32_t>& LegEvents() const { return m_legEvents; }
  const std::vector<double>& StartSpeeds() const { return m_startSpeeds; }
  const std::vector<double>& EndSpeeds() const { return m_endSpeeds; }

 private:
  // Takes as much of remaining as the current leg's pause still needs.
  void ConsumePause(double& remaining);
  void SubStep(const Vector3& speed, const Vector3& acceleration, double h, double length);
  static double At(const std::vector<double>& list, int32_t leg);

  bool m_active = false;
  int32_t m_currentLeg = 0;
  std::vector<CameraPath> m_legs;
  std::vector<float> m_pauses;
  std::vector<int32_t> m_legEvents;
  std::vector<int32_t> m_reachedEvents;
  double m_distance = 0.0;
  double m_parameter = 0.0;
  double m_speed = 0.0;
  int32_t m_mode;
  std::vector<double> m_startSpeeds;
  std::vector<double> m_endSpeeds;
  std::vector<double> m_legDurations;
};

// Look-at types 2, 4 and 6: the point on the current leg.
class PathLookAtController final : public ILookAtController {
 public:
  explicit PathLookAtController(int32_t type) : m_type(type), m_player(PlayerMode(type)) {}

  bool IsDirect() override { return true; }
  void UpdateDirect(const Vector3d& speed, const Vector3d& acceleration, float dt) override;
  // The first leg at the player's parameter.
  Vector3d* GetPointRef() override;
  Vector3d* GetBasePoint(Vector3d& out) override;
  void GetLookAtPoint(Vector3d& out) override;
  void SetCurrentPoint(const Vector3d&) override {}
  void GetTargetPoint(Vector3d&) override {}
  void GetPointOnLevel(LevelPoint&) override {}
  // The first leg's value at the player's distance.
  double GetPathValue() override;
  void TakeEvents(std::vector<int32_t>& out) override { m_player.TakeEvents(out); }
  bool IsActive() override { return m_player.IsActive(); }
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  std::shared_ptr<ILookAtController> Clone() const override { return std::make_shared<PathLookAtController>(*this); }

  static int32_t PlayerMode(int32_t type) { return type == kLookAtPathRamp ? 2 : (type == kLookAtPathParameterRamp ? 3 : 1); }

  int32_t m_type;
  Vector3d m_point;
  CameraPathPlayer m_player;
};

// Position types 2, 3 and 4 (player modes 1, 2 and 3): the eye on the current leg.
class PathPositionController final : public IPositionController {
 public:
  explicit PathPositionController(int32_t type) : m_type(type), m_player(type - 1) {}

  bool IsDirect() override { return true; }
  void UpdateDirect(const Vector3d& speed, const Vector3d& acceleration, float dt) override;
  bool IsActive() override { return m_player.IsActive(); }
  void SetCurrentPoint(const Vector3d&) override {}
  void GetCurrentPoint(Vector3d& out) override;
  void GetTargetOffset(Vector3d& out) override { out = m_targetOffset; }
  void GetPositionAt(Vector3d& out, uint64_t) override { GetCurrentPoint(out); }
  void GetScaledPositionAt(Vector3d& out, uint64_t, double) override { GetCurrentPoint(out); }
  void GetTargetPoint(Vector3d&) override {}
  void GetPointOnLevel(LevelPoint&, uint64_t) override {}
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  std::shared_ptr<IPositionController> Clone() const override {
    return std::make_shared<PathPositionController>(*this);
  }
  double GetPathValue() override;
  void TakeEvents(std::vector<int32_t>& out) override { m_player.TakeEvents(out); }

  int32_t m_type;
  CameraPathPlayer m_player;
  Vector3d m_targetOffset;  // nothing sets it
};

// Look-at type 5: its own curve, evaluated at the progress of a linked position flight.
class PathSyncedLookAtController final : public ILookAtController {
 public:
  bool IsDirect() override { return true; }
  Vector3d* GetPointRef() override;
  Vector3d* GetBasePoint(Vector3d& out) override;
  // Left alone while the link does not resolve.
  void GetLookAtPoint(Vector3d& out) override;
  void SetCurrentPoint(const Vector3d&) override {}
  void GetTargetPoint(Vector3d&) override {}
  void GetPointOnLevel(LevelPoint&) override {}
  double GetPathValue() override;
  bool IsActive() override { return !m_path.Segments().empty(); }
  // A camera-path record replaces the own curve.
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  std::shared_ptr<ILookAtController> Clone() const override {
    return std::make_shared<PathSyncedLookAtController>(*this);
  }

  // The flight whose progress drives the curve; the camera never links one itself.
  void SetLink(const std::shared_ptr<PathPositionController>& link) { m_link = link; }

  int32_t m_type = kLookAtPathSynced;
  Vector3d m_point;
  CameraPath m_path;
  std::weak_ptr<PathPositionController> m_link;

 private:
  // The linked flight's first leg parameter; false when the link does not resolve.
  bool LinkedParameter(double& out);
};

}  // namespace mrv
