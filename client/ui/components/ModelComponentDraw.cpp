// The model component's draw: the model chosen and built from its source (an object, a model
// file, an NPC's head or body), a private copy of it rendered offscreen with the interface
// model lighting, and the result drawn into the interface as one quad.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/EntityPools.h"
#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/config/NpcTypeList.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/content/ContentTypes.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/scene/world/SceneQueueSet.h"
#include "client/scene/world/WorldFrameState.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/renderer/models/Model.h"
#include "client/sequenceframes/SequenceFrameLoading.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/animation/Animator.h"
#include "client/animation/SequencePlayer.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"
#include "client/ui/components/OffscreenRender.h"
#include "client/text/Batch2D.h"
#include "hal/render/OGL/commands/RenderStateGuards.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kGlTexture2D = 0x0DE1;
constexpr int32_t kColourFormat = 7;
constexpr int32_t kDepthFormat = 22;

// The stack count kObjectModel always shows.
constexpr int32_t kShownStack = 10;

int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

// 16384ths of a turn to radians in (-pi, pi].
float TurnAngle(int32_t a)
{
    a = a < 0 ? 16384 - ((-a) % 16384) : a & 0x3FFF;
    float radians = float(a) * 0.0003834952f;
    if (a > 8192) radians -= 6.2831855f;
    return radians;
}

Matrix4x4 RotateZ(float r)
{
    Matrix4x4 m = Matrix4x4::Identity();
    m(0, 0) = std::cos(r), m(0, 1) = std::sin(r), m(1, 0) = -std::sin(r), m(1, 1) = std::cos(r);
    return m;
}

Matrix4x4 RotateY(float r)
{
    Matrix4x4 m = Matrix4x4::Identity();
    m(0, 0) = std::cos(r), m(0, 2) = -std::sin(r), m(2, 0) = std::sin(r), m(2, 2) = std::cos(r);
    return m;
}

Matrix4x4 RotateX(float r)
{
    Matrix4x4 m = Matrix4x4::Identity();
    m(1, 1) = std::cos(r), m(1, 2) = -std::sin(r), m(2, 1) = std::sin(r), m(2, 2) = std::cos(r);
    return m;
}

Matrix4x4 Translate(float x, float y, float z)
{
    Matrix4x4 m = Matrix4x4::Identity();
    m(3, 0) = x, m(3, 1) = y, m(3, 2) = z;
    return m;
}

NpcType* Npc(DefinitionManager* definitions, int32_t id)
{
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready || id < 0) return nullptr;
    NpcTypeList* npcs = definitions->Npcs();
    if (npcs == nullptr) return nullptr;
    const ArchiveStatus* status = nullptr;
    auto* record = npcs->Get(id, &status);
    return record != nullptr ? record->get() : nullptr;
}

// The non-zero pairs of a component's replacement table.
void TablePairs(const ReplacementArray& find, const ReplacementArray& replace, Array<uint16_t>& finds,
                Array<uint16_t>& replacements)
{
    if (!find.HasStorage() || !replace.HasStorage()) return;
    size_t n = 0;
    for (uint32_t i = 0; i < ReplacementArray::kSize; ++i) n += find.values[i] != replace.values[i] ? 1 : 0;
    if (n == 0 || !finds.Resize(n, 0) || !replacements.Resize(n, 0)) return;
    size_t at = 0;
    for (uint32_t i = 0; i < ReplacementArray::kSize; ++i) {
        if (find.values[i] == replace.values[i]) continue;
        finds[at] = find.values[i];
        replacements[at] = replace.values[i];
        ++at;
    }
}

// The model file (group id of the models archive) built with the component's replacements.
const ArchiveStatus* BuildModelFile(ModelComponent& component, SceneRenderer* renderer, AssetWorkerPool& workers,
                                    DefinitionManager& definitions)
{
    AssetRequestHandle& request = component.modelHandles;
    if (request.job || request.result) {
        const ArchiveStatus* polled = PollHandle(request);
        return polled != nullptr ? polled : ArchiveStatus::Pending;
    }
    if (!CanBuildModels(renderer)) return ArchiveStatus::Pending;
    ModelFiles files(definitions.Npcs());
    if (!files.Valid()) return ArchiveStatus::Missing;
    const std::vector<int32_t> ids{component.modelId};
    const ArchiveStatus* status = files.StatusOfAll(ids, false);
    if (status != ArchiveStatus::Ready) return status;
    if (WouldRefuse(workers, kObjModelPriority)) return ArchiveStatus::Pending;
    std::vector<ModelRequest> inputs;
    if (!files.Copy(ids, inputs)) return ArchiveStatus::Pending;
    std::shared_ptr<ModelAssemblyJob> job = CreateDefinitionModelJob(kObjModelPriority, 4, renderer, inputs, ids);
    // A model file shows at half its faces' lightness (factor 64 of 128), after the recolours.
    constexpr int16_t kModelFileLightness = 64;
    job->AssemblyState()->lightnessScale = kModelFileLightness;
    Array<uint16_t> finds, replacements;
    TablePairs(component.recolourFind, component.recolourReplace, finds, replacements);
    SetJobRecolours(*job, finds, replacements);
    Array<uint16_t> textureFinds, textureReplacements;
    TablePairs(component.retextureFind, component.retextureReplace, textureFinds, textureReplacements);
    SetJobRetextures(*job, textureFinds, textureReplacements);
    return SubmitModelJob(workers, job, request);
}

// The model sprite's lighting (the interface model lighting's colours and direction) for its render.
void SpriteLighting(std::optional<ScopedSunlight>& out, EffectBlockSet& effects)
{
    const ModelSpriteLighting l = ModelSpriteLighting::Get();
    const float* c = l.lightColour;
    const float* d = l.lightDirection;
    out.emplace(effects, std::array<float, 3>{l.ambientIntensity * c[0], l.ambientIntensity * c[1], l.ambientIntensity * c[2]},
                std::array<float, 3>{l.sunIntensity * c[0], l.sunIntensity * c[1], l.sunIntensity * c[2]},
                std::array<float, 3>{-d[0], -d[1], -d[2]});
}

// Whether any mesh part of the model draws with the default material and draw flag 4.
bool DefaultMaterialFlag4(const Model& model)
{
    for (const PartHandle<ModelPart>& part : model.parts) {
        if (!part || part->faceGroups.empty()) continue;
        if (part->faceGroups.front().materialIndex == -1 && (part->drawState.drawFlags & 0x4) != 0) return true;
    }
    return false;
}

