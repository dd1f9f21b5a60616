// A triangle-mesh part of a model: its draw state, face groups and runs, and the geometry
// record (positions, vertex records, index lists, GPU buffers) it holds through a shared
// reference, so that copies of a model can share one geometry.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/PoseBuffer.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/models/ModelGeometryTypes.h"
#include "client/renderer/models/Transformable.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Bounds.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class AnimatorState;
class Model;
class TextureAtlas;

// Draw flags of parts and pieces as far as this folder reads them.
enum ModelDrawFlags : uint64_t {
    kDrawLayeredMaterial = 0x1,
    kDrawAlphaUsage = 0xE,
    kDrawSingleT3 = 0x10,
    kDrawSingleT2 = 0x20,
    kDrawKeepTextures = 0x200,
    kDrawCastsShadows = 0x80,
    kDrawReceivesShadows = 0x100,
    kDrawNotRendered = 0x400,
    kDrawTilePositions = 0x800,
    kDrawHighlight = 0x1000,
    kDrawOcclusionQuery = 0x2000,
};

// Draw-pass visibility class of a part; compared by identity.
struct ModelVisibilityClass {
    int32_t value;
    static const ModelVisibilityClass kValues[3];
};

// The draw state parts and pieces share: flags, alpha handling and the material's indices on
// top of the per-pass program references.
class ModelDrawBindings : public RenderBindings {
public:
    uint64_t drawFlags = 0;
    const MaterialAlphaMode* alphaMode = &MaterialAlphaMode::kValues[0];
    const MaterialShadingMode* secondMode = &MaterialShadingMode::kValues[1];
    uint8_t alphaThreshold = 0;  // read only while alpha-tested
    int32_t environmentMaterialIndex = -1;
    int32_t viewportMapIndex = -1;

protected:
    ModelDrawBindings();
    ModelDrawBindings(const ModelDrawBindings&) = default;
    ModelDrawBindings& operator=(const ModelDrawBindings&) = default;
};

class ModelPartDrawState : public ModelDrawBindings {
public:
    ModelPartDrawState();
    ModelPartDrawState(const ModelPartDrawState&) = default;
    ModelPartDrawState& operator=(const ModelPartDrawState&) = delete;
    ~ModelPartDrawState() override = default;
    // Empties the bindings and drops the cached texture; the model resource stays.
    void Reset() override;

    std::shared_ptr<void> modelResource;
    std::shared_ptr<void> cachedTexture;
};

class ModelPartGeometry {
public:
    ModelPartGeometry() = default;
    // CPU data only: the copy must be uploaded again.
    ModelPartGeometry(const ModelPartGeometry& source);
    ModelPartGeometry& operator=(const ModelPartGeometry&) = delete;
    ~ModelPartGeometry();

    // Drops the vertex arrays and buffers; callable on any thread (off the render thread the
    // deletions are recorded for it).
    void ReleaseGpuResources();
    // Drops coarse levels that save too little, uploads the index lists and both vertex
    // streams (the positions must be quantised), binds them per level and keeps only level 0's
    // indices, the face colours and alphas and the quantised positions on the CPU.
    void Upload();
    // A part that is never drawn: frees its vertex data and index lists, uploads nothing.
    void ReleaseCpuData();
    uint32_t VertexCount() const { return uint32_t(positions.empty() ? vertices.size() : positions.size()); }

