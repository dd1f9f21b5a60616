// The error report's queries and the status record.
#include "client/app/ClientReportInfo.h"

#include <algorithm>

#include "client/app/ClientApp.h"
#include "client/app/ClientServices.h"
#include "client/app/ServerAddress.h"
#include "client/app/ServerSelection.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/WorldScene.h"
#include "app/window/Window.h"

namespace mrv {

namespace {

constexpr uint32_t kClientTokenParameter = 29;
// With 32 fixed bytes, this floor covers tokens of up to 224 bytes; a longer one makes the buffer
// grow with it.
constexpr size_t kMinimumRecordBuffer = 256;
// Fixed fields with both optional groups present, the token's terminator included.
constexpr size_t kFixedRecordBytes = 1 + 2 + 2 + 2 + 2 + 1 + 4 + 1 + 1 + 1 + 2 + 2 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 2 + 1;

// Keeps a count within 15 bits, so the top bit stays free as the marker WriteSmart puts on the
// two-byte form. -5 becomes 0 and 40000 becomes 32767.
int32_t SmartRange(int32_t v) { return std::clamp(v, 0, 32767); }

// Writes a count in one byte below 128 and in two bytes from there on, the top bit marking the
// longer form. 5 is written as 0x05, and 300 (0x012C) as 0x812C.
void WriteSmart(PacketT& out, int32_t value)
{
    const int32_t v = SmartRange(value);
    if (v < 128) {
        out.WriteU8(uint8_t(v));
    } else {
        out.WriteU16(uint16_t(0x8000 | v));
    }
}

}  // namespace

// The order and width of these writes are the record's format, so a reader has to follow the same
// sequence. Each optional group is preceded by a byte that says whether it is there.
void WriteStatusRecord(const StatusRecordFields& f, PacketT& out)
{
    // A 300-byte token gives 332 bytes, a 10-byte one 256. A field added below has to be counted
    // in kFixedRecordBytes too, or a long token leaves too little room.
    out = PacketT(std::max(kMinimumRecordBuffer, kFixedRecordBytes + f.clientToken.size()));
    out.WriteU8(f.hasScene ? 1 : 0);
    if (f.hasScene) {
        out.WriteU16(uint16_t(f.minSquareX));
        out.WriteU16(uint16_t(f.minSquareZ));
        // The bounds are inclusive, hence the 1 added: squares 50 to 53 are 4 wide.
        WriteSmart(out, f.maxSquareX - f.minSquareX + 1);
        WriteSmart(out, f.maxSquareZ - f.minSquareZ + 1);
    }
    out.WriteU8(f.hasPlayer ? 1 : 0);
    if (f.hasPlayer) {
        // A tile is 512 world units wide, and the cast drops the fraction: 1638656 / 512 = 3200.5
        // gives tile 3200.
        const uint32_t tileX = uint32_t(int32_t(f.worldX / 512.0f));
        const uint32_t tileZ = uint32_t(int32_t(f.worldZ / 512.0f));
        // Packs the level from bit 28 up, tile x into bits 14 to 27 and tile z into bits 0 to 13.
        // Level 1 at tile 3200, 3200 gives 268435456 + 52428800 + 3200 = 320867456. Nothing is
        // masked, so both tiles must lie in 0..16383 to stay out of the neighbouring field.
        out.WriteU32((uint32_t(f.level) << 28) | (tileX << 14) | tileZ);
    }
    out.WriteU8(1);
    out.WriteU8(f.antialiasing ? 1 : 0);
    out.WriteU8(uint8_t(f.windowMode));
    out.WriteU16(uint16_t(f.renderWidth));
    out.WriteU16(uint16_t(f.renderHeight));
    out.WriteU8(1);
    out.WriteU8(1);
    out.WriteU8(f.reflections ? 1 : 0);
    out.WriteU8(1);
    out.WriteU8(f.bloom ? 1 : 0);
    out.WriteU16(0);
    out.WriteU8(uint8_t(f.mainState));
    out.WriteU16(uint16_t(f.memoryMiB));
    // No length goes ahead of the token; the zero byte after it marks its end. An empty token
    // leaves just that zero.
    out.WriteBytes(f.clientToken.data(), f.clientToken.size());
    out.WriteU8(0);
}

std::string ClientReportInfo::GetWebBaseUrl() const
{
    ServerSelection* selection = m_owner != nullptr ? m_owner->GetServerSelection() : nullptr;
    // An address without a host names no server.
    if (selection == nullptr || !selection->CurrentWorld() || selection->CurrentWorld()->host.empty()) {
        return std::string();
    }
    return selection->CurrentWorld()->BuildUrl();
}

std::string ClientReportInfo::GetClientToken() const
{
    return m_owner != nullptr ? m_owner->GetLaunchParameters().String(kClientTokenParameter) : std::string();
}

std::string ClientReportInfo::GetPlatformName() const
{
    return m_owner != nullptr ? m_owner->GetMachineInfo().platform : std::string();
}

int32_t ClientReportInfo::GetClientMode() const { return m_owner != nullptr ? m_owner->ClientMode() : 0; }

std::string ClientReportInfo::GetPlayerName() const
{
    return m_owner != nullptr ? std::string(m_owner->GetLocalPlayerName()) : std::string();
}

const ServerEnvironment* ClientReportInfo::GetEnvironment() const
{
    return m_owner != nullptr ? m_owner->GetLaunchParameters().Environment() : nullptr;
}

// The starting mode 5 and a missing owner both give 0, so 0 alone does not tell them apart.
int32_t ClientReportInfo::GetClientModeCode() const
{
    const int32_t mode = GetClientMode();
    return mode == 7 ? 2 : mode == 8 ? 3 : 0;
}

StatusRecordFields ClientReportInfo::GatherStatus() const
{
    StatusRecordFields f;
    // Without an owner the defaults stand: both groups absent and window mode 2.
    if (m_owner == nullptr) return f;
    // The world manager's current scene and its loaded square bounds.
    if (const WorldManager* world = m_owner->GetWorldManager()) {
        if (const WorldScene* scene = world->CurrentScene()) {
            const std::array<int32_t, 4> bounds = scene->Bounds();
            f.hasScene = true;
            f.minSquareX = bounds[0];
            f.minSquareZ = bounds[1];
            f.maxSquareX = bounds[2];
            f.maxSquareZ = bounds[3];
        }
    }
    // The local player's entity: the record's own, else the player list's at the record's index.
    if (const LocalPlayerState* local = m_owner->GetLocalPlayerState()) {
        const SceneEntity* entity = local->entity.get();
        PlayerUpdateDecoder* players = m_owner->GetPlayerUpdateDecoder();
        // An index of -1 means no player is known, so the list is not asked.
        if (entity == nullptr && local->playerIndex != -1 && players != nullptr) {
            entity = players->Get(local->playerIndex).get();
        }
        if (entity != nullptr) {
            const Vector3 position = entity->GetWorldPosition();
            f.hasPlayer = true;
            f.level = entity->GetLevel();
            f.worldX = position.x;
            f.worldZ = position.z;
        }
    }
    if (const SceneRenderer* renderer = m_owner->GetSceneRenderer()) {
        f.renderWidth = renderer->RenderWidth();
        f.renderHeight = renderer->RenderHeight();
    }
    if (const Preferences* preferences = m_owner->GetPreferences()) {
        f.reflections = preferences->Reflections.m_value != 0;
        f.bloom = preferences->Bloom.m_value != 0;
    }
    // Window mode and antialiasing are the values the window status report sends.
    if (const ClientServices* services = m_owner->GetClientServices()) {
        f.windowMode = services->CurrentWindowMode();
        f.antialiasing = services->AntialiasingMode() != 0;
    } else {
        // Without the services the window itself is asked, and 2 is used when there is none
        // either. Antialiasing then keeps its default of false.
        Window* window = m_owner->GetWindow();
        f.windowMode = window != nullptr ? window->GetDisplayMode() : 2;
    }
    f.mainState = int32_t(m_owner->GetMainState());
    f.memoryMiB = m_owner->GetMachineInfo().memoryMiB;
    f.clientToken = GetClientToken();
    return f;
}

void ClientReportInfo::WriteStatusRecord(PacketT& out) const
{
    // Works on a fresh copy, so clearing the token here touches nothing in the application. With
    // no current world the base address is empty, fails the prefix test and the token is dropped
    // as well; the rest of the record is still written.
    StatusRecordFields fields = GatherStatus();
    // The token travels only where the transfer is encrypted.
    if (GetWebBaseUrl().rfind("https://", 0) != 0) fields.clientToken.clear();
    // The namespace is spelled out because the member of the same name hides the free function
    // inside this class.
    mrv::WriteStatusRecord(fields, out);
}

}  // namespace mrv
