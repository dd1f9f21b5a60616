// The environment at the camera: the parameters of the focus square at the camera, and the
// timed changes of the renderer's sunlight, fog and scattering blocks towards them.
#include <cmath>

#include "client/config/DefinitionManager.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/scene/world/EnvironmentOverride.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/SimpleScattering.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr float kGamma = 2.2f;
constexpr float kDefaultLightColourTolerance = 0.002f;

template <typename Block>
Block* ActiveBlock(EffectBlockSet& effects, uint8_t index)
{
    return effects.ActiveMask().Test(index) ? dynamic_cast<Block*>(&effects.GetBlock(index)) : nullptr;
}

// Packed RGBA, red in the top byte: each channel / 255, red, green and blue raised to 2.2 when
// the inputs are gamma corrected.
std::array<float, 4> UnpackColour(int32_t packed, bool gamma)
{
    const auto bits = uint32_t(packed);
    std::array<float, 4> rgba{float(bits >> 24 & 0xFF) / 255.0f, float(bits >> 16 & 0xFF) / 255.0f,
                              float(bits >> 8 & 0xFF) / 255.0f, float(bits & 0xFF) / 255.0f};
    if (gamma) {
        for (size_t i = 0; i < 3; ++i) rgba[i] = std::pow(rgba[i], kGamma);
    }
    return rgba;
}

// The fog's far distance: range value A when it lies in (0, view distance], else the view
// distance; the near one from FogRange. Both in world units.
std::pair<float, float> FogDistances(const EnvironmentParameters& parameters, float viewDistance)
{
    const float rangeA = parameters.rangeValues[0];
    const float far = rangeA > 0.0f && rangeA <= viewDistance ? rangeA : viewDistance;
    return FogRange(parameters.integerA, far);
}

// The fog block takes its distances in 1/256 units.
void SetFogDistances(DistanceFog& fog, const EnvironmentParameters& parameters, float viewDistance, int64_t duration,
                     uint64_t now)
{
    constexpr float kFogUnits = 256.0f;
    const auto [nearDistance, farDistance] = FogDistances(parameters, viewDistance);
    fog.SetDistances(nearDistance * kFogUnits, farDistance * kFogUnits, duration, now);
}

const EnvironmentParameters& DefaultParameters()
{
    static const EnvironmentParameters defaults;
    return defaults;
}

// The parameters under an active override: the sun, fog and sky values, vector B and the pairs
// from the found parameters, the scattering, curve and post values from the defaults, then the
// override's rows on top.
std::shared_ptr<const EnvironmentParameters> WithOverride(const EnvironmentParameters& found,
                                                          const EnvironmentOverride& override)
{
    auto p = std::make_shared<EnvironmentParameters>(found);
    const EnvironmentParameters& d = DefaultParameters();
    p->lightColours = d.lightColours;
    p->lightValues = d.lightValues;
    p->flagB = d.flagB;
    p->curveValues = d.curveValues;
    p->byteColourC = d.byteColourC;
    p->byteColourD = d.byteColourD;
    p->sparePair = d.sparePair;
    p->flagC = d.flagC;
    p->mode = d.mode;
    p->blended = d.blended;
    p->flagD = d.flagD;
    p->ApplyOverrides(OverridesFromRows(override));
    return p;
}

// The post-processing look in force takes the environment's exposure values (blended scalars
// 1-6 and flag D), tone mapping (flag C, mode), bloom values (vector B, z at least 1.1 while y
// is below 0.5) and colour lookup tables (the three pairs).
void SetPostTargets(EnvironmentSettings& post, const EnvironmentParameters& p, int64_t duration, uint64_t now)
{
    for (size_t i = 0; i < post.chain.values.size(); ++i) {
        post.chain.values[i].SetTarget({p.blended[i].value}, duration, now);
    }
    post.chain.adaptationFlag = p.flagD ? 1 : 0;
    post.bloom.toneMapping = p.flagC ? 1 : 0;
    post.bloom.toneMappingOperator = p.mode;
    float bloomScale = p.vectorB[2];
    if (p.vectorB[1] < 0.5f && bloomScale < 1.1f) bloomScale = 1.1f;
    post.bloom.brightnessThreshold.SetTarget(p.vectorB[0], duration, now);
    post.bloom.secondScalar.SetTarget(p.vectorB[1], duration, now);
    post.bloom.bloomScale.SetTarget(bloomScale, duration, now);
    ColourRemapEntries tables;
    for (size_t i = 0; i < tables.size(); ++i) tables[i] = {p.ids[i], p.weights[i]};
    post.bloom.remaps.SetTarget(tables, duration, now);
}

}  // namespace

