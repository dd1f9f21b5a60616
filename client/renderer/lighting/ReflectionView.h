// The planar water reflection's view: the "ReflectionMap" target from the renderer's target
// pool, the mirrored camera with its frustum, the reflection camera seen through the main
// projection, and the screen-space bounds of the visible water.
#pragma once

#include <cfloat>
#include <cstdint>

#include "client/camera/SceneCamera.h"
#include "core/math/Bounds.h"
#include "core/math/Frustum.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class RenderTargetManager;
class Texture_OGL;
struct RenderViewDesc;

struct ReflectionMapDesc {
    int32_t width = 2048;
    int32_t height = 2048;
    int32_t depthBits = 16;
    int32_t stencilBits = 0;
};

// The camera part of view constants: position, view, projection and view-projection.
struct ReflectionCamera {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float padding = 0.0f;
    Matrix4x4 view;
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
};
static_assert(sizeof(ReflectionCamera) == 208);

class ReflectionView {
public:
    static constexpr const char* kMapName = "ReflectionMap";

    explicit ReflectionView(RenderTargetManager* targets);
    void SetTargets(RenderTargetManager* targets) { m_targets = targets; }

    // The depth format a description asks for: 16 bits 22, 32 bits 12, 24 bits 14 with 8
    // stencil bits and 15 without; anything else 0 (no depth attachment).
    static int32_t DepthFormat(const ReflectionMapDesc& desc);
    // Acquires the map; the description is kept only when the target has a framebuffer.
    bool CreateMap(const ReflectionMapDesc& desc);
    // The acquisition alone: the pool's target replaces the held one; true when it has a
    // framebuffer.
    bool AcquireMap(const ReflectionMapDesc& desc);
    // Gives the map back to the pool (the pool's release empties the handle); DropMap also
    // drops any reference left.
    void ReleaseMap();
    void DropMap();
    const RenderTargetHandle& GetMapTarget() const { return m_map; }
    // The calling thread's view of the map's first colour and its depth attachment, or null.
    Texture_OGL* GetColourTexture() const;
    Texture_OGL* GetDepthTexture() const;

    // The mirrored camera; the main-projection camera from its view and the desc's projection;
    // the frustum from the constants' view and projection.
    void SetView(const ViewConstants& reflection, const RenderViewDesc& mainDesc);
    // Bounds (0, 0, 0, 0) to (0, 0, 0, -1).
    void ResetBounds();
    // Grows the bounds by the box's corners in the reflection camera's screen space (x, y and
    // depth in 0..1); a range with a NaN, or inverted, changes nothing.
    void AddBoundsBox(const OrientedBox& box);

    const ReflectionMapDesc& MapDesc() const { return m_mapDesc; }
    const Frustum& GetFrustum() const { return m_frustum; }
    const ReflectionCamera& Camera() const { return m_camera; }
    const ReflectionCamera& MainProjectionCamera() const { return m_mainProjectionCamera; }
    const Vector4& BoundsMin() const { return m_boundsMin; }
    const Vector4& BoundsMax() const { return m_boundsMax; }

private:
    ReflectionMapDesc m_mapDesc;
    Frustum m_frustum;
    ReflectionCamera m_camera;
    RenderTargetHandle m_map;
    ReflectionCamera m_mainProjectionCamera;
    Vector4 m_boundsMin{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    Vector4 m_boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, -1.0f};
    RenderTargetManager* m_targets;  // not owned
};

// {0, 0, width, height} over the depth range 0 to 1.
Viewport MakeViewport(int32_t width, int32_t height);

}  // namespace mrv
