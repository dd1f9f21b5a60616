#include "client/renderer/SceneRenderer.h"

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleQuadBuffers.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/EquirectangularEffect.h"
#include "core/config/ProductTables.h"
#include "core/log/Logger.h"
#include "core/math/Colour.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

ShadowMapAtlas* SceneRenderer::ShadowMaps() {
    constexpr uint8_t kPointLightShadows = 35;
    auto* block = dynamic_cast<PointLightShadows*>(&m_effectBlocks.GetBlock(kPointLightShadows));
    return block != nullptr ? &block->Atlas() : nullptr;
}

namespace {

std::function<void(const char*)>& TeardownObserver() {
    static std::function<void(const char*)> observer;
    return observer;
}

}  // namespace

SceneRenderer::SceneRenderer(ArchiveStore* store, const std::array<ArchiveInfo*, kArchiveRecords>& archives,
                             int32_t particleSetting0, int32_t particleSetting1, int32_t sampleCount)
    : m_store(store),
      m_archives(archives),
      m_particleSettings{particleSetting0, particleSetting1},
      m_immediatePool(ImmediatePoolThreads(std::thread::hardware_concurrency()), kImmediatePoolName),
      m_materialDefinitions(store, archives[kMaterialArchiveRecord]),
      m_textures(archives[kDdsArchiveRecord], archives[kKtxArchiveRecord], archives[kRawArchiveRecord],
                 archives[kSpriteArchiveRecord]),
      m_modelRenderGlobals(std::make_unique<ModelRenderGlobals>()),
      m_sampleCount(sampleCount) {
    // The listener bases register first: their storage is ready before any member.
    IDeviceListener::Register(kDeviceGroupSceneRenderer);
    IFrameListener::Register();
    RunWorkerHandshake(m_immediatePool);
    GetHslToRgbTable();
    GetHsvToRgbTable();
    SceneNodeRegistry::Create();
    AnimationClock::Create();
    m_shaderManager.SetEffectBlockSet(&m_effectBlocks);
    m_textures.SetMaterialTable(&m_materials);
    // A page the 2-D batch still names is forgotten by it before it goes.
    m_textures.SetPageReleaseHook([this](const Texture_OGL* texture) {
        if (m_parts2D) m_parts2D->OnTextureReleased(texture);
    });
    m_particles = std::make_unique<ParticleManager>(1024, &m_immediatePool);
    // Archive 27 (record 6): its groups 0 and 1 hold the emitter and effector definitions.
    m_particles->SetSource(store, archives[kParticleTextureArchiveRecord], &m_materials);
    m_effectBlocks.SetTextureSlots(&m_effectConnections);
    if (auto* blend = dynamic_cast<EnvironmentMapBlend*>(&m_effectBlocks.GetBlock(EFFECT_GLOBAL_ENVIRONMENTMAPPING))) {
        blend->SetDeviceServices(&m_renderTargets, &m_shaderManager);
    }
    if (auto* sun = dynamic_cast<SunlightShadows*>(&m_effectBlocks.GetBlock(EFFECT_SUNLIGHT_SHADOWS))) {
        sun->SetDeviceServices(&m_renderTargets, &m_immediatePool);
    }
    if (auto* map = dynamic_cast<ViewportMap*>(&m_effectBlocks.GetBlock(EFFECT_VIEWPORTMAP))) {
        map->SetTextureCache(std::make_unique<RenderTextureCache>(&m_textures, &m_skyBoxes));
    }
    ConnectTargetBlocks(m_effectBlocks, &m_renderTargets);
    RenderQueueSet::ConnectViewTransforms(&m_effectConnections);
    // Sized by the device's texture image units and uniform-buffer binding points; without a
    // device no slot is handed out.
    const RenderDevice_OGL* device = GetRenderDevice();
    m_textureUnits.Init(device != nullptr ? uint32_t(std::max(device->m_maxTextureUnits, 0)) : 0);
    m_uniformBufferSlots.Init(device != nullptr ? uint32_t(std::max(device->m_maxUniformBufferBindings, 0)) : 0);
}

bool SceneRenderer::BloomEnabled() const {
    const auto& records = m_environmentSettings.Records();
    return records.Size() > 0 && records[records.Size() - 1].bloom.bloom != 0;
}

