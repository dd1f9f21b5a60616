// The world view as the client object's tick runs it.
#include "client/app/TickWorldView.h"

#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/ModelAssemblyJob.h"
#include "client/config/ArchiveSource.h"
#include "client/definitionmodels/DefinitionModelSupport.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

std::shared_ptr<Model> WorldModelLoader::LoadModel(int32_t modelId)
{
    if (modelId < 0 || m_archives == nullptr || m_renderer == nullptr || m_workers == nullptr) return nullptr;
    // The first call for an id creates an empty entry. Each early return below leaves it without a
    // job, so a later call starts over from here.
    AssetRequestHandle& request = m_requests[modelId];
    if (request.PollResult()) return request.result;
    if (request.job) return nullptr;  // in flight
    // Tested after the held result, so a model that is already built is still handed out while the
    // device is unusable.
    if (!m_deviceUsable || !m_deviceUsable() || !Model::CanBuild(*m_renderer)) return nullptr;
    const ArchiveInfo* info = m_archives->FindArchive(kModelArchive);
    if (info == nullptr) return nullptr;
    const RequestClass* cls = ArchiveSource::ClassOf(*info);
    std::shared_ptr<PacketT> file;
    if (m_archives->GetFile(file, *info, uint32_t(modelId), 0, cls, true) != ArchiveStatus::Ready || !file) {
        return nullptr;
    }
    // Checked before the model and job are made, so a full pool costs no wasted build and the id
    // is simply tried again.
    if (IsPoolFullFor(*m_workers, kBuildPriority)) return nullptr;
    std::vector<ModelRequest> inputs(1, *file);
    // The build reads from the start of its own copy, whatever position the shared file packet was
    // left at.
    inputs[0].position = 0;
    std::shared_ptr<Model> model = CreatePooledModel();
    model->sourceModelIds = {modelId};
    std::shared_ptr<ModelAssemblyJob> job =
        CreateModelAssemblyJob(kBuildPriority, kBuildLevel, false, m_renderer, inputs, model);
    m_workers->Submit(job);  // a refused job is cancelled and asked again
    // The result is stored before its build is known to be done, so a set result alone does not
    // mean a usable model; PollResult has to agree first, here and at the top.
    request.result = std::move(model);
    request.job = std::move(job);
    return request.PollResult() ? request.result : nullptr;
}

SceneEntity* MarkerPathWorld::LocalPlayerEntity()
{
    return m_players != nullptr ? m_players->Get(m_players->LocalIndex()).get() : nullptr;
}

std::shared_ptr<EntityWorld> MarkerPathWorld::CurrentScene()
{
    return m_worldManager != nullptr ? std::shared_ptr<EntityWorld>(m_worldManager->GetCurrentScene()) : nullptr;
}

SceneNode* MarkerPathWorld::SceneRoot()
{
    WorldScene* scene = m_worldManager != nullptr ? m_worldManager->CurrentScene() : nullptr;
    return scene != nullptr ? scene->RootNode() : nullptr;
}

int32_t MarkerPathWorld::GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ)
{
    WorldScene* scene = m_worldManager != nullptr ? m_worldManager->CurrentScene() : nullptr;
    // Negative tiles must be refused here: -1 would shift to square -1 and mask to tile 63.
    if (scene == nullptr || tileX < 0 || tileZ < 0) return -1;
    // Squares are 64 tiles wide: tile 3210 lies in square 50 (3210 >> 6) at local tile 10 (3210 &
    // 63).
    const SquareGround* square = scene->SquareAtGrid(tileX >> 6, tileZ >> 6);
    return square != nullptr ? square->GetTileFlags(level, tileX & 63, tileZ & 63) : -1;
}

std::optional<int32_t> MarkerPathWorld::GetPathGroundHeight(int32_t level, int32_t worldX, int32_t worldZ)
{
    WorldScene* scene = m_worldManager != nullptr ? m_worldManager->CurrentScene() : nullptr;
    const GroundHeightResult ground = GetGroundHeightAt(scene, level, worldX, worldZ, 0, 0);
    // Only a pending ground gives no value. Any other status passes its height on, so the caller
    // cannot tell those cases apart.
    if (ground.status == ArchiveStatus::Pending) return std::nullopt;
    return ground.height;
}

std::shared_ptr<Model> MarkerPathWorld::LoadModel(int32_t modelId)
{
    return m_models != nullptr ? m_models->LoadModel(modelId) : nullptr;
}

bool TickWorldView::HasValidFocus() const
{
    return m_view.m_focusActive && m_view.m_sceneFocus.Valid();
}

// Reads the figure the view last stored and computes nothing new.
int32_t TickWorldView::Readiness() const
{
    return m_view.m_lastReadiness;
}

void TickWorldView::WorldTick(int32_t tickCount, int32_t frameCount)
{
    if (m_beforeTick) m_beforeTick();
    // The mrv:: prefix is needed, as the plain name would find this method instead of the free
    // function.
    mrv::WorldTick(m_parts, uint32_t(tickCount), frameCount);
}

void TickWorldView::UpdateSceneFocus()
{
    m_view.UpdateSceneFocus();
}

void TickWorldView::ClearFocus()
{
    m_view.ClearSceneFocus();
}

bool TickWorldView::CameraHasTargets() const
{
    return m_view.ViewCamera().HasTargets();
}

void TickWorldView::NotifyViewDistanceSet()
{
    m_view.ViewCamera().MarkViewDistanceDirty();
}

// The effective view distance over the current scene's ground (its draw-distance band), not the
// camera's own setting.
float TickWorldView::CameraViewDistance() const
{
    WorldManager* worlds = m_parts.worldManager;
    const WorldScene* scene = worlds != nullptr && worlds->HasCurrentScene() ? worlds->CurrentScene() : nullptr;
    // Without a current scene the camera gets a null ground source, so the call still returns a
    // distance.
    return float(m_view.ViewCamera().GetEffectiveViewDistance(scene != nullptr ? &scene->CameraGroundSource() : nullptr));
}

}  // namespace mrv
