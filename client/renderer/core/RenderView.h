// A render of the scene: the camera it sees through, the target with its clear settings and
// viewports, the passes to run with the mask of their indexes, and per-view switches. Also the
// frustum a light builds towards a disc for the shadow-caster test.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/container/InlineList.h"
#include "core/math/Frustum.h"
#include "hal/render/OGL/commands/RenderItem.h"

namespace mrv {

class RenderPass;
class SceneEntity;
class RenderTarget_OGL;
class SceneCamera;

struct ViewCamera {
    Vector3 position;
    Matrix4x4 view;
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
    // The projection's clip planes; both 0 when only the matrices were given.
    float nearClip = 0.0f;
    float farClip = 0.0f;
    // Always derived from view and projection.
    Frustum frustum;

    ViewCamera() { Frustum::SetFromMatrix(frustum, view, projection); }
    ViewCamera(const ViewCamera& source) { Assign(source); }
    ViewCamera& operator=(const ViewCamera& source) {
        Assign(source);
        return *this;
    }

    // Copies position and matrices; the frustum is derived again, never copied.
    void Assign(const ViewCamera& source);
    void SetFromCamera(const SceneCamera& camera);
};

enum RenderViewClearFlags : uint32_t {
    kClearColour = 1,
    kClearDepth = 2,
    kClearStencil = 4,
};

enum RenderViewFlags : uint32_t {
    kRenderViewNoOcclusion = 1,
    kRenderViewWaitForPrograms = 4,
    kRenderViewNoVolumetrics = 8,
};

struct RenderViewDesc {
    ViewCamera camera;
    RenderTarget_OGL* renderTarget = nullptr;  // not owned
    float clearColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t clearFlags = kClearColour;
    float clearDepth = 1.0f;
    int32_t clearStencil = 0;
    InlineList<Viewport, 1> viewports;  // the HAL's viewport: x, y, width, height, depth range
    int32_t offset[2] = {0, 0};         // the view's place in the window, render pixels
    InlineList<RenderPass*, 8> passes;  // not owned
    bool depthPrefilled = false;
    bool occlusionRequested = false;
    float visibilityDistances[2] = {0.0f, 0.0f};
    uint32_t passMask = 0;
    float stippleClipNearParams[2] = {0.0f, 0.01f};
    float stippleClipFarParams[2] = {0.0f, 0.01f};
    // The light a point-light shadow pass renders for, in world space.
    float lightPosition[3] = {0.0f, 0.0f, 0.0f};
    uint32_t renderFlags = 0;
    // The part of the first viewport the view's clears cover (x, y, width, height in target
    // pixels); a width of 0: the whole viewport.
    int32_t clearRect[4] = {0, 0, 0, 0};

    RenderViewDesc() = default;
    RenderViewDesc(const RenderViewDesc&) = delete;
    RenderViewDesc& operator=(const RenderViewDesc&) = delete;

    void AddPass(RenderPass* pass);
    // Drops the last pass and clears its index bit, even when another listed pass shares it.
    void RemoveLastPass();
    // The first listed pass of the index, or null.
    RenderPass* FindPass(int32_t index) const;
};

// A scene render as the entities' picking pass sees it: the render's description, its size in
// pixels, the level it shows and the entities that can be picked in it this frame.
class RenderView {
public:
    explicit RenderView(RenderViewDesc& description) : desc(description) {}

    RenderViewDesc& desc;
    int32_t width = 0;
    int32_t height = 0;
    int32_t currentLevel = 0;
    std::vector<std::shared_ptr<SceneEntity>> pickables;
};

// A light's frustum towards a disc (centre, radius; axes u, v and normal n), seen from the
// eye, with its apex at the sphere's centre. Returns the far value it built the frustum with.
struct Disc {
    Vector3 centre;
    float radius = 0.0f;
};
struct DiscAxes {
    Vector3 u, v, n;
};
float BuildDiscFrustum(Frustum& out, const Disc& disc, const DiscAxes& axes, const Vector3& eye,
                       const Sphere& sphere, Vector3* points = nullptr);

}  // namespace mrv
