// One frame of the world view (see WorldViewRender.h).
#include "client/scene/WorldViewRender.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/scene/ActivityTimerModule.h"
#include "client/state/ChangeTracker.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/core/ObjectHighlightPass.h"
#include "client/renderer/core/OcclusionDepthPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/StippleCutout.h"
#include "client/scene/entities/PlayerVisibilityEstimate.h"
#include "client/renderer/models/Model.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/world/PathLineModule.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/WorldFrameState.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr float kFadeNear = 1860.0f;
constexpr float kFadeFar = 7600.0f;
constexpr float kFadeRange = 5740.0f;
constexpr int64_t kPathWavePeriodMs = 360000000;
constexpr float kPathWaveStep = 0.0027777778f;
constexpr float kPathWaveAmplitude = 25.0f;
// The environment-source mode of scenes the manager makes over a placement.
constexpr int32_t kPlacementSceneMode = 3;
constexpr int32_t kPostPass = 2;

Vector3 ToFloat(const Vector3d& v) { return {float(v.x), float(v.y), float(v.z)}; }

// The character's node at its interpolated position, and its model at the character's world
// transform.
void PlaceCharacter(CharacterEntity& character, int32_t syncTick)
{
    SceneNode* node = character.Node();
    if (node == nullptr) return;
    node->SetPosition(character.GetInterpolatedPosition());
    node->MarkDirty(7);
    character.modelComponent.SetTransform(character.GetTiltedTransform(), syncTick);
}

// The shown bit (bit 0) of every mesh part and render piece of a model.
void MarkShown(Model& model)
{
    for (PartHandle<ModelPart>& part : model.parts) {
        if (part) part->flags |= 1;
    }
    for (PartHandle<ModelPiece>& piece : model.pieces) {
        if (piece) piece->flags |= 1;
    }
}

}  // namespace

Matrix4x4 WorldViewProjection(float halfFov, float aspect, float nearDistance, float farDistance)
{
    Matrix4x4 p = Matrix4x4::Zero();
    const float f = 1.0f / std::tan(halfFov * 0.5f);
    p(0, 0) = f / aspect;
    p(1, 1) = f;
    p(2, 2) = (farDistance + nearDistance) / (farDistance - nearDistance);
    p(2, 3) = 1.0f;
    p(3, 2) = -2.0f * nearDistance * farDistance / (farDistance - nearDistance);
    return p;
}

float CameraDistanceFade(float distance)
{
    const float d = std::round(std::clamp(distance, kFadeNear, kFadeFar));
    return std::clamp((kFadeFar - d) / kFadeRange, 0.0f, 1.0f);
}

void SwitchNearDistance(ICamera& camera, bool close)
{
    const double near = camera.GetViewDistance();
    if (close && near == kFarNearDistance) camera.SetViewDistance(int32_t(kCloseNearDistance));
    if (!close && near == kCloseNearDistance) camera.SetViewDistance(int32_t(kFarNearDistance));
}

float SunShadowFarDistance(float farDistance, const Matrix4x4& view, uint32_t featureFlags,
                           const SunlightShadows* sunShadows)
{
    constexpr uint32_t kBoth = 0x20000000u | 0x40000000u;
    if ((featureFlags & kBoth) != kBoth || sunShadows == nullptr) return farDistance;
    AABB world;
    for (const SunlightShadows::BoundedObject& object : sunShadows->boundedObjects) {
        if (object.bounds.IsEmpty()) continue;
        AABB box = object.bounds;
        box.Transform(object.world);
        world.Union(box);
    }
    if (world.IsEmpty()) return farDistance;
    float deepest = -FLT_MAX;
    for (int corner = 0; corner < 8; ++corner) {
        deepest = std::max(deepest, TransformPointAffine(world.GetCorner(corner), view).z);
    }
    return std::max(farDistance, deepest);
}

bool FreeCameraChannelsSet(int32_t cameraMode, const Camera& freeCamera)
{
    return cameraMode == OrbitCamera::kModePlainCamera && freeCamera.GetLookAtType() == 1 &&
           freeCamera.GetPositionType() == 1;
}