// The renderer state of one sprite render: the sprite lighting on the sunlight block, the
// current scene's environment cube map, a one-cascade sun-shadow setting, the sprite's
// ambient-occlusion image with the normals and depth it is worked out from, and the sprite's
// effect set. All of it is put back, in reverse, when the object goes.
class SpriteRenderState {
public:
    SpriteRenderState(SceneRenderer& renderer, const Model& model, WorldScene* scene,
                      const RenderTargetHandle& ssaoTarget, const RenderTargetHandle& gbuffer)
        : m_renderer(renderer)
    {
        EffectBlockSet& effects = renderer.EffectBlocks();
        SpriteLighting(m_lighting, effects);
        // The scene's environment map wins over the world's blend for the render.
        if (scene != nullptr) {
            m_environment = dynamic_cast<EnvironmentMapBlend*>(&effects.GetBlock(EFFECT_GLOBAL_ENVIRONMENTMAPPING));
            if (m_environment != nullptr) {
                m_savedOverride = m_environment->Override();
                m_environment->SetOverride(scene->environmentMapB);
            }
        }
        const bool shadows = effects.IsEnabled(EFFECT_SUNLIGHT_SHADOWS);
        if (shadows) {
            m_shadows = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
            if (m_shadows != nullptr && !m_shadows->SettingsStack().empty()) {
                SunShadowSettings one = m_shadows->SettingsStack().back();
                one.cascadeCount = 1;
                one.depthBiases[0] = ModelSpriteLighting::Get().shadowDepthOffset;
                one.fitModes[0] = 1;
                m_shadows->PushSettings(one);
            } else {
                m_shadows = nullptr;
            }
        }
        const bool ao = ssaoTarget != nullptr;
        if (ao) {
            m_savedLevel = renderer.ambientOcclusionLevel;
            m_savedMode = SsaoMode.load(std::memory_order_relaxed);
            const int32_t level = SSAOBlock::GetMaxQuality();
            renderer.ambientOcclusionLevel = level;
            SsaoMode.store(uint32_t(level), std::memory_order_relaxed);
            m_savedTarget = renderer.SsaoTarget();
            m_savedPassTarget = renderer.AmbientOcclusionPass().ssaoTarget;
            renderer.SsaoTarget() = ssaoTarget;
            renderer.AmbientOcclusionPass().ssaoTarget = ssaoTarget;
            renderer.ShowSsaoImage(ssaoTarget);
            // The pre-pass draws the sprite's normals and depth, the occlusion pass reads them.
            m_savedPrePassTarget = renderer.GeometryOcclusionPass()->depthTarget;
            m_savedNormalDepth = renderer.AmbientOcclusionPass().normalDepthTarget;
            renderer.GeometryOcclusionPass()->depthTarget = gbuffer;
            renderer.AmbientOcclusionPass().normalDepthTarget = gbuffer;
            m_ao = true;
        }
        // The world frame decides these for its own view; the sprite's view leaves them as found.
        EffectChangeList frameBits;
        for (uint8_t index : {uint8_t(kFxDepthOnlyGeometryPass), uint8_t(kFxCascadeTextureSelection),
                              uint8_t(kFxDeferredShadows), uint8_t(kFxMsaa), uint8_t(kFxSkyboxTextureVisible),
                              uint8_t(kFxRefraction), uint8_t(kFxTransblurency)}) {
            frameBits.Set(index, effects.IsEnabled(index));
        }
        m_frameBits.emplace(effects, frameBits);
        m_effects.emplace(effects, Effects(ao, shadows, DefaultMaterialFlag4(model)));
    }
    ~SpriteRenderState()
    {
        if (m_shadows != nullptr) m_shadows->PopSettings();
        if (m_environment != nullptr) m_environment->SetOverride(m_savedOverride);
        if (m_ao) {
            m_renderer.ambientOcclusionLevel = m_savedLevel;
            SsaoMode.store(m_savedMode, std::memory_order_relaxed);
            m_renderer.SsaoTarget() = m_savedTarget;
            m_renderer.AmbientOcclusionPass().ssaoTarget = m_savedPassTarget;
            m_renderer.ShowSsaoImage(m_savedTarget);
            m_renderer.GeometryOcclusionPass()->depthTarget = m_savedPrePassTarget;
            m_renderer.AmbientOcclusionPass().normalDepthTarget = m_savedNormalDepth;
        }
        m_effects.reset();
        m_frameBits.reset();
        m_lighting.reset();
    }
    SpriteRenderState(const SpriteRenderState&) = delete;
    SpriteRenderState& operator=(const SpriteRenderState&) = delete;

    // Lit by the sun, the scene's irradiance and environment map, without fog, scattering,
    // reflections, caustics, stippling or transitions.
    static EffectChangeList Effects(bool ao, bool shadows, bool forceOpaque)
    {
        return EffectChangeList{{EFFECT_GLOBAL_ENVIRONMENTMAPPING, true},
                                {EFFECT_SUNLIGHT_DIRECT_LIGHTING, true},
                                {EFFECT_GAMMA_CORRECT_INPUTS, true},
                                {EFFECT_LIGHT_SCATTERING, false},
                                {EFFECT_FOG_DISTANCE, false},
                                {EFFECT_SSAO, ao},
                                {EFFECT_SUNLIGHT_SHADOWS, shadows},
                                {EFFECT_SKYBOX_LIGHT_SCATTERING, false},
                                {EFFECT_IRRADIANCE_LIGHTING, true},
                                {EFFECT_REFLECTION, false},
                                {EFFECT_REFRACTION, false},
                                {EFFECT_CAUSTICS, false},
                                {EFFECT_CAUSTICS_OVERWATER, false},
                                {EFFECT_DIFFUSE_LIGHTING, true},
                                {EFFECT_SPECULAR_LIGHTING, true},
                                {EFFECT_VOLUMETRIC_SCATTERING, false},
                                {EFFECT_FORCE_OPAQUE, forceOpaque},
                                {EFFECT_STIPPLE_CLIP_PLANE_FADE, false},
                                {EFFECT_STIPPLE_TRANSPARENCY_CUTOUT, false},
                                {EFFECT_SKYBOX_TEXTURE_VISIBLE, false},
                                {EFFECT_TRANSITIONS, false}};
    }

private:
    SceneRenderer& m_renderer;
    std::optional<ScopedSunlight> m_lighting;
    EnvironmentMapBlend* m_environment = nullptr;
    std::shared_ptr<TextureCube_OGL> m_savedOverride;
    SunlightShadows* m_shadows = nullptr;
    bool m_ao = false;
    int32_t m_savedLevel = 0;
    uint32_t m_savedMode = 0;
    RenderTargetHandle m_savedTarget;
    RenderTargetHandle m_savedPassTarget;
    RenderTargetHandle m_savedPrePassTarget;
    RenderTargetHandle m_savedNormalDepth;
    std::optional<EffectBlockOverride> m_frameBits;
    std::optional<EffectBlockOverride> m_effects;
};

