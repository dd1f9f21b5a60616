// What the game console reads and changes of the client application.
#include "client/app/ClientConsoleHost.h"

#include "client/app/ClientApp.h"
#include "client/app/ServerSelection.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarType.h"
#include "client/login/AccountTokenClient.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/ui/OverheadOverlay.h"
#include "client/ui/WorldTextList.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/camera/CameraControllers.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityWorld.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {
// The domain in which ReadVarp looks up its variable ids.
constexpr int32_t kPlayerDomain = 0;
}  // namespace

int32_t ClientConsoleHost::ConsoleMainState() const { return int32_t(m_app.GetMainState()); }

// Zero and negative values both count as the default environment: -1 and 0 give true, 1 gives
// false.
bool ClientConsoleHost::InDefaultEnvironment() const { return m_app.m_launchParameters.EnvironmentValue() <= 0; }

int32_t ClientConsoleHost::ConsoleClientMode() const { return m_app.ClientMode(); }

// Answers only once the local player is in the world; before that it returns false and leaves
// rights untouched.
bool ClientConsoleHost::LocalPlayerRights(int32_t& rights) const {
    const LocalPlayerState* player = m_app.m_LocalPlayerState.get();
    if (!player || player->status < LocalPlayerState::kInWorld) {
        return false;
    }
    // In the world but without a login reply the rights are 0, and the call still succeeds.
    rights = m_app.m_LoginReply ? m_app.m_LoginReply->replyByte1 : 0;
    return true;
}

// Writes its four results together at the end, so a false return leaves the caller's values as
// they were. GroundHeightAtPlayer builds on this method.
bool ClientConsoleHost::LocalPlayerPlace(int32_t& level, float& x, float& z, int32_t& size) const {
    const LocalPlayerState* player = m_app.m_LocalPlayerState.get();
    if (!player || player->status < LocalPlayerState::kInWorld) {
        return false;
    }
    // The record's own entity, else the player list's entry at its index.
    SceneEntity* entity = player->entity.get();
    // An index of -1 means no list entry is known, so the list is not asked.
    if (entity == nullptr && player->playerIndex != -1) {
        if (auto* players = dynamic_cast<PlayerUpdateDecoder*>(m_app.m_PlayerEntityList.get())) {
            entity = players->Get(player->playerIndex).get();
        }
    }
    const Vector3* position = entity != nullptr ? entity->GetPosition() : nullptr;
    if (!position) {
        return false;
    }
    level = entity->level;
    x = position->x;
    z = position->z;
    const auto* character = dynamic_cast<const CharacterEntity*>(entity);
    // An entity that is not a character has no size of its own and counts as 1.
    size = character ? character->size : 1;
    return true;
}

// Null covers two cases, no dispatcher yet and a dispatcher without a world connection, so callers
// need one test.
ServerConnection* ClientConsoleHost::WorldConnection() {
    PacketDispatcher* dispatcher = m_app.GetPacketDispatcher();
    return dispatcher ? dispatcher->World().get() : nullptr;
}

ServerConnection* ClientConsoleHost::LobbyConnection() {
    PacketDispatcher* dispatcher = m_app.GetPacketDispatcher();
    return dispatcher ? dispatcher->Lobby().get() : nullptr;
}

LoginModule* ClientConsoleHost::ConsoleLogin() { return m_app.GetLoginModule(); }

ArchiveStore* ClientConsoleHost::ConsoleArchives() { return m_app.GetArchiveStore(); }

DebugOverlays* ClientConsoleHost::ConsoleOverlays() { return m_app.GetDebugOverlays().get(); }

// Fails without an OpenGL device, and also when the device has no description of that kind.
bool ClientConsoleHost::DeviceDescription(uint32_t kind, std::string& text) {
    RenderDevice_OGL* device = GetRenderDevice();
    return device && device->GetDescription(text, kind) != nullptr;
}

SettingsTable* ClientConsoleHost::DirectLoginTable() { return m_app.DirectLoginTable(); }

const char* ClientConsoleHost::DirectLoginSchema() const { return ClientApp::kDirectLoginSchema; }

bool ClientConsoleHost::HasAccessToken() {
    LoginModule* login = m_app.GetLoginModule();
    return login && login->GetTokens().HasAccessToken();
}

// Only the value 1 turns the style on; without preferences it is off.
bool ClientConsoleHost::ConsoleKeyJavaStyle() const {
    const Preferences* preferences = m_app.GetPreferences();
    return preferences && int32_t(preferences->ConsoleKeyJavaStyle.GetValue()) == 1;
}

void ClientConsoleHost::RepeatDirectLogin() { m_app.DirectLogin(); }

// Ignored while there is no server selection; the caller is not told.
void ClientConsoleHost::SetLobbyFromConsole(const std::string& host, int32_t id) {
    if (ServerSelection* selection = m_app.GetServerSelection()) selection->SetLobbyFromConsole(host, id);
}

void ClientConsoleHost::SetWorldServer(int32_t id, const std::string& host, uint16_t port, uint16_t securePort) {
    if (ServerSelection* selection = m_app.GetServerSelection()) selection->SetWorldServer(id, host, port, securePort);
}

