// World point and packed coordinate instructions: the local player's position in both forms,
// a packed coordinate's parts, conversions between the forms, offsets and a point's parts. A
// string entry where a world point is expected fails the script.
#include <cstdint>

#include "client/camera/CameraTarget.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/CameraInstructionSupport.h"

namespace mrv {
namespace {

constexpr float kTileScale = 0.001953125f;  // 1 / 512

ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

std::shared_ptr<ICameraTarget> LocalPlayerOf(ScriptClient& client)
{
    ScriptClientState* clientState = client.ClientState();
    return clientState != nullptr ? clientState->LocalPlayer() : nullptr;
}

// Pops a world point and pushes one int made of it.
template <typename Part>
ScriptStatus& PointPart(ScriptState& state, Part part)
{
    WorldPoint point;
    if (!PopWorldPoint(state, point)) return ScriptSystem::Fail();
    return PushInt(state, part(point));
}

// Truncated toward zero; values outside the int range (or not numbers) give its nearest end (0).
int32_t Truncate(float value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

// Not masked: a position outside the 14-bit range spills into the neighbouring bits.
ScriptStatus& OpGetLocalPlayerCoord(ScriptClient& client, ScriptState& state)
{
    const std::shared_ptr<ICameraTarget> player = LocalPlayerOf(client);
    if (!player) return PushInt(state, -1);
    const Vector3 p = player->GetLocalPosition();
    const uint32_t coord = (uint32_t(player->GetLevel()) << 28) + (uint32_t(Truncate(p.x / 512.0f)) << 14) +
                           uint32_t(Truncate(p.z / 512.0f));
    return PushInt(state, int32_t(coord));
}

ScriptStatus& OpGetLocalPlayerPoint(ScriptClient& client, ScriptState& state)
{
    WorldPoint point;
    if (const std::shared_ptr<ICameraTarget> player = LocalPlayerOf(client)) {
        const Vector3 p = player->GetLocalPosition();
        point = WorldPoint{player->GetLevel(), p.x, p.y, p.z};
    }
    if (state.Faulted()) return ScriptStatus::Failed;
    PushWorldPoint(state, point);
    return ScriptStatus::Continue;
}

ScriptStatus& OpCoordTileX(ScriptClient&, ScriptState& state)
{
    const uint32_t coord = uint32_t(state.PopInt());
    return PushInt(state, int32_t((coord >> 14) & 0x3FFF));
}

ScriptStatus& OpCoordLevel(ScriptClient&, ScriptState& state)
{
    const uint32_t coord = uint32_t(state.PopInt());
    return PushInt(state, int32_t(coord >> 28));
}

ScriptStatus& OpCoordTileZ(ScriptClient&, ScriptState& state)
{
    const uint32_t coord = uint32_t(state.PopInt());
    return PushInt(state, int32_t(coord & 0x3FFF));
}

// The tile's corner, or its centre for centre 1; -1 gives a level -1 point at (0, 0) or the
// centre offset.
ScriptStatus& OpCoordToWorldPoint(ScriptClient&, ScriptState& state)
{
    const int32_t centre = state.PopInt();
    const int32_t coord = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const float offset = centre == 1 ? 256.0f : 0.0f;
    WorldPoint point{-1, offset, 0.0f, offset};
    if (coord != -1) {
        point.level = (coord >> 28) & 3;
        point.x = float(((coord >> 14) & 0x3FFF) * 512) + offset;
        point.z = float((coord & 0x3FFF) * 512) + offset;
    }
    PushWorldPoint(state, point);
    return ScriptStatus::Continue;
}

ScriptStatus& OpWorldPointToCoord(ScriptClient&, ScriptState& state)
{
    return PointPart(state, [](const WorldPoint& p) {
        return int32_t((uint32_t(p.level) << 28) | (uint32_t(Truncate(p.x * kTileScale)) << 14) |
                       uint32_t(Truncate(p.z * kTileScale)));
    });
}

ScriptStatus& OpOffsetWorldPoint(ScriptClient&, ScriptState& state)
{
    WorldPoint point;
    if (!PopWorldPoint(state, point)) return ScriptSystem::Fail();
    const int32_t dz = state.PopInt();
    const int32_t dy = state.PopInt();
    const int32_t dx = state.PopInt();
    const int32_t dl = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    point.level = int32_t(uint32_t(point.level) + uint32_t(dl));
    point.x += float(dx);
    point.y += float(dy);
    point.z += float(dz);
    PushWorldPoint(state, point);
    return ScriptStatus::Continue;
}

ScriptStatus& OpWorldPointX(ScriptClient&, ScriptState& state)
{
    return PointPart(state, [](const WorldPoint& p) { return Truncate(p.x); });
}
ScriptStatus& OpWorldPointY(ScriptClient&, ScriptState& state)
{
    return PointPart(state, [](const WorldPoint& p) { return Truncate(p.y); });
}
ScriptStatus& OpWorldPointZ(ScriptClient&, ScriptState& state)
{
    return PointPart(state, [](const WorldPoint& p) { return Truncate(p.z); });
}
ScriptStatus& OpWorldPointLevel(ScriptClient&, ScriptState& state)
{
    return PointPart(state, [](const WorldPoint& p) { return p.level; });
}

}  // namespace mrv