// What the chain holds besides the stack's top record: the world's frame sets exposure values,
// effect flags and bloom settings on the chain itself, and popping the sprite look applies the
// top record over them. Taken before the push and put back after the pop.
class SavedChainState {
public:
    explicit SavedChainState(PostProcessChain& chain)
        : m_chain(chain),
          m_values{chain.m_minBlackLuminance, chain.m_maxWhiteLuminance, chain.m_exposureKey,
                   chain.m_minAutoExposure,   chain.m_maxAutoExposure,   chain.m_exposureSpeed},
          m_adaptationFlag(chain.m_adaptationFlag)
    {
        for (const PostEffectHandle& effect : chain.Effects()) {
            m_enabled.push_back(effect->m_enabled);
            if (auto* bloom = dynamic_cast<BloomEffect*>(effect.get())) m_bloom = bloom->settings;
        }
    }
    ~SavedChainState()
    {
        PostProcessChain& chain = m_chain;
        ScalarTransition* values[6] = {&chain.m_minBlackLuminance, &chain.m_maxWhiteLuminance, &chain.m_exposureKey,
                                       &chain.m_minAutoExposure,   &chain.m_maxAutoExposure,   &chain.m_exposureSpeed};
        for (size_t i = 0; i < 6; ++i) *values[i] = m_values[i];
        chain.m_adaptationFlag = m_adaptationFlag;
        const std::vector<PostEffectHandle>& effects = chain.Effects();
        for (size_t i = 0; i < effects.size() && i < m_enabled.size(); ++i) {
            effects[i]->m_enabled = m_enabled[i];
            if (auto* bloom = dynamic_cast<BloomEffect*>(effects[i].get())) bloom->ApplySettings(m_bloom);
        }
    }
    SavedChainState(const SavedChainState&) = delete;
    SavedChainState& operator=(const SavedChainState&) = delete;

private:
    PostProcessChain& m_chain;
    ScalarTransition m_values[6];
    uint8_t m_adaptationFlag;
    std::vector<uint8_t> m_enabled;
    PostEffectParams m_bloom;
};

}  // namespace

int32_t ModelComponent::PlayerNameHash(const std::string& name)
{
    uint32_t h = 0;
    for (const char c : name) h = h * 31u + uint32_t(int32_t(static_cast<signed char>(c)));
    return int32_t(h);
}

std::string ModelComponent::TargetName(int32_t width, int32_t height)
{
    char name[48];
    std::snprintf(name, sizeof name, "ModelSprite_%u%u", uint32_t(width), uint32_t(height));
    return name;
}

void ModelComponent::TargetSize(int32_t tw, int32_t th, int32_t& width, int32_t& height)
{
    if (tw <= 512 && th <= 512) {
        width = height = 512;
        return;
    }
    if (tw <= 1024 && th <= 1024) {
        width = height = 1024;
        return;
    }
    auto up = [](int32_t v) {
        int32_t p = 1;
        while (p < v) p <<= 1;
        return p;
    };
    width = up(tw);
    height = up(th);
}

std::shared_ptr<PlayerEntity> ModelComponent::FindPlayer(PlayerUpdateDecoder* players, int32_t id, int32_t param)
{
    if (players == nullptr) return nullptr;
    std::shared_ptr<PlayerEntity> player;
    const std::shared_ptr<PlayerEntity>& local = players->LocalPlayer();
    if (id == -1) {
        player = local;
    } else if (id < -1) {
        player = players->PreviewPlayers().GetOrCreateById(id, false);
    } else if (id < PlayerUpdateDecoder::kSlots) {
        player = players->Get(id);
        if (player && player != local && PlayerNameHash(player->name) != param) player.reset();
    }
    // The placeholder standing in for a missing local player is no player; nor is one whose
    // looks are not known yet.
    if (player == PlaceholderEntity::Get() || (player && !player->appearance)) player.reset();
    return player;
}