// Both points are reset first, so without a world view, or with an inactive channel, the caller
// gets a default point and not a leftover from its last call.
void ClientConsoleHost::ActiveCamera(ConsoleWorldPoint& position, ConsoleWorldPoint& lookAt) {
    position = ConsoleWorldPoint();
    lookAt = ConsoleWorldPoint();
    auto* view = dynamic_cast<WorldViewModule*>(m_app.m_WorldViewModule.get());
    if (view == nullptr) return;
    // The camera the world is seen through (the plain camera in mode 6, else the orbit camera):
    // the level records of its position and look-at channels, each only while it is active.
    ICamera& camera = view->ViewCamera();
    LevelPoint point;
    // The two channels are asked separately, so one point can be filled while the other stays at
    // its default.
    if (camera.GetPositionPointOnLevel(point)) position = ConsoleWorldPoint{point.level, point.x, point.y, point.z};
    LevelPoint at;
    if (camera.GetLookAtPointOnLevel(at)) lookAt = ConsoleWorldPoint{at.level, at.x, at.y, at.z};
}

void ClientConsoleHost::ToggleDebugCamera() {
    if (m_app.m_WorldViewModule) m_app.m_WorldViewModule->ToggleDetachedView();
}

void ClientConsoleHost::ToggleFarDistance() {
    if (WorldManager* world = m_app.GetWorldManager()) world->SetFarDistanceMode();
}

void ClientConsoleHost::ToggleWorldOverlays() {
    if (m_app.m_OverheadOverlay) m_app.m_OverheadOverlay->enabled = !m_app.m_OverheadOverlay->enabled;
}

// The application holds the worker weakly. The result is null once the worker is gone, and
// otherwise keeps it alive as long as the caller holds it.
std::shared_ptr<Kv5WorkerThread> ClientConsoleHost::ContentWorker() { return m_app.m_contentWorker.lock(); }

// Height is written only when the player has a place in the world.
bool ClientConsoleHost::GroundHeightAtPlayer(int32_t& height) {
    int32_t level = 0, size = 0;
    float x = 0, z = 0;
    if (!LocalPlayerPlace(level, x, z, size)) return false;
    WorldManager* world = m_app.GetWorldManager();
    WorldScene* scene = world ? world->CurrentScene() : nullptr;
    // The casts drop the fraction of the position, so x = 512.75 is looked up at 512.
    height = GetGroundHeightAt(scene, level, int32_t(x), int32_t(z), 0, 0).height;
    return true;
}

void ClientConsoleHost::ClearServerTimedTexts() {
    if (m_app.m_TimedTextList) m_app.m_TimedTextList->Clear();
}

// Points at a member of the application, so it is never null and stays valid as long as the
// application does.
FrameTimer* ClientConsoleHost::MainFrameStats() {
    return &m_app.m_frameStats;
}

// False means no definitions or no such id, and value is then untouched. A variable that is merely
// 0 returns true with value 0.
bool ClientConsoleHost::ReadVarBit(int32_t id, int32_t& value) {
    DefinitionManager* definitions = m_app.GetDefinitionManager();
    if (!definitions) return false;
    const std::shared_ptr<VarBitType>& bits = definitions->GetVarBitType(id);
    if (!bits) return false;
    value = m_app.GetVariableStore().GetBits(bits);
    return true;
}

// Finds the variable's type by id, reads the stored value through it, and reports it under the
// kind the storage really holds. The caller reads kind first, since only the matching field is
// filled.
bool ClientConsoleHost::ReadVarp(int32_t id, ConsoleVarValue& value) {
    DefinitionManager* definitions = m_app.GetDefinitionManager();
    if (!definitions) return false;
    const std::shared_ptr<VarType>& type = definitions->GetVarType(FindVarDomain(kPlayerDomain), id);
    if (!type) return false;
    const Variant& stored = m_app.GetVariableStore().GetValue(type);
    const VariantStorage& storage = stored.Storage();
    // Asking what the storage holds before reading picks the fitting accessor, so a 64-bit value
    // is not squeezed through the 32-bit number.
    if (storage.Holds<int32_t>()) {
        value.kind = ConsoleVarValue::Int32;
        value.number = stored.AsInt();
    } else if (storage.Holds<int64_t>()) {
        value.kind = ConsoleVarValue::Int64;
        value.number = stored.AsInt64();
    } else if (storage.Holds<VariantText>()) {
        value.kind = ConsoleVarValue::Text;
        value.text = std::string(stored.AsString());
    } else if (storage.Holds<VectorValue>() || storage.Holds<RecordValue>()) {
        // Both holders are read as a vector, whose tag takes the place of the point's level.
        const VectorValue vector = stored.AsVector();
        value.kind = ConsoleVarValue::Coordinate;
        value.point = ConsoleWorldPoint{vector.tag, vector.x, vector.y, vector.z};
    } else {
        // The variable exists but its value has no form here. The call still returns true, with
        // number, text and point left as the caller passed them.
        value.kind = ConsoleVarValue::Other;
    }
    return true;
}

}  // namespace mrv
