// What the login module reaches of the client: the main state, the connections, the settings
// folder, the launch parameters, the login addresses, the launcher and the console.
#include "client/app/ClientApp.h"

#include <ctime>

#include "app/system/Clipboard.h"
#include "app/window/Window.h"
#include "client/app/ClientLoginArchives.h"
#include "client/app/ClientRecords.h"
#include "client/app/ClientServices.h"
#include "client/state/ClientUid.h"
#include "client/app/GameClient.h"
#include "client/app/ServerSelection.h"
#include "client/app/WorldUrl.h"
#include "client/audio/SoundManager.h"
#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarType.h"
#include "client/content/ArchiveStore.h"
#include "client/dev/console/GameConsole.h"
#include "client/state/GroupSlots.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "client/login/LoginModule.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerAppearance.h"
#include "client/scene/entities/PlayerEntity.h"
#include "core/log/Logger.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/GroupChannel.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/menu/Minimenu.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "core/system/MachineInfoBlock.h"

namespace mrv {

namespace {

// The variable domain of the client object's own variables.
constexpr int32_t kClientVarDomain = 2;

}  // namespace

bool ClientLoginArchives::HasMasterIndex() { return m_store != nullptr && m_store->GetMasterIndex() != nullptr; }

bool ClientLoginArchives::IsIndexReady(uint32_t archive)
{
    // The master index test also covers a null store, so the store is not touched unless both
    // exist.
    return HasMasterIndex() && m_store->AreIndexesReady(archive);
}

// True from the moment a request leaves the idle state and still true once the index is loaded, so
// a caller can use it to avoid asking twice. The slot bound is tested before the store is indexed;
// a number past the last slot counts as not requested.
bool ClientLoginArchives::IsIndexRequested(uint32_t archive)
{
    return m_store != nullptr && archive < ArchiveStore::kArchiveSlots &&
           (m_store->GetIndex(archive).IsLoaded() || m_store->GetIndexRequestState(archive) != IndexIdle);
}

// The store needs the archive's list entry as well as its number. With no archive list, no entry
// for the number or no store, nothing is requested and the caller is not told.
void ClientLoginArchives::RequestIndex(uint32_t archive)
{
    const ArchiveList* archives = GetArchiveList();
    const ArchiveInfo* info = archives ? archives->Get(archive) : nullptr;
    if (m_store != nullptr && info != nullptr) {
        m_store->RequestIndex(archive, *info);
    }
}

// 0 stands for a missing store or a number out of range, so it cannot be told apart from a
// recorded CRC of 0.
uint32_t ClientLoginArchives::IndexCrc(uint32_t archive)
{
    return m_store != nullptr && archive < ArchiveStore::kArchiveSlots ? m_store->GetIndex(archive).crc : 0;
}

// Launch parameters are read from index 1 up. Zero and negative indexes are stopped here because
// the cast would turn -1 into 4294967295. GetLaunchFlag, GetLaunchText and SetLaunchText keep the
// same rule.
int32_t ClientApp::GetLaunchInt(int32_t index) const {
    return index > 0 ? m_launchParameters.Int(uint32_t(index)) : 0;
}

bool ClientApp::GetLaunchFlag(int32_t index) const {
    return index > 0 && m_launchParameters.Bool(uint32_t(index));
}

// Makes the archive view on first use and keeps it, so later calls return the same object. The
// application owns it, and it holds the store pointer of that first call.
LoginArchives* ClientApp::GetLoginArchives() {
    if (m_ArchiveStore == nullptr) {
        return nullptr;
    }
    if (!m_LoginArchives) {
        m_LoginArchives = std::make_unique<ClientLoginArchives>(m_ArchiveStore);
    }
    return m_LoginArchives.get();
}

void ClientApp::GetLoginClientInfo(LoginClientInfo& info) {
    // Starts from a fresh record, so a field whose source is missing below keeps its default
    // instead of a value from an earlier login attempt.
    info = LoginClientInfo();
    if (Window* window = GetWindow()) {
        info.windowMode = uint8_t(window->GetDisplayMode());
    }
    // The size the scene is rendered at, not the window's.
    if (m_SceneRenderer != nullptr) {
        info.renderWidth = uint16_t(m_SceneRenderer->RenderWidth());
        info.renderHeight = uint16_t(m_SceneRenderer->RenderHeight());
    }
    if (m_PlayerTable) {
        info.uid = m_PlayerTable->GetUid();
    }
    const PacketT preferences = Preferences::EncodeForServer(m_Preferences.get());
    // The position after encoding is the number of bytes written, so just those are copied and not
    // the whole buffer.
    info.preferences.assign(preferences.Data(), preferences.Data() + preferences.position);
    info.antialiasing = info.preferences[30];  // the AntialiasingMode field
    if (m_KeyedValueStore) {
        info.updateCounter = uint32_t(m_KeyedValueStore->ReceiveCount());
    }
    // The packet is sized for this machine's record before encoding, since the encoded size is
    // worked out from the record's content.
    PacketT machine(MachineInfoBlock::EncodedSize(m_machineInfo));
    MachineInfoBlock::Encode(machine, m_machineInfo);
    info.machineInfo.assign(machine.Data(), machine.Data() + machine.position);
    if (const GameInfo* game = m_launchParameters.Game()) {
        // Just the low byte is kept: an id of 258 would go out as 2.
        info.gameByte = uint8_t(game->id);
    }
    if (const LanguageInfo* language = m_launchParameters.Language()) {
        info.languageByte = uint8_t(language->id);
    }
    if (m_serverSelection) {
        const ServerAddressPtr& defaultWorld = m_serverSelection->DefaultWorld();
        const ServerAddressPtr& current = m_serverSelection->CurrentWorld();
        // Node ids alone decide here, not hosts or ports. A missing default or current world
        // counts as different, so the flag is false only when both exist with the same id.
        info.defaultWorldDiffers = !defaultWorld || !current || defaultWorld->nodeId != current->nodeId;
        const ServerAddressPtr& lobby = m_serverSelection->CurrentLobby();
        // 0xFFFF marks a selection without a lobby. Without any server selection this line is not
        // reached and the field keeps its default.
        info.lobbyNodeId = lobby ? uint16_t(lobby->nodeId) : 0xFFFF;
    }
}

// Without the client services the mark is dropped, and ArePreferencesSent goes on answering false.
void ClientApp::SetPreferencesSent() {
    if (m_ClientServices) {
        m_ClientServices->preferencesSent = true;
    }
}

bool ClientApp::ArePreferencesSent() const { return m_ClientServices && m_ClientServices->preferencesSent; }

bool ClientApp::OpenLoginUrl(const std::string& url) { return OpenUrl(url); }

SocialPlatform ClientApp::GetSocialPlatform() const {
    SocialPlatform platform;
    if (m_aux != nullptr) {
        platform.appId = m_aux->platformAppId;
        platform.ticket = m_aux->sessionTicket;
    }
    return platform;
}

// Milliseconds from a clock that setting the system time does not move, so differences between two
// calls are usable as durations while a single value is not a date. For example, 12 s and
// 345678901 ns give 12000 + 345 = 12345; the rest of the millisecond is cut off. The seconds are
// widened before the multiplication so that it is done in 64 bits.
int64_t ClientApp::MonotonicMs() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The world's content flag is the definitions' option flag: a change re-decodes the objects.
bool ClientApp::GetContentFlag() const {
    return m_DefinitionManager != nullptr && m_DefinitionManager->OptionFlag();
}

void ClientApp::SetContentFlag(bool flag) {
    if (m_DefinitionManager != nullptr) {
        m_DefinitionManager->SetOptionFlag(flag);
    }
}

// Has to run before the world's initial variables are read with ReadLoginVariable; afterwards it
// would wipe them.
void ClientApp::ClearLoginVariables() {
    // The world accepted the login: the client variables start again.
    if (m_GameClientObject != nullptr) {
        m_GameClientObject->clientVars.Reset();
    }
}

// One initial variable of the world: a client variable, read with its own type's value and
// stored as a script's write would store it.
bool ClientApp::ReadLoginVariable(int32_t id, PacketT& block) {
    if (m_DefinitionManager == nullptr || m_GameClientObject == nullptr) {
        return false;
    }
    // The value's type decides how the block is read, so the variable's definition has to be found
    // first. On the false returns up to this point the block has not been advanced, and the caller
    // cannot know where the next value starts.
    const VarTypeRef type = m_DefinitionManager->GetVarType(FindVarDomain(kClientVarDomain), id, nullptr);
    const ScriptValueType* valueType = type ? type->ValueType() : nullptr;
    if (valueType == nullptr || valueType->Kind() == nullptr) {
        return false;
    }
    Variant value;
    if (!valueType->Kind()->ReadValue(value, block)) {
        return false;
    }
    // Stored only after a complete read, so a failed one leaves the variable's old value in place.
    m_GameClientObject->clientVars.SetValue(type, value);
    return true;
}

void ClientApp::SetLaunchText(int32_t index, const std::string& text) {
    if (index > 0) {
        m_launchParameters.SetString(uint32_t(index), text);
    }
}

// Null when there is no player list or when it is of another type, hence the test in the callers
// here.
PlayerUpdateDecoder* ClientApp::GetPlayerUpdateDecoder() {
    return dynamic_cast<PlayerUpdateDecoder*>(m_PlayerEntityList.get());
}

void ClientApp::ReadLocalPlayerStart(PacketT& block) {
    PlayerUpdateDecoder* decoder = GetPlayerUpdateDecoder();
    if (decoder == nullptr) return;
    // The decoder is given the local index before it reads the block, so that the block is read
    // for the right player. -1 means no reply has been recorded.
    decoder->SetLocalIndex(m_LoginReply ? m_LoginReply->m_playerIndex : -1);
    // A login that ends with the player block enters the world without a new reply record.
    if (!m_LocalPlayerState) {
        // Made only when missing: the record ApplyLoginRecords made for a world login is kept, and
        // this one gets the same starting values.
        m_LocalPlayerState = std::make_unique<LocalPlayerState>();
        m_LocalPlayerState->status = LocalPlayerState::kInWorld;
        m_LocalPlayerState->playerIndex = m_LoginReply ? m_LoginReply->m_playerIndex : -1;
        m_LocalPlayerState->trackedEntityId = LocalPlayerState::kNoEntity;
    }
    // A null reason means success. On failure the reason is logged and the camera's references
    // stay unresolved; the record and the local index set above are not undone.
    if (const char* reason = decoder->ReadLocalPlayerStart(block)) {
        Logger::Instance().Printf("World login: %s", reason);
        return;
    }
    // The players behind the camera's entity references are new.
    if (m_HandlerContext && m_HandlerContext->camera) m_HandlerContext->camera->ResolveTargetRefs();
}

// Takes over the result of a login and resets what belonged to the previous session. The two
// records are stored first because the steps after them read m_LoginReply. A null reply is allowed
// and gives a local index of -1.
void ClientApp::ApplyLoginRecords(int32_t kind, std::shared_ptr<LoginReplyRecord> reply,
                                  std::shared_ptr<LoginFlagsRecord> flags) {
    m_LoginReply = std::move(reply);
    // Assigned into the same member because the tick's login binding holds its address and so sees
    // the new record.
    m_LoginFlags = std::move(flags);
    if (m_HandlerContext) {
        // The world view reads this index through the callback set in FillWorldEntryContext, so it
        // follows the new login without being told.
        m_HandlerContext->localPlayerIndex = m_LoginReply ? m_LoginReply->m_playerIndex : -1;
    }
    // The local player's level: the first byte of a world reply; a lobby reply gives none.
    if (m_PlayerAppearanceHost) {
        m_PlayerAppearanceHost->localLevel =
            kind == LoginModule::kWorldKind && m_LoginReply ? m_LoginReply->replyByte1 : 0;
    }
    if (m_CharacterClient) m_CharacterClient->localIndex = m_LoginReply ? m_LoginReply->m_playerIndex : -1;
    // A world login starts the local player's record again: in the world, the reply's index, no
    // entity until the world-entry block makes it, nothing tracked.
    if (kind == LoginModule::kWorldKind && m_LoginReply) {
        // The old record is replaced as a whole, which also lets go of its entity. A lobby login,
        // or a world login without a reply, leaves the existing record alone.
        m_LocalPlayerState = std::make_unique<LocalPlayerState>();
        m_LocalPlayerState->status = LocalPlayerState::kInWorld;
        m_LocalPlayerState->playerIndex = m_LoginReply->m_playerIndex;
        m_LocalPlayerState->trackedEntityId = LocalPlayerState::kNoEntity;
        // The new record's local player has not been attached to a scene yet.
        if (m_CharacterClient) m_CharacterClient->localAttached = false;
    }
    if (m_ChatChannelModule) {
        m_ChatChannelModule->ClearChannelState();
    }
    if (m_LoginGroupSlots) {
        m_LoginGroupSlots->Clear();
    }
    if (m_HandlerContext && m_HandlerContext->groupChannel) {
        m_HandlerContext->groupChannel->Clear();
    }
    // The checked cast also covers a missing module: null in, null out, and no flag is set.
    if (auto* view = dynamic_cast<WorldViewModule*>(m_WorldViewModule.get())) {
        view->SetResendFlag();
    }
}

void ClientApp::ResetOptionMenuTable() {
    if (m_Minimenu) {
        m_Minimenu->ResetTable();
    }
}

void ClientApp::HideLauncherMenuBar() {
    if (m_launcherConnection) {
        m_launcherConnection->SetMenuBarHidden(true);
    }
}

void ClientApp::SetDefaultWorld(const LoginDefaultWorld& world) {
    if (m_serverSelection) {
        // The address is built with the launch parameters and marked as a world, then handed to
        // the selection; the local object ends with this block.
        ServerAddress address(m_launchParameters, world.nodeId, ServerAddress::kWorld, world.host, world.port,
                              world.securePort);
        m_serverSelection->SetDefaultWorld(address);
    }
}

void ClientApp::RestoreDefaultWorld() {
    if (m_serverSelection) {
        m_serverSelection->RestoreDefaultWorld();
    }
}

// Does nothing when the launch gave no world, so the default set earlier stays.
void ClientApp::UseLaunchWorldAsDefault() {
    if (m_serverSelection && m_serverSelection->LoginWorld()) {
        m_serverSelection->SetDefaultWorld(*m_serverSelection->LoginWorld());
    }
}

bool ClientApp::CurrentWorldIsLaunchWorld() const {
    if (!m_serverSelection) {
        return false;
    }
    const ServerAddressPtr& current = m_serverSelection->CurrentWorld();
    const ServerAddressPtr& launch = m_serverSelection->LoginWorld();
    // All four parts must match. The same node id on another port is a different world here,
    // unlike the id-only comparison in GetLoginClientInfo.
    return current && launch && current->nodeId == launch->nodeId && current->host == launch->host &&
           current->port == launch->port && current->securePort == launch->securePort;
}

int32_t ClientApp::DefaultWorldNodeId() const {
    // A pointer to the selection's own pointer lets one expression cover both missing cases: no
    // selection and no default world each give -1.
    const ServerAddressPtr* world = m_serverSelection ? &m_serverSelection->DefaultWorld() : nullptr;
    return world && *world ? (*world)->nodeId : -1;
}

int32_t ClientApp::GetEnvironment() const {
    const ServerEnvironment* environment = m_launchParameters.Environment();
    return environment ? environment->value : -1;
}

std::string ClientApp::GetLaunchText(int32_t index) const {
    return index > 0 ? m_launchParameters.String(uint32_t(index)) : std::string();
}

// Any kind other than the lobby's selects the current world. On false, host and port are left as
// the caller had them, so they must not be used.
bool ClientApp::GetLoginAddress(int32_t kind, std::string& host, uint16_t& port) const {
    if (!m_serverSelection) {
        return false;
    }
    const ServerAddressPtr& address =
        kind == LoginModule::kLobbyKind ? m_serverSelection->CurrentLobby() : m_serverSelection->CurrentWorld();
    if (!address || address->host.empty()) {
        return false;
    }
    host = address->host;
    port = address->GetPort();
    return true;
}

// Works on the address object the selection holds, chosen as in GetLoginAddress, so the change is
// seen by the next GetLoginAddress for that kind.
void ClientApp::ToggleLoginPort(int32_t kind) {
    if (!m_serverSelection) {
        return;
    }
    const ServerAddressPtr& address =
        kind == LoginModule::kLobbyKind ? m_serverSelection->CurrentLobby() : m_serverSelection->CurrentWorld();
    if (address) {
        address->TogglePort();
    }
}

bool ClientApp::HasWorldFallback() const {
    return m_serverSelection && m_serverSelection->FallbackToPreviousWorld();
}

bool ClientApp::ReturnToPreviousWorld() {
    if (!m_serverSelection) {
        return false;
    }
    // Kept as a local copy of the pointer rather than a reference, so it does not change if
    // SetWorldServer alters the selection's own pointers while it works.
    const ServerAddressPtr previous = m_serverSelection->PreviousWorld();
    // A node id of -1 or an empty host means there is no world to go back to, and the current
    // selection is left alone.
    if (!previous || previous->nodeId == -1 || previous->host.empty()) {
        return false;
    }
    return m_serverSelection->SetWorldServer(previous->nodeId, previous->host, previous->port, previous->securePort);
}

void ClientApp::ShowLauncherMenuBar() {
    if (m_launcherConnection) {
        m_launcherConnection->SetMenuBarHidden(false);
    }
}

void ClientApp::StopMusic() {
    if (m_SoundManager != nullptr) {
        m_SoundManager->StopMusic();
    }
}

void ClientApp::ConsoleLine(int32_t type, const std::string& text) {
    if (m_GameConsole) {
        // The text goes in as an argument, not as the format, so a percent sign in it, as in "50%
        // done", is printed as it stands.
        m_GameConsole->Printf(type, "%s", text.c_str());
    }
}

}  // namespace mrv