SceneRenderer::~SceneRenderer() {
    // No device notification may reach a renderer whose members are going.
    Unregister();
    if (RenderDevice_OGL* device = GetRenderDevice(); device != nullptr && IFrameListener::IsRegistered()) {
        device->RemoveFrameListener(this);
        IFrameListener::m_registered = false;
    }
    m_particles->ReleaseBindings();
    TeardownStep("Batch2D");
    m_parts2D.reset();
    TeardownStep("TextureManager");
    m_textures.ClearAll();
    TeardownStep("SaveProgramList");
    m_shaderManager.SaveProgramList();
    TeardownStep("EffectBlocks");
    m_effectBlocks.ReleaseDeviceResources();
    TeardownStep("GpuQueryPool");
    m_queries.Clear();
    TeardownStep("PostProcessChain");
    m_postEffects.OnDeviceLost(m_postChain);
    m_postChain.ClearEffects();
    m_postEffects = {};
    TeardownStep("ReleaseRenderTargets");
    ReleaseRenderTargets();
    TeardownStep("HeapMembers");
    m_irradianceCaptures->ReleaseDeviceResources();
    m_groundResources->ReleaseDeviceResources();
    m_particles->QuadBuffers().ReleaseDeviceResources();
    m_meshResources->ReleaseDeviceResources();
    m_modelRenderGlobals->Reset();
    TeardownStep("SceneNodeRegistry");
    RenderQueueSet::ConnectViewTransforms(nullptr);
    SceneNodeRegistry::Destroy();
    AnimationClock::Destroy();
    TeardownStep("ColourTables");
    ReleaseHslToRgbTable();
    ReleaseHsvToRgbTable();
}

void SceneRenderer::SetTeardownObserver(std::function<void(const char* step)> observer) {
    TeardownObserver() = std::move(observer);
}

void SceneRenderer::TeardownStep(const char* step) {
    if (const std::function<void(const char*)>& observer = TeardownObserver()) observer(step);
}

bool SceneRenderer::RunOnRenderThread(const std::function<void()>& work) {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return false;
    // Where the caller may issue GL (no render thread, or on it) the work runs at once.
    if (!context->MustRecord()) {
        work();
        return true;
    }
    return context->ExecuteAndWait([&work](DeferredRenderContext_OGL&) { work(); }).value;
}

int SceneRenderer::ImmediatePoolThreads(unsigned hardwareThreads) {
    const int half = static_cast<int>(hardwareThreads / 2);
    return half > 2 ? half : 2;
}

void SceneRenderer::RunWorkerHandshake(ThreadPool& pool) {
    std::vector<std::future<void>> done;
    done.reserve(pool.GetThreadCount());
    for (size_t i = 0; i < pool.GetThreadCount(); ++i) {
        std::promise<void> ran;
        done.push_back(ran.get_future());
        // Affinity is not set on this platform: the task only proves the worker is running.
        pool.PostToThread(i, [ran = std::move(ran)]() mutable { ran.set_value(); }, "SetAffinity");
    }
    pool.WakeAll();
    for (std::future<void>& f : done) f.wait();
}

bool SceneRenderer::Initialise(const ClientEnvironment* environment) {
    if (environment == nullptr) {
        return false;
    }
    m_environment = environment;
    ComputeRenderSize(CurrentSizeSource(), 1.0f, false, m_renderWidth, m_renderHeight);
    m_textures.BindArchive(&m_textures, m_store, m_archives[kSpriteArchiveRecord]);
    // Without a render device (a headless client) there is nothing device-bound to make.
    const bool device = GetRenderDevice() != nullptr;
    bool ok = CreateBindingsAndTargets() || !device;
    m_ssao.radius = 250.0f;
    m_ssao.power = 2.75f;
    m_ssao.minimum = 0.1f;
    if (device && !m_postChain.CreateEyeAdaptation()) {
        Logger::Instance().Printf("Scene renderer: the post-processing chain's filter programs were not made");
        ok = false;
    }
    // Without it the frames go without exposure adaptation, bloom and tone mapping.
    if (device && m_postChain.GetEyeAdaptation() == nullptr) {
        Logger::Instance().Printf("Scene renderer: the post-processing chain's eye adaptation was not made");
    }
    // The five post effects with their programs and lookup tables; the panorama reads the
    // capture cube.
    if (device && m_postChain.Effects().empty()) {
        bool made = false;
        if (RunOnRenderThread([this, &made] { m_postEffects = StandardPostEffects::AddTo(m_postChain, &made); })) {
            m_postEffects.equirectangular->SetSourceCube(m_captureCube);
        }
        if (!made) {
            Logger::Instance().Printf("Scene renderer: the post effects could not be made");
            ok = false;
        }
    }
    m_environmentSettings.Reset(&m_postChain);
    m_environmentSettings.SetRenderer(this);
    const GameRecord* game = environment->m_game ? environment->m_game : GameTable::Get(0);
    m_shaderManager.OpenProgramStore(game ? game->displayName : "");
    // The programs the last run used, made ahead of need one a frame while the loading screen shows.
    m_shaderManager.LoadPreloadList();
    // The identity lookup tables in the layout the applied record asks for.
    if (const std::shared_ptr<BloomEffect>& bloom = m_postEffects.bloom) {
        RunOnRenderThread([&bloom] { bloom->CreateIdentityLUTs(bloom->settings.volumeLookupTables != 0); });
    }
    return ok;
}

