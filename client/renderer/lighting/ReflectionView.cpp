/*
 * Prepares the state for drawing a mirrored view: a pooled render target, two cameras, a frustum
 * and screen-space bounds. SetView has to run before AddBoundsBox, because boxes are projected
 * with the reflection camera it stores. ResetBounds begins a new accumulation, and each added box
 * can only widen the result. The target has a separate lifetime: acquiring replaces the held
 * handle, and the pool pointer may be null, in which case no map is obtained.
 */
#include "client/renderer/lighting/ReflectionView.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/core/RenderView.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr int32_t kColourFormat = 7;

void CopyCamera(ReflectionCamera& out, const ViewConstants& constants)
{
    std::copy(std::begin(constants.uCameraPosition), std::end(constants.uCameraPosition), out.position);
    out.view = constants.uViewMatrix;
    out.projection = constants.uProjectionMatrix;
    out.viewProjection = constants.uViewProjMatrix;
}

}  // namespace

ReflectionView::ReflectionView(RenderTargetManager* targets) : m_targets(targets)
{
    // Gives the frustum a defined value until SetView supplies the real matrices.
    Frustum::SetFromMatrix(m_frustum, Matrix4x4::Identity(), Matrix4x4::Identity());
}

int32_t ReflectionView::DepthFormat(const ReflectionMapDesc& desc)
{
    switch (desc.depthBits) {
        case 16: return 22;
        case 32: return 12;
        // Stencil bits matter only at 24 depth bits, and only exactly 8 selects the stencil
        // format; 16 and 32 ignore them.
        case 24: return desc.stencilBits == 8 ? 14 : 15;
        default: return 0;
    }
}

bool ReflectionView::AcquireMap(const ReflectionMapDesc& desc)
{
    TextureDesc colour;
    colour.width = desc.width;
    colour.height = desc.height;
    colour.depth = 1;
    colour.format = kColourFormat;
    colour.samples = 1;
    // Copying the colour description keeps both attachments at the same size and sample count;
    // only the format differs.
    TextureDesc depth = colour;
    depth.format = DepthFormat(desc);
    RenderTargetHandle target;
    if (m_targets != nullptr) {
        target = m_targets->Acquire(kMapName, kTexture2D, &colour, 1, depth.format != 0 ? &depth : nullptr, 0);
    }
    // The handle is replaced even when nothing was acquired, so a failed call or a null pool also
    // drops the map held before.
    m_map = std::move(target);
    return m_map && m_map->GetFramebuffer() != 0;
}

bool ReflectionView::CreateMap(const ReflectionMapDesc& desc)
{
    const bool ok = AcquireMap(desc);
    // After a failure the stored description still belongs to the last map that succeeded,
    // although the handle has already been replaced.
    if (ok) m_mapDesc = desc;
    return ok;
}

void ReflectionView::ReleaseMap()
{
    if (m_map && m_targets != nullptr) m_targets->Release(m_map);
}

void ReflectionView::DropMap()
{
    ReleaseMap();
    // Needed because ReleaseMap does nothing without a pool, which would leave the reference in
    // place.
    m_map.reset();
}

Texture_OGL* ReflectionView::GetColourTexture() const
{
    // The count is tested first because a target may have no colour attachment at index 0.
    return m_map && m_map->GetColourCount() != 0 ? m_map->GetColourTexture(0) : nullptr;
}

Texture_OGL* ReflectionView::GetDepthTexture() const { return m_map ? m_map->GetDepthTexture() : nullptr; }

void ReflectionView::SetView(const ViewConstants& reflection, const RenderViewDesc& mainDesc)
{
    CopyCamera(m_camera, reflection);
    ViewConstants mainProjection;
    // Builds a full set of constants from the mirrored view and the main projection, so the
    // combined matrix matches that pair instead of the reflection's own projection.
    mainProjection.Build(reflection.uViewMatrix, mainDesc.camera.projection);
    CopyCamera(m_mainProjectionCamera, mainProjection);
    Frustum::SetFromMatrix(m_frustum, reflection.uViewMatrix, reflection.uProjectionMatrix);
}

void ReflectionView::ResetBounds()
{
    m_boundsMin = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    m_boundsMax = Vector4{0.0f, 0.0f, 0.0f, -1.0f};
}

void ReflectionView::AddBoundsBox(const OrientedBox& box)
{
    Vector3 extent{0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis) {
        // Turns the oriented box into an enclosing axis-aligned one by summing each axis's
        // absolute share. Half extents 2 and 1 turned 45 degrees in the xy plane give about 1.41 +
        // 0.71 = 2.12 in both x and y.
        const Vector3 a = box.axes.Row(axis);
        const float e = box.halfExtents[axis];
        extent.x += std::fabs(a.x * e);
        extent.y += std::fabs(a.y * e);
        extent.z += std::fabs(a.z * e);
    }
    Vector3 lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks a sign: corner 0 is minus on all axes, corner 5 is
        // plus x, minus y, plus z.
        const Vector3 p{box.centre.x + ((corner & 1) != 0 ? extent.x : -extent.x),
                        box.centre.y + ((corner & 2) != 0 ? extent.y : -extent.y),
                        box.centre.z + ((corner & 4) != 0 ? extent.z : -extent.z)};
        const Vector4 clip = TransformPoint(p, m_camera.viewProjection);
        // The perspective divide gives -1..1 inside the view, which is then mapped to 0..1: a clip
        // x of 1 with w of 2 becomes 0.75.
        const Vector3 s{0.5f * clip.x / clip.w + 0.5f, 0.5f * clip.y / clip.w + 0.5f, 0.5f * clip.z / clip.w + 0.5f};
        lo = Vector3{std::min(lo.x, s.x), std::min(lo.y, s.y), std::min(lo.z, s.z)};
        hi = Vector3{std::max(hi.x, s.x), std::max(hi.y, s.y), std::max(hi.z, s.z)};
    }
    const bool nan = std::isnan(lo.x) || std::isnan(lo.y) || std::isnan(lo.z) || std::isnan(hi.x) ||
                     std::isnan(hi.y) || std::isnan(hi.z);
    if (nan || hi.z < lo.z || hi.x < lo.x || hi.y < lo.y) return;
    // The fourth components are not part of the range: the minimum keeps its own and the maximum
    // is set to -1, as in ResetBounds.
    m_boundsMin = Vector4{std::min(m_boundsMin.x, lo.x), std::min(m_boundsMin.y, lo.y), std::min(m_boundsMin.z, lo.z),
                          m_boundsMin.w};
    m_boundsMax = Vector4{std::max(m_boundsMax.x, hi.x), std::max(m_boundsMax.y, hi.y), std::max(m_boundsMax.z, hi.z),
                          -1.0f};
}

Viewport MakeViewport(int32_t width, int32_t height)
{
    Viewport viewport;
    viewport.x = 0;
    viewport.y = 0;
    viewport.width = width;
    viewport.height = height;
    viewport.nearDepth = 0.0f;
    viewport.farDepth = 1.0f;
    return viewport;
}

}  // namespace mrv
