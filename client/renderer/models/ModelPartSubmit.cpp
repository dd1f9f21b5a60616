// Mesh parts into the view's queues: whether a part is drawn, its levels of detail, the queue
// and key of each pass and the draw job that records it.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLightShadowRange.h"
#include "client/renderer/lighting/RenderFade.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/ModelQuerySet.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "core/math/Frustum.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Turns mesh parts into draw jobs in a view's queues. SubmitPart is the way in: it turns away
// parts the view does not want, works out extent, blending and queue once, then goes through the
// view's passes, where a pass that takes the part builds a program key, resolves the program,
// packs a sort key and pushes a job. A key starts as the part's allow mask ANDed with the view's
// mask. Allow masks and lodSelection stay on the part between calls, so stale bits must be
// cleared, and passes that pick no level use the last one picked.
enum Define : uint32_t {
    kSpecularLighting = 23,
    kPointLighting = 25,
    kTextureAlbedoGlobal = 26,
    kDeferredShadows = 27,
    kSunlightShadows = 29,
    kPointLightShadows = 35,
    kTranslucentShadows = 37,
    kLightScattering = 46,
    kVolumetricScattering = 48,
    kViewportMap = 50,
    kPointLightingVertexData = 51,
    kFogDistance = 53,
    kSsao = 97,
    kPointLightShadowsPass = 36,
    kNormalMap = 57,
    kTextureAtlas = 59,
    kHdrScale = 60,
    kTextureAlphaUsage = 61,
    kAlphaEnabled = 62,
    kAnimationVertex = 67,
    kTint = 74,
    kTransitions = 83,
    kModelLod = 84,
    kPauseModelLod = 85,
    kForceLowModelLod = 86,
    kRefraction = 95,
};

enum Program : uint32_t { kLitModel = 0, kModelHighlight = 1, kModelDepth = 2, kSunShadow = 3, kPointShadow = 4 };

constexpr float kFarModel = 50000.0f;
constexpr uint8_t kPartClass = 2;

bool BloomOn(const SceneRenderer& renderer) { return renderer.BloomEnabled(); }

// Rounds to the nearest whole unit, so 12.5 gives 13; zero, negative and NaN depths give 0, which
// also keeps a negative value out of the unsigned cast.
uint32_t DepthField(float depth) { return depth > 0.0f ? uint32_t(std::floor(depth + 0.5f)) : 0u; }

uint8_t FirstPriority(const ModelPart& part)
{
    return part.faceGroups.empty() ? uint8_t(255) : part.faceGroups.front().priority;
}

// Clears as well as sets, because the allow masks live on the part and would carry a bit over from
// an earlier view.
void SetIf(EffectMask& mask, uint32_t define, bool on)
{
    if (on) {
        mask.Set(define);
    } else {
        mask.Clear(define);
    }
}

bool Skinned(const ModelPart& part) { return part.geometry->boneIdCount > 1; }

// Kind flags of a material's own environment cube: DXT1 on an S3TC device, else ETC2 where the
// device has it, uncompressed at texture quality 2; the sRGB form where the device samples it.
uint32_t EnvironmentTextureFlags()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool s3tc = device != nullptr && device->m_hasS3TC;
    const bool etc2 = device != nullptr && device->m_hasETC2;
    const bool plain = TextureQualityLevel() == 2;
    uint32_t flags = s3tc ? (plain ? kTextureFlagRgba8 : kTextureFlagDxt1)
                          : (plain || !etc2 ? kTextureFlagRgba8 : kTextureFlagEtc2);
    if (device != nullptr && device->m_hasSRGB) flags |= kTextureFlagSrgb;
    return flags;
}

// ANIMATION_VERTEX of a key: an opaque part only when skinned, others also for their animator.
bool AnimationVertex(const ModelPart& part, bool opaque) { return opaque ? Skinned(part) : part.IsAnimated(); }

// The depth-pass key words of a part (the allow masks as they are).
void DepthKey(ModelPart& part, ShaderProgramRef& ref, const EffectMask& view, bool blended)
{
    ref.key = ref.allow & view;
    // A part with an opaque material still counts as not opaque while it is blended, so a fading
    // model gets the alpha variant.
    const bool opaque = part.drawState.alphaMode->value == 0 && !blended;
    SetIf(ref.key, kAlphaEnabled, !opaque);
    SetIf(ref.key, kAnimationVertex, AnimationVertex(part, opaque));
}

