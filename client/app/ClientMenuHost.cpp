/*
 * Gives the option menu, the minimap and other interface parts a view of the running application,
 * and carries their actions back into it. Most calls read a ClientApp subsystem afresh and answer
 * with a neutral value such as null, 0, -1 or an empty list while that subsystem is absent, so
 * callers need no start-up order. The ClientApp methods at the top serve interface components, and
 * three of them forward to the ClientMenuHost the application holds. The host keeps just two
 * things between calls: a buffer of the tick's key presses and a requirement lookup built on first
 * use. Definition records are mostly read after a check that the definition manager is Ready.
 */
#include "client/app/ClientMenuHost.h"

#include <cmath>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/ObjType.h"
#include "client/state/RequirementDefinitions.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/dev/console/GameConsole.h"
#include "client/login/LoginRecords.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldViewModule.h"
#include "client/camera/Camera.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/script/ScriptSystem.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/menu/MinimenuSettings.h"
#include "client/scene/EntityLists.h"
#include "client/scene/MapModules.h"
#include "client/config/records/ParamType.h"
#include "client/scene/WorldManager.h"
#include "client/text/FontRegistry.h"
#include "client/text/UiRenderParts.h"
#include "client/text/UiScaler.h"
#include "core/time/FrameClock.h"

namespace mrv {

IInterfaceMenu* ClientApp::ComponentMinimenu() const { return m_Minimenu.get(); }

// Every check comes before the first write to out, so a false result leaves the caller's frame as
// it was. True means that scene, player and look-at point were all found in this one call.
bool ClientApp::ComponentMinimapFrame(MinimapFrameSource& out)
{
    WorldScene* scene = m_WorldManager ? m_WorldManager->CurrentScene() : nullptr;
    // The record's own entity, else the player slot of its index: in the world the record holds
    // none, and without this fallback the minimap never drew.
    PlayerEntity* local = MinimapLocalPlayer();
    WorldViewModule* view = GetWorldView();
    if (scene == nullptr || local == nullptr || view == nullptr) return false;
    ICamera& camera = view->ViewCamera();
    Vector3 lookAt;
    // HasTargets comes first, so the look-at point is asked for only when the camera has targets.
    // Either failure skips the frame.
    if (!camera.HasTargets() || !camera.GetLookAtPointF(lookAt)) return false;
    const Vector3 p = local->GetWorldPosition();
    out.scene = scene;
    // This is m_ticksRun, not the m_tickCount that TickStamp returns; the two stamps should not be
    // compared with each other.
    out.tick = uint32_t(m_ticksRun);
    out.level = local->GetLevel();
    out.player[0] = p.x;
    out.player[1] = p.y;
    out.player[2] = p.z;
    out.lookAt[0] = lookAt.x;
    out.lookAt[1] = lookAt.y;
    out.lookAt[2] = lookAt.z;
    out.yaw = float(camera.GetYaw());
    return true;
}

// Needs only the local player, not a scene or a camera, so it can succeed while
// ComponentMinimapFrame fails. The level is not reported here.
bool ClientApp::ComponentMinimapPlayer(MinimapClickPlayer& out)
{
    PlayerEntity* local = MinimapLocalPlayer();
    if (local == nullptr) return false;
    const Vector3 p = local->GetWorldPosition();
    out.size = local->size;
    out.x = p.x;
    out.z = p.z;
    return true;
}

bool ClientApp::CameraAngle(float& angle)
{
    WorldViewModule* view = GetWorldView();
    if (view == nullptr) return false;
    double yaw = 0.0;
    std::pair<int32_t, int32_t> held;
    // The call yields the yaw and the held angles together; only the yaw is used. The angle is
    // written after success, so on false the caller keeps its old value.
    if (!view->ViewCamera().GetYawAndHeldAngles(yaw, held)) return false;
    angle = float(yaw);
    return true;
}

std::shared_ptr<ServerConnection> ClientApp::ComponentGameConnection()
{
    if (!m_PacketDispatcher) return nullptr;
    // The order is the priority: with both connections up, the world one is returned, and the
    // lobby one only when the world connection is null or not connected.
    for (const std::shared_ptr<ServerConnection>& c : {m_PacketDispatcher->World(), m_PacketDispatcher->Lobby()}) {
        if (c != nullptr && c->IsConnected()) return c;
    }
    return nullptr;
}

// The answer goes through the host and back to the application's keyboard. Without a host it is 0,
// the same as no modifier held.
int32_t ClientApp::ComponentModifierKeys() { return m_ClientMenuHost ? m_ClientMenuHost->ModifierKeys() : 0; }

int32_t ClientApp::ComponentRightsLevel() { return m_ClientMenuHost ? m_ClientMenuHost->RightsLevel() : 0; }

void ClientApp::ComponentPrintTeleCommand(int32_t level, int32_t x, int32_t z)
{
    if (m_ClientMenuHost) m_ClientMenuHost->PrintTeleCommand(level, x, z);
}

// The application owns the menu. The pointer is fetched on each use rather than stored, and it can
// be null, so the callers here test it.
Minimenu* ClientMenuHost::Menu() const { return m_app.m_Minimenu.get(); }

int32_t ClientMenuHost::MainState() const { return int32_t(m_app.m_mainState); }

int32_t ClientMenuHost::LanguageIndex() const { return m_app.m_DefinitionLanguage; }

int32_t ClientMenuHost::TickStamp() const { return int32_t(m_app.m_tickCount); }

int32_t ClientMenuHost::ModifierKeys() const
{
    return m_app.m_GameClientObject != nullptr ? int32_t(m_app.m_GameClientObject->keyboard.ModifiersThisTick()) : 0;
}

int32_t ClientMenuHost::RightsLevel() const
{
    // The rights byte of the login reply (as the console's rights check reads it).
    return m_app.m_LoginReply ? m_app.m_LoginReply->replyByte1 : 0;
}

InterfaceManager* ClientMenuHost::Interfaces() const { return m_app.m_InterfaceManager.get(); }

// On false the four outputs are left unset, unlike MousePosition and ScreenSize, which zero theirs
// first. Callers must test the result before reading them.
bool ClientMenuHost::PendingMouseEvent(int32_t& button, int32_t& count, float& x, float& y) const
{
    if (m_app.m_GameClientObject == nullptr) return false;
    MouseEvent event;
    if (!m_app.m_GameClientObject->mouse.PeekPress(event)) return false;
    button = event.button;
    count = event.count;
    x = event.x;
    y = event.y;
    return true;
}

void ClientMenuHost::MousePosition(float& x, float& y) const
{
    x = y = 0.0f;
    if (m_app.m_GameClientObject != nullptr) m_app.m_GameClientObject->mouse.GetUiPosition(x, y);
}

void ClientMenuHost::ScreenSize(int32_t& width, int32_t& height) const
{
    width = height = 0;
    SceneRenderer* renderer = m_app.m_SceneRenderer;
    if (renderer == nullptr) return;
    // Interface units per back-buffer pixel, as the mouse is converted.
    const UiScaler* scaler = GetUiScaler(*renderer);
    // With a ratio of 0.5 a back buffer 1920 pixels wide counts as 960 interface units. Without a
    // scaler the ratio is 1 and the size stays in pixels.
    const float s = scaler != nullptr ? scaler->Ratio() : 1.0f;
    // The cast alone would cut towards zero, so half a unit is added away from zero first: 1366
    // pixels at ratio 0.75 give 1024.5, which becomes 1025.
    auto round = [](float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); };
    width = round(float(renderer->BackBufferWidth()) * s);
    height = round(float(renderer->BackBufferHeight()) * s);
}

