/*
 * Shows a click marker as a tinted ground model with a bobbing icon above it, both faded by the
 * same timed alpha. The owner attaches the node, sets a target and a model, and places the marker;
 * Update then follows the target each time, which recomputes ground height, scale and model
 * transform. Render draws the icon first and then the model. Whether the marker rests on its
 * target or on the terrain is remembered in onTarget, which picks the way the transform is built.
 * Match tells whether a new request is already shown by this marker.
 */
#include "client/scene/entities/MarkerEntity.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntity.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr float kTileUnits = 512.0f;
// Half a tile of 512 units.
constexpr float kItemStackOffset = 256.0f;
constexpr uint8_t kDirtyPosition = 7;
// The marker draws in views that carry the main geometry pass (bit 4 of the pass mask), unless
// the view's render flags keep markers out (0x10).
constexpr uint32_t kMarkerPass = 0x10;
constexpr uint32_t kRenderNoMarkers = 0x10;
constexpr int32_t kKindScenery = 0;
constexpr int32_t kKindSceneryGroup = 12;
// Exclusive bounds in tiles: 3 accepts a marker up to two tiles away on each axis, 1 only the same
// tile.
constexpr int32_t kToleranceTarget = 3;
constexpr int32_t kToleranceGround = 1;
constexpr float kIconRaised = 300.0f;
constexpr float kIconAboveTarget = 150.0f;
constexpr float kIconTallTarget = 1024.0f;
// Also works as a signal: RenderIcon compares the offset with this value to anchor the icon on the
// model's upper corners.
constexpr float kIconOnModelTop = -400.0f;

int64_t NowMs() { return FrameClock::NowMs(); }

// The cast cuts towards zero: 1023 units are tile 1, 1024 are tile 2.
int32_t TileOf(float units) { return int32_t(units / kTileUnits); }

}  // namespace

float TimedValue::Linear(int64_t nowMs) const
{
    // Testing the end first also covers a duration of 0: the target is returned and the division
    // below never sees equal times.
    if (nowMs >= endMs) return targetValue;
    if (nowMs < startMs) return startValue;
    const double ratio = double(nowMs - startMs) / double(endMs - startMs);
    return startValue + (targetValue - startValue) * float(ratio);
}

float TimedValue::Smooth(int64_t nowMs) const
{
    if (nowMs >= endMs) return targetValue;
    if (nowMs < startMs) return startValue;
    const float t = float(double(nowMs - startMs) / double(endMs - startMs));
    // A quarter of the way in, the blend is 0.0625 * 2.5 = 0.156, so the value starts slowly, and
    // it slows down again near the end.
    return startValue + (targetValue - startValue) * (t * t * (3.0f - 2.0f * t));
}

void MarkerTint(int32_t targetKind, float (&rgba)[4])
{
    uint32_t rgb = 0xF0E085;
    if (targetKind == kKindScenery || targetKind == kKindSceneryGroup) {
        rgb = 0x13E8DC;
    } else if (targetKind == kEntityNpc) {
        rgb = 0xF0C800;
    } else if (targetKind == kEntityItemStack) {
        rgb = 0xE0A65A;
    }
    rgba[0] = float(rgb >> 16 & 0xFF) / 255.0f;
    rgba[1] = float(rgb >> 8 & 0xFF) / 255.0f;
    rgba[2] = float(rgb & 0xFF) / 255.0f;
    rgba[3] = 1.0f;
}

// Several kinds share a type: 0, 8, 9 and 12 all answer type 1. Match therefore still looks at the
// kind after the types agree.
int32_t MarkerTargetType(int32_t targetKind)
{
    switch (targetKind) {
        case 0:
        case 8:
        case 9:
        case 12:
            return 1;
        case 1:
            return 3;
        case 2:
            return 4;
        case 3:
            return 2;
        default:
            return 0;
    }
}

float MarkerFootprintScale(const AABB& localBounds)
{
    if (localBounds.IsEmpty()) return 1.0f;
    const float sx = (localBounds.max.x - localBounds.min.x) / kTileUnits;
    const float sz = (localBounds.max.z - localBounds.min.z) / kTileUnits;
    float result = std::max(1.0f, std::min(sx, sz));
    // The size test keeps a flat side out of the division. Bounds of 1024 by 2048 units are 2 by 4
    // tiles: the smaller side gives 2, the ratio of 2 exceeds 1.5, and the result is 2.5.
    if (sx > 0.0f && sz > 0.0f && (sx / sz > 1.5f || sz / sx > 1.5f)) result *= 1.25f;
    return result;
}

