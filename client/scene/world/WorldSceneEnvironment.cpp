// The environment at the camera: the parameters of the focus square at the camera, and the
// timed changes of the renderer's sunlight, fog and scattering blocks towards them.
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/SimpleScattering.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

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
// distance; the near one from FogRange.
std::pair<float, float> FogDistances(const EnvironmentParameters& parameters, float viewDistance)
{
    const float rangeA = parameters.rangeValues[0];
    const float far = rangeA > 0.0f && rangeA <= viewDistance ? rangeA : viewDistance;
    return FogRange(parameters.integerA, far);
}

const EnvironmentParameters& DefaultParameters()
{
    static const EnvironmentParameters defaults;
    return defaults;
}

}  // namespace

void WorldScene::UpdateEnvironment(const CameraRecord& camera, float viewDistance)
{
    EffectBlockSet* effects = m_renderer != nullptr ? &m_renderer->EffectBlocks() : nullptr;
    const uint64_t now = TransitionTime(effects);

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

    const bool force = environmentDirty != nullptr && *environmentDirty;
    if (status == ArchiveStatus::Ready && found && (!targetEnvironment || !(*found == *targetEnvironment) || force)) {
        targetEnvironment = found;
        const int64_t duration = firstEnvironmentUpdate || !currentEnvironment ? 0 : kEnvironmentChangeMs;
        const EnvironmentParameters& p = *found;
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
            if (auto* fog = ActiveBlock<DistanceFog>(*effects, EFFECT_FOG_DISTANCE)) {
                fog->m_linear = gamma;
                fog->SetIntensity(0.5f);
                const std::array<float, 4> colour = UnpackColour(p.colourB, gamma);
                fog->SetColour({colour[0], colour[1], colour[2], 255.0f}, duration, now);
                const auto [nearDistance, farDistance] = FogDistances(p, viewDistance);
                fog->SetDistances(nearDistance, farDistance, duration, now);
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
        }
        currentEnvironment = found;
        if (environmentDirty != nullptr) *environmentDirty = false;
        if (irradianceCapture && irradianceCapture->IsOn()) irradianceCapture->RequeueAllSquares();
    } else if (status == ArchiveStatus::Missing && !currentEnvironment) {
        currentEnvironment = std::make_shared<const EnvironmentParameters>();
    }
    if (status == ArchiveStatus::Ready) firstEnvironmentUpdate = false;

    if (!currentEnvironment || effects == nullptr) return;
    if (auto* fog = ActiveBlock<DistanceFog>(*effects, EFFECT_FOG_DISTANCE)) {
        fog->UpdateUniforms();
        fogColour = fog->m_colour.Evaluate(now);
    }
    if (auto* sun = ActiveBlock<Sunlight>(*effects, EFFECT_SUNLIGHT_DIRECT_LIGHTING)) sun->UpdateUniforms();
    if (auto* scattering = ActiveBlock<SimpleScattering>(*effects, EFFECT_LIGHT_SCATTERING)) {
        scattering->UpdateUniforms();
    }
}

void WorldScene::SetFogViewDistance(int64_t durationMs, float viewDistance)
{
    if (!currentEnvironment || m_renderer == nullptr) return;
    EffectBlockSet& effects = m_renderer->EffectBlocks();
    auto* fog = ActiveBlock<DistanceFog>(effects, EFFECT_FOG_DISTANCE);
    if (fog == nullptr) return;
    const auto [nearDistance, farDistance] = FogDistances(*currentEnvironment, viewDistance);
    fog->SetDistances(nearDistance, farDistance, durationMs, TransitionTime(&effects));
    fog->UpdateUniforms();
}

}  // namespace mrv