void WorldScene::UpdateEnvironment(const CameraRecord& camera, float viewDistance)
{
    EffectBlockSet* effects = m_renderer != nullptr ? &m_renderer->EffectBlocks() : nullptr;
    // Transitions start at the frame time whether TRANSITIONS is on or off, so that turning it
    // on shows those still running; the blocks evaluate them at the end of time while it is off.
    const uint64_t now = uint64_t(FrameClock::NowMs());

    std::shared_ptr<const EnvironmentParameters> found;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    if (focusSquare) {
        // The newest record when ready, else the previous one while it stands in; one not
        // ready yet answers Pending.
        const MapSquareEnvironmentRecord* newest = focusSquare->newestEnvironment.get();
        const MapSquareEnvironmentRecord* previous = focusSquare->previousEnvironment.get();
        const MapSquareEnvironmentRecord* record =
            newest != nullptr && (newest->IsReady() || previous == nullptr || !previous->IsReady()) ? newest : previous;
        if (record != nullptr) {
            const int32_t x = int32_t(camera.position.x) - (focusSquare->squareX << kSquareShift);
            const int32_t z = int32_t(camera.position.z) - (focusSquare->squareZ << kSquareShift);
            status = record->GetParametersAt(found, cameraLevel, x, z);
        }
    }

    const bool overrideChanged = environmentOverrideChanged != nullptr && *environmentOverrideChanged;
    const bool force = (environmentDirty != nullptr && *environmentDirty) || overrideChanged;
    if (status == ArchiveStatus::Ready && found && (!targetEnvironment || !(*found == *targetEnvironment) || force)) {
        targetEnvironment = found;
        const EnvironmentOverride* override =
            environmentOverride != nullptr && *environmentOverride ? environmentOverride->get() : nullptr;
        int64_t duration = override != nullptr && force ? int64_t(override->transitionTime) : kEnvironmentChangeMs;
        std::shared_ptr<const EnvironmentParameters> used = found;
        if (override != nullptr && override->active) used = WithOverride(*found, *override);
        if (firstEnvironmentUpdate || !currentEnvironment) duration = 0;
        const EnvironmentParameters& p = *used;
        // Gamma correction is a feature without a block: on while enabled.
        const bool gamma = effects != nullptr && effects->IsEnabled(EFFECT_GAMMA_CORRECT_INPUTS);
        if (effects != nullptr) {
            if (auto* sun = ActiveBlock<Sunlight>(*effects, EFFECT_SUNLIGHT_DIRECT_LIGHTING)) {
                const std::array<float, 4> colour = UnpackColour(p.colourA, gamma);
                const float ambient = (brightnessOffset + 1.0f) * p.scalarA;
                sun->SetDirection({-p.vectorA[0], -p.vectorA[1], -p.vectorA[2]}, duration, now);
                sun->SetSunColour({colour[0] * p.scalarB, colour[1] * p.scalarB, colour[2] * p.scalarB}, duration, now);
                sun->SetAmbientColour({colour[0] * ambient, colour[1] * ambient, colour[2] * ambient}, duration, now);
            }
            if (auto* shadows = ActiveBlock<SunlightShadows>(*effects, EFFECT_SUNLIGHT_SHADOWS)) {
                shadows->SetStrength(p.scalarD, duration, now);
            }
            if (auto* fog = ActiveBlock<DistanceFog>(*effects, EFFECT_FOG_DISTANCE)) {
                fog->m_linear = gamma;
                fog->SetIntensity(0.5f);
                const std::array<float, 4> colour = UnpackColour(p.colourB, gamma);
                fog->SetColour({colour[0], colour[1], colour[2], 255.0f}, duration, now);
                SetFogDistances(*fog, p, viewDistance, duration, now);
                fog->m_angleScale.SetTarget({p.rangeValues[1]}, duration, now);
                fog->m_anglePower.SetTarget({p.rangeValues[2]}, duration, now);
                fog->m_angleOffset.SetTarget({p.rangeValues[3]}, duration, now);
            }
            if (auto* scattering = ActiveBlock<SimpleScattering>(*effects, EFFECT_LIGHT_SCATTERING)) {
                ScatteringParams params;
                std::array<float, 4>* colours[] = {&params.outScattering, &params.inScattering, &params.tint};
                for (size_t c = 0; c < 3; ++c) *colours[c] = p.lightColours[c];
                const std::array<float, 4>& standard = DefaultParameters().lightColours[1];
                bool isDefault = true;
                for (size_t i = 0; i < 3; ++i) {
                    isDefault = isDefault && std::fabs(p.lightColours[1][i] - standard[i]) <= kDefaultLightColourTolerance;
                }
                if (isDefault) {
                    // Half the fog colour stands in for the default in-scattering colour.
                    const DistanceFog* fog = ActiveBlock<DistanceFog>(*effects, EFFECT_FOG_DISTANCE);
                    const std::array<float, 4> fogColour =
                        fog != nullptr ? UnpackColour(p.colourB, gamma) : std::array<float, 4>{};
                    for (size_t i = 0; i < 3; ++i) params.inScattering[i] = fogColour[i] * 0.5f;
                }
                params.parameters = p.lightValues;
                scattering->SetParams(params, duration, now);
            }
            // Held while the effect is off too, so that switching it on shows the square's air.
            if (auto* volumetrics = FindVolumetricScattering(*effects)) {
                volumetrics->SetCurveValues(p.curveValues, duration, now);
            }
        }
        if (m_renderer != nullptr && m_renderer->EnvironmentStack().Count() > 0) {
            const bool timed = effects != nullptr && effects->TransitionsEnabled();
            SetPostTargets(m_renderer->EnvironmentStack().Top(), p, timed ? duration : 0, now);
        }
        // The sky: the request and its duration, taken up below; id -1 fades to no sky.
        if (skyBox) {
            skyBox->SetPending(p.skyBoxId, uint64_t(duration), now);
            if (p.skyBoxId == -1) skyBox->SetCubeTexture(nullptr, uint64_t(duration), now);
        }
        currentEnvironment = std::move(used);
        if (environmentDirty != nullptr) *environmentDirty = false;
        if (irradianceCapture && irradianceCapture->IsOn()) irradianceCapture->InvalidateProbes();
        if (environmentOverrideChanged != nullptr) *environmentOverrideChanged = false;
    } else if (status == ArchiveStatus::Missing && !currentEnvironment) {
        currentEnvironment = std::make_shared<const EnvironmentParameters>();
    }
    if (status == ArchiveStatus::Ready) firstEnvironmentUpdate = false;

    if (!currentEnvironment || effects == nullptr) return;
    if (auto* fog = ActiveBlock<DistanceFog>(*effects, EFFECT_FOG_DISTANCE)) {
        fog->UpdateUniforms();
        fogColour = fog->m_colour.Evaluate(TransitionTime(effects));
    }
    UpdateEnvironmentMap(*effects, now);
    if (skyBox && skyBox->pendingId >= 0) TakePendingSky(now);
    if (auto* sun = ActiveBlock<Sunlight>(*effects, EFFECT_SUNLIGHT_DIRECT_LIGHTING)) sun->UpdateUniforms();
    if (auto* scattering = ActiveBlock<SimpleScattering>(*effects, EFFECT_LIGHT_SCATTERING)) {
        scattering->UpdateUniforms();
    }
}

