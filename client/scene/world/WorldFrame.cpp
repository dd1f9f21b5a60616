// One view of the world per frame: the frame's shader features, culling, the sun cascades and
// their cache, the water height and the mirrored camera, the caustics camera, the refraction
// target, then the auxiliary renders, the main view and the closing passes in a fixed order.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/ObjectHighlightPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/PointLightShadow.h"
#include "client/scene/world/WorldScene.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// Camera travel since the previous frame, in world units, from which the cached cascades are no
// longer used.
constexpr float kCascadeMoveLimit = 12.5f;
// The largest change of water height taken over at once. Anything larger goes through a fade out
// and in, so that the reflection does not jump.
constexpr int32_t kWaterJump = 127;
constexpr int32_t kSquareShift = 15;
// The layer slot of the mirrored cull. The main view defaults to 1 and cascade i takes i + 2, so
// this slot stays apart from theirs as long as the cascade index is below 5.
constexpr int kReflectionLayer = 7;
constexpr int32_t kDepthStencilFormat = 14;
constexpr int32_t kRefractionDepthFormat = 22;

template <typename Block>
Block* BlockAs(EffectBlockSet& effects, uint8_t index) {
    // Gives null when the slot holds a block of another type, so callers test the result. Whether
    // the feature is enabled is a separate question: a block can be fetched while its feature is
    // off.
    return dynamic_cast<Block*>(&effects.GetBlock(index));
}

bool On(const EffectBlockSet& effects, uint8_t index) { return effects.IsEnabled(index); }

// The plain box-visibility test in the culling walk's form.
bool PlainLayerTest(uint8_t* classes, Frustum&, const Frustum& frustum, int layer, AABB&, const OrientedBox& box) {
    // The class is stored for the layer as well as returned as a yes or no, so the slot must be a
    // valid index into classes.
    classes[layer] = uint8_t(frustum.ClassifyBox(box));
    return classes[layer] != 0;
}

const TextureDesc* ColourDesc(const RenderTarget_OGL* target) {
    // A missing target and a target without a colour texture both give null. The result points
    // into the texture and is good only while that texture lives, so code that wants to change a
    // description copies it first.
    const Texture_OGL* texture = target != nullptr ? target->GetColourTexture(0) : nullptr;
    return texture != nullptr ? &texture->GetDesc() : nullptr;
}

const TextureDesc* DepthDesc(const RenderTarget_OGL* target) {
    const Texture_OGL* texture = target != nullptr ? target->GetDepthTexture() : nullptr;
    return texture != nullptr ? &texture->GetDesc() : nullptr;
}

DeferredRenderContext_OGL* MainContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

bool DepthTexturesSupported() {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr) return false;
    if (device->m_hasDepthTextures) return true;
    const DeferredRenderContext_OGL* context = device->GetMainContext();
    return context != nullptr && !context->Immediate().IsLegacyGL();
}

// The square of a world coordinate (floor of coordinate / 32768), kept in the int32 range.
int32_t SquareOf(float v) {
    // Floor, not truncation: -1 / 32768 must land in square -1, not share square 0 with small
    // positive positions. The clamp comes before the conversion because a float beyond the int32
    // range has no defined integer value.
    const float square = std::floor(v / float(1 << kSquareShift));
    return int32_t(std::clamp(square, -65536.0f, 65536.0f));
}

// Mirror of a point in the plane y = h + 25.
Vector3 Mirror(const Vector3& p, float h) { return {p.x, 2.0f * (h + 25.0f) - p.y, p.z}; }

// The view direction: the third element of each of the view matrix's first three rows.
Vector3 ViewDirection(const Matrix4x4& view) { return {view(0, 2), view(1, 2), view(2, 2)}; }

void SetRect(WorldFrameState& frame, const WorldViewport& v) {
    // Left, top, right, bottom, width, height: a viewport at (10, 20) of 800 x 600 becomes 10, 20,
    // 810, 620, 800, 600.
    frame.viewportRect = {v.x, v.y, v.x + v.width, v.y + v.height, v.width, v.height};
}

RenderPass* FramePass(const WorldFrameState& frame, int32_t index) {
    // An index outside the table and an empty slot look the same to callers, so each pass is
    // optional and is tested for null before use.
    return index >= 0 && size_t(index) < frame.parts.passes.size() ? frame.parts.passes[size_t(index)] : nullptr;
}

void AddPassIf(RenderViewDesc& desc, RenderPass* pass, int& added) {
    // The count moves only when a pass was really added. RemovePasses then takes off exactly that
    // many, and a missing pass never causes one of the caller's own to be popped.
    if (pass == nullptr) return;
    desc.AddPass(pass);
    ++added;
}

void RemovePasses(RenderViewDesc& desc, int count) {
    for (int i = 0; i < count; ++i) desc.RemoveLastPass();
}

// A view of an auxiliary render with the main camera's values.
void PrepareAuxiliaryDesc(RenderViewDesc& desc, RenderTarget_OGL* target, int32_t width, int32_t height) {
    desc.renderTarget = target;
    // The viewport list is replaced, not extended. The camera, the clear flags and the passes are
    // left for the caller to fill in.
    desc.viewports.Clear();
    desc.viewports.PushBack(Viewport{0, 0, width, height, 0.0f, 1.0f});
    desc.occlusionRequested = true;
}

bool BoxOutside(const Frustum& frustum, const AABB& box) {
    OrientedBox oriented;
    OrientedBox::FromAABB(oriented, box);
    return frustum.ClassifyBox(oriented) == FrustumClass::Outside;
}

// What the light gathering hands to every light it keeps.
struct LightGathering {
    SceneDrawContext& context;
    const RenderViewDesc& desc;
    float minimumRadius = 0.0f;
    float maximumDistance = FLT_MAX;
    std::vector<const PointLightEntity*> offered;

    // Appends the light's sphere to the group; a light whose sphere meets the view is told so
    // and offered as a shadow caster.
    void Keep(PointLightEntity& light, const Sphere& sphere, MapSquareLightGridBlock& group) {
        // The record goes into the group even when the sphere misses the view. The sphere test
        // decides only whether the light is marked as in view and offered.
        group.lights.push_back({sphere.centre.x, sphere.centre.y, sphere.centre.z, sphere.radius});
        if (desc.camera.frustum.ClassifySphere(sphere) != FrustumClass::Outside) Offer(light, sphere);
    }
    // A light listed by two squares (its own and a neighbour's grid) is offered once.
    void Offer(PointLightEntity& light, const Sphere& sphere) {
        // A linear search by address, which also keeps the context from receiving the same caster
        // twice. The list lives as long as this object, which Render makes anew for each
        // gathering.
        if (std::find(offered.begin(), offered.end(), &light) != offered.end()) return;
        offered.push_back(&light);
        light.SetInView(true);
        if (light.shadowLight) {
            // An offered caster keeps its atlas region while it is offered.
            light.SetShadowRequested(light.shadowLight->settings && light.shadowLight->settings->enabled != 0);
            context.AddPointLightCandidate(desc.camera, light.shadowLight, sphere, minimumRadius, maximumDistance);
        }
    }
};

