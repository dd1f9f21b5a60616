/*
 * Holds the billboard side of a model: pooled geometry, the pieces that refer to it, edits of its
 * vertices and its upload to OpenGL buffers. Several pieces may share one geometry, so moving one
 * of them moves the others too. Edits change the vertices in memory and, for moves and turns, set
 * modified. Upload picks a 16-bit or a full vertex format from the coordinate range and does
 * nothing once the index buffer has a size, so calling it again does not send later edits.
 */
#include "client/renderer/models/ModelBillboard.h"

#include <GL/glew.h>

#include <cmath>

#include "client/renderer/models/ModelGpuRelease.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

// The static is built on the first call, so the pool is ready whenever another initialiser asks
// for it.
SharedObjectPool<BillboardGeometry>& BillboardGeometryPool()
{
    static SharedObjectPool<BillboardGeometry> pool("billboard geometry", 512);
    return pool;
}

// Copies the data in memory but not the buffers or renderGeometry, so the copy needs an Upload of
// its own. The bounds are rebuilt from their two corners alone.
BillboardGeometry::BillboardGeometry(const BillboardGeometry& s)
    : bounds(s.bounds.min, s.bounds.max),
      modified(s.modified),
      labelCount(s.labelCount),
      labelMap(s.labelMap),
      boneCount(s.boneCount),
      boneMap(s.boneMap),
      boneVertexGroups(s.boneVertexGroups),
      billboardLabelCount(s.billboardLabelCount),
      billboardLabelMap(s.billboardLabelMap),
      indices(s.indices),
      quadColours(s.quadColours),
      quadAlphas(s.quadAlphas),
      vertices(s.vertices),
      compact(s.compact)
{
}

BillboardGeometry::~BillboardGeometry() { ReleaseGpuResources(); }

void BillboardGeometry::ReleaseGpuResources()
{
    // renderGeometry refers to both buffers, so it lets go of them before they are released.
    GeometryReset(renderGeometry);
    ReleaseModelBuffer(indexBuffer, GL_ELEMENT_ARRAY_BUFFER);
    indexBuffer.m_indexType = -1;
    indexBuffer.m_indexCount = 0;
    ReleaseModelBuffer(vertexBuffer, GL_ARRAY_BUFFER);
}

namespace {

constexpr uint32_t kLowPrecision = 19;

// Both ends are included. NaN fails the comparisons, so a NaN position leads to the full format.
bool InShortRange(float v) { return v >= -32768.0f && v <= 32767.0f; }

// Truncated toward zero; the low 16 bits of the integer are kept. Values past the 32-bit range
// keep their saturated low bits rather than being undefined.
int16_t LowBits(float v)
{
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (!(v == v)) return 0;
    const double t = std::trunc(double(v));
    // 9.2e18 lies just below 2^63, so the cast stays in range. As an example of keeping the low
    // bits, 40000.7 becomes 40000 and is stored as -25536.
    const int64_t i = t >= 9.2e18 ? INT64_MAX : t <= -9.2e18 ? INT64_MIN : int64_t(t);
    return int16_t(uint16_t(uint64_t(i) & 0xFFFFu));
}

// Position and depth offset lose their fractions, so 1.75 becomes 1; the other fields are carried
// over unchanged.
CompactBillboardVertex Compact(const BillboardVertex& v)
{
    CompactBillboardVertex c;
    c.position[0] = LowBits(v.x);
    c.position[1] = LowBits(v.y);
    c.position[2] = LowBits(v.z);
    c.position[3] = LowBits(v.depthOffset);
    std::copy(std::begin(v.colour), std::end(v.colour), c.colour);
    c.width = v.width;
    c.height = v.height;
    c.slotX = v.slotX;
    c.slotY = v.slotY;
    c.u = v.u;
    c.v = v.v;
    c.boneId = v.boneId;
    c.labelId = v.labelId;
    c.billboardLabel2 = v.billboardLabel2;
    return c;
}

}  // namespace

bool BillboardGeometry::FitsCompact() const
{
    // A box with min above max on some axis holds no usable limits, so only the vertices decide
    // then. With no vertices either, the answer is true.
    const bool valid = bounds.min.x <= bounds.max.x && bounds.min.y <= bounds.max.y && bounds.min.z <= bounds.max.z;
    if (valid) {
        for (int axis = 0; axis < 3; ++axis) {
            if (!InShortRange(bounds.min[axis]) || !InShortRange(bounds.max[axis])) return false;
        }
    }
    // Edits after the bounds were taken may have moved vertices out of them.
    for (const BillboardVertex& v : vertices) {
        if (!InShortRange(v.x) || !InShortRange(v.y) || !InShortRange(v.z)) return false;
    }
    return true;
}

void BillboardGeometry::Upload()
{
    if (indices.empty() || indexBuffer.m_size != 0) return;
    // Decided afresh at each upload, so a value copied from another geometry has no effect here.
    // The flag has to agree with the layout chosen below.
    compact = FitsCompact() ? 1 : 0;
    indexBuffer.Create(uint32_t(indices.size() * sizeof(uint16_t)), 0, indices.data(), GL_UNSIGNED_SHORT);
    const VertexLayout* layout = nullptr;
    const uint32_t n = uint32_t(vertices.size());
    if (compact == 0) {
        layout = &BillboardVertexLayout::Full();
        vertexBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, n * BillboardVertexLayout::kFullStride,
                            0, n != 0 ? vertices.data() : nullptr);
    } else {
        layout = &BillboardVertexLayout::Compact();
        std::vector<CompactBillboardVertex> records;
        records.reserve(n);
        for (const BillboardVertex& v : vertices) records.push_back(Compact(v));
        vertexBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW,
                            n * BillboardVertexLayout::kCompactStride, 0, n != 0 ? records.data() : nullptr);
    }
    // SetVertexBuffer drops the cached vertex array for another layout or buffer name, and
    // SetIndexBuffer for another index buffer name.
    renderGeometry.SetVertexBuffer(layout, &vertexBuffer);
    renderGeometry.UpdateBufferNames();
    renderGeometry.SetIndexBuffer(&indexBuffer);
    // The flag rules out a cached vertex array, so one left from earlier use is dropped.
    if ((renderGeometry.m_flags & kGeometryNoVertexArray) != 0) renderGeometry.m_vertexArray.reset();
}