void WorldScene::UpdateEnvironmentMap(EffectBlockSet& effects, uint64_t now)
{
    auto* blend = ActiveBlock<EnvironmentMapBlend>(effects, EFFECT_GLOBAL_ENVIRONMENTMAPPING);
    if (blend == nullptr || m_renderer == nullptr) return;
    // The defaults' environment pair names the map the scene falls back to first.
    const ShortPairDefaults* ids = m_definitions != nullptr ? m_definitions->Defaults().group1.get() : nullptr;
    const int32_t defaultId = ids != nullptr ? ids->first : -1;
    if (!environmentMapB && defaultId != -1) {
        EnvironmentParameters::RequestMaterialTexture(environmentMapB, *m_renderer, defaultId);
    }
    const int32_t id = currentEnvironment->integerB == -1 ? defaultId : currentEnvironment->integerB;
    blend->SetClearColour(fogColour);
    if (!environmentMapA || id != environmentMapId) {
        // A map still loading is asked for again each frame; the blend keeps showing the map
        // in use until the new one is there.
        environmentMapA.reset();
        environmentMapId = id;
        EnvironmentParameters::RequestMaterialTexture(environmentMapA, *m_renderer, id);
        blend->SetMap(environmentMapA, kEnvironmentChangeMs, now);
    }
    blend->UpdateBlend(now, effects.EnabledMask());
}