// The lit passes' lighting, fog, shadow, viewport-map and SSAO defines of allow masks A and B.
void LitFeatures(ModelPart& part, EffectMask& allow, const EffectMask& view, EffectBlockSet& effects,
                 const ModelViewExtent& extent, bool blended, bool refractive)
{
    const uint64_t flags = part.drawState.drawFlags;
    const MapSquareLightGridBlock* grid =
        part.owner != nullptr
            ? MapSquareLightGrids::FindAt(part.owner->worldTransform(3, 0), part.owner->worldTransform(3, 2)).block
            : nullptr;
    const bool lights = view.Test(kPointLighting) && grid != nullptr && !grid->lights.empty();
    SetIf(allow, kPointLighting, lights);
    SetIf(allow, kPointLightingVertexData, lights && (flags & kDrawTilePositions) != 0);

    // Fog is allowed outright with specular lighting or light scattering. Otherwise the box's
    // farthest corner has to lie past the fog's start, so near parts avoid the fog variant. The
    // caller's AND with the view mask still removes the bit when the view has no fog.
    if (view.Test(kSpecularLighting) || view.Test(kLightScattering)) {
        allow.Set(kFogDistance);
    } else if (view.Test(kFogDistance)) {
        const auto* fog = dynamic_cast<const DistanceFog*>(&effects.GetBlock(kFogDistance));
        SetIf(allow, kFogDistance, fog != nullptr && fog->IsPastFogStart(extent.farthestSq));
    } else {
        allow.Clear(kFogDistance);
    }

    // A blended part seen through the scattering's fade takes the scattering and the sun's shadows.
    const bool volumetric = blended && view.Test(kVolumetricScattering) &&
                            !RenderFade::IsVisible(&effects.GetBlock(kVolumetricScattering), effects);
    SetIf(allow, kVolumetricScattering, volumetric);

    // All three start cleared, so a part that fails a test below keeps none from an earlier view.
    for (uint32_t d : {kDeferredShadows, kSunlightShadows, kTranslucentShadows}) allow.Clear(d);
    if ((flags & kDrawReceivesShadows) != 0 && view.Test(kSunlightShadows)) {
        const auto* sun = dynamic_cast<const SunShadowRange*>(&effects.GetBlock(kSunlightShadows));
        // A volumetric part takes the sun's shadows at any depth; others only while their nearest
        // depth is short of the cascades' far distance.
        if (volumetric || (sun != nullptr && extent.depth < sun->CascadeFarDistance())) {
            allow.Set(kSunlightShadows);
            SetIf(allow, kTranslucentShadows, !blended);
            SetIf(allow, kDeferredShadows, view.Test(kDeferredShadows) && !blended && !refractive);
        }
    }
    // Point-light shadows for a receiving part of a point-lit view while some light holds an
    // allocation, nearer than the shadow block's distance.
    allow.Clear(kPointLightShadows);
    if ((flags & kDrawReceivesShadows) != 0 && view.Test(kPointLighting) && view.Test(kPointLightShadows)) {
        const auto* shadows = dynamic_cast<const PointLightShadowRange*>(&effects.GetBlock(kPointLightShadows));
        if (shadows != nullptr && shadows->HasShadowedLights() && extent.depth < shadows->ShadowDistance()) {
            allow.Set(kPointLightShadows);
        }
    }

    const int32_t viewportMap = part.drawState.viewportMapIndex;
    SetIf(allow, kViewportMap, viewportMap != -1);
    // Must follow the fog and scattering choices above, which would otherwise set the bits again.
    // Index -1 means no map, 3 turns the map on, and -2 turns it on and drops fog and both
    // scatterings.
    if (viewportMap < -1) {
        for (uint32_t d : {kFogDistance, kVolumetricScattering, kLightScattering}) allow.Clear(d);
    }
    if (view.Test(kSsao)) SetIf(allow, kSsao, !refractive && !blended);
}