const TaggedValueDefaults* ClientMenuHost::InputConditions() const
{
    return m_app.m_DefinitionManager != nullptr ? m_app.m_DefinitionManager->Defaults().taggedValues.get() : nullptr;
}

// The returned span points into m_pendingKeys, which the next call clears and fills again. A
// caller has to finish with one span before asking for another, and must not keep it beyond the
// host's life.
std::span<const ConditionEntry> ClientMenuHost::PendingKeys() const
{
    m_pendingKeys.clear();
    if (const InterfaceManager* interfaces = m_app.m_InterfaceManager.get()) {
        for (const KeyInputEvent& event : interfaces->TickKeyEvents()) {
            m_pendingKeys.push_back(ConditionEntry{event.key, int32_t(event.modifiers)});
        }
    }
    // The span is formed only after the loop, because push_back may move the buffer while it
    // grows. Without an interface manager it is empty.
    return m_pendingKeys;
}

void ClientMenuHost::InputState(ConditionContext& context) const
{
    // The game keys held this tick, by key code, and the modifiers held this tick (bit 3, the
    // command key, makes a left click count as a right one).
    if (m_app.m_GameClientObject == nullptr) return;
    KeyboardCapture& keyboard = m_app.m_GameClientObject->keyboard;
    // Two limits apply, the number of game keys and 256, so the index never passes 255. Flags
    // beyond the smaller limit keep what the caller put there, as does the whole context when
    // there is no game client.
    for (int key = 0; key < KeyboardCapture::kGameKeys && key < 256; ++key) {
        context.flags[key] = keyboard.WasHeldThisTick(key) ? 1 : 0;
    }
    // Only the low eight bits are kept; bit 3, value 8, is among them.
    context.mode = uint8_t(keyboard.ModifiersThisTick());
}

