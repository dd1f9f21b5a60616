/*
 * Answers a pick query by projecting model vertices to viewport pixels and testing in two
 * dimensions. Init stores the camera and a segment, SetPoint may then turn the query into a point,
 * and HitTest reads that state for one model at a time. For each part it projects the level-0
 * vertices, rejects the part by its screen box, and only then tests single triangles. The matrix
 * and screen arrays are scratch space that carries over between parts and calls, so one picker
 * cannot serve two HitTest calls at once.
 */
#include "client/renderer/models/ModelPicker.h"

#include <algorithm>
#include <cstring>

#include "client/renderer/models/ModelPart.h"
#include "core/math/Projection.h"
#include "heap/NewCustom.h"

namespace mrv {
namespace {

constexpr float kBig = 3.4028235e38f;

// The 4 x 3 bone transform (rows x, y, z axis, translation) extended with w = 1, times m.
Matrix4x4 BoneTimes(const float* bone, const Matrix4x4& m)
{
    // Vectors are rows here, so the translation sits in row 3 and is the only row that picks up
    // m's own translation through w = 1. Twelve floats are read from bone.
    Matrix4x4 out = Matrix4x4::Zero();
    for (int r = 0; r < 4; ++r) {
        const float* row = bone + 3 * r;
        const float w = r == 3 ? 1.0f : 0.0f;
        for (int c = 0; c < 4; ++c) {
            out(r, c) = row[0] * m(0, c) + row[1] * m(1, c) + row[2] * m(2, c) + w * m(3, c);
        }
    }
    return out;
}

// The sign of the cross product of edge a -> b and a -> p.
int Side(const ModelPicker::ScreenPoint& a, const ModelPicker::ScreenPoint& b, float px,
         float py)
{
    // Positive on one side of the edge, negative on the other and 0 on its line. With a (0,0), b
    // (4,0) and p (1,1) the cross is 4 * 1 - 0 * 1 = 4, giving 1.
    const float cross = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    return cross > 0.0f ? 1 : (cross < 0.0f ? -1 : 0);
}

}  // namespace

bool SegmentsIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy)
{
    return SegmentsIntersect2D(Point2D{ax, ay}, Point2D{bx, by}, Point2D{cx, cy}, Point2D{dx, dy});
}

bool MatrixArray::Resize(size_t count, uint32_t flags)
{
    // An equal count never reallocates, so this path needs no kArrayReallocate and leaves the
    // block's address unchanged.
    if (count == m_count) {
        const bool keep = (flags & kArrayKeep) != 0 && (flags & kArrayNoZero) != 0;
        if (!keep && m_count != 0) std::memset(static_cast<void*>(m_data), 0, m_count * sizeof(Matrix4x4));
        return true;
    }
    if (count == 0) {
        Free();
        return true;
    }
    if ((flags & kArrayReallocate) == 0 && m_data != nullptr) return false;
    // Keeps the byte size below from wrapping, which would allocate a block smaller than the count
    // claims.
    MRV_CHECK_MSG(count <= SIZE_MAX / sizeof(Matrix4x4), "%zu matrices are too many", count);
    auto* block = static_cast<Matrix4x4*>(AllocateSequence(count * sizeof(Matrix4x4), 16));
    // Growing from 4 to 6 with kArrayKeep copies 4 matrices and zeroes the last 2; without it kept
    // is 0 and all 6 are zeroed, unless kArrayNoZero is set.
    const size_t kept = (flags & kArrayKeep) != 0 && m_data != nullptr ? std::min(count, m_count) : 0;
    if (kept != 0) std::memcpy(static_cast<void*>(block), m_data, kept * sizeof(Matrix4x4));
    if ((flags & kArrayNoZero) == 0) {
        std::memset(static_cast<void*>(block + kept), 0, (count - kept) * sizeof(Matrix4x4));
    }
    // The old block is released only after the copy above has read from it. Free also resets the
    // count, so both members are set afterwards.
    Free();
    m_data = block;
    m_count = count;
    return true;
}

void MatrixArray::Free()
{
    if (m_data != nullptr) ReleaseSequence(m_data);
    m_data = nullptr;
    m_count = 0;
}

// Clears pointQuery, so every Init starts a segment query; SetPoint has to come after it to take
// effect.
void ModelPicker::Init(const Matrix4x4& viewProjectionMatrix, const float viewport[4], float x0, float y0, float x1,
                       float y1)
{
    pointQuery = 0;
    viewProjection = viewProjectionMatrix;
    viewportX = viewport[0];
    viewportY = viewport[1];
    viewportWidth = viewport[2];
    viewportHeight = viewport[3];
    segmentX0 = x0;
    segmentY0 = y0;
    segmentX1 = x1;
    segmentY1 = y1;
}