// Whether the box lies wholly outside one of the frustum's planes.
bool OutsideFrustum(const AABB& box, const Frustum& frustum)
{
    for (const Plane& plane : frustum.planes) {
        // Takes the box corner farthest along the plane's normal; if even that one is behind the
        // plane, the whole box is. For the plane x >= 0 and a box from x = -5 to -2 the corner is
        // at -2, so the box is outside. A box that is behind no single plane counts as inside,
        // even when it misses the frustum near an edge.
        const Vector3 far{plane.a >= 0.0f ? box.max.x : box.min.x, plane.b >= 0.0f ? box.max.y : box.min.y,
                          plane.c >= 0.0f ? box.max.z : box.min.z};
        if (plane.Distance(far) < 0.0f) return true;
    }
    return false;
}

}  // namespace

// Settles the normal-map bit in the allow mask, derives the key from it, resolves the program and
// only then packs the sort key, because the key carries the resolved program's id.
// PrepareHighlightDraw also resolves before it packs.
uint64_t ModelPart::PrepareDepthDraw(int32_t sortMode, ShaderProgramRef& ref, SceneRenderer& renderer,
                                     EffectBlockSet& effects, float depth, bool blended, int32_t tag)
{
    const uint64_t layeredOrT2 = kDrawLayeredMaterial | kDrawSingleT2;
    const uint64_t flags = drawState.drawFlags;
    const bool opaque = drawState.alphaMode->value == 0 && !blended;
    SetIf(ref.allow, kNormalMap, (flags & layeredOrT2) != 0);
    DepthKey(*this, ref, effects.EnabledMask(), blended);
    SetIf(ref.key, kTextureAtlas, (opaque && (flags & layeredOrT2) == 0) ? false : drawState.modelResource != nullptr);
    ref.Resolve(effects, renderer.Shaders(), kModelDepth, &ModelVertexLayout::Get(), tag, 3);
    return ModelSortKey(sortMode, kPartClass, FirstPriority(*this), ref.ProgramId(), DepthField(depth));
}

uint64_t ModelPart::PrepareHighlightDraw(int32_t sortMode, ShaderProgramRef& ref, SceneRenderer& renderer,
                                         EffectBlockSet& effects, float depth, bool blended, uint8_t k)
{
    const bool opaque = drawState.alphaMode->value == 0 && !blended;
    DepthKey(*this, ref, effects.EnabledMask(), blended);
    SetIf(ref.key, kTextureAtlas, !opaque && drawState.modelResource != nullptr);
    ref.Resolve(effects, renderer.Shaders(), kModelHighlight, &ModelVertexLayout::Get(), kPassObjectHighlight, 3);
    return ModelSortKey(sortMode, k, FirstPriority(*this), ref.ProgramId(), DepthField(depth));
}

std::atomic<bool>& ModelOcclusionFrustumTest()
{
    static std::atomic<bool> on{true};
    return on;
}

ModelViewExtent ModelPart::ComputeViewExtent(bool useModelBounds, const RenderViewDesc& view) const
{
    ModelViewExtent out;
    // Blended parts pass true and get the whole model's box, so the parts of one model share one
    // depth. Without an owner the part's own box is used untransformed.
    const AABB& local = useModelBounds && owner != nullptr ? owner->bounds : geometry->bounds;
    OrientedBox::FromAABB(out.box, local);
    if (owner != nullptr) out.box.Transform(owner->finalTransform);
    AABB world;
    TransformBoxExtents(out.box, world);
    const Vector3& eye = view.camera.position;
    // On each axis takes the side farther from the eye, which gives the farthest corner: with the
    // eye at x = 0, a box from -3 to 10 gives 10.
    const Vector3 far{std::fabs(world.min.x - eye.x) > std::fabs(world.max.x - eye.x) ? world.min.x : world.max.x,
                      std::fabs(world.min.y - eye.y) > std::fabs(world.max.y - eye.y) ? world.min.y : world.max.y,
                      std::fabs(world.min.z - eye.z) > std::fabs(world.max.z - eye.z) ? world.min.z : world.max.z};
    out.farthestSq = LengthSq(far - eye);
    const Matrix4x4& v = view.camera.view;
    float nearest = 3.4028235e38f;
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the sides: 5 is binary 101, so max x, min y, max z. The smallest
        // view-space z of the eight corners is the nearest depth.
        const Vector3 p{(i & 1) ? world.max.x : world.min.x, (i & 2) ? world.max.y : world.min.y,
                        (i & 4) ? world.max.z : world.min.z};
        nearest = std::min(nearest, p.x * v(0, 2) + p.y * v(1, 2) + p.z * v(2, 2) + v(3, 2));
    }
    out.nearest = nearest;
    // nearest stays signed for SelectLod, while depth stops at 0, so a box reaching behind the
    // camera sorts as depth 0.
    out.depth = std::max(nearest, 0.0f);
    return out;
}

