/*
 * Looks up scene subjects for script instructions: each call goes through the application
 * reference to the module concerned and passes on its answer. No result is kept here, so a module
 * created or replaced between two calls is picked up by the next. A missing module yields null,
 * false or an empty rectangle instead of an error. Several modules are reached through unchecked
 * static casts, so the application must store exactly the types named here.
 */
#include "client/app/ClientSceneAccess.h"

#include "client/app/ClientApp.h"
#include "client/app/WorldModuleInterfaces.h"
#include "client/config/DefinitionManager.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/renderer/SceneRenderer.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/WorldViewRender.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {

WorldManager* ClientSceneAccess::Scenes() { return m_app.GetWorldManager(); }

// The rectangle the world view published on its last input pass (interface units); until one
// is published, the whole drawable, over which the world is drawn then.
void ClientSceneAccess::WorldViewport(int32_t (&out)[4])
{
    // Cleared first, so a caller gets an empty rectangle when there is neither a published view
    // nor a renderer.
    out[0] = out[1] = out[2] = out[3] = 0;
    const WorldManager* world = m_app.GetWorldManager();
    if (world != nullptr && world->viewRect.width > 0 && world->viewRect.height > 0) {
        out[0] = world->viewRect.x;
        out[1] = world->viewRect.y;
        out[2] = world->viewRect.width;
        out[3] = world->viewRect.height;
        return;
    }
    SceneRenderer* renderer = m_app.GetSceneRenderer();
    if (renderer == nullptr) return;
    // A scale of zero or below counts as 1, which keeps the size calculation on a usable factor.
    const float uiScale = renderer->UiScale() > 0.0f ? renderer->UiScale() : 1.0f;
    // Fills in the width and height alone; the corner stays at the 0, 0 set above.
    WorldViewportSize(false, 0, 0, renderer->BackBufferWidth(), renderer->BackBufferHeight(), uiScale, out[2], out[3]);
}

// The camera's first axis in the world: the first column of the view matrix's rotation part.
bool ClientSceneAccess::CameraAxis(float& vx, float& vz)
{
    // Zeroed up front, so each false return below leaves a null axis rather than old values.
    vx = vz = 0.0f;
    auto* view = static_cast<WorldViewModule*>(m_app.m_WorldViewModule.get());
    if (view == nullptr) return false;
    ICamera& camera = view->ViewCamera();
    // A camera without a look-at controller counts as having no axis yet.
    if (camera.GetLookAtControllerHandle() == nullptr) return false;
    Matrix4x4 matrix;
    if (!camera.GetViewMatrix(matrix)) return false;
    // Elements (0, 0) and (2, 0) are the x and z parts of that column; the height part at (1, 0)
    // is left out. An unrotated view gives 1, 0.
    vx = matrix(0, 0);
    vz = matrix(2, 0);
    return true;
}

int32_t ClientSceneAccess::NameDisplayMode() { return m_app.ChatFilterMode(); }

std::shared_ptr<NpcEntity> ClientSceneAccess::FindNpc(int32_t index)
{
    auto* npcs = static_cast<NpcEntityList*>(m_app.m_NpcEntityList.get());
    return npcs != nullptr ? npcs->Find(index) : nullptr;
}

std::shared_ptr<PlayerEntity> ClientSceneAccess::PlayerAt(int32_t index)
{
    auto* players = static_cast<PlayerUpdateDecoder*>(m_app.m_PlayerEntityList.get());
    return players != nullptr ? players->Get(index) : nullptr;
}

std::shared_ptr<PlayerEntity> ClientSceneAccess::LocalPlayer()
{
    const LocalPlayerState* local = m_app.GetLocalPlayerState();
    if (local == nullptr) return nullptr;
    // The record holds a more general entity type, so the cast is checked. An empty pointer and an
    // entity that is no player both fall through to the player list, which is asked only for an
    // index of 0 or more.
    if (auto own = std::dynamic_pointer_cast<PlayerEntity>(local->entity)) return own;
    return local->playerIndex >= 0 ? PlayerAt(local->playerIndex) : nullptr;
}

std::shared_ptr<ItemStackEntity> ClientSceneAccess::FindItemStack(int32_t level, int32_t x, int32_t z)
{
    auto* piles = static_cast<ItemStackList*>(m_app.m_ItemStackList.get());
    return piles != nullptr ? piles->FindPile(level, x, z) : nullptr;
}

Minimenu* ClientSceneAccess::Menu() { return m_app.GetMinimenu(); }

// No null test is needed, since casting a null pointer gives null.
MarkerEntityList* ClientSceneAccess::Markers() { return static_cast<MarkerEntityList*>(m_app.m_MarkerEntityList.get()); }


VarDomain* ClientSceneAccess::TransformVariables() { return &m_app.GetVariableStore(); }

MapVarDefinitions* ClientSceneAccess::TransformDefinitions() { return m_app.GetDefinitionManager(); }

const PropertyTableList* ClientSceneAccess::PropertyTables()
{
    DefinitionManager* definitions = m_app.GetDefinitionManager();
    return definitions != nullptr ? &definitions->PropertyTables() : nullptr;
}

}  // namespace mrv