void ModelComponent::Draw(ComponentDrawArgs& args)
{
    IComponentServices* services = ComponentServices(client);
    const bool playerKind = objectId == -1 && IsPlayerKind(modelKind);
    std::shared_ptr<PlayerEntity> player;
    if (playerKind) {
        // A missing player, or another one in the slot, draws nothing.
        player = FindPlayer(services != nullptr ? services->ComponentPlayers() : nullptr, modelId, modelParam);
        if (!player) return;
    }
    ObjectIconServices reach;
    const bool canSelect = services != nullptr && services->ComponentIconServices(reach) && reach.renderer != nullptr &&
                           reach.workers != nullptr && reach.definitions != nullptr;
    if (canSelect && playerKind) {
        SelectPlayerModel(*player->appearance, reach);
    } else if (canSelect && rebuildModel != 0) {
        const ArchiveStatus* status = nullptr;
        int64_t key = -1;
        bool selected = true;
        if (objectId != -1 || modelKind == kObjectModel) {
            ObjType* object = LoadedObjectType(reach.definitions, objectId != -1 ? objectId : modelId);
            ObjType* variant = object != nullptr ? object->GetStackVariant(objectId != -1 ? objectCount : kShownStack)
                                                 : nullptr;
            if (variant != nullptr) {
                ObjModelCharacter* look = wornByLocalPlayer != 0 ? reach.appearance : nullptr;
                status = variant->GetModel(reach.renderer, *reach.workers, modelHandles, look);
                key = variant->Id();
            }
        } else if (modelKind == kModelFile) {
            if (modelId == -1) {
                DropBuiltModels();
                selected = false;
            } else {
                status = BuildModelFile(*this, reach.renderer, *reach.workers, *reach.definitions);
                key = modelId;
            }
        } else if (modelKind == kNpcHead || modelKind == kNpcBody) {
            if (NpcType* npc = Npc(reach.definitions, modelId)) {
                status = modelKind == kNpcHead ? npc->GetHeadModel(reach.renderer, *reach.workers, modelHandles,
                                                            modelOverride.get(), nullptr, reach.definitions)
                                        : npc->GetBodyModel(reach.renderer, *reach.workers, modelHandles,
                                                            modelOverride.get(), nullptr, reach.definitions);
                key = modelId;
            }
        } else if (modelKind == kOverridePlaceholder || modelKind == kOverridePlaceholderMarked) {
            selected = false;
            if (services->ComponentHasOverrideRecord(modelId)) {
                ShowPlaceholder(modelId | (modelKind == kOverridePlaceholderMarked ? 0x10000 : 0));
            } else {
                DropBuiltModels();
            }
        } else {
            DropBuiltModels();
            selected = false;
        }
        if (selected && status == ArchiveStatus::Ready) CompleteBuild(key, reach);
    }
    // Without a drawn copy its particle systems go as well.
    if (!drawnModel) emitterRenderables.Clear();
    if (!drawnModel || args.batch == nullptr) return;
    SceneRenderer* renderer = args.renderer != nullptr ? args.renderer : reach.renderer;
    if (renderer == nullptr) return;
    // The sequence steps on the ticks; the poses are evaluated once per rendered frame.
    AdvanceAnimation(reach.tick, *renderer);
    // The model's fade value at the frame clock, then its poses.
    drawnModel->AnimateWithFade(int32_t(renderer->FrameNumber()), uint64_t(FrameClock::NowMs()));
    // The world manager's current scene, as the interface runtime's world view reaches it.
    IWorldViewHost* world = args.runtime != nullptr ? args.runtime->ComponentWorldViewInput() : nullptr;
    RenderSprite(*renderer, *args.batch, args.x, args.y, world != nullptr ? world->CurrentWorldScene() : nullptr);
}

void ModelComponent::CompleteBuild(int64_t key, const ObjectIconServices& reach)
{
    modelHandles.PollResult();
    Model* model = modelHandles.result.get();
    if (model == nullptr && modelHandles.job == nullptr) {
        // Ready without a model: the source has none.
        drawnModel.reset();
        currentAnimation.reset();
        pendingAnimation.reset();
        builtModelKey = key;
        rebuildModel = 0;
        resyncAnimation = 0;
        return;
    }
    if (model == nullptr || model->buildState != ModelBuildState::Renderable || !model->AreMaterialSetsReady()) return;
    if (animationId != -1) {
        // The old picture stays until the sequence is loaded for the new model.
        if (!pendingAnimation) {
            pendingAnimation = ModelBuildRequest::Create(animationId, animationReadyCallback, soundCallback);
        }
        if (key == -1 ||
            !AnimationRequest::Resolve(*pendingAnimation, reach.definitions, reach.workers, key, model, reach.tick)) {
            return;
        }
        // The same sequence carries on from where the replaced copy had got to.
        if (resyncAnimation != 0 && currentAnimation && currentAnimation->Playable() &&
            currentAnimation->sequenceId == pendingAnimation->sequenceId) {
            const SequencePlayer& old = *currentAnimation->state->player;
            pendingAnimation->state->player->PlayFromTick(reach.tick, old.GetElapsedTicks(), old.m_loopCount, 0);
        }
    }
    AdoptDrawnModel(*model, key);
}

void ModelComponent::ShowPlaceholder(int64_t key)
{
    // An empty model is never complete: no animation is resolved for it and it shows no
    // emitters.
    emitterRenderables.Clear();
    AdoptDrawnModel(*CreatePooledModel(), key);
}

void ModelComponent::AdoptDrawnModel(const Model& model, int64_t key)
{
    rebuildModel = 0;
    resyncAnimation = 0;
    builtModelKey = key;
    drawnModel = CreatePooledModelCopy(model, ModelCopyMode::Shared);
    currentAnimation = std::move(pendingAnimation);
    pendingAnimation.reset();
    modelHandles = AssetRequestHandle{};
}

void ModelComponent::AdvanceAnimation(int32_t tick, SceneRenderer& renderer)
{
    if (!drawnModel) return;
    Animator* posed = nullptr;
    if (currentAnimation && currentAnimation->Playable()) {
        if (!animator) animator = std::make_unique<Animator>();
        SequenceState& state = *currentAnimation->state;
        SequenceFrameLoader::EvictStale(*state.sequence);
        SequencePlayer& player = *state.player;
        // Loop mode 1 never counts its loops, so its frame sounds play on every pass.
        if (state.sequence->opcode9Mode == 1) player.m_loopCount = 0;
        player.AdvanceToTick(tick);
        if (player.m_loopCount == 0) TriggerSequenceFrameSounds(state);
        if (currentAnimation->restartPending || player.m_finished) currentAnimation->Restart(tick);
        player.WriteToAnimator(*animator, 0);
        drawnModel->SetPartOverride(animator.get());
        posed = animator.get();
    }
    // The emitters follow the model as the sprite's view places it.
    if (drawnModel->emitterPoints.empty()) {
        emitterRenderables.Clear();
    } else {
        drawnModel->UpdateEmitters(renderer.Particles(), emitterRenderables, PlacementMatrix(), posed, nullptr,
                                   false);
    }
}

void ModelComponent::RestartAnimation(int32_t tick)
{
    AnimationRequest* request = pendingAnimation ? pendingAnimation.get() : currentAnimation.get();
    if (request == nullptr) return;
    StopAllSounds();
    request->Restart(tick);
}