bool ClientMenuHost::SelectOpensMenu() const
{
    return m_app.m_GameClientObject != nullptr && m_app.m_GameClientObject->menuOptionFlag;
}

int32_t ClientMenuHost::WorldMapDragState() const
{
    // The fallback 0 means no press is in progress, so clicks are not held back when there is no
    // world map module.
    return m_app.m_WorldMapModule ? m_app.m_WorldMapModule->dragState : 0;
}

const ClientDefaults* ClientMenuHost::ObjectDefaults() const
{
    return m_app.m_DefinitionManager != nullptr ? m_app.m_DefinitionManager->Defaults().objDefaults.get() : nullptr;
}

int32_t ClientMenuHost::ObjectNameColour(bool members) const
{
    // The tagged-value defaults' two object name colours: members objects first, then the others.
    const TaggedValueDefaults* defaults = InputConditions();
    // White stands in until the defaults exist, so names can be drawn before the definitions have
    // loaded.
    if (defaults == nullptr) return 0xFFFFFF;
    return members ? defaults->objectValueIfFlagSet : defaults->objectValueIfFlagClear;
}

int32_t ClientMenuHost::DefaultMenuFont() const
{
    const ClientDefaults* defaults = ObjectDefaults();
    // Opcode 24 of the object defaults names the menu font.
    return defaults != nullptr ? defaults->op24Value : -1;
}

int32_t ClientMenuHost::TrailingIconWidth() const
{
    // Id 9 of opcode 22 (the fourth of its second run), which the sprite slots leave unused.
    const ClientDefaults* defaults = ObjectDefaults();
    // The null tests must precede the read of the id. The value -1 does double duty: as an id it
    // means no icon is configured, and as a result it means no width is available.
    if (defaults == nullptr || m_app.m_SpriteSetCache == nullptr || defaults->op22MoreIds[3] == -1) return -1;
    const std::shared_ptr<SpriteSet> set = m_app.m_SpriteSetCache->Get(defaults->op22MoreIds[3], true);
    // A set without frames counts as no icon, which also keeps the read of frames[0] in range.
    // TrailingIconTexture makes the same tests on the same frame, so width and texture agree;
    // change both together.
    return set != nullptr && set->FrameCount() > 0 ? set->frames[0].width : -1;
}

std::shared_ptr<Font> ClientMenuHost::GetFont(int32_t fontId) const
{
    return m_app.m_FontRegistry != nullptr ? m_app.m_FontRegistry->GetFont(fontId, nullptr) : nullptr;
}

TextureHandle ClientMenuHost::GetSpriteTexture(int32_t spriteId) const
{
    return m_app.m_SceneRenderer != nullptr ? m_app.m_SceneRenderer->Textures().GetTexture(spriteId) : nullptr;
}

std::shared_ptr<ServerConnection> ClientMenuHost::WorldConnection() const
{
    return m_app.m_PacketDispatcher ? m_app.m_PacketDispatcher->World() : nullptr;
}

