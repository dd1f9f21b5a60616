// One drawable 3-D model: its mesh parts and billboard pieces from the process-wide pools, the
// particle points that travel with it, its bounds and transforms, and the per-instance state
// the draw code reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "client/renderer/materials/MaterialContext.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/models/GroundFit.h"
#include "client/renderer/models/ModelEmitters.h"
#include "client/renderer/models/ModelObjectPool.h"
#include "client/renderer/models/ModelParticlePoint.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/ModelQuerySet.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/ModelBillboard.h"
#include "core/container/InlineList.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"

namespace mrv {

class AnimatorState;
class AssetWorkerPool;
class PacketT;
class TextureAtlasSet;
struct AtlasKind;

// What the build jobs and model getters hand Model::Build: the renderer's material table, its
// material context and the worker the job runs on.
struct ModelBuildContext {
    const MaterialTable* materials = nullptr;
    MaterialContext materialContext;
    const void* worker = nullptr;
};

enum class ModelBuildState : uint8_t {
    Empty = 0,
    Decoded = 1,
    MaterialsApplied = 2,
    RenderPiecesBuilt = 3,
    Renderable = 4,
};

enum class ModelCopyMode : int32_t {
    Deep = 0,
    DeepWithoutMaterialSets = 1,
    Shared = 2,  // geometry records and points shared with the source
};

// A colour transform of a model's output colour: a scale per channel (its diagonal) and four
// colour rows; identity at creation.
struct ModelColourTransform {
    float diagonal[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float rows[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                        {0.0f, 0.0f, 0.0f, 1.0f}};
};

// The process-wide serial counter: returns its value and counts on.
int32_t NextModelSerial();

ObjectSlotPool<ModelPart>& ModelPartPool();
ObjectSlotPool<ModelPiece>& ModelPiecePool();

void ReleasePartHandle(PartHandle<ModelPart>& handle);
void ReleasePieceHandle(PartHandle<ModelPiece>& handle);

struct ModelBoneEntry {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t value = 0;
    bool operator==(const ModelBoneEntry&) const = default;
};

struct ModelBoneListEntry {
    uint16_t label = 0;
    uint16_t zero = 0;
};

class Model {
public:
    Model();
    Model(const Model& source, ModelCopyMode mode);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    virtual ~Model();

    // The box of every mesh part, billboard piece and point; parts and pieces whose box stays
    // empty leave it alone.
    void ComputeBounds();
    // Face groups (and with alsoPoints the points) tagged with the current tile position take
    // value; then the model's tile position is value.
    void SetTilePosition(int32_t value, bool alsoPoints);
    // Writes value into every geometry's modified byte and takes a new serial.
    void SetModified(uint8_t value);
    // New references to every set of the other list (empty entries skipped), in place of the
    // model's own.
    void CopyMaterialSets(const InlineList<std::shared_ptr<MaterialSet>, 1>& other);
    // Decodes a model file from its first byte into the part, piece and point lists (earlier
    // contents released), takes a new serial and build state 1. A malformed or short file
    // leaves the lists empty, logs one line with the reason and byte offset, and answers false.
    bool BuildParts(PacketT& file);
    // Decodes the file and runs the build stages up to stage: 1 decoded and bounded, 2 with
    // colours and no sets, 3 with render pieces, 4 uploaded. False when the file is malformed
    // (the model stays decoded-empty at state 1).
    bool Build(uint8_t stage, const ModelBuildContext& context, PacketT& file);
    // Takes each part's and piece's draw state from the material of its first face group (the
    // table's default for -1 or an absent one) and appends its entry; build state 2.
    void ApplyMaterials(const MaterialTable& table);
    // Vertex colours only, from the materials of every face group: no atlas, no sets, no slots;
    // the build state stays.
    void BuildColoursOnly(const MaterialTable& table);
    // Registers the materials with the calling thread's atlas and makes the material sets: one
    // for all when they fit together, else one per piece then one per rendered part. Writes
    // each material's settings slot into the vertices and, with recomputeColours, the vertex
    // colours; build state 3.
    void BuildRenderPieces(const MaterialTable& table, const MaterialContext& context, bool recomputeColours);
    // The same from a build context, colours recomputed.
    void BuildRenderPieces(const ModelBuildContext& context);
    // Every mesh part's positions to 16 bits.
    void QuantisePartPositions();
    // Hands the sets out and uploads every rendered part and every piece; build state 4.
    bool FinishUpload();