bool CanopyCutoutActive(int32_t canopyCutout, int32_t cameraMode, const Camera& freeCamera)
{
    return canopyCutout == 1 && FreeCameraChannelsSet(cameraMode, freeCamera);
}

float CutoutDepth(bool on, const AABB& worldBounds, const Matrix4x4& view)
{
    if (!on || worldBounds.IsEmpty()) return -1.0f;
    float deepest = -FLT_MAX;
    for (int corner = 0; corner < 8; ++corner) {
        deepest = std::max(deepest, TransformPointAffine(worldBounds.GetCorner(corner), view).z);
    }
    return deepest;
}

Viewport WorldOutputRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t framebufferHeight,
                         float interfaceScale)
{
    Viewport rect;
    rect.x = x;
    rect.y = int32_t(float(framebufferHeight) * interfaceScale) - (y + height);
    rect.width = width;
    rect.height = height;
    rect.nearDepth = 0.0f;
    rect.farDepth = 1.0f;
    return rect;
}

void WorldViewportSize(bool hasComponent, int32_t componentWidth, int32_t componentHeight, int32_t framebufferWidth,
                       int32_t framebufferHeight, float renderScale, int32_t& width, int32_t& height)
{
    if (hasComponent) {
        width = componentWidth;
        height = componentHeight;
        return;
    }
    const float scale = renderScale > 0.0f ? renderScale : 1.0f;
    width = int32_t(std::round(float(framebufferWidth) / scale));
    height = int32_t(std::round(float(framebufferHeight) / scale));
}

void PostProcessWorldView(const WorldViewTargets& targets, const Viewport& outputRect, const PostViewRecord& view,
                          float farDistance)
{
    (void)farDistance;  // the chain's effects take the far distance through the view record
    if (targets.context == nullptr || targets.chain == nullptr) return;
    const float dt = float(FrameClock::DeltaSeconds());
    EnvironmentSettingsStack* stack = targets.settings;
    if (stack == nullptr || stack->Count() == 0 || stack->Top().flag != 0) {
        targets.chain->Apply(*targets.context, targets.output, targets.sceneColour, targets.sceneDepth, outputRect, dt,
                             view, kPostPass);
        return;
    }
    // A look that is not ready yet: the frame goes through without the screen-space effects.
    EnvironmentSettings plain = stack->Top();
    plain.fxaa.enabled = 0;
    plain.equirectangular.enabled = 0;
    plain.depthOfField.enabled = 0;
    plain.bloom.outputSRGB = 0;
    plain.bloom.colourCorrection = 0;
    plain.bloom.remaps.fromEmpty = false;
    plain.bloom.remaps.toEmpty = false;
    stack->Push(plain);
    targets.chain->Apply(*targets.context, targets.output, targets.sceneColour, targets.sceneDepth, outputRect, dt,
                         view, kPostPass);
    stack->Pop();
}

void RunCameraTriggers(ICamera& camera, const std::function<void(int32_t event)>& run)
{
    // Main thread only: the two lists keep their room from frame to frame, so the usual frame
    // does not allocate.
    static std::vector<int32_t> lookAtEvents;
    static std::vector<int32_t> positionEvents;
    lookAtEvents.clear();
    positionEvents.clear();
    bool any = false;
    if (const std::shared_ptr<ILookAtController>& lookAt = camera.GetLookAtControllerHandle()) {
        any = lookAt->TakeTriggers(lookAtEvents);
    }
    if (lookAtEvents.empty()) {
        if (const std::shared_ptr<IPositionController>& position = camera.GetPositionControllerHandle()) {
            any = position->TakeTriggers(positionEvents) || any;
        }
    }
    if (!any || !run) return;
    const size_t count = std::max(lookAtEvents.size(), positionEvents.size());
    for (size_t i = 0; i < count; ++i) {
        if (i < lookAtEvents.size()) run(lookAtEvents[i]);
        if (i < positionEvents.size()) run(positionEvents[i]);
    }
}