void ModelPicker::SetPoint(float x, float y)
{
    pointQuery = 1;
    pointX = x;
    pointY = y;
}

// Cheap test of a part's projected box. A part without a visible vertex arrives with its minimum
// at kBig and maximum at -kBig, which both query kinds reject.
bool ModelPicker::BoxPasses(float minX, float minY, float maxX, float maxY) const
{
    if (pointQuery != 0) {
        return !(pointX < minX || pointX > maxX || pointY < minY || pointY > maxY);
    }
    const float x0 = segmentX0, y0 = segmentY0, x1 = segmentX1, y1 = segmentY1;
    // Both ends beyond the same side rule out a crossing. What remains may still miss the box
    // diagonally, so the edges are tested further down.
    if ((x0 < minX && x1 < minX) || (x0 > maxX && x1 > maxX) || (y0 < minY && y1 < minY) ||
        (y0 > maxY && y1 > maxY)) {
        return false;
    }
    const auto inside = [&](float x, float y) { return x >= minX && x <= maxX && y >= minY && y <= maxY; };
    if (inside(x0, y0) || inside(x1, y1)) return true;
    // Left, right, bottom, top.
    return SegmentsIntersect(x0, y0, x1, y1, minX, minY, minX, maxY) ||
           SegmentsIntersect(x0, y0, x1, y1, maxX, minY, maxX, maxY) ||
           SegmentsIntersect(x0, y0, x1, y1, minX, minY, maxX, minY) ||
           SegmentsIntersect(x0, y0, x1, y1, minX, maxY, maxX, maxY);
}