void ModelComponent::SelectPlayerModel(CharacterAppearanceModel& look, const ObjectIconServices& reach)
{
    SceneRenderer& renderer = *reach.renderer;
    AssetWorkerPool& workers = *reach.workers;
    // Asked every frame: a newly merged body (another serial) or a newer appearance builds again.
    AssetRequestHandle body;
    if (look.GetBodyModel(true, renderer, workers, body) != ArchiveStatus::Ready) return;
    body.PollResult();
    if (!body.result) return;
    const int64_t key = modelKind == kPlayerHeadParts
                            ? int64_t(int32_t(uint32_t(modelParam) << 16 | uint32_t(body.result->serial)))
                            : int64_t(body.result->serial);
    if (key != builtModelKey) {
        DropBuiltModels();
        rebuildModel = 1;
        resyncAnimation = 1;
        builtModelKey = key;
    }
    if (modelKind == kPlayerHeadParts) {
        // A head of three kit parts in the player's colours, built while a rebuild is asked.
        if (rebuildModel == 0) return;
        const std::vector<CharacterAppearanceModel::Slot> parts{
            {modelId >> 16, -1}, {modelId & 0xFFFF, -1}, {modelParam, -1}};
        if (look.GetHeadModel(true, renderer, workers, modelHandles, parts) != ArchiveStatus::Ready) return;
        CompleteBuild(builtModelKey, reach);
        return;
    }
    AssetRequestHandle shown;
    const ArchiveStatus* status = nullptr;
    if (modelKind == kPlayerBody) {
        // The worn-slot overrides of the sequence shown; without one both go.
        const AnimSequenceType* sequence =
            currentAnimation && currentAnimation->state ? currentAnimation->state->sequence.get() : nullptr;
        if (sequence != nullptr) {
            look.ApplySlotOverrides(sequence->opcode6Id, sequence->opcode7Id);
        } else {
            look.ApplySlotOverrides(-1, -1);
        }
        status = look.GetBodyModel(true, renderer, workers, shown);
    } else {
        status = look.GetHeadModel(true, renderer, workers, shown);
    }
    if (status != ArchiveStatus::Ready) return;
    shown.PollResult();
    if (!shown.result) return;
    if (look.GetLastChangeTime() > appearanceVersion) {
        appearanceVersion = look.GetLastChangeTime();
        rebuildModel = 1;
    }
    if (rebuildModel == 0) return;
    modelHandles = shown;
    CompleteBuild(builtModelKey, reach);
}

Matrix4x4 ModelComponent::PlacementMatrix() const
{
    if (placement3d) {
        return RotateZ(TurnAngle(roll)) * RotateY(TurnAngle(yaw)) * RotateX(TurnAngle(pitch)) *
               Translate(float(offsetX), float(offsetY), float(offsetZ));
    }
    // An object stands on its middle.
    const int32_t halfHeight = objectId != -1 && drawnModel ? int32_t(drawnModel->bounds.max.y) >> 1 : 0;
    return RotateZ(TurnAngle(roll * 8)) * RotateY(TurnAngle(yaw * 8)) *
           Translate(float(viewOffsetX * 4), -float(halfHeight + viewOffsetY * 4), float(viewOffsetY * 4)) *
           RotateX(TurnAngle(pitch * 8)) * Translate(0.0f, 0.0f, float(zoom * 4));
}