bool& WorldScene::SkyModels()
{
    static bool models = false;
    return models;
}

void WorldScene::TakePendingSky(uint64_t now)
{
    if (m_renderer == nullptr || m_definitions == nullptr) return;
    // The sky box record and the model build in flight are cached in the parameters.
    auto& parameters = const_cast<EnvironmentParameters&>(*currentEnvironment);
    const uint64_t duration = skyBox->pendingDuration;
    if (SkyModels()) {
        if (m_workers == nullptr) return;
        std::shared_ptr<Model> model;
        const ArchiveStatus* status = parameters.GetSkyBoxModel(model, *m_renderer, *m_definitions, *m_workers);
        if (status == ArchiveStatus::Pending) return;
        skyBox->SetModel(status == ArchiveStatus::Ready ? model : nullptr, duration, now);
        // A new sky lights the squares differently: measure them again.
        if (status == ArchiveStatus::Ready && irradianceCapture && irradianceCapture->IsOn()) {
            irradianceCapture->InvalidateProbes();
        }
        return;
    }
    std::shared_ptr<TextureCube_OGL> texture;
    const ArchiveStatus* status = parameters.GetSkyBoxTexture(texture, *m_renderer, *m_definitions);
    if (status == ArchiveStatus::Pending) return;
    skyBox->SetCubeTexture(status == ArchiveStatus::Ready ? texture : nullptr, duration, now);
    // Taken: the next frames do not start the fade again.
    skyBox->pendingId = -1;
    skyBox->pendingDuration = 0;
}

void WorldScene::UpdateSkyBoxSlot(SceneRenderer& renderer, int32_t skyBoxId, SkyBox& skyBox,
                                  DefinitionManager& definitions, AssetWorkerPool& pool, uint64_t now)
{
    if (skyBoxId < 0) return;
    // The record resolves again each time; a model build in flight waits in the sky box list
    // between calls.
    EnvironmentParameters request;
    request.skyBoxId = skyBoxId;
    if (!skyBox.models[0]) {
        std::shared_ptr<Model> model;
        if (request.GetSkyBoxModel(model, renderer, definitions, pool) == ArchiveStatus::Ready) {
            skyBox.SetModel(std::move(model), 0, now);
        }
    }
}

void WorldScene::FinishPendingSkyBoxes(SceneRenderer& renderer, DefinitionManager& definitions, AssetWorkerPool& pool,
                                       uint64_t now)
{
    for (const SkyBoxCache::Entry& entry : renderer.SkyBoxes().Entries()) {
        if (entry.skyBox) UpdateSkyBoxSlot(renderer, entry.id, *entry.skyBox, definitions, pool, now);
    }
}

void WorldScene::SetFogViewDistance(int64_t durationMs, float viewDistance)
{
    if (!currentEnvironment || m_renderer == nullptr) return;
    EffectBlockSet& effects = m_renderer->EffectBlocks();
    auto* fog = ActiveBlock<DistanceFog>(effects, EFFECT_FOG_DISTANCE);
    if (fog == nullptr) return;
    SetFogDistances(*fog, *currentEnvironment, viewDistance, durationMs, uint64_t(FrameClock::NowMs()));
    fog->UpdateUniforms();
}

void WorldScene::SetFogDistancesNow(float nearUnits, float farUnits)
{
    if (!currentEnvironment || m_renderer == nullptr) return;
    EffectBlockSet& effects = m_renderer->EffectBlocks();
    auto* fog = ActiveBlock<DistanceFog>(effects, EFFECT_FOG_DISTANCE);
    if (fog == nullptr) return;
    fog->SetDistances(nearUnits, farUnits, 0, uint64_t(FrameClock::NowMs()));
    fog->UpdateUniforms();
}

}  // namespace mrv