bool SceneRenderer::CreateBindingsAndTargets() {
    m_meshResources->CreateDeviceResources(*this);
    m_groundResources->Initialise(*this);
    m_particles->QuadBuffers().atlasUnit = m_textureUnits.Acquire(kBindingAtlas);
    m_particles->QuadBuffers().atlasSettingsUnit = m_textureUnits.Acquire(kBindingAtlasSettings);
    m_modelRenderGlobals->Initialise(*this);
    // The square lighting captures; without them no square's lighting is ever measured.
    m_irradianceCaptures->CreateDeviceResources();
    return CreateRenderTargets(m_sampleCount);
}

void SceneRenderer::ApplyPendingChanges() {
    m_materials.Update(m_materialDefinitions);
    m_rendererDefinitions.Publish();
    m_textures.ApplyPendingAtlasRebuild();
    m_shaderManager.RebuildNext();
    if (m_parts2D) m_parts2D->ApplyInterfaceScaleRequest();
}

void SceneRenderer::BeginInterfaceFrame() {
    if (m_parts2D) m_parts2D->BeginFrame();
    UpdateFrame();
    m_occlusionDepthPass.queryMode = m_queries.HasCountingSetsInUse() ? 1 : m_queries.HasSetsInUse() ? 2 : 0;
}

void SceneRenderer::UpdateFrame() { m_textures.UpdateAtlases(); }

void SceneRenderer::EnableEffectBlocks() {
    const RenderDevice_OGL* device = GetRenderDevice();
    EnableStartupEffects(m_effectBlocks, device != nullptr && device->m_gpuVendor == GpuVendor::Arm);
    // Linear inputs need an output stage that writes sRGB again; with no post effect in the chain
    // the frame would show linear values, far too dark, so the inputs stay as they are.
    if (m_postChain.Effects().empty()) m_effectBlocks.SetEnabled(EFFECT_GAMMA_CORRECT_INPUTS, false);
    m_effectBlocksEnabled = true;
}

void SceneRenderer::ReleaseDeviceResources() {
    m_postEffects.OnDeviceLost(m_postChain);
    if (m_parts2D) {
        m_parts2D->ReleaseDeviceResources();
    }
    m_textures.ReleaseDeviceResources();
    m_particles->ResetSystemBindings();
    // The sky maps go back to the pool before the targets are released; the sky quad's buffer
    // and layout registration come back with the reset (or its next draw).
    m_skyBoxes.ReleaseTargets(m_renderTargets);
    ReleaseRenderTargets();
    m_skyBoxes.Quad().ReleaseDeviceResources();
    m_irradianceCaptures->ReleaseDeviceResources();
    m_groundResources->ReleaseDeviceResources();
    m_particles->QuadBuffers().ReleaseDeviceResources();
    m_meshResources->ReleaseDeviceResources();
    m_modelRenderGlobals->Reset();
    m_effectBlocks.ReleaseDeviceResources();
}

void SceneRenderer::OnDeviceLost() { ReleaseDeviceResources(); }

void SceneRenderer::OnDeviceReset(int32_t phase) {
    if (phase == 0) {
        ReleaseDeviceResources();
    } else if (phase == 1) {
        m_effectBlocks.CreateDeviceResources();
        m_skyBoxes.Quad().CreateDeviceResources();
        CreateBindingsAndTargets();
        m_ssao.radius = 250.0f;
        m_ssao.power = 2.75f;
        m_ssao.minimum = 0.1f;
        RunOnRenderThread([this] { m_postEffects.OnDeviceReset(m_postChain); });
        m_textures.RebuildAtlases();
        if (m_parts2D) {
            m_parts2D->CreateDeviceResources();
        }
    }
}

void SceneRenderer::OnDeviceEvent(const DeviceEvent*) { UpdateRenderSize(); }

void SceneRenderer::SetRenderer2D(std::unique_ptr<Renderer2DParts> parts) { m_parts2D = std::move(parts); }

namespace {

// The main context's surface size as the calling thread sees it (0 x 0 without one).
std::pair<int32_t, int32_t> MainSurfaceSize() {
    const RenderDevice_OGL* device = GetRenderDevice();
    const DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    std::pair<int32_t, int32_t> size{0, 0};
    if (main != nullptr) main->GetSurfaceSize(size.first, size.second);
    return size;
}

}  // namespace

int32_t SceneRenderer::BackBufferWidth() const { return MainSurfaceSize().first; }

int32_t SceneRenderer::BackBufferHeight() const { return MainSurfaceSize().second; }

void SceneRenderer::FlushFrame() {
    if (m_parts2D) {
        m_parts2D->EndFrame();
    }
    m_queries.ResolveResults();
    m_particles->QuadBuffers().EndFrame();
    RenderTarget_OGL* gbuffer = m_frameTargets[kGBufferSlot].get();
    RenderTarget_OGL* forward = m_frameTargets[kForwardLightingSlot].get();
    if (gbuffer != nullptr && forward != nullptr) {
        Texture_OGL* depth = gbuffer->GetDepthTexture();
        if (depth != nullptr && forward->GetDepthTexture() != depth) forward->SetDepthTexture(depth);
    }
}

}  // namespace mrv
