// Visibility decisions of a frame: the per-layer walk of the scene tree (SceneNode::Cull) with
// the renderer's two layer tests (sun cascades, point lights), and the occlusion test of a box
// against a pass's occlusion grid.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "client/renderer/core/SceneNodeOwner.h"
#include "core/math/Frustum.h"

namespace mrv {

class OcclusionGrid;
struct RenderViewDesc;

inline constexpr int kCullLayerCount = 10;
// Minimum projected size of a leaf per destination layer (compared squared).
inline constexpr float kLayerMinimumSizes[kCullLayerCount] = {0.0f,  0.0015f, 0.03f, 0.04f, 0.045f,
                                                              0.07f, 0.05f,   0.03f, 0.03f, 0.2f};

// The item frustum before a layer test fills it: six planes (0, 1, 0, 0) and a zero matrix.
Frustum DefaultItemFrustum();

// One node a walk accepted.
struct VisibleItem {
    VisibleItem() = default;
    VisibleItem(ISceneNodeOwner* o, const Matrix4x4* matrix, const Frustum& frustum)
        : owner(o), worldMatrix(matrix), itemFrustum(frustum) {}

    ISceneNodeOwner* owner = nullptr;
    const Matrix4x4* worldMatrix = nullptr;  // the node's
    Frustum itemFrustum;
};

// (class bytes of the node's ten layers, item frustum, walk frustum, layer, world bounds,
// oriented box) -> accept. The bounds are writable for their radius cache.
using LayerTest = std::function<bool(uint8_t* classes, Frustum& itemFrustum, const Frustum& frustum, int layer,
                                     AABB& bounds, const OrientedBox& box)>;

// Sun cascade layers: the caster or its shadow must reach the main view, and from cascade 3
// on a caster wholly inside a cascade two or more steps finer is left to that one.
struct CascadeLayerTest {
    Frustum mainView;
    Vector3 sunDirection;  // the direction the light travels
    int32_t cascadeIndex = 0;
    int32_t layer = 2;

    bool operator()(uint8_t* classes, Frustum& itemFrustum, const Frustum& frustum, int layer, AABB& bounds,
                    const OrientedBox& box) const;
};

// Point-light shadow layers: an object within the light's reach whose light frustum meets the
// main view; the item frustum becomes the light's frustum towards the object.
struct PointLightLayerTest {
    Vector3 position;
    float range = 0.0f;
    const RenderViewDesc* view = nullptr;  // its camera frustum is the main view's

    bool operator()(uint8_t* classes, Frustum& itemFrustum, const Frustum& frustum, int layer, AABB& bounds,
                    const OrientedBox& box) const;
};

// True when the box may be visible in front of the grid's published depths (a grid without
// them: true). scale multiplies the half extents.
bool BoundsVisibilityTest(OcclusionGrid& grid, const OrientedBox& box, const RenderViewDesc& view, float scale);

}  // namespace mrv