std::shared_ptr<ServerConnection> ClientMenuHost::LobbyConnection() const
{
    return m_app.m_PacketDispatcher ? m_app.m_PacketDispatcher->Lobby() : nullptr;
}

int32_t ClientMenuHost::NpcAttackMode() const
{
    const LoginReplyRecord* session = m_app.GetLoginReplyRecord().get();
    // This mode is pairB and the player one is pairA. Both are plain numbers, so the compiler
    // would not notice a swap.
    return session != nullptr ? session->pairB : 0;
}

int32_t ClientMenuHost::PlayerAttackMode() const
{
    const LoginReplyRecord* session = m_app.GetLoginReplyRecord().get();
    return session != nullptr ? session->pairA : 0;
}

int32_t ClientMenuHost::LocalPlayerIndex() const
{
    const LocalPlayerState* local = m_app.m_LocalPlayerState.get();
    // The -1 for a missing record is outside the valid indexes; LocalPlayerEntity likewise rejects
    // negative ones before it looks in the player list.
    return local != nullptr ? local->playerIndex : -1;
}

std::shared_ptr<SceneEntity> ClientMenuHost::LocalPlayerEntity() const
{
    // The record's own entity, else the player list's slot at the record's index.
    const LocalPlayerState* local = m_app.m_LocalPlayerState.get();
    if (local == nullptr) return nullptr;
    if (local->entity != nullptr) return local->entity;
    // Inside this class PlayerEntity names the method below, not the entity class, so this is a
    // lookup in the player list and creates nothing.
    return local->playerIndex >= 0 ? PlayerEntity(local->playerIndex) : nullptr;
}

std::shared_ptr<SceneEntity> ClientMenuHost::PlayerEntity(int32_t index) const
{
    // The cast is not checked at run time: it relies on the application storing a
    // PlayerUpdateDecoder in m_PlayerEntityList. A null list stays null through the cast, so the
    // test after it still works.
    auto* players = static_cast<PlayerUpdateDecoder*>(m_app.m_PlayerEntityList.get());
    return players != nullptr ? players->Get(index) : nullptr;
}

void ClientMenuHost::ActivePlayerIndices(std::vector<int32_t>& out) const
{
    // Clearing before the null test means a caller that reuses its vector never sees last tick's
    // indexes when the list is missing.
    out.clear();
    auto* players = static_cast<PlayerUpdateDecoder*>(m_app.m_PlayerEntityList.get());
    if (players == nullptr) return;
    for (int32_t index : players->InViewIndexes()) out.push_back(index);
}

void ClientMenuHost::SetDestination(const WalkDestination& destination)
{
    // The walk's destination is the minimap's flag, of the option menu's kind 0.
    if (m_app.m_MinimapModule == nullptr) return;
    // GetState is taken by reference, so the three assignments change the module's own state.
    // Nothing is sent to the server here.
    MinimapModule::State& state = m_app.m_MinimapModule->GetState();
    state.flagX = destination.x;
    state.flagZ = destination.z;
    state.flagKind = destination.flag;
}

KeyedValueStore* ClientMenuHost::KeyedValues() const { return m_app.m_KeyedValueStore.get(); }

MarkerEntityList* ClientMenuHost::Markers() const
{
    return static_cast<MarkerEntityList*>(m_app.m_MarkerEntityList.get());
}

void ClientMenuHost::ObjectQuestSprites(int32_t objectId, std::vector<int32_t>& out) const
{
    out.clear();
    DefinitionManager* definitions = m_app.m_DefinitionManager;
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return;
    ObjTypeList* objects = definitions->Objects();
    if (objects == nullptr) return;
    const ArchiveStatus* status = nullptr;
    const auto* record = objects->Get(objectId, &status);
    // Two levels can be empty: the list may return no slot, or a slot whose record pointer is
    // null. In both cases out stays empty, as cleared above.
    if (record == nullptr || *record == nullptr) return;
    const Array<int32_t>& quests = (*record)->idList132;
    ManagerRequirementDefinitions lookups(definitions);
    // The span only views the record's own id array, without a copy, so it is good for this call
    // alone. The lookup object is also local and separate from the one Requirements keeps.
    Minimenu::CollectSpriteIds(lookups, std::span<const int32_t>(quests.Data(), quests.Count()), out);
}