// The visibility data the gathering tests against: the pre-pass's when its read-back is in use
// and recent, else the main pass's.
OcclusionGrid* GatheringGrid(const WorldFrameState& frame, uint32_t frameNumber) {
    auto* pre = dynamic_cast<GeometryPass*>(FramePass(frame, kPassGeometryOcclusion));
    // The pre-pass grid is used only if every condition holds: the pass exists with occlusion in
    // use, read-back is on, and its last accepted result is recent. The main pass's grid is
    // returned without an age test, which is why the caller checks freshness itself.
    if (pre != nullptr && pre->IsOcclusionActive() && pre->occlusionEnabled && frame.parts.occlusionReadback &&
        pre->readback != nullptr && frameNumber - pre->grid.lastAcceptedFrame < OcclusionGrid::kFreshFrames) {
        return &pre->grid;
    }
    auto* main = dynamic_cast<GeometryPass*>(FramePass(frame, kPassMainGeometry));
    return main != nullptr ? &main->grid : nullptr;
}

// Every light of the scene's squares stops asking for its shadow region: a light no render
// picks as a caster then lets its region go after its hold time.
void ClearShadowRequests(WorldScene& scene) {
    // Bounds are minimum x, minimum z, maximum x, maximum z, all inclusive. This has to run before
    // the gathering, because Offer sets the request again for the lights it keeps and a later
    // clear would undo that.
    const std::array<int32_t, 4> bounds = scene.Bounds();
    for (int32_t x = bounds[0]; x <= bounds[2]; ++x) {
        for (int32_t z = bounds[1]; z <= bounds[3]; ++z) {
            MapSquare* square = scene.SquareAt(x, z);
            if (square == nullptr) continue;
            for (const auto& light : square->lightEntities) {
                if (light) light->SetShadowRequested(false);
            }
        }
    }
}

// The lights of the grid squares within two squares of the camera square into their groups.
void GatherSquareLights(WorldScene& scene, WorldFrameState& frame, LightGathering& gathering,
                        const RenderViewDesc& desc, const Frustum& frustum) {
    constexpr int32_t kReach = 2;
    constexpr uint8_t kHighestBand = 3;
    const int32_t cameraX = SquareOf(desc.camera.position.x), cameraZ = SquareOf(desc.camera.position.z);
    const std::array<int32_t, 4> bounds = scene.Bounds();
    if (cameraX < bounds[0] - kReach || cameraX > bounds[2] + kReach || cameraZ < bounds[1] - kReach ||
        cameraZ > bounds[3] + kReach) {
        return;
    }
    gathering.context.Candidates().clear();
    const uint32_t frameNumber = frame.parts.frameCounter ? frame.parts.frameCounter() : 0;
    OcclusionGrid* grid = GatheringGrid(frame, frameNumber);
    // Without a fresh grid the lights are tested against the frustum alone. Old depths could hide
    // a light that has since come into view.
    const bool fresh = grid != nullptr && grid->IsFresh(frameNumber);
    const uint8_t drawBand = scene.distanceBands.CurrentBand();
    MapSquareLightGrids::Map& groups = MapSquareLightGrids::Entries();
    // The reach is clipped to the scene: with the camera in square 50 and bounds of 49 to 60, x
    // runs from 49 to 52.
    for (int32_t x = std::max(cameraX - kReach, bounds[0]); x <= std::min(cameraX + kReach, bounds[2]); ++x) {
        for (int32_t z = std::max(cameraZ - kReach, bounds[1]); z <= std::min(cameraZ + kReach, bounds[3]); ++z) {
            auto found = groups.find(MapSquareLightGrids::Key(x, z));
            if (found == groups.end() || found->second.block == nullptr) continue;
            MapSquare* square = scene.SquareAt(x, z);
            // A square is skipped when its wanted detail is above the fixed limit or above the
            // band drawn now, so the stricter of the two decides.
            if (square == nullptr || square->wantedDetail > kHighestBand || square->wantedDetail > drawBand) continue;
            if (!square->lightsBuilt && square->groundLightState == 0) continue;
            if (square->node == nullptr || BoxOutside(frustum, square->node->GetWorldBounds())) continue;
            if (square->activeLights.empty() && square->neighbourLights.empty()) continue;
            MapSquareLightGridBlock& group = *found->second.block;
            // Emptied just before refilling, after all the skip tests, so that records from an
            // earlier frame do not pile up. The list of a skipped square is not touched here.
            group.lights.clear();
            for (const auto* list : {&square->activeLights, &square->neighbourLights}) {
                for (const auto& light : *list) {
                    if (!light || light->node == nullptr) continue;
                    const AABB& box = light->node->GetWorldBounds();
                    if (BoxOutside(frustum, box)) continue;
                    if (fresh) {
                        OrientedBox oriented;
                        OrientedBox::FromAABB(oriented, box);
                        // This costs more than the frustum test, so it runs only on boxes that
                        // passed that one.
                        if (!BoundsVisibilityTest(*grid, oriented, desc, 1.0f)) continue;
                    }
                    gathering.Keep(*light, Sphere{light->node->GetWorldPosition(), float(light->range)}, group);
                }
            }
        }
    }
}

// The main view's picking pass: every drawn entity brings its screen bounds up to date in the
// view, and those it offers go to the scene's pickable list, which keeps the focus level's.
void CollectPickables(WorldScene& scene, RenderViewDesc& desc, const WorldViewport& viewport,
                      const std::vector<VisibleItem>& visible) {
    // The view is a temporary that the entities write into. UpdateScreenBounds gets its address,
    // and what has gathered in its pickables is passed to the scene after the whole list has been
    // walked.
    RenderView view(desc);
    view.width = viewport.width;
    view.height = viewport.height;
    view.currentLevel = scene.focusLevel;
    for (const VisibleItem& item : visible) {
        SceneEntity* entity = item.owner != nullptr ? item.owner->AsSceneEntity() : nullptr;
        if (entity != nullptr && item.worldMatrix != nullptr) entity->UpdateScreenBounds(&view, *item.worldMatrix);
    }
    for (const std::shared_ptr<SceneEntity>& entity : view.pickables) scene.AddPickable(entity);
}

}  // namespace