bool ModelComponent::RenderSprite(SceneRenderer& renderer, Batch2D& batch, int32_t x, int32_t y, WorldScene* scene)
{
    DeferredRenderContext_OGL* context = MainContext();
    if (context == nullptr || !drawnModel) return false;
    // The draw context's queue sets and passes are its renderer's.
    if (drawContext->Renderer() != &renderer) drawContext.emplace(&renderer, kDrawItems, 1);
    Model& model = *drawnModel;
    // The interface's clip rectangle (the batch's target without one).
    const ClipRect savedClip = renderer.Clip();
    int32_t left = savedClip.left, top = savedClip.top, right = savedClip.right, bottom = savedClip.bottom;
    if (left == -1) {
        left = 0;
        top = 0;
        right = batch.TargetWidth();
        bottom = batch.TargetHeight();
    }
    const int32_t w = right - left;
    const int32_t h = bottom - top;
    if (w <= 0 || h <= 0) return false;
    const float s = renderer.UiScale() > 0.0f ? renderer.UiScale() : 1.0f;
    const int32_t tw = RoundHalfAway(s * float(w));
    const int32_t th = RoundHalfAway(s * float(h));
    int32_t W = 0, H = 0;
    TargetSize(tw, th, W, H);

    // Placement.
    const float xScale = referenceWidth > 0 ? float(width) * 512.0f / float(referenceWidth) : 512.0f;
    const float yScale = referenceHeight > 0 ? float(height) * 512.0f / float(referenceHeight) : 512.0f;
    float cx = float((x - left) + width / 2);
    float cy = float((y - top) + height / 2);
    if (!placement3d) {
        cx += float(int32_t(float(offsetX) * xScale) >> 9);
        cy += float(int32_t(float(offsetY) * yScale) >> 9);
    }
    const float workingZoom = float(placement3d ? zoom : zoom * 4);
    const Matrix4x4 m = PlacementMatrix();
    // Depth range around the placed box.
    float minZ = 0.0f, maxZ = 0.0f;
    SpriteDepthRange(model.bounds, m, emitterRenderables, minZ, maxZ);
    float zNear = minZ - float(zoom);
    const float zFar = maxZ + float(zoom);
    Matrix4x4 projection;
    for (float& v : projection.m) v = 0.0f;
    const float fw = float(w), fh = float(h);
    if (!orthographic) {
        // A near plane at or behind the eye would turn the picture inside out.
        zNear = std::max(zNear, 1.0f);
        projection(0, 0) = 2.0f * xScale / fw;
        projection(1, 1) = 2.0f * yScale / fh;
        projection(2, 0) = 2.0f * cx / fw - 1.0f;
        projection(2, 1) = 1.0f - 2.0f * cy / fh;
        projection(2, 2) = (zFar + zNear) / (zFar - zNear);
        projection(2, 3) = 1.0f;
        projection(3, 2) = 2.0f * zFar * zNear / (zNear - zFar);
    } else {
        const float zw = workingZoom != 0.0f ? workingZoom : 1.0f;
        projection(0, 0) = 2.0f * xScale / (zw * fw);
        projection(1, 1) = 2.0f * yScale / (zw * fh);
        projection(3, 0) = 2.0f * cx / fw - 1.0f;
        projection(3, 1) = 1.0f - 2.0f * cy / fh;
        projection(2, 2) = 2.0f / (zFar - zNear);
        projection(3, 2) = -(zFar + zNear) / (zFar - zNear);
        projection(3, 3) = 1.0f;
    }

    // The box is the built pose's; an animated pose may reach past it, so while a sequence
    // plays the box grows by half its size on every side. Particles may go anywhere: with
    // emitters the chain takes the whole render.
    AABB reach = model.bounds;
    if (currentAnimation && !reach.IsEmpty()) {
        const Vector3 half{(reach.max.x - reach.min.x) * 0.5f, (reach.max.y - reach.min.y) * 0.5f,
                           (reach.max.z - reach.min.z) * 0.5f};
        reach = AABB(Vector3{reach.min.x - half.x, reach.min.y - half.y, reach.min.z - half.z},
                     Vector3{reach.max.x + half.x, reach.max.y + half.y, reach.max.z + half.z});
    }
    const PixelRect region =
        emitterRenderables.Empty() ? Footprint(reach, m, projection, tw, th) : PixelRect{0, 0, tw, th};
    batch.Flush();
    // The interface's scissor, states, viewport and target come back in that order on return,
    // after the pooled targets below are given back.
    ScopedRenderTargetAndViewport savedTarget(*context);
    ScopedRenderState savedStates(*context);
    ScopedScissor savedScissor(*context);
    TextureDesc colour;
    colour.width = W;
    colour.height = H;
    colour.format = kColourFormat;
    TextureDesc depth = colour;
    depth.format = kDepthFormat;
    RenderTargetManager& targets = renderer.RenderTargets();
    EffectBlockSet& effects = renderer.EffectBlocks();
    const bool ao = AmbientOcclusionActive(effects);
    // The occlusion pass reads its normals and depth over the whole target: with occlusion the
    // render covers the target and the projection puts the picture into its tw x th corner.
    Matrix4x4 sceneProjection = projection;
    WorldViewport viewport{0, 0, tw, th, 0.0f, 1.0f};
    if (ao) {
        const float sx = float(tw) / float(W), sy = float(th) / float(H);
        Matrix4x4 corner = Matrix4x4::Identity();
        corner(0, 0) = sx;
        corner(1, 1) = sy;
        corner(3, 0) = sx - 1.0f;
        corner(3, 1) = sy - 1.0f;
        sceneProjection = projection * corner;
        viewport.width = W;
        viewport.height = H;
    }
    // The renderer's one sprite target: made again, empty, for another size; without ambient
    // occlusion it needs a depth of its own (one made for occlusion has none).
    RenderTargetHandle& shared = renderer.ModelSpriteTarget();
    {
        const Texture_OGL* held = shared && shared->GetColourCount() > 0 ? shared->GetColourTexture(0) : nullptr;
        const bool ownDepth = shared && (shared->m_ownedDepthTexture != nullptr || shared->m_ownsRenderbuffers);
        if (held == nullptr || held->GetDesc().width != W || held->GetDesc().height != H || (!ao && !ownDepth)) {
            if (shared) shared->ReleaseGLObjects();
            shared = MakeSharedRenderTarget();
        }
    }
    const auto createShared = [&] {
        if (shared->GetFramebuffer() != 0) return true;
        return bool(shared->Create(TargetName(W, H).c_str(), kGlTexture2D, &colour, 1, ao ? nullptr : &depth, 0));
    };
    RenderTargetHandle resolve, gbuffer, ssao;
    // The pre-pass's depth goes back with its target; the sprite target keeps its own.
    const auto giveBackDepth = [&] {
        const Texture_OGL* borrowed = gbuffer ? gbuffer->GetDepthTexture() : nullptr;
        if (borrowed != nullptr && shared->GetDepthTexture() == borrowed) {
            shared->SetDepthTexture(shared->m_ownedDepthTexture.get());
        }
    };
    // The pooled targets back to the pool, their contents dropped.
    const auto releasePooled = [&] {
        giveBackDepth();
        RenderTargetHandle pooled[3] = {std::move(resolve), std::move(ssao), std::move(gbuffer)};
        ReleaseModelSpriteTargets(pooled, targets);
    };
    const auto refuse = [&] {
        releasePooled();
        renderer.Clip() = savedClip;
        return false;
    };
    const SamplerState& clampSampler = GetDefaultRenderStatesOrCreate().m_defaultSampler;
    if (ao) {
        gbuffer = targets.Acquire(GBufferTargetName(W, H).c_str(), kGlTexture2D, &colour, 1, &depth, 0);
        if (!gbuffer || gbuffer->GetColourTexture(0) == nullptr || gbuffer->GetDepthTexture() == nullptr) {
            return refuse();
        }
        ApplyTextureSampler(*gbuffer->GetColourTexture(0), clampSampler);
        ApplyTextureSampler(*gbuffer->GetDepthTexture(), clampSampler);
        if (!createShared() || shared->GetColourTexture(0) == nullptr) return refuse();
        // The occlusion pre-pass's depth is the sprite target's depth.
        shared->SetDepthTexture(gbuffer->GetDepthTexture());
        const RenderDevice_OGL* device = GetRenderDevice();
        TextureDesc ssaoColour = colour;
        ssaoColour.format = device != nullptr && device->m_renderableFormat24 ? SceneRenderer::kFormatR8
                                                                               : SceneRenderer::kFormatRGB565;
        ssao = targets.Acquire(SsaoTargetName(W, H).c_str(), kGlTexture2D, &ssaoColour, 1, nullptr, 0);
        if (!ssao || ssao->GetColourTexture(0) == nullptr) return refuse();
        ApplyTextureSampler(*ssao->GetColourTexture(0), clampSampler);
        // Unoccluded until the occlusion pass writes it.
        context->ClearRenderTargetColour(ssao.get(), 1.0f, 1.0f, 1.0f, 1.0f);
    } else if (!createShared() || shared->GetColourTexture(0) == nullptr) {
        return refuse();
    }
    RenderTarget_OGL& target = *shared;
    // The sprite's own look over the chain, taken before the render (which reads none of the
    // chain's settings): whether it changes the picture decides what the render must clear.
    const SavedChainState chainState(renderer.PostChain());
    EnvironmentSettingsStack& stack = renderer.EnvironmentStack();
    const bool pushed = stack.Count() > 0;
    if (pushed) stack.Push(SpriteLook(stack.Top(), ModelSpriteLighting::Get()));
    const bool post = ChainChangesPicture(renderer.PostChain()) && !region.Empty();
    // Through the chain only the region is read from the render, and only what the chain writes
    // of its output is shown: the render clears the region alone, the output is cleared where
    // the chain writes and the quad covers that part. Outside it the whole-target work left
    // clear texels, which the quad's alpha blend leaves as the interface drew it, so the picture
    // is the same. One texel per pixel only (no interface scale), so that the quad's part
    // samples the texels the whole quad did; occlusion reads the whole render.
    const bool regionOnly = post && !ao && tw == w && th == h;
    if (regionOnly) {
        viewport.clearX = region.x;
        viewport.clearY = region.y;
        viewport.clearWidth = region.width;
        viewport.clearHeight = region.height;
    }
    std::optional<SpriteRenderState> state;
    state.emplace(renderer, model, scene, ssao, gbuffer);
    {
        model.localTransform = Matrix4x4::Identity();
        model.SetWorldTransform(m);
        ViewCamera camera;
        camera.view = Matrix4x4::Identity();
        camera.projection = sceneProjection;
        camera.viewProjection = sceneProjection;
        camera.nearClip = zNear;
        camera.farClip = zFar;
        modelSubmitter.Add(&model);
        SceneQueueSet* sets[2] = {&drawContext->QueueSet1(), &drawContext->QueueSet2()};
        for (SceneQueueSet* set : sets) {
            set->AddRenderable(&modelSubmitter);
            for (size_t i = 0; i < emitterRenderables.Size(); ++i) set->AddSecondaryRenderable(emitterRenderables[i]);
        }
        static const std::vector<std::shared_ptr<PointLightEntity>> kNoLights;
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Programs still building are waited for: a sprite drawn once would otherwise stay blank.
        const int32_t flags = kWorldRenderKeepPassResources | kWorldRenderNoOcclusionDepth | kWorldRenderNoHighlight |
                              int32_t(kRenderViewWaitForPrograms);
        WorldScene::Render(*drawContext, &target, gbuffer, nullptr, int32_t(renderer.FrameNumber()), 0, effects,
                           nullptr, &kNoLights, sceneFlag ? 1 : 0, camera, viewport, clear, kClearColour, flags);
        for (SceneQueueSet* set : sets) {
            set->RemoveRenderable(&modelSubmitter);
            for (size_t i = 0; i < emitterRenderables.Size(); ++i) {
                set->RemoveSecondaryRenderable(emitterRenderables[i]);
            }
            set->Clear();
        }
        drawContext->Frame().visible.clear();
        drawContext->Frame().secondVisible.clear();
        modelSubmitter.Clear();
    }
    // The look's chain from the render into the resolve target; skipped when the chain would
    // hand the picture back unchanged or nothing was drawn.
    if (post) {
        resolve = targets.Acquire(ResolveTargetName(W, H).c_str(), kGlTexture2D, &colour, 1, nullptr, 0);
        const bool ready = resolve && resolve->GetColourTexture(0) != nullptr &&
                           PostProcess(renderer, *context, target, *resolve, region, !regionOnly);
        if (!ready) {
            if (pushed) stack.Pop();
            state.reset();
            target.InvalidateContents();
            return refuse();
        }
    }
    if (pushed) stack.Pop();
    state.reset();
    // The picture into the clip rectangle: the rows bottom first, cut to tw x th.
    renderer.Clip() = savedClip;
    batch.Flush();
    target.KeepAliveForFrame();
    Model::KeepAliveForFrame(drawnModel);
    const Texture_OGL* texture = resolve ? resolve->GetColourTexture(0) : target.GetColourTexture(0);
    if (!regionOnly) {
        batch.DrawQuad(left, top, left + w, top + h, 0xFFFFFFFFu, 0.0f, float(th) / float(H), float(tw) / float(W), 0.0f,
                       texture, false);
    } else if (const PixelRect shown = ChainOutputRect(region, tw, th); !shown.Empty()) {
        // The part the chain wrote, texel for pixel: texel rows bottom first, so texel row r
        // is the picture's row th - 1 - r.
        batch.DrawQuad(left + shown.x, top + (th - shown.y - shown.height), left + shown.x + shown.width,
                       top + (th - shown.y), 0xFFFFFFFFu, float(shown.x) / float(W),
                       float(shown.y + shown.height) / float(H), float(shown.x + shown.width) / float(W),
                       float(shown.y) / float(H), texture, false);
    }
    batch.Flush();
    batch.OnTextureReleased(texture);
    // Nothing needs the sprite target's picture once the quad is drawn.
    target.InvalidateContents();
    releasePooled();
    return true;
}