int64_t ClientMenuHost::NowMs() const { return FrameClock::NowMs(); }

IScriptRunner* ClientMenuHost::Scripts() const { return m_app.m_ScriptSystem.get(); }

void ClientMenuHost::PrintTeleCommand(int32_t level, int32_t x, int32_t z)
{
    if (m_app.m_GameConsole) m_app.m_GameConsole->AddLine(TeleCommandText(level, x, z), 0);
}

void ClientMenuHost::SetOptionMenuOpen(bool open)
{
    // Set to 1 on opening and back to 0 on closing, so each open call needs its matching close or
    // the highlight stays held.
    if (m_app.m_WorldManager) m_app.m_WorldManager->highlight.hold = open ? 1 : 0;
}

WorldScene* ClientMenuHost::CurrentWorldScene() const
{
    return m_app.m_WorldManager ? m_app.m_WorldManager->CurrentScene() : nullptr;
}

void ClientMenuHost::AddNpcEntries(NpcEntity& npc)
{
    Minimenu* menu = Menu();
    auto* npcs = static_cast<NpcEntityList*>(m_app.m_NpcEntityList.get());
    if (menu == nullptr || npcs == nullptr) return;
    // Once per tick per NPC.
    std::shared_ptr<NpcEntity> shared = npcs->Find(npc.GetIndex());
    // The address comparison drops an NPC that the list no longer holds, or whose index now
    // belongs to another one. The second test keeps repeated calls from adding the same NPC's
    // entries twice.
    if (shared.get() == &npc && !menu->HasSecondaryEntriesOf(shared.get())) menu->AddNpcEntriesOnLevel(shared);
}

const MapElementType* ClientMenuHost::ElementType(int32_t id)
{
    DefinitionManager* definitions = m_app.m_DefinitionManager;
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return nullptr;
    // The map element list's definition ordinal.
    auto* list = dynamic_cast<MapElementTypeList*>(definitions->GetList(36));
    if (list == nullptr) return nullptr;
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<MapElementType>* record = list->Get(id, &status);
    // The raw pointer does not keep the record alive; the list's shared pointer does. Callers
    // should use it at once rather than store it.
    return record != nullptr ? record->get() : nullptr;
}

void ClientMenuHost::AddElementOption(int32_t option, const std::string& verb, const std::string& target, int32_t id,
                                      int32_t category)
{
    // Options 1 to 5 are the map-element actions 1008 to 1012.
    Minimenu* menu = Menu();
    if (menu == nullptr || option < 1 || option > 5) return;
    // Option 3, for example, becomes action 1010. The element id is passed twice, in two separate
    // parameters, so a change to one needs a look at the other.
    menu->AddEntry(verb, target, -1, GetMinimenuAction(1007 + option), nullptr, -1, id, category, 0, true, false, id,
                   false, false, nullptr, false, 3);
}

void ClientMenuHost::RunElementTrigger(int32_t trigger, int32_t id, int32_t category, int32_t x, int32_t y)
{
    if (ScriptSystem* scripts = m_app.m_ScriptSystem.get()) scripts->RunTriggerWithArgs(GetTriggerType(trigger), id, category, x, y);
}

void ClientMenuHost::ActiveNpcs(std::vector<std::shared_ptr<SceneEntity>>& out) const
{
    out.clear();
    auto* npcs = static_cast<NpcEntityList*>(m_app.m_NpcEntityList.get());
    if (npcs == nullptr) return;
    npcs->ForEach([&](NpcEntity&, int32_t index) {
        // ForEach hands out references, so each NPC is fetched again by index to give the caller a
        // shared pointer that keeps it alive. An index that finds nothing is skipped, so out holds
        // no nulls.
        if (std::shared_ptr<NpcEntity> npc = npcs->Find(index)) out.push_back(std::move(npc));
    });
}

int32_t ClientMenuHost::PickSetting() const { return MinimenuPickMargin(); }