MarkerIconRect MarkerIconPlacement(float sx, float sy, const int32_t (&viewport)[4], int32_t w, int32_t h, float bob,
                                   int32_t pixelOffset)
{
    // Worked through for a 32 x 32 image at the centre of an 800 x 600 viewport at (0, 0), with
    // bob 1 and no pixel offset: grow is 1, left 400 - 16 = 384, top 300 - 8 - 16 = 276, right 416
    // and bottom 308.
    const float grow = 0.9f + 0.1f * bob;
    MarkerIconRect rect;
    rect.left = (sx * 0.5f + 0.5f) * float(viewport[2]) + float(viewport[0]) - float(w) * grow / 2.0f;
    rect.top = float(pixelOffset) + float(viewport[1]) + (sy * 0.5f + 0.5f) * float(viewport[3]) - 8.0f * bob -
               float(h) * grow / 2.0f;
    rect.right = rect.left + float(w) * grow;
    rect.bottom = rect.top + float(h) * grow;
    return rect;
}

// Only the level is taken from the position; the marker gets its place from PlaceAt. The bob
// starts halfway and sinks to 0, after which AdvanceBob keeps it going.
MarkerEntity::MarkerEntity(ClientApp* app, SceneNode* n, std::shared_ptr<EntityWorld> s, const MarkerPosition& position)
    : SceneEntity(n, std::move(s), kEntityMarker, position.level), owner(app)
{
    const int64_t now = NowMs();
    alpha.Restart(now, 0.0f, 1.0f, kFadeInMs);
    bob.Restart(now, 0.5f, 0.0f, kBobStartMs);
}

MarkerEntity::~MarkerEntity()
{
    model.reset();
    icon.reset();
    target.reset();
}

void MarkerEntity::StartFadeOut()
{
    if (fadingOut) return;
    fadingOut = true;
    const int64_t now = NowMs();
    // Starts from the alpha of this moment, so a marker replaced 50 ms into its fade-in goes from
    // 0.5 to 0 without a jump. The fadingOut guard keeps a second call from restarting the time.
    alpha.Restart(now, alpha.Linear(now), 0.0f, kFadeOutMs);
}

void MarkerEntity::ScaleFromTarget()
{
    scale = target != nullptr && target->node != nullptr ? MarkerFootprintScale(target->node->GetLocalBounds()) : 1.0f;
}

void MarkerEntity::PlaceAt(float x, float y, float z)
{
    if (node == nullptr) return;
    if (scene == nullptr) {
        node->SetPosition(Vector3(x, y, z));
        return;
    }
    const Vector3 local = node->GetPosition();
    Vector3 at = node->GetWorldPosition();
    // The ground is looked up in world coordinates while x and z are in the node's own frame, so
    // the world position is shifted by the local move in whole units. Going from local 1000 to
    // 1100.6 shifts it by 100.
    at.x += float(int32_t(x - local.x));
    at.z += float(int32_t(z - local.z));
    const GroundHeight ground = GetGroundHeightAt(at, 0);
    // Without ground data the given height is used, with no lift; a later call can still find the
    // ground.
    if (ground.status != ArchiveStatus::Ready) {
        node->SetPosition(Vector3(x, y, z));
        node->MarkDirty(kDirtyPosition);
        return;
    }
    float h = ground.height;
    if (target != nullptr && target->node != nullptr) {
        const float ty = target->node->GetPosition().y;
        const AABB& bounds = target->node->GetLocalBounds();
        const bool hasBounds = !bounds.IsEmpty();
        const float middle = hasBounds ? (bounds.min.y + bounds.max.y) * 0.5f : 0.0f;
        // Ground that covers more than the lower half of the target puts the marker on the
        // target's top. With the target at 100, bounds from 0 to 300 and ground at 280, 280
        // exceeds 100 + 150, so h becomes 400 and the node ends at 425. A target standing above
        // the ground gives its own height instead. Once set, onTarget stays until SetTarget
        // changes the target.
        if (ty <= h && hasBounds && h > ty + middle) {
            h = ty + bounds.max.y;
            onTarget = true;
        } else if (ty > h) {
            h = ty;
            onTarget = true;
        }
    }
    node->SetPosition(Vector3(x, h + kGroundLift, z));
    node->MarkDirty(kDirtyPosition);
    if (model != nullptr) UpdateModelTransform();
}