namespace mrv {

bool ClientApp::IsAccountCreationBusy() const {
    // Any state other than idle counts as busy; without a session nothing can be.
    return m_AccountCreationSession && m_AccountCreationSession->ProgressState() != AccountCreationSession::kIdle;
}

bool ClientApp::IsLoginRequestPending() const { return m_LoginModule && m_LoginModule->IsLoginRunning(); }

// The account's own player, made by the player update decoder like its slots' players and
// installed there as the local player.
std::shared_ptr<void> ClientApp::PrepareLocalPlayer() {
    // The player is handed out as a void pointer, which still shares ownership, so the caller can
    // hold it without knowing the type until InstallLocalPlayer takes it back.
    PlayerUpdateDecoder* decoder = GetPlayerUpdateDecoder();
    return decoder ? decoder->CreateLocalPlayer() : nullptr;
}

void ClientApp::InstallLocalPlayer(std::shared_ptr<void> player) {
    PlayerUpdateDecoder* decoder = GetPlayerUpdateDecoder();
    // The cast back is unchecked, so the pointer must come from PrepareLocalPlayer or otherwise
    // hold a PlayerEntity. Without a decoder or a player nothing is installed.
    if (decoder && player) decoder->InstallLocalPlayer(std::static_pointer_cast<PlayerEntity>(std::move(player)));
}

std::string ClientApp::GetAppealBaseUrl() const { return WorldUrl::Build(m_launchParameters, "services", false); }

}  // namespace mrv
