/*
 * Answers the interface runtime's questions about the running application by looking at the
 * ClientApp on every call; nothing is cached, so an answer can change between two calls as
 * subsystems come and go. Where a subsystem is held by pointer and does not exist, the answer is
 * null, zero or false, so callers must be ready for that. Raw pointers handed out stay owned by
 * the application. A few calls act instead of answering: they refresh icons, restore the tick
 * length or pass a request to the launcher connection.
 */
#include "client/app/InterfaceHostFace.h"

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/LauncherConnection.h"
#include "client/app/WorldModuleFaces.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/renderer/SceneRenderer.h"
#include "client/script/ScriptSystem.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/MarkerTargetState.h"
#include "client/ui/OverheadOverlay.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/text/UiRenderParts.h"

namespace mrv {

int32_t InterfaceHostFace::MainState() const { return int32_t(m_app.m_mainState); }

int32_t InterfaceHostFace::LanguageIndex() const { return m_app.m_DefinitionLanguage; }

// The shared pointer keeps the connection object alive while the caller holds it, even if the
// dispatcher drops its own. Null covers both a missing dispatcher and one without such a
// connection.
std::shared_ptr<ServerConnection> InterfaceHostFace::OpConnection() const
{
    return m_app.m_PacketDispatcher ? m_app.m_PacketDispatcher->GetConnectedConnection() : nullptr;
}

std::shared_ptr<ServerConnection> InterfaceHostFace::WorldConnection() const
{
    return m_app.m_PacketDispatcher ? m_app.m_PacketDispatcher->World() : nullptr;
}

const ClientDefaults* InterfaceHostFace::ObjectDefaults() const
{
    return m_app.m_DefinitionManager != nullptr ? m_app.m_DefinitionManager->Defaults().objDefaults.get() : nullptr;
}

// 0 stands for no store as well as for nothing received yet, so a caller can compare counts
// without asking whether the store exists.
int32_t InterfaceHostFace::KeyedChangeCount() const
{
    return m_app.m_KeyedValueStore ? m_app.m_KeyedValueStore->ReceiveCount() : 0;
}

ScreenRenderer* InterfaceHostFace::Screen() const { return m_app.m_ScreenRenderer.get(); }

bool InterfaceHostFace::BackBufferSize(int32_t& width, int32_t& height) const
{
    // Zeroed before the check, so a caller that ignores the result reads 0 by 0 instead of
    // leftover values.
    width = height = 0;
    if (m_app.m_SceneRenderer == nullptr) return false;
    width = m_app.m_SceneRenderer->BackBufferWidth();
    height = m_app.m_SceneRenderer->BackBufferHeight();
    return true;
}

const UiScaler* InterfaceHostFace::Scaler() const
{
    // GetUiScaler takes the renderer by reference, so the null test has to come before the
    // dereference.
    return m_app.m_SceneRenderer != nullptr ? GetUiScaler(*m_app.m_SceneRenderer) : nullptr;
}

Window* InterfaceHostFace::LayoutWindow() const { return m_app.GetWindow(); }

MarkerEntityList* InterfaceHostFace::Markers() const
{
    // The cast is unchecked: whatever the application stores in this member must really be a
    // MarkerEntityList. A null pointer stays null.
    return static_cast<MarkerEntityList*>(m_app.m_MarkerEntityList.get());
}

MarkerTargetState* InterfaceHostFace::MarkerTarget() const { return m_app.m_MarkerTargetState.get(); }

IScriptRunner* InterfaceHostFace::Scripts() const { return m_app.m_ScriptSystem.get(); }

int32_t InterfaceHostFace::LocalPlayerLevel() const
{
    const LocalPlayerState* local = m_app.m_LocalPlayerState.get();
    // Both the state and its entity may be absent, and a negative level is raised to 0: -1 reads
    // as 0, 12 as 12.
    return local != nullptr && local->entity ? std::max(local->entity->level, 0) : 0;
}

MouseCapture* InterfaceHostFace::Mouse() const
{
    // Points into the GameClient object itself, as do the keyboard and controller below, so it is
    // valid only as long as that object lives.
    return m_app.m_GameClientObject != nullptr ? &m_app.m_GameClientObject->mouse : nullptr;
}

KeyboardCapture* InterfaceHostFace::Keyboard() const
{
    return m_app.m_GameClientObject != nullptr ? &m_app.m_GameClientObject->keyboard : nullptr;
}

ControllerCapture* InterfaceHostFace::Controller() const
{
    return m_app.m_GameClientObject != nullptr ? &m_app.m_GameClientObject->controller : nullptr;
}

int32_t InterfaceHostFace::TouchCount() const { return m_app.m_input.GetTouchCount(); }

void InterfaceHostFace::UpdateNpcIcons()
{
    if (m_app.m_OverheadOverlay) m_app.m_OverheadOverlay->UpdateNpcIcons();
}

uint32_t InterfaceHostFace::TickCount() const { return uint32_t(m_app.m_tickCount); }

bool InterfaceHostFace::DefinitionsReady() const
{
    // False while there is no manager, so "not ready" also covers the time before loading begins.
    return m_app.m_DefinitionManager != nullptr && m_app.m_DefinitionManager->IsLoadingComplete();
}

void InterfaceHostFace::ResumeNormalTicks()
{
    constexpr uint32_t kNormalTickMs = 20;
    // Cleared whatever the tick length is; SetTickLength is called only when the length differs.
    // 20 ms makes 50 ticks a second.
    m_app.m_logicOnly = false;
    if (m_app.m_tickLengthMs != kNormalTickMs) m_app.SetTickLength(kNormalTickMs);
}

void InterfaceHostFace::SendMenuItems()
{
    // Repeated calls are harmless here: the connection sends its menu items on the first call
    // only.
    if (m_app.m_launcherConnection) m_app.m_launcherConnection->SendMenuItems();
}

IInterfaceMenu* InterfaceHostFace::Menu() const { return m_app.m_Minimenu.get(); }

bool InterfaceHostFace::ConsoleOpen() const { return m_app.m_GameConsole && m_app.m_GameConsole->IsOpen(); }

bool InterfaceHostFace::DispatcherHeld() const { return m_app.m_PacketDispatcher && m_app.m_PacketDispatcher->m_stalled; }

const ChangeTracker* InterfaceHostFace::ChangeLog() const { return m_app.m_ChangeTracker.get(); }

bool InterfaceHostFace::DeveloperDisplay() const { return m_app.m_DebugOverlays && m_app.m_DebugOverlays->m_enabled; }

bool InterfaceHostFace::FreeCameraOn() const { return m_app.m_WorldViewModule && m_app.m_WorldViewModule->IsDetached(); }

}  // namespace mrv
