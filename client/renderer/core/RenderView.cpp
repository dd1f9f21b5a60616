/*
 * Keeps a view's camera frustum in step with its matrices, and its pass list in step with the pass
 * index mask. Both ways of filling a camera write the matrices first and derive the frustum from
 * them last. Light frustums are built separately, from four points around a disc.
 */
#include "client/renderer/core/RenderView.h"

#include <algorithm>
#include <cmath>

#include "client/camera/SceneCamera.h"
#include "client/renderer/core/RenderPass.h"
#include "core/math/Projection.h"

namespace mrv {

void ViewCamera::Assign(const ViewCamera& source) {
    position = source.position;
    view = source.view;
    projection = source.projection;
    viewProjection = source.viewProjection;
    nearClip = source.nearClip;
    farClip = source.farClip;
    Frustum::SetFromMatrix(frustum, view, projection);
}

void ViewCamera::SetFromCamera(const SceneCamera& camera) {
    ViewMatrices matrices;
    camera.BuildViewMatrices(matrices);
    position = {matrices.position[0], matrices.position[1], matrices.position[2]};
    view = matrices.view;
    projection = matrices.projection;
    viewProjection = matrices.viewProjection;
    nearClip = camera.m_near;
    farClip = camera.m_far;
    Frustum::SetFromMatrix(frustum, view, projection);
}

void RenderViewDesc::AddPass(RenderPass* pass) {
    passes.PushBack(pass);
    // Indexes wrap at 32 to keep the shift defined, so index 33 sets the same bit as index 1.
    passMask |= 1u << (uint32_t(pass->Index()) & 31u);
}

void RenderViewDesc::RemoveLastPass() {
    if (passes.Empty()) return;
    const RenderPass* last = passes[passes.Size() - 1];
    passMask &= ~(1u << (uint32_t(last->Index()) & 31u));
    passes.PopBack();
}

RenderPass* RenderViewDesc::FindPass(int32_t index) const {
    for (RenderPass* pass : passes) {
        if (pass->Index() == index) return pass;
    }
    return nullptr;
}

float BuildDiscFrustum(Frustum& out, const Disc& disc, const DiscAxes& axes, const Vector3& eye,
                       const Sphere& sphere, Vector3* points) {
    const Vector3& u = axes.u;
    const Vector3& v = axes.v;
    // Normalised diagonals put each corner one radius from the centre.
    Vector3 q[4] = {
        disc.centre + Normalize(-u - v) * disc.radius,
        disc.centre + Normalize(u - v) * disc.radius,
        disc.centre + Normalize(v - u) * disc.radius,
        disc.centre + Normalize(u + v) * disc.radius,
    };
    const Vector3& apex = sphere.centre;
    for (Vector3& point : q) {
        const Vector3 d = Normalize(point - apex);
        const float s = RaySphereDistance(sphere, apex, -d);
        // For positive s this reduces to s times |n·d|: s = 10 with a dot of 0.8 gives 8, while s
        // = -10 gives 12.
        const float t = std::fabs(s) + (std::fabs(Dot(axes.n, d)) - 1.0f) * s;
        point = apex + d * t;
    }
    // Far is a negated distance, capped at -0.001 so that it stays non-zero when the eye sits on
    // q[3].
    const float far = std::min(-Length(eye - q[3]), -0.001f);
    Frustum::SetFromQuad(out, q, apex, far);
    if (points != nullptr) std::copy(q, q + 4, points);
    return far;
}

}  // namespace mrv
