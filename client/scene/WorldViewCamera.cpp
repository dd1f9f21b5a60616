// The world view's scripted camera operations: ground heights of tile targets, moves and turns
// of the orbit camera with the view override, angles, and the hand-over between the orbit and
// the free camera.
#include <algorithm>
#include <cmath>

#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/container/Packet.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

constexpr int32_t kUnitsPerTile = 512;
constexpr int32_t kTilesPerSquare = 64;
constexpr int32_t kBridgeLevel = 1;
constexpr int32_t kBridgeFlag = 0x2;
constexpr int32_t kMinScriptedPitch = 128;
constexpr int32_t kMaxScriptedPitch = 384;
constexpr int32_t kTurn = 2048;
constexpr int32_t kHalfTurn = 1024;
// 2048ths of a turn to the 16384ths of the rotation.
constexpr int32_t kAngleScale = 8;
// The pinned channel of a mode-6 move snaps to its point.
constexpr int32_t kPinRate = 100;
constexpr int32_t kHandOverMs = 2000;

// A controller coordinate as the integer the moves take: truncated, held inside the int range
// (0 for a value that is not a number).
int32_t ToTarget(double v)
{
    if (std::isnan(v)) return 0;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

bool WorldViewModule::ApplyCameraMessage(PacketT& in, int32_t length)
{
    // Bounded by the payload (and by any limit already set).
    const size_t size = in.Size();
    const uint64_t end = length >= 0 ? in.position + uint64_t(length) : size;
    in.SetLimit(end < size ? size_t(end) : size);
    const uint64_t start = in.position;
    const bool applied = m_camera.ApplyCameraMessage(in);
    if (applied) m_cameraMessageFlag = (in.Data()[start] & 1) != 0;
    in.SetLimit(size);
    return applied;
}

Camera& WorldViewModule::ActiveCamera()
{
    if (m_orbitCamera.GetControlMode() == OrbitCamera::kModePlainCamera) return m_camera;
    return m_orbitCamera;
}

std::shared_ptr<ICameraTarget> WorldViewModule::LocalPlayerTarget() const
{
    const int32_t local = LocalPlayerIndex();
    return local >= 0 ? ResolveEntityRef(kPlayerRefKind, local) : nullptr;
}

int32_t WorldViewModule::GetGroundHeightAtTile(int32_t x, int32_t z) const
{
    WorldScene* scene = m_worldManager != nullptr ? m_worldManager->CurrentScene() : nullptr;
    if (scene == nullptr) return 0;
    const std::shared_ptr<ICameraTarget> local = LocalPlayerTarget();
    int32_t level = local ? local->GetLevel() : 0;
    // Tiles and squares of the target, the divisions truncating toward zero.
    const int32_t tileX = x / kUnitsPerTile, tileZ = z / kUnitsPerTile;
    if (local && !scene->cells.empty()) {
        if (const MapSquare* square = scene->SquareAt(tileX >> 6, tileZ >> 6)) {
            const int32_t flags =
                square->GetTileFlags(kBridgeLevel, tileX & (kTilesPerSquare - 1), tileZ & (kTilesPerSquare - 1));
            if (flags >= 0 && (flags & kBridgeFlag) != 0) ++level;
        }
    }
    return GetGroundHeightAt(scene, level, x, z, 1, 0).height;
}

bool WorldViewModule::MoveCameraTo(int32_t x, int32_t z, int32_t height, int32_t speed, int32_t acceleration,
                                   int32_t flag)
{
    const int32_t ground = GetGroundHeightAtTile(x, z);
    if (ground == -1) {
        m_viewOverride = {float(x), 0.0f, float(z)};
        return false;
    }
    m_viewOverride = {0.0f, 0.0f, 0.0f};
    // The mode before the move: the move itself puts the orbit camera into mode 2.
    const bool freeMode = CameraMode() == kFreeCameraMode;
    Vector3d p;
    ActiveCamera().GetEyePosition(p);
    m_orbitCamera.MovePositionToTarget(x, z, int32_t(int64_t(ground) + height), speed, acceleration, flag != 0, p);
    if (freeMode) {
        // The look-at stays where the free camera looks.
        m_camera.GetLookAtPoint(p);
        m_orbitCamera.MoveLookAtToTarget(ToTarget(p.x), ToTarget(p.z), ToTarget(p.y), speed, kPinRate, true, p);
    }
    return true;
}

bool WorldViewModule::TurnCameraTo(int32_t x, int32_t z, int32_t height, int32_t speed, int32_t acceleration)
{
    const int32_t ground = GetGroundHeightAtTile(x, z);
    if (ground == -1) {
        m_viewOverride = {float(x), 0.0f, float(z)};
        return false;
    }
    m_viewOverride = {0.0f, 0.0f, 0.0f};
    const bool freeMode = CameraMode() == kFreeCameraMode;
    Vector3d p;
    ActiveCamera().GetLookAtPoint(p);
    m_orbitCamera.MoveLookAtToTarget(x, z, int32_t(int64_t(ground) + height), speed, acceleration, true, p);
    if (freeMode) {
        // The eye stays where the free camera is.
        m_camera.GetEyePosition(p);
        m_orbitCamera.MovePositionToTarget(ToTarget(p.x), ToTarget(p.z), ToTarget(p.y), speed, kPinRate, true, p);
    }
    return true;
}

void WorldViewModule::SetCameraAngles(int32_t pitch, int32_t yaw)
{
    Camera& active = ActiveCamera();
    if (active.IsScriptedPositionActive()) {
        pitch = std::clamp(pitch, kMinScriptedPitch, kMaxScriptedPitch);
        yaw = ((yaw % kTurn) + kTurn) % kTurn;
    }
    // Wide packet values stay inside the int range; the rotation reduces its angles itself.
    const int32_t turnedYaw = int32_t(int64_t(kHalfTurn) - yaw);
    Quaterniond rotation;
    RotationFromAngles(rotation, int32_t(uint32_t(pitch) * kAngleScale), int32_t(uint32_t(turnedYaw) * kAngleScale), 0);
    active.SetOrbitRotation(rotation, pitch, turnedYaw);
    cameraReportFlag = true;
}

bool WorldViewModule::TakeCameraReport(std::array<double, 4>& orientation)
{
    if (!cameraReportFlag) return false;
    Camera& active = ActiveCamera();
    if (!active.HasTargets()) return false;
    cameraReportFlag = false;
    Quaterniond rotation;
    if (!active.GetOrbitRotation(rotation)) rotation = Quaterniond();
    orientation = {rotation.x, rotation.y, rotation.z, rotation.w};
    return true;
}

bool WorldViewModule::RetargetCamera()
{
    const uint64_t now = uint64_t(FrameClock::NowMs());
    if (!FreeCameraSwitch()) {
        if (LocalPlayerIndex() < 0 || !m_orbitCamera.HasTargets()) return false;
        if (const std::shared_ptr<ICameraTarget> local = LocalPlayerTarget()) m_orbitCamera.RetargetTo(local, now);
        return true;
    }
    if (CameraMode() == kFreeCameraMode || !m_orbitCamera.HasTargets() || !m_camera.HasTargets()) return true;
    Vector3d eye, lookAt;
    m_orbitCamera.GetEyePosition(eye);
    m_orbitCamera.GetLookAtPoint(lookAt);
    m_camera.StartTransition(eye, lookAt, now, kHandOverMs);
    m_camera.SetEnabled(true);
    m_orbitCamera.SetControlMode(kFreeCameraMode);
    return true;
}

}  // namespace mrv
