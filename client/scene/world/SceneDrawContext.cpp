/*
 * Sets up what one renderer needs to draw a scene and ranks the point lights that compete for
 * shadows. The constructor links the frame state to the renderer's passes, clock and sky-box
 * renderer, and installs the plain box test and the point-light cull test. AddPointLightCandidate
 * filters one light and appends it with a priority for the shadow pass. The cull test reads the
 * current light sphere and main view as members, so both must be set before a face is culled.
 */
#include "client/scene/world/SceneDrawContext.h"

#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "core/math/Frustum.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

float Length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The 32-bit complement of trunc(d + 0.5), kept in range.
float DistanceTerm(float d) {
    // Complementing the distance makes nearer lights score higher: 10.4 becomes 10.9, then 10,
    // then 4294967285. The range tests come first because converting a float outside uint32_t's
    // range is undefined.
    const float rounded = d + 0.5f;
    const uint32_t whole = rounded >= 4294967295.0f ? 4294967295u : rounded > 0.0f ? uint32_t(rounded) : 0u;
    return float(4294967295u - whole);
}

}  // namespace

SceneDrawContext::SceneDrawContext(SceneRenderer* renderer, size_t itemCount, uint32_t flags)
    : m_renderer(renderer),
      m_itemsA(itemCount),
      m_itemsB(itemCount),
      // The queue sets take the item count and the flags as their two renderable reserves.
      m_set1(renderer, {{1, 256, 0}, {0, 768, 0}, {2, 768, 2}, {6, 256, 2}, {7, 16, 2}}, itemCount, flags),
      m_set2(renderer, {{3, 1024, 0}, {9, 256, 0}, {4, 1024, 2}, {5, 384, 2}, {8, 256, 5}}, itemCount, flags),
      m_boxTests{BoxTest(&SceneDrawContext::PlainBoxTest), BoxTest(), BoxTest()} {
    m_held.reserve(4);
    // The renderer's passes by their index, and the frame clock.
    if (renderer != nullptr) {
        WorldFrameParts& parts = m_frame.parts;
        for (RenderPass* pass : renderer->Passes()) {
            // Passes are filed by their own index, not by their place in the list; one whose index
            // falls outside the table is left out.
            if (pass != nullptr && pass->Index() >= 0 && size_t(pass->Index()) < parts.passes.size()) {
                parts.passes[size_t(pass->Index())] = pass;
            }
        }
        parts.now = [] { return uint64_t(FrameClock::NowMs()); };
        // The number the occlusion read-backs are stamped with.
        parts.frameCounter = [renderer] { return renderer->FrameNumber(); };
        // The frame state keeps a pointer to a member and the cull test below captures this. Both
        // rely on the context staying where it is, which its deleted copy operations ensure.
        parts.skyBoxRenderer = &m_skyMaps;
    }
    // The light's reach against the main view, from what the point-light faces publish.
    m_pointLightCullTest = [this](uint8_t* classes, Frustum& itemFrustum, const Frustum& frustum, int layer,
                                  AABB& bounds, const OrientedBox& box) {
        const PointLightLayerTest test{m_currentLightSphere.centre, m_currentLightSphere.radius, m_mainView};
        return test(classes, itemFrustum, frustum, layer, bounds, box);
    };
}

SceneDrawContext::~SceneDrawContext() = default;

bool SceneDrawContext::PlainBoxTest(size_t i, const OrientedBox& box, const Frustum& frustum, uint8_t* classes) {
    // The class is written even for a rejected box, so classes needs room for index i. Class 0
    // means outside.
    classes[i] = uint8_t(frustum.ClassifyBox(box));
    return classes[i] != 0;
}

void SceneDrawContext::AddPointLightCandidate(const ViewCamera& view, const std::shared_ptr<ScenePointLight>& light,
                                              const Sphere& sphere, float minimumRadius, float maximumDistance) {
    if (!light || light->enabled == 0 || !light->settings || light->settings->enabled == 0) return;
    const Vector3& eye = view.position;
    const float vx = sphere.centre.x - eye.x, vy = sphere.centre.y - eye.y, vz = sphere.centre.z - eye.z;
    const float d = Length(vx, vy, vz);
    if (minimumRadius > sphere.radius) return;
    float nx = vx, ny = vy, nz = vz;
    // Scales the offset to the sphere's near point: a light 100 away with radius 30 gives s = 0.3
    // and a length of 70. With the eye at the centre the division is skipped and the length stays
    // 0.
    if (d != 0.0f) {
        const float s = sphere.radius / d;
        nx = vx - vx * s;
        ny = vy - vy * s;
        nz = vz - vz * s;
    }
    if (!(Length(nx, ny, nz) < maximumDistance)) return;

    const Vector3& ref = m_candidateReference;
    float distance;
    // A reference within 1e-6 of zero on all axes counts as unset, and the distance is then
    // measured from the view.
    if (std::fabs(ref.x) >= 1e-6f || std::fabs(ref.y) >= 1e-6f || std::fabs(ref.z) >= 1e-6f) {
        distance = Length(ref.x - sphere.centre.x, ref.y - sphere.centre.y, ref.z - sphere.centre.z);
    } else {
        // The camera looks along +z of its view space: the forward axis is the view's third column.
        float fx = view.view(0, 2), fy = view.view(1, 2), fz = view.view(2, 2);
        const float fl = Length(fx, fy, fz);
        if (fl != 0.0f) {
            fx /= fl;
            fy /= fl;
            fz /= fl;
        } else {
            fx = fy = fz = 0.0f;
        }
        // Measures to the sphere's far side along the view axis: a light 50 straight ahead with
        // radius 30 ranks at 80. A zero forward axis leaves the distance to the centre.
        distance = Length(vx + fx * sphere.radius, vy + fy * sphere.radius, vz + fz * sphere.radius);
    }
    const float t = DistanceTerm(distance);
    const float sum = t * m_weights[0] + sphere.radius * m_weights[1] + light->weight * m_weights[2];
    // The sum is limited to the 32-bit range before the cast, and a negative sum ranks as 0.
    const uint64_t priority = sum >= 4294967295.0f ? 4294967295u : sum > 0.0f ? uint32_t(sum) : 0u;
    // The candidate holds the light weakly, so being listed doesn't keep it alive and the light
    // can be gone when the list is read.
    m_candidates.push_back({light, priority});
}

}  // namespace mrv