bool ModelPicker::TriangleHit(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) const
{
    if (pointQuery != 0) {
        const int s0 = Side(a, b, pointX, pointY);
        const int s1 = Side(b, c, pointX, pointY);
        const int s2 = Side(c, a, pointX, pointY);
        // All three signs must agree, in either winding, so triangles facing away also count. A
        // point exactly on an edge gives a 0 and misses, as does every point for a triangle of
        // zero area.
        return (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
    }
    const float minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const float minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    // Skips the edge tests when the triangle's bounds lie entirely to one side of both segment
    // ends.
    if ((minX > segmentX0 && minX > segmentX1) || (maxX < segmentX0 && maxX < segmentX1)) return false;
    if ((minY > segmentY0 && minY > segmentY1) || (maxY < segmentY0 && maxY < segmentY1)) return false;
    const auto crosses = [this](const ScreenPoint& p, const ScreenPoint& q) {
        return SegmentsIntersect(segmentX0, segmentY0, segmentX1, segmentY1, p.x, p.y, q.x, q.y);
    };
    return crosses(a, b) || crosses(b, c) || crosses(a, c);
}

bool ModelPicker::HitTest(const Matrix4x4& modelTransform, const std::vector<PartHandle<ModelPart>>& parts,
                                     bool coarse, int32_t tilePosition)
{
    instance = modelTransform;
    // With row vectors the left factor applies first: model space to world, then to clip space.
    // Vertices without a usable bone go through this matrix directly.
    combined = instance * viewProjection;
    for (const PartHandle<ModelPart>& handle : parts) {
        if (!handle || handle->geometry == nullptr) continue;
        const ModelPart& part = *handle;
        const ModelPartGeometry& g = *part.geometry;
        if (g.notRendered != 0) continue;
        // Bones: each posed bone's matrix times the combined one.
        const PoseBuffer& pose = part.pose;
        const uint64_t bones = pose.HasStorage() ? pose.m_transformCount : 0;
        if (bones > 0) {
            // Grown without kArrayKeep because the loop below rewrites every entry this part uses.
            // Entries past bones may be left from an earlier part, hence the bone id check during
            // projection.
            if (boneMatrices.Count() < bones) (void)boneMatrices.Resize(size_t(bones), kArrayReallocate);
            for (uint64_t k = 0; k < bones; ++k) {
                boneMatrices[k] = BoneTimes(pose.m_transforms + k * kBoneTransformFloats, combined);
            }
        }
        const std::vector<uint16_t>& indices = g.lodIndices[0];
        ranges.clear();
        uint32_t base = 0, count = 0;
        if (tilePosition == kAllTiles) {
            ranges.push_back(0);
            ranges.push_back(uint32_t(indices.size()));
            count = uint32_t(g.quantised.size());
        } else {
            // Finds the vertex span covering the matching groups, so that screen positions are
            // stored relative to its start. Groups spanning 100 to 140 and 200 to 260 give base
            // 100 and count 160, and vertex 205 lands in slot 105.
            uint32_t lowest = 65535, highest = 0;
            for (const FaceGroup& group : part.faceGroups) {
                if (group.tilePosition != tilePosition) continue;
                ranges.push_back(group.lodRange[0].start);
                ranges.push_back(group.lodRange[0].end);
                lowest = std::min(lowest, group.vertexRange.start);
                highest = std::max(highest, group.vertexRange.end);
            }
            base = lowest;
            count = highest > lowest ? highest - lowest : 0;
        }
        // Happens only for a tile query when none of the part's face groups belongs to that tile.
        if (ranges.empty()) continue;
        if (!coarse && screenPositions.Count() < count) (void)screenPositions.Resize(count, kArrayReallocate);
        float minX = kBig, minY = kBig, maxX = -kBig, maxY = -kBig;
        for (size_t r = 0; r + 1 < ranges.size(); r += 2) {
            // Walks indices rather than vertices, so a shared vertex is projected once per use,
            // and vertices outside the chosen ranges cannot widen the box.
            for (uint32_t at = ranges[r]; at < ranges[r + 1] && at < indices.size(); ++at) {
                const uint16_t v = indices[at];
                if (v >= g.quantised.size()) continue;
                const QuantisedPosition& q = g.quantised[v];
                const Matrix4x4& m = bones > 0 && q.boneId < bones ? boneMatrices[q.boneId] : combined;
                const float px = float(q.x) * g.inverseScale, py = float(q.y) * g.inverseScale,
                            pz = float(q.z) * g.inverseScale;
                const float cx = px * m(0, 0) + py * m(1, 0) + pz * m(2, 0) + m(3, 0);
                const float cy = px * m(0, 1) + py * m(1, 1) + pz * m(2, 1) + m(3, 1);
                const float cz = px * m(0, 2) + py * m(1, 2) + pz * m(2, 2) + m(3, 2);
                const float cw = px * m(0, 3) + py * m(1, 3) + pz * m(2, 3) + m(3, 3);
                ScreenPoint screen{kHidden, kHidden};
                // Rejects vertices behind the camera or in front of OpenGL's near plane at -1.
                // They stay kHidden and out of the box; there is no far plane test.
                if (cw >= 0.0f && cz / cw >= -1.0f) {
                    // Maps -1..1 to 0..width: with cx / cw = 0.5 and a width of 800, x is 1.5 *
                    // 800 * 0.5 = 600.
                    screen.x = (cx / cw + 1.0f) * viewportWidth * 0.5f;
                    screen.y = (cy / cw + 1.0f) * viewportHeight * 0.5f;
                    minX = std::min(minX, screen.x);
                    maxX = std::max(maxX, screen.x);
                    minY = std::min(minY, screen.y);
                    maxY = std::max(maxY, screen.y);
                }
                if (!coarse && v >= base && v - base < screenPositions.Count()) screenPositions[v - base] = screen;
            }
        }
        if (!BoxPasses(minX, minY, maxX, maxY)) continue;
        if (coarse) return true;
        for (size_t r = 0; r + 1 < ranges.size(); r += 2) {
            // Index ranges are triangle lists, three indices each; an incomplete triple at the end
            // is ignored.
            for (uint32_t at = ranges[r]; at + 2 < ranges[r + 1] && at + 2 < indices.size(); at += 3) {
                // Indices below the base wrap past the array and are skipped.
                const uint32_t i0 = indices[at] - base, i1 = indices[at + 1] - base, i2 = indices[at + 2] - base;
                if (i0 >= screenPositions.Count() || i1 >= screenPositions.Count() || i2 >= screenPositions.Count()) {
                    continue;
                }
                const ScreenPoint& a = screenPositions[i0];
                const ScreenPoint& b = screenPositions[i1];
                const ScreenPoint& c = screenPositions[i2];
                // x and y are hidden together, so testing x is enough. A triangle with one hidden
                // corner is dropped whole, not clipped.
                if (a.x == kHidden || b.x == kHidden || c.x == kHidden) continue;
                if (TriangleHit(a, b, c)) return true;
            }
        }
    }
    return false;
}

}  // namespace mrv