// Tints by the current target, and SetTarget tints again when a model exists, so the two can be
// called in either order.
void MarkerEntity::SetModel(const Model& source)
{
    model = std::make_shared<Model>(source, ModelCopyMode::Shared);
    MarkerTint(TargetKind(), model->tint);
    model->tint[3] = 1.0f;
    UpdateModelTransform();
}

void MarkerEntity::SetTarget(std::shared_ptr<SceneEntity> newTarget)
{
    // Setting the same target again changes nothing, which keeps onTarget as PlaceAt left it.
    if (newTarget == target) return;
    onTarget = false;
    target = std::move(newTarget);
    if (model != nullptr) MarkerTint(TargetKind(), model->tint);
    ScaleFromTarget();
}

void MarkerEntity::UpdateModelTransform()
{
    if (model == nullptr || node == nullptr) return;
    // On top of a target the node's transform is used unchanged: no alignment to the ground and no
    // footprint scale.
    if (onTarget) {
        model->SetWorldTransform(node->GetWorldTransform());
        return;
    }
    ScaleFromTarget();
    Matrix4x4 transform = Matrix4x4::Scaling(Vector3(scale, scale, scale));
    const Vector3& position = node->GetPosition();
    transform.m[12] = position.x;
    transform.m[13] = position.y;
    transform.m[14] = position.z;
    AlignToGround(scene.get(), GetRenderLevel(), model->bounds, transform, 0);
    // Runs over the first three rows and skips their fourth entries (3, 7 and 11). The translation
    // in 12 to 14 lies beyond the loop, so scaling doesn't move the marker.
    for (int32_t i = 0; i < 12; ++i) {
        if (i % 4 != 3) transform.m[i] *= scale;
    }
    model->SetWorldTransform(transform);
}

// Compares in steps and stops at the first difference: request type, then identity or tile, then
// level, then height. A marker at the right tile but more than kSameHeightUnits from the ground
// there answers kMarkerOtherHeight.
int32_t MarkerEntity::Match(const MarkerPosition& a, const MarkerPosition& b, uint64_t request) const
{
    // A request of 0x0000000500000003 splits into type 3 and id 5.
    const int32_t type = int32_t(uint32_t(request & 0xFFFFFFFFu));
    const uint32_t id = uint32_t(request >> 32);
    const int32_t targetKind = TargetKind();
    if (MarkerTargetType(targetKind) != type) return kMarkerNoMatch;
    // Type 3 is decided by identity alone, on the low 16 bits of the entity reference. Position,
    // level and height don't matter, so a target that has moved still matches.
    if (type == 3) {
        return target != nullptr && (target->GetEntityRef().value & 0xFFFF) == (id & 0xFFFF) ? kMarkerSameSpot
                                                                                              : kMarkerNoMatch;
    }
    // Requests for a target compare tiles with the reference point b, plain ground requests with
    // the clicked point a. The height test at the end uses a for both.
    const MarkerPosition& q = type != 0 ? b : a;
    const int32_t tileX = TileOf(q.x), tileZ = TileOf(q.z);
    const auto* loc = targetKind == kKindScenery ? dynamic_cast<const LocEntity*>(target.get()) : nullptr;
    if (loc != nullptr) {
        // A scenery object's node sits in its cell's frame: its placement tile is the world one.
        if (loc->level != q.level || loc->tileX != tileX || loc->tileZ != tileZ) return kMarkerNoMatch;
    } else if (target != nullptr && (targetKind == kKindSceneryGroup || targetKind == kKindScenery)) {
        const Vector3* at = target->GetPosition();
        if (at == nullptr || target->level != q.level || TileOf(at->x) != tileX || TileOf(at->z) != tileZ) {
            return kMarkerNoMatch;
        }
    } else {
        const int32_t tolerance = target != nullptr ? kToleranceTarget : kToleranceGround;
        const Vector3* own = GetPosition();
        if (own == nullptr) return kMarkerNoMatch;
        if (std::abs(TileOf(own->x) - tileX) >= tolerance || std::abs(TileOf(own->z) - tileZ) >= tolerance) {
            return kMarkerNoMatch;
        }
    }
    if (type != 0 && level != b.level) return kMarkerNoMatch;
    const GroundHeight ground = GetGroundHeightAt(Vector3(a.x, a.y, a.z), 0);
    const float height = node != nullptr ? node->GetPosition().y : 0.0f;
    return std::fabs(ground.height - height) > kSameHeightUnits ? kMarkerOtherHeight : kMarkerSameSpot;
}

