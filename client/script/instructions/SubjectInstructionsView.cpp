// The player's view of the world: the movement request, the tile ahead of the local player in
// the camera's direction, the markers' default look, the cursors, the highlight radius
// transition and switch, and the table of highlight styles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/SubjectInstructions.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {
namespace {

using namespace subject;

constexpr int32_t kMovementRequest = 95;
// The highlight switch the scripts own (the preference's and the camera's are the others).
constexpr size_t kScriptHighlightSwitch = 1;

// Null when there is no scene access or no world manager. The setters below then do nothing and
// the getters push 0, without failing the script.
WorldManager* Worlds(ScriptClient& client)
{
    ScriptSceneAccess* access = client.SceneAccess();
    return access != nullptr ? access->Scenes() : nullptr;
}

// The style of a popped index; null (the script fails) outside 0..7.
HighlightStyle* PopStyle(ScriptState& state)
{
    // Instructions with further arguments pop those first, so a script pushes the style index
    // before them.
    const int32_t index = state.PopInt();
    if (state.Faulted() || index < 0 || index >= kHighlightStyleCount) return nullptr;
    // Points into the style table itself, so a write through it changes the style for whoever
    // reads it next.
    return MutableHighlightStyle(index);
}

// Turns 0..1 channels into 0..255 by cutting off the fraction: 0.5 gives 127.
ScriptStatus& PushColour(ScriptState& state, const float (&colour)[3])
{
    return PushInts(state, {int32_t(colour[0] * 255.0f), int32_t(colour[1] * 255.0f), int32_t(colour[2] * 255.0f)});
}

}  // namespace

// Sends a request to move to a packed tile at speed 0, 1 or 2. Bad arguments fail the script, but
// a missing connection or packet descriptor drops the request quietly and the run goes on.
ScriptStatus& OpRequestMovement(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const int32_t packed = v[0], speed = v[1];
    if (packed == -1 || speed < 0 || speed > 2) return ScriptSystem::Fail();
    std::shared_ptr<ServerConnection> connection = client.TextConnection();
    const PacketDescriptor* descriptor = FindClientPacket(kMovementRequest);
    if (connection == nullptr || descriptor == nullptr) return ScriptStatus::Continue;
    // The level bits of the packed tile are not read; just x and z are sent.
    const int32_t x = packed >> 14 & 0x3FFF, z = packed & 0x3FFF;
    auto packet = OutgoingPacket::Create(*descriptor, descriptor->m_size, connection->OutCipher());
    // The byte order differs between the axes: x goes low then high, z high then low, and both low
    // bytes carry an added 128 that wraps. For x 3200 (0x0C80) and z 3210 (0x0C8A) the bytes are
    // 0, 12, 12, 10, followed by the speed. The 63 fits the six bits above the low byte of a
    // 14-bit coordinate.
    packet->WriteU8(uint8_t((x + 128) & 0xFF));
    packet->WriteU8(uint8_t(x >> 8 & 63));
    packet->WriteU8(uint8_t(z >> 8 & 63));
    packet->WriteU8(uint8_t((z + 128) & 0xFF));
    packet->WriteU8(uint8_t(speed));
    connection->QueuePacket(packet);
    return ScriptStatus::Continue;
}

// Pushes the packed tile n steps from the local player along the camera's direction, snapped to a
// straight line or a diagonal. It pushes -1 without a camera axis or a player.
ScriptStatus& OpGetTileAhead(ScriptClient& client, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptSceneAccess* access = client.SceneAccess();
    float vx = 0.0f, vz = 0.0f;
    if (access == nullptr || !access->CameraAxis(vx, vz)) return PushInts(state, {-1});
    std::shared_ptr<PlayerEntity> player = access->LocalPlayer();
    if (player == nullptr) return PushInts(state, {-1});
    const Vector3 p = player->GetWorldPosition();
    const int32_t ix = int32_t(p.x), iz = int32_t(p.z);
    // A position exactly on a tile corner gives no tile: 1024, 1536 pushes -1, while 1024, 1600
    // goes on.
    if (ix % 512 == 0 && iz % 512 == 0) return PushInts(state, {-1});
    // A tile is 512 units wide, so x = 1700 is tile 3.
    const int32_t tx = int32_t(p.x / 512.0f), tz = int32_t(p.z / 512.0f);
    const int32_t level = player->GetLevel();
    // The direction is worked out for the distance alone; the sign of n is applied at the end.
    const double d = std::abs(double(n));
    // Rounding can push the axis past unit length.
    double theta = std::acos(std::clamp(double(vx) * std::sqrt(double(vx) * vx + double(vz) * vz), -1.0, 1.0));
    // acos covers just 0 to pi, so a negative vz selects the other half of the circle.
    if (vz < 0.0f) theta = 2.0 * M_PI - theta;
    // For an axis of unit length the sine equals vz and the cosine vx, so the x step a follows vz
    // and the z step b follows vx.
    const double sa = d * std::sin(theta), cb = d * std::cos(theta);
    int32_t a = int32_t(sa), b = int32_t(cb);
    // Skipping zero components keeps the ratio below from dividing 0 by 0 when n is 0.
    if (sa != 0.0 && cb != 0.0) {
        const double s = std::abs(sa), c = std::abs(cb);
        // Above 0.35, so more than about 19 degrees off both axes, the step becomes a full
        // diagonal; otherwise the smaller part is dropped. With d = 5, 30 degrees gives 2.5 and
        // 4.33, ratio 0.58, and steps of 5 and 5. At 10 degrees 0.87 and 4.92 give 0.18, and steps
        // of 0 and 4.
        if (std::min(s, c) / std::max(s, c) > 0.35) {
            a = a > 0 ? int32_t(d) : -int32_t(d);
            b = b > 0 ? int32_t(d) : -int32_t(d);
        } else if (s > c) {
            b = 0;
        } else if (c > s) {
            a = 0;
        }
    }
    // A negative n points the other way, to a tile behind. For 0 both steps are already 0, so the
    // player's own tile comes out.
    if (n <= 0) {
        a = -a;
        b = -b;
    }
    // The same layout that OpFindScenerySubject unpacks: level from bit 28, x from bit 14, z
    // below.
    return PushInts(state, {(tx + a) << 14 | level << 28 | (tz + b)});
}

