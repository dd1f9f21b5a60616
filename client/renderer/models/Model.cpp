/*
 * Creates, copies, builds and releases models, and keeps their bounds, tile tags and serials.
 * Build drives the stages in order, from decoded lists through materials and render pieces to the
 * upload, and stops at the stage asked for. Parts and pieces live in process-wide pools and are
 * made and released through the handle functions here, while points and material sets are
 * reference counted. After a shared copy, two models hold the same geometry records and points, so
 * an edit through one shows in the other.
 */
#include "client/renderer/models/Model.h"

#include <algorithm>

namespace mrv {

namespace {

std::atomic<int32_t> g_nextModelSerial{0};

}  // namespace

// Atomic, so threads building at the same time draw different serials; relaxed order means it does
// not synchronise any other data.
int32_t NextModelSerial() { return g_nextModelSerial.fetch_add(1, std::memory_order_relaxed); }

ObjectSlotPool<ModelPart>& ModelPartPool() { return MakeProcessPool<ModelPart>("model part", 10240); }

ObjectSlotPool<ModelPiece>& ModelPiecePool() { return MakeProcessPool<ModelPiece>("model piece", 640); }

void ReleasePartHandle(PartHandle<ModelPart>& handle) { ReleaseToPool(ModelPartPool(), handle); }

void ReleasePieceHandle(PartHandle<ModelPiece>& handle) { ReleaseToPool(ModelPiecePool(), handle); }

void MakePartCopy(PartHandle<ModelPart>& out, const ModelPart& source, Model* owner, bool share)
{
    EmplaceInPool(ModelPartPool(), out, source, owner, share);
}

void MakePieceCopy(PartHandle<ModelPiece>& out, const ModelPiece& source, Model* owner, bool share)
{
    EmplaceInPool(ModelPiecePool(), out, source, owner, share);
}

Model::Model() = default;

// Members not copied here or in the body, such as the highlights, footprint, materialOption,
// boneCentres and the query set, start at their defaults. The serial is the source's, so it does
// not tell the copy from its source until SetModified runs.
Model::Model(const Model& s, ModelCopyMode mode)
    : bounds(s.bounds.min, s.bounds.max),
      worldTransform(s.worldTransform),
      finalTransform(s.finalTransform),
      localTransform(s.localTransform),
      drawLevel(-1),
      serial(s.serial),
      tilePosition(s.tilePosition),
      sourceId(s.sourceId),
      combinedSourceIds(s.combinedSourceIds),
      buildState(s.buildState),
      materialGeneration(s.materialGeneration),
      fadeStartTime(s.fadeStartTime),
      fadeStartValue(s.fadeStartValue),
      fadeEndTime(s.fadeEndTime),
      fadeEndValue(s.fadeEndValue),
      fade(s.fade),
      atlasSelector(s.atlasSelector)
{
    std::copy(std::begin(s.tint), std::end(s.tint), tint);
    std::copy(&s.colourRows[0][0], &s.colourRows[0][0] + 16, &colourRows[0][0]);
    colourTransform = s.colourTransform;
    if (mode != ModelCopyMode::DeepWithoutMaterialSets) CopyMaterialSets(s.materialSets);
    const bool share = mode == ModelCopyMode::Shared;
    parts.reserve(s.parts.size());
    for (const PartHandle<ModelPart>& part : s.parts) {
        // The copy is made with this model as its owner, not the source's. Source handles are
        // dereferenced unchecked, so none may be empty.
        PartHandle<ModelPart> copy;
        MakePartCopy(copy, *part, this, share);
        parts.push_back(std::move(copy));
    }
    pieces.reserve(s.pieces.size());
    for (const PartHandle<ModelPiece>& piece : s.pieces) {
        PartHandle<ModelPiece> copy;
        MakePieceCopy(copy, *piece, this, share);
        pieces.push_back(std::move(copy));
    }
    emitterPoints.reserve(s.emitterPoints.size());
    effectorPoints.reserve(s.effectorPoints.size());
    for (const auto& point : s.emitterPoints) {
        // A shared point is the same object in both models, so a tile position written to it later
        // reaches both.
        emitterPoints.push_back(share ? point : MakeParticlePointCopy(*point));
    }
    for (const auto& point : s.effectorPoints) {
        effectorPoints.push_back(share ? point : MakeParticlePointCopy(*point));
    }
    // A renderable source's geometry is on the GPU already when shared; copies upload their own.
    if (buildState > ModelBuildState::RenderPiecesBuilt) PutOnGpu(!share);
    sourceModelIds = s.sourceModelIds;
    boneTable = s.boneTable;
}

bool Model::Build(uint8_t stage, const ModelBuildContext& context, PacketT& file)
{
    const bool decoded = BuildParts(file);
    // Runs after a failed decode too, which leaves empty bounds instead of those of earlier
    // contents.
    ComputeBounds();
    // True here means only that the file decoded: without a material table a request for stage 4
    // also ends at this point.
    if (!decoded || stage < 2 || context.materials == nullptr) return decoded;
    const MaterialTable& table = *context.materials;
    ApplyMaterials(table);
    if (stage == 2) {
        BuildColoursOnly(table);
        return true;
    }
    BuildRenderPieces(table, context.materialContext, true);
    for (PartHandle<ModelPart>& part : parts) part->WriteBatchFlags();
    if (stage == 3) return true;
    // Once 16-bit positions exist, a later ComputeBounds reads them in preference to the float
    // ones.
    QuantisePartPositions();
    return FinishUpload();
}

// Pool handles are released one by one before their list is cleared. The material sets go last,
// after the parts and pieces.
Model::~Model()
{
    boneList.clear();
    querySet.reset();
    boneTable.clear();
    effectorPoints.clear();
    emitterPoints.clear();
    for (PartHandle<ModelPiece>& piece : pieces) ReleasePieceHandle(piece);
    pieces.clear();
    for (PartHandle<ModelPart>& part : parts) ReleasePartHandle(part);
    parts.clear();
    materialSets.Clear();
}

void Model::CopyMaterialSets(const InlineList<std::shared_ptr<MaterialSet>, 1>& other)
{
    // Clearing first would empty the source when a model is given its own list.
    if (&other == &materialSets) return;
    materialSets.Clear();
    for (const std::shared_ptr<MaterialSet>& set : other) {
        // The sets themselves are shared, even for a deep copy. Skipping an empty entry moves
        // later ones down: {A, null, B} becomes {A, B}, which matters where sets are matched to
        // pieces and parts by position.
        if (set) materialSets.PushBack(set);
    }
}

// The reference points into materialSets, so use it before the list changes again.
std::shared_ptr<MaterialSet>& Model::OneEmptyMaterialSet()
{
    if (materialSets.Empty()) {
        materialSets.PushBack(nullptr);
    } else {
        while (materialSets.Size() > 1) materialSets.PopBack();
        materialSets[0].reset();
    }
    return materialSets[0];
}

namespace {

void Grow(AABB& box, const AABB& other)
{
    // The min and max of an empty box are not real points and would distort the result.
    if (other.IsEmpty()) return;
    box.AddPoint(other.min);
    box.AddPoint(other.max);
}

}  // namespace

// Also rewrites the box inside each geometry record, which a shared copy has in common with its
// source.
void Model::ComputeBounds()
{
    bounds = AABB();
    for (PartHandle<ModelPart>& part : parts) {
        ModelPartGeometry& g = *part->geometry;
        g.bounds = AABB();
        if (!g.quantised.empty()) {
            for (const QuantisedPosition& q : g.quantised) g.bounds.AddPoint(Vector3(q.x, q.y, q.z));
            // The box is gathered in 16-bit units and scaled once at the end: x = 300 with
            // inverseScale 0.5 becomes 150.
            if (g.inverseScale != 1.0f) {
                g.bounds.min = g.bounds.min * g.inverseScale;
                g.bounds.max = g.bounds.max * g.inverseScale;
            }
        } else {
            for (const ModelPartPosition& p : g.positions) g.bounds.AddPoint(Vector3(p.x, p.y, p.z));
        }
        Grow(bounds, g.bounds);
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        BillboardGeometry& g = *piece->geometry;
        g.bounds = AABB();
        for (const BillboardVertex& v : g.vertices) {
            // A cube of the larger side covers the billboard whichever axes its sides lie along:
            // 10 by 4 at x = 100 spans 95 to 105, and as much in y and z.
            const float h = 0.5f * std::max(v.width, v.height);
            g.bounds.AddPoint(Vector3(v.x - h, v.y - h, v.z - h));
            g.bounds.AddPoint(Vector3(v.x + h, v.y + h, v.z + h));
        }
        Grow(bounds, g.bounds);
    }
    for (const auto& point : emitterPoints) {
        for (const ParticlePointCorner& c : point->corners) bounds.AddPoint(Vector3(c.x, c.y, c.z));
    }
    for (const auto& point : effectorPoints) {
        // Only the first corner of an effector point counts, unlike the emitter points above.
        const ParticlePointCorner& c = point->corners[0];
        bounds.AddPoint(Vector3(c.x, c.y, c.z));
    }
    // No radius is worked out here; -1, which no real radius can be, stands in its place.
    bounds.radius = -1.0f;
}

// Only face groups with the old tag change: from 5 to 7, groups tagged 5 and 9 become 7 and 9.
// Moving to 9 instead would merge them, and later calls could not tell them apart. Points are
// overwritten whatever their tag.
void Model::SetTilePosition(int32_t value, bool alsoPoints)
{
    const int32_t current = tilePosition;
    auto retag = [&](std::vector<FaceGroup>& groups) {
        for (FaceGroup& group : groups) {
            if (group.tilePosition == current) group.tilePosition = value;
        }
    };
    for (PartHandle<ModelPart>& part : parts) retag(part->faceGroups);
    for (PartHandle<ModelPiece>& piece : pieces) retag(piece->faceGroups);
    if (alsoPoints) {
        for (const auto& point : emitterPoints) point->tilePosition = value;
        for (const auto& point : effectorPoints) point->tilePosition = value;
    }
    // Set last, so that the next call matches the groups retagged here.
    tilePosition = value;
}

// The byte goes into geometry that a shared copy also sees, but only this model takes a new
// serial.
void Model::SetModified(uint8_t value)
{
    for (PartHandle<ModelPart>& part : parts) part->geometry->modified = value;
    for (PartHandle<ModelPiece>& piece : pieces) piece->geometry->modified = value;
    serial = NextModelSerial();
}

}  // namespace mrv