    // Moves every part, piece and point of source here (source keeps only its ids); the build
    // states and boxes combine, source's ids are appended to ours.
    void Absorb(Model& source);
    // The same with deep copies; source is unchanged.
    void Merge(const Model& source);
    // Sorts the parts and pieces by alpha mode and first priority and joins every pair the
    // merge tests accept, using the calling thread's atlas.
    void MergeCompatibleParts(const MaterialContext& context);
    void SortAllFaces();
    // Gives each mesh-part vertex the bone label of the first vertex at exactly its position.
    void MergeCoincidentVertices();
    // The donor's sets, or one set merged from the first sets of the source models (by
    // sourceModelIds) that share one atlas. Exactly one of the two is given.
    void AdoptSourceTextureSets(const std::map<int32_t, const Model*>* sources, const Model* donor);
    // Both keys of every piece's face groups, then every part's material indices; ascending,
    // each once.
    void CollectMaterialIndices(std::vector<int32_t>& out) const;
    // A set of the indices' material entries (sorted) in the holder's atlases; null without any.
    static void CreateMaterialSet(std::shared_ptr<MaterialSet>& out, TextureAtlasSet& holder, const AtlasKind* atlasId,
                                  const std::vector<int32_t>& indices, uint8_t option);
    // Writes the level and each vertex's tile column and row, clamped to the given range and
    // to 63, into the vertex records of every mesh part.
    void SetVertexTiles(uint8_t level, uint8_t baseX, uint8_t baseZ, uint8_t minX, uint8_t minZ, uint8_t countX,
                        uint8_t countZ);
    // Hands the material sets out (one for all, or piece i the i-th and the j-th rendered
    // part the one after the pieces) and writes the parts' and pieces' allow and pass masks.
    void BindMaterialSets();
    // Queues the part's draw jobs into the view's passes with their levels, programs and keys;
    // partIndex is the part's position in the list.
    void SubmitPart(ModelPart& part, RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                    EffectBlockSet& effects, const RunVisibilityList* visibility, uint8_t partIndex);

    // Drawing each frame (ModelRender.cpp): nothing before build state 4; the billboard pieces,
    // then every mesh part with its index, after growing the query set to the part count.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                const RunVisibilityList* visibility);
    // Attaches the owner's animator to the parts and pieces that need it and sets the colour
    // animation defines by its mode; null detaches every one and clears the defines.
    void SetPartOverride(AnimatorState* record);
    // Waits for the pending pose evaluations while the asynchronous building switch is on.
    void WaitForOverrides();
    // Readiness: the rendered parts' held programs are linked; every material set's textures
    // are in its atlas; the model may be drawn; the first material set or null.
    bool ArePartProgramsReady() const;
    bool AreMaterialSetsReady();
    bool IsReadyToDraw();
    MaterialSet* FirstMaterialSet() const;
    // Whether every GPU buffer was made in the device's current context (false without a
    // renderer or device).
    bool IsCurrentForDevice(const SceneRenderer* renderer) const;
    // The frame being recorded keeps the model, its geometries and their buffers alive.
    static void KeepAliveForFrame(const std::shared_ptr<Model>& model);
    // The footprint of w x l tiles centred at the position's x and z, on 512-unit tiles.
    void SetFootprint(const Vector3& position, int32_t w, int32_t l);
    // The device exists and no reset runs, the context has its worker and the asset worker pool
    // exists.
    static bool IsBuildContextReady(const ModelBuildContext& context);

    // Animation (ModelAnimation.cpp): every part's and piece's pose for the tick; with fade,
    // first the fade value at the time.
    void Animate(int32_t tick);
    // The bone centre table (PrepareBones) as the animation code takes it: one centroid a label.
    std::vector<LabelCentroid> BoneCentroids() const;
    void AnimateWithFade(int32_t tick, uint64_t time);

    // Colour and material edits of every mesh part and billboard piece (CPU data, before the
    // render pieces are built). Tables are used pairwise up to the shorter length, each pair
    // over the whole array in turn; in material tables 0xFFFF stands for -1.
    void ReplaceColour(uint16_t find, uint16_t replace);
    void Recolour(std::span<const uint16_t> finds, std::span<const uint16_t> replaces);
    void Retexture(std::span<const uint16_t> finds, std::span<const uint16_t> replaces);
    void ReplaceTexture(uint16_t find, uint16_t replace);
    // Lightness times factor / 128, at most 127; every face group's tint becomes the factor.
    void ScaleLightness(uint16_t factor);
    // Each given component (-1 keeps it) moves toward its target by weight / 128.
    void BlendColours(int8_t hue, int8_t saturation, int8_t lightness, uint8_t weight);

    // Geometric edits, handed to every mesh part, billboard piece, emitter and effector point.
    void Transform(const Matrix4x4& matrix);
    // Valid bounds move too (radius reset to -1).
    void Translate(const Vector3& v);
    void Rotate(const Quaternion& rotation, bool rotateNormals);
    void RotateQuarterTurns(uint8_t turns, bool rotateNormals);
    void Scale(const Vector3& s);
    // Mirrors in z: winding reversed, normal and tangent z negated, handedness flipped.
    void MirrorZ();
    // Every vertex height from the ground by the fit type (GroundFit::VertexHeight); an
    // effector point fits corner A only. Bounds unchanged.
    void FitToGround(int32_t fitType, int32_t fitParameter, int32_t footprintWidth, int32_t footprintLength,
                     uint8_t rotation, const HeightGrid& gridA, const HeightGrid& gridB, int32_t heightOffset);