// Level 0 reaches to first, level 1 to base, and each later limit is the one before times factor.
// With 5000, 8500 and 1.7 the limits start 5000, 8500, 14450, so 4000 gives 0, 8000 gives 1 and
// 10000 gives 2. Past the limit of level 9 the result is 10.
int32_t ModelPart::DistanceLevel(float n, float first, float base, float factor)
{
    if (n <= first) return 0;
    double limit = base;
    for (int32_t j = 1; j <= 9; ++j, limit *= factor) {
        if (double(n) <= limit) return j;
    }
    return 10;
}

int32_t ModelPart::ScreenLevel(float sizeSq)
{
    // The input is a squared size, so a threshold at a quarter of the one before means half the
    // size on screen. The result skips 1: 0.003 gives 2.
    if (sizeSq >= 0.009f) return 0;
    if (sizeSq >= 0.00225f) return 2;
    if (sizeSq >= 0.0005625f) return 3;
    return 4;
}

// Measures how large the box's radius comes out after projection: the centre is projected once as
// it is and once moved in view z by the radius, and the squared clip-space difference is divided
// by the second point's squared w. A zero w gives size 0, which ScreenLevel turns into its
// coarsest level, 4.
float ModelPart::ScreenSize(const ModelViewExtent& extent, const RenderViewDesc& view) const
{
    const float r = std::sqrt(LengthSq(extent.box.halfExtents));
    const Vector3 c = extent.box.centre;
    Vector3 zAxis{0.0f, 0.0f, 1.0f};
    if (owner != nullptr) {
        const Matrix4x4& w = owner->finalTransform;
        const Vector3 row{w(2, 0), w(2, 1), w(2, 2)};
        const float length = std::sqrt(LengthSq(row));
        if (length > 0.0f) zAxis = row / length;
    }
    const Vector3 a = TransformPointAffine(c, view.camera.view);
    const Vector3 moved = TransformPointAffine(c + zAxis * r, view.camera.view);
    const Vector3 b{a.x, a.y, a.z + std::sqrt(LengthSq(moved - a))};
    const Vector4 pa = TransformPoint(a, view.camera.projection);
    const Vector4 pb = TransformPoint(b, view.camera.projection);
    const float dx = pb.x - pa.x, dy = pb.y - pa.y, dz = pb.z - pa.z;
    return pb.w != 0.0f ? (dx * dx + dy * dy + dz * dz) / (pb.w * pb.w) : 0.0f;
}

