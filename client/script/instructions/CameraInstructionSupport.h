// What the camera, world-point and client-state instructions share: their reach into the
// client's world view and cameras, the angle and tile conversions, and the world point on the
// string stack.
#pragma once

#include <cmath>
#include <cstdint>

#include "client/scene/WorldViewModule.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptClientState.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/values/WorldPoint.h"

namespace mrv {

inline WorldViewModule* WorldViewOf(ScriptClient& client)
{
    ScriptClientState* state = client.ClientState();
    return state != nullptr ? state->WorldView() : nullptr;
}

// The camera the world is seen through: the scripted camera while the orbit camera's control
// mode is 6, else the orbit camera.
inline Camera& ActiveCameraOf(WorldViewModule& view)
{
    if (view.GetOrbitCamera().GetControlMode() == OrbitCamera::kModePlainCamera) return view.GetCamera();
    return view.GetOrbitCamera();
}

// The camera can be steered: a local player state and an orbit camera with targets.
inline bool CameraReady(ScriptClient& client, WorldViewModule* view)
{
    return view != nullptr && client.LoginRecord() != nullptr && view->GetOrbitCamera().HasTargets();
}

// The world centre of the tile a packed coordinate names (level bits ignored).
inline int32_t TileCentreX(int32_t coord) { return ((coord >> 14) & 0x3FFF) * 512 + 256; }
inline int32_t TileCentreZ(int32_t coord) { return (coord & 0x3FFF) * 512 + 256; }

// An angle in 16384ths of a turn as radians in (-pi, pi].
inline float AngleToRadians(int32_t angle)
{
    int32_t folded;
    if (angle < 0) {
        const int32_t rest = int32_t((-int64_t(angle)) % 16384);
        folded = rest == 0 ? 0 : 16384 - rest;
    } else {
        folded = angle & 0x3FFF;
    }
    float radians = float(folded) * 0.0003834952f;
    if (folded > 8192) radians -= 6.2831855f;
    return radians;
}

// Radians as a script angle in 16384ths of a turn (0..16383).
inline int32_t RadiansToScriptAngle(double radians)
{
    constexpr double kTurn = 6.283185307;
    double r = std::fmod(radians, kTurn);
    if (r < 0.0) r += kTurn;
    return int32_t(r * 2607.5945876921437);
}

// A world point as the new string-stack entry.
inline void PushWorldPoint(ScriptState& state, const WorldPoint& point)
{
    Variant value;
    AssignWorldPoint(value, point);
    state.PushStringValue(value);
}

// Pops the top string entry as a world point; false (the script then fails) for an entry of
// any other type.
inline bool PopWorldPoint(ScriptState& state, WorldPoint& out)
{
    const Variant& entry = state.PopString();
    if (state.Faulted()) return false;
    return ReadWorldPoint(entry, out);
}

}  // namespace mrv