    // Flags of every part and piece at once.
    void SetWeldNormals(uint8_t value)
    {
        for (PartHandle<ModelPart>& part : parts) part->geometry->weldNormals = value;
    }
    void SetTilePositionFlag(bool on);
    void SetCastsShadows(bool on);
    bool CastsShadows() const;
    void SetRenderableFlag8(bool on);
    bool HasRenderableFlag8() const;
    bool HasBlendedGeometry() const;
    bool HasUnblendedParts() const;
    void ClearOverrides();
    void SetHighlight(const float colour[4], float scale);
    void SetSecondHighlight(const float colour[4], float scale);

    // The bone centre table: per bone label the mean position of its vertices over every
    // skinned part and piece. Without a skinned part or piece the table stays.
    void PrepareBones();
    // Whether the renderer can take models now: the main context usable with no loss or reset
    // pending, the material table filled and the renderer definitions published.
    static bool CanBuild(SceneRenderer& renderer);
    // Whether the materials were applied from the current material table generation (the
    // renderer has not refilled its table since).
    bool AreMaterialsCurrent() const { return materialGeneration != 0 && materialGeneration == CurrentMaterialGeneration(); }

    // Particle emitters: one emitter per emitter point and one effector per effector point and
    // system, in world space, in the systems SelectParticleSystem picks from the handle list.
    // A point with a skinned corner is skipped while the animation has no pose; a hidden
    // point's emitter is simulated but excluded; stopEmission stops its emitters for good.
    void UpdateEmitters(ParticleManager& particles, ParticleSystemList& systems, const Matrix4x4& transform,
                        AnimatorState* animation, const RunVisibilityList* hidden, bool stopEmission);

    // Stores the world matrix and makes the final matrix, the local matrix times the world
    // matrix: the one the draws place the model with.
    void SetWorldTransform(const Matrix4x4& world)
    {
        worldTransform = world;
        finalTransform = localTransform * world;
    }

    AABB bounds;
    Matrix4x4 worldTransform;
    Matrix4x4 finalTransform;
    Matrix4x4 localTransform;
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The base colour rows and the colour transform made from them (the click marker's fade).
    float colourRows[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                              {0.0f, 0.0f, 0.0f, 1.0f}};
    ModelColourTransform colourTransform;
    float highlightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float highlightScale = 0.0f;
    float secondHighlightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float secondHighlightScale = 0.0f;
    float spareFloat = 1.0f;  // part of the record; the model code does not read it
    int32_t drawLevel = -1;
    float footprint[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min x, min z, max x, max z
    int32_t serial = -1;
    int32_t tilePosition = -1;
    int32_t sourceId = 0;
    std::vector<int32_t> combinedSourceIds;
    std::vector<int32_t> sourceModelIds;
    ModelBuildState buildState = ModelBuildState::Empty;
    // The material table generation the materials were applied from (0: never).
    uint32_t materialGeneration = 0;
    // One set for everything, or one per billboard piece followed by one per rendered mesh part.
    InlineList<std::shared_ptr<MaterialSet>, 1> materialSets;
    uint64_t fadeStartTime = 0;
    float fadeStartValue = 0.0f;
    uint64_t fadeEndTime = 0;
    float fadeEndValue = 0.0f;
    float fade = -1.0f;
    SHIrradianceTerms irradiance;  // the default terms; copies start with them too
    uint8_t atlasSelector = 0;
    uint8_t materialOption = 0;
    std::vector<PartHandle<ModelPart>> parts;
    std::vector<PartHandle<ModelPiece>> pieces;
    std::vector<std::shared_ptr<ModelParticlePoint>> emitterPoints;   // kind 1
    std::vector<std::shared_ptr<ModelParticlePoint>> effectorPoints;  // kind 0
    std::vector<ModelBoneEntry> boneTable;
    std::vector<LabelCentroid> boneCentres;  // boneTable as the animator reads it
    std::shared_ptr<ModelQuerySet> querySet;
    std::vector<ModelBoneListEntry> boneList;
    uint8_t spareByte = 0;  // part of the record; the model code does not read it

private:
    // Binds the sets and, with upload, puts every rendered part and every piece on the GPU.
    bool PutOnGpu(bool upload);
    // Whether any mesh part or billboard piece has the Renderable flag bit.
    bool AnyRenderableFlag(int32_t bit) const;
    // The set list as exactly one empty entry.
    std::shared_ptr<MaterialSet>& OneEmptyMaterialSet();
};

// The process-wide occlusion frustum setting (on at start): parts queried without a query set
// are skipped when their box lies outside the view.
std::atomic<bool>& ModelOcclusionFrustumTest();

// The process-wide asset worker pool while one runs (it registers itself), else null.
std::atomic<AssetWorkerPool*>& ProcessAssetWorkerPool();

// A copy of the source in a pool slot (or on the heap when the pool is full) for owner.
void MakePartCopy(PartHandle<ModelPart>& out, const ModelPart& source, Model* owner, bool share);
void MakePieceCopy(PartHandle<ModelPiece>& out, const ModelPiece& source, Model* owner, bool share);

}  // namespace mrv
