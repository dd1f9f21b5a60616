// What the map-square tests share: the side of a square in world units, the camera straight
// above a square, the water program's fog view, and a job that stays pending, to fill the asset
// pool's list.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "client/assets/AssetJob.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"

namespace mrv::test {

// A map square's side in world units (64 tiles of 512).
inline constexpr float kSquare = 32768.0f;

// Straight above the centre of square (x, z), x to the right and z up the screen, the square
// filling the view; depths 1 to farClip from a camera `height` above the ground.
inline ViewCamera CameraAboveSquare(int32_t x, int32_t z, float height = 10000.0f, float farClip = 20000.0f)
{
    ViewCamera camera;
    const float cx = float(x) * kSquare + kSquare / 2, cz = float(z) * kSquare + kSquare / 2;
    camera.position = {cx, height, cz};
    camera.view = Matrix4x4::Zero();
    camera.view(0, 0) = 1.0f;
    camera.view(2, 1) = 1.0f;
    camera.view(1, 2) = -1.0f;
    camera.view(3, 0) = -cx;
    camera.view(3, 1) = -cz;
    camera.view(3, 2) = height;
    camera.view(3, 3) = 1.0f;
    const float half = kSquare / 2, nearClip = 1.0f;
    camera.projection = Matrix4x4::Zero();
    camera.projection(0, 0) = 1.0f / half;
    camera.projection(1, 1) = 1.0f / half;
    camera.projection(2, 2) = 2.0f / (farClip - nearClip);
    camera.projection(3, 2) = -(farClip + nearClip) / (farClip - nearClip);
    camera.projection(3, 3) = 1.0f;
    camera.viewProjection = camera.view * camera.projection;
    camera.nearClip = nearClip;
    camera.farClip = farClip;
    return camera;
}

// The water program's view for fades: view transforms, vertex colours, WATER_PARAMETERS (87),
// distance fog, sunlight and TRANSITIONS on; a black sun (no sun term) and fog of the colour
// whose band runs from fogStart to twice that, so water nearer than fogStart takes only its fade's
// fog. False when an effect does not come on or a block is missing.
inline bool SetWaterFogView(EffectBlockSet& effects, const std::array<float, 4>& fogColour, float fogStart)
{
    for (uint8_t feature : {uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR), uint8_t(87),
                            uint8_t(EFFECT_FOG_DISTANCE), uint8_t(EFFECT_SUNLIGHT_DIRECT_LIGHTING),
                            uint8_t(EFFECT_TRANSITIONS)}) {
        effects.SetEnabled(feature, true);
        if (!effects.IsEnabled(feature)) return false;
    }
    auto* sun = dynamic_cast<Sunlight*>(&effects.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    auto* fog = dynamic_cast<DistanceFog*>(&effects.GetBlock(EFFECT_FOG_DISTANCE));
    if (sun == nullptr || fog == nullptr) return false;
    sun->SetSunColour({0.0f, 0.0f, 0.0f}, 0, 0);
    fog->SetColour(fogColour, 0, 0);
    fog->SetDistances(fogStart * 256.0f, 2.0f * fogStart * 256.0f, 0, 0);
    fog->UpdateUniforms();
    return true;
}

// A water-kind job whose update answers Pending for ever.
class PendingWaterJob final : public AssetJob {
public:
    explicit PendingWaterJob(int32_t priority) : AssetJob(kMapSquareWaterJobKind, priority) {}
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override { return ArchiveStatus::Pending; }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return nullptr; }
    const void* GetInput() const override { return nullptr; }
};

}  // namespace mrv::test
