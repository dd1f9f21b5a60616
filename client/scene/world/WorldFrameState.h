// What one world frame keeps in the draw context from frame to frame (visible lists, the sun
// and the cascade cache, the water state, the mirrored and caustics cameras, the previous
// camera), and the shapes of the renderer parts the frame drives: the sky box with its
// renderer and the water of the squares.
#pragma once

#include <array>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/camera/SceneCamera.h"
#include "client/renderer/SkyBox.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Visibility.h"
#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/Transitions.h"
#include "core/math/Frustum.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class SceneRoot;

// Effect bits the frame switches or reads.
enum WorldFrameEffect : uint8_t {
    kFxPointLighting = 25,
    kFxDeferredShadows = 27,
    kFxSunlightDirect = 28,
    kFxSunlightShadows = 29,
    kFxCascadeTextureSelection = 30,
    kFxPointLightShadows = 35,
    kFxPointLightShadowsPass = 36,
    kFxTranslucentShadows = 37,
    kFxCaustics = 42,
    kFxCausticsStencil = 44,
    kFxVolumetricScattering = 48,
    kFxViewportMap = 50,
    kFxFogDistance = 53,
    kFxHdrScale = 60,
    kFxViewTransforms = 71,
    kFxSkyboxTextureVisible = 76,
    kFxClipPlane = 78,
    kFxMsaa = 80,
    kFxDepthOnlyGeometryPass = 82,
    kFxTransitions = 83,
    kFxViewportLookupScale = 93,
    kFxReflection = 94,
    kFxRefraction = 95,
    kFxTransblurency = 96,
    kFxSsao = 97,
    kFxHbao = 98,
    kFxHbaoPlus = 99,
};

// The sky-box renderer: the view it draws for and its sky maps.
class SkyBoxRenderer {
public:
    virtual ~SkyBoxRenderer() = default;
    virtual void SetView(const ViewCamera& camera) = 0;
    virtual void RenderSkyMaps(int32_t viewId, EffectBlockSet& effects, const InlineList<Viewport, 1>& viewports,
                               const LayerTest& test, SceneRoot* root) = 0;
};

// One water piece of a square: its local box and world matrix.
struct WaterPiece {
    OrientedBox localBox;
    Matrix4x4 world;
};

// The water of the scene's squares as the frame asks for it.
class WaterSource {
public:
    virtual ~WaterSource() = default;
    // The pieces of the square's water object when it is enabled, built and has any.
    virtual bool GetPieces(int32_t squareX, int32_t squareZ, std::vector<WaterPiece>& out) = 0;
    // The water height and distance seen from the camera; height FLT_MAX when none.
    virtual void Query(int32_t squareX, int32_t squareZ, const Frustum& frustum, const Vector3& camera,
                       bool captureOff, float& height, float& distance) = 0;
};

// The frame's water state: the measured height smoothed through a fade.
struct WaterFrameState {
    uint8_t visible = 0;
    int32_t height = 0;
    float fadeTarget = 1.0f;
    float fadeValue = 1.0f;
    float fadeDuration = 1.0f;
    uint8_t initialised = 0;

    // One frame of smoothing towards the measured height (frame seconds since the last).
    void Smooth(int32_t measured, float frameSeconds);
};

// The camera of the previous frame the cascade cache compares with.
struct PreviousCameraRecord {
    Vector3 position;
    ViewCamera camera;
    Matrix4x4 inverseView;
    Frustum frustum;
    bool valid = false;
};

// The frame's parts that are not effect blocks: the sky-box renderer, the water, the per-frame
// targets given back at the end, the scene-colour target description, the frame time and the
// capture mode. Tests and the renderer's later parts fill them.
struct WorldFrameParts {
    SkyBoxRenderer* skyBoxRenderer = nullptr;
    WaterSource* water = nullptr;
    std::vector<RenderTargetHandle> frameTargets;
    bool captureMode = false;
    // The current time in ms and the seconds since the previous frame.
    std::function<uint64_t()> now;
    float frameSeconds = 0.0f;
    // The passes by index (a cascade is its own pass); null: the pass is not there.
    std::array<RenderPass*, 16> passes{};
    // The cascade-selection target when the renderer's frame targets hold none.
    RenderTarget_OGL* cascadeSelectionTarget = nullptr;
    // The renderer's fixed caustics blend state; the opaque blend when null.
    const BlendState* causticsBlend = nullptr;
    // The application's frame counter (0 without one) and the occlusion-readback flag that
    // lets the light gathering test against the pre-pass's visibility data.
    std::function<uint32_t()> frameCounter;
    bool occlusionReadback = false;
};

// The viewport argument of a world render.
struct WorldViewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
    float minDepth = 0.0f, maxDepth = 1.0f;
    // The part of the target the main view's clears cover; a width of 0: the whole viewport.
    int32_t clearX = 0, clearY = 0, clearWidth = 0, clearHeight = 0;
};

// Render flags of a world render.
enum WorldRenderFlags : int32_t {
    kWorldRenderKeepPassResources = 1,
    kWorldRenderQueueFlag = 2,
    kWorldRenderMainOnly = 8,
    kWorldRenderNoOcclusionDepth = 0x40,
    kWorldRenderNoHighlight = 0x80,
};

struct WorldFrameState {
    std::vector<VisibleItem> visible;
    std::vector<VisibleItem> secondVisible;
    Vector3 sunDirection;
    Vector3 previousSunDirection;
    uint8_t cascadeCache = 0;
    // The cascades' frame counters, kept between frames for staggered fitting.
    uint32_t cascadeCounters[SunShadowCascades::kMaxCascades] = {};
    // The main view's depth read-back as the cascades' receiver tiles read it.
    ReceiverDepthSource receiverDepths;
    WaterFrameState water;
    Matrix4x4 reflectionTransform;
    Vector3 reflectedEye;
    Vector3 reflectedTarget;
    Matrix4x4 reflectionView;
    ViewConstants reflectionConstants;
    ViewConstants causticsConstants;
    Vector4 clipPlane{0.0f, 0.0f, 0.0f, 0.0f};
    Matrix4x4 projection;
    Frustum reflectionFrustum;
    Frustum mainFrustum;
    CascadeLayerTest shadowView;
    PreviousCameraRecord previous;
    // The renderer's viewport rectangle: x, y, x + width, y + height, width, height.
    std::array<int32_t, 6> viewportRect{};
    WorldFrameParts parts;
};

}  // namespace mrv