// Slot 0 serves the main, occlusion and highlight passes, slot 1 the shadow passes and slot 2
// reflections. Results are held to the part's last level, and a lodCount of 0 counts as one level.
// Forcing low detail changes slot 0 alone.
void ModelPart::SelectLod(const ModelViewExtent& extent, const RenderViewDesc& view, bool forceLow)
{
    const int32_t last = int32_t(std::max<uint32_t>(1, geometry->lodCount)) - 1;
    if (forceLow) {
        lodSelection[0] = uint32_t(std::min(last, 4));
        return;
    }
    const float n = extent.nearest;
    const bool far = n > kFarModel;
    const int32_t s1 = DistanceLevel(n, 5000.0f, 8500.0f, 1.7f);
    const int32_t s2 = DistanceLevel(n, 12000.0f, 26400.0f, 2.2f);
    // Subtracting 2 keeps level 0 up to a depth of 14450; level 1 follows up to 24565, and level 2
    // is the ceiling beyond that.
    lodSelection[0] = uint32_t(std::clamp(std::min(s1, 4) - 2, 0, last));
    const float r = std::sqrt(LengthSq(extent.box.halfExtents));
    // When the nearest depth is not beyond the radius, the screen size is left out and distance
    // alone decides. Written as a negation, the test also sends NaN this way.
    if (!(n > r)) {
        lodSelection[1] = uint32_t(std::clamp(std::min(s2, 4) + 1, 0, last));
        lodSelection[2] = uint32_t(std::min(last, far ? 6 : 2));
        return;
    }
    const int32_t s = ScreenLevel(ScreenSize(extent, view));
    const int32_t w = far ? 10 : 0;
    // Moves the distance level 15% of the way to the screen level: s2 = 4 and s = 0 give 3.4,
    // rounded to 3, and slot 1 becomes 4 if the part has that level.
    const int32_t l1 = int32_t(std::lround(double(s2) + 0.15 * double(s - s2)));
    // Goes half way from 0, or from 10 when far, to the screen level: s = 4 gives 2 or 7, and the
    // cap and offset below make that 4 or 6 before the limit of last.
    const int32_t l2 = int32_t(std::lround(double(w) + 0.5 * double(s - w)));
    lodSelection[1] = uint32_t(std::min(last, std::min(l1, 4) + 1));
    lodSelection[2] = uint32_t(std::min(last, std::min(l2, 4) + 2));
}

