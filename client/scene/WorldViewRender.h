// One frame of the 3-D world into the world-view rectangle: the cameras and the view position
// brought up to date, the view and projection built, the world drawn (or, while loading, only
// the environment blended), post-processing into the output target and the world-entry report.
// Runs on the "Main" thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "client/camera/SceneCamera.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"

namespace mrv {

class ActivityTimerModule;
class ChangeTracker;
class DeferredRenderContext_OGL;
class EnvironmentSettingsStack;
class GpuQueryPool;
class PlayerVisibilityEstimate;
class ICamera;
class NpcEntityList;
class ObjectHighlightPass;
class PlayerUpdateDecoder;
class PathLineModule;
class PostProcessChain;
class RenderTarget_OGL;
class SoundManager;
class StippleCutout;
class Camera;
struct AABB;
class SunlightShadows;
class Texture_OGL;
class WorldManager;
class WorldScene;
class WorldViewModule;
struct PostViewRecord;

// Where the frame's image goes: the chain and its looks, the output target (null: the default
// framebuffer) and the scene's colour and depth. Without a context or chain nothing is posted.
struct WorldViewTargets {
    DeferredRenderContext_OGL* context = nullptr;
    PostProcessChain* chain = nullptr;
    EnvironmentSettingsStack* settings = nullptr;
    RenderTarget_OGL* output = nullptr;
    // The scene target the world is drawn into (null: the world is not drawn) and the colour and
    // depth post-processing reads.
    RenderTarget_OGL* scene = nullptr;
    Texture_OGL* sceneColour = nullptr;
    Texture_OGL* sceneDepth = nullptr;
    // The highlight outline drawn over the posted frame (null: none).
    ObjectHighlightPass* highlight = nullptr;
    // Width and height of the scene target, the drawn world's viewport.
    int32_t sceneWidth = 0;
    int32_t sceneHeight = 0;
    // The framebuffer's height in interface units and the interface-to-pixel scale, which turn
    // the component's rectangle upward.
    int32_t framebufferHeight = 0;
    float interfaceScale = 1.0f;
};

// The client's parts one frame reaches; any of them may be missing and is then skipped.
class OcclusionDepthPass;

struct WorldViewRenderParts {
    WorldManager* worldManager = nullptr;
    PathLineModule* paths = nullptr;
    PlayerUpdateDecoder* players = nullptr;
    NpcEntityList* npcs = nullptr;
    // Its listener hears through the active camera.
    SoundManager* sound = nullptr;
    // Its last timer restarts, and the change tracker's world-view stamp is marked, when the
    // orbit camera reports a change.
    ActivityTimerModule* activity = nullptr;
    ChangeTracker* changes = nullptr;
    // The renderer's feature flags and its sun-shadow block (null: none), whose objects may
    // extend the far distance.
    uint32_t featureFlags = 0;
    const SunlightShadows* sunShadows = nullptr;
    // The renderer's cut-out block and cut-out depth (null: not written), the local player's
    // world box (false without a local player) and the visibility its cut-out has reached (1:
    // nothing cut away).
    StippleCutout* cutoutBlock = nullptr;
    float* cutoutDepth = nullptr;
    // The renderer's occlusion depth pass (null: none), told how deep the focus object reaches.
    OcclusionDepthPass* occlusionDepth = nullptr;
    std::function<bool(AABB& worldBounds)> localPlayerBounds;
    float cutoutVisibility = 1.0f;
    // The local player's visibility estimate (null: the cut-out keeps cutoutVisibility), fed by
    // the renderer's query pool and the frame's seconds; its value becomes the cut-out's.
    PlayerVisibilityEstimate* visibility = nullptr;
    GpuQueryPool* queries = nullptr;
    float frameSeconds = 0.0f;
    // The client's synchronisation tick the characters' model transforms and the world render
    // are stamped with, and its logic tick counter (the roof removal's hidden-area tick).
    int32_t syncTick = 0;
    int32_t tick = 0;
    // The "RemoveRoof" preference (0 to 3), and the "GroundDecor", "GroundBlending" and
    // "CanopyCutout" switches (0 or 1).
    int32_t removeRoof = 0;
    int32_t groundDecor = 1;
    int32_t groundBlending = 1;
    int32_t canopyCutout = 1;
    WorldViewTargets targets;
    // The world-view viewport's width and height (WorldViewportSize).
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    // The local player's position and level; false without a local player.
    std::function<bool(Vector3& position, int32_t& level)> localPlayer;
    // Runs the camera-event script trigger (76) for an event id.
    std::function<void(int32_t event)> runCameraTrigger;
    // Resets the application's frame-rate statistics.
    std::function<void()> resetFrameStats;
    // Sends the world-entry report with this value; false (nothing sent) while the world
    // connection is not connected.
    std::function<bool(uint32_t elapsedMs)> sendEntryReport;
};

// The near distances the close modes switch between.
inline constexpr double kFarNearDistance = 460.0;
inline constexpr double kCloseNearDistance = 204.0;
// The script trigger of the cameras' path events.
inline constexpr int32_t kCameraEventTrigger = 76;
// A focal move farther than this in one frame turns loading on again (one map square).
inline constexpr float kCameraJumpDistance = 32768.0f;

// The perspective projection of the view, rows stored in order: f = 1 / tan(halfFov / 2),
// (0, 0) = f / aspect, (1, 1) = f, (2, 2) = (far + near) / (far - near), (2, 3) = 1,
// (3, 2) = -2 near far / (far - near), every other element 0 (single precision).
Matrix4x4 WorldViewProjection(float halfFov, float aspect, float nearDistance, float farDistance);

// clamp((7600 - round(clamp(d, 1860, 7600))) / 5740, 0, 1), rounding half away from zero.
float CameraDistanceFade(float distance);

// A near distance of exactly 460 becomes 204 when close, exactly 204 becomes 460 when not;
// every other value stays.
void SwitchNearDistance(ICamera& camera, bool close);

// The far distance of the frame: with both sun-shadow feature bits (0x20000000 and 0x40000000)
// set and a sun-shadow block, the larger of far and the greatest view-space z of the union of
// the block's objects' world boxes; otherwise far.
float SunShadowFarDistance(float farDistance, const Matrix4x4& view, uint32_t featureFlags,
                           const SunlightShadows* sunShadows);

// The plain camera's mode (6) with both channels of the plain camera in mode 1: the world
// manager's camera switch and half of the player cut-out's.
bool FreeCameraChannelsSet(int32_t cameraMode, const Camera& freeCamera);

// The player cut-out's switch: the CanopyCutout preference at 1, the plain camera's mode (6)
// and both channels of the plain camera in mode 1.
bool CanopyCutoutActive(int32_t canopyCutout, int32_t cameraMode, const Camera& freeCamera);

// The cut-out depth: the largest view-space z of the box's corners, -1 when the cut-out is off.
float CutoutDepth(bool on, const AABB& worldBounds, const Matrix4x4& view);

// The component's rectangle (interface units, y down) as a GL viewport (y up).
Viewport WorldOutputRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t framebufferHeight,
                         float interfaceScale);