void MarkerEntity::Update(uint64_t, int32_t, const Matrix4x4&)
{
    if (node == nullptr) return;
    // A marker left behind by a scene switch joins the current scene.
    if (node->GetParent() == nullptr && currentScene) {
        std::shared_ptr<EntityWorld> current = currentScene();
        if (current != nullptr && current != scene && current->entityRoot != nullptr) {
            scene = std::move(current);
            scene->entityRoot->AddChild(node);
        }
    }
    // Without a model the marker doesn't follow its target.
    if (model == nullptr) return;
    if (target != nullptr && target->node != nullptr) {
        ScaleFromTarget();
        Vector3 at = target->node->GetWorldPosition();
        if (target->kind == kEntityItemStack) {
            at.x += kItemStackOffset;
            at.z += kItemStackOffset;
        }
        PlaceAt(at.x, at.y, at.z);
    } else {
        scale = 1.0f;
    }
    Model::KeepAliveForFrame(model);
}

// The three colour rows are scaled by alpha while the alpha row is left alone; Render passes the
// marker's alpha through the model's fade instead.
void SetMarkerColourTransform(Model& model, float alpha)
{
    ModelColourTransform& t = model.colourTransform;
    for (int32_t i = 0; i < 3; ++i) {
        t.diagonal[i] = alpha;
        for (int32_t j = 0; j < 4; ++j) t.rows[i][j] = model.colourRows[i][j] * alpha;
    }
    t.diagonal[3] = 1.0f;
    for (int32_t j = 0; j < 4; ++j) t.rows[3][j] = model.colourRows[3][j];
}

int32_t MarkerBatchOrigin(int32_t viewOffset, float renderScale)
{
    const float scale = renderScale > 0.0f ? renderScale : 1.0f;
    // An offset of 101 at scale 2 is 50.5 and gives 51; -101 gives -51.
    return int32_t(std::lround(float(viewOffset) / scale));
}

// Past its end Smooth returns exactly the target value, 0 or 1, so the comparisons catch each turn
// even after a long pause between frames. The new leg starts from that value at the current time.
float MarkerEntity::AdvanceBob(int64_t nowMs)
{
    const float value = bob.Smooth(nowMs);
    if (value >= 1.0f) {
        bob.Restart(nowMs, value, 0.0f, kBobCycleMs);
    } else if (value <= 0.0f) {
        bob.Restart(nowMs, value, 1.0f, kBobCycleMs);
    }
    return value;
}

// The raised flag wins over the target. Otherwise a target 200 units high gives 350, and one of
// 1024 or more falls through to the model-top value.
float MarkerEntity::IconAnchorOffset() const
{
    if (iconRaised) return kIconRaised;
    if (target != nullptr && target->node != nullptr) {
        const AABB& bounds = target->node->GetLocalBounds();
        const float height = bounds.IsEmpty() ? 0.0f : bounds.max.y - bounds.min.y;
        if (height < kIconTallTarget) return kIconAboveTarget + height;
    }
    return kIconOnModelTop;
}