void Model::SubmitPart(ModelPart& part, RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                       EffectBlockSet& effects, const RunVisibilityList* visibility, uint8_t partIndex)
{
    ModelPartDrawState& d = part.drawState;
    if ((d.passMask & view.passMask) == 0 || (d.drawFlags & kDrawNotRendered) != 0) return;
    const EffectMask viewMask = effects.EnabledMask();
    const int32_t visibilityClass = part.visibilityClass->value;
    if (visibilityClass == 1 && viewMask.Test(kTextureAlbedoGlobal)) return;
    if (visibilityClass == 2 && !viewMask.Test(kTextureAlbedoGlobal)) return;

    const int32_t alphaMode = d.alphaMode->value;
    const bool blended = (fade < 0.0f && viewMask.Test(kTransitions)) || alphaMode == 2 || part.HasOverrideFlag();
    const ModelViewExtent extent = part.ComputeViewExtent(blended, view);
    const bool refractive =
        viewMask.Test(kRefraction) && (part.materialScalars[0] > 0.0f || part.materialScalars[2] > 0.0f);
    // The queue number is the alpha mode itself, except that blended parts go to 2 and refractive
    // ones that are not blended go to 5.
    int32_t queue = blended ? 2 : alphaMode;
    if (!blended && refractive) queue = 5;
    const uint8_t index = std::min<uint8_t>(partIndex, 15);
    // An empty list counts as none, so DrawRanges draws the whole level instead of testing runs
    // against a list with nothing in it.
    const RunVisibilityList* runs = visibility != nullptr && !visibility->empty() ? visibility : nullptr;
    const bool opaque = alphaMode == 0 && !blended;
    const bool hasResource = d.modelResource != nullptr;
    const uint64_t flags = d.drawFlags;

    // The job holds plain pointers to the part and the visibility list, so both must live until
    // the queue has been drawn. It is returned so that the occlusion pass can add its query.
    const auto push = [&](int32_t k, int32_t q, uint64_t key, uint32_t lod, float depth, uint8_t highlight) {
        ModelPieceDrawJob* job = ModelPieceDrawJob::Create();
        job->bounds = extent.box;
        job->viewDepth = depth;
        job->flags = part.flags;
        job->renderableFlags = part.flags;
        job->depth = depth;
        job->visibility = runs;
        job->lod = lod;
        job->part = &part;
        job->highlightDraw = highlight;
        slots[k].queues[q].PushBackGrow(RenderQueueEntry(key, job, &part));
        return job;
    };
    const auto depthKey = [&](int32_t mode, ShaderProgramRef& ref, float depth, int32_t tag) {
        return part.PrepareDepthDraw(mode, ref, renderer, effects, depth, blended, tag);
    };
    const auto highlightKey = [&](int32_t mode, ShaderProgramRef& ref, float depth, uint8_t k) {
        return part.PrepareHighlightDraw(mode, ref, renderer, effects, depth, blended, k);
    };

    for (RenderPass* pass : view.passes) {
        const int32_t k = pass->Index();
        if (k < 0 || k > 9) continue;
        // While the pause define is on, the levels stay as they were last picked; without the
        // level-of-detail define they all drop to 0.
        if ((k == kPassGeometryOcclusion || k == kPassMainGeometry) && !viewMask.Test(kPauseModelLod)) {
            if (!viewMask.Test(kModelLod)) {
                part.lodSelection[0] = part.lodSelection[1] = part.lodSelection[2] = 0;
            } else {
                part.SelectLod(extent, view, viewMask.Test(kForceLowModelLod));
            }
        }
        AreMaterialSetsReady();
        ShaderProgramRef& ref = d.programs[size_t(k)];
        RenderQueue* queues = slots[k].queues;
        switch (k) {
            case kPassSunShadowCascade:
            case kPassPointLightShadow: {
                if ((flags & kDrawCastsShadows) == 0 || (part.flags & 1) == 0) break;
                if ((flags & kDrawLayeredMaterial) == 0 && (flags & 0xA) != 0) ref.allow.Clear(kTextureAtlas);
                const bool pointShadows = viewMask.Test(kPointLightShadowsPass);
                SetIf(ref.allow, kPointLightShadowsPass, pointShadows);
                ref.key = ref.allow & viewMask;
                SetIf(ref.key, kTextureAlphaUsage, !opaque);
                SetIf(ref.key, kAlphaEnabled, !opaque);
                SetIf(ref.key, kAnimationVertex, AnimationVertex(part, opaque));
                ref.Resolve(effects, renderer.Shaders(), pointShadows ? kPointShadow : kSunShadow,
                            &ModelVertexLayout::Get(), pointShadows ? 1 : 0, 3);
                const uint64_t key =
                    ModelSortKey(queues[queue].sortMode, kPartClass, 0, ref.ProgramId(), DepthField(extent.depth));
                push(k, queue, key, part.lodSelection[1], extent.depth, 0);
                break;
            }
            case kPassReflection:
            case kPassMainGeometry: {
                // The allow bits have to be settled before ref.key is derived from them below;
                // bits set on the key after that bypass the view's mask.
                SetIf(ref.allow, kAnimationVertex, part.IsAnimated());
                SetIf(ref.allow, kTint, tint[0] != 0.0f || tint[1] != 0.0f || tint[2] != 0.0f || tint[3] != 0.0f);
                SetIf(ref.allow, kRefraction, refractive);
                if ((flags & (kDrawLayeredMaterial | kDrawSingleT2)) != 0) ref.allow.Set(kNormalMap);
                // A material with an environment map of its own: its cube, fetched until it is there.
                if (d.environmentMaterialIndex >= 0 && !d.cachedTexture) {
                    d.cachedTexture =
                        renderer.Textures().GetMaterialTexture(d.environmentMaterialIndex, EnvironmentTextureFlags(), false);
                }
                LitFeatures(part, ref.allow, viewMask, effects, extent, blended, refractive);
                ref.key = ref.allow & viewMask;
                SetIf(ref.key, kTextureAtlas, hasResource);
                if (!opaque) ref.key.Set(kAlphaEnabled);
                if (alphaMode != 0 || (flags & kDrawAlphaUsage) != 0) ref.key.Set(kTextureAlphaUsage);
                if ((flags & kDrawSingleT3) != 0 && BloomOn(renderer)) ref.key.Set(kHdrScale);
                ref.Resolve(effects, renderer.Shaders(), kLitModel, &ModelVertexLayout::Get(), k, 3);
                // The low four bits of the front group's priority fill the upper half of the byte
                // and the part index, capped at 15, the lower half: priority 3 and index 5 give 48
                // | 5 = 53.
                const uint8_t p = part.faceGroups.empty()
                                      ? index
                                      : uint8_t(((uint32_t(part.faceGroups.front().priority) * 16) % 256) | index);
                const uint64_t key =
                    ModelSortKey(queues[queue].sortMode, kPartClass, p, ref.ProgramId(), DepthField(extent.depth));
                push(k, queue, key, k == kPassReflection ? part.lodSelection[2] : part.lodSelection[0], extent.depth,
                     0);
                break;
            }
            case kPassGeometryOcclusion:
                // Takes the same slot 0 level as the main pass, so the depth laid down comes from
                // the same triangles.
                push(k, queue, depthKey(queues[queue].sortMode, ref, extent.depth, 3), part.lodSelection[0],
                     extent.depth, 0);
                break;
            case kPassMinimap: {
                ref.key = ref.allow & viewMask;
                SetIf(ref.key, kTextureAtlas, hasResource);
                SetIf(ref.key, kTextureAlphaUsage, (flags & kDrawAlphaUsage) != 0 || alphaMode == 1);
                ref.Resolve(effects, renderer.Shaders(), kLitModel, &ModelVertexLayout::Get(), 5, 1);
                const uint64_t key = ModelSortKey(queues[queue].sortMode, 4, FirstPriority(part), ref.ProgramId(),
                                                  DepthField(extent.depth));
                // Level 4 is fixed whatever the distance; a part with fewer levels relies on
                // ClampLod to bring it down.
                push(k, queue, key, 4, extent.depth, 0);
                break;
            }
            case kPassObjectHighlight: {
                if (!(highlightColour[3] > 0.0f) || (flags & kDrawHighlight) == 0) break;
                const float depth = part.ComputeViewExtent(true, view).depth;
                // With a zero scale the two jobs go to queues 8 and 9; otherwise both go to 7,
                // where the 1 and 16 in their keys tell them apart.
                const int32_t first = highlightScale == 0.0f ? 8 : 7;
                const int32_t second = highlightScale == 0.0f ? 9 : 7;
                push(k, first, highlightKey(queues[first].sortMode, ref, depth, 1), part.lodSelection[0], depth, 1);
                push(k, second, highlightKey(queues[second].sortMode, ref, depth, 16), part.lodSelection[0], depth,
                     0);
                break;
            }
            case kPassOcclusionDepth: {
                const int32_t mode = renderer.OcclusionQueryMode();
                if (mode == 0) break;
                int32_t q = 6;
                bool coarse = false;
                // A model with a query set sends its parts to queue 6, each with its own query
                // where the set has one. Without a set the part serves as an occluder: it needs
                // the occlusion flag, goes to its usual queue and is drawn at level 4.
                if (!querySet) {
                    if ((flags & kDrawOcclusionQuery) == 0) break;
                    // Occluders end at the far side of the focus object (negative: none).
                    const float limit = renderer.OcclusionDepth().maxDepth;
                    // With a limit of 500, a part at depth 600 fails this test and is dropped by
                    // the next one. A negative limit drops nothing by distance, so the frustum
                    // test alone can turn the part away.
                    if (ModelOcclusionFrustumTest().load(std::memory_order_relaxed) &&
                        (limit < 0.0f || extent.depth <= limit)) {
                        AABB world = part.geometry->bounds;
                        world.Transform(finalTransform);
                        if (OutsideFrustum(world, view.camera.frustum)) break;
                    } else if (limit >= 0.0f && extent.depth > limit) {
                        break;
                    }
                    q = queue;
                    coarse = true;
                }
                // Bit q of the pass's queue mask has to be on, and occluders are drawn only in
                // query mode 1.
                if ((pass->QueueMask() & (1u << uint32_t(q))) == 0 || (q != 6 && mode != 1)) break;
                const uint64_t key = depthKey(queues[q].sortMode, ref, extent.depth, 9);
                GpuQuery_OGL* query =
                    querySet && partIndex < querySet->queries.size() ? querySet->queries[partIndex].get() : nullptr;
                ModelPieceDrawJob* job = push(k, q, key, coarse ? 4 : part.lodSelection[0], extent.depth, 0);
                job->query = query;
                job->queryCount = query != nullptr ? 1 : 0;
                break;
            }
            default: break;
        }
    }
}

}  // namespace mrv