std::string ModelComponent::GBufferTargetName(int32_t width, int32_t height)
{
    char name[56];
    std::snprintf(name, sizeof name, "ModelSpriteGBuffer_%u%u", uint32_t(width), uint32_t(height));
    return name;
}

std::string ModelComponent::SsaoTargetName(int32_t width, int32_t height)
{
    char name[56];
    std::snprintf(name, sizeof name, "ModelSpriteSSAO_%u%u", uint32_t(width), uint32_t(height));
    return name;
}

bool ModelComponent::AmbientOcclusionActive(const EffectBlockSet& effects)
{
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr || !device->m_hasDepthTextures) return false;
    return effects.IsEnabled(EFFECT_SSAO) || effects.IsEnabled(EFFECT_HBAO) || effects.IsEnabled(EFFECT_HBAO_PLUS);
}

EffectChangeList ModelComponent::SpriteEffects(bool ambientOcclusion, bool sunShadows, bool forceOpaque)
{
    return SpriteRenderState::Effects(ambientOcclusion, sunShadows, forceOpaque);
}

std::string ModelComponent::ResolveTargetName(int32_t width, int32_t height)
{
    char name[56];
    std::snprintf(name, sizeof name, "ModelSpriteResolve_%u%u", uint32_t(width), uint32_t(height));
    return name;
}

EnvironmentSettings ModelComponent::SpriteLook(const EnvironmentSettings& top, const ModelSpriteLighting& lighting)
{
    EnvironmentSettings look = top;
    // Exposure key and the auto-exposure range, held without a transition.
    for (size_t i = 0; i < 3; ++i) {
        ScalarTransition& value = look.chain.values[2 + i];
        value.endTime = 0;
        value.targetValue = {lighting.postValues[i]};
    }
    look.bloom.outputSRGB = 1;
    look.bloom.colourCorrection = 0;
    // No eye adaptation: a fixed bloom scale instead.
    look.bloom.bloom = 0;
    look.bloom.environmentInteger = 2;
    look.bloom.bloomScale.current = lighting.postValues[3];
    look.bloom.bloomScale.transition.endTime = 0;
    look.bloom.bloomScale.transition.targetValue = {lighting.postValues[3]};
    look.bloom.toneMapping = 0;
    look.fxaa.enabled = 1;
    look.equirectangular.enabled = 0;
    look.depthOfField.enabled = 0;
    return look;
}

