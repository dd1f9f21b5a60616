// The per-layer scene walk, the renderer's layer tests and the occlusion-grid test.
#include "client/renderer/core/Visibility.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <xmmintrin.h>

#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "core/assert/Assert.h"

namespace mrv {

namespace {

// NaN bounds count as not touching.
bool TouchesClipBox(const AABB& box, const AABB& clip) {
    // The comparisons are inclusive, so two boxes that share only a face still touch.
    return box.max.x >= clip.min.x && box.min.x <= clip.max.x && box.max.y >= clip.min.y &&
           box.min.y <= clip.max.y && box.max.z >= clip.min.z && box.min.z <= clip.max.z;
}

bool OwnerReady(const ISceneNodeOwner* owner) { return owner != nullptr && owner->IsReady(); }

}  // namespace

Frustum DefaultItemFrustum() {
    Frustum f;
    for (Plane& p : f.planes) p = Plane{0.0f, 1.0f, 0.0f, 0.0f};
    f.matrix = Matrix4x4::Zero();
    return f;
}

// One walk fills one destination layer. A node that is accepted or walked into gets the stamp in
// its destination tag, and a later walk that names this layer as its source with the same stamp
// visits only nodes tagged here. The items hold pointers to node transforms, so the nodes must
// outlive them.
void SceneNode::Cull(SceneNode* node, std::vector<VisibleItem>& items, int32_t stamp, const Frustum& frustum,
                     int destination, int source, const LayerTest& test, const AABB* clipBox,
                     const Frustum* sizeReference) {
    // The walk's fixed arguments, and the six planes as two triples four wide.
    struct Walk {
        std::vector<VisibleItem>& items;
        const int32_t stamp;
        const Frustum& frustum;
        const int destination;
        const int source;
        const LayerTest& test;
        const AABB* clipBox;
        const Matrix4x4& sizeMatrix;
        const float minimumSize2;
        const Frustum& defaultItemFrustum;
        __m128 a[2], b[2], c[2], d[2];

        void SetPlanes() {
            for (int t = 0; t < 2; ++t) {
                const Plane* p = frustum.planes + 3 * t;
                // The unused fourth lane has zero normals and d = 1, so it sums to 1 and does not
                // read as outside.
                a[t] = _mm_setr_ps(p[0].a, p[1].a, p[2].a, 0.0f);
                b[t] = _mm_setr_ps(p[0].b, p[1].b, p[2].b, 0.0f);
                c[t] = _mm_setr_ps(p[0].c, p[1].c, p[2].c, 0.0f);
                d[t] = _mm_setr_ps(p[0].d, p[1].d, p[2].d, 1.0f);
            }
        }

        // The box corner farthest along each plane's normal behind the plane: outside. The
        // second triple is tested only when the first passes.
        bool Outside(const AABB& box) const {
            const __m128 minX = _mm_set1_ps(box.min.x), maxX = _mm_set1_ps(box.max.x);
            const __m128 minY = _mm_set1_ps(box.min.y), maxY = _mm_set1_ps(box.max.y);
            const __m128 minZ = _mm_set1_ps(box.min.z), maxZ = _mm_set1_ps(box.max.z);
            for (int t = 0; t < 2; ++t) {
                // Taking the larger product per axis picks the farthest corner without branching
                // on the normal's sign. For a = 1, d = -5 and x from 2 to 4, the larger product is
                // 4 and the sum -1, so the box is outside. A box that merely touches a plane sums
                // to 0 and stays.
                __m128 s = _mm_max_ps(_mm_mul_ps(a[t], minX), _mm_mul_ps(a[t], maxX));
                s = _mm_add_ps(s, _mm_max_ps(_mm_mul_ps(b[t], minY), _mm_mul_ps(b[t], maxY)));
                s = _mm_add_ps(s, _mm_max_ps(_mm_mul_ps(c[t], minZ), _mm_mul_ps(c[t], maxZ)));
                s = _mm_add_ps(s, d[t]);
                if (_mm_movemask_ps(_mm_cmplt_ps(s, _mm_setzero_ps())) != 0) {
                    return true;
                }
            }
            return false;
        }

        void Visit(SceneNode* n) {
            // This copy serves the children and group bits. The bounds bits are read again through
            // the pointer because UpdateBounds may run in between.
            const uint8_t flags = *n->m_flags;
            ISceneNodeOwner* owner = n->m_owner;
            const bool hasChildren = (flags & NodeHasChildren) != 0;
            // A node with children goes on without a ready owner, since its children have owners
            // of their own to test.
            if (!hasChildren && !OwnerReady(owner)) {
                return;
            }
            if (destination != source && n->m_layerTags[source] != stamp) {
                return;
            }
            if (*n->m_flags & NodeBoundsChanged) {
                n->UpdateBounds();
            }
            // Without bounds there is nothing to test, so the node is walked into. A childless one
            // then yields its item without the layer test or the size limit.
            bool walkInto = (*n->m_flags & NodeHasBounds) == 0;
            if (!walkInto) {
                // The clip box only rescues nodes: one outside the frustum is kept if it touches
                // the box, and one inside the frustum is never dropped for missing it.
                if (Outside(n->m_worldBounds) && (clipBox == nullptr || !TouchesClipBox(n->m_worldBounds, *clipBox))) {
                    return;
                }
                // A node with children but no group bit is handled as a single leaf.
                walkInto = hasChildren && (flags & NodeGroup) != 0;
            }
            if (walkInto) {
                // Parents are tagged even if no child is accepted; without the tag, a later walk
                // using this layer as its source would stop here and miss the subtree.
                n->m_layerTags[destination] = stamp;
                if (OwnerReady(owner)) {
                    items.emplace_back(owner, &n->GetWorldTransform(), defaultItemFrustum);
                }
                // The count is read once, so the child list must keep its size during the loop.
                const size_t count = n->ChildCount();
                for (size_t i = 0; i < count; ++i) {
                    if (i + 2 < count) {
                        // The next leaves' bounds and flags are on their way while this one is tested.
                        const SceneNode* ahead = n->Child(i + 2);
                        __builtin_prefetch(&ahead->m_worldBounds);
                        __builtin_prefetch(&ahead->m_orientedBox);
                        __builtin_prefetch(&ahead->m_orientedBox.axes);
                        __builtin_prefetch(ahead->m_flags);
                        __builtin_prefetch(&ahead->m_owner);
                        __builtin_prefetch(ahead->m_layerTags);
                    }
                    Visit(n->Child(i));
                }
                return;
            }
            // A leaf: its children are never walked.
            if (!OwnerReady(owner)) {
                // This is reached by a node with children but no group bit, which the first owner
                // test lets through.
                return;
            }
            if (*n->m_flags & NodeBoundsChanged) {
                n->UpdateBounds();
            }
            MRV_CHECK_MSG(bool(test), "The scene walk's layer test is empty");
            // The item is written in place and taken back when the node is not accepted.
            VisibleItem& item = items.emplace_back(owner, nullptr, defaultItemFrustum);
            // The layer test comes first, so its class byte is written even when the size limit
            // then rejects the leaf. It must not append to the items, because growth of the vector
            // would invalidate the item reference.
            if (!test(n->m_layerClasses, item.itemFrustum, frustum, destination, n->m_worldBounds, n->m_orientedBox) ||
                ((*n->m_flags & NodeSizeCulled) && n->m_orientedBox.ProjectedSizeSq(sizeMatrix) < minimumSize2)) {
                items.pop_back();
                return;
            }
            n->m_layerTags[destination] = stamp;
            item.worldMatrix = &n->GetWorldTransform();
        }
    };
    static const Frustum kDefaultItemFrustum = DefaultItemFrustum();
    // The destination must be 0 to 9, the table's range. Layer 2 has 0.03, so squared sizes below
    // 0.0009 are dropped; layer 0 has 0 and drops nothing by size.
    const float minimum = kLayerMinimumSizes[destination];
    Walk walk{items,   stamp,    frustum, destination, source, test, clipBox, sizeReference ? sizeReference->matrix : frustum.matrix,
              minimum * minimum, kDefaultItemFrustum, {}, {}, {}, {}};
    walk.SetPlanes();
    walk.Visit(node);
}

bool CascadeLayerTest::operator()(uint8_t* classes, Frustum&, const Frustum& frustum, int testLayer, AABB&,
                                  const OrientedBox& box) const {
    const FrustumClass cls = frustum.ClassifyBox(box);
    // The class is stored before any rejection because coarser cascades read the bytes of finer
    // ones, so the finer layers have to be walked first.
    classes[testLayer] = static_cast<uint8_t>(cls);
    if (cls == FrustumClass::Outside) {
        return false;
    }
    // The shadow runs from the caster's centre to the ground plane y = 0, lengthened by 17.5 %.
    const float t = std::fabs(box.centre.y / -Dot(sunDirection, Vector3::Up)) * 1.175f;
    // For a centre at height 1000 and a sun direction with y = -0.5, t is 1000 / 0.5 * 1.175 =
    // 2350, so the capsule ends at y = -175, a little below the ground.
    Capsule shadow;
    shadow.p0 = box.centre;
    shadow.p1 = box.centre + sunDirection * t;
    // The radius is somewhat less than the box's half diagonal: half extents (200, 200, 100) have
    // length 300 and give 247.5.
    shadow.radius = Length(box.halfExtents) * 0.825f;
    if (mainView.ClassifyCapsule(shadow) == FrustumClass::Outside) {
        return false;
    }
    if (cascadeIndex < 3) {
        return true;
    }
    if (classes[layer] == static_cast<uint8_t>(FrustumClass::Inside)) {
        // The next finer layer is skipped: for layer 5 the loop reads bytes 3 and 2, so a caster
        // inside layer 4 as well is kept in both.
        for (int j = layer - 2; j >= 2; --j) {
            if (classes[j] == static_cast<uint8_t>(FrustumClass::Inside)) {
                return false;
            }
        }
    }
    return true;
}

bool PointLightLayerTest::operator()(uint8_t* classes, Frustum& itemFrustum, const Frustum& frustum, int testLayer,
                                     AABB& bounds, const OrientedBox& box) const {
    const FrustumClass cls = frustum.ClassifyBox(box);
    classes[testLayer] = static_cast<uint8_t>(cls);
    if (cls == FrustumClass::Outside) {
        return false;
    }
    const Vector3 c = (bounds.min + bounds.max) * 0.5f;
    // A radius of -1 means not computed yet. The half diagonal is written back into the node's
    // bounds, so later tests reuse it.
    if (bounds.radius == -1.0f) {
        bounds.radius = Length(bounds.max - bounds.min) * 0.5f;
    }
    const float r = bounds.radius;
    const Vector3 d = c - position;
    const float distance = Length(d);
    Vector3 right{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f}, forward{0.0f, 0.0f, 1.0f};
    // An object centred on the light has no direction to normalise, so the default axes stay.
    if (distance >= 1e-6f) {
        forward = d * (1.0f / distance);
        const Vector3 reference = std::fabs(d.y) + 1.1920929e-7f > 1.0f ? Vector3{1.0f, 0.0f, 0.0f}
                                                                         : Vector3{0.0f, 1.0f, 0.0f};
        right = Cross(reference, forward);
        const float length = Length(right);
        if (length != 0.0f) right = right * (1.0f / length);
        up = Cross(forward, right);
    }
    // For a light outside the bounding sphere this is the sphere's closest point. With range 1000,
    // a centre 1200 away and radius 300, it lies at 900 and the object is within reach.
    const Vector3 nearPoint = c - forward * r;
    if (Length(nearPoint - position) > range) {
        return false;
    }
    // With the light inside the sphere the object is accepted at once, and the item frustum keeps
    // its default.
    if (LengthSq(position - c) < r * r) {
        return true;
    }
    Frustum light;
    BuildDiscFrustum(light, Disc{c, r}, DiscAxes{right, up, forward}, nearPoint, Sphere{position, range});
    // The view is dereferenced here, so it must be set before the walk; it is null by default.
    const FrustumClass reach = view->camera.frustum.ClassifyFrustum(light);
    itemFrustum = light;
    return reach != FrustumClass::Outside;
}

bool BoundsVisibilityTest(OcclusionGrid& grid, const OrientedBox& box, const RenderViewDesc& view, float scale) {
    if (!grid.HasPublishedDepths()) {
        return true;
    }
    Vector3 e = box.halfExtents;
    if (scale != 1.0f) {
        e = e * scale;
    }
    const float minimumExtent = view.visibilityDistances[0];
    const float extentLimit = view.visibilityDistances[1];
    // Thin boxes are thickened before the test. With a minimum of 10 and a limit of 100, half
    // extents (2, 40, 300) get k = 5 and become (10, 200, 300). A minimum of 0 turns this off, and
    // a flat box is left alone because its zero extent cannot be divided by.
    if (minimumExtent > 0.0f) {
        const float smallest = std::min({e.x, e.y, e.z});
        if (smallest < minimumExtent && smallest > 0.0f) {
            const float k = minimumExtent / smallest;
            for (int i = 0; i < 3; ++i) {
                if (e[i] < extentLimit) e[i] *= k;
            }
        }
    }
    grid.testsRun.fetch_add(1, std::memory_order_relaxed);
    Vector3 r;
    // Each world axis sums the absolute projections of the three box axes, which gives the half
    // size of the enclosing axis-aligned box.
    for (int j = 0; j < 3; ++j) {
        r[j] = std::fabs(box.axes(0, j) * e.x) + std::fabs(box.axes(1, j) * e.y) + std::fabs(box.axes(2, j) * e.z);
    }
    // NaN would fail the later comparisons and could leave the box hidden, so such a box counts as
    // visible.
    if (std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.z)) {
        return true;
    }
    const AABB world(box.centre - r, box.centre + r);
    if (AABB::Overlaps(world, grid.exemptBox)) {
        return true;
    }
    const Matrix4x4& vp = view.camera.viewProjection;
    Vector4 clip[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: i = 5 gives max x, min y, max z.
        const Vector3 corner{(i & 1) ? world.max.x : world.min.x, (i & 2) ? world.max.y : world.min.y,
                             (i & 4) ? world.max.z : world.min.z};
        clip[i] = TransformPoint(corner, vp);
        // One such corner is enough, because its w may be zero or negative and the division below
        // would give no usable rectangle.
        if (clip[i].z < -clip[i].w) {
            return true;  // in front of the near plane
        }
    }
    // Boxes accepted before this point count in testsRun, but neither here nor in boxesVisible.
    grid.boxesProjected.fetch_add(1, std::memory_order_relaxed);
    const float width = static_cast<float>(grid.width), height = static_cast<float>(grid.height);
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX, nearest = -FLT_MAX;
    for (const Vector4& c : clip) {
        const float inverse = 1.0f / c.w;
        // Clip space maps to grid cells with row 0 at the top, and depth is reversed: z/w = -1
        // gives 1 and z/w = 1 gives 0. Larger is therefore nearer, and the box is represented by
        // its largest corner depth.
        const float x = (c.x * inverse + 1.0f) * width * 0.5f;
        const float y = (1.0f - c.y * inverse) * height * 0.5f;
        const float depth = (1.0f - c.z * inverse) * 0.5f;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        nearest = std::max(nearest, depth);
    }
    const bool offGrid = maxX < 0.0f || maxY < 0.0f || minX > width || minY > height;
    const bool coversGrid = minX <= 0.0f && minY <= 0.0f && maxX >= width && maxY >= height;
    // Both cases are settled by one comparison with minPublishedDepth instead of a scan; a box off
    // the grid is not hidden automatically.
    if (offGrid || coversGrid) {
        const bool visible = nearest > grid.minPublishedDepth;
        if (visible) grid.boxesVisible.fetch_add(1, std::memory_order_relaxed);
        return visible;
    }
    float x0 = std::floor(std::max(minX, 0.0f));
    // A box that only touches the right edge starts at the width itself, so it steps back to the
    // last column: 64 becomes 63 on a grid 64 wide.
    if (x0 == width) x0 -= 1.0f;
    float y0 = std::floor(std::max(minY, 0.0f));
    if (y0 == height) y0 -= 1.0f;
    // The end is exclusive: maxX = 10.3 gives 11, so column 10 is the last one read. The clamp
    // keeps the scan inside the grid.
    const float x1 = std::floor(std::clamp(maxX + 1.0f, 0.0f, width));
    const float y1 = std::floor(std::clamp(maxY + 1.0f, 0.0f, height));
    if (!(x0 < x1) || !(y0 < y1)) {
        return false;
    }
    const float* depths = grid.PublishedDepths();
    for (uint32_t y = static_cast<uint32_t>(y0); y < static_cast<uint32_t>(y1); ++y) {
        const float* row = depths + size_t{y} * grid.width;
        for (uint32_t x = static_cast<uint32_t>(x0); x < static_cast<uint32_t>(x1); ++x) {
            // One cell where the box's nearest depth equals or exceeds the stored one makes it
            // visible; it is hidden only if every covered cell is nearer.
            if (nearest >= row[x]) {
                grid.boxesVisible.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
        }
    }
    return false;
}

}  // namespace mrv