void MarkerEntity::RenderIcon(SceneRenderer& renderer, RenderViewDesc& view)
{
    if (icon == nullptr || !icon->IsReady() || view.viewports.Empty()) return;
    const TextureSlotRecord& slot = icon->page->GetSlot(icon->slot);
    const Texture2D_OGL* texture = icon->page->PageTexture().get();
    Batch2D* batch = renderer.GetBatch2D();
    if (texture == nullptr || batch == nullptr || slot.rect.w <= 0 || slot.rect.h <= 0) return;
    const Matrix4x4& viewProjection = view.camera.viewProjection;
    const auto project = [&viewProjection](const Vector3& p, float& sx, float& sy) {
        const Vector4 clip = TransformPoint(p, viewProjection);
        if (clip.w == 0.0f) return false;
        sx = clip.x / clip.w;
        sy = -(clip.y / clip.w);
        return true;
    };
    const float offset = IconAnchorOffset();
    float sx = 0.0f, sy = 0.0f;
    int32_t pixelOffset = 0;
    if (offset == kIconOnModelTop && model != nullptr && !model->bounds.IsEmpty()) {
        // The model's four upper corners: their mean x, their highest point on the screen.
        const AABB& b = model->bounds;
        float sumX = 0.0f, highest = -10000.0f;
        int32_t projected = 0;
        for (const Vector3 corner : {Vector3(b.min.x, b.max.y, b.min.z), Vector3(b.max.x, b.max.y, b.min.z),
                                     Vector3(b.min.x, b.max.y, b.max.z), Vector3(b.max.x, b.max.y, b.max.z)}) {
            float cx = 0.0f, cy = 0.0f;
            // A corner that can't be projected is left out of both the mean and the count; if none
            // is left, the icon isn't drawn.
            if (!project(TransformPointAffine(corner, model->finalTransform), cx, cy)) continue;
            sumX += cx;
            highest = std::max(highest, cy);
            ++projected;
        }
        if (projected == 0) return;
        sx = sumX / float(projected);
        sy = highest;
        pixelOffset = 15;
    } else {
        // The node is read without a null test here; Render has already checked it through
        // IsVisible.
        Vector3 anchor = model != nullptr ? Vector3(model->worldTransform.m[12], model->worldTransform.m[13],
                                                    model->worldTransform.m[14])
                                          : node->GetWorldPosition();
        anchor.y += offset;
        if (!project(anchor, sx, sy)) return;
    }
    // An anchor off the screen ends the draw before AdvanceBob, so the bob isn't advanced while
    // the icon is out of view.
    if (sx < -1.0f || sx > 1.0f || sy < -1.0f || sy > 1.0f) return;
    const int64_t now = NowMs();
    const float bobValue = AdvanceBob(now);
    const Viewport& v = view.viewports[0];
    const int32_t viewport[4] = {v.x, v.y, v.width, v.height};
    const MarkerIconRect rect = MarkerIconPlacement(sx, sy, viewport, slot.rect.w, slot.rect.h, bobValue, pixelOffset);
    const float pageW = float(icon->page->Width()), pageH = float(icon->page->Height());
    const float a = std::clamp(alpha.Linear(now), 0.0f, 1.0f);
    // White with the alpha in the lowest byte; the cast cuts the fraction, so an alpha of 0.5
    // becomes 127.
    const uint32_t colour = 0xFFFFFF00u | uint32_t(a * 255.0f);
    const int32_t originX = batch->OriginX(), originY = batch->OriginY();
    const float renderScale = renderer.RenderScale();
    // The batch belongs to the renderer, so its origin is saved before this call and put back
    // after the quad; otherwise later draws would be shifted by this view's offset.
    batch->SetOrigin(MarkerBatchOrigin(view.offset[0], renderScale), MarkerBatchOrigin(view.offset[1], renderScale));
    batch->DrawQuad(int32_t(rect.left), int32_t(rect.top), int32_t(rect.right), int32_t(rect.bottom), colour,
                    float(slot.rect.x) / pageW, float(slot.rect.y) / pageH, float(slot.rect.x + slot.rect.w) / pageW,
                    float(slot.rect.y + slot.rect.h) / pageH, texture, false);
    batch->SetOrigin(originX, originY);
}

void MarkerEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&, RenderViewDesc& view,
                          EffectBlockSet& effects)
{
    if (!IsVisible() || (view.passMask & kMarkerPass) == 0 || (view.renderFlags & kRenderNoMarkers) != 0) return;
    // Comes before the model test, so the icon can show while the model is still being built.
    RenderIcon(renderer, view);
    if (model != nullptr && model->buildState == ModelBuildState::Renderable) {
        const float a = std::clamp(alpha.Linear(NowMs()), 0.0f, 1.0f);
        SetMarkerColourTransform(*model, a);
        // Under the view's transitions the programs add the model's fade to the vertex alpha: a
        // copy keeps the unset fade (-1), which would take the marker's alpha to 0.
        model->fade = a - 1.0f;
        model->Render(slots, renderer, view, effects, nullptr);
    }
}

bool MarkerEntity::IsVisible() const { return node != nullptr && node->GetParent() != nullptr; }

}  // namespace mrv
