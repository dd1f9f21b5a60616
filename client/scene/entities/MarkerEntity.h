// The click marker: a tinted copy of the marker model on the ground and a bobbing icon, placed
// at a ground position or on an entity. It fades in when made and out when replaced; the list
// that keeps it deletes it once its fade reaches 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/renderer/materials/TextureEntry.h"
#include "client/scene/entities/SceneEntity.h"
#include "core/math/Bounds.h"

namespace mrv {

class ClientApp;
class Model;

// A value moving from a start value at a start time to a target value at an end time (frame
// clock, milliseconds).
struct TimedValue {
    int64_t startMs = 0;
    float startValue = 0.0f;
    int64_t endMs = 0;
    float targetValue = 0.0f;

    // The start value before the start, the target from the end on, the straight blend between
    // (its ratio in double precision).
    float Linear(int64_t nowMs) const;
    // The same with the smoothstep blend t * t * (3 - 2 t).
    float Smooth(int64_t nowMs) const;
    void Restart(int64_t nowMs, float from, float to, int64_t durationMs)
    {
        startMs = nowMs;
        startValue = from;
        endMs = nowMs + durationMs;
        targetValue = to;
    }
};

// Where a marker stands: level and world position.
struct MarkerPosition {
    int32_t level = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The tint of a marker on a target of the kind (red, green, blue in 0..1, alpha 1); a kind
// of -1 stands for no target.
void MarkerTint(int32_t targetKind, float (&rgba)[4]);
// The request type a marker on a target of the kind answers (0 without target, -1).
int32_t MarkerTargetType(int32_t targetKind);
// The ground model's scale for a target of these local bounds: the smaller side in tiles, at
// least 1, a quarter more for a footprint longer than 1.5 times its width.
float MarkerFootprintScale(const AABB& localBounds);

// The icon's screen rectangle in pixels.
struct MarkerIconRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};
// Where the icon goes for a projected anchor (sx, sy in -1..1, y downwards) in a viewport
// (x, y, width, height): an image of w x h pixels grown by 0.9 + 0.1 bob, centred on the
// anchor, raised 8 x bob pixels, pixelOffset lower.
MarkerIconRect MarkerIconPlacement(float sx, float sy, const int32_t (&viewport)[4], int32_t w, int32_t h, float bob,
                                   int32_t pixelOffset);

// The 2-D batch's origin for the icon: the view's offset over the render scale, rounded half
// away from zero (a scale of 0 or below counts as 1).
int32_t MarkerBatchOrigin(int32_t viewOffset, float renderScale);

// The model's colour transform for a fade to alpha: the diagonal (alpha, alpha, alpha, 1), the
// three colour rows the model's base rows times alpha, the fourth the base's.
void SetMarkerColourTransform(Model& model, float alpha);

// Match answers.
enum MarkerMatch : int32_t { kMarkerNoMatch = 0, kMarkerOtherHeight = 1, kMarkerSameSpot = 2 };

class MarkerEntity final : public SceneEntity {
public:
    static constexpr int64_t kFadeInMs = 100;
    static constexpr int64_t kFadeOutMs = 200;
    static constexpr int64_t kBobStartMs = 375;
    static constexpr int64_t kBobCycleMs = 750;
    // Above the ground under the marker.
    static constexpr float kGroundLift = 25.0f;
    // Of a request's height against the ground at the request's spot.
    static constexpr float kSameHeightUnits = 1049.0f;

    // Fades in from the frame clock's now; the node is owned, attached by the caller.
    MarkerEntity(ClientApp* owner, SceneNode* node, std::shared_ptr<EntityWorld> scene, const MarkerPosition& position);
    ~MarkerEntity() override;

    // On the ground under (x, z) when it is built there (on top of the target when that is
    // higher), else at (x, y, z) as given.
    void PlaceAt(float x, float y, float z);
    // A shared copy of the model, tinted by the target's kind.
    void SetModel(const Model& source);
    void SetTarget(std::shared_ptr<SceneEntity> newTarget);
    void UpdateModelTransform();
    // From the current alpha to 0 over 200 ms; nothing when already fading out.
    void StartFadeOut();
    // Whether the marker already shows a request: a (the clicked point), b (the reference
    // point for targets), request = target type in the low 32 bits, the id in the high ones.
    int32_t Match(const MarkerPosition& a, const MarkerPosition& b, uint64_t request) const;

    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    bool IsVisible() const override;

    // The bob at now (smoothstep); at either end it turns round for another 750 ms.
    float AdvanceBob(int64_t nowMs);
    // The icon's anchor height above the model or node: 300 raised, 150 above a target lower
    // than 1024, else -400 (the model's top is used instead).
    float IconAnchorOffset() const;

    // The target's kind, -1 without one.
    int32_t TargetKind() const { return target != nullptr ? target->kind : -1; }

    ClientApp* owner;
    // The scene markers join after a scene switch; unset keeps the marker's own.
    std::function<std::shared_ptr<EntityWorld>()> currentScene;
    TimedValue alpha;
    bool fadingOut = false;
    TimedValue bob;
    std::shared_ptr<SceneEntity> target;
    TextureHandle icon;
    bool iconRaised = true;
    std::shared_ptr<Model> model;
    float scale = 1.0f;
    bool onTarget = false;

private:
    void ScaleFromTarget();
    void RenderIcon(SceneRenderer& renderer, RenderViewDesc& view);
};

}  // namespace mrv