// Follows the measured height directly for small changes and hides large ones behind a fade. From
// height 100 a measurement of 300 differs by 200, so the target becomes 0 and the old height stays
// while the value falls. At 0 the height becomes 300 and the target 1, and the next calls fade
// back in. With a duration of 1 and frames of 0.25, a full value needs four calls to reach 0.
void WaterFrameState::Smooth(int32_t measured, float frameSeconds) {
    if (initialised == 0) {
        height = measured;
        // The first measurement is taken as it is, since there is no earlier height to fade from.
        initialised = 1;
    } else if (std::abs(measured - height) > kWaterJump) {
        fadeTarget = 0.0f;
    } else {
        height = measured;
    }
    // fadeDuration must be positive. The minimum and maximum below stop a long frame from
    // overshooting the target.
    const float step = frameSeconds / fadeDuration;
    if (fadeValue < fadeTarget) {
        fadeValue = std::min(std::min(fadeValue + step, fadeTarget), 1.0f);
    } else if (fadeValue > fadeTarget) {
        fadeValue = std::max(fadeValue - step, fadeTarget);
    }
    // The height changes here, while the contribution is 0 and the swap cannot be seen. If the
    // measurement returns to within the limit during a fade-out, the target still stays 0 until
    // this point turns it round.
    if (fadeValue <= 0.0f) {
        fadeTarget = 1.0f;
        fadeValue = 0.0f;
        height = measured;
    }
}