void WorldViewRender(WorldViewModule& view, const WorldViewRenderParts& parts, int32_t x, int32_t y, int32_t width,
                     int32_t height)
{
    // The frame the entities' tick-sync waits are asked with while this frame draws.
    SetEntityFrameCounter(uint32_t(parts.syncTick));

    // 1. The models placed this tick: their fade at the frame time and their pose at the sync
    // tick. Poses are evaluated in place, so there is no animation work to collect after the draw.
    for (const std::shared_ptr<Model>& model : FrameCharacterModels()) {
        if (model) model->AnimateWithFade(parts.syncTick, uint64_t(FrameClock::NowMs()));
    }

    // 2. The scene; 3. the camera in use.
    WorldScene* scene = parts.worldManager != nullptr ? parts.worldManager->CurrentScene() : nullptr;
    ICamera& camera = view.ViewCamera();
    const bool detached = view.IsDetached();

    // 4. The cameras' frame step over the scene's ground and square grid.
    const CameraGround* ground = scene != nullptr ? &scene->CameraGroundSource() : nullptr;
    view.UpdateCameras(ground, ground, parts.viewportHeight, parts.viewportWidth);

    // 5. A change of the orbit camera (outside the plain camera's mode) counts as activity.
    OrbitCamera& orbit = view.GetOrbitCamera();
    if (view.CameraMode() != OrbitCamera::kModePlainCamera && orbit.IsChanged()) {
        orbit.ClearChanged();
        if (parts.activity != nullptr) parts.activity->At(ActivityTimerModule::kCameraTimer).Restart();
        if (parts.changes != nullptr) parts.changes->Mark(ChangeTracker::kWorldViewStamp);
    }

    // 6. The cameras' path events run their scripts.
    RunCameraTriggers(camera, parts.runCameraTrigger);

    // 7. The scene focus ends with the first drawn frame.
    view.ClearSceneFocus();

    // 8. and 10. Players in view, then NPCs in view up to the first index without one; 9. the
    // shown bit on every part and piece of the players' models.
    if (parts.players != nullptr) {
        const auto& indexes = parts.players->InViewIndexes();
        for (size_t i = 0; i < indexes.Size(); ++i) {
            if (const std::shared_ptr<PlayerEntity>& player = parts.players->Get(indexes[i])) {
                PlaceCharacter(*player, parts.syncTick);
                if (const std::shared_ptr<Model>& model = player->modelComponent.DisplayedModel()) MarkShown(*model);
            }
        }
    }
    if (parts.npcs != nullptr) {
        for (size_t i = 0; i < parts.npcs->IndexCount(); ++i) {
            const std::shared_ptr<NpcEntity> npc = parts.npcs->Find(parts.npcs->IndexAt(i));
            if (!npc) break;
            PlaceCharacter(*npc, parts.syncTick);
        }
    }

    // 11. Tile stacking (with a local player only).
    view.UpdateTileStacks();

    // 12. The path lines' shared wave: the height offset every path marker adds.
    if (parts.paths != nullptr) {
        const int64_t now = FrameClock::NowMs();
        const float wave = std::sin(float(now % kPathWavePeriodMs) * kPathWaveStep) * kPathWaveAmplitude;
        parts.paths->HeightOffset() = wave;
    }

    // 13. Nothing to look at: nothing of the world is drawn, posted or reported.
    if (!camera.HasTargets() && !detached) return;

    // 14. The listener hears through the camera; the view position follows the focal point,
    // and a jump beyond one map square in a placement scene starts loading again.
    if (parts.sound != nullptr) {
        view.m_listener.camera = &camera;
        parts.sound->listenerView = &view.m_listener;
    }
    const std::array<float, 3>& override = view.PendingCameraTarget();
    Vector3 focal{override[0], override[1], override[2]};
    if (focal == Vector3{}) {
        Vector3d focalD;
        camera.GetLookAtPoint(focalD);
        focal = ToFloat(focalD);
    }
    const Vector3 previous{view.m_viewPosition.x, view.m_viewPosition.y, view.m_viewPosition.z};
    if (scene != nullptr && Length(focal - previous) > kCameraJumpDistance &&
        scene->EnvironmentMode() == kPlacementSceneMode) {
        view.UpdateReadiness(0);
    }
    view.m_viewPosition.x = focal.x;
    view.m_viewPosition.y = focal.y;
    view.m_viewPosition.z = focal.z;

    // 15. Near distance for the close modes.
    SwitchNearDistance(camera, view.IsCloseCamera());

    // 16. Roof removal: the visible level and the view position's level.
    const int32_t visibleLevel = view.UpdateRoofRemoval(scene, parts.removeRoof, parts.tick);

    Vector3 playerPosition;
    int32_t playerLevel = -1;
    const bool hasPlayer = parts.localPlayer && parts.localPlayer(playerPosition, playerLevel);
    // The scene's switches: the player's level, the ground decoration and blending.
    if (scene != nullptr) {
        scene->playerLevel = hasPlayer ? playerLevel : -1;
        // The level whose entities the render offers for picking.
        scene->focusLevel = view.m_viewPosition.level;
        scene->hideGroundDecor = parts.groundDecor == 0;
        scene->SetGroundBlending(parts.groundBlending == 1);
    }

    // 17. View and projection.
    Matrix4x4 viewMatrix;
    Vector3 cameraPosition;
    if (detached) {
        view.DetachedView().ComputeViewMatrix(viewMatrix);
        cameraPosition = view.DetachedView().m_position;
    } else {
        camera.GetViewMatrix(viewMatrix);
        Vector3d eye;
        camera.GetEyePosition(eye);
        cameraPosition = ToFloat(eye);
    }
    const float nearDistance = float(camera.GetViewDistance());
    // 17.3. The sun's shadows may reach farther than the camera sees.
    const float farDistance = SunShadowFarDistance(float(camera.GetEffectiveViewDistance(ground)), viewMatrix,
                                                   parts.featureFlags, parts.sunShadows);
    const Matrix4x4 projection = WorldViewProjection(float(camera.GetHalfFovRadians()),
                                                     float(camera.GetAspectRatio()), nearDistance, farDistance);
    ViewConstants constants;
    constants.Build(viewMatrix, projection);
    constants.uCameraPosition[0] = cameraPosition.x;
    constants.uCameraPosition[1] = cameraPosition.y;
    constants.uCameraPosition[2] = cameraPosition.z;

    // The local player's on-screen share, from its model's queries, while the canopy cut-out
    // can show. The queries count samples in the occlusion depth pass's depth; the scene's size
    // stands in while it has none.
    float cutoutVisibility = parts.cutoutVisibility;
    if (parts.visibility != nullptr && parts.queries != nullptr && parts.players != nullptr) {
        const std::shared_ptr<PlayerEntity>& local = parts.players->Get(parts.players->LocalIndex());
        const bool enabled = CanopyCutoutActive(parts.canopyCutout, view.CameraMode(), view.GetCamera());
        const uint32_t depthWidth = parts.occlusionDepth != nullptr ? parts.occlusionDepth->GetDepthWidth() : 0;
        const uint32_t depthHeight = parts.occlusionDepth != nullptr ? parts.occlusionDepth->GetDepthHeight() : 0;
        const bool hasDepth = depthWidth > 0 && depthHeight > 0;
        parts.visibility->Update(enabled, local.get(), *parts.queries,
                                 hasDepth ? int32_t(depthWidth) : parts.targets.sceneWidth,
                                 hasDepth ? int32_t(depthHeight) : parts.targets.sceneHeight,
                                 ViewRectPixels{x, y, width, height}, parts.frameSeconds);
        if (local) cutoutVisibility = parts.visibility->value;
    }

    // 19. The player's cut-out: its projection into the cut-out block and its depth; cleared
    // without a local player.
    if (parts.cutoutBlock != nullptr || parts.cutoutDepth != nullptr) {
        AABB bounds;
        const bool hasBounds = hasPlayer && parts.localPlayerBounds && parts.localPlayerBounds(bounds);
        StippleCutoutParams record;
        float depth = -1.0f;
        if (hasBounds) {
            const bool on = CanopyCutoutActive(parts.canopyCutout, view.CameraMode(), view.GetCamera());
            record = StippleCutout::Compute(bounds, cameraPosition, constants.uViewMatrix, constants.uProjectionMatrix,
                                            cutoutVisibility);
            depth = CutoutDepth(on, bounds, constants.uViewMatrix);
        }
        if (parts.cutoutBlock != nullptr) parts.cutoutBlock->SetParams(record);
        if (parts.cutoutDepth != nullptr) *parts.cutoutDepth = depth;
    }

    // The far side of the focus object (the local player) for the occlusion depth pass's
    // occluders; -1 without one.
    if (parts.occlusionDepth != nullptr) {
        AABB bounds;
        if (hasPlayer && !detached && parts.localPlayerBounds && parts.localPlayerBounds(bounds)) {
            parts.occlusionDepth->UpdateMaxDepth(bounds, constants.uViewMatrix);
        } else {
            parts.occlusionDepth->maxDepth = -1.0f;
        }
    }

    // 18. and 20. The scene's focus position and distance fade.
    if (scene != nullptr) {
        scene->focusPosition = hasPlayer && !detached ? playerPosition : cameraPosition;
        scene->cameraDistanceFactor = hasPlayer ? CameraDistanceFade(Length(cameraPosition - playerPosition)) : 1.0f;
    }

    // 21. The world into the scene target; while loading only the environment follows the
    // camera.
    const WorldScene::CameraRecord viewRecord{view.m_viewPosition.level,
                                              {view.m_viewPosition.x, view.m_viewPosition.y, view.m_viewPosition.z}};
    if (!view.m_loading && parts.worldManager != nullptr && parts.targets.scene != nullptr) {
        ViewCamera source;
        source.position = cameraPosition;
        source.view = constants.uViewMatrix;
        source.projection = constants.uProjectionMatrix;
        source.viewProjection = constants.uViewProjMatrix;
        source.nearClip = nearDistance;
        source.farClip = farDistance;
        const ViewCamera viewCamera(source);
        const WorldViewport viewport{0, 0, parts.targets.sceneWidth, parts.targets.sceneHeight, 0.0f, 1.0f};
        // Bit 0 (no occlusion, pass resources kept) while the free camera's hand-over flag is
        // clear; the flag is the camera's enable switch, on unless the camera message clears it.
        const uint32_t flags = kWorldRenderQueueFlag | (view.GetCamera().IsEnabled() ? 0u : 1u);
        parts.worldManager->RenderFrame(parts.targets.scene, parts.syncTick, viewCamera, viewport, viewRecord,
                                        nearDistance, farDistance, visibleLevel, flags);
    }
    if (view.m_loading && scene != nullptr) {
        scene->renderedOnce = false;
        scene->ClearPickables();
        scene->UpdateEnvironment(viewRecord, farDistance);
    }

    // 22. and 23. Post-processing into the component's rectangle of the output target.
    const Viewport outputRect =
        WorldOutputRect(x, y, width, height, parts.targets.framebufferHeight, parts.targets.interfaceScale);
    PostViewRecord postView;
    postView.cameraPosition = cameraPosition;
    postView.view = constants.uViewMatrix;
    postView.projection = constants.uProjectionMatrix;
    postView.viewProjection = constants.uViewProjMatrix;
    PostProcessWorldView(parts.targets, outputRect, postView, farDistance);

    // 24. The highlight outline over the finished picture.
    if (parts.targets.highlight != nullptr && parts.targets.context != nullptr) {
        parts.targets.highlight->DrawOutline(nullptr, *parts.targets.context, parts.targets.output, outputRect);
    }

    // 25. The world-entry report, once, on the first frame drawn after loading.
    if (view.m_entryReportPending && !view.m_loading) {
        if (parts.resetFrameStats) parts.resetFrameStats();
        if (parts.sendEntryReport) {
            parts.sendEntryReport(WorldEntryElapsed(uint64_t(FrameClock::NowMs()), view.m_entryStartMs));
        }
        view.m_entryReportPending = false;
    }
}

}  // namespace mrv