    AABB bounds;
    uint8_t boneIdCount = 1;  // next free local bone id
    uint8_t modified = 0;
    uint8_t hasFaceColours = 0;
    uint8_t hasFaceAlpha = 0;
    uint8_t weldNormals = 0;
    uint8_t notRendered = 0;
    float inverseScale = 1.0f;
    uint8_t extraIdCount = 1;  // next free local extra-label id
    std::vector<LabelMapEntry> extraLabelMap;
    std::vector<LabelMapEntry> boneLabelMap;
    std::vector<BoneVertexGroup> boneVertexGroups;
    uint32_t lodCount = 1;
    std::array<std::vector<uint16_t>, kModelLodLevels> lodIndices;
    std::vector<uint16_t> faceColours;  // packed HSL per triangle of level 0, 0xFFFF = none
    std::vector<uint8_t> faceAlphas;
    std::vector<ModelPartVertex> vertices;
    std::vector<ModelPartPosition> positions;
    std::vector<QuantisedPosition> quantised;
    std::array<IndexBuffer_OGL, kModelLodLevels> indexBuffers;
    Buffer_OGL attributeBuffer;  // stream 1: the vertex records
    Buffer_OGL positionBuffer;   // stream 0: the quantised positions
    std::array<RenderGeometry, kModelLodLevels> renderGeometry;
};

// The process-wide pool of 15360 geometry cells (the record and its counts in one cell).
SharedObjectPool<ModelPartGeometry>& ModelPartGeometryPool();

// A model's materials by material index, and the material-settings slots the atlas gave them.
using ModelMaterialMap = std::map<int32_t, const MaterialRecord*>;
using ModelSlotMap = std::map<int32_t, uint16_t>;

// Where a part stands in a view: its world box, nearest view depth (raw and clamped at 0) and
// the squared distance from the camera to the box's farthest corner.
struct ModelViewExtent {
    OrientedBox box;
    float nearest = 0.0f;
    float depth = 0.0f;
    float farthestSq = 0.0f;
};

class ModelPart : public Transformable, public Renderable {
public:
    static constexpr int32_t kSpareValue = 2147483647;
    static constexpr int32_t kInitialRenderableFlags = 3;

    // reserveCount is taken modulo 65536: room for that many face groups and runs.
    ModelPart(Model* owner, uint32_t reserveCount);
    // Takes the source's geometry, references, face lists and pose over.
    ModelPart(ModelPart&& source, Model* owner);
    // share: the copy uses the source's geometry, else a copy of it in a new cell.
    ModelPart(const ModelPart& source, Model* owner, bool share);
    ModelPart(const ModelPart&) = delete;
    ModelPart& operator=(const ModelPart&) = delete;
    ~ModelPart() override;

    void Transform(const Matrix4x4& matrix) override;
    void Translate(float x, float y, float z) override;
    void Rotate(const Quaternion& rotation, bool rotateNormals) override;
    void RotateQuarterTurns(uint8_t turns, bool rotateNormals) override;
    virtual void TransformHook1() {}
    virtual void TransformHook2() {}

    // A part is never queued on its own: its model draws it.
    void Submit(RenderPassSlot*, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) override {}

    // Positions to 16 bits, scaled to fit when the bounds exceed the 16-bit range; values
    // outside the range (stale bounds) saturate. Frees the float positions.
    void QuantisePositions();
    // The scale QuantisePositions takes for bounds: 1 within the 16-bit range, else the one that
    // fits the largest extent, whose inverse then becomes g's inverse scale.
    static float QuantiseScale(ModelPartGeometry& g, const AABB& bounds);
    // n positions to 16 bits at scale, as QuantisePositions writes them, over to's first n or
    // appended to it.
    static void QuantiseInto(QuantisedPosition* to, const ModelPartPosition* from, size_t n, float scale);
    static void QuantiseOnto(std::vector<QuantisedPosition>& to, const ModelPartPosition* from, size_t n, float scale);
    // Vertex colours of level 0 from the face colours, blended towards the group's tint and
    // boosted by its material; the plain face colour is kept as the unwhitened colour.
    void ComputeVertexColours(const ModelMaterialMap& materials);
    // Writes each group's settings slot (0 without one) into its vertices and recomputes
    // draw flags 0x10, 0x20 and 0x200 from the groups' materials.
    void AssignMaterialSlots(const ModelMaterialMap& materials, const ModelSlotMap& slots);