ScriptStatus& OpSetMarkerDefaults(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    ScriptSceneAccess* access = client.SceneAccess();
    // Both arguments are popped before this test, so without a marker list the stack is still left
    // as the script expects.
    if (MarkerEntityList* markers = access != nullptr ? access->Markers() : nullptr) markers->SetAppearance(v[0], v[1]);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetDefaultCursor(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    if (InterfaceManager* interfaces = client.InterfaceRuntime()) interfaces->SetDefaultCursor(v[0], v[1]);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetHeldCursorPair(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    if (InterfaceManager* interfaces = client.InterfaceRuntime()) interfaces->SetHeldCursorPair(v[0], v[1]);
    return ScriptStatus::Continue;
}

ScriptStatus& OpStartHighlightRadius(ScriptClient& client, ScriptState& state)
{
    const int32_t grow = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (WorldManager* worlds = Worlds(client)) worlds->SetHighlightDistance(grow > 0);
    return ScriptStatus::Continue;
}

// Mode 1 is the growing state; any other mode pushes 0.
ScriptStatus& OpIsHighlightRadiusGrowing(ScriptClient& client, ScriptState& state)
{
    WorldManager* worlds = Worlds(client);
    return PushInts(state, {worlds != nullptr && worlds->highlightDistanceMode == 1 ? 1 : 0});
}

ScriptStatus& OpGetHighlightSwitch(ScriptClient& client, ScriptState& state)
{
    WorldManager* worlds = Worlds(client);
    return PushInts(state, {worlds != nullptr && worlds->highlight.enable[kScriptHighlightSwitch] != 0 ? 1 : 0});
}

ScriptStatus& OpSetHighlightSwitch(ScriptClient& client, ScriptState& state)
{
    const int32_t on = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (WorldManager* worlds = Worlds(client)) worlds->highlight.enable[kScriptHighlightSwitch] = on > 0 ? 1 : 0;
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetHighlightStyleMode(ScriptClient&, ScriptState& state)
{
    HighlightStyle* style = PopStyle(state);
    if (style == nullptr) return ScriptSystem::Fail();
    return PushInts(state, {style->mode});
}

ScriptStatus& OpSetHighlightStyleMode(ScriptClient&, ScriptState& state)
{
    // The new mode lies above the style index on the stack, so it has to be popped before
    // PopStyle.
    const int32_t mode = state.PopInt();
    HighlightStyle* style = PopStyle(state);
    if (style == nullptr) return ScriptSystem::Fail();
    style->mode = mode;
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetHighlightStyleColour(ScriptClient&, ScriptState& state)
{
    HighlightStyle* style = PopStyle(state);
    if (style == nullptr) return ScriptSystem::Fail();
    return PushColour(state, style->colour);
}

ScriptStatus& OpGetHighlightStyleSecondColour(ScriptClient&, ScriptState& state)
{
    HighlightStyle* style = PopStyle(state);
    if (style == nullptr) return ScriptSystem::Fail();
    return PushColour(state, style->secondColour);
}

ScriptStatus& OpSetHighlightStyleColour(ScriptClient&, ScriptState& state)
{
    int32_t rgb[3];
    // The three channels come off as one group before the index. An index outside the table is
    // noticed after that, and no style is changed.
    if (!PopInts(state, rgb)) return ScriptStatus::Failed;
    HighlightStyle* style = PopStyle(state);
    if (style == nullptr) return ScriptSystem::Fail();
    // The reverse of PushColour's scaling: 255 is stored as 1.0 and 51 as 0.2.
    for (size_t i = 0; i < 3; ++i) style->colour[i] = float(rgb[i]) / 255.0f;
    return ScriptStatus::Continue;
}

}  // namespace mrv