void ModelComponent::SpriteDepthRange(const AABB& box, const Matrix4x4& placement, const ModelEmitterList& emitters,
                                      float& minZ, float& maxZ)
{
    ViewDepthRange(box, placement, minZ, maxZ);
    for (size_t i = 0; i < emitters.Size(); ++i) {
        const ParticleSystem* system = emitters[i];
        if (system == nullptr || system->particleCount <= 0) continue;
        const float* lo = system->boundsMin;
        const float* hi = system->boundsMax;
        if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) continue;
        minZ = std::min(minZ, lo[2]);
        maxZ = std::max(maxZ, hi[2]);
    }
}

ModelComponent::PixelRect ModelComponent::Footprint(const AABB& box, const Matrix4x4& placement,
                                                    const Matrix4x4& projection, int32_t tw, int32_t th)
{
    PixelRect whole{0, 0, tw, th};
    if (tw <= 0 || th <= 0) return PixelRect{};
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    const Matrix4x4 toClip = placement * projection;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[4] = {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z, 1.0f};
        float c[4];
        for (int j = 0; j < 4; ++j) {
            c[j] = p[0] * toClip(0, j) + p[1] * toClip(1, j) + p[2] * toClip(2, j) + p[3] * toClip(3, j);
        }
        // A corner at or behind the eye has no place on the picture.
        if (!(c[3] > 1e-6f)) return whole;
        const float px = (c[0] / c[3] + 1.0f) * 0.5f * float(tw);
        const float py = (c[1] / c[3] + 1.0f) * 0.5f * float(th);
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        y0 = std::min(y0, py);
        y1 = std::max(y1, py);
    }
    if (!(x1 >= x0 && y1 >= y0)) return whole;
    const float lo = -float(kPostMargin), hiX = float(tw + kPostMargin), hiY = float(th + kPostMargin);
    const int32_t left = int32_t(std::floor(std::clamp(x0, lo, hiX))) - kPostMargin;
    const int32_t bottom = int32_t(std::floor(std::clamp(y0, lo, hiY))) - kPostMargin;
    const int32_t right = int32_t(std::ceil(std::clamp(x1, lo, hiX))) + kPostMargin;
    const int32_t top = int32_t(std::ceil(std::clamp(y1, lo, hiY))) + kPostMargin;
    PixelRect r;
    r.x = std::max(left, 0);
    r.y = std::max(bottom, 0);
    r.width = std::min(right, tw) - r.x;
    r.height = std::min(top, th) - r.y;
    if (r.Empty()) return PixelRect{};
    return r;
}

bool ModelComponent::ChainChangesPicture(const PostProcessChain& chain)
{
    // An effect's IsEnabled already requires its switch.
    for (const PostEffectHandle& effect : chain.Effects()) {
        if (effect->IsEnabled()) return true;
    }
    return false;
}

void ModelComponent::RegionTargetSize(const PixelRect& region, int32_t& width, int32_t& height)
{
    auto up = [](int32_t v) {
        int32_t p = 16;
        while (p < v) p <<= 1;
        return p;
    };
    width = up(region.width);
    height = up(region.height);
}

ModelComponent::PixelRect ModelComponent::ChainOutputRect(const PixelRect& region, int32_t width, int32_t height)
{
    int32_t w = 0, h = 0;
    RegionTargetSize(region, w, h);
    PixelRect r{region.x, region.y, std::min(w, width - region.x), std::min(h, height - region.y)};
    return r.Empty() ? PixelRect{} : r;
}

bool ModelComponent::PostProcess(SceneRenderer& renderer, DeferredRenderContext_OGL& context,
                                 RenderTarget_OGL& source, RenderTarget_OGL& output, const PixelRect& region,
                                 bool wholeOutput)
{
    // The region's copy, its spare texels clear so that the filters meet the same empty
    // surround as on the whole render.
    TextureDesc desc;
    RegionTargetSize(region, desc.width, desc.height);
    desc.format = kColourFormat;
    char name[56];
    std::snprintf(name, sizeof name, "ModelSpriteRegion_%u%u", uint32_t(desc.width), uint32_t(desc.height));
    RenderTargetManager& targets = renderer.RenderTargets();
    RenderTargetHandle copy = targets.Acquire(name, kGlTexture2D, &desc, 1, nullptr, 0);
    if (!copy || copy->GetColourTexture(0) == nullptr) {
        if (copy) targets.Release(copy);
        return false;
    }
    context.ClearRenderTargetColour(copy.get(), 0.0f, 0.0f, 0.0f, 0.0f);
    const Texture_OGL* outputColour = output.GetColourTexture(0);
    const PixelRect written = outputColour != nullptr
                                  ? ChainOutputRect(region, outputColour->GetDesc().width, outputColour->GetDesc().height)
                                  : PixelRect{};
    if (wholeOutput || written.Empty()) {
        context.ClearRenderTargetColour(&output, 0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        context.SetRenderTarget(&output);
        context.SetScissor(true, written.x, written.y, written.width, written.height);
        context.ClearRenderTargetColour(&output, 0.0f, 0.0f, 0.0f, 0.0f);
        context.SetScissor(false, 0, 0, outputColour->GetDesc().width, outputColour->GetDesc().height);
    }
    context.SetRenderTarget(&source);
    context.CopyTextureRegion(copy->GetColourTexture(0), 0, 0, 0, 0, region.x, region.y, region.width, region.height,
                              -1);
    context.SetRenderTarget(nullptr);
    // The last pass writes the copy back where the region was.
    renderer.PostChain().Apply(context, &output, copy->GetColourTexture(0), nullptr,
                               Viewport{region.x, region.y, desc.width, desc.height, 0.0f, 1.0f}, 0.0f,
                               PostViewRecord{}, 2);
    copy->KeepAliveForFrame();
    copy->InvalidateContents();
    targets.Release(copy);
    return true;
}
}  // namespace mrv