// The component's size when one is registered, else the framebuffer's divided by the render
// scale and rounded half away from zero.
void WorldViewportSize(bool hasComponent, int32_t componentWidth, int32_t componentHeight, int32_t framebufferWidth,
                       int32_t framebufferHeight, float renderScale, int32_t& width, int32_t& height);

// The world-entry report's value: low 32 bits of now minus low 32 bits of the entry start.
inline uint32_t WorldEntryElapsed(uint64_t nowMs, uint64_t entryStartMs)
{
    return uint32_t(nowMs) - uint32_t(entryStartMs);
}

// Post-processing of the frame: with the top look's ready flag the chain runs as it is,
// otherwise over a pushed copy without FXAA, post effects 4 and 6 and the four bloom switches,
// popped again afterwards.
void PostProcessWorldView(const WorldViewTargets& targets, const Viewport& outputRect, const PostViewRecord& view,
                          float farDistance);

// The cameras' path events: the look-at channel's, and only when it has none the position
// channel's, each run in order.
void RunCameraTriggers(ICamera& camera, const std::function<void(int32_t event)>& run);

// The frame, for the component rectangle (x, y, width, height in interface units).
void WorldViewRender(WorldViewModule& view, const WorldViewRenderParts& parts, int32_t x, int32_t y, int32_t width,
                     int32_t height);

}  // namespace mrv