    // The batch flags of the vertex records from the draw flags and the alpha mode; written into
    // every vertex only when non-zero.
    uint8_t BatchFlags() const;
    void WriteBatchFlags();

    // Renderable flag bits 0 and 1 follow draw flags 0x80 and 0x100.
    void SyncShadowFlags();

    // The world box from the model's bounds or the geometry's, by the model's world transform.
    ModelViewExtent ComputeViewExtent(bool useModelBounds, const RenderViewDesc& view) const;
    // Distance levels 0 to 10: 0 up to first, then the first j with n <= base x factor^(j - 1).
    static int32_t DistanceLevel(float n, float first, float base, float factor);
    // 0, 2, 3 or 4 by the squared projected size (there is no level 1).
    static int32_t ScreenLevel(float sizeSq);
    // The squared projected size of the extent's box by the view (for ScreenLevel).
    float ScreenSize(const ModelViewExtent& extent, const RenderViewDesc& view) const;
    // Writes lodSelection from the nearest depth and the screen size, as the lit pass does.
    void SelectLod(const ModelViewExtent& extent, const RenderViewDesc& view, bool forceLow);
    // The depth and occlusion draws' key words (program 2, the given tag) and the sort key by the
    // queue's mode; the highlight draws' (program 1, class k).
    uint64_t PrepareDepthDraw(int32_t sortMode, ShaderProgramRef& ref, SceneRenderer& renderer,
                              EffectBlockSet& effects, float depth, bool blended, int32_t tag);
    uint64_t PrepareHighlightDraw(int32_t sortMode, ShaderProgramRef& ref, SceneRenderer& renderer,
                                  EffectBlockSet& effects, float depth, bool blended, uint8_t k);
    // The attached animator's first flag byte is set (false without one).
    bool HasOverrideFlag() const;
    // Drawn skinned: two or more bone ids, or an animator whose flag is set or whose colour
    // animation mode is not 2.
    bool IsAnimated() const;

    // 0 when the two parts may become one; else why not: 1 normal welding on one side only,
    // 2 the draw states differ, 3 one geometry record shared by both, 4 more than 65535
    // indices, 5 more than 32 extra labels, 8 more than 56 bone labels, 9 the calling thread's
    // atlas cannot hold both material lists (it is emptied then). The label limits are tested
    // only with the size checks on.
    static int32_t CanMerge(const ModelPart& a, const ModelPart& b, bool sizeChecks, bool labelChecks,
                            TextureAtlas& atlas);
    // Appends other's geometry, face groups and materials to target (other is unchanged); with
    // keepLabels other's labels join target's maps, else target keeps no labels. A pair sharing
    // one geometry record is refused (logged, nothing changes). With quantiseScale (and
    // keepLabels clear) target holds quantised positions only: other's positions are quantised
    // at that scale onto them.
    static void Append(ModelPart& target, const ModelPart& other, bool keepLabels,
                       const float* quantiseScale = nullptr);
    // Face groups in priority order (ties keep their order), packed from 0, with every index,
    // triangle and vertex array laid out again in that order; bone groups and runs rebuilt. A
    // part without float positions has its quantised ones laid out instead.
    void SortFaces();

    std::shared_ptr<ModelPartGeometry> geometry;
    ModelPartDrawState drawState;
    float materialScalars[4] = {0.0f, 1.52f, 0.0f, 0.0f};
    const ModelVisibilityClass* visibilityClass = &ModelVisibilityClass::kValues[0];
    Model* owner = nullptr;
    MaterialRefList materials;  // one entry per material; copies and moves start empty
    std::vector<FaceGroup> faceGroups;
    std::vector<FaceRun> faceRuns;
    uint32_t lodSelection[3] = {0, 0, 0};
    PoseBuffer pose;
    AnimatorState* override = nullptr;  // the owner's animator, not owned
    int32_t spareValue = kSpareValue;
    uint32_t poseDirty = 0;
};

}  // namespace mrv
