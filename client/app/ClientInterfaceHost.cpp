/*
 * Answers the interface runtime's queries about the application, and carries out its few commands,
 * by going to ClientApp's members at the moment of the call. Nothing is cached here, so a
 * subsystem made or replaced later is seen by the next call. A subsystem may be absent: queries
 * that go through it then give null, zero or false, and commands that need it do nothing. Raw
 * pointers handed out are borrowed from the application, while the two connections are returned as
 * shared pointers.
 */
#include "client/app/ClientInterfaceHost.h"

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/LauncherConnection.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/renderer/SceneRenderer.h"
#include "client/scene/MapModules.h"
#include "client/script/ScriptSystem.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/OverheadOverlay.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/menu/Minimenu.h"
#include "client/text/UiRenderParts.h"

namespace mrv {

int32_t ClientInterfaceHost::MainState() const { return int32_t(m_app.m_mainState); }

int32_t ClientInterfaceHost::LanguageIndex() const { return m_app.m_DefinitionLanguage; }

// Null without a dispatcher, so a caller has to test the result before sending on it.
std::shared_ptr<ServerConnection> ClientInterfaceHost::OpConnection() const
{
    return m_app.m_PacketDispatcher ? m_app.m_PacketDispatcher->GetConnectedConnection() : nullptr;
}

std::shared_ptr<ServerConnection> ClientInterfaceHost::WorldConnection() const
{
    return m_app.m_PacketDispatcher ? m_app.m_PacketDispatcher->World() : nullptr;
}

const ClientDefaults* ClientInterfaceHost::ObjectDefaults() const
{
    return m_app.m_DefinitionManager != nullptr ? m_app.m_DefinitionManager->Defaults().objDefaults.get() : nullptr;
}

int32_t ClientInterfaceHost::KeyedChangeCount() const
{
    return m_app.m_KeyedValueStore ? m_app.m_KeyedValueStore->ReceiveCount() : 0;
}

ScreenRenderer* ClientInterfaceHost::Screen() const { return m_app.m_ScreenRenderer.get(); }

bool ClientInterfaceHost::BackBufferSize(int32_t& width, int32_t& height) const
{
    // Zeroed before the renderer test, so a caller that ignores a false result reads 0 by 0 rather
    // than its own old values.
    width = height = 0;
    if (m_app.m_SceneRenderer == nullptr) return false;
    width = m_app.m_SceneRenderer->BackBufferWidth();
    height = m_app.m_SceneRenderer->BackBufferHeight();
    return true;
}

const UiScaler* ClientInterfaceHost::Scaler() const
{
    return m_app.m_SceneRenderer != nullptr ? GetUiScaler(*m_app.m_SceneRenderer) : nullptr;
}

Window* ClientInterfaceHost::LayoutWindow() const { return m_app.GetWindow(); }

MarkerEntityList* ClientInterfaceHost::Markers() const
{
    // The cast is unchecked: the member must hold a MarkerEntityList or nothing, and null stays
    // null.
    return static_cast<MarkerEntityList*>(m_app.m_MarkerEntityList.get());
}

MinimapModule* ClientInterfaceHost::Minimap() const { return m_app.m_MinimapModule.get(); }

IScriptRunner* ClientInterfaceHost::Scripts() const { return m_app.m_ScriptSystem.get(); }

int32_t ClientInterfaceHost::LocalPlayerLevel() const
{
    const LocalPlayerState* local = m_app.m_LocalPlayerState.get();
    // A negative level counts as 0: -1 gives 0, 57 gives 57. A missing record, or one whose entity
    // is not made yet, also gives 0.
    return local != nullptr && local->entity ? std::max(local->entity->level, 0) : 0;
}

MouseCapture* ClientInterfaceHost::Mouse() const
{
    // The client is tested first because a member's address must not be formed through a null
    // pointer. Keyboard and Controller follow the same rule.
    return m_app.m_GameClientObject != nullptr ? &m_app.m_GameClientObject->mouse : nullptr;
}

KeyboardCapture* ClientInterfaceHost::Keyboard() const
{
    return m_app.m_GameClientObject != nullptr ? &m_app.m_GameClientObject->keyboard : nullptr;
}

ControllerCapture* ClientInterfaceHost::Controller() const
{
    return m_app.m_GameClientObject != nullptr ? &m_app.m_GameClientObject->controller : nullptr;
}

int32_t ClientInterfaceHost::TouchCount() const { return m_app.m_input.GetTouchCount(); }

void ClientInterfaceHost::UpdateNpcIcons()
{
    if (m_app.m_OverheadOverlay) m_app.m_OverheadOverlay->UpdateNpcIcons();
}

uint32_t ClientInterfaceHost::TickCount() const { return uint32_t(m_app.m_tickCount); }

bool ClientInterfaceHost::DefinitionsReady() const
{
    return m_app.m_DefinitionManager != nullptr && m_app.m_DefinitionManager->IsLoadingComplete();
}

void ClientInterfaceHost::ResumeNormalTicks()
{
    constexpr uint32_t kNormalTickMs = 20;
    m_app.m_logicOnly = false;
    // At 20 ms a tick the client runs 50 ticks a second. Logic-only mode ends in any case, but the
    // length is set only when it differs, so repeated calls do not restart an unchanged tick
    // length.
    if (m_app.m_tickLengthMs != kNormalTickMs) m_app.SetTickLength(kNormalTickMs);
}

void ClientInterfaceHost::SendMenuItems()
{
    if (m_app.m_launcherConnection) m_app.m_launcherConnection->SendMenuItems();
}

IInterfaceMenu* ClientInterfaceHost::Menu() const { return m_app.m_Minimenu.get(); }

void ClientInterfaceHost::ConsoleTick()
{
    if (m_app.m_GameConsole) m_app.m_GameConsole->Update();
}

bool ClientInterfaceHost::ConsoleOpen() const { return m_app.m_GameConsole && m_app.m_GameConsole->IsOpen(); }

bool ClientInterfaceHost::DispatcherHeld() const { return m_app.m_PacketDispatcher && m_app.m_PacketDispatcher->m_stalled; }

const ChangeTracker* ClientInterfaceHost::ChangeLog() const { return m_app.m_ChangeTracker.get(); }

bool ClientInterfaceHost::DeveloperDisplay() const { return m_app.m_DebugOverlays && m_app.m_DebugOverlays->m_enabled; }

bool ClientInterfaceHost::FreeCameraOn() const
{
    return m_app.m_WorldViewModule && m_app.m_WorldViewModule->IsDetached();
}

void ClientInterfaceHost::ResetWorldMapPointer()
{
    if (m_app.m_WorldMapModule) m_app.m_WorldMapModule->ClearPointerState();
}

}  // namespace mrv