ModelPieceDrawState::ModelPieceDrawState() = default;

// Each new piece starts with a fresh geometry of its own. faceGroupCount only reserves room and
// adds no groups.
ModelPiece::ModelPiece(Model* owner_, uint16_t faceGroupCount)
    : Renderable(0), owner(owner_), geometry(BillboardGeometryPool().Create())
{
    if (faceGroupCount != 0) faceGroups.reserve(faceGroupCount);
}

// With share set, both pieces refer to the same geometry and see each other's vertex edits;
// otherwise the new piece gets a separate copy without GPU buffers.
ModelPiece::ModelPiece(const ModelPiece& s, Model* owner_, bool share)
    : Renderable(s.flags),
      Transformable(s),
      renderableKind(s.renderableKind),
      owner(owner_),
      geometry(share ? s.geometry : BillboardGeometryPool().Create(*s.geometry)),
      drawState(s.drawState),
      faceGroups(s.faceGroups)
{
    std::copy(std::begin(s.billboardParams), std::end(s.billboardParams), billboardParams);
    options = s.options;
}

// Takes geometry and face groups from the source under a new owner. The source gives up its
// geometry handle, so its vertex methods must not be called afterwards.
ModelPiece::ModelPiece(ModelPiece&& s, Model* owner_)
    : Renderable(s.flags),
      Transformable(s),
      renderableKind(s.renderableKind),
      owner(owner_),
      geometry(std::move(s.geometry)),
      drawState(s.drawState),
      faceGroups(std::move(s.faceGroups))
{
    // The initialiser copied the draw state, binding included. Moving and then resetting the
    // source's binding makes sure it no longer holds one when its destructor runs.
    drawState.atlasBinding = std::move(s.drawState.atlasBinding);
    s.drawState.atlasBinding.reset();
    s.faceGroups.clear();
    std::copy(std::begin(s.billboardParams), std::end(s.billboardParams), billboardParams);
    options = s.options;
}

ModelPiece::~ModelPiece() { drawState.Reset(); }

// Moves the vertices only and leaves bounds as they were, which is one reason FitsCompact looks at
// each vertex.
void ModelPiece::Transform(const Matrix4x4& matrix)
{
    for (BillboardVertex& v : geometry->vertices) TransformPosition(matrix, v.x, v.y, v.z);
    geometry->modified = 1;
}

void ModelPiece::Translate(float x, float y, float z)
{
    for (BillboardVertex& v : geometry->vertices) {
        v.x += x;
        v.y += y;
        v.z += z;
    }
    geometry->modified = 1;
}

void ModelPiece::Rotate(const Quaternion& q, bool)
{
    for (BillboardVertex& v : geometry->vertices) RotatePosition(q, v.x, v.y, v.z);
    geometry->modified = 1;
}

void ModelPiece::RotateQuarterTurns(uint8_t turns, bool)
{
    // Zero turns change nothing, so modified is left alone too.
    if (turns == 0) return;
    for (BillboardVertex& v : geometry->vertices) QuarterTurn(turns, v.x, v.z);
    geometry->modified = 1;
}

void ModelPiece::SetCompactDefine(ModelPieceDrawState& state, bool compact)
{
    for (ShaderProgramRef& ref : state.programs) {
        if (compact) {
            ref.allow.Set(kLowPrecision);
        } else {
            ref.allow.Clear(kLowPrecision);
        }
    }
}

// Writes a material slot into each vertex that a face group's first LOD range reaches through the
// indices; a material missing from the map gives slot 0. The range end is excluded, so 6 to 12
// covers indices 6 to 11. A vertex used by two groups keeps the slot of the later one.
void ModelPiece::StampMaterialSlots(const std::map<int32_t, uint16_t>& slots)
{
    BillboardGeometry& g = *geometry;
    for (const FaceGroup& group : faceGroups) {
        const auto found = slots.find(group.materialIndex);
        const uint16_t slot = found != slots.end() ? found->second : 0;
        const IndexRange range = group.lodRange[0];
        for (uint32_t p = range.start; p < range.end && p < g.indices.size(); ++p) {
            const uint16_t vertex = g.indices[p];
            if (vertex < g.vertices.size()) g.vertices[vertex].SetSlot(slot);
        }
    }
}

void AppendMaterialEntry(MaterialRefList& list, const MaterialRecord& record, int32_t textureQuality)
{
    list.Append(record, 0, textureQuality);
}

void AppendMaterialEntry(MaterialRefList& list, const MaterialRecord& record) { list.Append(record, 0); }

// Pushes two keys per group in group order, so three groups give six calls. last is one past the
// final group, and equal pointers add nothing.
void CollectFaceGroupMaterialKeys(const FaceGroup* first, const FaceGroup* last, MaterialKeyList& out)
{
    for (const FaceGroup* group = first; group != last; ++group) {
        out.PushBack(group->materialIndex);
        out.PushBack(group->secondKey);
    }
}

}  // namespace mrv