std::shared_ptr<ObjType> ClientMenuHost::ObjectType(int32_t objectId) const
{
    DefinitionManager* definitions = m_app.m_DefinitionManager;
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return nullptr;
    ObjTypeList* objects = definitions->Objects();
    if (objects == nullptr) return nullptr;
    const ArchiveStatus* status = nullptr;
    const auto* record = objects->Get(objectId, &status);
    // Returns a shared pointer, so the caller keeps the record alive, unlike ElementType. It can
    // still be null when the slot itself holds no record.
    return record != nullptr ? *record : nullptr;
}

RequirementDefinitions* ClientMenuHost::Requirements() const
{
    DefinitionManager* definitions = m_app.m_DefinitionManager;
    if (definitions == nullptr) return nullptr;
    // Built once from the manager present at the first call, then reused. The host owns it, so
    // callers must not delete it. There is no Ready test here, unlike in ObjectType.
    if (m_requirements == nullptr) m_requirements = std::make_unique<ManagerRequirementDefinitions>(definitions);
    return m_requirements.get();
}

bool ClientMenuHost::ParamDefault(int32_t paramId, int32_t& value) const
{
    // Since 0 can also be a real default, only the returned bool tells a found parameter from a
    // failed lookup.
    value = 0;
    DefinitionManager* definitions = m_app.m_DefinitionManager;
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return false;
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<ParamType> type = definitions->GetParamType(paramId, &status);
    if (type == nullptr) return false;
    value = type->defaultInt;
    return true;
}

Batch2D* ClientMenuHost::MenuBatch() const { return m_app.m_Batch2D; }

TextRenderer* ClientMenuHost::MenuTextRenderer() const { return &m_app.m_TextRenderer; }

std::shared_ptr<SpriteSet> ClientMenuHost::CrossSpriteSet(int32_t id) const
{
    // The built-in set is the sprite-set cache's overridden slot, which the object defaults fill;
    // it is registered as the default, so that a script naming it selects the default again. A
    // set the script names is the cache's override of that slot: a change drops the sprites
    // loaded for the previous one, and naming the built-in set clears it.
    if (m_app.m_SpriteSetCache == nullptr) return nullptr;
    SpriteSetCache& cache = *m_app.m_SpriteSetCache;
    // Must run before the slot is read, since the built-in id is taken from that slot and
    // everything below compares against it.
    cache.EnsureDefaults();
    const int32_t builtIn = cache.Slot(SpriteSetCache::kOverriddenSlot).id;
    if (builtIn != DefaultClickCrossSet()) SetDefaultClickCrossSet(builtIn);
    if (id == ClickCrossSettings::kDefaultSet) id = builtIn;
    // A slot id of -1 stands for no override. If the built-in set is 300, asking for 300 or for
    // kDefaultSet wants -1, while asking for 512 wants 512.
    const int32_t wanted = id == builtIn ? -1 : id;
    // Comparing first matters because a change of override drops loaded sprites; asking for the
    // same set again must not trigger that. The id itself is passed, not -1, as the cache clears
    // the override when given the built-in set.
    if (cache.Slot(SpriteSetCache::kOverrideSlot).id != wanted) cache.SetOverride(id);
    // Resolved last, so the reference already follows the override chosen above.
    return cache.Resolve(cache.GetOverridableRef());
}

TextureHandle ClientMenuHost::TrailingIconTexture() const
{
    const ClientDefaults* defaults = ObjectDefaults();
    if (defaults == nullptr || m_app.m_SpriteSetCache == nullptr || defaults->op22MoreIds[3] == -1) return nullptr;
    const std::shared_ptr<SpriteSet> set = m_app.m_SpriteSetCache->Get(defaults->op22MoreIds[3], true);
    return set != nullptr && set->FrameCount() > 0 ? set->frames[0].texture : nullptr;
}

// A missing menu counts as closed, so the client tick can ask without checking for one; Clear and
// Build then do nothing.
bool ClientMenuHost::IsOpen() const { return Menu() != nullptr && Menu()->IsOpen(); }

bool ClientMenuHost::IsScriptDriven() const { return Menu() != nullptr && Menu()->IsScriptDriven(); }

void ClientMenuHost::Clear(bool lastTick)
{
    if (Minimenu* menu = Menu()) menu->Clear(lastTick);
}

void ClientMenuHost::Build()
{
    if (Minimenu* menu = Menu()) menu->Build();
}

}  // namespace mrv
