#include "client/renderer/models/ModelBillboard.h"

#include <GL/glew.h>

#include "client/renderer/models/ModelGpuRelease.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

PooledShared<BillboardGeometry>& BillboardGeometryPool()
{
    static PooledShared<BillboardGeometry> pool("billboard geometry", 512);
    return pool;
}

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
    GeometryReset(renderGeometry);
    ReleaseModelBuffer(indexBuffer, GL_ELEMENT_ARRAY_BUFFER);
    indexBuffer.m_indexType = -1;
    indexBuffer.m_indexCount = 0;
    ReleaseModelBuffer(vertexBuffer, GL_ARRAY_BUFFER);
}

ModelPieceDrawState::ModelPieceDrawState() = default;

ModelPiece::ModelPiece(Model* owner_, uint16_t faceGroupCount)
    : Renderable(0), owner(owner_), geometry(BillboardGeometryPool().Create())
{
    if (faceGroupCount != 0) faceGroups.reserve(faceGroupCount);
}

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

ModelPiece::ModelPiece(ModelPiece&& s, Model* owner_)
    : Renderable(s.flags),
      Transformable(s),
      renderableKind(s.renderableKind),
      owner(owner_),
      geometry(std::move(s.geometry)),
      drawState(s.drawState),
      faceGroups(std::move(s.faceGroups))
{
    drawState.atlasBinding = std::move(s.drawState.atlasBinding);
    s.drawState.atlasBinding.reset();
    s.faceGroups.clear();
    std::copy(std::begin(s.billboardParams), std::end(s.billboardParams), billboardParams);
    options = s.options;
}

ModelPiece::~ModelPiece() { drawState.Reset(); }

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
    if (turns == 0) return;
    for (BillboardVertex& v : geometry->vertices) QuarterTurn(turns, v.x, v.z);
    geometry->modified = 1;
}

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

void CollectFaceGroupMaterialKeys(const FaceGroup* first, const FaceGroup* last, MaterialKeyList& out)
{
    for (const FaceGroup* group = first; group != last; ++group) {
        out.PushBack(group->materialIndex);
        out.PushBack(group->secondKey);
    }
}

}  // namespace mrv
