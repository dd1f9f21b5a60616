#include "client/renderer/SceneRenderer.h"

#include <algorithm>
#include <thread>

#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/core/SceneNode.h"
#include "core/config/ProductTables.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

std::shared_ptr<ShadowMapAllocation> ShadowMapAtlas::Allocate() {
    for (int32_t i = 0; i < kRegions; ++i) {
        if (!m_taken[size_t(i)]) {
            m_taken[size_t(i)] = true;
            auto allocation = std::make_shared<ShadowMapAllocation>();
            allocation->region = i;
            return allocation;
        }
    }
    return nullptr;
}

void ShadowMapAtlas::Release(ShadowMapAllocation& allocation) {
    if (allocation.region >= 0 && allocation.region < kRegions) {
        m_taken[size_t(allocation.region)] = false;
    }
    allocation.region = -1;
}

int32_t ShadowMapAtlas::FreeRegions() const {
    return int32_t(std::count(m_taken.begin(), m_taken.end(), false));
}

SceneRenderer::SceneRenderer(ArchiveStore* store, const std::array<ArchiveInfo*, kArchiveRecords>& archives,
                             int32_t mode, bool deferred, bool shadows)
    : m_store(store),
      m_archives(archives),
      m_mode(mode),
      m_deferred(deferred),
      m_shadows(shadows),
      m_materialDefinitions(store, archives[kMaterialArchiveRecord]),
      m_textures(archives[kDdsArchiveRecord], archives[kKtxArchiveRecord], archives[kRawArchiveRecord],
                 archives[kSpriteArchiveRecord]),
      m_immediatePool(std::make_unique<ThreadPool>(ImmediatePoolThreads(std::thread::hardware_concurrency()),
                                                   kImmediatePoolName)) {
    SceneNodeRegistry::Create();
    AnimationClock::Create();
    // Sized by the device's texture image units and uniform-buffer binding points; without a
    // device no slot is handed out.
    const RenderDevice_OGL* device = GetRenderDevice();
    m_textureUnits.Init(device != nullptr ? uint32_t(std::max(device->m_maxTextureUnits, 0)) : 0);
    m_uniformBufferSlots.Init(device != nullptr ? uint32_t(std::max(device->m_maxUniformBufferBindings, 0)) : 0);
    m_textures.SetMaterialTable(&m_materials);
    m_shaderManager.SetEffectBlockSet(&m_effectBlocks);
    m_effectBlocks.SetTextureSlots(&m_effectConnections);
    RenderQueueSet::ConnectViewTransforms(&m_effectConnections);
}

SceneRenderer::~SceneRenderer() {
    m_parts2D.reset();
    m_shaderManager.SaveProgramList();
    m_textures.ClearAll();
    RenderQueueSet::ConnectViewTransforms(nullptr);
    SceneNodeRegistry::Destroy();
    AnimationClock::Destroy();
}

int SceneRenderer::ImmediatePoolThreads(unsigned hardwareThreads) {
    return std::max(2, static_cast<int>(hardwareThreads / 2));
}

bool SceneRenderer::Initialise(const ClientEnvironment* environment) {
    if (environment == nullptr) {
        return false;
    }
    m_environment = environment;
    m_textures.BindArchive(&m_textures, m_store, m_archives[kSpriteArchiveRecord]);
    m_meshResources.CreateDeviceResources(*this);
    m_groundResources.Initialise(*this);
    const GameRecord* game = environment->m_game ? environment->m_game : GameTable::Get(0);
    m_shaderManager.OpenProgramStore(game ? game->displayName : "");
    return true;
}

void SceneRenderer::ApplyPendingChanges() {
    m_textures.ApplyPendingAtlasRebuild();
    m_materials.Update(m_materialDefinitions);
    m_rendererDefinitions.Publish();
}

void SceneRenderer::UpdateFrame() { m_textures.UpdateAtlases(); }

void SceneRenderer::EnableEffectBlocks() {
    const RenderDevice_OGL* device = GetRenderDevice();
    EnableStartupEffects(m_effectBlocks, device != nullptr && device->m_gpuVendor == GpuVendor::Arm);
    m_effectBlocksEnabled = true;
}

void SceneRenderer::OnDeviceLost() {
    m_postChain.ReleaseDeviceResources();
    if (m_parts2D) {
        m_parts2D->ReleaseDeviceResources();
    }
}

void SceneRenderer::OnDeviceReset(int32_t phase) {
    if (phase == 0) {
        OnDeviceLost();
    } else if (phase == 1) {
        m_postChain.CreateDeviceResources();
        if (m_parts2D) {
            m_parts2D->CreateDeviceResources();
        }
    }
}

void SceneRenderer::SetRenderer2D(std::unique_ptr<Renderer2DParts> parts) { m_parts2D = std::move(parts); }

namespace {

const RenderDeviceDesc* MainSurface() {
    const RenderDevice_OGL* device = GetRenderDevice();
    const DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    return main != nullptr ? &main->Immediate().m_surface : nullptr;
}

}  // namespace

int32_t SceneRenderer::BackBufferWidth() const {
    const RenderDeviceDesc* surface = MainSurface();
    return surface != nullptr ? surface->width : 0;
}

int32_t SceneRenderer::BackBufferHeight() const {
    const RenderDeviceDesc* surface = MainSurface();
    return surface != nullptr ? surface->height : 0;
}

void SceneRenderer::FlushFrame() {
    if (m_parts2D) {
        m_parts2D->EndFrame();
    }
}

}  // namespace mrv
