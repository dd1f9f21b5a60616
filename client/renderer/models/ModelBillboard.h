// A billboard piece of a model: quads that the billboard program turns towards the camera,
// grouped into face groups, with their vertices, indices, label maps and GPU buffers in a
// geometry block the piece holds through a shared reference.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/PoseBuffer.h"
#include "client/renderer/models/ModelGeometryTypes.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/Transformable.h"
#include "core/container/InlineList.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Bounds.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class Model;
class TextureAtlas;
struct RunVisibilityEntry;

class BillboardGeometry {
public:
    BillboardGeometry() = default;
    // CPU data only: the copy must be uploaded again.
    BillboardGeometry(const BillboardGeometry& source);
    BillboardGeometry& operator=(const BillboardGeometry&) = delete;
    ~BillboardGeometry();

    // Drops the vertex array and both buffers; callable on any thread.
    void ReleaseGpuResources();
    // Creates the index and vertex buffers once (nothing again while the index buffer has a
    // size): 16-bit positions when the bounds and every vertex fit the 16-bit range, else
    // floats; the render geometry is pointed at them.
    void Upload();
    // Whether every position lies in the 16-bit range: valid bounds inside it and no vertex
    // outside them.
    bool FitsCompact() const;

    AABB bounds;
    uint8_t modified = 0;
    uint8_t labelCount = 1;  // next free local label index
    std::vector<LabelMapEntry> labelMap;
    uint8_t boneCount = 1;  // above 1: the piece is animated
    std::vector<LabelMapEntry> boneMap;
    std::vector<BoneVertexGroup> boneVertexGroups;
    uint8_t billboardLabelCount = 1;
    std::vector<LabelMapEntry> billboardLabelMap;
    std::vector<uint16_t> indices;      // six a quad
    std::vector<uint16_t> quadColours;  // packed HSL
    std::vector<uint8_t> quadAlphas;
    std::vector<BillboardVertex> vertices;
    uint8_t compact = 0;  // positions fit 16-bit integers
    IndexBuffer_OGL indexBuffer;
    Buffer_OGL vertexBuffer;
    RenderGeometry renderGeometry;
};

// The process-wide pool of 512 geometry cells.
SharedObjectPool<BillboardGeometry>& BillboardGeometryPool();

class ModelPieceDrawState : public ModelDrawBindings {
public:
    ModelPieceDrawState();
    ModelPieceDrawState(const ModelPieceDrawState&) = default;
    ModelPieceDrawState& operator=(const ModelPieceDrawState&) = delete;
    ~ModelPieceDrawState() override = default;

    std::shared_ptr<void> atlasBinding;  // the model's texture-atlas binding
};

class ModelPiece : public Renderable, public Transformable {
public:
    static constexpr int32_t kRenderableKind = 4;

    ModelPiece(Model* owner, uint16_t faceGroupCount);
    // Takes the geometry, the atlas reference and the face groups over.
    ModelPiece(ModelPiece&& source, Model* owner);
    // share: the copy uses the source's geometry block, else a deep copy in a new one.
    ModelPiece(const ModelPiece& source, Model* owner, bool share);
    ModelPiece(const ModelPiece&) = delete;
    ModelPiece& operator=(const ModelPiece&) = delete;
    ~ModelPiece() override;

    // Queues the piece in every pass of the view that takes it: passes 3 and 9 when opaque,
    // pass 4 in queue 2 when blended and queue 0 otherwise; draw jobs carry the visibility list.
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                const std::vector<RunVisibilityEntry>* visibility);
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                EffectBlockSet& effects) override
    {
        Submit(slots, renderer, view, effects, nullptr);
    }
    // Updates the reference's allow mask, resolves the billboard program and packs the key by
    // the queue's sort mode (class 2, the first face group's priority, program id, depth).
    uint64_t MakeSortKey(int32_t sortMode, ShaderProgramRef& ref, SceneRenderer& renderer, EffectBlockSet& effects,
                         float depth);

    void Transform(const Matrix4x4& matrix) override;
    void Translate(float x, float y, float z) override;
    void Rotate(const Quaternion& rotation, bool rotateNormals) override;
    void RotateQuarterTurns(uint8_t turns, bool rotateNormals) override;

    // Sets or clears LOW_PRECISION in allow mask A of all ten program references.
    static void SetCompactDefine(ModelPieceDrawState& state, bool compact);

    // Writes each face group's slot (0 for a material the map lacks) into the vertices its
    // first index range names; a vertex of several groups keeps the last group's slot.
    void StampMaterialSlots(const std::map<int32_t, uint16_t>& slots);

    // 0 when the two pieces may become one; else 2 the draw states differ, 3 one geometry block
    // shared by both, 4 more than 65535 indices, 8 more than 56 bones, 6 more than 32 labels,
    // 7 more than 10 billboard labels (limits tested with the size and label checks on), 9 the
    // atlas cannot hold both material lists.
    static int32_t CanMerge(const ModelPiece& a, const ModelPiece& b, bool sizeChecks, bool labelChecks,
                            TextureAtlas& atlas);
    // Appends source's geometry, face groups and materials to target (source is unchanged). A
    // pair sharing one geometry block is refused (logged, nothing changes).
    static void Append(ModelPiece& target, const ModelPiece& source, bool keepLabels);
    // Face groups in priority order (ties keep their order), with indices, quad colours and
    // alphas and vertices laid out again; vertices and indices no group covers are dropped.
    void SortFaces();

    int32_t renderableKind = kRenderableKind;
    Model* owner = nullptr;
    std::shared_ptr<BillboardGeometry> geometry;
    ModelPieceDrawState drawState;
    float billboardParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t options = 0;  // bit 0: drawn with the DA7 material define
    MaterialRefList materials;  // copies and moves start empty
    PoseBuffer pose;
    AnimatorState* override = nullptr;  // the owner's animator, not owned
    std::vector<FaceGroup> faceGroups;
};

// A material entry: the material id and the textures the atlas is to hold for it.
using MaterialEntry = MaterialRef;
// Appends the record's entry as the texture quality (0, 1 or 2) decides which textures it keeps.
void AppendMaterialEntry(MaterialRefList& list, const MaterialRecord& record, int32_t textureQuality);
// The same at the current texture quality setting.
void AppendMaterialEntry(MaterialRefList& list, const MaterialRecord& record);

// Appends each group's material index and then its second key.
using MaterialKeyList = InlineList<int32_t, 16>;
void CollectFaceGroupMaterialKeys(const FaceGroup* first, const FaceGroup* last, MaterialKeyList& out);

}  // namespace mrv