// Renders one view from settings to cleanup. The steps depend on their order: culling fills the
// list that later draws share, the sun and water steps set up cameras for the auxiliary renders,
// and those renders finish before the main view. The scene, its root and the renderer may be null,
// and the steps that need them are then skipped or fall back. State kept in the context's frame,
// such as the previous camera and the water fade, links one call to the next.
void WorldScene::Render(SceneDrawContext& context, RenderTarget_OGL* target, const RenderTargetHandle& sceneTarget,
                        WorldScene* scene, int32_t viewId, int32_t layer, EffectBlockSet& effects, SkyBox* skyBox,
                        const std::vector<std::shared_ptr<PointLightEntity>>* extraLights, uint8_t viewFlag,
                        const ViewCamera& camera, const WorldViewport& viewport, const float clearColour[4],
                        int32_t clearFlags, int32_t renderFlags) {
    WorldFrameState& frame = context.Frame();
    WorldFrameParts& parts = frame.parts;
    SceneRenderer* renderer = context.Renderer();
    SceneRoot* rootHolder = scene != nullptr ? scene->RootHolder() : nullptr;
    SceneNode* root = rootHolder != nullptr ? rootHolder->Root() : nullptr;
    // Leaves out the sun update, water, caustics, sky and shadow maps, cascade selection and the
    // closing passes. Culling, lights, refraction, the pre-pass and the main view still run.
    const bool mainOnly = (renderFlags & kWorldRenderMainOnly) != 0;
    const int cullLayer = layer == -1 ? 1 : layer;
    const uint64_t now = parts.now ? parts.now() : 0;
    const LayerTest plainTest(&PlainLayerTest);

    // Ambient occlusion.
    const bool depthTextures = DepthTexturesSupported();
    bool ao = false;
    {
        const TextureDesc* out = ColourDesc(target);
        const TextureDesc* scn = ColourDesc(sceneTarget.get());
        // Ambient occlusion needs output and scene targets of equal size as well as depth
        // textures. An output of 1920 x 1080 with a 960 x 540 scene target leaves ao false, and
        // the main view then clears and fills its own depth.
        if (depthTextures && out != nullptr && scn != nullptr && out->width == scn->width &&
            out->height == scn->height) {
            effects.SetEnabled(kFxDepthOnlyGeometryPass, false);
            ao = On(effects, kFxSsao) || On(effects, kFxHbao) || On(effects, kFxHbaoPlus);
        }
    }
    // The lit programs sample the renderer's current ambient-occlusion image.
    if (renderer != nullptr && On(effects, kFxSsao)) {
        if (auto* block = BlockAs<SSAOBlock>(effects, kFxSsao)) block->SetTarget(renderer->SsaoTarget());
    }

    // The main view description.
    RenderViewDesc desc;
    desc.viewports.PushBack(Viewport{viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth,
                                     viewport.maxDepth});
    // The camera is assigned before the frustum reference below is used for culling. That
    // reference is into desc, so it is valid until the end of this call and is what the
    // previous-frame record copies.
    desc.camera.Assign(camera);
    desc.depthPrefilled = viewFlag != 0;
    desc.occlusionRequested = (renderFlags & kWorldRenderKeepPassResources) == 0;
    desc.visibilityDistances[0] = 100.0f;
    desc.visibilityDistances[1] = 200.0f;
    desc.stippleClipNearParams[0] = 0.0f;
    desc.stippleClipNearParams[1] = 50.0f;
    desc.stippleClipFarParams[0] = 1750.0f;
    desc.stippleClipFarParams[1] = 1250.0f;
    desc.renderFlags = uint32_t(renderFlags);
    const Frustum& frustum = desc.camera.frustum;

    // Shader features of the frame.
    auto* sunShadows = BlockAs<SunlightShadows>(effects, kFxSunlightShadows);
    if (ao) {
        // Selection needs sun shadows with the setting on and somewhere to draw: a target supplied
        // in the parts or the renderer's own slot. Deferred shadows are switched off whenever ao
        // is on, whether or not selection is.
        const bool selection = On(effects, kFxSunlightShadows) && sunShadows != nullptr &&
                               sunShadows->Cascades().Settings().cascadeTextureSelection != 0 &&
                               (parts.cascadeSelectionTarget != nullptr ||
                                (renderer != nullptr && renderer->FrameTarget(SceneRenderer::kCascadeInputSlot) != nullptr));
        effects.SetEnabled(kFxCascadeTextureSelection, selection);
        effects.SetEnabled(kFxDeferredShadows, false);
    }
    {
        const TextureDesc* out = ColourDesc(target);
        effects.SetEnabled(kFxMsaa, out != nullptr && out->samples >= 2);
        effects.SetEnabled(kFxSkyboxTextureVisible, skyBox != nullptr && (skyBox->HasCubeMap() || skyBox->AnyModelReady()));
    }

    // Culling.
    frame.mainFrustum = frustum;
    // The list is reused from frame to frame, so it is emptied even when there is no root. The
    // draws below then get an empty range, not last frame's items.
    frame.visible.clear();
    if (root != nullptr) {
        SceneNode::Cull(root, frame.visible, viewId, frustum, cullLayer, cullLayer, plainTest, nullptr, nullptr);
    }
    if (scene != nullptr && layer == -1) CollectPickables(*scene, desc, viewport, frame.visible);

    // Point lights near the camera.
    if (On(effects, kFxPointLighting)) {
        const auto* lightShadows = BlockAs<PointLightShadows>(effects, kFxPointLightShadows);
        // Without a shadow block these limits stand: no minimum radius and no maximum distance.
        LightGathering gathering{context, desc, 0.0f, FLT_MAX, {}};
        if (lightShadows != nullptr) {
            gathering.minimumRadius = lightShadows->Atlas().Settings().minimumRange;
            gathering.maximumDistance = lightShadows->Atlas().Settings().fadeDistance;
        }
        if (scene != nullptr) {
            // Only the lights this gathering offers keep asking for their shadow regions.
            ClearShadowRequests(*scene);
            GatherSquareLights(*scene, frame, gathering, desc, frustum);
        } else if (extraLights != nullptr) {
            // Every group lists the extra lights in view; each light is offered once.
            context.Candidates().clear();
            MapSquareLightGrids::Map& groups = MapSquareLightGrids::Entries();
            for (auto& entry : groups) {
                // Each group is emptied before any light is added, since the loop below appends
                // every visible light to all of them.
                if (entry.second.block != nullptr) entry.second.block->lights.clear();
            }
            for (const auto& light : *extraLights) {
                if (!light || light->node == nullptr) continue;
                const Sphere sphere{light->node->GetWorldPosition(), float(light->range)};
                if (frustum.ClassifySphere(sphere) == FrustumClass::Outside) continue;
                const PointLightSphere record{sphere.centre.x, sphere.centre.y, sphere.centre.z, sphere.radius};
                for (auto& entry : groups) {
                    if (entry.second.block != nullptr) entry.second.block->lights.push_back(record);
                }
                gathering.Offer(*light, sphere);
            }
        }
    }

    // Viewport constants.
    if (On(effects, kFxViewportLookupScale) && BlockAs<ViewportLookupScale>(effects, kFxViewportLookupScale)) {
        const TextureDesc* out = ColourDesc(target);
        // The output texture's size is preferred. The viewport's size stands in only when the
        // target has no colour texture.
        const float w = out != nullptr ? float(out->width) : float(viewport.width);
        const float h = out != nullptr ? float(out->height) : float(viewport.height);
        ViewportLookupScale::SetViewportSize(effects, w, h);
    }

    // Sun direction and cascades.
    if (!mainOnly && On(effects, kFxSunlightShadows)) {
        frame.previousSunDirection = frame.sunDirection;
        auto* sunlight = BlockAs<Sunlight>(effects, kFxSunlightDirect);
        bool transitionRunning = false;
        if (sunlight != nullptr) {
            const uint64_t at = On(effects, kFxTransitions) ? now : UINT64_MAX;
            const auto d = NormaliseDirection(sunlight->m_direction.Evaluate(at));
            frame.sunDirection = {d[0], d[1], d[2]};
            // The start counts as running and the end does not: for a transition from 1000 to
            // 2000, time 1000 runs and time 2000 no longer does.
            transitionRunning = sunlight->m_direction.startTime <= now && sunlight->m_direction.endTime > now;
        }
        // Starts as allowed wherever depth textures exist, and each test below can only withdraw
        // it. One failed condition is enough to have the atlas cleared later in the frame.
        frame.cascadeCache = depthTextures ? 1 : 0;
        const PreviousCameraRecord& previous = frame.previous;
        // The valid flag is tested first, so the first frame never measures a distance from a
        // position that was not recorded. The distance is from the last frame's camera, because
        // the record is renewed at the end of each call.
        if (!previous.valid || Length(desc.camera.position - previous.position) >= kCascadeMoveLimit) {
            frame.cascadeCache = 0;
        }
        // The first three elements of the third stored row, now and in the previous frame.
        const Vector3 r{desc.camera.view(2, 0), desc.camera.view(2, 1), desc.camera.view(2, 2)};
        const Vector3 rp{previous.camera.view(2, 0), previous.camera.view(2, 1), previous.camera.view(2, 2)};
        // For unit vectors this is an angle of about 0.0014 radians, or 0.08 degrees. Turning by
        // more than that drops the cache even if the camera stood still.
        if (1.0f - std::fabs(Dot(r, rp)) >= 1e-6f) frame.cascadeCache = 0;
        if (transitionRunning) frame.cascadeCache = 0;
        if (sunShadows != nullptr) {
            const float s = scene != nullptr ? scene->cameraDistanceFactor : 1.0f;
            SunShadowSettings& settings = sunShadows->Cascades().Settings();
            // The factor moves in steps of a fifth: 0.67 gives 3.35, rounded to 3, hence 0.6. It
            // is always applied to the base value, so repeated frames do not shrink the blend
            // further.
            settings.splitBlend = std::round(5.0f * s) * 0.2f * settings.baseSplitBlend;
            ViewConstants camera;
            camera.Build(desc.camera.view, desc.camera.projection);
            camera.uCameraPosition[0] = desc.camera.position.x;
            camera.uCameraPosition[1] = desc.camera.position.y;
            camera.uCameraPosition[2] = desc.camera.position.z;
            // The cascades are fitted here, before the shadow renders read their cameras and their
            // fitted flags. The cache decision must be final by this point.
            sunShadows->Cascades().Update(camera, frame.sunDirection, frame.cascadeCounters, frame.cascadeCache != 0);
            // Every frame, so that a strength that reached 0 can rise again.
            sunShadows->EvaluateStrength();
        }
    }

    // Water and the reflection camera.
    auto* reflection = BlockAs<ReflectionBlock>(effects, kFxReflection);
    if (scene != nullptr && !mainOnly) {
        // Cleared on each such frame, so the reflection render below depends on water found now
        // and not on an earlier frame's result.
        frame.water.visible = 0;
        frame.projection = desc.camera.projection;
        if (On(effects, kFxReflection) && reflection != nullptr) {
            reflection->View().ResetBounds();
            Vector3 corners[8];
            // The eight corners give the range of squares the view can touch. Corner x values from
            // 100000 to 200000 span squares 3 to 6, which are then clipped to the scene's bounds.
            // If the view lies wholly outside, the minimum ends above the maximum and the loops do
            // nothing.
            frustum.GetCorners(corners);
            int32_t minX = INT32_MAX, minZ = INT32_MAX, maxX = INT32_MIN, maxZ = INT32_MIN;
            for (const Vector3& c : corners) {
                const int32_t x = SquareOf(c.x), z = SquareOf(c.z);
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minZ = std::min(minZ, z);
                maxZ = std::max(maxZ, z);
            }
            const std::array<int32_t, 4> bounds = scene->Bounds();
            minX = std::max(minX, bounds[0]);
            minZ = std::max(minZ, bounds[1]);
            maxX = std::min(maxX, bounds[2]);
            maxZ = std::min(maxZ, bounds[3]);
            int32_t measured = 0, bestDistance = INT32_MAX;
            std::vector<WaterPiece> pieces;
            for (int32_t x = minX; parts.water != nullptr && x <= maxX; ++x) {
                for (int32_t z = minZ; z <= maxZ; ++z) {
                    pieces.clear();
                    if (!parts.water->GetPieces(x, z, pieces) || pieces.empty()) continue;
                    frame.water.visible = 1;
                    float height = FLT_MAX, distance = FLT_MAX;
                    parts.water->Query(x, z, frustum, desc.camera.position, !parts.captureMode, height, distance);
                    // FLT_MAX is the value set before the query, so finding it still there means
                    // the query gave no height. The square's pieces still count as visible water
                    // and still widen the bounds.
                    if (height != FLT_MAX) {
                        // 2147483520 is the largest float below 2^31, and anything above it would
                        // not fit an int32. Such a distance becomes INT32_MAX, which can never be
                        // less than the best so far, so that height is not taken.
                        const int32_t d = distance >= 2147483520.0f ? INT32_MAX : int32_t(distance);
                        if (d < bestDistance) {
                            bestDistance = d;
                            measured = int32_t(height);
                        }
                    }
                    // All pieces of the square add to the reflection's bounds, not only those of
                    // the nearest height, because they all share the one reflection map.
                    for (const WaterPiece& piece : pieces) {
                        OrientedBox box = piece.localBox;
                        box.Transform(piece.world);
                        reflection->View().AddBoundsBox(box);
                    }
                }
            }
            if (frame.water.visible != 0) {
                // Smoothing comes before anything reads the height or the fade value. The mirror,
                // the clip plane and the contribution must all use the same smoothed state.
                frame.water.Smooth(measured, parts.frameSeconds);
                reflection->contribution = frame.water.fadeValue;
                const float h = float(frame.water.height);
                frame.reflectionTransform = Matrix4x4::Identity();
                frame.reflectionTransform(1, 1) = -1.0f;
                // In row form this maps y to 2(h + 25) - y, the same as Mirror. With h = 100, a
                // point at y = 300 goes to -50, and y = 125 stays where it is.
                frame.reflectionTransform(3, 1) = 2.0f * (h + 25.0f);
                const Vector3 eye = desc.camera.position;
                const Vector3 direction = ViewDirection(desc.camera.view);
                frame.reflectedEye = Mirror(eye, h);
                // A point 1000 units ahead is mirrored rather than the direction itself, so the
                // reflected eye and target together give the turned-over view direction.
                frame.reflectedTarget = Mirror(eye + direction * 1000.0f, h);
                Matrix4x4 inverse = desc.camera.view;
                Matrix4x4::Invert(inverse, nullptr);
                // The second row of the inverse view with its y negated, to match the mirroring in
                // a horizontal plane: (0, 1, 0) becomes (0, -1, 0).
                const Vector3 up{inverse(1, 0), -inverse(1, 1), inverse(1, 2)};
                BuildLookAtMatrix(frame.reflectionView, frame.reflectedEye, frame.reflectedTarget, up, 0.1f);
                // The plane value is y - h, which is zero at the water height itself. It therefore
                // lies 25 units below the plane the camera is mirrored in.
                frame.clipPlane = {0.0f, 1.0f, 0.0f, -h};
                frame.reflectionConstants.Build(frame.reflectionView, frame.projection);
                // The constants are built first because the reflection's view is set from them.
                // Its frustum is fetched after that, and the later cull of the mirrored scene uses
                // it.
                reflection->View().SetView(frame.reflectionConstants, desc);
                frame.reflectionFrustum = reflection->View().GetFrustum();
            }
        }
    }

    // The caustics camera.
    auto* caustics = BlockAs<Caustics>(effects, kFxCaustics);
    if (scene != nullptr && !mainOnly && On(effects, kFxCaustics) && caustics != nullptr) {
        const float h = float(frame.water.height);
        // The eye is moved 7500 units ahead of the camera so that the map covers what is being
        // looked at. Its y is then replaced by 10000 above the water, whatever the camera's own
        // height.
        Vector3 eye = desc.camera.position + ViewDirection(desc.camera.view) * 7500.0f;
        eye.y = h + 10000.0f;
        ViewMatrices camera;
        camera.position[0] = eye.x, camera.position[1] = eye.y, camera.position[2] = eye.z;
        // The view looks straight down, so the up vector has to be x: the y axis would be parallel
        // to the line of sight and give no usable orientation.
        BuildLookAtMatrix(camera.view, eye, Vector3{eye.x, h, eye.z}, Vector3{1.0f, 0.0f, 0.0f}, 0.1f);
        camera.projection = desc.camera.projection;
        camera.viewProjection = camera.view * camera.projection;
        SetFrustumFromViewCamera(caustics->View(), camera, h);
        frame.causticsConstants.Build(camera.view, desc.camera.projection);
    }

    // Refraction.
    if (On(effects, kFxRefraction)) {
        auto* refraction = BlockAs<RefractionTarget>(effects, kFxRefraction);
        // The colour as the renderer's scene colour target holds it, the depth as the scene
        // target's.
        const RenderTarget_OGL* sceneColour =
            renderer != nullptr ? renderer->FrameTarget(SceneRenderer::kForwardLightingSlot) : nullptr;
        const TextureDesc* colourSource = ColourDesc(sceneColour != nullptr ? sceneColour : sceneTarget.get());
        const TextureDesc* depthSource = DepthDesc(sceneTarget.get());
        // Copies, so that changing the depth or the format here leaves the source textures'
        // descriptions alone. A missing source gives a default description, and Update decides
        // whether it will do.
        TextureDesc colour = colourSource != nullptr ? *colourSource : TextureDesc{};
        if (On(effects, kFxTransblurency)) colour.depth = 4;
        TextureDesc depth = depthSource != nullptr ? *depthSource : TextureDesc{};
        depth.format = kRefractionDepthFormat;
        // On failure both features go off for the frame, before any pass is drawn that might look
        // for the target.
        if (refraction == nullptr || !refraction->Update(colour, depth)) {
            effects.SetEnabled(kFxRefraction, false);
            effects.SetEnabled(kFxTransblurency, false);
        }
    }

    // The sky-box renderer's view; the viewport map's cache lets go of stale textures.
    if (parts.skyBoxRenderer != nullptr) parts.skyBoxRenderer->SetView(desc.camera);
    if (auto* viewportMap = BlockAs<ViewportMap>(effects, kFxViewportMap)) {
        if (RenderTextureCache* cache = viewportMap->TextureCache()) cache->EvictStale();
    }

    SceneQueueSet& first = context.QueueSet1();
    SceneQueueSet& second = context.QueueSet2();
    // The main view's items are staged in their own buffer. The auxiliary culls below use ItemsB,
    // so this range can still be drawn by the main view and the closing passes.
    SceneDrawItemRange visibleRange = SceneDrawContext::StageItems(frame.visible, context.ItemsA());

    // The pre-pass for ambient occlusion.
    if (ao) {
        int added = 0;
        if (RenderPass* pre = FramePass(frame, kPassGeometryOcclusion)) pre->lentSceneTarget = sceneTarget;
        AddPassIf(desc, FramePass(frame, kPassGeometryOcclusion), added);
        AddPassIf(desc, FramePass(frame, kPassMainGeometry), added);
        // Both passes are in the description, while the last argument carries only the pre-pass's
        // bit. This set's queues must outlive the auxiliary renders: with ao on, the later
        // RerenderView calls name no items and work from what was put in here.
        second.RenderView(&visibleRange, desc, root, effects, false, 1u << kPassGeometryOcclusion);
        RemovePasses(desc, added);
    }

    // Pass resources follow the ambient-occlusion decision.
    if ((renderFlags & kWorldRenderKeepPassResources) == 0) {
        // With the pre-pass in the view it is the occlusion source and the main pass's own
        // occlusion is off; without it the main pass reads its depth back itself.
        if (auto* pre = dynamic_cast<GeometryPass*>(FramePass(frame, kPassGeometryOcclusion))) {
            pre->SetOcclusionEnabled(ao);
        }
        if (auto* main = dynamic_cast<GeometryPass*>(FramePass(frame, kPassMainGeometry))) {
            main->SetOcclusionEnabled(!ao);
        }
    }

    // Sky maps and shadow maps.
    if (!mainOnly) {
        if (parts.skyBoxRenderer != nullptr) {
            parts.skyBoxRenderer->RenderSkyMaps(viewId, effects, desc.viewports, plainTest, rootHolder);
        }
        SunShadowCascades* cascades = sunShadows != nullptr ? &sunShadows->Cascades() : nullptr;
        // Frozen cascades and a strength of 0 skip the whole block, including the clear, so the
        // atlas keeps what it holds.
        if (On(effects, kFxSunlightShadows) && cascades != nullptr && !cascades->frozen &&
            cascades->Settings().strength > 0.0f) {
            RenderViewDesc shadow;
            const int32_t size = cascades->AtlasSize();
            RenderTarget_OGL* atlas = cascades->Atlas();
            PrepareAuxiliaryDesc(shadow, atlas, size, size);
            const bool clearColour = !depthTextures || On(effects, kFxTranslucentShadows);
            const ClearColour colour = depthTextures ? ClearColour{1.0f, 0.0f, 0.0f, 0.0f} : ClearColour{1.0f, 1.0f, 1.0f, 1.0f};
            uint32_t depthFlags = kClearDepth;
            if (!depthTextures && cascades->AtlasHasStencil()) depthFlags |= kClearStencil;
            DeferredRenderContext_OGL* device = MainContext();
            // The atlas is cleared only when the cache is not in use. With the cache on, a cascade
            // that is not refitted still needs last frame's depths, and a clear would wipe them.
            if (frame.cascadeCache == 0 && device != nullptr && atlas != nullptr) {
                const Viewport full{0, 0, size, size, 0.0f, 1.0f};
                device->SetRenderTarget(atlas);
                device->SetViewport(&full, 1);
                // OpenGL clears obey the scissor and the depth write mask, so both are set before
                // the atlas is cleared. Otherwise state left by an earlier draw could keep parts
                // of the old map.
                device->SetScissor(false, 0, 0, size, size);
                if (clearColour && atlas->GetColourCount() > 0) device->ClearRenderTargetColour(atlas, &colour, 1);
                device->SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
                device->ClearRenderTargetDepthStencil(atlas, 0, depthFlags, 1.0f);
            }
            // The receiver tiles read the main view's published occlusion depths.
            ReceiverDepthSource* receivers = nullptr;
            if (auto* main = dynamic_cast<GeometryPass*>(FramePass(frame, kPassMainGeometry));
                main != nullptr && main->grid.HasPublishedDepths()) {
                ReceiverDepthSource& source = frame.receiverDepths;
                source.depths = main->grid.PublishedDepths();
                source.width = int32_t(main->grid.width);
                source.height = int32_t(main->grid.height);
                source.view = desc.camera.view;
                source.projection = desc.camera.projection;
                source.capturedFrame = main->grid.lastAcceptedFrame;
                source.frameNumber = renderer != nullptr ? renderer->FrameNumber() : 0;
                receivers = &source;
            }
            const uint32_t count = std::min<uint32_t>(cascades->CascadeCount(), SunShadowCascades::kMaxCascades);
            for (uint32_t i = 0; i < count; ++i) {
                SunShadowCascadePass* cascade = &cascades->Pass(int32_t(i));
                // A cascade not fitted this frame keeps last frame's map.
                if (!cascade->enabled || !cascade->fittedThisFrame) continue;
                cascade->cacheFlag = frame.cascadeCache;
                // The address of a local of this call: the pass outlives it, so the pointer must
                // not be followed after Render returns. The receiver source is part of the frame
                // state and lives longer.
                cascade->mainDesc = &desc;
                cascade->receiverSource = receivers;
                shadow.camera.Assign(cascade->camera);
                shadow.AddPass(cascade);
                const int cascadeLayer = int(i) + 2;
                // The layer test is copied from these fields just below, so they must describe
                // this cascade before the cull starts.
                frame.shadowView.mainView = frame.mainFrustum;
                frame.shadowView.sunDirection = frame.sunDirection;
                frame.shadowView.cascadeIndex = int32_t(i);
                frame.shadowView.layer = cascadeLayer;
                frame.secondVisible.clear();
                if (root != nullptr) {
                    const CascadeLayerTest test = frame.shadowView;
                    // The cascade's own frustum selects the casters, and the main view's frustum
                    // goes along as a second one.
                    SceneNode::Cull(root, frame.secondVisible, viewId, shadow.camera.frustum, cascadeLayer, cascadeLayer,
                                    LayerTest(test), nullptr, &frame.mainFrustum);
                }
                SceneDrawItemRange range = SceneDrawContext::StageItems(frame.secondVisible, context.ItemsB());
                // Auxiliary renders go through the first queue set. The second still holds the
                // pre-pass's queues, which the cascade selection and the main view draw again.
                first.RenderView(&range, shadow, root, effects, false, 0);
                // The same description serves all cascades, so each pass comes off before the next
                // is added. Otherwise the second cascade would draw the first one again.
                shadow.RemoveLastPass();
            }
            sunShadows->UpdateUniforms();
        }
        context.RenderPointLightShadows(viewId, effects, desc, rootHolder);
    }

    // The reflection render.
    if (scene != nullptr && !mainOnly && frame.water.visible != 0 && On(effects, kFxReflection) && reflection != nullptr &&
        FramePass(frame, kPassReflection) != nullptr) {
        const RenderTargetHandle& map = reflection->View().GetMapTarget();
        const TextureDesc* mapDesc = ColourDesc(map.get());
        RenderViewDesc mirrored;
        PrepareAuxiliaryDesc(mirrored, map.get(), mapDesc != nullptr ? mapDesc->width : 0,
                             mapDesc != nullptr ? mapDesc->height : 0);
        mirrored.clearFlags = kClearColour | kClearDepth;
        // The scene's fog colour fills the background, while an alpha of 0 tells empty parts of
        // the map from drawn ones.
        for (int i = 0; i < 3; ++i) mirrored.clearColour[i] = scene->fogColour[size_t(i)];
        mirrored.clearColour[3] = 0.0f;
        ViewCamera reflected;
        reflected.view = frame.reflectionView;
        reflected.projection = frame.projection;
        reflected.position = frame.reflectedEye;
        reflected.viewProjection = frame.reflectionView * frame.projection;
        mirrored.camera.Assign(reflected);
        if (auto* clip = BlockAs<ClipPlane>(effects, kFxClipPlane)) clip->SetPlane(frame.clipPlane);
        // The reflection goes off because the map being drawn must not be read at the same time:
        // OpenGL leaves the result of such a read undefined. Refraction, caustics, shadows and
        // point lights are left out of the mirrored picture as well, while distance fog is forced
        // on.
        EffectChangeList changes{{kFxReflection, false},       {kFxRefraction, false},      {kFxCaustics, false},
                                 {kFxSunlightShadows, false}, {kFxPointLightShadows, false}, {kFxDeferredShadows, false},
                                 {kFxSsao, false},             {kFxPointLighting, false},   {kFxHdrScale, false},
                                 {kFxVolumetricScattering, false}, {kFxFogDistance, true}};
        EffectBlockOverride override(effects, changes);
        mirrored.AddPass(FramePass(frame, kPassReflection));
        frame.secondVisible.clear();
        if (root != nullptr) {
            // Culling uses the mirrored frustum, not the main one: what shows in the water may lie
            // outside the camera's own view.
            SceneNode::Cull(root, frame.secondVisible, viewId, frame.reflectionFrustum, kReflectionLayer,
                            kReflectionLayer, plainTest, nullptr, nullptr);
        }
        SceneDrawItemRange range = SceneDrawContext::StageItems(frame.secondVisible, context.ItemsB());
        first.RenderView(&range, mirrored, root, effects, false, 0);
    }

    // The caustics renders.
    if (scene != nullptr && !mainOnly && On(effects, kFxCaustics) && caustics != nullptr &&
        FramePass(frame, kPassCaustics) != nullptr) {
        const int32_t c = int32_t(caustics->MapSize()), r = int32_t(caustics->ComputeSize());
        if (DeferredRenderContext_OGL* device = MainContext()) {
            const Viewport map{0, 0, c, c, 0.0f, 1.0f};
            const ClearColour zero{0.0f, 0.0f, 0.0f, 0.0f};
            device->SetViewport(&map, 1);
            device->SetRenderTarget(caustics->IntegerTarget());
            device->SetBlendState(parts.causticsBlend != nullptr ? parts.causticsBlend
                                                                 : &GetDefaultRenderStatesOrCreate().m_opaqueBlend);
            // The sums start from zero in each frame. The compute step's own description clears
            // nothing, so without this the last frame's values would remain.
            if (caustics->IntegerTarget() != nullptr) device->ClearRenderTargetColour(caustics->IntegerTarget(), &zero, 1);
        }
        ViewCamera causticsCamera;
        const CausticsView& record = caustics->View();
        causticsCamera.view = record.view;
        causticsCamera.projection = record.projection;
        causticsCamera.position = record.position;
        causticsCamera.viewProjection = record.viewProjection;
        {
            RenderViewDesc compute;
            PrepareAuxiliaryDesc(compute, caustics->ComputeTarget(), r, r);
            // No clear here, since the integer target was emptied above.
            compute.clearFlags = 0;
            compute.camera.Assign(causticsCamera);
            compute.AddPass(FramePass(frame, kPassCaustics));
            EffectBlockOverride override(effects, EffectChangeList{{kFxReflection, false}, {kFxSunlightShadows, false},
                                                                   {kFxPointLightShadows, false}});
            frame.secondVisible.clear();
            if (root != nullptr) {
                // This list serves both caustics draws. The second one uses the same camera, so it
                // stages these items again without another cull, and nothing between the two may
                // empty the list.
                SceneNode::Cull(root, frame.secondVisible, viewId, record.frustum, 0, 0, plainTest, nullptr, nullptr);
            }
            SceneDrawItemRange range = SceneDrawContext::StageItems(frame.secondVisible, context.ItemsB());
            first.RenderView(&range, compute, root, effects, false, 0);
        }
        // The stencil step reads the sums the compute step's image stores wrote.
        if (DeferredRenderContext_OGL* device = MainContext()) {
            device->MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
        {
            RenderViewDesc floatMap;
            PrepareAuxiliaryDesc(floatMap, caustics->FloatTarget(), c, c);
            floatMap.clearFlags = kClearColour;
            for (float& v : floatMap.clearColour) v = 0.0f;
            floatMap.camera.Assign(causticsCamera);
            floatMap.AddPass(FramePass(frame, kPassCaustics));
            // Differs from the compute step by the stencil feature, which selects the other half
            // of the work in the same pass object.
            EffectBlockOverride override(effects, EffectChangeList{{kFxReflection, false}, {kFxSunlightShadows, false},
                                                                   {kFxPointLightShadows, false},
                                                                   {kFxCausticsStencil, true}});
            SceneDrawItemRange range = SceneDrawContext::StageItems(frame.secondVisible, context.ItemsB());
            first.RenderView(&range, floatMap, root, effects, false, 0);
        }
    }

    // Cascade texture selection over the pre-pass's queues.
    if (ao && !mainOnly) {
        // The selection draw may change the frame's viewport rectangle, so it is put back before
        // the main view reads or saves it.
        const std::array<int32_t, 6> saved = frame.viewportRect;
        int added = 0;
        if (On(effects, kFxCascadeTextureSelection)) AddPassIf(desc, FramePass(frame, kPassShadowCascadeSelection), added);
        if (auto* deferred = BlockAs<DeferredShadowsBlock>(effects, kFxDeferredShadows)) deferred->SetTarget(nullptr);
        second.RerenderView(desc, effects, false, 0);
        RemovePasses(desc, added);
        frame.viewportRect = saved;
    }

    // The main view.
    const std::array<int32_t, 6> savedRect = frame.viewportRect;
    {
        // A sky without a cube map is cleared to the fog colour plus the sky's brightness offset:
        // 0.5 with an offset of 0.1 gives 0.6, and alpha is not offset. A sky with a cube map
        // clears to zero, and with no sky the caller's colour is used.
        if (skyBox != nullptr && skyBox->cubeMaps[0] == nullptr) {
            const float fog[4] = {scene != nullptr ? scene->fogColour[0] : 0.0f, scene != nullptr ? scene->fogColour[1] : 0.0f,
                                  scene != nullptr ? scene->fogColour[2] : 0.0f, scene != nullptr ? scene->fogColour[3] : 1.0f};
            for (int i = 0; i < 3; ++i) desc.clearColour[i] = fog[i] + skyBox->brightnessOffset;
            desc.clearColour[3] = fog[3];
        } else if (skyBox != nullptr) {
            for (float& v : desc.clearColour) v = 0.0f;
        } else {
            for (int i = 0; i < 4; ++i) desc.clearColour[i] = clearColour[i];
        }
        uint32_t flags = uint32_t(clearFlags);
        if (!ao) {
            const TextureDesc* depth = DepthDesc(target);
            // Without the pre-pass the depth must be cleared whatever the caller's flags say. With
            // it the depth is already filled and marked so, and only clears that the caller asked
            // for are made.
            flags |= kClearDepth;
            if (depth != nullptr && depth->format == kDepthStencilFormat) flags |= kClearStencil;
        } else {
            desc.depthPrefilled = true;
        }
        desc.clearFlags = flags;
        desc.clearDepth = 1.0f;
        desc.clearStencil = 0;
        const int32_t clearRect[4] = {viewport.clearX, viewport.clearY, viewport.clearWidth, viewport.clearHeight};
        std::copy(clearRect, clearRect + 4, desc.clearRect);
        desc.renderTarget = target;
        int added = 0;
        if (RenderPass* ssao = FramePass(frame, kPassSsao)) {
            // The pass keeps its handle between frames, so it is dropped when ao is off. Otherwise
            // it would go on holding a scene target it no longer uses.
            if (ao) ssao->lentSceneTarget = sceneTarget;
            else ssao->lentSceneTarget.reset();
        }
        // Added before the main geometry, because the lit programs sample the occlusion image this
        // pass makes.
        if (ao) AddPassIf(desc, FramePass(frame, kPassSsao), added);
        AddPassIf(desc, FramePass(frame, kPassMainGeometry), added);
        SetRect(frame, viewport);
        if (ao) {
            second.RerenderView(desc, effects, false, 0);
        } else {
            // With no pre-pass the second set has not been filled in this frame, so the items are
            // queued from the range here.
            second.RenderView(&visibleRange, desc, root, effects, false, 0);
        }
        RemovePasses(desc, added);
    }

    // Closing passes.
    if (!mainOnly) {
        // A highlight pass switched off (EntityHighlights 0) costs nothing once the frame after the
        // switch has released its targets: no walk of the scene for it.
        const auto* highlight = dynamic_cast<const ObjectHighlightPass*>(FramePass(frame, kPassObjectHighlight));
        const bool highlightIdle = highlight != nullptr && !highlight->enabled && !highlight->outlineTarget &&
                                   !highlight->silhouetteTarget && !highlight->msaaSilhouetteTarget &&
                                   !highlight->unresolvedTarget && !highlight->outlineBlurTarget &&
                                   !highlight->silhouetteBlurTarget;
        if ((renderFlags & kWorldRenderNoHighlight) == 0 && FramePass(frame, kPassObjectHighlight) != nullptr &&
            !highlightIdle) {
            desc.AddPass(FramePass(frame, kPassObjectHighlight));
            second.RenderView(&visibleRange, desc, root, effects, false, 0);
            desc.RemoveLastPass();
        }
        if ((renderFlags & kWorldRenderNoOcclusionDepth) == 0) {
            int added = 0;
            AddPassIf(desc, FramePass(frame, kPassMainGeometry), added);
            AddPassIf(desc, FramePass(frame, kPassOcclusionDepth), added);
            // The main geometry is in the description as well, but the mask names only the
            // occlusion-depth pass. With neither pass present there is nothing to draw.
            if (added > 0) second.RenderView(&visibleRange, desc, root, effects, false, 1u << kPassOcclusionDepth);
            RemovePasses(desc, added);
        }
    }

    // End of the frame: the lent scene target comes back first.
    for (int32_t index : {int32_t(kPassGeometryOcclusion), int32_t(kPassSsao)}) {
        if (RenderPass* pass = FramePass(frame, index)) pass->lentSceneTarget.reset();
    }
    if (renderer != nullptr) {
        // Released after the last pass, as the passes may use these targets until then. The list
        // is emptied afterwards so that the next frame does not release the same handles again.
        for (RenderTargetHandle& handle : parts.frameTargets) renderer->RenderTargets().Release(handle);
    }
    parts.frameTargets.clear();
    // Asked of the block whether or not the feature is still on, since a failed update above may
    // have switched it off.
    if (auto* refraction = BlockAs<RefractionTarget>(effects, kFxRefraction)) refraction->ReleaseFrameTarget();
    // Recorded last, because the cascade cache test earlier in the call compares with the frame
    // before. Main-only views renew the record too, so the next view is measured from them.
    frame.previous.position = desc.camera.position;
    frame.previous.camera.Assign(desc.camera);
    frame.previous.inverseView = desc.camera.view;
    Matrix4x4::Invert(frame.previous.inverseView, nullptr);
    frame.previous.frustum = frustum;
    frame.previous.valid = true;
    // Puts back the rectangle that stood before the main view set its own, so the state after the
    // call does not depend on this viewport.
    frame.viewportRect = savedRect;
}

}  // namespace mrv
